// The measures of a sound heard in stretches on several threads are those of one pass over it,
// to the last bit, wherever the joins fall: on a click, a run at full scale, a digit, the onset
// of sound, or with the silences at either end inside the first and last stretch.

#include "check/stretched_measure.h"

#include <gtest/gtest.h>

#include "sound/codecs.h"
#include "stage/run_threads.h"
#include "tests/check/check_signals.h"

namespace telvane {
namespace {

using test::Samples;

PromptMeasures inOnePass(const Samples& s, uint32_t rate, FullScale fullScale = {}) {
    PromptMeter meter(rate, s.size(), fullScale, CheckLimits{}.silenceThreshold);
    for (size_t i = 0; i < s.size(); i += 32768)
        meter.add(s.data() + i, std::min<size_t>(32768, s.size() - i));
    return meter.finish();
}

void expectSame(const PromptMeasures& a, const PromptMeasures& b) {
    EXPECT_EQ(a.samples, b.samples);
    ASSERT_EQ(a.speech.has_value(), b.speech.has_value());
    if (a.speech) {
        EXPECT_EQ(a.speech->levelDbov, b.speech->levelDbov);
        EXPECT_EQ(a.speech->activity, b.speech->activity);
    }
    EXPECT_EQ(a.peakDbfs, b.peakDbfs);
    EXPECT_EQ(a.clipped, b.clipped);
    EXPECT_EQ(a.dcOffset, b.dcOffset);
    EXPECT_EQ(a.leadingSilenceMs, b.leadingSilenceMs);
    EXPECT_EQ(a.trailingSilenceMs, b.trailingSilenceMs);
    EXPECT_EQ(a.dtmf, b.dtmf);
    EXPECT_EQ(a.waveform, b.waveform);
}

// Sounds laid out around joins every `stretch` samples.
Samples quietNoise(size_t n, uint32_t seed) { return test::noise(n, seed, 300); }

void put(Samples& s, size_t at, const Samples& part) {
    std::copy(part.begin(), part.begin() + std::min(part.size(), s.size() - at), s.begin() + at);
}

Samples clicksAndRuns(uint32_t, size_t stretch) {
    Samples s = quietNoise(6 * stretch + 37, 1);
    s[stretch - 1] = s[stretch] = 32767;                                       // two, one each side
    s[2 * stretch] = -32768;                                                   // alone at a join
    for (size_t i = 3 * stretch - 3; i < 3 * stretch + 4; ++i) s[i] = -32768;  // across
    for (size_t i = 4 * stretch - 1; i <= 5 * stretch + 1; ++i) s[i] = 32767;  // a whole one
    return s;
}

Samples digitsAtJoins(uint32_t rate, size_t stretch) {
    Samples s = quietNoise(5 * stretch, 2);
    const auto tone = [&](char d, double seconds) {
        return test::dtmfTone(d, rate, seconds, 8000);
    };
    put(s, stretch, tone('1', 0.1));                                  // starts at a join
    put(s, 2 * stretch - rate / 10, tone('5', 0.1));                  // ends at one
    put(s, 3 * stretch - rate / 20, tone('#', 0.1));                  // across one
    put(s, 4 * stretch - rate / 2, tone('D', 1.5 * stretch / rate));  // across one, long
    return s;
}

Samples onsetAtJoin(uint32_t rate, size_t stretch) {
    Samples s(4 * stretch, 0);
    put(s, stretch, test::noise(stretch, 3, 12000));  // sound from a join to the next
    put(s, 2 * stretch + stretch / 3, test::sine(rate, 0.5, 9000));
    return s;
}

Samples edgesInsideEnds(uint32_t rate, size_t stretch) {
    Samples s(4 * stretch, 0);
    const size_t leader = rate * 3 / 10;
    const size_t trailer = rate / 5;
    put(s, leader, test::noise(s.size() - leader - trailer, 4, 9000));
    return s;
}

struct StretchedCase {
    const char* name;
    uint32_t rate;
    Samples (*make)(uint32_t rate, size_t stretch);
    size_t stretch;  // samples
    size_t threads;
    double levelWarmUp = 2;
    size_t dtmfWarmUpBlocks = 8;
    bool reheard = false;  // a stretch's own meter or receiver must begin otherwise
};

void PrintTo(const StretchedCase& c, std::ostream* os) { *os << c.name; }

class StretchedMeasureCase : public ::testing::TestWithParam<StretchedCase> {};

TEST_P(StretchedMeasureCase, IsThatOfOnePass) {
    const StretchedCase& c = GetParam();
    const Samples s = c.make(c.rate, c.stretch);
    test::ScratchDir dir;
    const std::string path = dir.file("s.raw");
    test::writeFile(path, test::samplesToBytes(s));
    const SampleFile file{path, 0, s.size()};
    const uint16_t threshold = CheckLimits{}.silenceThreshold;

    const PromptMeasures one = inOnePass(s, c.rate);
    const StretchedMeasure alone = measureInStretches(file, c.rate, {}, threshold, {.threads = 1});
    ASSERT_TRUE(alone.measures);
    EXPECT_EQ(alone.runs.stretches, 1u);
    expectSame(*alone.measures, one);

    const StretchedMeasure many = measureInStretches(file, c.rate, {}, threshold,
                                                     {.samples = c.stretch,
                                                      .threads = c.threads,
                                                      .levelWarmUp = c.levelWarmUp,
                                                      .dtmfWarmUpBlocks = c.dtmfWarmUpBlocks});
    ASSERT_TRUE(many.measures);
    EXPECT_GT(many.runs.stretches, 3u);
    expectSame(*many.measures, one);
    EXPECT_EQ(many.runs.levelReheard + many.runs.dtmfReheard > 0, c.reheard);
}

INSTANTIATE_TEST_SUITE_P(
    Joins, StretchedMeasureCase,
    ::testing::Values(
        StretchedCase{"clicks8000", 8000, clicksAndRuns, 8000, 3},
        StretchedCase{"clicks44100", 44100, clicksAndRuns, 44100, 4},
        StretchedCase{"digits8000", 8000, digitsAtJoins, 8160, 2},
        StretchedCase{"digits22050", 22050, digitsAtJoins, 22050, 3},
        StretchedCase{"digits6053", 6053, digitsAtJoins, 6054, 4},
        StretchedCase{"onset8000", 8000, onsetAtJoin, 16000, 2},
        StretchedCase{"edges22050", 22050, edgesInsideEnds, 44100, 3},
        // Shorter than a receiver block: some stretches hear no block of their own.
        StretchedCase{"tinyStretches", 8000, clicksAndRuns, 100, 4},
        // Meters and receivers that start at their joins begin in silence inside a sound.
        StretchedCase{"coldStarts", 8000, digitsAtJoins, 8160, 4, 0, 0, true},
        StretchedCase{"coldStarts44100", 44100, onsetAtJoin, 30000, 3, 0, 0, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Phone files of each coding, measured through the check: A-law, mu-law and 8-bit linear
// read where they lie, each byte decoded by itself; Oki ADPCM, whose codes depend on the ones
// before, decoded first in one pass. Either way the measures are those of the decoded samples.
struct CodedCase {
    const char* name;
    PhoneFormat format;
};

void PrintTo(const CodedCase& c, std::ostream* os) { *os << c.name; }

class StretchedCodedSource : public ::testing::TestWithParam<CodedCase> {};

TEST_P(StretchedCodedSource, MeasuresAsItsDecodedSamples) {
    const PhoneFormat format = GetParam().format;
    const Samples s = digitsAtJoins(8000, 8000 * 8);
    test::Bytes coded;
    Samples decoded;
    OkiAdpcmState encoder, decoder;
    for (size_t i = 0; i < s.size(); ++i) {
        switch (format) {
            case PhoneFormat::ALaw:
                coded.push_back(alawEncode(s[i]));
                decoded.push_back(alawDecode(coded.back()));
                break;
            case PhoneFormat::MuLaw:
                coded.push_back(mulawEncode(s[i]));
                decoded.push_back(mulawDecode(coded.back()));
                break;
            case PhoneFormat::Linear8:
                coded.push_back(static_cast<uint8_t>(s[i] >> 8));
                decoded.push_back(static_cast<int16_t>(static_cast<uint16_t>(coded.back() << 8)));
                break;
            default:
                if (i % 2 == 1) {
                    const int high = adpcmEncode(s[i - 1] / 16, encoder);
                    const int low = adpcmEncode(s[i] / 16, encoder);
                    coded.push_back(static_cast<uint8_t>(high << 4 | low));
                    decoded.push_back(static_cast<int16_t>(adpcmDecode(high, decoder) * 16));
                    decoded.push_back(static_cast<int16_t>(adpcmDecode(low, decoder) * 16));
                }
        }
    }
    test::ScratchDir dir;
    const std::string path = dir.file("p.vox");
    test::writeFile(path, coded);
    const CurrentSound sound = test::openedSound(path, {format, 8000});
    test::RecordingHost host;
    const auto m = measureSound(host, sound, CheckLimits{});
    ASSERT_TRUE(m);
    expectSame(*m, inOnePass(decoded, 8000, fullScaleOf(sound.info)));
    EXPECT_EQ(m->dtmf.size(), 4u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

INSTANTIATE_TEST_SUITE_P(Codings, StretchedCodedSource,
                         ::testing::Values(CodedCase{"alaw", PhoneFormat::ALaw},
                                           CodedCase{"mulaw", PhoneFormat::MuLaw},
                                           CodedCase{"linear8", PhoneFormat::Linear8},
                                           CodedCase{"oki", PhoneFormat::OkiAdpcm}),
                         [](const auto& info) { return std::string(info.param.name); });

// Without a count of its own the check keeps to the run's threads, as a conversion does: one
// thread measures in one stretch.
TEST(StretchedMeasure, KeepsToTheRunsThreads) {
    test::ScratchDir dir;
    const std::string path = dir.file("s.raw");
    test::writeFile(path, test::samplesToBytes(test::noise(200000, 5)));
    const SampleFile file{path, 0, 200000};
    {
        const RunThreadLimit one(1);
        EXPECT_EQ(measureInStretches(file, 8000, {}, 5, {}).runs.stretches, 1u);
    }
    // 25 s: a stretch for each of the four.
    const RunThreadLimit four(4);
    EXPECT_EQ(measureInStretches(file, 8000, {}, 5, {}).runs.stretches, 4u);
}

TEST(StretchedMeasure, AShortFileIsAReadFailure) {
    test::ScratchDir dir;
    const std::string path = dir.file("s.raw");
    test::writeFile(path, test::samplesToBytes(test::noise(80000, 5)));
    const auto m =
        measureInStretches({path, 0, 90000}, 8000, {}, 5, {.samples = 20000, .threads = 3});
    EXPECT_FALSE(m.measures);
    EXPECT_EQ(m.fault, StretchFault::Read);
}

}  // namespace
}  // namespace telvane
