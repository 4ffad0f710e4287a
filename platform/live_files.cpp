#include "platform/live_files.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>

namespace telvane::platform {
namespace {

// A list that only grows: a signal handler may neither allocate nor lock, so it walks entries
// that are never freed. A free entry is taken again by a path that fits it.
enum EntryState { kFree, kReserved, kLive };

struct Entry {
    std::atomic<int> state{kFree};
    char* path = nullptr;
    size_t capacity = 0;
    Entry* next = nullptr;  // set before the entry is published
};

std::atomic<Entry*> entries{nullptr};
// Counted up before an entry is freed: while it is 0 a new entry is made without a walk, so a run
// that holds thousands of files at once does not walk them all for each new one.
std::atomic<size_t> freeEntries{0};

// The live entries by their path's hash, for unregistering; under entriesTaken. The handler walks
// the list, never this.
std::unordered_multimap<size_t, Entry*>& liveByHash() {
    static auto* map = new std::unordered_multimap<size_t, Entry*>;
    return *map;
}

size_t pathHash(const char* path) noexcept {
    size_t h = 14695981039346656037u;
    for (; *path != '\0'; ++path) h = (h ^ static_cast<unsigned char>(*path)) * 1099511628211u;
    return h;
}

// Entries are taken and forgotten under this lock. A path is written only into a reserved entry,
// inside a LiveFileCreation, which a termination waits out; the handler reads live entries only.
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

// Scopes on this thread that hold the termination signals back. Only the outermost changes the
// mask: a file's making nests three of them.
thread_local int signalsHeld = 0;

void holdSignals(sigset_t& previous) {
    if (signalsHeld++ > 0) return;
    const sigset_t set = terminationSignals();
    ::pthread_sigmask(SIG_BLOCK, &set, &previous);
}

void releaseSignals(const sigset_t& previous) {
    if (--signalsHeld == 0) ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

// The lock is never held by a thread a termination handler runs on: the handler waits for
// threads that may be waiting for the lock.
class SignalsWait {
  public:
    SignalsWait() { holdSignals(previous_); }
    ~SignalsWait() { releaseSignals(previous_); }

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

void onTermination(int sig) { endRemovingLiveFiles(sig); }

void onWriteSignal(int) {}

}  // namespace

LiveFileCreation::LiveFileCreation() {
    if (creationDepth++ > 0) return;
    outermost_ = true;
    holdSignals(previous_);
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
    releaseSignals(previous_);
}

LiveFileEntry::LiveFileEntry(size_t pathLength) {
    holdSignals(held_);
    SignalsWait quiet;
    std::lock_guard lock(entriesTaken);
    for (Entry* e = freeEntries.load() > 0 ? entries.load() : nullptr; e != nullptr; e = e->next) {
        if (e->state.load() == kFree && e->capacity > pathLength) {
            e->state.store(kReserved);
            freeEntries.fetch_sub(1);
            entry_ = e;
            return;
        }
    }
    auto* e = new (std::nothrow) Entry;
    if (e == nullptr) return;
    e->capacity = pathLength < 256 ? 256 : pathLength + 1;
    e->path = new (std::nothrow) char[e->capacity];
    if (e->path == nullptr) {
        delete e;
        return;
    }
    e->path[0] = '\0';
    e->state.store(kReserved);
    e->next = entries.load();
    entries.store(e);
    entry_ = e;
}

LiveFileEntry::~LiveFileEntry() {
    if (entry_ != nullptr && !live_) {
        freeEntries.fetch_add(1);
        static_cast<Entry*>(entry_)->state.store(kFree);
    }
    releaseSignals(held_);
}

void LiveFileEntry::markLive(const char* path) noexcept {
    auto* e = static_cast<Entry*>(entry_);
    if (e == nullptr) return;
    const size_t length = std::strlen(path);
    if (length >= e->capacity) return;
    std::memcpy(e->path, path, length + 1);
    SignalsWait quiet;
    std::lock_guard lock(entriesTaken);
    try {
        liveByHash().emplace(pathHash(path), e);
    } catch (const std::bad_alloc&) {
        return;  // not live: the entry stays reserved and is freed with its owner
    }
    e->state.store(kLive);
    live_ = true;
}

bool registerLiveFile(const std::string& path) {
    if (path.empty()) return true;
    LiveFileEntry entry(path.size());
    if (!entry.ok()) return false;
    LiveFileCreation making;
    entry.markLive(path.c_str());
    return true;
}

void unregisterLiveFile(const std::string& path) {
    if (path.empty()) return;
    SignalsWait quiet;
    std::lock_guard lock(entriesTaken);
    auto [first, last] = liveByHash().equal_range(pathHash(path.c_str()));
    for (auto it = first; it != last; ++it) {
        Entry* e = it->second;
        if (std::strcmp(e->path, path.c_str()) != 0) continue;
        liveByHash().erase(it);
        freeEntries.fetch_add(1);
        e->state.store(kFree);
        return;
    }
}

void endRemovingLiveFiles(int sig) noexcept {
    waitForCreations();
    removeLiveFiles();
    ::signal(sig, SIG_DFL);
    // The signal waits while its handler runs: let it through, then make sure of the end.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(sig);
    ::_exit(128 + sig);
}

void removeLiveFiles() noexcept {
    for (Entry* e = entries.load(); e != nullptr; e = e->next)
        if (e->state.load() == kLive) ::unlink(e->path);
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
