#pragma once
// Recording mono PCM from a wave input device into a wave file: four one-second buffers in
// flight, each written out as it comes back; the first and last 100 ms are dropped (they hold
// the clicks of starting and stopping). Saving copies the recording to the chosen file.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "devices/playback.h"
#include "devices/wave_in.h"
#include "platform/file.h"
#include "sound/sound_format.h"

namespace telvane::devices {

inline constexpr int kRecordBuffers = 4;
inline constexpr size_t kRecordCopyBlock = 16384;
// RIFF, WAVE, a 16-byte "fmt " chunk, the "data" chunk header.
inline constexpr uint32_t kRecordHeaderSize = 44;

inline constexpr const char* kRecordCaption = "Record";
inline constexpr const char* kRecordNoMemoryText =
    "Sorry, not enough memory left for this operation.\r\nClose one or more applications and try "
    "again";
inline constexpr const char* kRecordFormatText =
    "Sorry, the chosen format is not supported\r\nby the current wave in device.";
inline constexpr const char* kRecordOpenText = "Sorry, the input device cannot be opened.";
inline constexpr const char* kRecordErrorText = "Sorry, an error occured during recording.";
inline constexpr const char* kNothingToPlayText = "Sorry, there is nothing to play.";
inline constexpr const char* kRecordOutputText = "Sorry, cannot open output file.";
inline constexpr const char* kNotSavedText =
    "Recorded sound has not been saved.\r\nDo you want to save it now?";
inline constexpr const char* kUnsavedTitle = "Unsaved";

// The rates and resolutions offered, in button order.
inline constexpr std::array<uint32_t, 7> kRecordRates = {44100, 22050, 11025, 8117,
                                                         8000,  6053,  6000};
inline constexpr std::array<uint16_t, 2> kRecordResolutions = {8, 16};

// Mono PCM at rate and bits.
WaveFormat recordFormat(uint32_t rate, uint16_t bits);
// One second of sound in whole samples (never 0).
uint32_t recordBufferBytes(const WaveFormat& format);
// 100 ms of sound in whole samples.
uint32_t recordTrimBytes(const WaveFormat& format);
// Milliseconds that bytes of format last.
uint32_t recordedMs(uint32_t bytes, const WaveFormat& format);
// "2 Sec 800", "1 Min 05 Sec 000".
std::string recordLengthText(uint32_t bytes, const WaveFormat& format);
std::string formatText(const WaveFormat& format);  // "8 bits PCM"
// The loudest sample of mono PCM data on the 16-bit scale (0..32768).
uint16_t peakOf(const uint8_t* data, uint32_t bytes, uint16_t bits);
// How much of a level meter a peak lights: -60 dBFS and below nothing, full scale all (0..100).
int meterPercent(uint16_t peak);

class Recording;

enum class TakeEnd { Complete, Stopped, Failed };
// Runs a recording started with a limit on this thread until the limit is in, the recording
// ends otherwise or stopAsked (looked at between waits of pollMs for the device) answers true.
// Complete only when the whole limit was recorded; on Failed, takeError holds the message.
TakeEnd recordToLimit(Recording& recording, const std::function<bool()>& stopAsked, int pollMs);

class Recording {
  public:
    // tempPath is where recordings go (it may be empty: then recording fails).
    Recording(WaveIn& device, std::string tempPath);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Opens the device and starts recording over whatever was recorded before. Nothing when
    // it runs, else the message to show (caption kRecordCaption). With a limit the recording
    // ends by itself once it holds that many data bytes, and nothing is trimmed from its end
    // (there is no press of Stop to cut away).
    std::optional<PlaybackMessage> start(const WaveFormat& format, uint32_t limitBytes = 0);
    // Where the device's returned buffers arrive; the owner drains it on its own thread.
    DoneQueue& doneQueue() { return done_; }
    // Handles the returned buffers waiting, at most one round of the buffers in flight. A
    // failed write ends the recording; the message is then kept for takeError.
    void drain();
    // Waits up to timeoutMs for a returned buffer and handles it; false when none came.
    bool wait(int timeoutMs);
    // Stops the device and waits until every buffer is back and the file is complete.
    void stop();
    std::optional<PlaybackMessage> takeError();
    // The last recording was lost because the device failed (not a write to the file).
    bool deviceFailed() const { return deviceFailed_; }

    bool recording() const { return recording_; }
    // Nothing that could be lost.
    bool saved() const { return saved_; }
    bool tempPresent() const { return tempPresent_; }
    const std::string& tempPath() const { return tempPath_; }
    const WaveFormat& format() const { return format_; }
    uint32_t written() const { return written_; }
    uint32_t limit() const { return limit_; }
    bool hasError() const { return error_.has_value(); }
    void setError(PlaybackMessage m) { error_ = std::move(m); }
    // Milliseconds recorded so far; 0 when not recording.
    uint32_t positionMs();
    // The loudest sample of the last buffer that came back; 0 when not recording.
    uint16_t recentPeak() const { return recording_ ? peak_ : 0; }

    // Copies the recording into path (replacing a file there only once complete), deletes the
    // temporary file and counts the recording saved. Nothing on success, else the message.
    std::optional<PlaybackMessage> saveAs(const std::string& path);
    // Copies without touching the temporary file or the saved state.
    std::optional<PlaybackMessage> copyTo(const std::string& path);
    // Deletes the temporary file (at exit).
    void discard();

  private:
    void handle(WaveBuffer* buffer);
    void finish();
    void abandon();
    void freeBuffers();

    WaveIn& device_;
    std::string tempPath_;
    WaveFormat format_;
    DoneQueue done_;
    platform::File file_;
    std::array<platform::Buffer, kRecordBuffers> memory_;
    std::array<WaveBuffer, kRecordBuffers> buffers_{};
    bool deviceOpen_ = false;
    bool recording_ = false;
    bool saved_ = true;
    bool tempPresent_ = true;
    bool failed_ = false;  // a write or the device failed: the rest is discarded
    bool deviceFailed_ = false;
    bool stopping_ = false;  // reset asked: returned buffers are not queued again
    int active_ = 0;
    uint32_t leadIn_ = 0;
    uint32_t trim_ = 0;
    uint32_t written_ = 0;
    uint32_t limit_ = 0;  // data bytes that end the recording; 0 for none
    uint16_t peak_ = 0;
    std::optional<PlaybackMessage> error_;
};

}  // namespace telvane::devices
