// Linked into every test program: the fault walks count the platform's calls from the start.
#include "platform/faults.h"

namespace {
const bool countingPlatformCalls = (telvane::platform::FaultInjector::reset(), true);
}  // namespace
