#pragma once
// The texts of a batch run: its log lines, its output names and the messages of its endings.

#include <ctime>
#include <optional>
#include <string>

namespace telvane {

enum class BatchEnding {
    Normal,
    Stopped,
    NoTempSpace,
    NoOutputSpace,
    MemoryErrors,
    FileErrors,
    LogWriteFailed,
    // Endings before the first file.
    WindowFailed,
    NoMemory,
    LogOpenFailed,
    LogIsAFileOfTheRun,
};

// The message box of an ending; empty for the normal end and a stop.
const char* endingMessage(BatchEnding ending);

// MM/DD/YY and HH:MM:SS.
std::string logDate(const std::tm& t);
std::string logTime(const std::tm& t);

std::string logFirstLine(const std::tm& t);
// A file name as the log and the status line show it: every control character (C0, DEL, and
// C1 in UTF-8) becomes "?", so that a name can neither write lines of its own into the log nor
// drive a terminal. The file keeps its name.
std::string shownName(const std::string& name);
std::string logConvertedLine(const std::string& input, const std::string& output);
// The same, noting that levelling stopped at limitedToDbov because of the peak ceiling.
std::string logConvertedLine(const std::string& input, const std::string& output,
                             const std::optional<double>& limitedToDbov);
std::string logRefusedLine(const std::string& input, const std::string& errorText);
std::string logAbortedLine(const std::string& input, const std::string& errorText);
// The closing line of an ending that has one; empty for the others.
std::string logClosingLine(BatchEnding ending, int converted, int attempted, const std::tm& t);

// ".WAV" for wave output, else the first phone extension upper-cased after a dot ("." alone
// when the list is empty).
std::string outputExtension(int outputFormatId, const std::string& phoneExtensions);
// The name without its extension (the text before its last "."), then extension.
std::string outputNameOf(const std::string& name, const std::string& extension);

}  // namespace telvane
