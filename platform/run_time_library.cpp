#include "platform/run_time_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

namespace telvane::platform {
namespace {

std::string programDirectory() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string{} : exe.substr(0, slash);
}

// Beside the program first, by its full path: the programs that use these libraries have no run
// path (a run path makes the loader search it for every system library too). Then by name,
// through the run path of a program that has one (the tests). A sanitizer's dlopen looks from
// its own library, not from the program, and misses the run path: then the build's folder.
void* openLibrary(const char* file) {
    const std::string installed = programDirectory() + "/../" TELVANE_INSTALL_LIBDIR "/" + file;
    if (void* library = ::dlopen(installed.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    if (void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) return library;
#ifdef TELVANE_BUILD_LIBRARY_DIR
    // Only a program of the build tree: an installed one must not borrow the build's libraries.
    if (programDirectory().starts_with(TELVANE_BUILD_ROOT "/")) {
        const std::string built = std::string(TELVANE_BUILD_LIBRARY_DIR "/") + file;
        if (void* library = ::dlopen(built.c_str(), RTLD_NOW | RTLD_LOCAL)) return library;
    }
#endif
    return nullptr;
}

std::mutex loading;
// Set by RunTimeLibrariesFrom; under loading.
const std::string* onlyDirectory = nullptr;

const void* tableOf(void* library, const char* entry, uint32_t tableSize) {
    if (library == nullptr) return nullptr;
    using Entry = const void* (*)();
    const auto get = reinterpret_cast<Entry>(::dlsym(library, entry));
    const void* answer = get != nullptr ? get() : nullptr;
    return answer != nullptr && *static_cast<const uint32_t*>(answer) == tableSize ? answer
                                                                                   : nullptr;
}

}  // namespace

const void* loadRunTimeLibrary(const char* file, const char* entry, uint32_t tableSize) {
    // Few names, each asked for many times: a short list, searched under one lock.
    struct Loaded {
        const char* file;
        const void* table;
    };
    static Loaded loaded[8];
    static int count = 0;
    std::lock_guard<std::mutex> lock(loading);
    if (onlyDirectory != nullptr) {
        const std::string path = *onlyDirectory + "/" + file;
        return tableOf(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL), entry, tableSize);
    }
    for (int i = 0; i < count; ++i)
        if (std::strcmp(loaded[i].file, file) == 0) return loaded[i].table;
    const void* table = tableOf(openLibrary(file), entry, tableSize);
    if (count < 8) loaded[count++] = {file, table};
    return table;
}

RunTimeLibrariesFrom::RunTimeLibrariesFrom(std::string directory) {
    std::lock_guard<std::mutex> lock(loading);
    onlyDirectory = new std::string(std::move(directory));
}

RunTimeLibrariesFrom::~RunTimeLibrariesFrom() {
    std::lock_guard<std::mutex> lock(loading);
    delete onlyDirectory;
    onlyDirectory = nullptr;
}

}  // namespace telvane::platform
