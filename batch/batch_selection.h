#pragma once
// The input files of a batch run, as the host chose them and as the run reads them.

#include <string>
#include <vector>

namespace telvane {

// Every ordinary file of a directory, or chosen names in one directory. Names are kept apart, so
// they may hold spaces.
struct BatchSelection {
    std::string directory;
    std::vector<std::string> names;  // list mode, in this order
    bool allFiles = false;           // directory mode

    static BatchSelection allFilesOf(std::string directory);
    static BatchSelection filesOf(std::string directory, std::vector<std::string> names);
    // One full path.
    static BatchSelection oneFile(const std::string& path);
};

// The files of a directory that directory mode converts: ordinary, not hidden, by name.
std::vector<std::string> ordinaryFilesOf(const std::string& directory);

}  // namespace telvane
