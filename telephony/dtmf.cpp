/*
 * Turns a digit string into touch-tone sound and hands it to the conversion chain for saving.
 * SaveDtmf drives the work: dtmfLayout lists the segments with their lengths, DtmfStream renders
 * them block by block into a temporary 16-bit mono file, and only then is the host asked for an
 * output path. WriteResult encodes from that file, and CommitResult follows once it has succeeded.
 * DtmfStream keeps its place between calls of fill, so one object yields its sound once. The small
 * functions around them supply the dialog with parameters, file filters and rates.
 */
#include "telephony/dtmf.h"

#include <algorithm>
#include <cmath>

#include "pipeline/conversion_chain.h"
#include "pipeline/working_sound.h"
#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {
namespace {

// Row i of kKeypad sounds kLowGroup[i] and column j sounds kHighGroup[j], so the three tables must
// keep the same order: '5' at row 1, column 1 is 770 and 1336 Hz.
constexpr uint16_t kLowGroup[4] = {697, 770, 852, 941};
constexpr uint16_t kHighGroup[4] = {1209, 1336, 1477, 1633};
constexpr const char* kKeypad[4] = {"123A", "456B", "789C", "*0#D"};

// The intermediate file's length must fit its 32-bit data length.
constexpr uint64_t kMaxSamples = 0x7FFFFFFFu;

constexpr const char* kNoMemory =
    "Not enough memory left to run this function.\r\nClose one or more applications and try again";
constexpr const char* kNoTempFile = "Could not create temp file.\r\nDisk full?";
constexpr const char* kTempWrite = "Could not write to temp file.\r\nDisk full?";
constexpr const char* kTooLong =
    "The tones would make a sound too long\r\nfor one file. Shorten the string or\r\nthe DTMF "
    "durations.";

// Relies on the phone format ids running consecutively from kOutLinear8 to kOutOki; SaveDtmf
// writes an id outside that range as wave.
bool isPhoneOutput(int formatId) {
    return formatId >= ids::kOutLinear8 && formatId <= ids::kOutOki;
}

// Deletes the temporary file on every path out.
struct TempFile {
    std::string path;
    ~TempFile() {
        if (!path.empty()) platform::removeOutput(path);
    }
};

struct BusyCursor {
    ChainHost& host;
    explicit BusyCursor(ChainHost& h) : host(h) { host.setBusy(true); }
    ~BusyCursor() { host.setBusy(false); }
};

}  // namespace

std::optional<DtmfPair> dtmfPairOf(char c) {
    if (c >= 'a' && c <= 'd') c = static_cast<char>(c - 'a' + 'A');
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col)
            if (kKeypad[row][col] == c) return DtmfPair{kLowGroup[row], kHighGroup[col]};
    return std::nullopt;
}

// The amplitude is copied unchecked; the DtmfStream constructor clamps it before use.
DtmfParams dtmfParamsFrom(const Settings& s) {
    DtmfParams p;
    p.toneMs = s.dtmfToneLength;
    p.amplitude = s.dtmfToneAmplitude;
    p.interMs = s.dtmfInterLength;
    p.silenceMs = s.dtmfSilenceLength;
    p.headerMs = s.headerLength;
    p.trailerMs = s.trailerLength;
    return p;
}

// The 64-bit product keeps long durations from wrapping, and the division drops the fraction: 8117
// Hz for 150 ms gives 1217550 / 1000 = 1217 samples.
uint64_t dtmfSamplesOf(uint32_t rate, uint32_t ms) { return uint64_t{rate} * ms / 1000; }

std::vector<DtmfSegment> dtmfLayout(const std::string& digits, uint32_t rate,
                                    const DtmfParams& params) {
    std::vector<DtmfSegment> out;
    out.push_back({std::nullopt, dtmfSamplesOf(rate, params.headerMs)});
    for (size_t i = 0; i < digits.size(); ++i) {
        const char c = digits[i];
        if (c == ',') {
            out.push_back({std::nullopt, dtmfSamplesOf(rate, params.silenceMs)});
            continue;
        }
        out.push_back({dtmfPairOf(c), dtmfSamplesOf(rate, params.toneMs)});
        // A gap goes only between two neighbouring characters that are not commas, since a comma
        // brings its own silence: "12,3" becomes header, 1, gap, 2, pause, 3, trailer.
        if (i + 1 < digits.size() && digits[i + 1] != ',')
            out.push_back({std::nullopt, dtmfSamplesOf(rate, params.interMs)});
    }
    out.push_back({std::nullopt, dtmfSamplesOf(rate, params.trailerMs)});
    return out;
}

DtmfStream::DtmfStream(const std::string& digits, uint32_t rate, const DtmfParams& params)
    : segments_(dtmfLayout(digits, rate, params)), rate_(rate) {
    const int32_t a = std::clamp<int32_t>(params.amplitude, 0, kDtmfAmplitudeMax);
    // At 100 percent the two peaks add up to 12779.13 + 19987.87 = 32767, the largest 16-bit
    // value, which is why the amplitude is clamped first.
    aLow_ = a * 127.7913;
    aHigh_ = a * 199.8787;
    const uint64_t n = dtmfSamplesOf(rate, params.toneMs);
    // The fade lasts 10 ms or a tenth of the tone, whichever is shorter: 150 ms at 8000 Hz is 1200
    // samples, so min(80, 120) = 80. The tenth also keeps the fade-in and fade-out from
    // overlapping.
    ramp_ = std::min<uint64_t>(rate / 100, n / 10);
    for (const DtmfSegment& s : segments_) total_ += s.samples;
}

int16_t DtmfStream::toneSample(const DtmfPair& pair, uint64_t n, uint64_t length) const {
    const double k = 6.2831 / rate_;
    const double wLow = k * pair.low;
    const double wHigh = k * pair.high;
    const double x = static_cast<double>(n);
    const double sLow = std::sin(x * wLow);
    const double sHigh = std::sin(x * wHigh);
    double v;
    // The gain rises as n / ramp_, stays at 1, then falls as (length - n) / ramp_, so the three
    // parts join without a step. For a tone under ten samples ramp_ is 0; the middle branch then
    // takes every n below length, and the divisions by ramp_ are not reached.
    if (n < ramp_) {
        v = x * (aHigh_ / ramp_ * sHigh + aLow_ / ramp_ * sLow);
    } else if (n < length - ramp_) {
        v = aHigh_ * sHigh + aLow_ * sLow;
    } else {
        v = static_cast<double>(length - n) * (aHigh_ / ramp_ * sHigh + aLow_ / ramp_ * sLow);
    }
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(v)));
}

size_t DtmfStream::fill(int16_t* out, size_t max) {
    size_t done = 0;
    while (done < max && segment_ < segments_.size()) {
        const DtmfSegment& s = segments_[segment_];
        // This also steps over segments of zero samples, so with room in the buffer a return of 0
        // means the end of the stream, which is what SaveDtmf's loop stops on.
        if (position_ >= s.samples) {
            ++segment_;
            position_ = 0;
            continue;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(max - done, s.samples - position_));
        if (s.pair) {
            for (size_t i = 0; i < n; ++i)
                out[done + i] = toneSample(*s.pair, position_ + i, s.samples);
        } else {
            std::fill_n(out + done, n, int16_t{0});
        }
        done += n;
        position_ += n;
    }
    return done;
}

DtmfSaveDialog dtmfSaveDialog(const Settings& settings, int formatId) {
    DtmfSaveDialog d;
    if (!isPhoneOutput(formatId)) {
        d.filter = "Wave files|*.wav|";
        d.initialName = "*.wav";
        d.directory = settings.waveDirectory;
        return d;
    }
    // Without a ';' find returns npos and substr keeps the whole list.
    const std::string ext = settings.phoneExtensions.substr(0, settings.phoneExtensions.find(';'));
    d.filter = "Phone files|*." + ext + "|";
    d.initialName = "*." + ext;
    d.directory = settings.phoneDirectory;
    return d;
}

// Rates up to 8000 share the 8000 Hz button, while one such as 16000 selects none;
// dtmfRateOfButton then reads "none" as 44100.
std::optional<int> dtmfInitialRateId(uint32_t convertRate) {
    if (convertRate <= 8000) return ids::kOut8000;
    switch (convertRate) {
        case 8117:
            return ids::kOut8117;
        case 11025:
            return ids::kOut11025;
        case 22050:
            return ids::kOut22050;
        case 44100:
            return ids::kOut44100;
        default:
            return std::nullopt;
    }
}

uint32_t dtmfRateOfButton(std::optional<int> rateId) {
    if (!rateId) return 44100;
    switch (*rateId) {
        case ids::kOut8000:
            return 8000;
        case ids::kOut8117:
            return 8117;
        case ids::kOut11025:
            return 11025;
        case ids::kOut22050:
            return 22050;
        default:
            return 44100;
    }
}

DtmfResult SaveDtmf(ChainHost& host, const DtmfRequest& request, const DtmfParams& params,
                    CurrentSound& current) {
    const std::string digits = request.digits.substr(0, kDtmfMaxDigits);
    if (digits.empty()) return {};
    BusyCursor busy(host);
    const int outputId = isPhoneOutput(request.formatId) ? request.formatId : ids::kOutWave;
    const uint32_t rate = request.rate;

    DtmfStream stream(digits, rate, params);
    // At the limit the file holds 2 * 0x7FFFFFFF = 4294967294 bytes, so the cast of its size to 32
    // bits below loses nothing.
    if (stream.totalSamples() > kMaxSamples) return {DtmfOutcome::Refused, kTooLong, kDtmfCaption};

    platform::Buffer block;
    if (!block.allocate(2 * kDtmfBlockSamples))
        return {DtmfOutcome::GenerationFailed, kNoMemory, kDtmfCaption};
    TempFile temp;
    // temp is declared before file, so on an early return file is destroyed first and the deletion
    // comes after it.
    temp.path = platform::drawTempName();
    if (temp.path.empty()) return {DtmfOutcome::GenerationFailed, kNoTempFile, kDtmfCaption};
    platform::File file = platform::File::create(temp.path);
    if (!file.isOpen()) return {DtmfOutcome::GenerationFailed, kNoTempFile, kDtmfCaption};

    std::vector<int16_t> samples(kDtmfBlockSamples);
    for (;;) {
        const size_t n = stream.fill(samples.data(), samples.size());
        if (n == 0) break;
        uint8_t* p = block.data();
        for (size_t i = 0; i < n; ++i) platform::storeSample(p + 2 * i, samples[i]);
        if (!file.writeAll(p, 2 * n)) return {DtmfOutcome::GenerationFailed, kTempWrite, digits};
    }
    if (!file.close()) return {DtmfOutcome::GenerationFailed, kTempWrite, digits};
    block.release();
    const auto size = platform::fileSize(temp.path);
    // Comparing the size on disk with the planned one catches a file that came out short although
    // each write reported success.
    if (!size || *size != 2 * stream.totalSamples())
        return {DtmfOutcome::GenerationFailed, kTempWrite, digits};

    WorkingSound ws;
    ws.sound.formatTag = WAVE_FORMAT_PCM;
    ws.sound.format = WaveFormat{WAVE_FORMAT_PCM, 1, rate, 2 * rate, 2, 16, 0};
    ws.sound.dataOffset = 0;
    ws.sound.dataLength = static_cast<uint32_t>(*size);
    ws.sound.sampleCount = ws.sound.dataLength / 2;
    ws.sound.expansion = 1;
    ws.inputRate = rate;
    ws.sourceBits = 8;  // wave output is always 8-bit

    host.setProgressText(progress_text::kSaving);
    const auto chosen = host.chooseOutput();
    if (!chosen) return {DtmfOutcome::Cancelled, {}, {}};
    if (!WriteResult(host, ws, outputId, temp.path, *chosen))
        return {DtmfOutcome::EncoderFailed, {}, {}};
    // Reached only after the encoder succeeded, so a cancelled or failed save leaves the current
    // sound alone.
    CommitResult(ws, outputId, *chosen, current);
    return {DtmfOutcome::Saved, {}, {}};
}

}  // namespace telvane
