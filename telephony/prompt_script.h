#pragma once
// Prompt scripts: "BEGIN SCRIPT", an empty line, prompts (a name line, text lines, an empty line)
// and "END SCRIPT". One reader serves the Prompter and Group; Ungroup writes them.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file.h"

namespace telvane {

enum class ScriptUse { Prompter, Group };

struct PromptEntry {
    std::string name;  // upper case; safe as a file name in the script's directory
    // Group: the first text line. Prompter: the text lines joined by single spaces.
    std::string text;
};

struct PromptScript {
    std::vector<PromptEntry> prompts;
};

enum class ScriptFault {
    None,
    CannotOpen,
    Memory,
    NoLineEnd,      // no LF before the end of the text
    NotPromptFile,  // first line is not BEGIN SCRIPT
    Corrupt,
    UnsafeName,  // a name that cannot name a file of its own in the script's directory
    Empty,       // Group: no prompt before END SCRIPT
};

// The message of a fault; UnsafeName carries the line of the name.
std::string scriptMessage(ScriptFault fault, size_t line = 0);

// A prompt name names a file of its own in the script's directory: not empty, no leading ".",
// no path separator ("/" or "\"), no control character (a stray CR included).
bool isSafePromptName(const std::string& name);

// Reads a script one prompt at a time, so that Group can write as it goes.
class PromptScriptReader {
  public:
    explicit PromptScriptReader(ScriptUse use) : use_(use) {}

    // Loads the file and checks the first two lines.
    bool open(const std::string& path);
    enum class Step { Prompt, End, Error };
    // The next prompt, or End at END SCRIPT (Error with fault Empty for Group when no prompt
    // came before it).
    Step next(PromptEntry& entry);

    ScriptFault fault() const { return fault_; }
    std::string message() const { return scriptMessage(fault_, faultLine_); }
    // Prompts returned so far.
    size_t count() const { return count_; }
    // How far through the script the reader is, 0..100.
    int percentRead() const {
        return end_ == 0 ? 100 : static_cast<int>(std::min(pos_, end_) * 100 / end_);
    }

  private:
    enum class Line { Ok, RunsOut };
    // The line at the read position: its length counts a final CR, which is then removed.
    Line readLine(std::string& text, size_t& length);
    bool fail(ScriptFault fault);

    ScriptUse use_;
    platform::Buffer text_;
    size_t end_ = 0;  // the first zero byte
    size_t pos_ = 0;
    size_t line_ = 0;  // lines read, so the number of the last one
    size_t count_ = 0;
    ScriptFault fault_ = ScriptFault::None;
    size_t faultLine_ = 0;
};

struct ScriptParseResult {
    bool ok = false;
    PromptScript script;
    ScriptFault fault = ScriptFault::None;
    std::string message;
};

ScriptParseResult ParsePromptScript(const std::string& path, ScriptUse use);

// A line break in a name or text would start a line of its own in the script: each CR and LF
// becomes a space. True when something was replaced.
bool flattenScriptLine(std::string& text);

enum class ScriptWrite { Ok, CannotCreate, WriteError };

// A prompt as Ungroup hands it to the writer: an indexed file's prompt may have no text at all,
// which is not the same as an empty one.
struct ScriptPrompt {
    std::string name;
    std::optional<std::string> text;
};

// Writes the script as Ungroup does: BEGIN SCRIPT, each prompt's name, text, "--" and an empty
// line, END SCRIPT; a prompt without text gets "--". Line breaks inside names and texts are
// flattened. An existing file is replaced only when the new one is complete.
ScriptWrite WritePromptScript(const std::string& path, const std::vector<ScriptPrompt>& prompts);

}  // namespace telvane
