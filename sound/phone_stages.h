#pragma once
// D2I: phone file → intermediate file. I2D: 16-bit data (an intermediate file, or the PCM data
// of a wave file with target 1051) → phone file.

#include <string>

#include "platform/file.h"
#include "sound/block_writer.h"
#include "sound/codecs.h"
#include "sound/sound_format.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

inline constexpr size_t kDecodeInBlock = 8192;
inline constexpr size_t kDecodeOutBuffer = 32768;
inline constexpr size_t kEncodeInBlock = 16384;
inline constexpr size_t kEncodeBuffer = 32768;

extern const FailureTable kPhoneDecodeFailures;  // D2I
extern const FailureTable kPhoneEncodeFailures;  // I2D

// source describes the input: tag, wBitsPerSample, dataOffset, dataLength. Returns 1 or 0.
int PhoneDecodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output);

// The decoding of a phone file (D2I), or of a PCM wave's frames to 16-bit mono (I2D to 16-bit
// linear), giving its 16-bit blocks to the next stage through memory instead of a file. source
// describes the input as for PhoneDecodeStage and PhoneEncodeStage.
class DecodingGiver final : public BlockGiver {
  public:
    DecodingGiver(StageHost& host, const SoundInfo& source, std::string input);
    // The input opened at its data and the buffers taken; the failure reported.
    bool open();
    // The bytes run gives: those of the intermediate file the stage would write.
    uint32_t length() const override;
    bool run(BlockSink& next) override;
    void reportTo(StageHost& host) override { host_ = &host; }
    const FailureTable& failures() const;

  private:
    size_t convert(size_t count);

    StageHost* host_;
    SoundInfo source_;
    std::string input_;
    bool wave_;  // a PCM wave's frames, else a phone file's codes
    platform::File in_;
    platform::Buffer inBuf_, outBuf_;
    OkiAdpcmState adpcm_;
};

// source describes the input (nChannels, wBitsPerSample, dataOffset, dataLength); targetId is an
// output format id 1050..1054. Returns 1 or 0.
int PhoneEncodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output, int targetId);

// I2D as a writer: 16-bit data into a phone file in the format targetId names (1050..1054).
// source gives the layout of the input's frames (nChannels, wBitsPerSample: a wave source read
// with target 1051); what the stage before gives is 16-bit mono.
class PhoneEncoder final : public BlockWriter {
  public:
    PhoneEncoder(StageHost& host, std::string output, int targetId,
                 const SoundInfo& source = intermediateSound());

  private:
    static SoundInfo intermediateSound();
    bool begin() override;
    size_t code(uint8_t* block, size_t n, uint8_t* out) override;

    int targetId_;
    SoundInfo source_;
    OkiAdpcmState adpcm_;
};

}  // namespace telvane
