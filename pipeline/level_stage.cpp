/*
 * Reads the sound twice in equal blocks: once to feed the speech level meter and find the largest
 * absolute sample, once to multiply the samples by a single factor and write them out. The gain
 * between the passes needs both measurements complete, so no sample is written before the whole
 * input has been measured. Both passes share one buffer and the same even length, and each takes
 * half of the progress range. A failure at any step ends the stage with 0 through the failure
 * table.
 */
#include "pipeline/level_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "pipeline/level_window.h"
#include "platform/little_endian.h"
#include "sound/speech_level.h"
#include "stage/stage_files.h"

namespace telvane {

const FailureTable kLevelFailures{
    {StageFault::CreateOutput,
     {"LVL: Could not create new temp file.\r\nDisk full?", "LVL: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"LVL: Could not open previous temp file.", "LVL: Open file error.", ErrorCounter::Read}},
    {StageFault::Memory,
     {"LVL: Not enough memory left to run this function.", "LVL: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"LVL: Could not read previous temp file.", "LVL: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"LVL: Could not write to new temp file.\r\nDisk full?", "LVL: Write file error.",
      ErrorCounter::Write}},
    {StageFault::Silent,
     {"LVL: This file holds no speech to bring to a level.", "LVL: No speech to level.",
      ErrorCounter::None}},
};

namespace {

// Bytes, not samples; it must stay even so that no 16-bit sample is split between two blocks.
constexpr uint32_t kBlock = 16384;

}  // namespace

std::optional<double> parseLevelDbov(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    while (end != begin && (*end == ' ' || *end == '\t')) ++end;
    // Empty text leaves end at begin. strtod also accepts "nan", which would pass both range
    // comparisons below, so it has to be refused here.
    if (end == begin || *end != '\0' || !std::isfinite(v)) return std::nullopt;
    if (v < kLowestLevelDbov || v > 0) return std::nullopt;
    return v;
}

double levelGainDb(double levelDbov, int32_t peak, double targetDbov, double ceilingDbfs,
                   bool& limited) {
    double gain = targetDbov - levelDbov;
    limited = false;
    if (peak > 0) {
        // Room is what the peak can still rise, and is negative when it already exceeds the
        // ceiling. With the level at -30, the target at -20, the peak at -6 and the ceiling at -1,
        // the wanted gain of 10 dB is cut to 5.
        const double room = ceilingDbfs - 20.0 * std::log10(peak / kFullScale);
        if (gain > room) {
            gain = room;
            limited = true;
        }
    }
    return gain;
}

int LevelStage(StageHost& host, const SoundInfo& source, const std::string& input,
               const std::string& output, double targetDbov, double peakCeilingDbfs,
               LevelResult& result) {
    StageFiles files(host, kLevelFailures, output);
    if (!files.createOutput(StageFault::CreateOutput)) return 0;
    if (!files.openInput(input, StageFault::OpenInput)) return 0;
    platform::File& in = files.in();
    platform::Buffer buffer;
    if (!buffer.allocate(kBlock)) return files.fail(StageFault::Memory);
    // An odd last byte is dropped: 16385 bytes are handled as 16384.
    const uint32_t length = source.dataLength & ~1u;
    const bool report = !host.isBatch();
    auto progress = [&](uint64_t done, int base) {
        if (report && length != 0) host.progress(base + static_cast<int>(done * 50 / length));
    };

    // Pass 1: the level and the peak.
    if (!in.seek(source.dataOffset)) return files.fail(StageFault::Read);
    if (report) host.progress(0);
    SpeechLevelMeter meter(source.format.nSamplesPerSec);
    int32_t peak = 0;
    int16_t samples[kBlock / 2];
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(length - done, kBlock);
        if (!host.nextBlock() || !in.readExact(buffer.data(), n))
            return files.fail(StageFault::Read);
        for (uint32_t i = 0; i < n / 2; ++i) {
            samples[i] = platform::loadSample(buffer.data() + 2 * i);
            // Widened before abs because -32768 gives 32768, which 16 bits cannot hold.
            peak = std::max(peak, std::abs(int32_t{samples[i]}));
        }
        meter.add(samples, n / 2);
        done += n;
        progress(done, 0);
    }
    const auto level = meter.result();
    if (!level) return files.fail(StageFault::Silent);
    bool limited = false;
    result.gainDb = levelGainDb(level->levelDbov, peak, targetDbov, peakCeilingDbfs, limited);
    // Cleared first, since the caller may pass a result that still holds an earlier sound's value.
    result.limitedToDbov.reset();
    if (limited) result.limitedToDbov = level->levelDbov + result.gainDb;
    // Decibels of amplitude: 20 dB gives a factor of 10.
    const double factor = std::pow(10.0, result.gainDb / 20.0);

    // Pass 2: scaled into the output, rounded, never past 16 bits.
    if (!in.seek(source.dataOffset)) return files.fail(StageFault::Read);
    for (uint32_t done = 0; done < length;) {
        const uint32_t n = std::min(length - done, kBlock);
        if (!host.nextBlock() || !in.readExact(buffer.data(), n))
            return files.fail(StageFault::Read);
        for (uint32_t i = 0; i < n / 2; ++i) {
            uint8_t* p = buffer.data() + 2 * i;
            // Scaled in place. The clamp is symmetric, so even at a factor of 1 a sample of -32768
            // becomes -32767.
            platform::storeSample(p, clampSample(std::lround(platform::loadSample(p) * factor)));
        }
        if (!files.out().writeAll(buffer.data(), n)) return files.fail(StageFault::Write);
        done += n;
        progress(done, 50);
    }
    return files.finish(StageFault::Write) ? 1 : 0;
}

}  // namespace telvane
