#pragma once
// Libraries of ours that only some commands need (the sound devices, the DTMF receiver) are
// loaded when first used, so that every other command starts without them and the libraries
// they pull in. Each exports one C function that returns a table beginning with the table's
// size as it was built; a stale or missing library gives nullptr.

#include <cstdint>
#include <string>

namespace telvane::platform {

// Found beside the program (../lib, where it is built and where it is installed), else by file
// name through the program's run path. Loaded once per name and kept for the life of the
// process.
const void* loadRunTimeLibrary(const char* file, const char* entry, uint32_t tableSize);

template <typename Table>
const Table* runTimeLibrary(const char* file, const char* entry) {
    return static_cast<const Table*>(loadRunTimeLibrary(file, entry, sizeof(Table)));
}

// For tests: while one lives, libraries are looked for in directory alone and none loaded before
// is handed out, so that a directory without them stands for a system that lacks them.
class RunTimeLibrariesFrom {
  public:
    explicit RunTimeLibrariesFrom(std::string directory);
    ~RunTimeLibrariesFrom();
    RunTimeLibrariesFrom(const RunTimeLibrariesFrom&) = delete;
    RunTimeLibrariesFrom& operator=(const RunTimeLibrariesFrom&) = delete;
};

}  // namespace telvane::platform
