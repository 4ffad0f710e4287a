#pragma once
// Libraries of ours that only some commands need (the sound devices, the DTMF receiver) are
// loaded when first used, so that every other command starts without them and the libraries
// they pull in. Each exports one C function that returns a table beginning with the table's
// size as it was built; a stale or missing library gives nullptr.

#include <cstdint>

namespace telvane::platform {

// Found beside the program (../lib, where it is built and where it is installed), else by file
// name through the program's run path. Loaded once per name and kept for the life of the
// process.
const void* loadRunTimeLibrary(const char* file, const char* entry, uint32_t tableSize);

template <typename Table>
const Table* runTimeLibrary(const char* file, const char* entry) {
    return static_cast<const Table*>(loadRunTimeLibrary(file, entry, sizeof(Table)));
}

}  // namespace telvane::platform
