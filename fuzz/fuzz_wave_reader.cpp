// Any bytes as a wave file: the reader, the data look-up and opening as the current sound.

#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/little_endian.h"
#include "sound/open_sound.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const std::string path = scratch.file("in.wav");
    fuzz::writeFile(path, data, size);

    const bool riffWave =
        size >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WAVE", 4) == 0;
    const WaveReadResult r = readWaveFile(path);
    require(r.status != WaveReadStatus::CannotOpen, "a written file cannot be opened");
    require(riffWave == (r.status != WaveReadStatus::NotWave),
            "the RIFF WAVE header decides wave or not");

    if (r.status == WaveReadStatus::Ok) {
        const uint64_t riffEnd = 8 + uint64_t{platform::loadLittle32(data + 4)};
        const SoundInfo& info = r.info;
        require(r.formatChunk.size() >= kWaveFormatSize, "format record under 18 bytes");
        require(info.dataLength != 0, "a wave file read with no data");
        require(info.dataOffset >= 20 && uint64_t{info.dataOffset} + info.dataLength <= riffEnd,
                "data outside the RIFF chunk");
        require(info.isWaveFile && info.expansion == 1, "wave description incomplete");
        require(info.formatTag == info.format.wFormatTag, "tag differs from the record");
        require(info.format == WaveFormat::fromBytes(r.formatChunk.data(), r.formatChunk.size()),
                "record differs from the chunk");
    }

    // The look-up finds the first "data" chunk, which is the reader's unless that one is empty.
    // It gives the stated size; the reader of a file cut short keeps the frames that are there.
    const auto found = findDataChunk(path);
    if (!riffWave) require(!found, "data found in a file that is no wave file");
    if (found && found->size != 0 && r.status == WaveReadStatus::Ok) {
        const uint32_t stated = r.statedDataLength != 0 ? r.statedDataLength : r.info.dataLength;
        require(found->offset == r.info.dataOffset && found->size == stated,
                "look-up and reader disagree on the data chunk");
        require(r.info.dataLength <= stated, "a file cut short read past its end");
    }

    // A file libsndfile recognises by its content is never a headerless phone file.
    const bool library = size > 0 && !waveAnswerStands(r) &&
                         probeLibrarySource(path).status != LibraryReadStatus::NotRecognised;
    bool asked = false;
    const OpenResult o = openSoundFile(path, [&] {
        asked = true;
        return PhoneChoice{};
    });
    require(asked == (r.status == WaveReadStatus::NotWave && size > 0 && !library),
            "the phone question asked for a known sound file, or not for a headerless one");
    if (size == 0)
        require(o.status == OpenStatus::ZeroLength, "an empty file opened");
    else if (r.status == WaveReadStatus::Corrupt && !library)
        require(o.status == OpenStatus::Corrupt, "a corrupt wave file opened");
    else if (!library)
        require(o.status == OpenStatus::Ok, "a readable file did not open");
    if (o.status == OpenStatus::Ok) {
        (void)describeSound(o.sound.info);
        (void)formatDisplayName(o.sound.info);
        (void)inputIdOf(o.sound.info);
    }

    scratch.finish("the wave reader");
    return 0;
}
