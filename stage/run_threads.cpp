/*
 * Shares one process-wide count of extra threads among leases. The limit, less one for the run's
 * own thread, bounds what a lease may add to that count, and its destructor takes the same number
 * off again.
 */
#include "stage/run_threads.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

namespace telvane {
namespace {

std::atomic<unsigned> limit{0};   // 0: none set
std::atomic<unsigned> leased{0};  // threads taken beside the runs' own

unsigned machineThreads() {
    static const unsigned threads = [] {
        // The whole text must be a number above zero: "8x" is ignored, and 5000 is cut to 1024.
        if (const char* text = std::getenv("TELVANE_THREADS")) {
            char* end = nullptr;
            const unsigned long n = std::strtoul(text, &end, 10);
            if (end != text && *end == '\0' && n > 0)
                return static_cast<unsigned>(std::min(n, 1024ul));
        }
        return std::max(1u, std::thread::hardware_concurrency());
    }();
    return threads;
}

}  // namespace

unsigned runThreads() {
    const unsigned set = limit.load();
    return set > 0 ? set : machineThreads();
}

unsigned spareThreads() {
    const unsigned spare = runThreads() - 1;
    const unsigned taken = leased.load();
    // A limit lowered while leases are out can leave taken above spare; the test keeps the
    // unsigned subtraction from wrapping.
    return taken < spare ? spare - taken : 0;
}

RunThreadLimit::RunThreadLimit(unsigned threads)
    : previous_(limit.exchange(std::max(1u, threads))) {}

RunThreadLimit::~RunThreadLimit() { limit.store(previous_); }

ThreadLease::ThreadLease(unsigned wanted) : count_(0) {
    unsigned taken = leased.load();
    for (;;) {
        const unsigned spare = runThreads() - 1;
        // With a limit of 4 and 1 leased, a wish for 5 gets 2.
        const unsigned n = taken < spare ? std::min(wanted, spare - taken) : 0;
        if (n == 0) return;
        // A failed exchange reloads taken, and the share is worked out afresh.
        if (leased.compare_exchange_weak(taken, taken + n)) {
            count_ = n;
            return;
        }
    }
}

ThreadLease::~ThreadLease() {
    if (count_ > 0) leased.fetch_sub(count_);
}

}  // namespace telvane
