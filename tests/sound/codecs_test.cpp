#include "sound/codecs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

TEST(Adpcm, DecodeFromInitialState) {
    struct Case {
        int code, sample, index, step;
    } cases[] = {{0, 2, 0, 16}, {7, 30, 8, 34}, {15, -30, 8, 34}, {4, 18, 2, 19}};
    for (const Case& c : cases) {
        OkiAdpcmState s;
        adpcmInit(s);
        EXPECT_EQ(adpcmDecode(c.code, s), c.sample) << "code " << c.code;
        EXPECT_EQ(s.index, c.index);
        EXPECT_EQ(s.step, c.step);
    }
}

TEST(Adpcm, OnlyLowNibbleCounts) {
    OkiAdpcmState a, b;
    EXPECT_EQ(adpcmDecode(0x17, a), adpcmDecode(7, b));
}

TEST(Adpcm, RepeatedCodesSaturate) {
    OkiAdpcmState up, down;
    for (int i = 0; i < 200; ++i) {
        adpcmDecode(7, up);
        adpcmDecode(15, down);
    }
    EXPECT_EQ(up.predicted, 2047);
    EXPECT_EQ(up.index, 48);
    EXPECT_EQ(up.step, 1552);
    EXPECT_EQ(down.predicted, -2048);
    EXPECT_EQ(down.index, 48);
}

// The block decoder gives what the decoder gives code by code, from every state, for every byte,
// and leaves the same state.
TEST(Adpcm, BlockDecodeIsTheDecoderCodeByCode) {
    auto plain = [](const std::vector<uint8_t>& codes, OkiAdpcmState& s) {
        std::vector<uint8_t> out;
        for (uint8_t c : codes) {
            for (int code : {c >> 4, c & 15}) {
                const int v = adpcmDecode(code, s) * 16;
                out.push_back(static_cast<uint8_t>(v & 0xFF));
                out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
            }
        }
        return out;
    };
    std::vector<uint8_t> codes(256);
    for (int b = 0; b < 256; ++b) codes[b] = static_cast<uint8_t>(b * 97 + 13);
    for (int index = 0; index <= 48; ++index) {
        // The decoder's state at that index: up by two with code 4, down by one with code 0.
        OkiAdpcmState at;
        adpcmInit(at);
        while (at.index < index) adpcmDecode(4, at);
        if (at.index > index) adpcmDecode(0, at);
        ASSERT_EQ(at.index, index);
        // And one with a step the decoder never keeps with the index.
        OkiAdpcmState stale = at;
        stale.step = static_cast<uint16_t>(at.step + 1);
        for (int predicted : {-2048, -1000, 0, 777, 2047}) {
            for (OkiAdpcmState a : {at, stale}) {
                a.predicted = predicted;
                OkiAdpcmState b = a;
                std::vector<uint8_t> out(4 * codes.size());
                adpcmDecodeBytes(codes.data(), codes.size(), out.data(), a);
                ASSERT_EQ(out, plain(codes, b)) << index << " " << predicted;
                EXPECT_EQ(a.index, b.index);
                EXPECT_EQ(a.step, b.step);
                EXPECT_EQ(a.predicted, b.predicted);
            }
        }
    }
}

TEST(Adpcm, EncodeTracksDecoder) {
    // The encoder's state must follow exactly what a decoder of its codes reconstructs.
    OkiAdpcmState enc, dec;
    for (int i = 0; i < 5000; ++i) {
        const int sample = ((i * 37) % 4096) - 2048;
        const int code = adpcmEncode(sample, enc);
        ASSERT_GE(code, 0);
        ASSERT_LE(code, 15);
        EXPECT_EQ(adpcmDecode(code, dec), enc.predicted);
        EXPECT_EQ(dec.index, enc.index);
    }
}

TEST(Adpcm, EncodeSteps) {
    OkiAdpcmState s;
    // d = 100 ≥ 16 → 4, d = 84; h = 8 → 2, d = 76; q = 4 → 1: code 7.
    EXPECT_EQ(adpcmEncode(100, s), 7);
    OkiAdpcmState n;
    EXPECT_EQ(adpcmEncode(-100, n), 15);
    OkiAdpcmState z;
    EXPECT_EQ(adpcmEncode(0, z), 0);
}

// The encoder as first written: three halvings of the difference, then the decoder's update.
int plainAdpcmEncode(int sample, OkiAdpcmState& state) {
    int d = sample - state.predicted;
    int code = 0;
    if (d < 0) {
        code = 8;
        d = -d;
    }
    if (d >= state.step) {
        code |= 4;
        d -= state.step;
    }
    const int h = state.step >> 1;
    if (d >= h) {
        code |= 2;
        d -= h;
    }
    if (d >= (h >> 1)) code |= 1;
    adpcmDecode(code, state);
    return code;
}

// A decoder state at index (with its step) predicting predicted.
OkiAdpcmState adpcmStateAt(int index, int predicted) {
    OkiAdpcmState s;
    s.index = index + 1;
    adpcmDecode(0, s);  // one index down, and the step that belongs to it
    s.predicted = predicted;
    return s;
}

void expectSameAsPlain(int sample, const OkiAdpcmState& from) {
    OkiAdpcmState plain = from, fast = from;
    const int expected = plainAdpcmEncode(sample, plain);
    const int code = adpcmEncode(sample, fast);
    ASSERT_EQ(code, expected) << "sample " << sample << " index " << from.index << " predicted "
                              << from.predicted;
    ASSERT_EQ(fast.predicted, plain.predicted)
        << sample << " " << from.index << " " << from.predicted;
    ASSERT_EQ(fast.index, plain.index) << sample << " " << from.index << " " << from.predicted;
    ASSERT_EQ(fast.step, plain.step) << sample << " " << from.index << " " << from.predicted;
}

// Every difference at every index, from predictions at both ends and in the middle.
TEST(AdpcmExhaustive, EveryDifferenceAtEveryIndexGivesThePlainCode) {
    for (int index = 0; index <= 48; ++index) {
        for (int d = -4095; d <= 4095; ++d) {
            // The predictions that keep the sample 12-bit.
            const int low = std::max(-2048, -2048 - d), high = std::min(2047, 2047 - d);
            for (int predicted : {low, high, (low + high) / 2}) {
                expectSameAsPlain(predicted + d, adpcmStateAt(index, predicted));
                if (HasFatalFailure()) return;
            }
        }
    }
}

// Every (index, prediction) state, with the differences on both sides of every threshold of the
// halvings (so every code) and the extreme samples: the update and its clamps.
TEST(AdpcmExhaustive, EveryStateTakesEveryCodeAsThePlainEncoderDoes) {
    for (int index = 0; index <= 48; ++index) {
        const OkiAdpcmState probe = adpcmStateAt(index, 0);
        const int step = probe.step, h = step >> 1, q = h >> 1;
        const int thresholds[] = {0, q, h, h + q, step, step + q, step + h, step + h + q};
        for (int predicted = -2048; predicted <= 2047; ++predicted) {
            const OkiAdpcmState from = adpcmStateAt(index, predicted);
            auto check = [&](int sample) {
                if (sample >= -2048 && sample <= 2047) expectSameAsPlain(sample, from);
            };
            for (int t : thresholds) {
                for (int e = -1; e <= 1; ++e) {
                    check(predicted + t + e);
                    check(predicted - t + e);
                }
            }
            check(-2048);
            check(2047);
            if (HasFatalFailure()) return;
        }
    }
    // A state outside the table clamps its index as the decoder does.
    for (int index : {-7, -1, 49, 300}) {
        OkiAdpcmState odd;
        odd.index = index;
        odd.step = 100;
        odd.predicted = 5;
        for (int sample : {-2048, -200, 0, 60, 130, 2047}) expectSameAsPlain(sample, odd);
    }
}

// The encode stage's blocks against the plain encoder sample by sample, in place as the stage
// codes them and from a fresh buffer.
struct PairsCase {
    const char* name;
    std::vector<int16_t> samples;
    OkiAdpcmState from;
};

class AdpcmPairs : public ::testing::TestWithParam<PairsCase> {};

TEST_P(AdpcmPairs, CodeAsThePlainEncoder) {
    const PairsCase& c = GetParam();
    OkiAdpcmState plain = c.from;
    std::vector<uint8_t> expected;
    for (size_t i = 0; i + 1 < c.samples.size(); i += 2) {
        const int high = plainAdpcmEncode(c.samples[i] >> 4, plain);
        const int low = plainAdpcmEncode(c.samples[i + 1] >> 4, plain);
        expected.push_back(static_cast<uint8_t>((high << 4) | low));
    }
    const std::vector<uint8_t> bytes = test::samplesToBytes(c.samples);
    const size_t pairs = c.samples.size() / 2;

    OkiAdpcmState apart = c.from;
    std::vector<uint8_t> out(pairs);
    adpcmEncodePairs(bytes.data(), pairs, out.data(), apart);
    EXPECT_EQ(out, expected);

    // In blocks of uneven sizes, in place: the state runs on from block to block.
    OkiAdpcmState inPlace = c.from;
    std::vector<uint8_t> buf = bytes;
    std::vector<uint8_t> joined;
    for (size_t at = 0, n = 1; at < pairs; at += n, n = n * 3 % 1000 + 1) {
        const size_t count = std::min(n, pairs - at);
        adpcmEncodePairs(buf.data() + 4 * at, count, buf.data() + 4 * at, inPlace);
        joined.insert(joined.end(), buf.begin() + 4 * at, buf.begin() + 4 * at + count);
    }
    EXPECT_EQ(joined, expected);
    for (const OkiAdpcmState& s : {apart, inPlace}) {
        EXPECT_EQ(s.index, plain.index);
        EXPECT_EQ(s.step, plain.step);
        EXPECT_EQ(s.predicted, plain.predicted);
    }
}

std::vector<int16_t> fullScaleSquare(size_t n, size_t half) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = (i / half) % 2 ? -32768 : 32767;
    return x;
}

std::vector<int16_t> steps(size_t n) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i) x[i] = static_cast<int16_t>(int(i / 300 % 9) * 8000 - 32000);
    return x;
}

OkiAdpcmState outsideTheTable(int index) {
    OkiAdpcmState s;
    s.index = index;
    s.step = 100;
    s.predicted = -7;
    return s;
}

PairsCase pairsCase(const char* name, std::vector<int16_t> samples, OkiAdpcmState from = {}) {
    return {name, std::move(samples), from};
}

INSTANTIATE_TEST_SUITE_P(
    Signals, AdpcmPairs,
    ::testing::Values(pairsCase("Noise", test::noise(40000, 21, 32767)),
                      pairsCase("QuietNoise", test::noise(20000, 22, 300)),
                      pairsCase("Tone", test::tone(30000, 20000, 37.5)),
                      pairsCase("FullScaleSquare", fullScaleSquare(20000, 50)),
                      pairsCase("FullScaleEveryOther", fullScaleSquare(5000, 1)),
                      pairsCase("Silence", std::vector<int16_t>(10000, 0)),
                      pairsCase("Steps", steps(30000)),
                      pairsCase("OddCount", test::noise(1001, 23)),
                      pairsCase("NoiseFromTheTop", test::noise(5000, 24), adpcmStateAt(48, 2047)),
                      pairsCase("IndexAboveTheTable", test::noise(3000, 25), outsideTheTable(60)),
                      pairsCase("IndexBelowTheTable", test::noise(3000, 26), outsideTheTable(-3))),
    [](const auto& info) { return std::string(info.param.name); });

struct G711Case {
    int16_t sample;
    uint8_t alaw;
};

TEST(ALaw, EncodeExamples) {
    const G711Case cases[] = {{0, 0xD5},      {16, 0xD5}, {17, 0xD4}, {32767, 0xAA},
                              {-32768, 0x2A}, {8, 0xD5},  {-1, 0x55}, {24, 0xD4}};
    for (const G711Case& c : cases) EXPECT_EQ(alawEncode(c.sample), c.alaw) << c.sample;
}

TEST(MuLaw, EncodeExamples) {
    const G711Case cases[] = {{0, 0xFF},     {4, 0xFF},      {5, 0xFE}, {-1, 0x7F},
                              {32767, 0x80}, {-32768, 0x00}, {8, 0xFE}};
    for (const G711Case& c : cases) EXPECT_EQ(mulawEncode(c.sample), c.alaw) << c.sample;
}

TEST(ALaw, DecodeRange) {
    EXPECT_EQ(alawDecode(0xAA), 32256);
    EXPECT_EQ(alawDecode(0x2A), -32256);
    EXPECT_EQ(alawDecode(0xD5), 8);
    EXPECT_EQ(alawDecode(0x55), -8);
    // Descending magnitudes of the encoder: M[0] = 32256, M[1] = 31232, M[126] = 24, M[127] = 8.
    EXPECT_EQ(alawDecode((0 ^ 0x2A) | 0x80), 32256);
    EXPECT_EQ(alawDecode((1 ^ 0x2A) | 0x80), 31232);
    EXPECT_EQ(alawDecode((126 ^ 0x2A) | 0x80), 24);
    EXPECT_EQ(alawDecode((127 ^ 0x2A) | 0x80), 8);
}

TEST(MuLaw, DecodeRange) {
    EXPECT_EQ(mulawDecode(0x80), 32124);
    EXPECT_EQ(mulawDecode(0x00), -32124);
    EXPECT_EQ(mulawDecode(0x81), 31100);
    EXPECT_EQ(mulawDecode(0xFE), 8);
    EXPECT_EQ(mulawDecode(0xFF), 0);
    EXPECT_EQ(mulawDecode(0x7F), 0);
}

TEST(G711, EveryCodeRoundTrips) {
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<uint8_t>(b);
        EXPECT_EQ(alawEncode(alawDecode(byte)), byte) << b;
        // mu-law has two zeros; the negative one comes back as the positive one.
        if (b != 0x7F) {
            EXPECT_EQ(mulawEncode(mulawDecode(byte)), byte) << b;
        }
    }
    EXPECT_EQ(mulawEncode(mulawDecode(0x7F)), 0xFF);
}

TEST(G711, NearestLevelWinsEverywhere) {
    // Against a plain search over all 256 codes: nearest value, ties to the smaller magnitude.
    for (int s = -32768; s <= 32767; s += 7) {
        const auto sample = static_cast<int16_t>(s);
        const int a = alawDecode(alawEncode(sample));
        const int u = mulawDecode(mulawEncode(sample));
        for (int b = 0; b < 256; ++b) {
            const int va = alawDecode(static_cast<uint8_t>(b));
            if ((va >= 0) == (s >= 0)) {
                ASSERT_LE(std::abs(a - s), std::abs(va - s)) << s;
            }
            const int vu = mulawDecode(static_cast<uint8_t>(b));
            if ((vu >= 0) == (s >= 0)) {
                ASSERT_LE(std::abs(u - s), std::abs(vu - s)) << s;
            }
        }
    }
}

// Every sample against a plain scan of the 128 levels of its sign: the nearest magnitude, a tie
// to the smaller one, the byte from the level's index.
TEST(G711, EverySampleTakesTheNearestLevelAndTiesGoDown) {
    for (int s = -32768; s <= 32767; ++s) {
        const int m = s < 0 ? -s : s;
        const int sign = s >= 0 ? 0x80 : 0;
        auto nearest = [m](auto levelOf) {
            int best = 0;
            for (int k = 1; k < 128; ++k) {
                const int d = std::abs(levelOf(k) - m), bestD = std::abs(levelOf(best) - m);
                if (d < bestD || (d == bestD && levelOf(k) < levelOf(best))) best = k;
            }
            return best;
        };
        const int ka =
            nearest([](int k) { return int{alawDecode(static_cast<uint8_t>((k ^ 0x2A) | 0x80))}; });
        const int ku =
            nearest([](int k) { return int{mulawDecode(static_cast<uint8_t>(k | 0x80))}; });
        ASSERT_EQ(alawEncode(static_cast<int16_t>(s)), (ka ^ 0x2A) | sign) << s;
        ASSERT_EQ(mulawEncode(static_cast<int16_t>(s)), ku | sign) << s;
    }
}

}  // namespace
}  // namespace telvane
