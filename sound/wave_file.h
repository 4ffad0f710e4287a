#pragma once
// RIFF WAVE files: the reader, the writer stage (I2W) and the look-up of a written file's data.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/block_writer.h"
#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

namespace platform {
class File;
}

enum class WaveReadStatus { Ok, CannotOpen, NotWave, Corrupt };

struct WaveReadResult {
    WaveReadStatus status = WaveReadStatus::CannotOpen;
    SoundInfo info;
    // The whole "fmt " chunk, at least 18 bytes, zero-filled past what the file held.
    std::vector<uint8_t> formatChunk;
    // A file cut short (its "data" chunk runs past the end of the file, not past its RIFF
    // chunk): the length the chunk states. info then holds the whole frames that are there.
    uint32_t statedDataLength = 0;
};

WaveReadResult readWaveFile(const std::string& path);

// A wave file the Parts' chain reads itself: PCM of 8 or 16 bits, mono or stereo.
bool canReadAsWave(const SoundInfo& wave);
// Whether the reader's answer stands: the file is one it reads (or could not open), or one it
// found corrupt that it would read were it whole. Anything else may be another reader's.
bool waveAnswerStands(const WaveReadResult& result);

struct DataChunk {
    uint32_t offset = 0;
    uint32_t size = 0;
};
// Offset and size of the first "data" chunk of a RIFF WAVE file.
std::optional<DataChunk> findDataChunk(const std::string& path);
// The same in a file already open; nullopt also when a read fails.
std::optional<DataChunk> findDataChunk(platform::File& file);

inline constexpr size_t kWaveWriteBlock = 16384;
inline constexpr uint32_t kWaveHeaderSize = 46;

extern const FailureTable kWaveWriteFailures;  // I2W

// Writes the intermediate file input (dataLength bytes) as a wave file of bits 8 or 16 (any other
// value writes 16). record is the working format record; its bit fields are set from bits and
// the written "fmt " chunk carries cbSize 0. No progress 0 before the first block.
int WaveWriteStage(StageHost& host, WaveFormat& record, uint16_t bits, uint32_t dataLength,
                   const std::string& input, const std::string& output,
                   const FailureTable& failures = kWaveWriteFailures);

// I2W as a writer. The record's bit fields are set from bits when it begins and again when it
// finishes, from the record as it is then: the stage before may change the rate as it gives.
class WaveWriter final : public BlockWriter {
  public:
    WaveWriter(StageHost& host, WaveFormat& record, uint16_t bits, std::string output,
               const FailureTable& failures = kWaveWriteFailures);

  private:
    bool begin() override;
    bool writeHeader(platform::File& out, std::optional<uint32_t> lengthAhead) override;
    size_t code(uint8_t* block, size_t n, uint8_t* out) override;
    size_t trailer(uint8_t* out) override;
    bool closeHeader(platform::File& out, uint64_t taken,
                     std::optional<uint32_t> lengthAhead) override;
    void describeOutput();

    WaveFormat& record_;
    uint16_t bytesPerSample_;
    uint64_t written_ = 0;  // data bytes
};

}  // namespace telvane
