#include "batch/convert_one_file.h"

#include <filesystem>
#include <memory>
#include <optional>

#include "batch/batch_stages.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/effect_chain.h"
#include "pipeline/processing_steps.h"
#include "pipeline/result_size.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/wave_file.h"

namespace telvane {

const FailureTable kConvertFailures{
    {StageFault::CreateOutput, {convert_text::kCreate, convert_text::kCreate, ErrorCounter::Write}},
    {StageFault::OpenInput, {convert_text::kOpen, convert_text::kOpen, ErrorCounter::Read}},
    {StageFault::Memory, {convert_text::kMemory, convert_text::kMemory, ErrorCounter::Memory}},
    {StageFault::Read, {convert_text::kRead, convert_text::kRead, ErrorCounter::Read}},
    {StageFault::Write, {convert_text::kWrite, convert_text::kWrite, ErrorCounter::Write}},
};

std::string checkBatchJob(const BatchJob& job) {
    if (job.inputFormatId == ids::kInWave) return {};
    if (changesNothing(job.inputFormatId, job.inputRate, job.conversion)) return kIdenticalText;
    return {};
}

bool outputSpareInput(BatchHost& host, const std::string& inputPath,
                      const std::string& outputPath) {
    std::error_code ec;
    if (!std::filesystem::equivalent(inputPath, outputPath, ec)) return true;
    host.fail({convert_text::kSameFile, convert_text::kSameFile, ErrorCounter::None});
    return false;
}

void failOutputRefused(BatchHost& host) {
    host.fail({platform::kOutputDirectoryRefusesBatch, platform::kOutputDirectoryRefusesBatch,
               ErrorCounter::Write});
}

int ConvertOneFileTo(BatchHost& host, const std::string& inputPath, const std::string& writePath,
                     const ConversionParams& params, FileInHand& file) {
    // The format record of the chain; the input's sample width is the width of a wave output.
    platform::Buffer record;
    if (!record.allocate(kWaveFormatSize)) {
        host.fail(kConvertFailures[StageFault::Memory]);
        return 0;
    }
    SoundInfo& sound = file.sound;
    const uint16_t sourceBits = sound.format.wBitsPerSample;
    const uint32_t inputRate = file.inputRate;
    if (const auto tooLarge = conversionTooLarge(sound, inputRate, sourceBits, params)) {
        host.fail(*tooLarge);
        return 0;
    }

    TempNames temp;
    WorkingSound ws;
    ws.sound = sound;
    ws.inputRate = inputRate;
    ws.sourceBits = sourceBits;
    ws.sourcePath = inputPath;
    const bool writerStreams = lastStepStreams(ws, params) && platform::isRegularFile(writePath);
    const HeadForm form = headFormOf(ws, params, writerStreams);
    // With nothing between the source and the output, the writer takes the decoding's blocks.
    const bool intoWriter = form == HeadForm::Blocks;
    const bool streamed = form != HeadForm::File;
    const FailureTable* inPlace =
        form == HeadForm::InPlaceOrBlocks ? sourceReadInPlace(ws) : nullptr;
    // Else the decoding gives its blocks to the first stage as it goes, where it can.
    std::unique_ptr<BlockGiver> decoding;
    if (inPlace != nullptr) {
        // The decoding's turn, though nothing is decoded.
        host.pump();
        describeSourceInPlace(ws);
    } else if (streamed && decodingGives(sound)) {
        host.pump();
        decoding = OpenDecoding(host, sound, inputPath, decodingRunsAhead(ws, form));
        if (!decoding) return 0;
        describeIntermediate(sound, decoding->length());
        ws.sound = sound;
    } else {
        // A name that could not be drawn stays empty: the stage's create then reports it.
        temp.a = platform::drawTempName();
        host.pump();
        if (!DecodeSource(host, sound, inputPath, temp.a)) return 0;
        describeIntermediate(sound, static_cast<uint32_t>(platform::fileSize(temp.a).value_or(0)));
        ws.sound = sound;
    }
    // The output is written as the last step gives its blocks, when it is an ordinary file: no
    // file holds the result.
    std::unique_ptr<BlockWriter> writer;
    if (writerStreams && (decoding || !intoWriter))
        writer = makeOutputWriter(host, ws.sound.format, sourceBits, params.outputRate,
                                  params.outputFormatId, writePath, kConvertFailures);
    const bool stepsOk =
        RunProcessingSteps(host, ws, params, temp.a, temp.b, inPlace, decoding.get(), writer.get());
    sound = ws.sound;
    file.levelLimitedToDbov = ws.levelLimitedToDbov;
    if (!stepsOk) return 0;
    dropTemp(temp.b);
    if (writer) {
        // The writer's turn before it finishes, as the file-reading writer has before it starts.
        host.pump();
        const bool written = writer->finish();
        sound = ws.sound;
        return written ? 1 : 0;
    }

    if (params.outputFormatId == ids::kOutWave)
        return WaveWriteStage(host, sound.format, sourceBits, sound.dataLength, temp.a, writePath,
                              kConvertFailures);
    if (phoneFormatOfId(params.outputFormatId))
        return PhoneEncodeStageBatch(host, temp.a, writePath, sound, params.outputFormatId);
    host.pump();
    return WriteOutputStage(host, sound, sourceBits, params.outputFormatId, temp.a, writePath,
                            kConvertFailures);
}

int ConvertOneFile(BatchHost& host, const std::string& inputPath, const std::string& outputPath,
                   const ConversionParams& params, FileInHand& file) {
    if (!outputSpareInput(host, inputPath, outputPath)) return 0;
    platform::ReplacingOutput out(outputPath);
    if (out.refused()) {
        failOutputRefused(host);
        return 0;
    }
    if (!ConvertOneFileTo(host, inputPath, out.path(), params, file)) return 0;
    if (!out.commit()) {
        host.fail(kConvertFailures[StageFault::Write]);
        return 0;
    }
    return 1;
}

}  // namespace telvane
