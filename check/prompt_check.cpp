#include "check/prompt_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "check/phone_guess.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/working_sound.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "platform/little_endian.h"
#include "sound/codecs.h"
#include "sound/phone_stages.h"
#include "sound/sndfile_reader.h"

namespace telvane {
namespace {

constexpr size_t kReadBlock = 65536;  // bytes of the samples per read

std::optional<double> numberIn(const platform::IniDocument& ini, const char* key) {
    const auto text = ini.get("Check", key);
    if (!text) return std::nullopt;
    char* end = nullptr;
    const double v = std::strtod(text->c_str(), &end);
    if (end == text->c_str() || !std::isfinite(v)) return std::nullopt;
    while (*end == ' ' || *end == '\t') ++end;
    if (*end != '\0') return std::nullopt;
    return v;
}

template <class T>
void readLimit(const platform::IniDocument& ini, const char* key, T& field, double low,
               double high) {
    const auto v = numberIn(ini, key);
    if (v && *v >= low && *v <= high) field = static_cast<T>(*v);
}

std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

CheckLimits loadCheckLimits(const std::string& iniPath, const Settings& settings) {
    CheckLimits l;
    l.silenceThreshold = static_cast<uint16_t>(std::clamp<int>(settings.silenceThreshold, 0, 100));
    const auto ini = platform::IniDocument::load(iniPath);
    readLimit(ini, "LevelTarget", l.levelTargetDbov, -100, 0);
    readLimit(ini, "LevelTolerance", l.levelToleranceDb, 0, 100);
    readLimit(ini, "PeakCeiling", l.peakCeilingDbfs, -100, 0);
    readLimit(ini, "MaxClipped", l.maxClipped, 0, 1e12);
    readLimit(ini, "MaxDcPercent", l.maxDcPercent, 0, 100);
    readLimit(ini, "MinLeader", l.minLeaderMs, 0, 4e9);
    readLimit(ini, "MinTrailer", l.minTrailerMs, 0, 4e9);
    readLimit(ini, "AllowDtmf", l.allowDtmf, 0, 1);
    readLimit(ini, "SilenceThreshold", l.silenceThreshold, 0, 100);
    return l;
}

FullScale fullScaleOf(const SoundInfo& sound) {
    const auto phone = phoneFormatOf(sound);
    if (!phone) {
        // Wave PCM: 8-bit samples reach 127 × 256 at most (two channels mixed, one step less).
        if (sound.formatTag == WAVE_FORMAT_PCM && sound.format.wBitsPerSample == 8)
            return {static_cast<int16_t>(sound.format.nChannels == 2 ? 254 * 128 : 127 * 256),
                    -32768};
        return {};
    }
    switch (*phone) {
        case PhoneFormat::Linear8:
            return {127 * 256, -32768};
        case PhoneFormat::Linear16:
            return {};
        case PhoneFormat::OkiAdpcm:
            return {2047 * 16, -2048 * 16};
        case PhoneFormat::ALaw:
        case PhoneFormat::MuLaw: {
            FullScale f{0, 0};
            for (int code = 0; code < 256; ++code) {
                const auto b = static_cast<uint8_t>(code);
                const int16_t v = *phone == PhoneFormat::ALaw ? alawDecode(b) : mulawDecode(b);
                f.positive = std::max(f.positive, v);
                f.negative = std::min(f.negative, v);
            }
            return f;
        }
    }
    return {};
}

std::string formatNameOf(const SoundInfo& sound) {
    // A source read through libsndfile by the library's own name for it ("FLAC 16 bits").
    if (sound.libraryFormat != 0) return libraryFormatName(sound.libraryFormat);
    const auto phone = phoneFormatOf(sound);
    return phone ? phoneFormatName(*phone) : "wav";
}

PromptMeter::PromptMeter(uint32_t rate, uint64_t expectedSamples, FullScale fullScale,
                         uint16_t silenceThresholdPercent)
    : rate_(rate),
      expected_(expectedSamples),
      fullScale_(fullScale),
      threshold_(MulDivRound(silenceThresholdPercent, 32767, 100)),
      level_(rate),
      talkOff_(rate),
      columns_(static_cast<size_t>(
          std::max<uint64_t>(1, std::min<uint64_t>(expectedSamples, kWaveformColumns)))),
      levelFeed_([this](const int16_t* s, size_t n) { level_.add(s, n); }),
      talkOffFeed_([this](const int16_t* s, size_t n) { talkOff_.add(s, n); }) {}

uint64_t PromptMeter::columnStart(size_t column) const {
    // The first n with n × slices / expected >= column.
    const uint64_t slices = columns_.size();
    const uint64_t expected = std::max<uint64_t>(expected_, 1);
    return (column * expected + slices - 1) / slices;
}

void PromptMeter::add(const int16_t* samples, size_t count) {
    levelFeed_.add(samples, count);
    talkOffFeed_.add(samples, count);
    if (count == 0) return;
    // Sums and extremes first, in one plain pass; the rarer questions only where they arise.
    const BlockScan scan = scanColumns(samples, count);
    sum_ += scan.sum;
    const int32_t low = scan.low;
    const int32_t high = scan.high;
    const int32_t peak = std::max(-low, high);
    peak_ = std::max(peak_, peak);
    const int32_t loud = std::max(threshold_, 1);
    if (peak >= loud) {
        auto isLoud = [&](size_t i) { return std::abs(int32_t{samples[i]}) >= loud; };
        if (!firstLoud_) {
            size_t i = 0;
            while (!isLoud(i)) ++i;
            firstLoud_ = count_ + i;
        }
        size_t i = count - 1;
        while (!isLoud(i)) --i;
        lastLoud_ = count_ + i;
    }
    if (high >= fullScale_.positive || low <= fullScale_.negative) {
        for (size_t i = 0; i < count; ++i) countClipping(samples[i]);
    } else {
        run_ = 0;
        runSign_ = 0;
    }
    count_ += count;
}

void PromptMeter::countClipping(int16_t x) {
    // A run at full scale counts from its second sample, and then its first as well.
    const int sign = x >= fullScale_.positive ? 1 : x <= fullScale_.negative ? -1 : 0;
    if (sign != 0 && sign == runSign_) {
        ++run_;
        clipped_ += run_ == 2 ? 2 : 1;
    } else {
        run_ = sign != 0 ? 1 : 0;
    }
    runSign_ = sign;
}

PromptMeter::BlockScan PromptMeter::scanColumns(const int16_t* samples, size_t count) {
    // Sample n belongs to slice n × slices / expected; samples past the expected count all go
    // to the last slice. Each slice's piece of the block is summed and searched for its
    // extremes, which make the block's.
    BlockScan block;
    size_t i = 0;
    while (i < count) {
        const uint64_t n = count_ + i;
        if (n >= nextColumnStart_ && column_ + 1 < columns_.size()) {
            if (n != 0) ++column_;
            nextColumnStart_ = columnStart(column_ + 1);
        }
        size_t end = count;
        if (column_ + 1 < columns_.size())
            end = static_cast<size_t>(std::min<uint64_t>(count, nextColumnStart_ - count_));
        int64_t sum = 0;
        int16_t low = std::numeric_limits<int16_t>::max();
        int16_t high = std::numeric_limits<int16_t>::min();
        for (; i < end; ++i) {
            sum += samples[i];
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        WaveColumn& c = columns_[column_];
        c.low = std::min(c.low, low);
        c.high = std::max(c.high, high);
        block.sum += sum;
        block.low = std::min<int32_t>(block.low, low);
        block.high = std::max<int32_t>(block.high, high);
    }
    return block;
}

PromptMeasures PromptMeter::finish() {
    levelFeed_.finish();
    talkOffFeed_.finish();
    talkOff_.finish();
    PromptMeasures m;
    m.rate = rate_;
    m.samples = count_;
    m.seconds = rate_ == 0 ? 0 : static_cast<double>(count_) / rate_;
    m.speech = level_.result();
    if (peak_ > 0) m.peakDbfs = 20.0 * std::log10(peak_ / kFullScale);
    m.clipped = clipped_;
    m.dcOffset = count_ == 0 ? 0 : static_cast<double>(sum_) / static_cast<double>(count_);
    auto ms = [&](uint64_t samples) {
        return rate_ == 0 ? 0u : static_cast<uint32_t>(samples * 1000 / rate_);
    };
    if (firstLoud_) {
        m.leadingSilenceMs = ms(*firstLoud_);
        m.trailingSilenceMs = ms(count_ - 1 - lastLoud_);
    } else {
        m.leadingSilenceMs = m.trailingSilenceMs = ms(count_);
    }
    m.dtmf = talkOff_.hits();
    m.waveform = columns_;
    return m;
}

namespace {

// A 16-bit mono source already holds the bytes the decode would write to the intermediate file,
// so it is read where it lies, with the texts that decode would have failed with.
const FailureTable* inPlaceFailures(const SoundInfo& s) {
    if (s.libraryFormat != 0 || s.format.nChannels != 1 || s.format.wBitsPerSample != 16)
        return nullptr;
    if (s.formatTag == WAVE_FORMAT_PCM) return &kPhoneEncodeFailures;
    if (s.formatTag == PHONE_LINEAR) return &kPhoneDecodeFailures;
    return nullptr;
}

}  // namespace

std::optional<PromptMeasures> measureSound(StageHost& host, const CurrentSound& sound,
                                           const CheckLimits& limits) {
    WorkingSound ws = makeWorkingSound(sound);
    FailureText openFailure{kCheckReadText, kCheckReadText, ErrorCounter::Read};
    FailureText readFailure = openFailure;
    TempNames temp;  // a: the intermediate file, deleted on every way out
    std::string path = ws.sourcePath;
    uint64_t offset = ws.sound.dataOffset;
    if (const FailureTable* failures = inPlaceFailures(ws.sound)) {
        openFailure = (*failures)[StageFault::OpenInput];
        readFailure = (*failures)[StageFault::Read];
    } else {
        temp.a = platform::drawTempName();
        if (!ToIntermediate(host, ws, temp.a)) return std::nullopt;
        path = temp.a;
        offset = 0;
    }
    platform::File in = platform::File::openRead(path);
    if (!in.isOpen() || !in.seek(offset)) {
        host.fail(openFailure);
        return std::nullopt;
    }
    platform::Buffer buffer;
    if (!buffer.allocate(kReadBlock)) {
        host.fail({kCheckMemoryText, kCheckMemoryText, ErrorCounter::Memory});
        return std::nullopt;
    }
    const uint64_t total = ws.sound.dataLength / 2;
    PromptMeter meter(ws.sound.format.nSamplesPerSec, total, fullScaleOf(sound.info),
                      limits.silenceThreshold);
    std::vector<int16_t> samples(kReadBlock / 2);
    for (uint64_t done = 0; done < total;) {
        host.pump();
        const size_t n = static_cast<size_t>(std::min<uint64_t>(total - done, kReadBlock / 2));
        if (!in.readExact(buffer.data(), 2 * n)) {
            host.fail(readFailure);
            return std::nullopt;
        }
        const uint8_t* p = buffer.data();
        for (size_t i = 0; i < n; ++i) samples[i] = platform::loadSample(p + 2 * i);
        meter.add(samples.data(), n);
        done += n;
        if (!host.isBatch())
            host.progress(
                percentDone(static_cast<uint32_t>(total), static_cast<uint32_t>(total - done)));
    }
    return meter.finish();
}

Verdict judgePrompt(const PromptMeasures& m, const CheckLimits& l) {
    Verdict v;
    if (!m.speech) {
        v.level = true;
        v.problems.push_back("no speech");
    } else if (std::fabs(m.speech->levelDbov - l.levelTargetDbov) > l.levelToleranceDb) {
        v.level = true;
        v.problems.push_back(format("level %.1f dBov outside %.1f +/- %.1f dBov",
                                    m.speech->levelDbov, l.levelTargetDbov, l.levelToleranceDb));
    }
    if (m.peakDbfs && *m.peakDbfs > l.peakCeilingDbfs) {
        v.peak = true;
        v.problems.push_back(
            format("peak %.1f dBFS above %.1f dBFS", *m.peakDbfs, l.peakCeilingDbfs));
    }
    if (m.clipped > l.maxClipped) {
        v.clipped = true;
        v.problems.push_back(std::to_string(m.clipped) + " samples clipped");
    }
    const double dcPercent = std::fabs(m.dcOffset) * 100.0 / kFullScale;
    if (dcPercent >= l.maxDcPercent) {
        v.dc = true;
        v.problems.push_back(
            format("DC offset %.2f %% of full scale, limit %.2f %%", dcPercent, l.maxDcPercent));
    }
    if (m.leadingSilenceMs < l.minLeaderMs) {
        v.leader = true;
        v.problems.push_back("leader " + std::to_string(m.leadingSilenceMs) + " ms, under " +
                             std::to_string(l.minLeaderMs) + " ms");
    }
    if (m.trailingSilenceMs < l.minTrailerMs) {
        v.trailer = true;
        v.problems.push_back("trailer " + std::to_string(m.trailingSilenceMs) + " ms, under " +
                             std::to_string(l.minTrailerMs) + " ms");
    }
    if (!l.allowDtmf) {
        for (const DtmfHit& h : m.dtmf) {
            v.dtmf = true;
            v.problems.push_back(std::string("DTMF ") + h.digit + " at " +
                                 std::to_string(h.startMs) + "-" + std::to_string(h.endMs) + " ms");
        }
    }
    return v;
}

std::optional<PromptReport> checkSound(StageHost& host, const CurrentSound& sound,
                                       const CheckLimits& limits) {
    auto m = measureSound(host, sound, limits);
    if (!m) return std::nullopt;
    PromptReport r;
    r.file = sound.path;
    r.format = formatNameOf(sound.info);
    r.verdict = judgePrompt(*m, limits);
    r.measures = std::move(*m);
    return r;
}

}  // namespace telvane
