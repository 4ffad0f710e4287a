/*
 * Checks whether a device can play a sound, builds the texts that describe it, and streams its
 * data to the device. An asynchronous start fills up to four slots while the device is paused;
 * synchronous play queues the whole sound as one buffer. The device's callback does no more than
 * push finished buffers onto done_; the owner's thread hands them to bufferDone, which refills a
 * slot while remaining_ is above zero and ends the sound once active_ falls to zero. openDevice
 * has to come before play, and the owner must keep taking done buffers or playback stalls.
 */
#include "devices/playback.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/little_endian.h"
#include "sound/wave_file.h"

namespace telvane::devices {

namespace {

bool gSyncDriver = false;

// Callers with two fields leave c at 0; snprintf ignores surplus arguments, and text beyond 63
// characters is cut off.
std::string format(const char* pattern, int a, int b, int c = 0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

}  // namespace

bool syncDriver() { return gSyncDriver; }
void setSyncDriver(bool on) { gSyncDriver = on; }

std::optional<PlaybackMessage> checkPlaybackDevice(WaveOut& device, const WaveFormat& f,
                                                   const std::string& path) {
    int a = device.query(f, false);
    if (a == answer::kSync) {
        // The flag is set only if the second, synchronous query succeeds; otherwise that second
        // answer picks the message.
        a = device.query(f, true);
        if (a == answer::kNoError) gSyncDriver = true;
    }
    switch (a) {
        case answer::kNoError:
            return std::nullopt;
        case answer::kAllocated:
            return PlaybackMessage{kDeviceInUseText, kPlaybackCaption};
        case answer::kNotSupported:
        case answer::kBadFormat:
            return PlaybackMessage{kFormatNotSupportedText, path};
        default:
            return PlaybackMessage{kUnknownDeviceErrorText, kPlaybackCaption};
    }
}

uint32_t soundLengthMs(const SoundInfo& s) {
    const uint32_t rate = s.format.nSamplesPerSec;
    if (rate == 0) return 0;
    // The product needs 64 bits: 5,000,000 samples at 8000 Hz give 5,000,000,000 before the
    // division, and 625,000 ms after it.
    return static_cast<uint32_t>(uint64_t{s.sampleCount} * 1000 / rate);
}

// Milliseconds left over from whole seconds are padded to three digits: 61005 gives "1 Min 01 Sec
// 005", or "61 Sec 005" without minutes.
std::string timeText(uint32_t ms, bool minutes) {
    const uint32_t s = ms / 1000;
    const int rest = static_cast<int>(ms - 1000 * s);
    if (minutes)
        return format("%d Min %02d Sec %03d", static_cast<int>(s / 60), static_cast<int>(s % 60),
                      rest);
    return format("%d Sec %03d", static_cast<int>(s), rest);
}

std::string rateText(uint32_t rate) {
    return format("%d.%03d kHz", static_cast<int>(rate / 1000), static_cast<int>(rate % 1000));
}

std::string channelsText(uint16_t channels) { return channels == 1 ? "Mono" : "Stereo"; }

SoundInfo playedForm(const SoundInfo& sound, const std::string& path) {
    SoundInfo played = sound;
    if (sound.libraryFormat == 0) return played;
    // The raw G.711 bytes are played straight from the file, so offset and length come from the
    // data chunk, and one byte counts as one sample. If no chunk is found, the sound stays on the
    // library path below.
    if (const auto g711 = g711WaveFormat(sound.libraryFormat, sound.format.nChannels)) {
        if (const auto data = findDataChunk(path)) {
            played = describePhone(*g711, sound.format.nSamplesPerSec);
            played.dataOffset = data->offset;
            played.dataLength = data->size;
            played.sampleCount = data->size;
            return played;
        }
    }
    if (sound.format.nChannels <= 2) return played;
    WaveFormat& f = played.format;
    // From here the record describes 16-bit mono, two bytes a frame, which readSource recognises
    // as a request to mix down. The length counts decoded bytes, not file bytes, and is capped at
    // what 32 bits hold.
    f.nChannels = 1;
    f.nBlockAlign = 2;
    f.nAvgBytesPerSec = 2 * f.nSamplesPerSec;
    played.dataLength =
        static_cast<uint32_t>(std::min<uint64_t>(uint64_t{2} * sound.sampleCount, UINT32_MAX));
    return played;
}

// The format's byte rate counts converted PCM, so dividing by the expansion gives file bytes. With
// 22050 bytes per second, expansion 2 and block align 2, 11025 is rounded down to 11024.
uint32_t playChunk(const SoundInfo& s) {
    const uint64_t expansion = std::max<uint32_t>(s.expansion, 1);
    uint32_t chunk =
        static_cast<uint32_t>(uint64_t{1000} * s.format.nAvgBytesPerSec / (expansion * 1000));
    const uint32_t align = std::max<uint16_t>(s.format.nBlockAlign, 1);
    chunk -= chunk % align;
    // A record claiming (next to) no bytes per second would make no progress at all.
    return chunk == 0 ? align : chunk;
}

// --- Decoding -------------------------------------------------------------------------------

PcmConverter::PcmConverter(const SoundInfo& s) : kind_(Kind::Copy) {
    // Wave files, and phone formats without a case here, keep Kind::Copy; linear phone data is
    // converted only when it has 8 bits.
    if (!s.isWaveFile) {
        switch (s.formatTag) {
            case PHONE_OKI_ADPCM:
                kind_ = Kind::Oki;
                break;
            case PHONE_ALAW:
                kind_ = Kind::ALaw;
                break;
            case PHONE_MULAW:
                kind_ = Kind::MuLaw;
                break;
            case PHONE_LINEAR:
                if (s.format.wBitsPerSample == 8) kind_ = Kind::Linear8;
                break;
            default:
                break;
        }
    }
    reset();
}

// Needed whenever the data starts over, because each ADPCM sample is decoded from the state the
// previous one left.
void PcmConverter::reset() { adpcmInit(oki_); }

uint32_t PcmConverter::convert(const uint8_t* in, uint32_t n, uint8_t* out) {
    auto put16 = [&](uint32_t i, int16_t v) { platform::storeSample(out + 2 * i, v); };
    switch (kind_) {
        case Kind::Copy:
            if (n > 0) std::memcpy(out, in, n);
            return n;
        case Kind::Linear8:
            // Shifts signed samples to the unsigned form 8-bit PCM uses: byte 0 becomes 128, and
            // 255 (that is, -1) wraps round to 127.
            for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(in[i] + 128);
            return n;
        case Kind::ALaw:
            for (uint32_t i = 0; i < n; ++i) put16(i, alawDecode(in[i]));
            return 2 * n;
        case Kind::MuLaw:
            for (uint32_t i = 0; i < n; ++i) put16(i, mulawDecode(in[i]));
            return 2 * n;
        case Kind::Oki:
            for (uint32_t i = 0; i < n; ++i) {
                // Each byte holds two samples, high nibble first, and the two calls must stay in
                // this order because they share oki_. Dropping four bits and adding 128 gives
                // unsigned 8-bit output: a decoded 1600 becomes 228.
                out[2 * i] = static_cast<uint8_t>((adpcmDecode(in[i] >> 4, oki_) >> 4) + 128);
                out[2 * i + 1] = static_cast<uint8_t>((adpcmDecode(in[i] & 15, oki_) >> 4) + 128);
            }
            return 2 * n;
    }
    return 0;
}

// --- The engine -----------------------------------------------------------------------------

Playback::Playback(WaveOut& device, const SoundInfo& sound, platform::File& file, bool sync,
                   const std::string& path)
    : device_(device),
      sound_(sound),
      file_(file),
      libraryPath_(sound.libraryFormat != 0 ? path : std::string()),
      sync_(sync),
      converter_(sound) {
    lengthMs_ = soundLengthMs(sound_);
    // Fixed from the total length, so the position text keeps one layout throughout: 59,999 ms
    // shows no minutes, 60,000 ms does.
    minutes_ = lengthMs_ / 1000 / 60 > 0;
    chunk_ = playChunk(sound_);
}

Playback::~Playback() { close(); }

void Playback::openDevice() {
    // A failed open is only remembered in open_, which keeps close() from closing a device that
    // was never opened.
    open_ = device_.open(sound_.format, sync_, [this](WaveBuffer* b) { done_.push(b); }) ==
            answer::kNoError;
}

Playback::Slot* Playback::slotOf(WaveBuffer* b) {
    for (Slot& s : slots_)
        if (&s.header == b) return &s;
    return nullptr;
}

// Without a decoder exactly n bytes must be readable. With one, n is split into whole 16-bit
// frames and any odd tail is zeroed: 10 bytes of stereo make two frames and two zero bytes.
bool Playback::readSource(uint8_t* buffer, uint32_t n) {
    if (!decoder_) return file_.readExact(buffer, n);
    const auto channels = static_cast<size_t>(sound_.format.nChannels);
    const bool mixDown = channels == 1 && decoder_->channels() > 1;
    const size_t frames = n / (2 * channels);
    auto* samples = reinterpret_cast<int16_t*>(buffer);
    size_t done = 0;
    while (done < frames) {
        const size_t got = mixDown ? decoder_->readMono(samples + done, frames - done)
                                   : decoder_->read(samples + done * channels, frames - done);
        if (got == 0) break;
        done += got;
    }
    if (decoder_->failed()) return false;
    // A decoder may end a little before the length the file stated: silence makes up the rest.
    std::fill(samples + done * channels, samples + frames * channels, int16_t{0});
    // Rewrites each sample in place in the byte order storeSample lays down; source and target are
    // the same two bytes, so no unread sample is overwritten.
    for (size_t i = 0; i < frames * channels; ++i)
        platform::storeSample(buffer + 2 * i, samples[i]);
    std::fill(buffer + 2 * frames * channels, buffer + n, uint8_t{0});
    return true;
}

// Takes at most chunk_ bytes: with a chunk of 8000 and 20,000 remaining, successive calls take
// 8000, 8000 and 4000. active_ rises only after the write succeeds, so it counts just the buffers
// the device holds. On false the caller must call fail(), as remaining_ may already be lowered.
bool Playback::feed(Slot& slot) {
    const uint32_t n = std::min(chunk_, remaining_);
    if (!readSource(fileBuffer_.data(), n)) return false;
    remaining_ -= n;
    slot.header.data = slot.memory.data();
    slot.header.length = converter_.convert(fileBuffer_.data(), n, slot.memory.data());
    if (device_.prepare(slot.header) != answer::kNoError) return false;
    if (device_.write(slot.header) != answer::kNoError) {
        device_.unprepare(slot.header);
        return false;
    }
    ++active_;
    return true;
}

bool Playback::play() {
    if (playing_) {
        if (paused_) {
            device_.restart();
            paused_ = false;
        }
        return true;
    }
    if (sound_.dataLength == 0) return true;  // nothing to hear
    // A fresh decoder at each start makes the sound begin at its first frame again.
    if (!libraryPath_.empty()) {
        decoder_ = std::make_unique<LibraryDecoder>();
        if (decoder_->openSource(libraryPath_, sound_) != LibraryDecoder::OpenResult::Ok) {
            decoder_.reset();
            fail();
            return false;
        }
    } else if (!file_.seek(sound_.dataOffset)) {
        fail();
        return false;
    }
    active_ = 0;
    converter_.reset();
    const uint64_t expansion = std::max<uint32_t>(sound_.expansion, 1);
    if (sync_) {
        remaining_ = sound_.dataLength;
        const uint64_t pcm = expansion * sound_.dataLength;
        // The converted size must fit the 32-bit buffer length. chunk_ is widened for this one
        // feed so that it takes the whole sound, then set back whether or not it worked.
        const bool ok = pcm <= UINT32_MAX && fileBuffer_.allocate(sound_.dataLength) &&
                        slots_[0].memory.allocate(pcm) &&
                        (chunk_ = sound_.dataLength, feed(slots_[0]));
        chunk_ = playChunk(sound_);
        if (!ok) {
            fail();
            return false;
        }
        playing_ = true;
        paused_ = false;
        return true;
    }
    remaining_ = sound_.dataLength;
    if (!fileBuffer_.allocate(chunk_)) {
        fail();
        return false;
    }
    // Holding the device keeps the first buffer from running out before the others are queued.
    device_.pause();
    for (Slot& slot : slots_) {
        if (!slot.memory.allocate(expansion * chunk_) || !feed(slot)) {
            fail();
            return false;
        }
        // Set as soon as one buffer is queued, so a failure on a later slot makes fail() go
        // through stop() and collect the earlier ones.
        playing_ = true;
        paused_ = false;
        // A short sound leaves the other slots unused rather than queueing empty buffers.
        if (remaining_ == 0) break;
    }
    device_.restart();
    return true;
}

bool Playback::bufferDone(WaveBuffer* b) {
    Slot* slot = slotOf(b);
    // Buffers that arrive after the sound has ended, or that belong to no slot, are ignored and
    // not counted.
    if (slot == nullptr || !playing_) return true;
    // Has to precede the refill, since feed() prepares the same header again.
    device_.unprepare(*b);
    --active_;
    if (b->error != answer::kNoError) {
        // The device broke: the sound did not play to its end. While stopping, the other
        // buffers it hands back are only taken in.
        if (stopping_) return false;
        fail();
        return false;
    }
    if (remaining_ > 0) {
        if (!feed(*slot)) {
            fail();
            return false;
        }
        return true;
    }
    // With no data left, the sound ends only when the last outstanding buffer is back.
    if (active_ <= 0) finish();
    return true;
}

// bufferDone stands first in the && so that later buffers are still taken in after one has failed.
bool Playback::drain() {
    bool ok = true;
    while (WaveBuffer* b = done_.pop()) ok = bufferDone(b) && ok;
    return ok;
}

void Playback::finish() {
    // The device must let go of the buffers before freeBuffers releases their memory.
    device_.reset();
    done_.clear();
    position_ = 0;
    playing_ = paused_ = false;
    active_ = 0;
    freeBuffers();
}

void Playback::freeBuffers() {
    for (Slot& s : slots_) {
        if (s.header.prepared && !s.header.queued) device_.unprepare(s.header);
        s.memory.release();
        s.header = WaveBuffer{};
    }
    fileBuffer_.release();
}

void Playback::fail() {
    if (playing_) {
        stop();
        return;
    }
    // Nothing was queued, or what was has come back: let go of it all.
    if (active_ > 0) device_.reset();
    done_.clear();
    // Lifts the pause that play() sets before filling the slots.
    device_.restart();
    active_ = 0;
    remaining_ = 0;
    freeBuffers();
    position_ = 0;
}

void Playback::pause() {
    if (!playing_) return;
    if (paused_) {
        device_.restart();
        paused_ = false;
    } else {
        device_.pause();
        paused_ = true;
    }
}

void Playback::stop() {
    if (!playing_) return;
    // With nothing remaining, bufferDone cannot refill the buffers that come back.
    remaining_ = 0;
    stopping_ = true;
    device_.reset();
    // The reset has handed every buffer back: take them until nothing plays.
    while (playing_) {
        // A buffer returned with an error makes bufferDone leave before it reaches finish(), so
        // the count is checked here as well.
        if (active_ <= 0) {
            finish();
            break;
        }
        WaveBuffer* b = done_.waitPop(5000);
        // After five seconds without a buffer the sound is ended anyway, so a silent device cannot
        // block the caller for ever.
        if (b == nullptr) {
            finish();
            break;
        }
        bufferDone(b);
    }
    stopping_ = false;
}

PlayEnd playToEnd(Playback& p, const std::function<bool()>& stopAsked, int pollMs) {
    if (!p.play()) return PlayEnd::Failed;
    while (p.playing()) {
        // Checked before each wait, so a request is noticed after about pollMs at the latest.
        // Stopping also closes the device, so openDevice is needed before playing again.
        if (stopAsked && stopAsked()) {
            p.close();
            return PlayEnd::Stopped;
        }
        // Done buffers come in on the device's thread; they are dealt with here, one at a time.
        if (WaveBuffer* b = p.doneQueue().waitPop(pollMs))
            if (!p.bufferDone(b)) return PlayEnd::Failed;
    }
    return PlayEnd::Complete;
}

void Playback::close() {
    // The buffers have to be back before the device closes. A second call does no harm, so the
    // destructor may follow an explicit close.
    stop();
    if (open_) device_.close();
    open_ = false;
    freeBuffers();
}

bool Playback::updatePosition() {
    Position p;
    // If the query fails, the last position stands. Samples and bytes are turned into
    // milliseconds: 4000 samples at 8000 Hz give 500.
    if (device_.position(p) == answer::kNoError) {
        const WaveFormat& f = sound_.format;
        switch (p.unit) {
            case PositionUnit::Milliseconds:
                position_ = static_cast<int32_t>(p.value);
                break;
            case PositionUnit::Samples:
                position_ = f.nSamplesPerSec == 0
                                ? 0
                                : static_cast<int32_t>(uint64_t{p.value} * 1000 / f.nSamplesPerSec);
                break;
            case PositionUnit::Bytes:
                position_ =
                    f.nAvgBytesPerSec == 0
                        ? 0
                        : static_cast<int32_t>(uint64_t{p.value} * 1000 / f.nAvgBytesPerSec);
                break;
        }
    }
    // shown_ starts at -1, so the first call at position 0 already reports a change.
    if (position_ == shown_) return false;
    shown_ = position_;
    return true;
}

int Playback::percent() const {
    if (lengthMs_ == 0) return 0;
    const int64_t p = int64_t{position_} * 100 / static_cast<int64_t>(lengthMs_);
    // The device's position can run past the computed length, so the result is held to 0..100.
    return static_cast<int>(std::clamp<int64_t>(p, 0, 100));
}

}  // namespace telvane::devices
