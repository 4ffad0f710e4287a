#pragma once
// Opening a file as the current sound: the zero-length check, the wave or phone decision and the
// description of a phone file from the format the user states.

#include <functional>
#include <string>
#include <vector>

#include "sound/current_sound.h"
#include "sound/sound_format.h"

namespace telvane {

enum class OpenStatus { Ok, ZeroLength, CannotOpen, Corrupt, NoMemory, TooLarge };

// The Phone file format dialog's answer.
struct PhoneChoice {
    PhoneFormat format = PhoneFormat::OkiAdpcm;
    uint32_t rate = 6053;
};

struct OpenResult {
    OpenStatus status = OpenStatus::CannotOpen;
    CurrentSound sound;
    bool isPhone = false;
    // The file passed the zero-length test: the file type it was picked with is remembered.
    bool pastLengthTest = false;
};

// askPhone is called only for a file that is not a wave file.
OpenResult openSoundFile(const std::string& path, const std::function<PhoneChoice()>& askPhone);

// The message of a failed open; its caption is the file's path, "Telvane" for NoMemory.
const char* openMessage(OpenStatus status);

// One entry of the Open dialog's list of file types.
struct OpenFileType {
    std::string description;            // "Phone files (*.vox;*.pcm)", as the user sees it
    std::vector<std::string> patterns;  // "*.vox", "*.pcm"; names match without regard to case
};

// The names sound files beyond the wave and phone files usually carry (the content decides).
inline constexpr const char* kSoundFileExtensions[] = {"wav", "flac", "aif", "aiff", "aifc",
                                                       "mp3", "ogg",  "oga", "opus", "au",
                                                       "snd", "caf",  "w64", "rf64"};

// Wave files, phone files by [Extensions] Phone, all files, sound files; an empty list gives
// *.vox.
std::vector<OpenFileType> openFileTypes(const std::string& phoneExtensions);
// The first three as one text, "|" after every description and every pattern list.
std::string openFilterText(const std::string& phoneExtensions);

// The directory that "Follow changes" takes from a path: "/" stays for the root.
std::string followDirectory(const std::string& path);

// The four lines of the Playback dialog: "Length:", "Sample rate:", "Channels:", "Format:".
struct SoundTexts {
    std::string length;
    std::string rate;
    std::string channels;
    std::string format;
};
SoundTexts describeSound(const SoundInfo& sound);
// For a wave file cut short: "Cut short: the file holds 1000 of the 2000 data bytes its header
// states."; empty for a whole file.
std::string cutShortText(const CurrentSound& sound);

}  // namespace telvane
