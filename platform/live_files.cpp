#include "platform/live_files.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace telvane::platform {
namespace {

// A fixed table: a signal handler may not allocate. More live files than slots (dozens of
// parallel jobs) just go unregistered.
constexpr int kSlots = 256;
constexpr size_t kPathBytes = 1024;

struct Slot {
    std::atomic<int> state{0};  // 0 free, 1 being written, 2 live
    char path[kPathBytes]{};
};

// Zero at load time: a table built at start-up would touch all its pages in every run.
constinit Slot slots[kSlots];

void onTermination(int sig) {
    removeLiveFiles();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// Threads take and free slots one at a time, so no thread reads a path another is writing; the
// signal handler takes no lock and looks only at slots marked live.
std::mutex slotsTaken;

}  // namespace

void registerLiveFile(const std::string& path) {
    if (path.empty() || path.size() >= kPathBytes) return;
    std::lock_guard lock(slotsTaken);
    for (Slot& s : slots) {
        int expected = 0;
        if (!s.state.compare_exchange_strong(expected, 1)) continue;
        std::memcpy(s.path, path.c_str(), path.size() + 1);
        s.state.store(2);
        return;
    }
}

void unregisterLiveFile(const std::string& path) {
    if (path.empty()) return;
    std::lock_guard lock(slotsTaken);
    for (Slot& s : slots) {
        if (s.state.load() != 2 || std::strcmp(s.path, path.c_str()) != 0) continue;
        int expected = 2;
        if (s.state.compare_exchange_strong(expected, 1)) s.state.store(0);
        return;
    }
}

void removeLiveFiles() noexcept {
    for (Slot& s : slots)
        if (s.state.load() == 2) ::unlink(s.path);
}

void removeLiveFilesOnTermination() {
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace telvane::platform
