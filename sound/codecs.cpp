#include "sound/codecs.h"

#include <algorithm>
#include <array>

namespace telvane {
namespace {

constexpr std::array<uint16_t, 49> kStepTable{
    16,  17,  19,  21,  23,  25,  28,  31,  34,  37,  41,   45,   50,   55,   60,  66,  73,
    80,  88,  97,  107, 118, 130, 143, 157, 173, 190, 209,  230,  253,  279,  307, 337, 371,
    408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};

constexpr std::array<int, 8> kIndexAdjust{-1, -1, -1, -1, 2, 4, 6, 8};

constexpr int16_t alawValue(uint8_t byte) {
    const int a = byte ^ 0x55;
    const int seg = (a >> 4) & 7;
    const int mant = a & 15;
    const int magnitude = seg == 0 ? (mant << 4) + 8 : ((mant << 4) + 0x108) << (seg - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

constexpr int16_t mulawValue(uint8_t byte) {
    const int u = ~byte & 0xFF;
    const int seg = (u >> 4) & 7;
    const int mant = u & 15;
    const int t = ((mant << 3) + 0x84) << seg;
    return static_cast<int16_t>((u & 0x80) ? 0x84 - t : t - 0x84);
}

template <int16_t (*Decode)(uint8_t)>
constexpr std::array<int16_t, 256> decodeTable() {
    std::array<int16_t, 256> t{};
    for (int b = 0; b < 256; ++b) t[b] = Decode(static_cast<uint8_t>(b));
    return t;
}

constexpr auto kAlawDecode = decodeTable<alawValue>();
constexpr auto kMulawDecode = decodeTable<mulawValue>();

// Positive reconstruction magnitudes in descending order, ending in 0.
struct Levels {
    std::array<int, 129> m{};
    int count = 0;
};

constexpr Levels alawLevels() {
    Levels l;
    for (int k = 0; k < 128; ++k) l.m[k] = alawValue(static_cast<uint8_t>((k ^ 0x2A) | 0x80));
    l.m[128] = 0;
    l.count = 129;
    return l;
}

constexpr Levels mulawLevels() {
    Levels l;
    for (int k = 0; k < 128; ++k) l.m[k] = mulawValue(static_cast<uint8_t>(k | 0x80));
    l.count = 128;
    return l;
}

// The nearest level wins; a tie goes to the smaller magnitude.
int searchLevel(const Levels& l, int m) {
    int k = 0;
    while (k < l.count - 1 && l.m[k] > m) ++k;
    if (l.m[k] == m || k == 0) return k;
    return (l.m[k - 1] - m < m - l.m[k]) ? k - 1 : k;
}

// Level index for every magnitude 0..32768, made once with the search itself.
struct EncodeTable {
    std::array<uint8_t, 32769> index{};
    explicit EncodeTable(const Levels& l, bool alaw) {
        for (int m = 0; m <= 32768; ++m) {
            int k = searchLevel(l, m);
            if (alaw && k == 128) k = 127;
            index[m] = static_cast<uint8_t>(k);
        }
    }
};

const EncodeTable& alawEncodeTable() {
    static const EncodeTable t(alawLevels(), true);
    return t;
}

const EncodeTable& mulawEncodeTable() {
    static const EncodeTable t(mulawLevels(), false);
    return t;
}

int magnitudeOf(int16_t s) { return s < 0 ? -int{s} : int{s}; }

// The state after each magnitude, for every index: the decoder's clamped index and its step.
struct NextState {
    uint8_t index;
    uint16_t step;
};

constexpr std::array<std::array<NextState, 8>, 49> nextStates() {
    std::array<std::array<NextState, 8>, 49> t{};
    for (int i = 0; i < 49; ++i) {
        for (int m = 0; m < 8; ++m) {
            const int next = std::clamp(i + kIndexAdjust[m], 0, 48);
            t[i][m] = {static_cast<uint8_t>(next), kStepTable[next]};
        }
    }
    return t;
}

constexpr auto kNextStates = nextStates();

// What the decoder does with each code in each state: the delta it adds and the index it goes to.
struct DecodeStep {
    int16_t delta;
    uint8_t index;
};

constexpr std::array<std::array<DecodeStep, 16>, 49> decodeSteps() {
    std::array<std::array<DecodeStep, 16>, 49> t{};
    for (int i = 0; i < 49; ++i) {
        for (int code = 0; code < 16; ++code) {
            const int delta = ((2 * (code & 7) + 1) * kStepTable[i]) >> 3;
            t[i][code] = {static_cast<int16_t>(code & 8 ? -delta : delta),
                          kNextStates[i][code & 7].index};
        }
    }
    return t;
}

constexpr auto kDecodeSteps = decodeSteps();

void storeLittleEndian(uint8_t* out, int value) {
    out[0] = static_cast<uint8_t>(value & 0xFF);
    out[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

}  // namespace

void adpcmInit(OkiAdpcmState& state) {
    state.index = 0;
    state.step = kStepTable[0];
    state.predicted = 0;
}

int adpcmDecode(int code, OkiAdpcmState& state) {
    code &= 15;
    int delta = ((2 * (code & 7) + 1) * state.step) >> 3;
    if (code & 8) delta = -delta;
    state.predicted = std::clamp(state.predicted + delta, -2048, 2047);
    state.index = std::clamp(state.index + kIndexAdjust[code & 7], 0, 48);
    state.step = kStepTable[state.index];
    return state.predicted;
}

// One table look-up per code: the chain from each sample's state to the next is short.
void adpcmDecodeBytes(const uint8_t* codes, size_t n, uint8_t* out, OkiAdpcmState& state) {
    if (state.index < 0 || state.index > 48 || state.step != kStepTable[state.index]) {
        // A state the decoder never makes: code by code.
        for (size_t i = 0; i < n; ++i) {
            storeLittleEndian(out + 4 * i, adpcmDecode(codes[i] >> 4, state) * 16);
            storeLittleEndian(out + 4 * i + 2, adpcmDecode(codes[i] & 15, state) * 16);
        }
        return;
    }
    int index = state.index;
    int predicted = state.predicted;
    auto decode = [&](int code) {
        const DecodeStep& s = kDecodeSteps[static_cast<size_t>(index)][static_cast<size_t>(code)];
        predicted = std::clamp(predicted + s.delta, -2048, 2047);
        index = s.index;
        return predicted * 16;
    };
    for (size_t i = 0; i < n; ++i) {
        storeLittleEndian(out + 4 * i, decode(codes[i] >> 4));
        storeLittleEndian(out + 4 * i + 2, decode(codes[i] & 15));
    }
    state.index = index;
    state.step = kStepTable[static_cast<size_t>(index)];
    state.predicted = predicted;
}

namespace {

// The encoder is one long chain from each sample's state to the next, so it is kept short and free
// of branches on the data. The three halvings of the difference pick the largest magnitude m
// whose threshold (m&4 ? step : 0) + (m&2 ? h : 0) + (m&1 ? q : 0) the difference reaches; the
// thresholds rise with m, so counting the ones reached gives m at once. The clamp of the
// prediction is a branch, seldom taken, so that the next sample need not wait for it.
[[gnu::noinline, gnu::cold]] int clampPrediction(int predicted) {
    return std::clamp(predicted, -2048, 2047);
}

// One sample from a state whose index is in the table, held in the caller's registers.
inline int encodeFromTable(int sample, int& index, int& step, int& predicted) {
    const int d = sample - predicted;
    const int negative = d >> 31;  // all ones below zero
    const int a = d < 0 ? -d : d;
    const int h = step >> 1;
    const int q = h >> 1;
    const int magnitude = ((a >= q) + (a >= h)) + ((a >= h + q) + (a >= step)) +
                          ((a >= step + q) + (a >= step + h)) + (a >= step + h + q);
    // What adpcmDecode does with the code.
    int delta = ((2 * magnitude + 1) * step) >> 3;
    delta = (delta ^ negative) - negative;
    predicted += delta;
    if (__builtin_expect(static_cast<unsigned>(predicted + 2048) > 4095u, 0))
        predicted = clampPrediction(predicted);
    const NextState next = kNextStates[static_cast<size_t>(index)][static_cast<size_t>(magnitude)];
    index = next.index;
    step = next.step;
    return (negative & 8) | magnitude;
}

bool indexInTable(const OkiAdpcmState& state) { return static_cast<unsigned>(state.index) <= 48; }

int16_t loadLittle(const uint8_t* bytes) {
    return static_cast<int16_t>(bytes[0] | (bytes[1] << 8));
}

}  // namespace

int adpcmEncode(int sample, OkiAdpcmState& state) {
    if (!indexInTable(state)) {
        // What the decoder makes of an index outside the table: clamped after the update.
        OkiAdpcmState inTable = state;
        inTable.index = std::clamp(state.index, 0, 48);
        const int code = adpcmEncode(sample, inTable);
        adpcmDecode(code, state);
        return code;
    }
    int index = state.index, step = state.step, predicted = state.predicted;
    const int code = encodeFromTable(sample, index, step, predicted);
    state.index = index;
    state.step = static_cast<uint16_t>(step);
    state.predicted = predicted;
    return code;
}

void adpcmEncodePairs(const uint8_t* samples, size_t pairs, uint8_t* out, OkiAdpcmState& state) {
    size_t i = 0;
    auto pairByte = [](int high, int low) { return static_cast<uint8_t>((high << 4) | low); };
    if (pairs > 0 && !indexInTable(state)) {
        const int high = adpcmEncode(loadLittle(samples) >> 4, state);
        out[0] = pairByte(high, adpcmEncode(loadLittle(samples + 2) >> 4, state));
        i = 1;
    }
    int index = state.index, step = state.step, predicted = state.predicted;
    for (; i < pairs; ++i) {
        // Both samples are read before the byte is written: out may be samples.
        const int first = loadLittle(samples + 4 * i) >> 4;
        const int second = loadLittle(samples + 4 * i + 2) >> 4;
        const int high = encodeFromTable(first, index, step, predicted);
        out[i] = pairByte(high, encodeFromTable(second, index, step, predicted));
    }
    state.index = index;
    state.step = static_cast<uint16_t>(step);
    state.predicted = predicted;
}

uint8_t alawEncode(int16_t s) {
    const int sign = s >= 0 ? 0x80 : 0;
    const int k = alawEncodeTable().index[magnitudeOf(s)];
    return static_cast<uint8_t>((k ^ 0x2A) | sign);
}

uint8_t mulawEncode(int16_t s) {
    const int sign = s >= 0 ? 0x80 : 0;
    const int k = mulawEncodeTable().index[magnitudeOf(s)];
    return static_cast<uint8_t>(k | sign);
}

int16_t alawDecode(uint8_t byte) { return kAlawDecode[byte]; }
int16_t mulawDecode(uint8_t byte) { return kMulawDecode[byte]; }

}  // namespace telvane
