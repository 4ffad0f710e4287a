/*
 * Loads the program's settings from an INI file into a Settings value, and writes back just the
 * keys that belong to one dialog or to the exit path. loadSettings reads the file once, puts a
 * default where a key is absent, and keeps the file's path in the Settings so that later saves go
 * to the same place. A save first builds a list of Key entries, each pairing a section and key
 * with a function that takes the value out of a Settings. writeKeys then loads the file afresh,
 * applies that list and saves it, so keys outside the list stay as they are on disk.
 */
#include "settings/settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "platform/ini_file.h"

namespace telvane {
namespace {

using platform::IniDocument;

// Marker text for a setting with no value. loadSettings also passes it as the fallback for several
// keys, so an absent key and a stored marker take the same branch there. In the external program
// entries it is left in the fields as it is.
constexpr const char* kNone = "[None]";

// A variable that is set but empty counts as unset, so an empty XDG_CONFIG_HOME does not yield a
// path starting at the root.
std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

// The spelling matters: the flag reader in loadSettings compares with exactly "Yes", case
// included, and takes any other text as off.
std::string flagText(bool on) { return on ? "Yes" : "No"; }

// Menu names are held in 32 bytes; a cut never splits a character (UTF-8) in two.
std::string cutName(const std::string& s) {
    // 31 bytes of text leave one of the 32 for a terminator.
    size_t end = std::min<size_t>(s.size(), 31);
    // Steps back while the first byte to be dropped is a UTF-8 continuation byte (10xxxxxx). With
    // 30 ASCII letters and then a two-byte character, end starts at 31 on the second byte, moves
    // to 30 on the lead byte and stops, so the whole character goes and 30 bytes remain.
    if (end < s.size())
        while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

// Leaves field untouched when the key is absent or its value has no digits, so the caller's
// earlier value acts as the default.
template <typename T>
void readNumber(const IniDocument& ini, const char* section, const char* key, T& field) {
    const auto text = ini.get(section, key);
    if (!text) return;
    const auto v = parseSettingNumber(*text);
    if (!v) return;
    // Going through uint64_t makes the narrowing plain modular arithmetic: "70000" becomes 4464 in
    // a uint16_t, "-1" becomes 4294967295 in a uint32_t, and "65535" becomes -1 in an int16_t. No
    // range is checked here.
    field = static_cast<T>(static_cast<uint64_t>(*v));
}

template <typename T>
std::string numberText(T v) {
    using U = std::make_unsigned_t<T>;
    // Signed fields are written in their unsigned form: an int16_t of -1 is stored as "65535",
    // which readNumber narrows back to -1.
    return std::to_string(static_cast<U>(v));
}

// One line of the file to be written. The value function is run only in writeKeys, on the Settings
// handed to it, so it must not hold references to locals of the function that built the list.
struct Key {
    // Not owned: the lists built here point to string literals, which outlive every list.
    const char* section;
    const char* key;
    // nullopt removes the key: no text a value may hold stands for removal.
    std::function<std::optional<std::string>(const Settings&)> value;
};

// Returns true only if every key was accepted and the file was saved.
bool writeKeys(const Settings& s, const std::vector<Key>& keys) {
    IniDocument ini = IniDocument::load(s.iniPath);
    // A value the file cannot hold (a path with a line break) keeps the key's old line; the
    // others are written all the same.
    bool all = true;
    // set stands left of && on purpose: the other way round, the first refused key would keep all
    // later ones from being written.
    for (const Key& k : keys) all = ini.set(k.section, k.key, k.value(s)) && all;
    std::error_code ec;
    const auto dir = std::filesystem::path(s.iniPath).parent_path();
    // The error code is not looked at, since a directory that could not be made shows up as a
    // failed save. A bare file name has no parent path and skips this step.
    if (!dir.empty()) std::filesystem::create_directories(dir, ec);
    return ini.save(s.iniPath) && all;
}

// Builds three keys for each of the four program entries. An entry that has no file name or is not
// configured gives nullopt for all three, so its lines are removed together and the next load
// finds the marker again.
std::vector<Key> programKeys() {
    std::vector<Key> keys;
    static const char* kFile[] = {"FileName1", "FileName2", "FileName3", "FileName4"};
    static const char* kName[] = {"Name1", "Name2", "Name3", "Name4"};
    static const char* kCom[] = {"ComLine1", "ComLine2", "ComLine3", "ComLine4"};
    for (int i = 0; i < 4; ++i) {
        // Captures i by value, as the functions below do, because they run after this loop has
        // ended.
        auto empty = [i](const Settings& s) {
            return s.programs[i].fileName.empty() || !s.programs[i].configured();
        };
        keys.push_back({"Programs", kFile[i], [i, empty](const Settings& s) {
                            return empty(s) ? std::nullopt
                                            : std::optional<std::string>(s.programs[i].fileName);
                        }});
        keys.push_back({"Programs", kName[i], [i, empty](const Settings& s) {
                            return empty(s) ? std::nullopt
                                            : std::optional<std::string>(s.programs[i].name);
                        }});
        keys.push_back({"Programs", kCom[i], [i, empty](const Settings& s) {
                            return empty(s) ? std::nullopt
                                            : std::optional<std::string>(
                                                  flagText(s.programs[i].comLine));
                        }});
    }
    return keys;
}

// Empty for an unknown dialog, and for the Sound devices dialog without any device.
std::vector<Key> dialogKeys(const std::string& dialog, const Settings& settings) {
    // These helpers turn a pointer to a Settings member into a value function, so the tables below
    // name fields and the text is taken when the key is written. The settings parameter itself
    // serves only to look at the device counts.
    auto text = [](std::string Settings::*f) { return [f](const Settings& s) { return s.*f; }; };
    auto flag = [](bool Settings::*f) { return [f](const Settings& s) { return flagText(s.*f); }; };
    auto u16 = [](uint16_t Settings::*f) {
        return [f](const Settings& s) { return numberText(s.*f); };
    };
    auto i16 = [](int16_t Settings::*f) {
        return [f](const Settings& s) { return numberText(s.*f); };
    };
    auto u32 = [](uint32_t Settings::*f) {
        return [f](const Settings& s) { return numberText(s.*f); };
    };
    if (dialog == "WaveDevBox") {
        // Without a device of a direction the dialog offers no choice for it: the name stored
        // for it (a device unplugged for now) is kept for the day it is back.
        std::vector<Key> keys;
        if (settings.recordDevice.count > 0)
            keys.push_back({"Devices", "In", text(&Settings::deviceIn)});
        if (settings.playbackDevice.count > 0)
            keys.push_back({"Devices", "Out", text(&Settings::deviceOut)});
        // May be empty when neither direction has a device; saveDialogKeys counts that as success.
        return keys;
    }
    if (dialog == "ExtProgramsBox") return programKeys();
    if (dialog == "DefDirBox")
        return {{"Directories", "Wave", text(&Settings::waveDirectory)},
                {"Directories", "Phone", text(&Settings::phoneDirectory)},
                {"Extensions", "Phone", text(&Settings::phoneExtensions)},
                {"Directories", "ChangeWave", flag(&Settings::changeWave)},
                {"Directories", "ChangePhone", flag(&Settings::changePhone)},
                {"Directories", "SaveWave", flag(&Settings::saveWave)},
                {"Directories", "SavePhone", flag(&Settings::savePhone)}};
    if (dialog == "BatchOptBox")
        return {{"Directories", "BatchFrom", text(&Settings::batchFrom)},
                {"Directories", "BatchTo", text(&Settings::batchTo)},
                {"Directories", "BatchLog", text(&Settings::batchLog)}};
    if (dialog == "DefPromptBox")
        return {{"Directories", "Prompt",
                 [](const Settings& s) {
                     return s.promptDirectory.empty() ? std::string(kNone) : s.promptDirectory;
                 }},
                {"Directories", "PromptText",
                 [](const Settings& s) {
                     // Unlike the directory above, the marker for an empty prompt text does not
                     // read back as empty: loadSettings turns it into prompts.txt in the program
                     // directory.
                     return s.promptText.empty() ? std::string(kNone) : s.promptText;
                 }},
                {"Recording", "PromptRate", u16(&Settings::promptRate)},
                {"Recording", "PromptRes", u16(&Settings::promptRes)}};
    if (dialog == "DefGroupBox")
        return {{"Directories", "Indexed", text(&Settings::indexedDirectory)},
                {"Extensions", "Indexed", text(&Settings::indexedExtension)},
                {"Recording", "IndexRate", u16(&Settings::indexRate)},
                {"Recording", "IndexNr", u16(&Settings::indexNr)}};
    if (dialog == "WaveInBox")
        return {{"Recording", "Rate", u16(&Settings::recordRate)},
                {"Recording", "Resolution", u16(&Settings::recordResolution)}};
    if (dialog == "ConvertOptBox")
        return {{"Converting", "Format", i16(&Settings::convertFormat)},
                {"Converting", "Rate", u32(&Settings::convertRate)}};
    if (dialog == "InputOptBox")
        return {{"Input", "Format", i16(&Settings::inputFormat)},
                {"Input", "Rate", u32(&Settings::inputRate)}};
    if (dialog == "TonesBox")
        return {{"Params", "DTMFToneLength", u32(&Settings::dtmfToneLength)},
                {"Params", "DTMFSilenceLength", u32(&Settings::dtmfSilenceLength)},
                {"Params", "DTMFToneAmplitude", i16(&Settings::dtmfToneAmplitude)},
                {"Params", "DTMFInterLength", u32(&Settings::dtmfInterLength)},
                {"Params", "TrailerLength", u32(&Settings::trailerLength)},
                {"Params", "HeaderLength", u32(&Settings::headerLength)},
                {"Params", "SilenceThreshold", i16(&Settings::silenceThreshold)},
                {"Params", "VolumeNorm", i16(&Settings::volumeNorm)}};
    return {};
}

}  // namespace

// Skips blanks, takes one optional sign, then reads digits up to the first other character, so "12
// ms" gives 12. Text without digits at that point, such as "", "-" or "abc", gives nullopt. The
// result lies between -4294967295 and 4294967295.
std::optional<int64_t> parseSettingNumber(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    // The increment steps over either sign, while only a minus sets the flag.
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint64_t v = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Masking at each step keeps v below 2^32, so the product cannot overflow 64 bits however
        // many digits follow. "4294967297" comes out as 1.
        v = (v * 10 + static_cast<uint64_t>(text[i] - '0')) & 0xFFFFFFFFu;  // 32-bit wrap
        digits = true;
    }
    if (!digits) return std::nullopt;
    const int64_t value = static_cast<int64_t>(v);
    return negative ? -value : value;
}

// TELVANE_HOME puts the INI file and the program directory in one place and overrides the rest.
// Otherwise they are separate: with HOME=/home/u and no XDG variables, the results are
// /home/u/.config/telvane/telvane.ini and /home/u/.local/share/telvane.
SettingsPaths defaultSettingsPaths() {
    const std::string home = envOr("TELVANE_HOME", "");
    if (!home.empty()) return {home + "/telvane.ini", home};
    const std::string user = envOr("HOME", "/tmp");
    const std::string config = envOr("XDG_CONFIG_HOME", user + "/.config");
    const std::string data = envOr("XDG_DATA_HOME", user + "/.local/share");
    return {config + "/telvane/telvane.ini", data + "/telvane"};
}

bool createProgramDirectory(const Settings& s) {
    if (s.programDirectory.empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(s.programDirectory, ec);
    // The error code decides, not the return value of create_directories, which is also false when
    // the directory already exists.
    return !ec;
}

// Has no failure result: a missing or unreadable file loads as an empty document, and the defaults
// apply throughout.
Settings loadSettings(const SettingsPaths& paths) {
    Settings s;
    s.iniPath = paths.iniPath;
    s.programDirectory = paths.programDirectory;
    const IniDocument ini = IniDocument::load(paths.iniPath);
    const std::string& dir = s.programDirectory;
    // def stands in only for an absent key; a key present with an empty value keeps the empty
    // text.
    auto text = [&](const char* section, const char* key, const std::string& def) {
        return ini.get(section, key, def);
    };
    auto flag = [&](const char* section, const char* key) {
        return ini.get(section, key, "No") == "Yes";
    };

    // No wave device is matched here: without devices neither the mapper key nor the device
    // names are read, and both choices stay unavailable.
    static const char* kFile[] = {"FileName1", "FileName2", "FileName3", "FileName4"};
    static const char* kName[] = {"Name1", "Name2", "Name3", "Name4"};
    static const char* kCom[] = {"ComLine1", "ComLine2", "ComLine3", "ComLine4"};
    for (int i = 0; i < 4; ++i) {
        ExternalProgram& p = s.programs[i];
        p.fileName = text("Programs", kFile[i], kNone);
        p.name = cutName(text("Programs", kName[i], kNone));
        // Comes last because configured() is asked of the entry as filled in so far. An entry that
        // is not configured gets false whatever the file says.
        p.comLine = p.configured() && flag("Programs", kCom[i]);
    }

    s.waveDirectory = text("Directories", "Wave", dir);
    s.phoneDirectory = text("Directories", "Phone", dir);
    s.phoneExtensions = text("Extensions", "Phone", kNone);
    if (s.phoneExtensions == kNone) s.phoneExtensions = "vox";
    s.changeWave = flag("Directories", "ChangeWave");
    s.changePhone = flag("Directories", "ChangePhone");
    s.saveWave = flag("Directories", "SaveWave");
    s.savePhone = flag("Directories", "SavePhone");
    s.batchFrom = text("Directories", "BatchFrom", dir);
    s.batchTo = text("Directories", "BatchTo", dir);
    s.batchLog = text("Directories", "BatchLog", kNone);
    if (s.batchLog == kNone) s.batchLog = dir + "/telvanebatch.log";
    // The Prompter defaults dialog stores a cleared directory as "[None]": it reads back as the
    // cleared (empty) directory it stood for, not as a directory of that name.
    s.promptDirectory = text("Directories", "Prompt", dir);
    // An absent key gives the program directory instead, so absent and cleared stay distinct.
    if (s.promptDirectory == kNone) s.promptDirectory.clear();
    s.promptText = text("Directories", "PromptText", kNone);
    if (s.promptText == kNone) s.promptText = dir + "/prompts.txt";
    s.indexedDirectory = text("Directories", "Indexed", dir);
    s.indexedExtension = text("Extensions", "Indexed", "vap");

    // [Recording] starts at 0 and keeps 0 for a value without digits.
    auto recording = [&](const char* key, const char* def, uint16_t& field) {
        // The default goes through the same parser as text, so an absent PromptRate gives 11025.
        const auto v = parseSettingNumber(text("Recording", key, def));
        if (v) field = static_cast<uint16_t>(static_cast<uint64_t>(*v));
    };
    recording("PromptRate", "11025", s.promptRate);
    recording("IndexRate", "6053", s.indexRate);
    recording("IndexNr", "512", s.indexNr);
    recording("PromptRes", "8", s.promptRes);
    recording("Rate", "11025", s.recordRate);
    recording("Resolution", "8", s.recordResolution);

    // The rest keep their built-in defaults for a value without digits.
    readNumber(ini, "Converting", "Format", s.convertFormat);
    readNumber(ini, "Converting", "Rate", s.convertRate);
    readNumber(ini, "Input", "Format", s.inputFormat);
    readNumber(ini, "Input", "Rate", s.inputRate);
    // The dialog enters durations of 0 to 65535 ms. A larger value is a hand edit, or a negative
    // one wrapped round: a leader of days would have every conversion write gigabytes of
    // silence. It falls back to the default.
    auto duration = [&](const char* key, uint32_t& field) {
        // Kept first because readNumber overwrites field, and an over-long value has to be undone.
        const uint32_t def = field;
        readNumber(ini, "Params", key, field);
        if (field > kLongestDurationMs) field = def;
    };
    duration("DTMFToneLength", s.dtmfToneLength);
    duration("DTMFSilenceLength", s.dtmfSilenceLength);
    readNumber(ini, "Params", "DTMFToneAmplitude", s.dtmfToneAmplitude);
    duration("DTMFInterLength", s.dtmfInterLength);
    duration("HeaderLength", s.headerLength);
    duration("TrailerLength", s.trailerLength);
    readNumber(ini, "Params", "SilenceThreshold", s.silenceThreshold);
    readNumber(ini, "Params", "VolumeNorm", s.volumeNorm);
    return s;
}

// Saves the keys of one dialog. An unknown dialog name gives false, and in either case of an empty
// list the file is not touched.
bool saveDialogKeys(const Settings& settings, const std::string& dialog) {
    const auto keys = dialogKeys(dialog, settings);
    if (keys.empty()) return dialog == "WaveDevBox";
    return writeKeys(settings, keys);
}

// A directory is written only when both its change flag and its save flag are on. With neither
// pair on there is nothing to do, which counts as success and leaves the file alone.
bool saveDirectoriesAtExit(const Settings& s) {
    std::vector<Key> keys;
    if (s.changeWave && s.saveWave)
        keys.push_back({"Directories", "Wave", [](const Settings& x) { return x.waveDirectory; }});
    if (s.changePhone && s.savePhone)
        keys.push_back(
            {"Directories", "Phone", [](const Settings& x) { return x.phoneDirectory; }});
    if (keys.empty()) return true;
    return writeKeys(s, keys);
}

}  // namespace telvane
