/*
 * Opens a sound file for the shell and words what the user reads about it. openSoundFile settles
 * unusable paths and empty files first, then lets the wave reader judge the content; only a file
 * that is not a wave leads to askPhone, whose answer supplies the format and rate. Both routes
 * fill the same sound and end in Ok, while a refusal returns early with its status. openMessage
 * and describeSound turn that status and the sound's info into text.
 */
#include "shell/open_sound.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "sound/wave_file.h"

namespace telvane {

OpenResult openSoundFile(const std::string& path, const std::function<PhoneChoice()>& askPhone) {
    OpenResult r;
    const auto length = platform::fileSize(path);
    // Tested before the zero length, so a directory or device that reports size 0 gets CannotOpen.
    // A path with no size at all passes both tests and is left to the wave reader.
    if (length && !platform::isRegularFile(path)) {
        // Directories and devices are no sounds; a device could be read for ever.
        r.status = OpenStatus::CannotOpen;
        return r;
    }
    if (length && *length == 0) {
        r.status = OpenStatus::ZeroLength;
        return r;
    }
    WaveReadResult wave = readWaveFile(path);
    switch (wave.status) {
        case WaveReadStatus::CannotOpen: r.status = OpenStatus::CannotOpen; return r;
        case WaveReadStatus::Corrupt: r.status = OpenStatus::Corrupt; return r;
        case WaveReadStatus::Ok:
            r.sound.info = wave.info;
            r.sound.formatRecord = std::move(wave.formatChunk);
            break;
        case WaveReadStatus::NotWave: {
            const PhoneChoice choice = askPhone();
            // The length again: the file may have changed while the dialog was open.
            const auto size = platform::fileSize(path).value_or(0);
            // A size past 32 bits is capped, since a plain cast of 4294967296 would give 0.
            const SoundInfo info = describePhoneFile(
                choice.format, choice.rate,
                static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX)));
            r.sound.info = info;
            r.sound.setRecord(info.format);
            r.isPhone = true;
            break;
        }
    }
    r.sound.path = path;
    r.sound.title = platform::fileNameOf(path);
    r.sound.loaded = true;
    r.status = OpenStatus::Ok;
    return r;
}

const char* openMessage(OpenStatus status) {
    switch (status) {
        case OpenStatus::ZeroLength: return "Sorry, this file has zero length.";
        case OpenStatus::CannotOpen: return "Sorry, cannot open this file.";
        case OpenStatus::Corrupt: return "Sorry, this file is corrupt or empty.";
        case OpenStatus::NoMemory:
            return "Sorry, not enough memory left to run Telvane.\r\nClose one or more applications "
                   "and try again";
        case OpenStatus::Ok: break;
    }
    return "";
}

std::string followDirectory(const std::string& path) { return platform::directoryOf(path); }

SoundTexts describeSound(const SoundInfo& sound) {
    SoundTexts t;
    char text[64];
    const uint32_t rate = sound.format.nSamplesPerSec;
    // 1,000,000 samples at 8000 Hz give 125000 ms, shown as "2 Min 05 Sec 000". The product is
    // taken in 64 bits because it outgrows 32 after 4,294,967 samples; a rate of 0 gives length 0
    // instead of a division by zero.
    const uint64_t ms = rate == 0 ? 0 : uint64_t{sound.sampleCount} * 1000 / rate;
    const uint64_t s = ms / 1000;
    if (s / 60 > 0)
        std::snprintf(text, sizeof text, "%llu Min %02llu Sec %03llu",
                      static_cast<unsigned long long>(s / 60), static_cast<unsigned long long>(s % 60),
                      static_cast<unsigned long long>(ms - 1000 * s));
    else
        std::snprintf(text, sizeof text, "%llu Sec %03llu", static_cast<unsigned long long>(s),
                      static_cast<unsigned long long>(ms - 1000 * s));
    t.length = text;
    std::snprintf(text, sizeof text, "%u.%03u kHz", rate / 1000, rate - 1000 * (rate / 1000));
    t.rate = text;
    t.channels = sound.format.nChannels == 1 ? "Mono" : "Stereo";
    t.format = formatDisplayName(sound);
    return t;
}

}  // namespace telvane
