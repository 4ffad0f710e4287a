#include "platform/live_files.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

namespace telvane::platform {
namespace {

// A list that only grows: a signal handler may neither allocate nor lock, so it walks entries
// that are never freed. A free entry is taken again by a path that fits it.
struct Entry {
    std::atomic<bool> live{false};
    char* path = nullptr;
    size_t capacity = 0;
    Entry* next = nullptr;  // set before the entry is published
};

std::atomic<Entry*> entries{nullptr};

// Paths are written only under this lock and only inside a LiveFileCreation, which a termination
// waits out; the handler reads an entry's path only once it is marked live.
std::mutex entriesTaken;

// Threads making a file now, and whether a termination has begun.
std::atomic<int> creating{0};
std::atomic<bool> terminating{false};
thread_local int creationDepth = 0;

constexpr int kTerminationSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t terminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : kTerminationSignals) sigaddset(&set, sig);
    return set;
}

// The lock is never held by a thread a termination handler runs on: the handler waits for
// threads that may be waiting for the lock.
class SignalsWait {
  public:
    SignalsWait() {
        const sigset_t set = terminationSignals();
        ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~SignalsWait() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  private:
    sigset_t previous_{};
};

// A file being made when the signal came is registered before the handler looks; a file that
// would be made afterwards is not made. A creation stuck in the file system does not hold the
// end for ever.
void waitForCreations() noexcept {
    terminating.store(true);
    const timespec pause{0, 1000000};
    for (int i = 0; i < 5000 && creating.load() > 0; ++i) ::nanosleep(&pause, nullptr);
}

void onTermination(int sig) {
    waitForCreations();
    removeLiveFiles();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void onWriteSignal(int) {}

}  // namespace

LiveFileCreation::LiveFileCreation() {
    if (creationDepth++ > 0) return;
    outermost_ = true;
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous_);
    creating.fetch_add(1);
    if (terminating.load()) {
        // The process is ending on another thread, which removes what is registered: make
        // nothing more.
        creating.fetch_sub(1);
        for (;;) ::pause();
    }
}

LiveFileCreation::~LiveFileCreation() {
    if (--creationDepth > 0 || !outermost_) return;
    creating.fetch_sub(1);
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

bool registerLiveFile(const std::string& path) {
    if (path.empty()) return true;
    LiveFileCreation making;
    std::lock_guard lock(entriesTaken);
    Entry* entry = nullptr;
    for (Entry* e = entries.load(); e != nullptr && entry == nullptr; e = e->next)
        if (!e->live.load() && e->capacity > path.size()) entry = e;
    if (entry == nullptr) {
        entry = new (std::nothrow) Entry;
        if (entry == nullptr) return false;
        entry->capacity = path.size() < 256 ? 256 : path.size() + 1;
        entry->path = new (std::nothrow) char[entry->capacity];
        if (entry->path == nullptr) {
            delete entry;
            return false;
        }
        std::memcpy(entry->path, path.c_str(), path.size() + 1);
        entry->live.store(true);
        entry->next = entries.load();
        entries.store(entry);
        return true;
    }
    std::memcpy(entry->path, path.c_str(), path.size() + 1);
    entry->live.store(true);
    return true;
}

void unregisterLiveFile(const std::string& path) {
    if (path.empty()) return;
    SignalsWait quiet;
    std::lock_guard lock(entriesTaken);
    for (Entry* e = entries.load(); e != nullptr; e = e->next) {
        if (!e->live.load() || std::strcmp(e->path, path.c_str()) != 0) continue;
        e->live.store(false);
        return;
    }
}

void removeLiveFiles() noexcept {
    for (Entry* e = entries.load(); e != nullptr; e = e->next)
        if (e->live.load()) ::unlink(e->path);
}

void removeLiveFilesOnTermination() {
    struct sigaction sa {};
    sa.sa_handler = onTermination;
    sigemptyset(&sa.sa_mask);
    // One termination at a time: a second signal waits until the first has ended the process.
    for (int sig : kTerminationSignals) sigaddset(&sa.sa_mask, sig);
    for (int sig : kTerminationSignals) ::sigaction(sig, &sa, nullptr);
    // A handler rather than SIG_IGN: programs this one starts get the default back.
    struct sigaction write {};
    write.sa_handler = onWriteSignal;
    sigemptyset(&write.sa_mask);
    write.sa_flags = SA_RESTART;
    for (int sig : {SIGPIPE, SIGXFSZ}) ::sigaction(sig, &write, nullptr);
}

}  // namespace telvane::platform
