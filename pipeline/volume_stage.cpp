#include "pipeline/volume_stage.h"

#include <algorithm>

#include "pipeline/center_stage.h"
#include "pipeline/level_window.h"
#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {

const FailureTable kVolumeFailures{
    {StageFault::CreateOutput,
     {"VOL: Could not create new temp file.\r\nDisk full?", "VOL: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"VOL: Could not open previous temp file.", "VOL: Open file error.", ErrorCounter::Read}},
    {StageFault::Memory,
     {"VOL: Not enough memory left to run this function.", "VOL: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"VOL: Could not read previous temp file.", "VOL: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"VOL: Could not write to new temp file.\r\nDisk full?", "VOL: Write file error.",
      ErrorCounter::Write}},
    {StageFault::Silent,
     {"VOL: This file apparently consists only of silence.\nThe result of the conversion will "
      "most certainly\nbe noise only. Do you want to continue conversion anyway?",
      "VOL: Apparently consists only of silence.", ErrorCounter::None}},
};

namespace {

// c × target / peak, truncated toward zero and clamped. A peak of 0 (every window flat, or no
// window at all) has no scale to reach the target with: the centred sound is kept as it is.
void scaleBlock(uint8_t* data, size_t samples, int64_t target, int64_t peak) {
    if (peak == 0) return;
    for (size_t i = 0; i < samples; ++i) {
        uint8_t* p = data + 2 * i;
        const int64_t c = platform::loadSample(p);
        platform::storeSample(p, clampSample(c * target / peak));
    }
}

}  // namespace

int VolumeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& scratch, uint32_t rate, uint16_t levelPercent) {
    const uint32_t length = source.dataLength;
    platform::File in;
    platform::File work;
    platform::File out;
    auto end = [&] {
        in.close();
        work.close();
        out.close();
        platform::removeOutput(scratch);
        return 0;
    };
    auto fail = [&](StageFault fault) {
        end();
        host.fail(kVolumeFailures[fault]);
        return 0;
    };

    // Pass 1: centre into the work file and find the loudest window.
    work = platform::File::create(scratch);
    if (!work.isOpen()) return fail(StageFault::CreateOutput);
    in = platform::File::openRead(input);
    if (!in.isOpen() || !in.seek(source.dataOffset)) return fail(StageFault::OpenInput);
    platform::Buffer inBuf, outBuf;
    WindowPass pass(halfWindowFor(rate), length / 2);
    if (!inBuf.allocate(kLevelBlock) || !outBuf.allocate(kLevelBlock) || !pass.allocate())
        return fail(StageFault::Memory);
    host.progress(0);
    int32_t peakLevel = 0;
    if (const auto fault =
            centreSamples(host, in, work, length, 50, inBuf, outBuf, pass, &peakLevel))
        return fail(static_cast<StageFault>(*fault));
    in.close();
    if (!work.close()) return fail(StageFault::Write);

    if (peakLevel <= kSilencePeakLevel) {
        if (host.isBatch()) return fail(StageFault::Silent);
        if (!host.askYesNo(kVolumeFailures[StageFault::Silent].interactive)) return end();
    }

    // Pass 2: scale the centred sound over the input, so that no more than two copies of the
    // sound exist at once. After a failure here the input is the caller's to delete.
    host.pump();
    out = platform::File::create(input);
    if (!out.isOpen()) return fail(StageFault::CreateOutput);
    work = platform::File::openRead(scratch);
    if (!work.isOpen()) return fail(StageFault::OpenInput);
    const int64_t target = MulDivRound(kSampleLimit, levelPercent, 100);
    uint32_t done = 0;
    while (done < length) {
        const uint32_t n = std::min(length - done, kLevelBlock);
        if (!host.nextBlock() || !work.readExact(inBuf.data(), n)) return fail(StageFault::Read);
        // An odd last byte belongs to no sample and stays as it is.
        scaleBlock(inBuf.data(), n / 2, target, peakLevel);
        if (!out.writeAll(inBuf.data(), n)) return fail(StageFault::Write);
        done += n;
        host.progress(50 + static_cast<int>(uint64_t{done} * 50 / length));
    }
    work.close();
    if (!out.close()) return fail(StageFault::Write);
    host.pump();
    return 1;
}

}  // namespace telvane
