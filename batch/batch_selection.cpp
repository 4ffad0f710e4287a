#include "batch/batch_selection.h"

#include <algorithm>
#include <filesystem>

#include "platform/file.h"

namespace telvane {

namespace fs = std::filesystem;

BatchSelection BatchSelection::allFilesOf(std::string directory) {
    BatchSelection s;
    s.directory = std::move(directory);
    s.allFiles = true;
    return s;
}

BatchSelection BatchSelection::filesOf(std::string directory, std::vector<std::string> names) {
    BatchSelection s;
    s.directory = std::move(directory);
    s.names = std::move(names);
    return s;
}

BatchSelection BatchSelection::oneFile(const std::string& path) {
    return filesOf(platform::directoryOf(path), {platform::fileNameOf(path)});
}

std::vector<std::string> ordinaryFilesOf(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(directory.empty() ? "." : directory, ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.') continue;  // hidden, and our own side files
        // The type the directory read gave; only a link or an unknown type costs a stat.
        std::error_code statError;
        if (!it->is_regular_file(statError) || statError) continue;
        names.push_back(name);
    }
    // The order of the file system is no order a user can follow in the log.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace telvane
