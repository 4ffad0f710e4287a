#include "platform/vector_units.h"

// glibc's header is C and spells bool _Bool, which clang's C++ (the fuzz build) does not know.
#if defined(__clang__)
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#else
#include <sys/platform/x86.h>
#endif

#include <atomic>

namespace telvane::platform {
namespace {

// What the C library found when it started (and uses to pick its own routines): asking the
// compiler's run-time instead would have it query the processor again at every start.
bool detect() { return CPU_FEATURE_ACTIVE(AVX2); }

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
