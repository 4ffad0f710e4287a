#pragma once
// The format model: tags, the 18-byte format record, the sound description, phone formats,
// rates and the dialog ids through which formats and rates are chosen and stored.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace telvane {

// Format tags of the phone files, outside the range of the standard wave tags.
inline constexpr uint16_t PHONE_LINEAR = 0x501;
inline constexpr uint16_t PHONE_ALAW = 0x506;
inline constexpr uint16_t PHONE_MULAW = 0x507;
inline constexpr uint16_t PHONE_OKI_ADPCM = 0x510;
inline constexpr uint16_t WAVE_FORMAT_PCM = 1;

inline constexpr size_t kWaveFormatSize = 18;

struct WaveFormat {
    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;
    uint16_t cbSize = 0;

    // Little-endian, the layout of a "fmt " chunk followed by cbSize.
    std::array<uint8_t, kWaveFormatSize> toBytes() const;
    // Reads the first 18 bytes; shorter input is taken as zero-filled.
    static WaveFormat fromBytes(const uint8_t* bytes, size_t size);
    bool operator==(const WaveFormat&) const = default;
};

// What every reader and writer knows about a sound.
struct SoundInfo {
    uint16_t formatTag = 0;
    WaveFormat format;
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t sampleCount = 0;
    uint32_t expansion = 1;
    // Read from a RIFF WAVE file. A wave file's tag may equal a phone tag by accident; it is still
    // a wave file of a format we do not know, never a phone file.
    bool isWaveFile = false;
    // Non-zero for a source read through libsndfile (its SF_FORMAT_ value): the record then
    // describes the 16-bit PCM it decodes to, and only that decoder reads the file's bytes. Such
    // a source counts as a wave file (isWaveFile, tag 1): never a phone file.
    uint32_t libraryFormat = 0;
    bool operator==(const SoundInfo&) const = default;
};

// The five phone formats, as their output button ids name them.
enum class PhoneFormat { Linear8, Linear16, ALaw, MuLaw, OkiAdpcm };

// Format and rate button ids. The configuration file stores formats by them.
namespace ids {
inline constexpr int kInWave = 1039;
inline constexpr int kInLinear8 = 1040;
inline constexpr int kInLinear16 = 1041;
inline constexpr int kInALaw = 1042;
inline constexpr int kInMuLaw = 1043;
inline constexpr int kInOki = 1044;
inline constexpr int kIn6000 = 1045;
inline constexpr int kIn8000 = 1046;
inline constexpr int kIn6053 = 1047;
inline constexpr int kIn8117 = 1048;
inline constexpr int kOutWave = 1049;
inline constexpr int kOutLinear8 = 1050;
inline constexpr int kOutLinear16 = 1051;
inline constexpr int kOutALaw = 1052;
inline constexpr int kOutMuLaw = 1053;
inline constexpr int kOutOki = 1054;
inline constexpr int kOut6000 = 1055;
inline constexpr int kOut8000 = 1056;
inline constexpr int kOut6053 = 1057;
inline constexpr int kOut8117 = 1058;
inline constexpr int kOut11025 = 1059;
inline constexpr int kOut22050 = 1060;
inline constexpr int kOut44100 = 1061;
// Outputs beyond the phone files: G.711 in a wave file, raw GSM 06.10, raw G.722; and the
// wideband rate.
inline constexpr int kOutWaveMuLaw = 1160;
inline constexpr int kOutWaveALaw = 1161;
inline constexpr int kOutGsm = 1162;
inline constexpr int kOutG722 = 1163;
inline constexpr int kOut16000 = 1164;
}  // namespace ids

// Every output format id: the six of the phone and wave files, then the four beyond them.
inline constexpr std::array<int, 10> kOutputFormatIds{
    ids::kOutWave, ids::kOutLinear8,   ids::kOutLinear16, ids::kOutALaw, ids::kOutMuLaw,
    ids::kOutOki,  ids::kOutWaveMuLaw, ids::kOutWaveALaw, ids::kOutGsm,  ids::kOutG722};
bool isOutputFormatId(int id);
// The output rates a format takes: the phone rates for all but GSM (8000 only) and G.722
// (16000 only); 16000 Hz also for wave and 16-bit linear output, 11025, 22050 and 44100 Hz for
// wave output only.
bool outputRateOffered(int outputId, uint32_t rate);
// What to say when a rate is not offered: "Phone output takes 6000, 6053, 8000 or 8117 Hz."
std::string outputRatesText(int outputId);
// A wave file is written: 1049 and the G.711 wave formats.
bool isWaveOutput(int outputId);
// The extension the formats beyond the phone files have (".wav", ".gsm", ".g722"); empty for
// the others, whose extensions come from the settings.
std::string ownOutputExtension(int outputId);

inline constexpr std::array<uint32_t, 4> kPhoneRates{6000, 6053, 8000, 8117};
inline constexpr std::array<uint32_t, 3> kWaveOnlyRates{11025, 22050, 44100};
inline constexpr uint32_t kWidebandRate = 16000;

bool isPhoneRate(uint32_t rate);
bool isPhoneTag(uint16_t tag);

// The output rate a conversion dialog keeps for the output format id (0: none chosen yet), from
// [Converting] Rate when it opens or from the rate chosen before when the format changes. Wave
// output takes any rate, even one without a button (32000 Hz); anything else only the rates
// outputRateOffered gives it. 0 when the rate is not kept: the user picks one.
uint32_t keptOutputRate(int outputFormatId, uint32_t rate);

// The text of a format or rate button id ("Oki ADPCM", "8000 Hz"); empty for other ids.
std::string buttonText(int id);

// Input id of a sound (1039 wave PCM, 1040..1044 phone); nullopt for anything else.
std::optional<int> inputIdOf(const SoundInfo& sound);
// Rate → button id; nullopt when the rate has no button in that group.
std::optional<int> inputRateId(uint32_t rate);
std::optional<int> outputRateId(uint32_t rate);
std::optional<uint32_t> rateOfId(int id);

// Output id 1050..1054 ↔ phone format; input ids 1040..1044 are the same formats.
std::optional<PhoneFormat> phoneFormatOfId(int id);
int outputIdOf(PhoneFormat format);
uint16_t tagOf(PhoneFormat format);
// A phone sound's format by tag and bits; nullopt when the sound is not a phone sound.
std::optional<PhoneFormat> phoneFormatOf(const SoundInfo& sound);

// Fills tag, record and expansion of a phone sound by the phone table (no data fields).
SoundInfo describePhone(PhoneFormat format, uint32_t rate);
// The same, with dataLength = size and the sample count the invariant gives.
SoundInfo describePhoneFile(PhoneFormat format, uint32_t rate, uint32_t size);

// "16 bits WAV MS-PCM", "Raw OKI-ADPCM", … as the Playback dialog shows it.
std::string formatDisplayName(const SoundInfo& sound);

// a × b / c, 64-bit product, truncated toward zero, low 32 bits. c must not be 0.
int32_t MulDivTrunc(int32_t a, int32_t b, int32_t c);
// a × b / c rounded to the nearest integer, halves away from zero (the 16-bit MulDiv's rounding,
// without its 16-bit limits). c must not be 0.
int32_t MulDivRound(int32_t a, int32_t b, int32_t c);

// Every processing stage's percent: done over total, total not 0.
inline int percentDone(uint32_t total, uint32_t remaining) {
    return static_cast<int>(uint64_t{total - remaining} * 100 / total);
}

}  // namespace telvane
