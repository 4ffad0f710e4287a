#pragma once
// Indexed prompt files: a 24-byte header (capacity, rate, count, reserved), a table of capacity
// 12-byte entries (dataOffset, dataLength, textOffset), then each prompt's phone data followed by
// its zero-terminated text. Group builds one from a prompt script and its phone files; Ungroup
// splits one into numbered phone files and, when asked, a script.

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "stage/stage_host.h"

namespace telvane {

inline constexpr uint32_t kIndexedHeaderSize = 24;
inline constexpr uint32_t kIndexEntrySize = 12;
inline constexpr size_t kIndexedTransfer = 32768;
// The longest text an indexed file's reader takes.
inline constexpr size_t kIndexedTextMax = 143;
inline constexpr uint32_t kIndexedCapacityMax = 65535;

struct IndexEntry {
    uint32_t dataOffset = 0;
    uint32_t dataLength = 0;
    uint32_t textOffset = 0;
};

inline constexpr const char* kGroupCaption = "Group to indexed";
inline constexpr const char* kUngroupCaption = "Ungroup indexed";
// What a run stopped by the user leaves: nothing of its own, and every file as it was.
inline constexpr const char* kGroupCanceled = "Group canceled: no file was changed.";
inline constexpr const char* kUngroupCanceled = "Ungroup canceled: no file was changed.";

// The first extension of a ";"-separated list, as written there.
std::string firstExtension(const std::string& list);
// The file name without its directory and without its last extension.
std::string baseNameOf(const std::string& path);
// dir + "/" + name; an empty directory is the current one.
std::string joinPath(const std::string& dir, const std::string& name);

// The Group dialog's fields and the settings it names files by.
struct GroupParams {
    std::string scriptPath;        // the script to group
    std::string outputDirectory;   // "Save indexed to:"
    uint32_t rate = 6053;          // 6000, 6053, 8000 or 8117
    uint32_t capacity = 512;       // "Max. nr. of prompts:"
    std::string defaultScript;     // [Directories] PromptText: its base name names the output
    std::string phoneExtensions;   // [Extensions] Phone
    std::string indexedExtension;  // [Extensions] Indexed
};

// The dialog's initial values.
GroupParams groupParamsFrom(const Settings& settings);
// The rate button that [Recording] IndexRate selects: 6000, 8000 and 8117 keep theirs, any other
// value is 6053 Hz.
uint32_t groupRateOf(uint32_t indexRate);
// Where Group writes: the output directory, the default script's base name and the indexed
// extension. Without a default script the grouped script's base name serves.
std::string groupOutputPath(const GroupParams& params);

struct GroupResult {
    bool ok = false;
    std::string message;  // the text of the message box on failure
    std::string detail;   // the file concerned, when there is one
    bool closeDialog = false;
    std::string indexedPath;  // the file written
    uint32_t count = 0;
    bool canceled = false;  // stopped by the host; message is kGroupCanceled
};

// Parses the script in step with writing; on any failure, and when the host asks it to stop
// (between blocks), no indexed file is left and an existing one of that name is kept as it was.
// Progress follows the script.
GroupResult GroupToIndexed(const GroupParams& params, RunHost& host);
GroupResult GroupToIndexed(const GroupParams& params);

// The Ungroup dialog's fields.
struct UngroupParams {
    std::string indexedPath;
    std::string outputDirectory;
    bool writeScript = false;
    std::string phoneExtensions;  // [Extensions] Phone
};

// The dialog's initial values: the default script's directory.
UngroupParams ungroupParamsFrom(const Settings& settings);
// The first four characters of the indexed file's base name.
std::string ungroupPrefix(const std::string& indexedPath);

struct UngroupResult {
    bool ok = false;  // every prompt of the table was extracted whole and every file written
    std::string message;
    std::string detail;
    bool closeDialog = true;
    // One line per entry skipped or text cut for damage, and per text whose line breaks became
    // spaces.
    std::vector<std::string> notes;
    std::vector<std::string> written;  // the prompt files, then the script
    bool canceled = false;             // stopped by the host; message is kUngroupCanceled
};

// Entries whose offset or length is 0 hold no prompt and are passed over; entries that point
// outside the file are skipped and noted. Stops at the first output that cannot be created or
// written, keeping the files already written. A stop request (seen between blocks) removes the
// prompt files it made and leaves those it would have replaced as they were.
// Progress follows the table.
UngroupResult UngroupIndexed(const UngroupParams& params, RunHost& host);
UngroupResult UngroupIndexed(const UngroupParams& params);

// What a finished Group or Ungroup made, and where.
std::string groupSummaryText(const GroupResult& result);
std::string ungroupSummaryText(const UngroupParams& params, const UngroupResult& result);
// Prompt files an Ungroup wrote (the script not counted).
size_t promptFilesWritten(const UngroupParams& params, const UngroupResult& result);

}  // namespace telvane
