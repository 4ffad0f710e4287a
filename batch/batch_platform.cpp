/*
 * Default answers to a run's questions about disk space and time, given by one shared instance.
 */
#include "batch/batch_platform.h"

#include "platform/file.h"

namespace telvane {

std::optional<uint64_t> BatchPlatform::freeSpace(const std::string& directory) {
    return platform::freeSpace(directory);
}

std::tm BatchPlatform::localTime() {
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    // Fills the caller's own struct, not a static one.
    localtime_r(&now, &t);
    return t;
}

BatchPlatform& BatchPlatform::system() {
    static BatchPlatform p;
    return p;
}

}  // namespace telvane
