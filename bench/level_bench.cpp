// Throughput of the level stages (centring, normalisation, leader/trailer trimming) on a
// 10-minute 8000 Hz sound streamed through files.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/center_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/volume_stage.h"
#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {
namespace {

constexpr uint32_t kRate = 8000;
constexpr uint32_t kSamples = kRate * 600;
constexpr uint32_t kQuiet = kRate * 2;  // silence at either end, for the trimming to find

class QuietHost : public StageHost {
  public:
    void progress(int) override {}
    void fail(const FailureText& f) override { failure = f.interactive; }
    bool askYesNo(const std::string&) override { return true; }
    std::string failure;
};

// Speech-like: two tones under a slow swell, some noise, 2 s of silence at each end.
class LevelSound {
  public:
    LevelSound() {
        std::string pattern = platform::tempDirectory() + "/telvane-level-bench-XXXXXX";
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        input = dir_ + "/in";
        work = dir_ + "/work";
        output = dir_ + "/out";
        platform::File f = platform::File::create(input);
        std::vector<uint8_t> block(65536);
        uint32_t seed = 7;
        for (uint32_t i = 0; i < kSamples;) {
            size_t bytes = 0;
            for (; bytes < block.size() && i < kSamples; bytes += 2, ++i) {
                seed = seed * 1103515245u + 12345u;
                const double t = static_cast<double>(i) / kRate;
                const double swell = 0.6 + 0.4 * std::sin(2 * M_PI * 0.7 * t);
                double v = swell * (7000 * std::sin(2 * M_PI * 220 * t) +
                                    3000 * std::sin(2 * M_PI * 1100 * t)) +
                           static_cast<int>((seed >> 16) % 2000) - 1000 + 300;
                if (i < kQuiet || i >= kSamples - kQuiet) v = 0;
                platform::storeSample(block.data() + bytes, static_cast<int>(v));
            }
            ok = ok && f.writeAll(block.data(), bytes);
        }
        ok = ok && f.close() && !dir_.empty();
        info.formatTag = PHONE_LINEAR;
        info.format.wFormatTag = 1;
        info.format.nChannels = 1;
        info.format.nSamplesPerSec = kRate;
        info.format.nAvgBytesPerSec = 2 * kRate;
        info.format.nBlockAlign = 2;
        info.format.wBitsPerSample = 16;
        info.dataLength = 2 * kSamples;
        info.sampleCount = kSamples;
    }
    ~LevelSound() {
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::string input, work, output;
    SoundInfo info;
    bool ok = true;

  private:
    std::string dir_;
};

LevelSound& sound() {
    static LevelSound s;
    return s;
}

void finish(benchmark::State& state, const QuietHost& host) {
    if (!host.failure.empty()) state.SkipWithError(host.failure.c_str());
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kSamples);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 2 * kSamples);
}

void BM_CenterStage(benchmark::State& state) {
    LevelSound& s = sound();
    if (!s.ok) return state.SkipWithError("no sound");
    QuietHost host;
    for (auto _ : state)
        benchmark::DoNotOptimize(CenterStage(host, s.info, s.input, s.output, kRate));
    finish(state, host);
}
BENCHMARK(BM_CenterStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both passes; the result replaces the input, which stays a loud sound from run to run.
void BM_VolumeStage(benchmark::State& state) {
    LevelSound& s = sound();
    if (!s.ok) return state.SkipWithError("no sound");
    QuietHost host;
    for (auto _ : state)
        benchmark::DoNotOptimize(VolumeStage(host, s.info, s.input, s.work, kRate, 90));
    finish(state, host);
}
BENCHMARK(BM_VolumeStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// Items are the source's samples: the scans stop near the ends, the copy covers the kept part.
void BM_SilenceStage(benchmark::State& state) {
    LevelSound& s = sound();
    if (!s.ok) return state.SkipWithError("no sound");
    QuietHost host;
    for (auto _ : state) {
        SoundInfo info = s.info;
        benchmark::DoNotOptimize(SilenceStage(host, info, s.input, s.output, kRate, 5, 500, 500));
    }
    finish(state, host);
}
BENCHMARK(BM_SilenceStage)->Unit(benchmark::kMillisecond)->UseRealTime();

// A threshold no window reaches: the leading scan runs through the whole sound and finds it
// silent. This is the cost of the level itself, sample by sample.
void BM_SilenceScanWholeSound(benchmark::State& state) {
    LevelSound& s = sound();
    if (!s.ok) return state.SkipWithError("no sound");
    QuietHost host;
    for (auto _ : state) {
        SoundInfo info = s.info;
        benchmark::DoNotOptimize(SilenceStage(host, info, s.input, s.output, kRate, 100, 500, 500));
    }
    if (host.failure.rfind("SIL: This file consists only of silence", 0) == 0) host.failure.clear();
    finish(state, host);
}
BENCHMARK(BM_SilenceScanWholeSound)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace telvane
