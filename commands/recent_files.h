#pragma once
// The files opened last, newest first, for File > Recent files. They live in a [Recent] section
// of the settings file of their own (File1..File8), which the settings of the dialogs never
// touch, so a settings file stays readable both ways.

#include <string>
#include <vector>

namespace telvane {

inline constexpr size_t kRecentFileCount = 8;
inline constexpr const char* kRecentSection = "Recent";

// The list in the settings file at iniPath: File1 first, empty and repeated entries skipped.
std::vector<std::string> loadRecentFiles(const std::string& iniPath);
// Writes the list as File1..File8 (keys beyond it removed). False when the file cannot be
// written.
bool saveRecentFiles(const std::string& iniPath, const std::vector<std::string>& files);

// path in front, an earlier entry of it dropped, at most kRecentFileCount kept.
std::vector<std::string> withRecentFile(std::vector<std::string> files, const std::string& path);
// The entries whose file is still there.
std::vector<std::string> existingRecentFiles(const std::vector<std::string>& files);

// The file type (1 wave, 2 phone, 3 all files) of the Open dialog a path from outside stands
// for: by its extension, the phone ones those of [Extensions] Phone.
int fileTypeOfName(const std::string& path, const std::string& phoneExtensions);

}  // namespace telvane
