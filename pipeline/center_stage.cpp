/*
 * Streams 16-bit samples from one file to another, replacing each by the value
 * LevelWindow::centred gives for it. CenterStage opens the files, allocates the memory and calls
 * centreSamples, which can also report the highest window level; both ways share one template
 * loop. The window pass holds samples back until their windows are complete, so output trails
 * input and finish() must follow the last block. A fault travels up as a StageFault, and
 * CenterStage reports it through kCenterFailures.
 */
#include "pipeline/center_stage.h"

#include <algorithm>

#include "platform/little_endian.h"
#include "stage/stage_files.h"

namespace telvane {

// Has a row for each fault CenterStage can report, including the Read and Write faults that come
// up from the sample loop.
const FailureTable kCenterFailures{
    {StageFault::CreateOutput,
     {"CTR: Could not create new temp file.\r\nDisk full?", "CTR: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"CTR: Could not open previous temp file.", "CTR: Open file error.", ErrorCounter::Read}},
    {StageFault::Memory,
     {"CTR: Not enough memory left to run this function.", "CTR: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"CTR: Could not read previous temp file.", "CTR: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"CTR: Could not write to new temp file.\r\nDisk full?", "CTR: Write file error.",
      ErrorCounter::Write}},
};

namespace {

// Multiplies in 64 bits before dividing, so 16384 of 65536 bytes at scale 100 gives 25 and not 0.
// The total must not be 0, which holds because the calls sit inside a loop that runs only for a
// length above 0.
int share(uint64_t bytes, int scale, uint32_t total) {
    return static_cast<int>(bytes * static_cast<uint64_t>(scale) / total);
}

// kMeasure is fixed at compile time, so a pass without measuring does no level work per sample.
// With length 0 the loop is skipped and the pass succeeds, reporting full progress.
template <bool kMeasure>
std::optional<StageFault> centre(StageHost& host, platform::File& in, platform::File& out,
                                 uint32_t length, int scale, platform::Buffer& inBuf,
                                 platform::Buffer& outBuf, WindowPass& pass, int32_t& peak) {
    uint8_t* const outData = outBuf.data();
    size_t fill = 0;
    uint64_t written = 0;
    auto flush = [&] {
        if (fill == 0) return true;
        if (!out.writeAll(outData, fill)) return false;
        written += fill;
        fill = 0;
        return true;
    };
    // Called by the pass for each sample whose window is ready, which may be a sample from an
    // earlier block. The flush at kLevelBlock keeps the next store inside the buffer.
    auto sink = [&](int32_t x, const LevelWindow& w) {
        const int32_t c = w.centred(x);
        if constexpr (kMeasure) peak = std::max(peak, w.windowLevel(kVolumeLevelFactor));
        platform::storeSample(outData + fill, c);
        fill += 2;
        // A failed write stops the pass.
        return fill < kLevelBlock || flush();
    };

    uint32_t read = 0;
    bool first = true;
    while (read < length) {
        const uint32_t n = std::min(length - read, kLevelBlock);
        // A false answer from nextBlock() ends the pass as a read fault too.
        if (!host.nextBlock() || !in.readExact(inBuf.data(), n)) return StageFault::Read;
        read += n;
        const bool last = read == length;
        if (!pass.push(inBuf.data(), n / 2, false, sink)) return StageFault::Write;
        if (last) {
            // The windows of the last W samples are complete only now.
            if (!pass.finish(sink)) return StageFault::Write;
            // An odd last byte is no whole sample and is copied unchanged. It has to follow
            // finish(), which still writes samples: 5 bytes in give two samples and then the fifth
            // byte.
            if (n % 2 != 0) outData[fill++] = inBuf.data()[n - 1];
        }
        if (!flush()) return StageFault::Write;
        // The first report counts bytes written, which lag behind because of the samples held
        // back; later ones count bytes read. The last block reports nothing here, as the full
        // scale follows the loop.
        if (!last) host.progress(share(first ? written : read, scale, length));
        first = false;
    }
    host.progress(scale);
    return std::nullopt;
}

}  // namespace

// The caller must have placed the input at the first sample, given both buffers kLevelBlock bytes
// and allocated the pass. The peak level is optional; when asked for, it is stored even if the
// pass fails and then covers only the samples handled so far.
std::optional<StageFault> centreSamples(StageHost& host, platform::File& in, platform::File& out,
                                        uint32_t length, int scale, platform::Buffer& inBuf,
                                        platform::Buffer& outBuf, WindowPass& pass,
                                        int32_t* peakLevel) {
    int32_t peak = 0;
    if (peakLevel == nullptr)
        return centre<false>(host, in, out, length, scale, inBuf, outBuf, pass, peak);
    const auto fault = centre<true>(host, in, out, length, scale, inBuf, outBuf, pass, peak);
    *peakLevel = peak;
    return fault;
}

int CenterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t rate) {
    StageFiles files(host, kCenterFailures, output);
    if (!files.createOutput(StageFault::CreateOutput)) return 0;
    if (!files.openInput(input, StageFault::OpenInput)) return 0;
    if (!files.in().seek(source.dataOffset)) return files.fail(StageFault::OpenInput);
    platform::Buffer inBuf, outBuf;
    // The pass is sized in whole samples, so an odd last byte is not counted.
    WindowPass pass(halfWindowFor(rate), source.dataLength / 2);
    if (!inBuf.allocate(kLevelBlock) || !outBuf.allocate(kLevelBlock) || !pass.allocate())
        return files.fail(StageFault::Memory);
    host.progress(0);
    if (const auto fault = centreSamples(host, files.in(), files.out(), source.dataLength, 100,
                                         inBuf, outBuf, pass, nullptr))
        return files.fail(*fault);
    host.pump();
    return files.finish(StageFault::Write) ? 1 : 0;
}

}  // namespace telvane
