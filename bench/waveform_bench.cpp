// The sound view's picture of a 60-minute sound: every block of the file read through the
// codecs into 8192 slices, as the main window does after each new current sound; and the part
// in view read again, as the view does when zoomed in past those slices.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/waveform_summary.h"

namespace telvane {
namespace {

constexpr uint32_t kMinutes = 60;
constexpr size_t kColumns = 8192;

struct Sound {
    std::string path;
    SoundInfo info;
};

// The three sounds, written once block by block into a private temporary directory.
class Sounds {
  public:
    Sounds() {
        std::string pattern = platform::tempDirectory() + "/telvane-bench-XXXXXX";
        dir_ = mkdtemp(pattern.data()) ? pattern : std::string();
        oki = write("oki.vox", describePhone(PhoneFormat::OkiAdpcm, 8000),
                    8000ull * 60 * kMinutes / 2, 0);
        wave8k = write("mono8k.wav", pcm(8000, 1), 8000ull * 60 * kMinutes * 2, 44);
        wave44k = write("stereo44k.wav", pcm(44100, 2), 44100ull * 60 * kMinutes * 4, 44);
    }
    ~Sounds() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    Sound oki, wave8k, wave44k;

  private:
    static SoundInfo pcm(uint32_t rate, uint16_t channels) {
        SoundInfo s;
        s.isWaveFile = true;
        s.formatTag = WAVE_FORMAT_PCM;
        s.format = {WAVE_FORMAT_PCM,
                    channels,
                    rate,
                    rate * 2u * channels,
                    static_cast<uint16_t>(2 * channels),
                    16,
                    0};
        return s;
    }

    Sound write(const char* name, SoundInfo info, uint64_t dataBytes, uint32_t header) {
        Sound s{dir_ + "/" + name, info};
        s.info.dataOffset = header;
        s.info.dataLength = static_cast<uint32_t>(dataBytes);
        platform::File f = platform::File::create(s.path);
        std::vector<uint8_t> block(1 << 20);
        uint32_t seed = 7;
        uint64_t done = 0;
        std::vector<uint8_t> head(header, 0);
        f.writeAll(head.data(), head.size());
        while (done < dataBytes) {
            for (size_t i = 0; i < block.size(); i += 2) {
                seed = seed * 1664525u + 1013904223u;
                const int v = static_cast<int>(8000 * std::sin(double(done + i) * 0.001)) +
                              static_cast<int>(seed >> 20) - 2048;
                platform::storeSample(block.data() + i, v);
            }
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(block.size(), dataBytes - done));
            f.writeAll(block.data(), n);
            done += n;
        }
        return s;
    }

    std::string dir_;
};

Sounds& sounds() {
    static Sounds all;
    return all;
}

void summarize(benchmark::State& state, const Sound& sound) {
    for (auto _ : state) {
        const WaveformSummary r = summarizeWaveform(sound.path, sound.info, kColumns);
        if (r.status != SummaryStatus::Done) state.SkipWithError("the scan failed");
        benchmark::DoNotOptimize(r.columns.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * sound.info.dataLength);
}

void BM_Picture60MinOki8k(benchmark::State& state) { summarize(state, sounds().oki); }
void BM_Picture60MinWave16Mono8k(benchmark::State& state) { summarize(state, sounds().wave8k); }
void BM_Picture60MinWave16Stereo44k(benchmark::State& state) { summarize(state, sounds().wave44k); }

// The widest part that is read again (fewer slices of the whole than 1250 pixels), from the
// middle of the hour. Oki ADPCM starts from a point the whole scan saw, or, before the whole
// scan has come so far, from the start of the data.
void partInView(benchmark::State& state, const Sound& sound, bool fromTheStart) {
    WaveformScanner whole(sound.path, sound.info, kColumns);
    while (whole.step(16)) {
    }
    const uint64_t span = whole.frames() * 1250 / kColumns;
    const uint64_t first = whole.frames() / 2;
    for (auto _ : state) {
        ScanRange range{first, span};
        if (!fromTheStart) {
            const AdpcmResume resume = whole.adpcmResumeBefore(first);
            range.warmByte = resume.byte;
            range.warmState = resume.state;
        }
        WaveformScanner part(sound.path, sound.info, 1250, range);
        while (part.step(1)) {
        }
        if (part.status() != SummaryStatus::Done) state.SkipWithError("the scan failed");
        benchmark::DoNotOptimize(part.column(0, 0));
    }
    state.counters["frames"] = static_cast<double>(span);
}

void BM_PartInView60MinOki8k(benchmark::State& state) { partInView(state, sounds().oki, false); }
void BM_PartInView60MinOki8kFromTheStart(benchmark::State& state) {
    partInView(state, sounds().oki, true);
}
void BM_PartInView60MinWave16Stereo44k(benchmark::State& state) {
    partInView(state, sounds().wave44k, false);
}

BENCHMARK(BM_Picture60MinOki8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture60MinWave16Mono8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Picture60MinWave16Stereo44k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartInView60MinOki8k)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartInView60MinOki8kFromTheStart)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartInView60MinWave16Stereo44k)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace telvane
