#include "sound/open_sound.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "platform/file.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"

namespace telvane {

namespace {

// Past the Parts' readers: a wave file they cannot process, or a file that is no wave file,
// is read by libsndfile when it recognises it. True when that settled the answer.
bool takeFromLibrary(const std::string& path, const WaveReadResult& wave, OpenResult& r) {
    if (waveAnswerStands(wave)) return false;
    const LibraryProbe probe = probeLibrarySource(path);
    switch (probe.status) {
        case LibraryReadStatus::Ok:
            r.sound.info = probe.info;
            r.sound.setRecord(probe.info.format);
            r.sound.path = path;
            r.sound.title = platform::fileNameOf(path);
            r.sound.loaded = true;
            r.status = OpenStatus::Ok;
            return true;
        case LibraryReadStatus::CannotOpen:
            r.status = OpenStatus::CannotOpen;
            return true;
        case LibraryReadStatus::Corrupt:
            // A wave file the library cannot read either stays what the wave reader found.
            if (wave.status != WaveReadStatus::NotWave) return false;
            r.status = OpenStatus::Corrupt;
            return true;
        case LibraryReadStatus::NotRecognised:
            return false;
    }
    return false;
}

}  // namespace

OpenResult openSoundFile(const std::string& path, const std::function<PhoneChoice()>& askPhone) {
    OpenResult r;
    const auto length = platform::fileSize(path);
    if (length && *length == 0 && platform::isRegularFile(path)) {
        // The length is learnt by opening the file: one that cannot be opened is reported as
        // the reading would report it.
        if (platform::File::openRead(path).isOpen()) {
            r.status = OpenStatus::ZeroLength;
            return r;
        }
        r.pastLengthTest = true;
        r.status = OpenStatus::CannotOpen;
        return r;
    }
    r.pastLengthTest = true;
    if (length && !platform::isRegularFile(path)) {
        // Directories and devices are no sounds; a device could be read for ever.
        r.status = OpenStatus::CannotOpen;
        return r;
    }
    WaveReadResult wave = readWaveFile(path);
    if (takeFromLibrary(path, wave, r)) return r;
    switch (wave.status) {
        case WaveReadStatus::CannotOpen:
            r.status = OpenStatus::CannotOpen;
            return r;
        case WaveReadStatus::Corrupt:
            r.status = OpenStatus::Corrupt;
            return r;
        case WaveReadStatus::Ok:
            r.sound.info = wave.info;
            r.sound.formatRecord = std::move(wave.formatChunk);
            r.sound.statedDataLength = wave.statedDataLength;
            break;
        case WaveReadStatus::NotWave: {
            const PhoneChoice choice = askPhone();
            // The length again: the file may have changed while the dialog was open. One that
            // is gone or emptied meanwhile is no sound to make current.
            const auto size = platform::fileSize(path);
            if (!size || !platform::isRegularFile(path)) {
                r.status = OpenStatus::CannotOpen;
                return r;
            }
            if (*size == 0) {
                r.status = OpenStatus::ZeroLength;
                return r;
            }
            // A sound is described in 32 bits: a longer file would pass for its first 4 GB.
            if (*size > UINT32_MAX) {
                r.status = OpenStatus::TooLarge;
                return r;
            }
            const SoundInfo info =
                describePhoneFile(choice.format, choice.rate, static_cast<uint32_t>(*size));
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
        case OpenStatus::ZeroLength:
            return "Sorry, this file has zero length.";
        case OpenStatus::CannotOpen:
            return "Sorry, cannot open this file.";
        case OpenStatus::Corrupt:
            return "Sorry, this file is corrupt or empty.";
        case OpenStatus::TooLarge:
            return "Sorry, this file is too large.";
        case OpenStatus::NoMemory:
            return "Sorry, not enough memory left to run Telvane.\r\nClose one or more "
                   "applications "
                   "and try again";
        case OpenStatus::Ok:
            break;
    }
    return "";
}

namespace {

std::string trimmed(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// "*." before the list and after each ";": vox;pcm gives *.vox;*.pcm.
std::string phonePattern(const std::string& extensions) {
    std::string p = "*.";
    for (char c : extensions) {
        p += c;
        if (c == ';') p += "*.";
    }
    return p;
}

}  // namespace

std::vector<OpenFileType> openFileTypes(const std::string& phoneExtensions) {
    std::vector<OpenFileType> types;
    types.push_back({"Wave files (*.wav)", {"*.wav"}});
    if (phoneExtensions.empty()) {
        types.push_back({"Phone files (*.vox)", {"*.vox"}});
    } else {
        const std::string pattern = phonePattern(phoneExtensions);
        OpenFileType phone{"Phone files (" + pattern + ")", {}};
        // The patterns the dialog matches with: blanks and leading dots of an entry do not count.
        size_t start = 0;
        while (start <= phoneExtensions.size()) {
            size_t end = phoneExtensions.find(';', start);
            if (end == std::string::npos) end = phoneExtensions.size();
            std::string ext = trimmed(phoneExtensions.substr(start, end - start));
            while (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
            phone.patterns.push_back("*." + ext);
            start = end + 1;
        }
        types.push_back(std::move(phone));
    }
    // Names here need no dot to be files.
    types.push_back({"All files (*.*)", {"*"}});
    // Last, so that the three entries above keep their places.
    OpenFileType sound{"Sound files (", {}};
    for (const char* ext : kSoundFileExtensions) {
        if (!sound.patterns.empty()) sound.description += ';';
        sound.patterns.push_back(std::string("*.") + ext);
        sound.description += sound.patterns.back();
    }
    sound.description += ')';
    types.push_back(std::move(sound));
    return types;
}

std::string openFilterText(const std::string& phoneExtensions) {
    const std::string pattern = phoneExtensions.empty() ? "*.vox" : phonePattern(phoneExtensions);
    return "Wave files (*.wav)|*.wav|Phone files (" + pattern + ")|" + pattern +
           "|All files (*.*)|*.*|";
}

std::string followDirectory(const std::string& path) { return platform::directoryOf(path); }

SoundTexts describeSound(const SoundInfo& sound) {
    SoundTexts t;
    char text[64];
    const uint32_t rate = sound.format.nSamplesPerSec;
    const uint64_t ms = rate == 0 ? 0 : uint64_t{sound.sampleCount} * 1000 / rate;
    const uint64_t s = ms / 1000;
    if (s / 60 > 0)
        std::snprintf(text, sizeof text, "%llu Min %02llu Sec %03llu",
                      static_cast<unsigned long long>(s / 60),
                      static_cast<unsigned long long>(s % 60),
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

std::string cutShortText(const CurrentSound& sound) {
    if (sound.statedDataLength == 0) return {};
    return "Cut short: the file holds " + std::to_string(sound.info.dataLength) + " of the " +
           std::to_string(sound.statedDataLength) + " data bytes its header states.";
}

}  // namespace telvane
