// Throughput of the rate-change engines on a 10-minute 22050 Hz sound streamed through files.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "pipeline/fft.h"
#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/phone_stages.h"

namespace telvane {
namespace {

constexpr uint32_t kRate = 22050;
// 22050 × 600 is 13,230,000 samples, or 26,460,000 bytes at 16 bits, so the byte counts below
// still fit in 32 bits.
constexpr uint32_t kSamples = kRate * 600;

// Answers no to each question, so that no run waits for a user, and keeps the last failure text
// for runStage() to report.
class QuietHost : public StageHost {
  public:
    void progress(int) override {}
    void fail(const FailureText& f) override { failure = f.interactive; }
    bool askYesNo(const std::string&) override { return false; }
    std::string failure;
};

// The sound, made once: two tones and some noise, written block by block.
class LongSound {
  public:
    LongSound() {
        std::string pattern = platform::tempDirectory() + "/telvane-bench-XXXXXX";
        // mkdtemp() fills in the X's in place, so it needs a string it may write to. When it
        // fails, dir_ stays empty, which later clears ok and keeps the destructor from removing
        // anything.
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        input = dir_ + "/in";
        output = dir_ + "/out";
        platform::File f = platform::File::create(input);
        std::vector<uint8_t> block(65536);
        // The fixed seed gives the same noise on every run, so timings can be compared; unsigned
        // overflow simply wraps.
        uint32_t seed = 1;
        for (uint32_t i = 0; i < kSamples;) {
            size_t bytes = 0;
            for (; bytes < block.size() && i < kSamples; bytes += 2, ++i) {
                seed = seed * 1103515245u + 12345u;
                const double t = static_cast<double>(i) / kRate;
                // The noise runs from -2000 to 1999, so the sum stays between -17000 and 16999 and
                // fits a 16-bit sample without clipping.
                const double v = 9000 * std::sin(2 * M_PI * 300 * t) +
                                 6000 * std::sin(2 * M_PI * 1200 * t) +
                                 static_cast<int>((seed >> 16) % 4000) - 2000;
                platform::storeSample(block.data() + bytes, static_cast<int>(v));
            }
            // The last block is only part full: 403 blocks of 65536 bytes leave 48,992 bytes.
            // After a failed write nothing more is written.
            ok = ok && f.writeAll(block.data(), bytes);
        }
        ok = ok && f.close() && !dir_.empty();
        // The file holds bare samples with no header, so its description is filled in by hand:
        // 16-bit mono, two bytes a sample.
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
    ~LongSound() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of a destructor.
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }

    std::string input, output;
    SoundInfo info;
    bool ok = true;

  private:
    std::string dir_;
};

// Built at the first call and shared by the stage benchmarks. A run of the FFT benchmarks alone
// never writes the file.
LongSound& sound() {
    static LongSound s;
    return s;
}

// Times one stage over the whole sound. The first use of sound() comes before the timed loop, so
// making the sound is not measured, while removing the output is. The stage returns true when it
// succeeded.
template <class Stage>
void runStage(benchmark::State& state, Stage stage) {
    LongSound& s = sound();
    if (!s.ok) {
        state.SkipWithError("could not write the test sound");
        return;
    }
    QuietHost host;
    for (auto _ : state) {
        if (!stage(host, s)) {
            // SkipWithError() does not leave the loop by itself, hence the break.
            state.SkipWithError(host.failure.c_str());
            break;
        }
        // As in a conversion, every output is a new file and goes once read: writing over the
        // last one would time its truncation instead.
        platform::removeOutput(s.output);
    }
    // Counts input samples, also where a stage puts out more or fewer. A pass of half a second
    // gives 26.46 million samples/s.
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(kSamples) * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_FilterLowPass(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        // Only a return of 1 counts as success.
        return FilterStage(host, s.info, s.input, s.output, 8000, 0, FILTER_LOW_PASS) == 1;
    });
}
// Real time includes the waits for the files, which CPU time would leave out.
BENCHMARK(BM_FilterLowPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FilterBrickWall(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        return FilterStage(host, s.info, s.input, s.output, 8000, 0, FILTER_BRICK_WALL) == 1;
    });
}
BENCHMARK(BM_FilterBrickWall)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleDown(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        return ResampleStage(host, s.info, s.input, s.output, kRate, 8000) == 1;
    });
}
BENCHMARK(BM_ResampleDown)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResampleUp(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        return ResampleStage(host, s.info, s.input, s.output, kRate, 44100) == 1;
    });
}
BENCHMARK(BM_ResampleUp)->Unit(benchmark::kMillisecond)->UseRealTime();

// The first and the last stage of a conversion: the 16-bit copy into the intermediate file, and
// the Oki ADPCM encoder.
void BM_EncodeLinear16(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        return PhoneEncodeStage(host, s.info, s.input, s.output, ids::kOutLinear16) == 1;
    });
}
BENCHMARK(BM_EncodeLinear16)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EncodeOki(benchmark::State& state) {
    runStage(state, [](QuietHost& host, LongSound& s) {
        return PhoneEncodeStage(host, s.info, s.input, s.output, ids::kOutOki) == 1;
    });
}
BENCHMARK(BM_EncodeOki)->Unit(benchmark::kMillisecond)->UseRealTime();

// One block of the filter: 512 new samples per convolution.
void BM_FftConvolve(benchmark::State& state) {
    platform::Buffer buffer;
    FftWorkArea* work = allocateFftWorkArea(buffer);
    BuildTwiddleTables(*work);
    // The response starts at one for every entry before it is shaped. This and the tables are made
    // once, outside the timed loop.
    std::fill(std::begin(work->response), std::end(work->response), kFixedOne);
    ShapeFilterResponse(work->response, kRate, 8000, 0, FILTER_LOW_PASS);
    std::vector<int32_t> samples(kFftPoints);
    uint32_t seed = 7;
    for (auto& v : samples) {
        seed = seed * 1103515245u + 12345u;
        // Spreads the values over the whole 16-bit range, -32768 to 32767.
        v = static_cast<int32_t>((seed >> 8) % 65536) - 32768;
    }
    for (auto _ : state) {
        // Each pass starts from the same samples, whatever the last one left in the block. The
        // copy is part of the measured time.
        std::copy(samples.begin(), samples.end(), work->block);
        FftConvolve(*work);
        benchmark::DoNotOptimize(work->block[0]);
    }
    // Only half the points of a block are new samples, so counting all of them would double the
    // rate.
    state.counters["samples/s"] = benchmark::Counter(
        static_cast<double>(kFftPoints / 2) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FftConvolve);

void BM_BuildTwiddleTables(benchmark::State& state) {
    platform::Buffer buffer;
    FftWorkArea* work = allocateFftWorkArea(buffer);
    for (auto _ : state) {
        BuildTwiddleTables(*work);
        // Using one entry keeps the compiler from dropping the work as unused.
        benchmark::DoNotOptimize(work->cosine[100]);
    }
}
BENCHMARK(BM_BuildTwiddleTables);

}  // namespace
}  // namespace telvane
