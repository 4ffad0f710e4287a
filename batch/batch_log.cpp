/*
 * Builds the strings a batch run shows or writes to its log, from the arguments alone: no file is
 * opened and no state is kept. A run takes the first line, then one line per finished file, then
 * the closing line, and writes them as they come, since they carry their own CRLF. Output names
 * take two steps: the extension once for the format, then the name for each input.
 */
#include "batch/batch_log.h"

#include <cstdio>

#include "sound/sound_format.h"

namespace telvane {

const char* endingMessage(BatchEnding ending) {
    switch (ending) {
        case BatchEnding::Normal:
        case BatchEnding::Stopped:
            return "";
        case BatchEnding::NoTempSpace:
            return "Disk for temporary storage is\r\nnearly full. Aborting conversion";
        case BatchEnding::NoOutputSpace:
            return "Disk for output storage is\r\nnearly full. Aborting conversion";
        case BatchEnding::MemoryErrors:
            return "Too many memory errors.\r\nAborting conversion";
        case BatchEnding::FileErrors:
            return "Too many file errors.\r\nAborting conversion";
        case BatchEnding::LogWriteFailed:
            return "Error writing to the log file.\r\nDisk full? Aborting batch conversion";
        case BatchEnding::WindowFailed:
            return "Could not open the Batch\r\nconversion window. Aborting.";
        case BatchEnding::NoMemory:
            return "Memory allocation error. Close\r\nsome applications and try again.";
        case BatchEnding::LogOpenFailed:
            return "Error opening the log file.\r\nDisk full or invalid filename.";
        case BatchEnding::LogIsAFileOfTheRun:
            return "The log file is an input or an output\r\nof the batch. Choose another log "
                   "file.";
    }
    // Reached only by a value outside the enum. With no default above, a compiler can warn when a
    // new ending lacks its text.
    return "";
}

std::string logDate(const std::tm& t) {
    char text[16];
    // tm_mon counts from 0 and tm_year from 1900, so a tm_year of 125 gives 2025 and prints "25".
    // The remainders keep each field short enough for the buffer.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  (t.tm_year + 1900) % 100);
    return text;
}

std::string logTime(const std::tm& t) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.tm_hour % 100, t.tm_min % 100,
                  t.tm_sec % 100);
    return text;
}

std::string logFirstLine(const std::tm& t) {
    return "Telvane: Batch conversion - " + logDate(t) + " " + logTime(t) + ".\r\n\r\n";
}

std::string shownName(const std::string& name) {
    std::string shown;
    shown.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // C1 in UTF-8 is 0xC2 followed by 0x80 to 0x9F. A byte of that range after another lead
        // byte is part of a printable character and must stay.
        const bool c1 = c == 0xC2 && i + 1 < name.size() &&
                        static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c < 0x20 || c == 0x7F || c1) {
            shown += '?';
            // Both bytes of the pair become one "?": "a", 0xC2, 0x85, "b" is shown as "a?b".
            if (c1) ++i;
        } else {
            shown += name[i];
        }
    }
    return shown;
}

std::string logConvertedLine(const std::string& input, const std::string& output) {
    return shownName(input) + " : Conversion OK, saved to " + shownName(output) + ".\r\n";
}

std::string logConvertedLine(const std::string& input, const std::string& output,
                             const std::optional<double>& limitedToDbov) {
    // Without a level note the line is the plain one.
    if (!limitedToDbov) return logConvertedLine(input, output);
    char note[96];
    std::snprintf(note, sizeof note, " Level held at %.1f dBov by the peak ceiling.",
                  *limitedToDbov);
    return input + " : Conversion OK, saved to " + output + "." + note + "\r\n";
}

std::string logRefusedLine(const std::string& input, const std::string& errorText) {
    // The stars set a file refused before conversion apart from one that failed later. errorText
    // brings its own full stop, as in "WAV: File open error. Conversion aborted."
    return "*** " + shownName(input) + " : " + errorText + " Conversion aborted.\r\n";
}

std::string logAbortedLine(const std::string& input, const std::string& errorText) {
    return shownName(input) + " : " + errorText + " Conversion aborted.\r\n";
}

std::string logClosingLine(BatchEnding ending, int converted, int attempted, const std::tm& t) {
    const std::string when = " - " + logDate(t) + " " + logTime(t) + ".\r\n";
    switch (ending) {
        case BatchEnding::Normal:
            return "\r\nConversion done for " + std::to_string(converted) + " out of " +
                   std::to_string(attempted) + " files" + when;
        case BatchEnding::Stopped:
            return "\r\nConversion canceled by user" + when;
        case BatchEnding::NoTempSpace:
            return "\r\nNo more temp disk space, conversion aborted" + when;
        case BatchEnding::NoOutputSpace:
            return "\r\nNo more output disk space, conversion aborted" + when;
        case BatchEnding::MemoryErrors:
            return "\r\nMemory allocation errors, conversion aborted" + when;
        case BatchEnding::FileErrors:
            return "\r\nRead/Write file errors, conversion aborted" + when;
        // Endings before the first file, and a failed log write, have no closing line. A new
        // ending lands here silently unless it gets a case.
        default:
            return "";
    }
}

std::string outputExtension(int outputFormatId, const std::string& phoneExtensions) {
    if (outputFormatId == ids::kOutWave) return ".WAV";
    std::string ext = ownOutputExtension(outputFormatId);
    // Without a ";" find gives npos and substr takes the whole list; "vox;pcm" gives ".vox",
    // upper-cased below.
    if (ext.empty()) ext = "." + phoneExtensions.substr(0, phoneExtensions.find(';'));
    // ASCII letters only, so the locale cannot change an output name.
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return ext;
}

std::string outputNameOf(const std::string& name, const std::string& extension) {
    // Only the last extension goes: "a.b.vox" with ".WAV" gives "a.b.WAV". Without a dot, rfind
    // gives npos and the whole name is kept.
    return name.substr(0, name.rfind('.')) + extension;
}

}  // namespace telvane
