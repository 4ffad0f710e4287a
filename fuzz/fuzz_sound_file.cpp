// Any bytes as a sound file past the wave reader: libsndfile's probe on our file layer, the
// decode into the intermediate file, the streaming decoder and opening as the current sound.

#include <cstdint>
#include <cstring>
#include <limits>

#include "fuzz/fuzz_support.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"

using namespace telvane;
using telvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const std::string path = scratch.file("in.snd");
    fuzz::writeFile(path, data, size);

    const LibraryProbe probe = probeLibrarySource(path);
    require(probe.status != LibraryReadStatus::CannotOpen, "a written file cannot be opened");
    if (probe.status == LibraryReadStatus::Ok) {
        const SoundInfo& info = probe.info;
        require(info.libraryFormat != 0 && info.isWaveFile, "a library source not marked so");
        require(info.format.nChannels >= 1 && info.format.nSamplesPerSec > 0, "no frames");
        require(info.sampleCount > 0 &&
                    uint64_t{info.sampleCount} * 2 <= std::numeric_limits<uint32_t>::max(),
                "a length the chain cannot hold");
        require(!libraryFormatName(info.libraryFormat).empty(), "a format without a name");

        // Decoded whole: an intermediate file of whole samples, or a clean failure without it.
        fuzz::FuzzHost host;
        const std::string temp = scratch.file("VOXfuzz");
        const int ok = DecodeSource(host, info, path, temp);
        if (ok) {
            const auto length = platform::fileSize(temp);
            require(length && *length % 2 == 0, "a decode of half samples");
            require(*length <= std::numeric_limits<uint32_t>::max(), "a decode past 32 bits");
            platform::removeOutput(temp);
        } else {
            require(host.failures.size() == 1, "a failed decode without one message");
            require(!platform::fileExists(temp), "a failed decode left its output");
        }

        // The streaming decoder gives whole frames until it ends.
        LibraryDecoder decoder;
        if (decoder.openSource(path, info) == LibraryDecoder::OpenResult::Ok) {
            int16_t frames[4096];
            const size_t per =
                sizeof frames / sizeof frames[0] / static_cast<size_t>(decoder.channels());
            for (int i = 0; i < 64 && decoder.read(frames, per) > 0; ++i) {
            }
        }
    }

    // Opening takes the same decision; a file the library finds corrupt is never phone data.
    bool askedPhone = false;
    const OpenResult o = openSoundFile(path, [&] {
        askedPhone = true;
        return PhoneChoice{};
    });
    if (probe.status == LibraryReadStatus::Ok &&
        readWaveFile(path).status == WaveReadStatus::NotWave)
        require(o.status == OpenStatus::Ok && !o.isPhone, "a sound file opened as phone data");
    if (probe.status == LibraryReadStatus::Corrupt && size >= 12 &&
        std::memcmp(data, "RIFF", 4) != 0)
        require(!askedPhone, "a broken sound file asked for a phone format");

    scratch.finish("fuzz_sound_file");
    return 0;
}
