/*
 * Ties the phone formats, the sampling rates and the ids of the input and output buttons to one
 * another through two constant tables, and builds the SoundInfo of headerless phone data from the
 * same rows. Lookups search or index those tables and return nullopt when nothing fits, so a
 * caller can try an id as a format and then as a rate. The wave header conversion, the display
 * names and the two scaled divisions stand apart from the tables. Nothing here changes shared
 * state, so calls may come in any order.
 */
#include "sound/sound_format.h"

#include <algorithm>
#include <cstdio>

#include "platform/little_endian.h"
#include "sound/sndfile_reader.h"

namespace telvane {
namespace {

// One phone format as its SoundInfo states it. Samples in a file are expansion × bytes /
// bytesPerSecPerHz: 100 bytes give 100 × 1 / 2 = 50 samples for Linear16, 2 × 100 / 2 = 100 for
// A-law and 2 × 100 / 1 = 200 for Oki. A change to one of these two fields therefore changes the
// counts of describePhoneFile.
struct PhoneRow {
    PhoneFormat format;
    uint16_t tag;
    uint32_t bytesPerSecPerHz;
    uint16_t blockAlign;
    uint16_t bits;
    uint32_t expansion;
    // The matching input button is taken to be this id less 10, by inputIdOf and phoneFormatOfId;
    // new ids must keep that distance.
    int outputId;
};

// rowOf indexes by the enumerator's value, so the rows must stand in the order of PhoneFormat,
// with none left out.
constexpr PhoneRow kPhoneTable[] = {
    {PhoneFormat::Linear8, PHONE_LINEAR, 1, 1, 8, 1, ids::kOutLinear8},
    {PhoneFormat::Linear16, PHONE_LINEAR, 2, 2, 16, 1, ids::kOutLinear16},
    {PhoneFormat::ALaw, PHONE_ALAW, 2, 2, 16, 2, ids::kOutALaw},
    {PhoneFormat::MuLaw, PHONE_MULAW, 2, 2, 16, 2, ids::kOutMuLaw},
    {PhoneFormat::OkiAdpcm, PHONE_OKI_ADPCM, 1, 1, 8, 2, ids::kOutOki},
};

const PhoneRow& rowOf(PhoneFormat f) { return kPhoneTable[static_cast<int>(f)]; }

struct RateId {
    uint32_t rate;
    int inId;  // 0: no input button
    int outId;
};
constexpr RateId kRateIds[] = {
    {6000, ids::kIn6000, ids::kOut6000}, {8000, ids::kIn8000, ids::kOut8000},
    {6053, ids::kIn6053, ids::kOut6053}, {8117, ids::kIn8117, ids::kOut8117},
    {11025, 0, ids::kOut11025},          {22050, 0, ids::kOut22050},
    {44100, 0, ids::kOut44100},          {kWidebandRate, 0, ids::kOut16000},
};

}  // namespace

// Each field is stored at a fixed offset in little-endian order, so the result depends neither on
// the padding of the struct nor on the byte order of the machine. fromBytes reads the same
// offsets; change both together.
std::array<uint8_t, kWaveFormatSize> WaveFormat::toBytes() const {
    std::array<uint8_t, kWaveFormatSize> b{};
    platform::storeLittle16(&b[0], wFormatTag);
    platform::storeLittle16(&b[2], nChannels);
    platform::storeLittle32(&b[4], nSamplesPerSec);
    platform::storeLittle32(&b[8], nAvgBytesPerSec);
    platform::storeLittle16(&b[12], nBlockAlign);
    platform::storeLittle16(&b[14], wBitsPerSample);
    platform::storeLittle16(&b[16], cbSize);
    return b;
}

// Takes a header of any length: bytes beyond kWaveFormatSize are ignored and absent ones read as
// zero. A 16-byte PCM header, which ends before cbSize, thus gives cbSize 0.
WaveFormat WaveFormat::fromBytes(const uint8_t* bytes, size_t size) {
    std::array<uint8_t, kWaveFormatSize> b{};
    std::copy_n(bytes, std::min(size, kWaveFormatSize), b.begin());
    WaveFormat f;
    f.wFormatTag = platform::loadLittle16(&b[0]);
    f.nChannels = platform::loadLittle16(&b[2]);
    f.nSamplesPerSec = platform::loadLittle32(&b[4]);
    f.nAvgBytesPerSec = platform::loadLittle32(&b[8]);
    f.nBlockAlign = platform::loadLittle16(&b[12]);
    f.wBitsPerSample = platform::loadLittle16(&b[14]);
    f.cbSize = platform::loadLittle16(&b[16]);
    return f;
}

bool isPhoneRate(uint32_t rate) {
    return std::find(kPhoneRates.begin(), kPhoneRates.end(), rate) != kPhoneRates.end();
}

// Returns the rate itself when the output can keep it, else 0. Wave output keeps any rate, without
// asking outputRateOffered; GSM keeps 8000 but turns 11025 into 0.
uint32_t keptOutputRate(int outputFormatId, uint32_t rate) {
    return outputFormatId == ids::kOutWave || outputRateOffered(outputFormatId, rate) ? rate : 0;
}

bool isPhoneTag(uint16_t tag) {
    return tag == PHONE_LINEAR || tag == PHONE_ALAW || tag == PHONE_MULAW || tag == PHONE_OKI_ADPCM;
}

std::string buttonText(int id) {
    switch (id) {
        case ids::kInWave:
            return "Wave format at";
        case ids::kOutWave:
            return "Wave format";
        case ids::kInLinear8:
        case ids::kOutLinear8:
            return "Linear PCM 8 bits";
        case ids::kInLinear16:
        case ids::kOutLinear16:
            return "Linear PCM 16 bits";
        case ids::kInALaw:
        case ids::kOutALaw:
            return "A-law PCM";
        case ids::kInMuLaw:
        case ids::kOutMuLaw:
            return "Mu-law PCM";
        case ids::kInOki:
        case ids::kOutOki:
            return "Oki ADPCM";
        case ids::kOutWaveMuLaw:
            return "Wave Mu-law";
        case ids::kOutWaveALaw:
            return "Wave A-law";
        case ids::kOutGsm:
            return "GSM 06.10";
        case ids::kOutG722:
            return "G.722";
        default:
            break;
    }
    if (const auto rate = rateOfId(id)) return std::to_string(*rate) + " Hz";
    return {};
}

bool isOutputFormatId(int id) {
    return std::find(kOutputFormatIds.begin(), kOutputFormatIds.end(), id) !=
           kOutputFormatIds.end();
}

// The order of the cases carries the rule: wave output adds its own rates to those of 16-bit
// linear, which adds kWidebandRate to the phone rates. An output without a case, such as A-law in
// a wave file, gets the phone rates alone.
bool outputRateOffered(int outputId, uint32_t rate) {
    switch (outputId) {
        case ids::kOutGsm:
            return rate == 8000;
        case ids::kOutG722:
            return rate == kWidebandRate;
        case ids::kOutWave:
            if (std::find(kWaveOnlyRates.begin(), kWaveOnlyRates.end(), rate) !=
                kWaveOnlyRates.end())
                return true;
            [[fallthrough]];
        case ids::kOutLinear16:
            if (rate == kWidebandRate) return true;
            [[fallthrough]];
        default:
            return isPhoneRate(rate);
    }
}

// These sentences are written by hand, not built from the rate lists, so they must be changed
// along with outputRateOffered.
std::string outputRatesText(int outputId) {
    switch (outputId) {
        case ids::kOutGsm:
            return "GSM output takes 8000 Hz only.";
        case ids::kOutG722:
            return "G.722 output takes 16000 Hz only.";
        case ids::kOutWave:
            return "Wave output takes 6000, 6053, 8000, 8117, 11025, 16000, 22050 or 44100 Hz.";
        case ids::kOutLinear16:
            return "Linear PCM 16 bits output takes 6000, 6053, 8000, 8117 or 16000 Hz.";
        default:
            return "Phone output takes 6000, 6053, 8000 or 8117 Hz.";
    }
}

bool isWaveOutput(int outputId) {
    return outputId == ids::kOutWave || outputId == ids::kOutWaveMuLaw ||
           outputId == ids::kOutWaveALaw;
}

std::string ownOutputExtension(int outputId) {
    switch (outputId) {
        case ids::kOutWaveMuLaw:
        case ids::kOutWaveALaw:
            return ".wav";
        case ids::kOutGsm:
            return ".gsm";
        case ids::kOutG722:
            return ".g722";
        default:
            return {};
    }
}

std::optional<int> inputIdOf(const SoundInfo& sound) {
    // None of the formats the buttons name: nothing it could be identical to.
    if (sound.libraryFormat != 0) return std::nullopt;
    // Only PCM wave files have a button; a wave file of another coding must not be matched to a
    // headerless format.
    if (sound.isWaveFile) {
        if (sound.formatTag == WAVE_FORMAT_PCM) return ids::kInWave;
        return std::nullopt;
    }
    // phoneFormatOf has no case for the plain PCM tag, so this has to be settled before it is
    // asked.
    if (sound.formatTag == WAVE_FORMAT_PCM) return ids::kInWave;
    const auto f = phoneFormatOf(sound);
    if (!f) return std::nullopt;
    return rowOf(*f).outputId - 10;
}

// A rate that exists for output only, such as 11025, gives nullopt here although outputRateId
// finds it.
std::optional<int> inputRateId(uint32_t rate) {
    for (const RateId& r : kRateIds)
        if (r.rate == rate && r.inId != 0) return r.inId;
    return std::nullopt;
}

std::optional<int> outputRateId(uint32_t rate) {
    for (const RateId& r : kRateIds)
        if (r.rate == rate) return r.outId;
    return std::nullopt;
}

// An inId of 0 is skipped, otherwise id 0 would be taken for the first output-only rate, 11025.
std::optional<uint32_t> rateOfId(int id) {
    for (const RateId& r : kRateIds)
        if (id == r.outId || (r.inId != 0 && id == r.inId)) return r.rate;
    return std::nullopt;
}

std::optional<PhoneFormat> phoneFormatOfId(int id) {
    for (const PhoneRow& r : kPhoneTable)
        if (id == r.outputId || id == r.outputId - 10) return r.format;
    return std::nullopt;
}

int outputIdOf(PhoneFormat format) { return rowOf(format).outputId; }
uint16_t tagOf(PhoneFormat format) { return rowOf(format).tag; }

std::optional<PhoneFormat> phoneFormatOf(const SoundInfo& sound) {
    // A phone format means headerless data, so a wave file has none, whatever its tag.
    if (sound.isWaveFile) return std::nullopt;
    switch (sound.formatTag) {
        case PHONE_LINEAR:
            if (sound.format.wBitsPerSample == 8) return PhoneFormat::Linear8;
            if (sound.format.wBitsPerSample == 16) return PhoneFormat::Linear16;
            return std::nullopt;
        case PHONE_ALAW:
            return PhoneFormat::ALaw;
        case PHONE_MULAW:
            return PhoneFormat::MuLaw;
        case PHONE_OKI_ADPCM:
            return PhoneFormat::OkiAdpcm;
        default:
            return std::nullopt;
    }
}

// formatTag holds the stored coding while format.wFormatTag says PCM, so code that must tell A-law
// from linear has to read formatTag. The data offset, length and sample count are left to
// describePhoneFile.
SoundInfo describePhone(PhoneFormat format, uint32_t rate) {
    const PhoneRow& r = rowOf(format);
    SoundInfo s;
    s.formatTag = r.tag;
    s.format.wFormatTag = WAVE_FORMAT_PCM;
    s.format.nChannels = 1;
    s.format.nSamplesPerSec = rate;
    s.format.nAvgBytesPerSec = r.bytesPerSecPerHz * rate;
    s.format.nBlockAlign = r.blockAlign;
    s.format.wBitsPerSample = r.bits;
    s.format.cbSize = 0;
    s.expansion = r.expansion;
    return s;
}

// The whole file is data, from offset 0. At 8000 Hz, 5 bytes of Linear16 give 1 × 5 × 8000 / 16000
// = 2 samples, the odd byte being dropped by the division. A rate of 0 makes nAvgBytesPerSec 0,
// and the count is then 0 instead of a division by zero.
SoundInfo describePhoneFile(PhoneFormat format, uint32_t rate, uint32_t size) {
    SoundInfo s = describePhone(format, rate);
    s.dataOffset = 0;
    s.dataLength = size;
    // The invariant, in 64 bits so that files beyond 2 GB keep their count.
    s.sampleCount =
        s.format.nAvgBytesPerSec == 0
            ? 0
            : static_cast<uint32_t>(uint64_t{s.expansion} * size * rate / s.format.nAvgBytesPerSec);
    return s;
}

std::string formatDisplayName(const SoundInfo& sound) {
    char text[64];
    const int bits = sound.format.wBitsPerSample;
    // Must come first: a library source is described as the PCM it decodes to, so its tag would
    // name the wrong format.
    if (sound.libraryFormat != 0) return libraryFormatName(sound.libraryFormat);
    // Without this the switch would call a wave file with a phone tag "Raw".
    if (sound.isWaveFile && isPhoneTag(sound.formatTag)) return "Unknown";
    switch (sound.formatTag) {
        case 1:
            std::snprintf(text, sizeof text, "%d bits WAV MS-PCM", bits);
            return text;
        case 2:
            return "WAV MS-ADPCM";
        case 5:
            return "WAV IBM-CVSD";
        case 6:
            return "WAV A-law PCM";
        case 7:
            return "WAV Mu-law PCM";
        case 0x10:
            return "WAV OKI-ADPCM";
        case 0x11:
            return "WAV DVI-ADPCM";
        case 0x22:
            return "WAV TRUESPEECH";
        case PHONE_OKI_ADPCM:
            return "Raw OKI-ADPCM";
        case PHONE_ALAW:
            return "Raw A-law PCM";
        case PHONE_MULAW:
            return "Raw Mu-law PCM";
        case PHONE_LINEAR:
            std::snprintf(text, sizeof text, "%d bits Raw PCM", bits);
            return text;
        default:
            return "Unknown";
    }
}

// a × b / c with the product in 64 bits, cut toward zero: -7 × 1 / 2 gives -3. A quotient too
// large for 32 bits keeps its low 32 bits, so 65536 × 65536 / 1 gives 0. c must not be 0.
int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c) {
    const int64_t q = int64_t{a} * int64_t{b} / int64_t{c};
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

// Rounds to nearest, halves away from zero: 7 × 1 / 2 gives (7 + 2 / 2) / 2 = 4 and -7 × 1 / 2
// gives -4. It works on magnitudes and puts the sign back last, because adding half the divisor to
// a negative product would push it the wrong way. c must not be 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c) {
    const int64_t p = int64_t{a} * int64_t{b};
    const int64_t d = c;
    const bool negative = (p < 0) != (d < 0);
    const int64_t ap = p < 0 ? -p : p;
    const int64_t ad = d < 0 ? -d : d;
    const int64_t q = (ap + ad / 2) / ad;
    return static_cast<int32_t>(negative ? -q : q);
}

}  // namespace telvane
