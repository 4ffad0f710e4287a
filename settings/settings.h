#pragma once
// Every persistent setting of the program, read once at start-up from telvane.ini.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace telvane {

struct DeviceChoice {
    uint16_t count = 0;    // devices of that direction present
    int16_t index = 0;     // 0..count-1 a device, -1 the mapper, count none
    bool present = false;  // a device is chosen
};

struct ExternalProgram {
    std::string fileName = "[None]";
    std::string name = "[None]";
    bool comLine = false;
    bool configured() const { return fileName != "[None]"; }
};

struct Settings {
    // Where things live.
    std::string iniPath;
    std::string programDirectory;

    bool waveMapperPresent = false;
    std::string deviceIn = "[None]";
    std::string deviceOut = "[None]";
    DeviceChoice recordDevice;
    DeviceChoice playbackDevice;
    std::array<ExternalProgram, 4> programs;

    // [Directories] and [Extensions]
    std::string waveDirectory;
    std::string phoneDirectory;
    std::string phoneExtensions;
    bool changeWave = false;
    bool changePhone = false;
    bool saveWave = false;
    bool savePhone = false;
    std::string batchFrom;
    std::string batchTo;
    std::string batchLog;
    std::string promptDirectory;
    std::string promptText;
    std::string indexedDirectory;
    std::string indexedExtension;

    // [Recording]
    uint16_t promptRate = 0;
    uint16_t indexRate = 0;
    uint16_t indexNr = 0;
    uint16_t promptRes = 0;
    uint16_t recordRate = 0;
    uint16_t recordResolution = 0;

    // [Converting], [Input]
    int16_t convertFormat = 1054;
    uint32_t convertRate = 6053;
    int16_t inputFormat = 1044;
    uint32_t inputRate = 6053;

    // [Params]
    uint32_t dtmfToneLength = 150;
    uint32_t dtmfSilenceLength = 500;
    int16_t dtmfToneAmplitude = 75;
    uint32_t dtmfInterLength = 50;
    uint32_t headerLength = 500;
    uint32_t trailerLength = 500;
    int16_t silenceThreshold = 5;
    int16_t volumeNorm = 90;
};

// The longest duration a [Params] key takes; a longer one reads as the key's default.
inline constexpr uint32_t kLongestDurationMs = 65535;

struct SettingsPaths {
    std::string iniPath;
    std::string programDirectory;
};

// TELVANE_HOME=DIR puts both in DIR; otherwise $XDG_CONFIG_HOME/telvane/telvane.ini and
// $XDG_DATA_HOME/telvane (with their usual defaults under $HOME).
SettingsPaths defaultSettingsPaths();

// Makes the program directory where it is not there yet: every host does before it first puts
// a file there (the batch log by default). False when it cannot be made.
bool createProgramDirectory(const Settings& s);

// Reads every key in the order of the key table, with its defaults and substitutions. A missing
// or unreadable file gives the defaults.
Settings loadSettings(const SettingsPaths& paths);

// Writes the keys that the named settings dialog saves ("ConvertOptBox", "TonesBox", …).
// False for an unknown dialog, a failed write, or a value the file cannot hold (a line break),
// whose key then keeps its old value while the others are written. "WaveDevBox" writes the
// device of a direction only while devices of that direction are present.
bool saveDialogKeys(const Settings& settings, const std::string& dialog);

// At exit: the wave and phone directories that follow changes and are saved on exit.
bool saveDirectoriesAtExit(const Settings& settings);

// The number forms of the file: blanks, a sign, digits; nullopt without digits.
std::optional<int64_t> parseSettingNumber(const std::string& text);

}  // namespace telvane
