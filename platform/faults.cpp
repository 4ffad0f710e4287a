/*
 * Keeps one process-wide plan, shared by all threads, of which call of each operation is to go
 * wrong. check numbers the calls of each operation and compares the number with the planned one;
 * arm and reset write the plan and switch the counting on, after which it stays on.
 */
#include "platform/faults.h"

#include <atomic>

namespace telvane::platform {
namespace {

constexpr int kOps = static_cast<int>(FaultOp::Count);

struct Plan {
    // Read by every call on every thread: kept off the counters' line, which only a test that
    // armed or reset the injector ever writes.
    alignas(64) std::atomic<bool> counting{false};
    alignas(64) std::atomic<long> calls[kOps]{};
    std::atomic<long> failAt[kOps]{};
    std::atomic<bool> shortResult[kOps]{};
    std::atomic<bool> armed{false};
};

Plan& plan() {
    static Plan p;
    return p;
}

}  // namespace

void FaultInjector::arm(FaultOp op, long n, bool shortResult) {
    const int i = static_cast<int>(op);
    // The count is not restarted here: after five counted calls, n = 6 hits the next one.
    plan().failAt[i] = n;
    plan().shortResult[i] = shortResult;
    plan().armed = true;
    plan().counting = true;
}

void FaultInjector::reset() {
    Plan& p = plan();
    for (int i = 0; i < kOps; ++i) {
        p.calls[i] = 0;
        p.failAt[i] = 0;
        p.shortResult[i] = false;
    }
    p.armed = false;
    p.counting = true;
}

long FaultInjector::calls(FaultOp op) { return plan().calls[static_cast<int>(op)]; }

FaultInjector::Outcome FaultInjector::check(FaultOp op) {
    Plan& p = plan();
    if (!p.counting.load(std::memory_order_relaxed)) return Outcome::Proceed;
    const int i = static_cast<int>(op);
    const long n = ++p.calls[i];
    // Equality makes the fault strike once: with 3 planned, call 4 proceeds again. Counts start at
    // 1, so a planned 0 matches no call.
    if (!p.armed.load(std::memory_order_relaxed) || p.failAt[i] != n) return Outcome::Proceed;
    return p.shortResult[i] ? Outcome::Short : Outcome::Fail;
}

}  // namespace telvane::platform
