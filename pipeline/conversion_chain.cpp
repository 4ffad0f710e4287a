#include "pipeline/conversion_chain.h"

#include "pipeline/processing_steps.h"
#include "pipeline/result_size.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/phone_stages.h"
#include "sound/wave_file.h"

namespace telvane {
bool WriteResult(StageHost& host, WorkingSound& ws, int outputFormatId, const std::string& tempPath,
                 const std::string& outputPath) {
    platform::ReplacingOutput out(outputPath);
    const bool wave = outputFormatId == ids::kOutWave;
    const int ok = wave ? WaveWriteStage(host, ws.sound.format, ws.sourceBits, ws.sound.dataLength,
                                         tempPath, out.path())
                        : PhoneEncodeStage(host, ws.sound, tempPath, out.path(), outputFormatId);
    if (!ok) return false;
    if (!out.commit()) {
        const FailureTable& t = wave ? kWaveWriteFailures : kPhoneEncodeFailures;
        host.fail(t[StageFault::Write]);
        return false;
    }
    return true;
}

DataChunk writtenWaveData(const WorkingSound& ws, const std::string& path) {
    if (const auto data = findDataChunk(path)) return *data;
    // The layout is the writer's own: should the look-up fail (a read error), it is known.
    const uint32_t written =
        ws.sound.format.wBitsPerSample == 8 ? ws.sound.dataLength / 2 : ws.sound.dataLength;
    return {kWaveHeaderSize, written};
}

void CommitResult(const WorkingSound& ws, int outputFormatId, const std::string& path,
                  CurrentSound& current) {
    current.setRecord(ws.sound.format);
    if (outputFormatId == ids::kOutWave) {
        current.info.formatTag = WAVE_FORMAT_PCM;
        current.info.isWaveFile = true;
        current.info.sampleCount = ws.sound.sampleCount;
        current.info.expansion = 1;
        const DataChunk data = writtenWaveData(ws, path);
        current.info.dataLength = data.size;
        current.info.dataOffset = data.offset;
    } else {
        const PhoneFormat format = *phoneFormatOfId(outputFormatId);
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
    BusyCursor busy(host);
    TempNames temp;
    // A name that could not be drawn stays empty; the stage's create then reports it.
    host.setProgressText(progress_text::kInitializing);
    if (const auto tooLarge = conversionTooLarge(ws.sound, ws.inputRate, ws.sourceBits, params)) {
        host.fail(*tooLarge);
        return false;
    }
    temp.a = platform::drawTempName();
    // On failure the drawn name goes too: a stage that could not create its output leaves the
    // empty file drawTempName made.
    if (!ToIntermediate(host, ws, temp.a)) return false;

    if (!RunProcessingSteps(host, ws, params, temp.a, temp.b)) return false;

    host.setProgressText(progress_text::kSaving);
    host.progress(0);
    // A stop asked for during the last block: nothing to save.
    if (host.stopRequested()) return false;
    const auto chosen = host.chooseOutput();
    if (!chosen) return false;
    if (!WriteResult(host, ws, params.outputFormatId, temp.a, *chosen)) return false;
    CommitResult(ws, params.outputFormatId, *chosen, current);
    return true;
}

}  // namespace telvane
