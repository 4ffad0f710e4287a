/*
 * Ties each menu or toolbar id to a row of one constant table and derives from that row whether
 * the command may run. Control goes from an id through findCommand to the row's need, which
 * commandRefusals tests against the snapshot made by commandFacts; the outcome is a list of
 * messages, and showing them is left to the caller. The other functions build the texts of the
 * program slots and the window, and what starting a slot needs. Apart from the table nothing is
 * kept between calls, so they may come in any order.
 */
#include "commands/commands.h"

namespace telvane {

// Built on the first call and never changed afterwards, so the pointers that findCommand hands out
// stay valid for the rest of the run.
const std::vector<CommandInfo>& commandTable() {
    using N = CommandNeed;
    // A row may give its messages another heading than its name: kConvert is named "Convert
    // current", but its refusals appear under "Convert".
    static const std::vector<CommandInfo> table{
        {cmd::kOpen, "Open", "Telvane", N::Nothing, false, ""},
        {cmd::kExit, "Exit", "Telvane", N::Nothing, false, ""},
        {cmd::kPrompter, "Prompter", "Prompter", N::RecordDevice, false, "PrompterBox"},
        {cmd::kRecord, "Record", "Record", N::RecordDevice, false, "WaveInBox"},
        {cmd::kPlayback, "Playback", "Playback", N::SoundAndPlayback, false, "WaveOutBox"},
        {cmd::kDtmf, "DTMF generation", "DTMF generation", N::Nothing, true, "DTMFBox"},
        {cmd::kCheckPrompts, "Check prompts", "Check prompts", N::Nothing, false,
         "CheckPromptsBox"},
        {cmd::kProgram1, "Program 1", "Program 1", N::Nothing, false, ""},
        {cmd::kProgram2, "Program 2", "Program 2", N::Nothing, false, ""},
        {cmd::kProgram3, "Program 3", "Program 3", N::Nothing, false, ""},
        {cmd::kProgram4, "Program 4", "Program 4", N::Nothing, false, ""},
        {cmd::kConvert, "Convert current", "Convert", N::Sound, true, "ConvertBox"},
        {cmd::kBatch, "Batch Conversion", "Telvane", N::Nothing, false, "BatchConvertBox"},
        {cmd::kGroup, "Group to indexed", "Group to indexed", N::Nothing, false, "GroupBox"},
        {cmd::kUngroup, "Ungroup indexed", "Ungroup indexed", N::Nothing, false, "UngroupBox"},
        {cmd::kFilter, "Filter", "Filter", N::Sound, true, "FilterBox"},
        {cmd::kCenter, "Center", "Center", N::Sound, true, "CenterBox"},
        {cmd::kNormalize, "Normalize", "Normalize", N::Sound, true, "NormalizeBox"},
        {cmd::kLeaderTrailer, "Leader/Trailer", "Leader/Trailer", N::Sound, true, "SilenceBox"},
        {cmd::kExternalPrograms, "External programs", "External programs", N::Nothing, false,
         "ExtProgramsBox"},
        {cmd::kInputFormat, "Default input format", "Default input format", N::Nothing, false,
         "InputOptBox"},
        {cmd::kOutputFormat, "Default output format", "Default output format", N::Nothing, false,
         "ConvertOptBox"},
        {cmd::kDirectories, "Directories", "Directories", N::Nothing, false, "DefDirBox"},
        {cmd::kBatchDefaults, "Batch conversion defaults", "Batch conversion defaults", N::Nothing,
         false, "BatchOptBox"},
        {cmd::kPrompterDefaults, "Prompter parameters", "Prompter parameters", N::Nothing, false,
         "DefPromptBox"},
        {cmd::kGroupDefaults, "Group/Ungroup defaults", "Group/Ungroup defaults", N::Nothing, false,
         "DefGroupBox"},
        {cmd::kMiscellaneous, "Miscellaneous parameters", "Miscellaneous parameters", N::Nothing,
         false, "TonesBox"},
        {cmd::kSoundDevices, "Wave Device Selection", "Telvane", N::AnyWaveDevice, false,
         "WaveDevBox"},
        {cmd::kHelpContents, "Help", "Telvane", N::Nothing, false, ""},
        {cmd::kHelpSearch, "Help", "Telvane", N::Nothing, false, ""},
        {cmd::kAbout, "About Telvane", "Telvane", N::Nothing, false, "AboutBox"},
        {cmd::kAboutQuorvel, "About Quorvel", "Telvane", N::Nothing, false, "QuorvelBox"},
    };
    return table;
}

// The first row with the id wins, so an id must not appear twice. kToolbar (400) has no row and
// gives nullptr like any unknown number.
const CommandInfo* findCommand(int id) {
    for (const CommandInfo& c : commandTable())
        if (c.id == id) return &c;
    return nullptr;
}

// The facts are copies: take them again after the settings or the sound change. One device in
// either direction is enough for anyWaveDevice, so counts of 0 for recording and 1 for playback
// make it true.
CommandFacts commandFacts(const Settings& settings, const CurrentSound& sound) {
    CommandFacts f;
    f.soundLoaded = sound.loaded;
    f.recordDevice = settings.recordDevice.present;
    f.playbackDevice = settings.playbackDevice.present;
    f.anyWaveDevice = settings.recordDevice.count > 0 || settings.playbackDevice.count > 0;
    return f;
}

// Playback with neither a sound nor a device gives two entries, kNoFileText and then
// kNoOutputText, both under "Playback".
std::vector<Refusal> commandRefusals(int id, const CommandFacts& facts) {
    std::vector<Refusal> out;
    const CommandInfo* c = findCommand(id);
    if (c == nullptr) return out;
    // There is no default case: a new CommandNeed leaves the list empty, which callers read as
    // "may run", until it gets a case here.
    switch (c->need) {
        case CommandNeed::Nothing:
            break;
        case CommandNeed::RecordDevice:
            if (!facts.recordDevice) out.push_back({c->caption, kNoInputText});
            break;
        case CommandNeed::SoundAndPlayback:
            if (!facts.soundLoaded) out.push_back({c->caption, kNoFileText});
            if (!facts.playbackDevice) out.push_back({c->caption, kNoOutputText});
            break;
        case CommandNeed::Sound:
            if (!facts.soundLoaded) out.push_back({c->caption, kNoFileText});
            break;
        case CommandNeed::AnyWaveDevice:
            if (!facts.anyWaveDevice) out.push_back({c->caption, kNoDeviceText});
            break;
    }
    return out;
}

// Slots count from 0 but are shown from 1, with the digit as the menu's access key: slot 0 reads
// "Program &1" while unset, and "&1: " followed by the name once configured.
std::string programMenuText(int slot, const ExternalProgram& program) {
    const std::string digit = std::to_string(slot + 1);
    if (!program.configured()) return "Program &" + digit;
    return "&" + digit + ": " + program.name;
}

// A missing sound is no refusal: the program then starts without arguments. The path is one list
// element, so spaces in it do not split it.
ProgramStart programStart(const ExternalProgram& program, const CurrentSound& sound) {
    ProgramStart s;
    s.program = program.fileName;
    if (program.comLine && sound.loaded) s.arguments.push_back(sound.path);
    return s;
}

std::string mainCaption(const CurrentSound& sound) {
    return "Telvane : " + (sound.loaded ? sound.title : std::string("[Untitled]"));
}

}  // namespace telvane
