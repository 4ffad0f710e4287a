#include "pipeline/resample_stage.h"

#include <algorithm>

#include "pipeline/stage_files.h"
#include "platform/file.h"

namespace telvane {

const ResampleFailureTable kResampleFailures{{
    {"RSP: Could not create new temp file.\r\nDisk full?", "RSP: File creation error.",
     ErrorCounter::Write},
    {"RSP: Could not open previous temp file.", "RSP: Open file error.", ErrorCounter::Read},
    {"RSP: Sorry, a sample rate of 0 Hz cannot be converted.", "RSP: Sample rate error.",
     ErrorCounter::Read},
    {"RSP: Not enough memory left to run this function.", "RSP: Memory error.",
     ErrorCounter::Memory},
    {"RSP: Could not read previous temp file.", "RSP: Read file error.", ErrorCounter::Read},
    {"RSP: Could not write to new temp file.\r\nDisk full?", "RSP: Write file error.",
     ErrorCounter::Write},
}};

namespace {

int16_t sampleAt(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void putSample(uint8_t* p, int v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Interpolates output samples from y (samples 0..m) while the next one lies within it and there
// is room for it; returns how many. The position is carried in a register here: each output
// waits on the sum before it, and a round trip through memory would double that wait.
size_t interpolate(const uint8_t* y, int64_t m, double& position, double step, uint8_t* out,
                   size_t room) {
    double pos = position;
    size_t count = 0;
    int64_t j = static_cast<int64_t>(pos) + 1;
    while (count < room && j <= m) {
        const int a = sampleAt(y + 2 * (j - 1));
        const int b = sampleAt(y + 2 * j);
        const double v = a + (b - a) * (pos - static_cast<double>(j - 1));
        putSample(out + 2 * count, static_cast<int>(v));
        ++count;
        pos += step;
        j = static_cast<int64_t>(pos) + 1;
    }
    position = pos;
    return count;
}

}  // namespace

size_t resampleBlockSize(uint32_t inputRate, uint32_t outputRate) {
    return outputRate > inputRate ? kResampleUpBlock : kResampleDownBlock;
}

size_t resampleOutputBufferSize(uint32_t inputRate, uint32_t outputRate) {
    const uint64_t block = resampleBlockSize(inputRate, outputRate);
    const uint64_t bytes = block * outputRate / inputRate + 4;
    return static_cast<size_t>(std::min<uint64_t>(bytes, kResampleOutputLimit));
}

int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate) {
    host.pump();
    StageFiles<ResampleFailureTable, ResampleFault> files(host, kResampleFailures, output);
    if (!files.createOutput(ResampleFault::CreateOutput)) return 0;
    if (!files.openInput(input, ResampleFault::OpenInput)) return 0;
    auto fail = [&](ResampleFault f) {
        files.fail(f);
        return 0;
    };
    if (inputRate == 0 || outputRate == 0) return fail(ResampleFault::NoRate);

    // y: the sample carried from the previous block, then the block.
    const size_t blockBytes = resampleBlockSize(inputRate, outputRate);
    platform::Buffer yBuffer, outBuffer;
    if (!yBuffer.allocate(blockBytes + 2) ||
        !outBuffer.allocate(resampleOutputBufferSize(inputRate, outputRate)))
        return fail(ResampleFault::Memory);
    uint8_t* y = yBuffer.data();
    uint8_t* out = outBuffer.data();
    const size_t capacity = outBuffer.size() / 2;

    platform::File& in = files.in();
    const uint32_t total = source.dataLength;
    // The first block starts with its first sample twice. An input without a whole sample has
    // none to carry.
    if (!in.seek(source.dataOffset)) return fail(ResampleFault::Read);
    if (total >= 2 && (!in.readExact(y, 2) || !in.seek(source.dataOffset)))
        return fail(ResampleFault::Read);

    host.progress(0);
    const double step = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    double pos = 0.0;  // of the next output sample, in samples of y
    uint32_t remaining = total;
    while (remaining > 0) {
        host.pump();
        const size_t n = std::min<size_t>(blockBytes, remaining);
        if (!in.readExact(y + 2, n)) return fail(ResampleFault::Read);
        remaining -= static_cast<uint32_t>(n);
        const int64_t m = static_cast<int64_t>(n / 2);

        // A full buffer is written as soon as it is full, the rest once the block is done.
        size_t count = 0;
        for (;;) {
            count += interpolate(y, m, pos, step, out + 2 * count, capacity - count);
            if (count < capacity) break;
            if (!files.out().writeAll(out, 2 * count)) return fail(ResampleFault::Write);
            count = 0;
        }
        pos -= static_cast<double>(n) * 0.5;
        y[0] = y[2 * m];
        y[1] = y[2 * m + 1];

        if (count > 0 && !files.out().writeAll(out, 2 * count)) return fail(ResampleFault::Write);
        host.progress(percentDone(total, remaining));
    }
    host.pump();
    return files.finish(ResampleFault::Write) ? 1 : 0;
}

}  // namespace telvane
