#pragma once
// The main window's commands: their ids (menu and toolbar send the same), what each needs before
// it may run, and the messages shown when that is missing.

#include <string>
#include <vector>

#include "settings/settings.h"
#include "sound/current_sound.h"

namespace telvane {

namespace cmd {
inline constexpr int kOpen = 40005;
inline constexpr int kExit = 40002;
inline constexpr int kPrompter = 40014;
inline constexpr int kRecord = 40010;
inline constexpr int kPlayback = 40011;
inline constexpr int kDtmf = 40025;
inline constexpr int kProgram1 = 40028;
inline constexpr int kProgram2 = 40029;
inline constexpr int kProgram3 = 40030;
inline constexpr int kProgram4 = 40031;
inline constexpr int kConvert = 40012;
inline constexpr int kBatch = 40016;
inline constexpr int kGroup = 40004;
inline constexpr int kUngroup = 40006;
inline constexpr int kFilter = 40021;
inline constexpr int kCenter = 40038;
inline constexpr int kNormalize = 40023;
inline constexpr int kLeaderTrailer = 40024;
inline constexpr int kExternalPrograms = 40032;
inline constexpr int kInputFormat = 40026;
inline constexpr int kOutputFormat = 40020;
inline constexpr int kDirectories = 40017;
inline constexpr int kBatchDefaults = 40034;
inline constexpr int kPrompterDefaults = 40039;
inline constexpr int kGroupDefaults = 40040;
inline constexpr int kMiscellaneous = 40027;
inline constexpr int kSoundDevices = 40013;
inline constexpr int kHelpContents = 40033;
inline constexpr int kHelpSearch = 40035;
inline constexpr int kAbout = 40003;
inline constexpr int kAboutQuorvel = 40037;
// Beyond the original menu.
inline constexpr int kCheckPrompts = 40101;
// The toolbar's own control id: its press and release notifications carry it.
inline constexpr int kToolbar = 400;
}  // namespace cmd

enum class CommandNeed {
    Nothing,
    RecordDevice,      // Prompter, Record
    SoundAndPlayback,  // Playback: both are checked, both messages may appear
    Sound,             // Convert and the effects
    AnyWaveDevice,     // Sound devices
};

struct CommandInfo {
    int id;
    // The command's name, as a caption of its own messages where the table gives none.
    const char* name;
    // Caption of the messages of its preconditions.
    const char* caption;
    CommandNeed need;
    // The sound view is redrawn when the command's dialog ends with a non-zero result.
    bool refresh;
    // The dialog resource that serves the command, empty when none does.
    const char* resource;
};

// The command table, in the order of the menu. nullptr for an id that is no command.
const CommandInfo* findCommand(int id);
const std::vector<CommandInfo>& commandTable();

// What the preconditions look at.
struct CommandFacts {
    bool soundLoaded = false;
    bool recordDevice = false;    // RecordDevice present
    bool playbackDevice = false;  // PlaybackDevice present
    bool anyWaveDevice = false;   // a wave input or output device exists
};
CommandFacts commandFacts(const Settings& settings, const CurrentSound& sound);

struct Refusal {
    std::string caption;
    std::string text;
    bool operator==(const Refusal&) const = default;
};

// The messages of the failed preconditions, in the order they are shown; empty when the command
// may run. Unknown ids give nothing (they are ignored).
std::vector<Refusal> commandRefusals(int id, const CommandFacts& facts);

inline constexpr const char* kNoFileText = "Sorry, no file chosen yet.";
inline constexpr const char* kNoInputText = "Sorry, no input sound\r\ndevice installed.";
inline constexpr const char* kNoOutputText = "Sorry, no output sound\r\ndevice installed.";
inline constexpr const char* kNoDeviceText = "Sorry, no sound device installed.";
inline constexpr const char* kCloseDuringBatchText =
    "You must first cancel batch\r\nconversion before closing.";
inline constexpr const char* kAbortBatchText = "Do you want to abort\r\nbatch conversion?";
inline constexpr const char* kNoMemoryToRunText =
    "Sorry, not enough memory left to run Telvane.\r\nClose one or more applications and try "
    "again";
inline constexpr const char* kNoMemoryText =
    "Sorry, not enough memory left.\r\nClose one or more applications and try again";
inline constexpr const char* kBatchMenuText = "&Batch Conversion...";
inline constexpr const char* kStopBatchMenuText = "Stop &Batch Conversion";
inline constexpr const char* kNotAvailableText = "Not available yet.";

// The external-program slots of the "&Utilities" menu (slot 0..3).
std::string programMenuText(int slot, const ExternalProgram& program);

// What starting a program slot hands to the system: the program and, when asked for and a sound
// is current, the sound's path as its one argument. No shell sits between.
struct ProgramStart {
    std::string program;
    std::vector<std::string> arguments;
};
ProgramStart programStart(const ExternalProgram& program, const CurrentSound& sound);

// The main window's caption.
std::string mainCaption(const CurrentSound& sound);

}  // namespace telvane
