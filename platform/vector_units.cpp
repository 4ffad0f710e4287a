#include "platform/vector_units.h"

#include <atomic>

namespace telvane::platform {
namespace {

bool detect() { return __builtin_cpu_supports("avx2") != 0; }

// Relaxed: it is read in every block and only tests change it, between runs.
std::atomic<bool>& enabledFlag() {
    static std::atomic<bool> enabled{detect()};
    return enabled;
}

}  // namespace

bool vectorUnitsEnabled() { return enabledFlag().load(std::memory_order_relaxed); }

bool setVectorUnits(bool enabled) {
    const bool inUse = enabled && detect();
    enabledFlag().store(inUse, std::memory_order_relaxed);
    return inUse;
}

}  // namespace telvane::platform
