// DTMF talk-off: a digit pasted into speech is heard where it was put, and speech alone is not
// taken for a digit.

#include "check/talk_off.h"

#include <gtest/gtest.h>

#include "check/prompt_check.h"
#include "tests/check/check_signals.h"

namespace telvane {
namespace {

using test::Samples;

void feed(TalkOffDetector& d, const Samples& s) {
    // Odd block sizes: the receiver's own blocks must not depend on the caller's.
    for (size_t at = 0; at < s.size(); at += 777)
        d.add(s.data() + at, std::min<size_t>(777, s.size() - at));
    d.finish();
}

std::vector<DtmfHit> hitsIn(const Samples& s, uint32_t rate) {
    TalkOffDetector d(rate);
    feed(d, s);
    return d.hits();
}

struct ToneCase {
    uint32_t rate;
    char digit;
};

class TalkOffOfTone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(TalkOffOfTone, FoundWithItsStartAndEnd) {
    const auto [rate, digit] = GetParam();
    const Samples s =
        test::joined({test::silence(rate, 0.5), test::dtmfTone(digit, rate, 0.1, 3000),
                      test::silence(rate, 0.5)});
    const auto hits = hitsIn(s, rate);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].digit, digit);
    EXPECT_NEAR(hits[0].startMs, 500, 20);
    EXPECT_NEAR(hits[0].endMs, 600, 20);
}

INSTANTIATE_TEST_SUITE_P(Rates, TalkOffOfTone,
                         ::testing::Values(ToneCase{8000, '5'}, ToneCase{6000, '#'},
                                           ToneCase{6053, '1'}, ToneCase{8117, 'D'},
                                           ToneCase{11025, '0'}, ToneCase{44100, '9'}));

TEST(TalkOff, ADigitToTheLastSampleEndsWithTheSound) {
    const Samples s =
        test::joined({test::silence(8000, 0.3), test::dtmfTone('7', 8000, 0.2, 3000)});
    const auto hits = hitsIn(s, 8000);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].endMs, 500u);
}

class TalkOffInSpeech : public ::testing::TestWithParam<uint32_t> {};

// espeak-ng speech at its own rate and converted to the phone rate, with a 100 ms digit at
// -10 dBFS pasted over it a second in, through the whole measure path.
TEST_P(TalkOffInSpeech, OnlyThePastedDigitIsHeard) {
    test::ScratchDir dir;
    uint32_t rate = 0;
    const auto spoken = test::speech(dir,
                                     "Welcome to the service. For sales, press one. "
                                     "For the accounts department, press two.",
                                     rate);
    if (!spoken) GTEST_SKIP() << "espeak-ng is not installed";
    std::string plain = test::writeWave16(dir.file("plain.wav"), rate, *spoken);
    const uint32_t target = GetParam();
    if (target != rate) {
        const std::string to = dir.file("plain-" + std::to_string(target) + ".wav");
        const std::string cmd =
            "sox '" + plain + "' -r " + std::to_string(target) + " '" + to + "'";
        if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "sox is not installed";
        plain = to;
        rate = target;
    }
    const test::Bytes wave = test::readFile(plain);
    Samples s = test::bytesToSamples(test::Bytes(wave.begin() + 44, wave.end()));
    ASSERT_GT(s.size(), 2 * rate);

    test::RecordingHost host;
    CheckLimits limits;
    auto plainHits = measureSound(host, test::openedSound(plain), limits);
    ASSERT_TRUE(plainHits);
    EXPECT_TRUE(plainHits->dtmf.empty())
        << plainHits->dtmf[0].digit << " at " << plainHits->dtmf[0].startMs;

    // Each tone at -16 dBFS: together they peak at -10 dBFS.
    const Samples tone = test::dtmfTone('8', rate, 0.1, 32768 * std::pow(10, -16.02 / 20));
    std::copy(tone.begin(), tone.end(), s.begin() + rate);
    const std::string pasted = test::writeWave16(dir.file("pasted.wav"), rate, s);
    const auto m = measureSound(host, test::openedSound(pasted), limits);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->dtmf.size(), 1u);
    EXPECT_EQ(m->dtmf[0].digit, '8');
    EXPECT_NEAR(m->dtmf[0].startMs, 1000, 20);
    EXPECT_NEAR(m->dtmf[0].endMs, 1100, 30);
    EXPECT_TRUE(host.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(Rates, TalkOffInSpeech, ::testing::Values(22050u, 8000u, 6053u));

struct StretchCase {
    const char* name;
    uint32_t rate;
    TalkOffStretches stretches;
    bool reheard;  // a stretch's own receiver must begin otherwise than the one before ended
};

void PrintTo(const StretchCase& c, std::ostream* os) { *os << c.name; }

class TalkOffInStretches : public ::testing::TestWithParam<StretchCase> {};

// Digits across the joins of stretches of 50 blocks (637.5 ms at the receiver's rate), just
// before and after them, and one that spans a whole stretch: heard in stretches, the digits and
// their times are those one receiver hears in the whole sound.
TEST_P(TalkOffInStretches, HearWhatOneReceiverHears) {
    const StretchCase& c = GetParam();
    const double stretch = 50 * 102 / 8000.0;
    const auto tone = [&](char digit, double seconds) {
        return test::dtmfTone(digit, c.rate, seconds, 8000);
    };
    const auto gap = [&](double seconds) { return test::silence(c.rate, seconds); };
    const Samples s = test::joined({gap(stretch - 0.05), tone('1', 0.1),            // join 1
                                    gap(stretch - 0.35), tone('5', 0.1), gap(0.2),  // join 2
                                    tone('9', 0.08), gap(stretch - 0.3),
                                    tone('#', 2.5 * stretch),  // joins 3 to 5
                                    gap(stretch), tone('D', 0.3)});
    TalkOffDetector one(c.rate, {.threads = 1});
    feed(one, s);
    TalkOffDetector stretched(c.rate, c.stretches);
    feed(stretched, s);
    ASSERT_EQ(one.hits().size(), 5u);
    EXPECT_EQ(stretched.hits(), one.hits());
    EXPECT_EQ(stretched.rehearings() > 0, c.reheard);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TalkOffInStretches,
    ::testing::Values(
        StretchCase{"warmedUp", 8000, {.blocks = 50, .warmUpBlocks = 10, .threads = 2}, false},
        StretchCase{"converted", 22050, {.blocks = 50, .warmUpBlocks = 10, .threads = 3}, false},
        // Receivers that start at their joins begin in silence inside a digit.
        StretchCase{"coldStart", 8000, {.blocks = 50, .warmUpBlocks = 0, .threads = 2}, true},
        StretchCase{"manyThreads", 6053, {.blocks = 7, .warmUpBlocks = 0, .threads = 4}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
