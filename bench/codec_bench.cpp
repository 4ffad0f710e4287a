// Throughput of the Oki ADPCM encoder on a speech-like signal, sample by sample as the encode
// stage calls it.

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "sound/codecs.h"

namespace telvane {
namespace {

std::vector<int> twelveBitSignal(size_t n) {
    std::vector<int> v(n);
    uint32_t seed = 3;
    for (size_t i = 0; i < n; ++i) {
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
        OkiAdpcmState s;
        adpcmInit(s);
        int sum = 0;
        for (int x : samples) sum += adpcmEncode(x, s);
        benchmark::DoNotOptimize(sum);
    }
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(samples.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_AdpcmEncode)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvane
