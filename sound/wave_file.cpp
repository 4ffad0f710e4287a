#include "sound/wave_file.h"

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {

const FailureTable kWaveWriteFailures{
    {StageFault::CreateOutput,
     {"I2W: Could not create output file.\r\nDisk full?", "", ErrorCounter::Write}},
    {StageFault::OpenInput, {"I2W: Could not open temp file.", "", ErrorCounter::Read}},
    {StageFault::Memory,
     {"I2W: Not enough memory left to run this function.", "", ErrorCounter::Memory}},
    {StageFault::Read, {"I2W: Could not read temp file.", "", ErrorCounter::Read}},
    {StageFault::Write,
     {"I2W: Could not write to output file.\r\nDisk full?", "", ErrorCounter::Write}},
};

namespace {

struct ChunkHeader {
    char id[4];
    uint32_t size;
    uint64_t dataOffset;
};

// Walks the sub-chunks of the RIFF WAVE chunk. visit returns false to stop the walk with the
// status it sets.
// A read that fails where the file has the bytes is an I/O error, not the end of the file: the
// file is then neither known to be a wave file nor to be none.
template <typename Visit>
WaveReadStatus walkChunks(platform::File& f, Visit&& visit) {
    const uint64_t fileSize = f.size().value_or(0);
    uint8_t head[12];
    if (!f.readExact(head, sizeof head))
        return fileSize >= sizeof head ? WaveReadStatus::CannotOpen : WaveReadStatus::NotWave;
    if (std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return WaveReadStatus::NotWave;
    const uint64_t riffEnd = 8 + uint64_t{platform::loadLittle32(head + 4)};
    // Chunk headers come through a window of the file, so a file of many small chunks costs one
    // read per window, not a seek and a read per chunk.
    uint8_t window[4096];
    uint64_t windowStart = 0;
    size_t windowLength = 0;
    uint64_t pos = 12;
    while (pos + 8 <= riffEnd) {
        if (pos < windowStart || pos + 8 > windowStart + windowLength) {
            windowStart = pos;
            windowLength = f.seek(pos) ? f.read(window, sizeof window) : 0;
            if (windowLength < 8) {
                if (pos + 8 <= fileSize) return WaveReadStatus::CannotOpen;
                break;  // the file ends before its RIFF
            }
        }
        const uint8_t* h = window + (pos - windowStart);
        ChunkHeader c{};
        std::memcpy(c.id, h, 4);
        c.size = platform::loadLittle32(h + 4);
        c.dataOffset = pos + 8;
        if (c.dataOffset + c.size > riffEnd) return WaveReadStatus::Corrupt;
        WaveReadStatus status = WaveReadStatus::Ok;
        if (!visit(c, status)) return status;
        pos = c.dataOffset + c.size + (c.size & 1);
    }
    return WaveReadStatus::Ok;
}

bool isId(const ChunkHeader& c, const char* id) { return std::memcmp(c.id, id, 4) == 0; }

}  // namespace

WaveReadResult readWaveFile(const std::string& path) {
    WaveReadResult result;
    // A FIFO or a device would be read for ever, or wait for a writer: no sound file.
    platform::File f = platform::File::openOrdinary(path);
    if (!f.isOpen()) return result;

    const uint64_t fileSize = f.size().value_or(0);
    // A chunk the file holds but that cannot be read is an I/O error; one it does not hold is
    // corrupt.
    auto unread = [&](const ChunkHeader& c, uint64_t size) {
        return c.dataOffset + size <= fileSize ? WaveReadStatus::CannotOpen
                                               : WaveReadStatus::Corrupt;
    };
    bool haveFormat = false, haveFact = false, haveData = false;
    uint32_t factCount = 0;
    size_t formatChunkSize = 0;
    SoundInfo& info = result.info;
    WaveReadStatus status = walkChunks(f, [&](const ChunkHeader& c, WaveReadStatus& st) {
        if (isId(c, "fmt ")) {
            // Chunks of gigabytes are not format records; refuse before allocating.
            if (c.size > (1u << 20)) {
                st = WaveReadStatus::Corrupt;
                return false;
            }
            std::vector<uint8_t> record(std::max<size_t>(c.size, kWaveFormatSize), 0);
            if (!f.seek(c.dataOffset) || !f.readExact(record.data(), c.size)) {
                st = unread(c, c.size);
                return false;
            }
            result.formatChunk = std::move(record);
            formatChunkSize = c.size;
            haveFormat = true;
        } else if (isId(c, "data")) {
            if (!haveData && c.size != 0) {
                // Data that begins past 4 GB has no 32-bit offset; cut down, it would name other
                // bytes.
                if (c.dataOffset > UINT32_MAX) {
                    st = WaveReadStatus::Corrupt;
                    return false;
                }
                info.dataOffset = static_cast<uint32_t>(c.dataOffset);
                info.dataLength = c.size;
                // A copy or a recording broken off: what is there is still the sound.
                if (c.dataOffset + c.size > fileSize) {
                    if (fileSize <= c.dataOffset) {
                        st = WaveReadStatus::Corrupt;
                        return false;
                    }
                    result.statedDataLength = c.size;
                    info.dataLength = static_cast<uint32_t>(fileSize - c.dataOffset);
                }
                haveData = true;
            }
        } else if (isId(c, "fact") && !haveFact) {
            uint8_t b[4];
            if (c.size < 4) {
                st = WaveReadStatus::Corrupt;
                return false;
            }
            if (!f.seek(c.dataOffset) || !f.readExact(b, 4)) {
                st = unread(c, 4);
                return false;
            }
            factCount = platform::loadLittle32(b);
            haveFact = true;
        }
        return true;
    });
    if (status != WaveReadStatus::Ok) {
        result.status = status;
        return result;
    }
    result.status = WaveReadStatus::Corrupt;
    if (!haveFormat || !haveData) return result;
    info.format = WaveFormat::fromBytes(result.formatChunk.data(), result.formatChunk.size());
    info.formatTag = info.format.wFormatTag;
    info.expansion = 1;
    info.isWaveFile = true;
    const uint16_t frame = info.format.nBlockAlign;
    if (result.statedDataLength != 0 && frame > 1) {
        info.dataLength -= info.dataLength % frame;
        if (info.dataLength == 0) return result;
    }
    if (info.formatTag == WAVE_FORMAT_PCM) {
        // PCM needs its sample width: a record too short to hold it is not a PCM record.
        if (formatChunkSize < 16) return result;
        uint32_t bytesPerSec = info.format.nAvgBytesPerSec;
        uint64_t rate = info.format.nSamplesPerSec;
        if (bytesPerSec == 0) {
            // A zero byte rate leaves the frame size to count by.
            if (info.format.nBlockAlign == 0) return result;
            bytesPerSec = info.format.nBlockAlign;
            rate = 1;
        }
        info.sampleCount = static_cast<uint32_t>(uint64_t{info.dataLength} * rate / bytesPerSec);
    } else {
        if (!haveFact) return result;
        info.sampleCount = factCount;
    }
    result.status = WaveReadStatus::Ok;
    return result;
}

bool canReadAsWave(const SoundInfo& wave) {
    const WaveFormat& f = wave.format;
    return wave.formatTag == WAVE_FORMAT_PCM && (f.nChannels == 1 || f.nChannels == 2) &&
           (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
}

bool waveAnswerStands(const WaveReadResult& result) {
    switch (result.status) {
        case WaveReadStatus::CannotOpen:
            return true;
        case WaveReadStatus::NotWave:
            return false;
        case WaveReadStatus::Ok:
            return canReadAsWave(result.info);
        case WaveReadStatus::Corrupt:
            break;
    }
    if (result.formatChunk.empty()) return true;
    SoundInfo described;
    described.format = WaveFormat::fromBytes(result.formatChunk.data(), result.formatChunk.size());
    described.formatTag = described.format.wFormatTag;
    return canReadAsWave(described);
}

std::optional<DataChunk> findDataChunk(const std::string& path) {
    platform::File f = platform::File::openRead(path);
    if (!f.isOpen()) return std::nullopt;
    return findDataChunk(f);
}

std::optional<DataChunk> findDataChunk(platform::File& f) {
    std::optional<DataChunk> found;
    walkChunks(f, [&](const ChunkHeader& c, WaveReadStatus&) {
        if (!isId(c, "data")) return true;
        if (c.dataOffset <= UINT32_MAX)
            found = DataChunk{static_cast<uint32_t>(c.dataOffset), c.size};
        return false;
    });
    return found;
}

WaveWriter::WaveWriter(StageHost& host, WaveFormat& record, uint16_t bits, std::string output,
                       const FailureTable& failures)
    : BlockWriter(host, failures, std::move(output),
                  {kWaveWriteBlock, kWaveWriteBlock, 0, false, true}),
      record_(record),
      bytesPerSample_(bits == 8 ? 1 : 2) {}

void WaveWriter::describeOutput() {
    record_.wBitsPerSample = bytesPerSample_ == 1 ? 8 : 16;
    record_.nBlockAlign = bytesPerSample_;
    record_.nAvgBytesPerSec = record_.nSamplesPerSec * bytesPerSample_;
    // The written chunk holds exactly 18 bytes: no extension bytes follow, whatever the source had.
    record_.cbSize = 0;
}

bool WaveWriter::begin() {
    describeOutput();
    return true;
}

namespace {

// The header of a wave file of d data bytes (the sizes 0 until they are known).
void waveHeader(uint8_t* header, const WaveFormat& record, uint32_t riffSize, uint32_t d) {
    std::memcpy(header, "RIFF", 4);
    platform::storeLittle32(header + 4, riffSize);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    platform::storeLittle32(header + 16, kWaveFormatSize);
    const auto fmt = record.toBytes();
    std::memcpy(header + 20, fmt.data(), fmt.size());
    std::memcpy(header + 38, "data", 4);
    platform::storeLittle32(header + 42, d);
}

}  // namespace

// The sizes are filled in when the writer finishes.
bool WaveWriter::writeHeader(platform::File& out, std::optional<uint32_t> /*lengthAhead*/) {
    uint8_t header[kWaveHeaderSize];
    waveHeader(header, record_, 0, 0);
    return out.writeAll(header, sizeof header);
}

size_t WaveWriter::code(uint8_t* block, size_t n, uint8_t* /*out*/) {
    size_t produced = n;
    if (bytesPerSample_ == 1) {
        produced = n / 2;
        for (size_t i = 0; i < produced; ++i)
            block[i] = static_cast<uint8_t>(block[2 * i + 1] + 128);
    }
    written_ += produced;
    return produced;
}

size_t WaveWriter::trailer(uint8_t* out) {
    out[0] = 0;
    return written_ & 1;
}

// Both sizes, and the record as it now stands.
bool WaveWriter::closeHeader(platform::File& out, uint64_t /*taken*/,
                             std::optional<uint32_t> /*lengthAhead*/) {
    describeOutput();
    const uint32_t d = static_cast<uint32_t>(written_);
    uint8_t header[kWaveHeaderSize];
    waveHeader(header, record_, 38 + d + (d & 1), d);
    return out.seek(0) && out.writeAll(header, sizeof header);
}

int WaveWriteStage(StageHost& host, WaveFormat& record, uint16_t bits, uint32_t dataLength,
                   const std::string& input, const std::string& output,
                   const FailureTable& failures) {
    WaveWriter writer(host, record, bits, output, failures);
    return writer.writeFile(input, 0, dataLength);
}

}  // namespace telvane
