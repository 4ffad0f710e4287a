#pragma once
// Sound files beyond the wave reader and the phone formats (FLAC, AIFF, MP3, Ogg, wave files of
// other codings), read through libsndfile on the platform's files. Such a source is described
// as the PCM it decodes to: 16 bits, its own channels and rate, with SoundInfo::libraryFormat
// naming what the file holds.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/file.h"
#include "sound/sound_format.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

enum class LibraryReadStatus { Ok, CannotOpen, NotRecognised, Corrupt };

struct LibraryProbe {
    LibraryReadStatus status = LibraryReadStatus::NotRecognised;
    SoundInfo info;
};

// Whether the file is a sound file libsndfile reads. Only content counts, never the name: a
// file is asked of libsndfile only when it begins like one of the containers we take, so a
// headerless phone file stays one. phoneRun: a RIFF WAVE file is left to the caller as the
// phone data a phone batch has always taken it for.
LibraryProbe probeLibrarySource(const std::string& path, bool phoneRun = false);

// "FLAC 16 bits", "WAV 24 bits", "WAV Float 32 bits", "WAV Mu-law", "MP3", "Ogg Vorbis", ...
std::string libraryFormatName(uint32_t libraryFormat);

// A mono G.711 wave file goes through the phone decoders, as the headerless files do: its
// phone format, else nullopt.
std::optional<PhoneFormat> g711WaveFormat(uint32_t libraryFormat, uint16_t channels);

// The description of a file just written in one of the formats beyond the phone files (G.711
// wave, raw GSM, raw G.722); nullopt for the others.
std::optional<SoundInfo> codedOutputSound(int outputId, const std::string& path, uint32_t rate);
// Whether a source's samples can be had: all but raw G.722, which nothing here decodes.
bool libraryDecodes(uint32_t libraryFormat);

extern const FailureTable kLibraryDecodeFailures;  // D2I

// Decodes a library source (source.libraryFormat set) into the intermediate file output: each
// frame the rounded mean of its channels. Returns 1 or 0.
int LibraryDecodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                       const std::string& output);

class LibraryDecoder;

// The decoding of a library source as LibraryDecodeStage makes it, giving its 16-bit mono blocks
// to the next stage through memory instead of a file. Its length is the frame count the source
// states: an estimate (an MP3's is one; a file cut short gives fewer), so the progress stays
// below 100 until the last block.
class LibraryDecodingGiver final : public BlockGiver {
  public:
    LibraryDecodingGiver(StageHost& host, const SoundInfo& source, std::string input);
    ~LibraryDecodingGiver() override;
    // The source opened and the buffer taken; the failure reported.
    bool open();
    uint32_t length() const override;
    bool lengthKnown() const override { return false; }
    bool run(BlockSink& next) override;
    void reportTo(StageHost& host) override { host_ = &host; }

  private:
    bool fail(BlockSink& next, StageFault fault);

    StageHost* host_;
    SoundInfo source_;
    std::string input_;
    std::unique_ptr<LibraryDecoder> decoder_;
    platform::Buffer samples_;
};

// A streaming decoder for playback and drawing: 16-bit frames with the source's channels.
class LibraryDecoder {
  public:
    LibraryDecoder();
    ~LibraryDecoder();
    LibraryDecoder(const LibraryDecoder&) = delete;
    LibraryDecoder& operator=(const LibraryDecoder&) = delete;

    // ReadError: the file opened, but a read of bytes it has failed. NoLibrary: libsndfile's
    // library cannot be loaded (codec_libraries.h).
    enum class OpenResult {
        Ok,
        CannotOpen,
        ReadError,
        Unrecognised,
        Unreadable,
        Memory,
        NoLibrary
    };
    // A headerless coded file (raw GSM) needs its format and rate told: rawFormat and rate.
    OpenResult open(const std::string& path, uint32_t rawFormat = 0, uint32_t rate = 0);
    // The file of a source as source describes it (SoundInfo::libraryFormat).
    OpenResult openSource(const std::string& path, const SoundInfo& source);
    int channels() const;
    uint32_t rate() const;
    uint32_t format() const;  // libsndfile's SF_FORMAT_ value
    uint64_t frames() const;  // as the file states it; 0 when unknown
    // Up to frames frames into out (frames × channels samples); 0 at the end. Sets failed() on
    // a read error.
    size_t read(int16_t* out, size_t frames);
    // Mono: the rounded mean of the channels, as the intermediate file holds it.
    size_t readMono(int16_t* out, size_t frames);
    bool seekFrame(uint64_t frame);
    bool failed() const;

  private:
    struct State;
    template <typename Emit>
    size_t readFrames(size_t frames, Emit&& emit);
    std::unique_ptr<State> state_;
};

// Rounding to 16 bits, shared by the stage and the tests' expectations. value is a sample
// scaled so that 1 << 16 is one 16-bit step (libsndfile's int scale); n channels summed.
int16_t roundIntMean(int64_t sum, int n);
// sum of n float samples in -1..1.
int16_t roundFloatMean(double sum, int n);

}  // namespace telvane
