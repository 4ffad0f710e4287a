#pragma once
// DTMF generation: a digit string becomes leading silence, tone pairs with their gaps, comma
// pauses and trailing silence, synthesised into an intermediate file and saved as a wave or phone
// file that then becomes the current sound.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/chain_host.h"
#include "settings/settings.h"
#include "sound/current_sound.h"

namespace telvane {

// Only this many characters of the digit string are ever used.
inline constexpr size_t kDtmfMaxDigits = 63;
inline constexpr size_t kDtmfBlockSamples = 16384;

struct DtmfPair {
    uint16_t low = 0;   // row frequency, Hz
    uint16_t high = 0;  // column frequency, Hz
};

// The keypad's pair for c; nullopt for the comma and for characters outside the keypad.
// Lower-case a..d are the keys A..D.
std::optional<DtmfPair> dtmfPairOf(char c);

// The loudest tone, in percent of full scale: beyond it the peaks would wrap round in 16 bits.
inline constexpr int32_t kDtmfAmplitudeMax = 100;
inline constexpr const char* kDtmfAmplitudeText =
    "Tone amplitude must be\r\nbetween 0 and 100 % full scale.";
// Whether a tone can be made at this amplitude as it stands (the tones hold any other to the
// range).
inline bool dtmfAmplitudeInRange(int64_t percent) {
    return percent >= 0 && percent <= kDtmfAmplitudeMax;
}

// [Params], read afresh at each save.
struct DtmfParams {
    uint32_t toneMs = 150;
    int32_t amplitude = 75;  // percent of full scale
    uint32_t interMs = 50;
    uint32_t silenceMs = 500;
    uint32_t headerMs = 500;
    uint32_t trailerMs = 500;
};
DtmfParams dtmfParamsFrom(const Settings& settings);

// The samples of rate Hz lasting ms milliseconds, truncated.
uint64_t dtmfSamplesOf(uint32_t rate, uint32_t ms);

// One stretch of the stream: a tone pair, or silence when pair is empty.
struct DtmfSegment {
    std::optional<DtmfPair> pair;
    uint64_t samples = 0;
};

// The layout of the stream for digits (already cut to kDtmfMaxDigits). A character outside the
// keypad takes a tone's place and sounds as silence of a tone's length.
std::vector<DtmfSegment> dtmfLayout(const std::string& digits, uint32_t rate,
                                    const DtmfParams& params);

// Produces the stream's 16-bit samples segment by segment; every tone starts at phase 0.
class DtmfStream {
  public:
    DtmfStream(const std::string& digits, uint32_t rate, const DtmfParams& params);
    uint64_t totalSamples() const { return total_; }
    // Fills up to max samples; returns how many (0 at the end).
    size_t fill(int16_t* out, size_t max);

  private:
    int16_t toneSample(const DtmfPair& pair, uint64_t n, uint64_t length) const;

    std::vector<DtmfSegment> segments_;
    uint32_t rate_;
    double aLow_;
    double aHigh_;
    uint64_t ramp_;
    uint64_t total_ = 0;
    size_t segment_ = 0;
    uint64_t position_ = 0;  // sample index within the current segment
};

// What "Save as..." needs from the dialog: the digit string, the output format button id
// (1049 wave, 1050..1054 phone) and the rate.
struct DtmfRequest {
    std::string digits;
    int formatId = 1049;
    uint32_t rate = 8000;
};

enum class DtmfOutcome {
    Empty,             // nothing to synthesise; nothing happened
    Saved,             // the file is written and is the current sound
    Cancelled,         // the save dialog was cancelled; the dialog stays open
    Refused,           // the sound would be too long for one file; the dialog stays open
    GenerationFailed,  // memory or temporary file: the dialog closes with 0
    EncoderFailed,     // the encoder showed its message: the dialog closes with its result flag
};

struct DtmfResult {
    DtmfOutcome outcome = DtmfOutcome::Empty;
    // For Refused and GenerationFailed: the text and the caption of the message box.
    std::string message;
    std::string caption;
};

inline constexpr const char* kDtmfCaption = "DTMF";

// The save dialog of "Save as...": its filter text ("|" separates the entries), initial name and
// starting directory.
struct DtmfSaveDialog {
    std::string filter;
    std::string initialName;
    std::string directory;
};
DtmfSaveDialog dtmfSaveDialog(const Settings& settings, int formatId);

// The rate button the dialog opens with for [Converting] Rate; nullopt selects none.
std::optional<int> dtmfInitialRateId(uint32_t convertRate);
// The rate the selected button stands for; none selected is 44100 Hz.
uint32_t dtmfRateOfButton(std::optional<int> rateId);

// Synthesises, asks host.chooseOutput() for the path, encodes (the encoder reports through host
// under the caption "DTMF") and, on success, makes the file the current sound. The temporary file
// is gone afterwards whatever the outcome; an existing output is replaced only when complete.
DtmfResult SaveDtmf(ChainHost& host, const DtmfRequest& request, const DtmfParams& params,
                    CurrentSound& current);

}  // namespace telvane
