// Throughput of the Oki ADPCM encoder on a speech-like signal, sample by sample as the encode
// stage calls it, and of the decoder.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "sound/codecs.h"

namespace telvane {
namespace {

// Two tones plus noise of -300 to 299, at 8000 samples a second. The peak stays below 700 + 450 +
// 300 = 1450, inside the signed 12-bit range of -2048 to 2047. The fixed seed gives each benchmark
// the same samples.
std::vector<int> twelveBitSignal(size_t n) {
    std::vector<int> v(n);
    uint32_t seed = 3;
    for (size_t i = 0; i < n; ++i) {
        // Unsigned arithmetic wraps by definition; the noise is taken from the upper half because
        // the low bits of such a generator repeat quickly.
        seed = seed * 1103515245u + 12345u;
        const double t = static_cast<double>(i) / 8000.0;
        const double x = 700 * std::sin(2 * M_PI * 300 * t) + 450 * std::sin(2 * M_PI * 1200 * t) +
                         static_cast<int>((seed >> 16) % 600) - 300;
        v[i] = static_cast<int>(x);
    }
    return v;
}

void BM_AdpcmEncode(benchmark::State& state) {
    const std::vector<int> samples = twelveBitSignal(1 << 20);
    for (auto _ : state) {
        // A fresh state in each iteration makes every pass code the same sequence from the same
        // start.
        OkiAdpcmState s;
        adpcmInit(s);
        int sum = 0;
        for (int x : samples) sum += adpcmEncode(x, s);
        // Using the sum keeps the optimizer from dropping the calls whose results feed it.
        benchmark::DoNotOptimize(sum);
    }
    // The total over all iterations; kIsRate divides it by the elapsed time.
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(samples.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmEncode)->Unit(benchmark::kMillisecond);

// The same signal as the encode stage codes it: 16-bit little-endian pairs to bytes, in blocks.
void BM_AdpcmEncodePairs(benchmark::State& state) {
    const std::vector<int> samples = twelveBitSignal(1 << 20);
    std::vector<uint8_t> bytes(2 * samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        // Scales 12 bits to 16: 1449 becomes 23184, still within range. The low byte is stored
        // first, so -1 becomes -16, bytes F0 FF.
        const int v = samples[i] * 16;
        bytes[2 * i] = static_cast<uint8_t>(v);
        bytes[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    constexpr size_t kBlockPairs = 8192;  // the stage's 32768-byte block
    std::vector<uint8_t> out(samples.size() / 2);
    for (auto _ : state) {
        OkiAdpcmState s;
        adpcmInit(s);
        // Here at counts output bytes, each made from two 16-bit samples, hence the 4 * at on the
        // input side. The 524288 output bytes make exactly 64 blocks; a signal length that left a
        // partial block would send the last call past both buffers. The coder state carries over
        // from block to block.
        for (size_t at = 0; at < out.size(); at += kBlockPairs)
            adpcmEncodePairs(bytes.data() + 4 * at, kBlockPairs, out.data() + at, s);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(samples.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmEncodePairs)->Unit(benchmark::kMillisecond);

// The decoder on the codes of the same signal: code by code, and a block at a time as the decode
// stage calls it.
std::vector<uint8_t> adpcmCodes(size_t samples) {
    const std::vector<int> x = twelveBitSignal(samples);
    // Each byte holds two 4-bit codes, the earlier sample's in the high half; an odd last sample
    // would be left out.
    std::vector<uint8_t> codes(samples / 2);
    OkiAdpcmState s;
    adpcmInit(s);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] =
            static_cast<uint8_t>(adpcmEncode(x[2 * i], s) << 4 | adpcmEncode(x[2 * i + 1], s));
    return codes;
}

void BM_AdpcmDecode(benchmark::State& state) {
    const std::vector<uint8_t> codes = adpcmCodes(1 << 20);
    for (auto _ : state) {
        OkiAdpcmState s;
        adpcmInit(s);
        int sum = 0;
        for (uint8_t c : codes) sum += adpcmDecode(c >> 4, s) + adpcmDecode(c & 15, s);
        benchmark::DoNotOptimize(sum);
    }
    // Every code byte yields two samples, so the rate compares directly with the encoder's.
    state.counters["samples/s"] = benchmark::Counter(
        2.0 * static_cast<double>(codes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecode)->Unit(benchmark::kMillisecond);

void BM_AdpcmDecodeBytes(benchmark::State& state) {
    const std::vector<uint8_t> codes = adpcmCodes(1 << 20);
    // Four bytes for each code byte: two samples of two bytes. Allocated outside the timed loop,
    // so only decoding is measured.
    std::vector<uint8_t> out(4 * codes.size());
    for (auto _ : state) {
        OkiAdpcmState s;
        adpcmInit(s);
        adpcmDecodeBytes(codes.data(), codes.size(), out.data(), s);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["samples/s"] = benchmark::Counter(
        2.0 * static_cast<double>(codes.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmDecodeBytes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvane
