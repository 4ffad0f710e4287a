// Any file as telvane.ini: loading every setting, then saving every dialog's keys and loading
// again gives the same settings.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "settings/settings.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

// A dialog missing from this list is never saved, so its keys would reach the second load without
// their saving being tested.
constexpr const char* kDialogs[] = {"WaveDevBox",   "ExtProgramsBox", "DefDirBox", "BatchOptBox",
                                    "DefPromptBox", "DefGroupBox",    "WaveInBox", "ConvertOptBox",
                                    "InputOptBox",  "TonesBox"};

// Needs an a and a b in scope. The field is turned into text as written, so a failing slot is
// reported as "programs[i].name", without the value of i.
#define SAME(field) require(a.field == b.field, "saving and loading changed " #field)

// Here a is the state before saving and b the state after loading again. The exceptions look at a
// alone, because it decides what gets written. A new setting needs its own line here or its loss
// goes unnoticed.
void requireSame(const Settings& a, const Settings& b) {
    SAME(deviceIn);
    SAME(deviceOut);
    for (size_t i = 0; i < a.programs.size(); ++i) {
        // Only a configured slot is saved; an empty path is configured when read but removed
        // when saved.
        if (!a.programs[i].configured() || a.programs[i].fileName.empty()) continue;
        SAME(programs[i].fileName);
        SAME(programs[i].name);
        SAME(programs[i].comLine);
    }
    SAME(waveDirectory);
    SAME(phoneDirectory);
    SAME(phoneExtensions);
    SAME(changeWave);
    SAME(changePhone);
    SAME(saveWave);
    SAME(savePhone);
    SAME(batchFrom);
    SAME(batchTo);
    SAME(batchLog);
    // Saved as "[None]" when empty, which reads back differently for each of the two.
    if (!a.promptDirectory.empty()) SAME(promptDirectory);
    if (!a.promptText.empty()) SAME(promptText);
    SAME(indexedDirectory);
    SAME(indexedExtension);
    SAME(promptRate);
    SAME(indexRate);
    SAME(indexNr);
    SAME(promptRes);
    SAME(recordRate);
    SAME(recordResolution);
    SAME(convertFormat);
    SAME(convertRate);
    SAME(inputFormat);
    SAME(inputRate);
    SAME(dtmfToneLength);
    SAME(dtmfSilenceLength);
    SAME(dtmfToneAmplitude);
    SAME(dtmfInterLength);
    SAME(headerLength);
    SAME(trailerLength);
    SAME(silenceThreshold);
    SAME(volumeNorm);
}

#undef SAME

}  // namespace

// The comparison starts from the first load and not from the raw bytes, so saving may rewrite the
// text of the file as long as the settings read from it stay equal.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const SettingsPaths paths{scratch.file("telvane.ini"), scratch.file("program")};
    fuzz::writeFile(paths.iniPath, data, size);

    const Settings first = loadSettings(paths);
    require(first.iniPath == paths.iniPath && first.programDirectory == paths.programDirectory,
            "the paths changed");
    for (const ExternalProgram& p : first.programs) {
        require(p.name.size() <= 31, "a program name longer than its menu buffer");
        // A configured slot may lack a command line, but not the other way round.
        require(!p.comLine || p.configured(), "a command line for an empty slot");
    }

    // Every call gets the same first settings, so a dialog saved later does not depend on what an
    // earlier one wrote.
    for (const char* dialog : kDialogs)
        require(saveDialogKeys(first, dialog), std::string("saving ") + dialog + " failed");
    const Settings second = loadSettings(paths);
    requireSame(first, second);
    // Runs after the comparison, so nothing it writes can hide or cause a difference there.
    require(saveDirectoriesAtExit(second), "saving at exit failed");

    scratch.finish("settings loading");
    return 0;
}
