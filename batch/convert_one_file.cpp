#include "batch/convert_one_file.h"

#include <filesystem>

#include "batch/batch_stages.h"
#include "pipeline/effect_chain.h"
#include "pipeline/processing_steps.h"
#include "pipeline/result_size.h"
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

namespace {

// The chain's temporary names; whatever is still named at the end is deleted.
struct TempFiles {
    std::string a;
    std::string b;
    ~TempFiles() {
        drop(a);
        drop(b);
    }
    static void drop(std::string& name) {
        if (!name.empty()) platform::removeOutput(name);
        name.clear();
    }
};

}  // namespace

ConversionParams conversionParamsOf(const BatchJob& job) {
    ConversionParams p;
    p.outputFormatId = job.outputFormatId;
    p.outputRate = job.outputRate;
    p.lowPassFactor = job.lowPassFactor;
    p.center = job.centerSound;
    p.normalize = job.normalizeVolume;
    p.volumeNorm = job.volumeNorm;
    p.leaderTrailer = job.leaderTrailer;
    p.silenceThreshold = job.silenceThreshold;
    p.headerMs = job.headerLength;
    p.trailerMs = job.trailerLength;
    p.level = job.level;
    p.levelDbov = job.levelDbov;
    p.peakCeilingDbfs = job.peakCeilingDbfs;
    return p;
}

std::string checkBatchJob(const BatchJob& job) {
    if (job.inputFormatId == ids::kInWave) return {};
    if (changesNothing(job.inputFormatId, job.inputRate, conversionParamsOf(job)))
        return kIdenticalText;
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
                     BatchJob& job) {
    // The format record of the chain; the input's sample width is the width of a wave output.
    platform::Buffer record;
    if (!record.allocate(kWaveFormatSize)) {
        host.fail(kConvertFailures[StageFault::Memory]);
        return 0;
    }
    const uint16_t sourceBits = job.sound.format.wBitsPerSample;
    // A library source found in a phone run keeps its own rate.
    const uint32_t libraryRate = job.sound.libraryFormat != 0 ? job.sound.format.nSamplesPerSec : 0;
    const uint32_t inputRate = libraryRate != 0 ? libraryRate : job.inputRate;
    if (const auto tooLarge =
            conversionTooLarge(job.sound, inputRate, sourceBits, conversionParamsOf(job))) {
        host.fail(*tooLarge);
        return 0;
    }

    TempFiles temp;
    // A name that could not be drawn stays empty: the stage's create then reports it.
    temp.a = platform::drawTempName();
    int ok;
    if (job.sound.libraryFormat != 0) {
        host.pump();
        ok = DecodeSource(host, job.sound, inputPath, temp.a);
    } else if (job.sound.formatTag == WAVE_FORMAT_PCM) {
        // The encoder writing 16-bit linear samples is the decoder of a wave file.
        const int outputFormatId = job.outputFormatId;
        job.outputFormatId = ids::kOutLinear16;
        ok = PhoneEncodeStageBatch(host, inputPath, temp.a, job);
        job.outputFormatId = outputFormatId;
    } else {
        ok = PhoneDecodeStageBatch(host, inputPath, temp.a, job);
    }
    if (!ok) return 0;
    describeIntermediate(job.sound, static_cast<uint32_t>(platform::fileSize(temp.a).value_or(0)));

    WorkingSound ws;
    ws.sound = job.sound;
    ws.inputRate = inputRate;
    ws.sourceBits = sourceBits;
    ws.sourcePath = inputPath;
    const bool stepsOk = RunProcessingSteps(host, ws, conversionParamsOf(job), temp.a, temp.b);
    job.sound = ws.sound;
    job.levelLimitedToDbov = ws.levelLimitedToDbov;
    if (!stepsOk) return 0;
    TempFiles::drop(temp.b);

    if (job.outputFormatId == ids::kOutWave)
        return WaveWriteStage(host, job.sound.format, sourceBits, job.sound.dataLength, temp.a,
                              writePath, kConvertFailures);
    if (phoneFormatOfId(job.outputFormatId))
        return PhoneEncodeStageBatch(host, temp.a, writePath, job);
    host.pump();
    return WriteOutputStage(host, job.sound, sourceBits, job.outputFormatId, temp.a, writePath,
                            kConvertFailures);
}

int ConvertOneFile(BatchHost& host, const std::string& inputPath, const std::string& outputPath,
                   BatchJob& job) {
    if (!outputSpareInput(host, inputPath, outputPath)) return 0;
    platform::ReplacingOutput out(outputPath);
    if (out.refused()) {
        failOutputRefused(host);
        return 0;
    }
    if (!ConvertOneFileTo(host, inputPath, out.path(), job)) return 0;
    if (!out.commit()) {
        host.fail(kConvertFailures[StageFault::Write]);
        return 0;
    }
    return 1;
}

}  // namespace telvane
