/*
 * Takes a working sound through a whole conversion and, once the written file is in place, makes
 * it the current sound. RunConversionChain opens the source and runs the processing steps, then
 * reaches the output in one of two ways. Either a writer made beforehand has already received the
 * last step's blocks and only has to be finished, or the result lies in the intermediate file
 * temp.a and is written after a name has been chosen. Both ways write through a ReplacingOutput,
 * pass commitOutput and end in CommitResult, so a failure or a cancel leaves the current sound as
 * it was.
 */
#include "pipeline/conversion_chain.h"

#include <optional>

#include "pipeline/processing_steps.h"
#include "pipeline/result_size.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/phone_stages.h"
#include "sound/sndfile_reader.h"
#include "sound/telephony_writers.h"
#include "sound/wave_file.h"

namespace telvane {
// The rate comes from sound.format, so the sound must already have been brought to the output
// rate. An id without a case of its own goes to the phone encoder; a format with its own writer
// needs a case both here and in makeOutputWriter, or the two ways to the output would differ.
int WriteOutputStage(StageHost& host, SoundInfo& sound, uint16_t sourceBits, int outputFormatId,
                     const std::string& input, const std::string& output,
                     const FailureTable& waveFailures) {
    const uint32_t rate = sound.format.nSamplesPerSec;
    switch (outputFormatId) {
        case ids::kOutWave:
            return WaveWriteStage(host, sound.format, sourceBits, sound.dataLength, input, output,
                                  waveFailures);
        case ids::kOutWaveMuLaw:
        case ids::kOutWaveALaw:
            return G711WaveWriteStage(
                host, outputFormatId == ids::kOutWaveMuLaw ? PhoneFormat::MuLaw : PhoneFormat::ALaw,
                rate, sound.dataLength, input, output, waveFailures);
        case ids::kOutGsm:
            return GsmWriteStage(host, sound.dataLength, input, output, kPhoneEncodeFailures);
        case ids::kOutG722:
            return G722WriteStage(host, sound.dataLength, input, output, kPhoneEncodeFailures);
        default:
            return PhoneEncodeStage(host, sound, input, output, outputFormatId);
    }
}

// Pass the working sound's own record, not a copy: the bit fields a wave writer sets in it are
// read again by writtenWaveData and CommitResult.
std::unique_ptr<BlockWriter> makeOutputWriter(StageHost& host, WaveFormat& record,
                                              uint16_t sourceBits, uint32_t rate,
                                              int outputFormatId, const std::string& output,
                                              const FailureTable& waveFailures) {
    switch (outputFormatId) {
        case ids::kOutWave:
            return std::make_unique<WaveWriter>(host, record, sourceBits, output, waveFailures);
        case ids::kOutWaveMuLaw:
        case ids::kOutWaveALaw:
            return makeG711WaveWriter(
                host, outputFormatId == ids::kOutWaveMuLaw ? PhoneFormat::MuLaw : PhoneFormat::ALaw,
                rate, output, waveFailures);
        case ids::kOutGsm:
            return makeGsmWriter(host, output, kPhoneEncodeFailures);
        case ids::kOutG722:
            return makeG722Writer(host, output, kPhoneEncodeFailures);
        default:
            return std::make_unique<PhoneEncoder>(host, output, outputFormatId);
    }
}

namespace {

// The written side file moved over the output; a failed move is the writer's write failure.
bool commitOutput(StageHost& host, platform::ReplacingOutput& out, int outputFormatId) {
    if (out.commit()) return true;
    // The table follows the format, so a failed move gives the same text as a failed write by that
    // format's writer.
    const FailureTable& t =
        isWaveOutput(outputFormatId) ? kWaveWriteFailures : kPhoneEncodeFailures;
    host.fail(t[StageFault::Write]);
    return false;
}

// The output named before the run, written as the last step gives its blocks: beside the file it
// replaces, moved into place when complete. An output that is no ordinary file (a device, a
// pipe), or whose side file could not be made, is left to the writing at "Saving", which reports
// it as it always has.
struct StreamedOutput {
    // The constructor sets side and writer together or leaves both empty, which is why
    // RunConversionChain tests only writer before it uses side. Members are destroyed in reverse
    // order, so side must stay declared before writer.
    std::optional<platform::ReplacingOutput> side;
    std::unique_ptr<BlockWriter> writer;  // goes first: it removes what it began

    StreamedOutput(ChainHost& host, WorkingSound& ws, const ConversionParams& params) {
        const auto named = host.outputNamedAhead();
        if (!named || !lastStepStreams(ws, params)) return;
        side.emplace(*named);
        if (side->refused() || !platform::isRegularFile(side->path())) {
            // Giving up the side file here leaves writer null, and the chain then takes the way
            // through the intermediate file.
            side.reset();
            return;
        }
        // No step has run yet, so the rate is the requested one from params and not the one now in
        // ws.sound.format.
        writer = makeOutputWriter(host, ws.sound.format, ws.sourceBits, params.outputRate,
                                  params.outputFormatId, side->path(), kWaveWriteFailures);
    }
};

}  // namespace

bool WriteResult(StageHost& host, WorkingSound& ws, int outputFormatId, const std::string& tempPath,
                 const std::string& outputPath) {
    platform::ReplacingOutput out(outputPath);
    if (out.refused()) {
        host.fail({platform::kOutputDirectoryRefuses, platform::kOutputDirectoryRefusesBatch,
                   ErrorCounter::Write});
        return false;
    }
    // The stage writes to out.path(), not to outputPath. A return before commitOutput therefore
    // leaves a file already at outputPath untouched.
    if (!WriteOutputStage(host, ws.sound, ws.sourceBits, outputFormatId, tempPath, out.path(),
                          kWaveWriteFailures))
        return false;
    return commitOutput(host, out, outputFormatId);
}

DataChunk writtenWaveData(const WorkingSound& ws, const std::string& path) {
    if (const auto data = findDataChunk(path)) return *data;
    // The layout is the writer's own: should the look-up fail (a read error), it is known.
    const uint32_t written =
        ws.sound.format.wBitsPerSample == 8 ? ws.sound.dataLength / 2 : ws.sound.dataLength;
    // The intermediate samples have 16 bits, so an 8-bit wave file holds half their bytes: a
    // dataLength of 16000 gives 8000 written bytes, while 16-bit output keeps all 16000.
    return {kWaveHeaderSize, written};
}

void CommitResult(const WorkingSound& ws, int outputFormatId, const std::string& path,
                  CurrentSound& current) {
    current.setRecord(ws.sound.format);
    if (outputFormatId == ids::kOutWave) {
        current.info.formatTag = WAVE_FORMAT_PCM;
        current.info.isWaveFile = true;
        current.info.libraryFormat = 0;
        current.info.sampleCount = ws.sound.sampleCount;
        current.info.expansion = 1;
        // Offset and size are looked up in the finished file, because the length in ws counts
        // intermediate bytes and is too large for 8-bit output.
        const DataChunk data = writtenWaveData(ws, path);
        current.info.dataLength = data.size;
        current.info.dataOffset = data.offset;
    } else if (const auto coded =
                   codedOutputSound(outputFormatId, path, ws.sound.format.nSamplesPerSec)) {
        current.info = *coded;
        current.setRecord(coded->format);
    } else {
        const PhoneFormat format = *phoneFormatOfId(outputFormatId);
        // A size that can't be read counts as 0, so the sound is then described as empty and the
        // commit still goes through.
        const auto size = platform::fileSize(path).value_or(0);
        const SoundInfo phone =
            describePhoneFile(format, ws.sound.format.nSamplesPerSec, static_cast<uint32_t>(size));
        current.info = phone;
        current.setRecord(phone.format);
    }
    current.path = path;
    current.title = platform::fileNameOf(path);
    current.loaded = true;
}

bool RunConversionChain(ChainHost& host, WorkingSound& ws, const ConversionParams& params,
                        CurrentSound& current) {
    // These three locals are released on every return below, in reverse order: an unfinished
    // streamed output first, then the temporary names, then the busy state.
    BusyCursor busy(host);
    TempNames temp;
    StreamedOutput streamed(host, ws, params);
    // A name that could not be drawn stays empty; the stage's create then reports it.
    host.setProgressText(progress_text::kInitializing);
    // Checked before the source is opened, so a conversion that would grow too large is refused
    // before any decoding.
    if (const auto tooLarge = conversionTooLarge(ws.sound, ws.inputRate, ws.sourceBits, params)) {
        host.fail(*tooLarge);
        return false;
    }
    ChainHead head;
    // The form of the head depends on whether the last step feeds a writer, so streamed must be
    // set up before this call.
    const HeadForm form = headFormOf(ws, params, streamed.writer != nullptr);
    if (!OpenChainHead(host, ws, form, temp.a, head)) return false;

    // The steps only borrow the decoder and the writer; head and streamed keep them and must live
    // until the steps return. Without a writer the result is expected under temp.a, which
    // WriteResult reads below.
    if (!RunProcessingSteps(host, ws, params, temp.a, temp.b, head.inPlace, head.decoding.get(),
                            streamed.writer.get()))
        return false;

    host.setProgressText(progress_text::kSaving);
    host.progress(0);
    // A stop asked for during the last block: nothing to save.
    if (host.stopRequested()) return false;
    if (streamed.writer) {
        // The order matters: finish completes the side file, and only then may it be moved over
        // the target. If finish fails, the move is not tried.
        if (!streamed.writer->finish() ||
            !commitOutput(host, *streamed.side, params.outputFormatId))
            return false;
        // After the move the file is found at target(); path() named the side file.
        CommitResult(ws, params.outputFormatId, streamed.side->target(), current);
        return true;
    }
    const auto chosen = host.chooseOutput();
    // A cancelled Save As ends the chain without a message, and the converted result is dropped.
    if (!chosen) return false;
    if (!WriteResult(host, ws, params.outputFormatId, temp.a, *chosen)) return false;
    CommitResult(ws, params.outputFormatId, *chosen, current);
    return true;
}

}  // namespace telvane
