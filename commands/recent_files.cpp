/*
 * Keeps a short list of paths in the settings file and works out new versions of it. The list
 * itself travels with the caller: loadRecentFiles reads it, withRecentFile and existingRecentFiles
 * return changed copies, and nothing reaches the disk until saveRecentFiles. Separately,
 * fileTypeOfName matches a file name against the patterns of the Open dialog.
 */
#include "commands/recent_files.h"

#include <algorithm>
#include <cctype>

#include "platform/file.h"
#include "platform/ini_file.h"
#include "sound/open_sound.h"

namespace telvane {
namespace {

std::string keyOf(size_t n) { return "File" + std::to_string(n + 1); }

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes above 127 have where char is signed.
std::string lowered(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// "*.vox" against a file name, without regard to case.
bool matchesPattern(const std::string& name, const std::string& pattern) {
    // Dropping only the star keeps the dot: "*.vox" becomes ".vox". A name that is nothing but the
    // extension does not match.
    if (pattern.rfind("*.", 0) != 0) return false;
    const std::string extension = lowered(pattern.substr(1));
    return name.size() > extension.size() &&
           lowered(name.substr(name.size() - extension.size())) == extension;
}

}  // namespace

std::vector<std::string> loadRecentFiles(const std::string& iniPath) {
    const platform::IniDocument ini = platform::IniDocument::load(iniPath);
    std::vector<std::string> files;
    // Gaps do not end the list: a, empty, a, b loads as a, b.
    for (size_t n = 0; n < kRecentFileCount; ++n) {
        const std::string path = ini.get(kRecentSection, keyOf(n), "");
        if (!path.empty() && std::find(files.begin(), files.end(), path) == files.end())
            files.push_back(path);
    }
    return files;
}

bool saveRecentFiles(const std::string& iniPath, const std::vector<std::string>& files) {
    platform::IniDocument ini = platform::IniDocument::load(iniPath);
    const platform::IniDocument before = ini;
    for (size_t n = 0; n < kRecentFileCount; ++n) {
        const std::optional<std::string> value =
            n < files.size() ? std::optional<std::string>(files[n]) : std::nullopt;
        // A path the service cannot store (a line break in it) is left out.
        if (!ini.set(kRecentSection, keyOf(n), value)) ini.set(kRecentSection, keyOf(n), {});
    }
    // An unchanged list counts as saved without writing, even where the file could not be written.
    if (ini.text() == before.text()) return true;
    return ini.save(iniPath);
}

std::vector<std::string> withRecentFile(std::vector<std::string> files, const std::string& path) {
    // Removing first means that reopening a listed file moves it to the front without pushing
    // another one out.
    files.erase(std::remove(files.begin(), files.end(), path), files.end());
    files.insert(files.begin(), path);
    if (files.size() > kRecentFileCount) files.resize(kRecentFileCount);
    return files;
}

std::vector<std::string> existingRecentFiles(const std::vector<std::string>& files) {
    std::vector<std::string> kept;
    for (const std::string& f : files)
        if (platform::isRegularFile(f)) kept.push_back(f);
    return kept;
}

int fileTypeOfName(const std::string& path, const std::string& phoneExtensions) {
    const std::string name = platform::fileNameOf(path);
    const std::vector<OpenFileType> types = openFileTypes(phoneExtensions);
    // The last type is left out of the search, as it is the fallback; the index becomes a type
    // number counted from 1.
    for (size_t t = 0; t + 1 < types.size(); ++t)
        for (const std::string& pattern : types[t].patterns)
            if (matchesPattern(name, pattern)) return static_cast<int>(t) + 1;
    return 3;
}

}  // namespace telvane
