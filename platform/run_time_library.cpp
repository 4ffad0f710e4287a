#include "platform/run_time_library.h"

#include <dlfcn.h>

#include <cstring>
#include <mutex>

namespace telvane::platform {

const void* loadRunTimeLibrary(const char* file, const char* entry, uint32_t tableSize) {
    // Few names, each asked for many times: a short list, searched under one lock.
    struct Loaded {
        const char* file;
        const void* table;
    };
    static std::mutex mutex;
    static Loaded loaded[8];
    static int count = 0;
    std::lock_guard<std::mutex> lock(mutex);
    for (int i = 0; i < count; ++i)
        if (std::strcmp(loaded[i].file, file) == 0) return loaded[i].table;
    const void* table = nullptr;
    if (void* library = ::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
        using Entry = const void* (*)();
        const auto get = reinterpret_cast<Entry>(::dlsym(library, entry));
        const void* answer = get != nullptr ? get() : nullptr;
        if (answer != nullptr && *static_cast<const uint32_t*>(answer) == tableSize) table = answer;
    }
    if (count < 8) loaded[count++] = {file, table};
    return table;
}

}  // namespace telvane::platform
