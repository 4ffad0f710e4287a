/*
 * Measures one prompt and judges it against limits read from the settings file. checkSound runs
 * the whole path: measureSound finds out whether the samples can be read where they lie or must
 * first be decoded to a temporary 16-bit file, measures them in stretches, and judgePrompt turns
 * the measures into flags and messages. PromptMeter does the measuring over samples pushed by the
 * caller: any number of add calls, then finish. Its results pass through measuresOf, which turns
 * sample counts into milliseconds and decibels. Failures are told to the StageHost, and an empty
 * optional then travels up to the caller.
 */
#include "check/prompt_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "check/phone_guess.h"
#include "check/stretched_measure.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/working_sound.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "sound/codecs.h"
#include "sound/phone_stages.h"
#include "sound/sndfile_reader.h"

namespace telvane {
namespace {

// Accepts a value only if the whole text is one finite number, with blanks allowed after it. "5 "
// gives 5, while "5 dB", "abc", "inf" and the overflowing "1e999" give nullopt.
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

// Leaves the field alone unless the number lies within low..high, so an out-of-range value is
// ignored rather than clamped. The test must come before the cast, because converting a double the
// target type cannot hold is undefined. Integer fields drop the fraction: MinLeader=99.9 becomes
// 99.
template <class T>
void readLimit(const platform::IniDocument& ini, const char* key, T& field, double low,
               double high) {
    const auto v = numberIn(ini, key);
    if (v && *v >= low && *v <= high) field = static_cast<T>(*v);
}

// The pattern must hold no more than three conversions, all for doubles; arguments it does not use
// are ignored. Text beyond 159 characters is cut off.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[160];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

CheckLimits loadCheckLimits(const std::string& iniPath, const Settings& settings) {
    CheckLimits l;
    // Set before the [Check] values are read, so that a valid SilenceThreshold there replaces it
    // and an invalid one falls back to it.
    l.silenceThreshold = static_cast<uint16_t>(std::clamp<int>(settings.silenceThreshold, 0, 100));
    const auto ini = platform::IniDocument::load(iniPath);
    readLimit(ini, "LevelTarget", l.levelTargetDbov, -100, 0);
    readLimit(ini, "LevelTolerance", l.levelToleranceDb, 0, 100);
    readLimit(ini, "PeakCeiling", l.peakCeilingDbfs, -100, 0);
    readLimit(ini, "MaxClipped", l.maxClipped, 0, 1e12);
    readLimit(ini, "MaxDcPercent", l.maxDcPercent, 0, 100);
    // The upper bound of 4e9 keeps the value within uint32_t, whose largest is 4294967295.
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
            // The decoder's 12-bit range scaled to 16 bits: 2047 × 16 = 32752 and -2048 × 16 =
            // -32768.
            return {2047 * 16, -2048 * 16};
        case PhoneFormat::ALaw:
        case PhoneFormat::MuLaw: {
            // The extremes are found by decoding all 256 codes, so they match what the decoder
            // really yields. Starting from 0 works because the codes cover both signs.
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

// With 5 percent this gives 1638. The floor of 1 matters at 0 percent: with a threshold of 0 even
// a zero sample would count as loud.
int32_t loudFrom(uint16_t silenceThresholdPercent) {
    return std::max(MulDivRound(silenceThresholdPercent, 32767, 100), 1);
}

// The feeds' callbacks hold this, so the meter must stay at the address where it was built.
PromptMeter::PromptMeter(uint32_t rate, uint64_t expectedSamples, FullScale fullScale,
                         uint16_t silenceThresholdPercent)
    : rate_(rate),
      scan_(expectedSamples, fullScale, loudFrom(silenceThresholdPercent)),
      level_(rate),
      talkOff_(rate),
      levelFeed_([this](const int16_t* s, size_t n) { level_.add(s, n); }),
      talkOffFeed_([this](const int16_t* s, size_t n) { talkOff_.add(s, n); }) {}

void PromptMeter::add(const int16_t* samples, size_t count) {
    levelFeed_.add(samples, count);
    talkOffFeed_.add(samples, count);
    scan_.add(samples, count);
}

// The feeds are finished first because their callbacks fill level_ and talkOff_; reading either
// result earlier could miss the last samples.
PromptMeasures PromptMeter::finish() {
    levelFeed_.finish();
    talkOffFeed_.finish();
    talkOff_.finish();
    return measuresOf(rate_, scan_, level_.result(), talkOff_.hits());
}

PromptMeasures measuresOf(uint32_t rate, const SampleScan& scan, std::optional<SpeechLevel> speech,
                          std::vector<DtmfHit> dtmf) {
    PromptMeasures m;
    const uint64_t count = scan.samples();
    m.rate = rate;
    m.samples = count;
    m.seconds = rate == 0 ? 0 : static_cast<double>(count) / rate;
    m.speech = speech;
    // Left empty for a peak of 0, whose logarithm would be minus infinity.
    if (scan.peak() > 0) m.peakDbfs = 20.0 * std::log10(scan.peak() / kFullScale);
    m.clipped = scan.clipped();
    m.dcOffset = count == 0 ? 0 : static_cast<double>(scan.sum()) / static_cast<double>(count);
    // Multiplies before dividing to keep the precision, and rounds down: 799 samples at 8000 Hz
    // give 99 ms, which fails a 100 ms minimum.
    auto ms = [&](uint64_t samples) {
        return rate == 0 ? 0u : static_cast<uint32_t>(samples * 1000 / rate);
    };
    // The index of the first loud sample equals the number of quiet ones before it. At the end,
    // 8000 samples with the last loud one at 7199 leave 800, or 100 ms at 8000 Hz. Without a loud
    // sample, the whole length counts as both leader and trailer.
    if (scan.firstLoud()) {
        m.leadingSilenceMs = ms(*scan.firstLoud());
        m.trailingSilenceMs = ms(count - 1 - scan.lastLoud());
    } else {
        m.leadingSilenceMs = m.trailingSilenceMs = ms(count);
    }
    m.dtmf = std::move(dtmf);
    m.waveform = scan.columns();
    return m;
}

namespace {

// A 16-bit mono source already holds the bytes the decode would write to the intermediate file,
// and an A-law, mu-law or 8-bit phone file decodes each byte by itself: they are read where they
// lie, with the texts that decode would have failed with.
struct InPlace {
    const FailureTable* failures;
    SampleCoding coding;
};

std::optional<InPlace> readInPlace(const SoundInfo& s) {
    if (s.libraryFormat != 0 || s.format.nChannels != 1) return std::nullopt;
    if (s.formatTag == WAVE_FORMAT_PCM) {
        // 8-bit wave data goes through the intermediate file, unlike the 8-bit phone format below:
        // wave files store it unsigned, the phone format signed.
        if (s.format.wBitsPerSample != 16) return std::nullopt;
        return InPlace{&kPhoneEncodeFailures, SampleCoding::Linear16};
    }
    const auto phone = phoneFormatOf(s);
    if (!phone) return std::nullopt;
    switch (*phone) {
        case PhoneFormat::Linear16:
            return InPlace{&kPhoneDecodeFailures, SampleCoding::Linear16};
        case PhoneFormat::Linear8:
            return InPlace{&kPhoneDecodeFailures, SampleCoding::Linear8};
        case PhoneFormat::ALaw:
            return InPlace{&kPhoneDecodeFailures, SampleCoding::ALaw};
        case PhoneFormat::MuLaw:
            return InPlace{&kPhoneDecodeFailures, SampleCoding::MuLaw};
        case PhoneFormat::OkiAdpcm:
            return std::nullopt;  // each code depends on the ones before
    }
    return std::nullopt;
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
    SampleCoding coding = SampleCoding::Linear16;
    if (const auto inPlace = readInPlace(ws.sound)) {
        openFailure = (*inPlace->failures)[StageFault::OpenInput];
        readFailure = (*inPlace->failures)[StageFault::Read];
        coding = inPlace->coding;
    } else {
        // The name is stored in temp before the decode starts, so that a half-written file is
        // deleted too when the decode fails.
        temp.a = platform::drawTempName();
        if (!ToIntermediate(host, ws, temp.a)) return std::nullopt;
        path = temp.a;
        offset = 0;
    }
    {
        // Opened only to tell an open failure from a read failure, each with its own text; the
        // measuring below is given the path, not this handle.
        platform::File in = platform::File::openRead(path);
        if (!in.isOpen() || !in.seek(offset)) {
            host.fail(openFailure);
            return std::nullopt;
        }
    }
    // dataLength is in bytes: 16000 bytes are 8000 samples in Linear16, but 16000 in the one-byte
    // codings.
    const uint64_t total =
        coding == SampleCoding::Linear16 ? ws.sound.dataLength / 2 : ws.sound.dataLength;
    const auto settled = [&](uint64_t done) {
        host.pump();
        if (!host.isBatch())
            host.progress(
                percentDone(static_cast<uint32_t>(total), static_cast<uint32_t>(total - done)));
    };
    // Full scale comes from sound.info, the source's own coding, even when 16-bit intermediate
    // samples are read. An ADPCM prompt therefore counts as clipped from 32752, a value that
    // 16-bit limits would let pass.
    StretchedMeasure m =
        measureInStretches({path, offset, total, coding}, ws.sound.format.nSamplesPerSec,
                           fullScaleOf(sound.info), limits.silenceThreshold, {}, settled);
    if (m.fault == StretchFault::Memory)
        host.fail({kCheckMemoryText, kCheckMemoryText, ErrorCounter::Memory});
    else if (m.fault == StretchFault::Read)
        host.fail(readFailure);
    return std::move(m.measures);
}

// Each failing measure must set its flag and add a problem, since pass() looks only at the
// problems. Exact limits pass, except for the DC offset: with -26 +/- 3, a level of -23 passes and
// -22.5 fails.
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
    // Judged before the next line moves the measures out of m.
    r.verdict = judgePrompt(*m, limits);
    r.measures = std::move(*m);
    return r;
}

}  // namespace telvane
