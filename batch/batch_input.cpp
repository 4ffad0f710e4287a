#include "batch/batch_input.h"

#include <algorithm>
#include <limits>

#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"

namespace telvane {
namespace {

int refuse(BatchHost& host, const char* text, ErrorCounter counter = ErrorCounter::None) {
    host.fail({text, text, counter});
    return 0;
}

// Bytes of 16-bit intermediate data per byte of a phone file.
uint64_t intermediateBytesPerByte(PhoneFormat format) {
    switch (format) {
        case PhoneFormat::OkiAdpcm:
            return 4;
        case PhoneFormat::Linear16:
            return 1;
        default:
            return 2;
    }
}

// A file libsndfile reads (FLAC, MP3, wave files of other codings): 1 when it took the file, 0
// with the failure reported, -1 when it is none of its files.
int probeLibraryInput(BatchHost& host, const std::string& path, FileInHand& file,
                      const char* openText, const char* corruptText, bool phoneRun = false) {
    const LibraryProbe probe = probeLibrarySource(path, phoneRun);
    switch (probe.status) {
        case LibraryReadStatus::Ok:
            // The source carries its own rate, in a phone run too: the chain converts from it.
            file.sound = probe.info;
            file.inputRate = probe.info.format.nSamplesPerSec;
            return 1;
        case LibraryReadStatus::CannotOpen:
            return refuse(host, openText);
        case LibraryReadStatus::Corrupt:
            if (corruptText) return refuse(host, corruptText);
            return -1;
        case LibraryReadStatus::NotRecognised:
            return -1;
    }
    return -1;
}

}  // namespace

int ProbeWaveInput(BatchHost& host, const std::string& path, FileInHand& file) {
    file.sound.sampleCount = std::numeric_limits<uint32_t>::max();
    file.sound.dataLength = 0;
    const WaveReadResult r = readWaveFile(path);
    if (r.status == WaveReadStatus::CannotOpen) return refuse(host, probe_text::kWaveOpen);
    if (!waveAnswerStands(r)) {
        // Past what the wave reader takes, libsndfile may know the file. A wave file it cannot
        // read either is refused as the wave reader would refuse it.
        const bool notWave = r.status == WaveReadStatus::NotWave;
        const int taken = probeLibraryInput(host, path, file, probe_text::kWaveOpen,
                                            notWave ? probe_text::kWaveCorrupt : nullptr);
        if (taken >= 0) return taken;
    }
    if (r.status == WaveReadStatus::NotWave) return refuse(host, probe_text::kWaveUnknown);
    if (!r.formatChunk.empty()) {
        // The format record the run keeps for the file in hand.
        platform::Buffer record;
        if (!record.allocate(kWaveFormatSize))
            return refuse(host, probe_text::kWaveMemory, ErrorCounter::Memory);
    }
    const SoundInfo& info = r.info;
    if (r.status == WaveReadStatus::Corrupt) {
        // A record of another format that lacks what its format needs is still another format.
        const bool otherFormat =
            !r.formatChunk.empty() && info.formatTag != 0 && info.formatTag != WAVE_FORMAT_PCM;
        return refuse(host, otherFormat ? probe_text::kWaveUnknown : probe_text::kWaveCorrupt);
    }
    if (info.formatTag != WAVE_FORMAT_PCM) return refuse(host, probe_text::kWaveUnknown);
    // PCM the chain would read as the wrong frames (24 bits, six channels) is a format we do
    // not know; a rate of 0 Hz is no sound at all.
    if (!canProcess(info)) return refuse(host, probe_text::kWaveUnknown);
    if (info.format.nSamplesPerSec == 0) return refuse(host, probe_text::kWaveCorrupt);
    // A byte rate that leaves whole frames without a sample is no PCM header: the room the run
    // would ask for it is the data length squared.
    const uint32_t frame = std::max<uint32_t>(info.format.nBlockAlign, 1);
    if (info.sampleCount == 0 && info.dataLength >= frame)
        return refuse(host, probe_text::kWaveCorrupt);
    file.sound = info;
    file.sound.expansion = 1;
    file.inputRate = info.format.nSamplesPerSec;
    return 1;
}

int ProbePhoneInput(BatchHost& host, const std::string& path, const BatchJob& job,
                    FileInHand& file) {
    file.sound.dataOffset = 0;
    file.inputRate = job.inputRate;
    // A sound file with a header of its own is never read as phone data.
    const int taken =
        probeLibraryInput(host, path, file, probe_text::kPhoneOpen, probe_text::kWaveCorrupt, true);
    if (taken >= 0) return taken;
    // Raw data, but from an ordinary file: a FIFO or a device has no size and no end.
    platform::File f = platform::File::openOrdinary(path);
    if (!f.isOpen()) return refuse(host, probe_text::kPhoneOpen);
    const uint64_t size = f.size().value_or(0);
    f.close();
    if (size == 0) return refuse(host, probe_text::kPhoneZero);
    platform::Buffer record;
    if (!record.allocate(kWaveFormatSize))
        return refuse(host, probe_text::kPhoneMemory, ErrorCounter::Memory);
    const auto format = phoneFormatOfId(job.inputFormatId);
    if (!format) return refuse(host, probe_text::kPhoneOpen);
    if (size * intermediateBytesPerByte(*format) > std::numeric_limits<uint32_t>::max())
        return refuse(host, probe_text::kPhoneTooLarge);
    file.sound = describePhoneFile(*format, job.inputRate, static_cast<uint32_t>(size));
    return 1;
}

}  // namespace telvane
