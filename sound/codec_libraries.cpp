/*
 * Hands out the function tables of the codec libraries, null when one cannot be loaded, with a
 * note on stderr where the caller wants it.
 */
#include "sound/codec_libraries.h"

#include <cstdio>

#include "platform/run_time_library.h"

namespace telvane {
namespace {

template <typename Table>
const Table* loadOnce(const char* file, const char* entry, const char* without) {
    const Table* library = platform::runTimeLibrary<Table>(file, entry);
    // One flag per Table type, so each library has its own. A call with a null without leaves it
    // unset, and a later call can still print.
    static bool told = false;
    if (library == nullptr && without != nullptr && !told) {
        told = true;
        std::fprintf(stderr, "%s cannot be loaded: %s.\n", file, without);
    }
    return library;
}

}  // namespace

const SoundFileLibrary* soundFileLibrary(LibraryNote note) {
    return loadOnce<SoundFileLibrary>(
        kSoundFileLibrary, kSoundFileEntry,
        note == LibraryNote::ByCaller
            ? nullptr
            : "sound files beyond wave and phone files are not read, and no GSM file is written");
}

const G722EncoderLibrary* g722EncoderLibrary() {
    return loadOnce<G722EncoderLibrary>(kG722EncoderLibrary, kG722EncoderEntry, nullptr);
}

}  // namespace telvane
