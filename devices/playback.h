#pragma once
// Playing the current sound: the checks before the dialog opens, the texts it shows, and the
// engine that feeds the device up to four one-second buffers, decoding phone files to the PCM
// form their format record describes.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/wave_out.h"
#include "platform/file.h"
#include "sound/codecs.h"
#include "sound/sndfile_reader.h"
#include "sound/sound_format.h"

namespace telvane::devices {

inline constexpr int kPlayBuffers = 4;

inline constexpr const char* kPlaybackCaption = "Playback";
inline constexpr const char* kPlaybackErrorCaption = "Playback:";
inline constexpr const char* kCannotOpenSoundText = "Sorry, could not open the sound file.";
inline constexpr const char* kDeviceInUseText = "Sorry, the wave output device is already in use.";
inline constexpr const char* kFormatNotSupportedText =
    "Sorry, the format of this sound file is not supported\r\nby the current wave output device.";
inline constexpr const char* kUnknownDeviceErrorText =
    "Sorry, an unknown error has occured while\r\nattempting to open the wave output device.";
inline constexpr const char* kPlaybackErrorText = "Sorry, an error occured during playback.";
inline constexpr const char* kSyncDriverText = "Sync Driver";

struct PlaybackMessage {
    std::string text;
    std::string caption;
};

// Once a device has asked for synchronous use, every later playback is synchronous too.
bool syncDriver();
void setSyncDriver(bool on);

// Asks the device whether it plays format (and, on an answer 35, whether it does so
// synchronously, which sets syncDriver). Nothing when it may play; else the message to show.
std::optional<PlaybackMessage> checkPlaybackDevice(WaveOut& device, const WaveFormat& format,
                                                   const std::string& path);

// Milliseconds of the sound; 0 for a sound without a rate.
uint32_t soundLengthMs(const SoundInfo& sound);
// "1 Min 35 Sec 000" when minutes, else "95 Sec 000".
std::string timeText(uint32_t ms, bool minutes);
std::string rateText(uint32_t rate);          // "8.000 kHz"
std::string channelsText(uint16_t channels);  // "Mono", "Stereo"
// The PCM a sound goes to the device as: its record, but a source read through libsndfile
// with more than two channels is mixed down to mono, and a mono G.711 wave file at path is
// played as the phone data its "data" chunk holds.
SoundInfo playedForm(const SoundInfo& sound, const std::string& path);

// File bytes per buffer: one second of file data, whole blocks, never 0.
uint32_t playChunk(const SoundInfo& sound);

// File bytes to what the device takes, by the sound's tag. The ADPCM state runs on across calls.
class PcmConverter {
  public:
    explicit PcmConverter(const SoundInfo& sound);
    void reset();
    // Converts n file bytes into out (room for n × expansion); the bytes written.
    uint32_t convert(const uint8_t* in, uint32_t n, uint8_t* out);

  private:
    enum class Kind { Copy, Oki, ALaw, MuLaw, Linear8 } kind_;
    OkiAdpcmState oki_{};
};

class Playback;

enum class PlayEnd { Complete, Stopped, Failed };
// Plays the sound to its end on this thread, taking the done buffers as they come, until it
// ends, fails (the playback error) or stopAsked (looked at between waits of pollMs for the
// device) answers true.
PlayEnd playToEnd(Playback& playback, const std::function<bool()>& stopAsked, int pollMs);

class Playback {
  public:
    // file stays open while the engine lives; the device is opened by openDevice. sound is the
    // played form (playedForm); a source read through libsndfile is decoded from path on the
    // fly, from its start at every Play.
    Playback(WaveOut& device, const SoundInfo& sound, platform::File& file, bool sync,
             const std::string& path = {});
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Opens the device for playing; a device that does not open fails at the first Play.
    void openDevice();
    // Where the device's done buffers arrive; the owner drains it on its own thread.
    DoneQueue& doneQueue() { return done_; }

    // Play: starts, or resumes when paused. False on a playback error, after which nothing plays.
    bool play();
    // Pause: pauses or resumes while playing.
    void pause();
    // Stop: the device gives back every buffer; returns when nothing plays.
    void stop();
    // Exit: stops and closes the device.
    void close();

    // One buffer back from the device. False on a playback error.
    bool bufferDone(WaveBuffer* buffer);
    // Every done buffer waiting; false when one of them met a playback error.
    bool drain();

    // The timer: asks the device for the position; true when it differs from the one shown.
    bool updatePosition();

    bool playing() const { return playing_; }
    bool paused() const { return paused_; }
    bool sync() const { return sync_; }
    uint32_t lengthMs() const { return lengthMs_; }
    bool minutes() const { return minutes_; }
    int32_t positionMs() const { return position_; }
    // Of the length, 0..100; 0 for a sound shorter than a millisecond.
    int percent() const;
    std::string positionText() const {
        return timeText(static_cast<uint32_t>(position_), minutes_);
    }
    uint32_t chunk() const { return chunk_; }
    int active() const { return active_; }
    uint32_t remaining() const { return remaining_; }

  private:
    struct Slot {
        platform::Buffer memory;
        WaveBuffer header;
    };
    // Reads the next piece into slot and queues it.
    bool feed(Slot& slot);
    // n bytes of the sound's data, from the file or the decoder.
    bool readSource(uint8_t* buffer, uint32_t n);
    Slot* slotOf(WaveBuffer* buffer);
    void finish();
    void freeBuffers();
    // After a failure: stop if something plays, else let go of what was made.
    void fail();

    WaveOut& device_;
    SoundInfo sound_;
    platform::File& file_;
    std::string libraryPath_;
    std::unique_ptr<LibraryDecoder> decoder_;
    bool sync_;
    bool open_ = false;
    PcmConverter converter_;
    DoneQueue done_;
    bool playing_ = false;
    bool paused_ = false;
    bool stopping_ = false;  // the device is handing every buffer back
    int32_t position_ = 0;
    int32_t shown_ = -1;
    uint32_t lengthMs_ = 0;
    bool minutes_ = false;
    int active_ = 0;
    uint32_t remaining_ = 0;
    uint32_t chunk_ = 0;
    platform::Buffer fileBuffer_;
    std::array<Slot, kPlayBuffers> slots_;
};

}  // namespace telvane::devices
