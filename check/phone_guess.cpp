#include "check/phone_guess.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codecs.h"

namespace telvane {
namespace {

// Samples of one block of the measure: long enough for a stable ratio, short enough that a
// pause between words leaves whole blocks out.
constexpr size_t kBlockSamples = 256;

constexpr std::array<PhoneFormat, 5> kCodings = {PhoneFormat::OkiAdpcm, PhoneFormat::ALaw,
                                                 PhoneFormat::MuLaw, PhoneFormat::Linear8,
                                                 PhoneFormat::Linear16};

// A sound's samples follow each other closely (its energy lies well below half the rate);
// the wrong decoding of it is close to white noise. Per block: 1 - (difference power) /
// (2 × power), about 0 for white noise, near 1 for a smooth sound. A decoding that sits at
// its limits (an ADPCM decoder driven by bytes that are no ADPCM) counts against it.
class Smoothness {
  public:
    explicit Smoothness(int32_t limit) : limit_(limit) {}
    void take(int32_t x) {
        if (x >= limit_ || x <= -limit_) ++atLimit_;
        sum_ += x;
        sumSquares_ += static_cast<double>(x) * x;
        ++count_;
        block_[fill_++] = x;
        if (fill_ == kBlockSamples) endBlock();
    }
    double score() {
        if (scores_.empty()) return 0;
        std::sort(scores_.begin(), scores_.end());
        const double median = scores_[scores_.size() / 2];
        const double limited = count_ == 0 ? 0 : static_cast<double>(atLimit_) / count_;
        // The right decoding of a sound swings about zero; a wrong one of a companded or
        // offset coding leans to one side, its quiet parts far from zero.
        const double lean = sumSquares_ > 0 ? std::fabs(sum_) / std::sqrt(count_ * sumSquares_) : 1;
        return std::max(0.0, median) * std::max(0.0, 1.0 - 20.0 * limited) *
               std::max(0.0, 1.0 - 2.0 * lean);
    }

  private:
    void endBlock() {
        fill_ = 0;
        double mean = 0;
        for (const int32_t x : block_) mean += x;
        mean /= kBlockSamples;
        double power = 0;
        double difference = 0;
        for (size_t i = 0; i < kBlockSamples; ++i) {
            const double d = block_[i] - mean;
            power += d * d;
            if (i > 0) {
                const double step = block_[i] - block_[i - 1];
                difference += step * step;
            }
        }
        // A constant block (digital silence) tells nothing.
        if (power < kBlockSamples * 4.0) return;
        scores_.push_back(1.0 - difference / (2.0 * power));
    }

    int32_t limit_;
    std::array<int32_t, kBlockSamples> block_{};
    size_t fill_ = 0;
    uint64_t count_ = 0;
    uint64_t atLimit_ = 0;
    double sum_ = 0;
    double sumSquares_ = 0;
    std::vector<double> scores_;
};

double scoreOf(PhoneFormat format, const uint8_t* bytes, size_t size) {
    switch (format) {
        case PhoneFormat::OkiAdpcm: {
            Smoothness s(2047);
            OkiAdpcmState state;
            adpcmInit(state);
            for (size_t i = 0; i < size; ++i) {
                s.take(adpcmDecode(bytes[i] >> 4, state));
                s.take(adpcmDecode(bytes[i] & 15, state));
            }
            return s.score();
        }
        case PhoneFormat::ALaw:
        case PhoneFormat::MuLaw: {
            Smoothness s(1 << 30);
            for (size_t i = 0; i < size; ++i)
                s.take(format == PhoneFormat::ALaw ? alawDecode(bytes[i]) : mulawDecode(bytes[i]));
            return s.score();
        }
        case PhoneFormat::Linear8: {
            Smoothness s(127);
            // Signed bytes, as the phone format's decoder reads them.
            for (size_t i = 0; i < size; ++i) s.take(static_cast<int8_t>(bytes[i]));
            return s.score();
        }
        case PhoneFormat::Linear16: {
            // Sound near 16-bit full scale throughout is 8-bit data read in pairs.
            Smoothness s(31000);
            for (size_t i = 0; i + 1 < size; i += 2) s.take(platform::loadSample(bytes + i));
            return s.score();
        }
    }
    return 0;
}

}  // namespace

const char* phoneFormatName(PhoneFormat format) {
    switch (format) {
        case PhoneFormat::Linear8:
            return "pcm8";
        case PhoneFormat::Linear16:
            return "pcm16";
        case PhoneFormat::ALaw:
            return "alaw";
        case PhoneFormat::MuLaw:
            return "mulaw";
        case PhoneFormat::OkiAdpcm:
            return "oki";
    }
    return "";
}

PhoneGuess guessPhoneBytes(const uint8_t* bytes, size_t size) {
    PhoneGuess g;
    double total = 0;
    for (const PhoneFormat f : kCodings) {
        g.codings.push_back({f, scoreOf(f, bytes, size)});
        total += g.codings.back().score;
    }
    for (CodingGuess& c : g.codings) c.score = total > 0 ? c.score / total : 1.0 / kCodings.size();
    std::stable_sort(g.codings.begin(), g.codings.end(),
                     [](const CodingGuess& a, const CodingGuess& b) { return a.score > b.score; });
    return g;
}

std::optional<PhoneFormat> clearGuess(const PhoneGuess& guess) {
    // Silence and noise score every coding alike; a sound gives one a clear lead.
    constexpr double kLead = 1.1;
    constexpr double kLeast = 0.3;
    if (guess.codings.size() < 2) return std::nullopt;
    const double best = guess.codings[0].score;
    if (best < kLeast || best < kLead * guess.codings[1].score) return std::nullopt;
    return guess.codings[0].format;
}

std::optional<PhoneGuess> guessPhoneFile(const std::string& path) {
    platform::File f = platform::File::openRead(path);
    if (!f.isOpen()) return std::nullopt;
    platform::Buffer buffer;
    const uint64_t size = std::min<uint64_t>(f.size().value_or(0), kGuessBytes);
    if (size == 0 || !buffer.allocate(static_cast<size_t>(size))) return std::nullopt;
    if (!f.readExact(buffer.data(), static_cast<size_t>(size))) return std::nullopt;
    return guessPhoneBytes(buffer.data(), static_cast<size_t>(size));
}

}  // namespace telvane
