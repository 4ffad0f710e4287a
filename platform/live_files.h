#pragma once
// The files a run has made and not yet finished with: temporary files and outputs written beside
// their targets. A signal that ends the process removes them, so an interrupted command leaves
// nothing behind.

#include <signal.h>

#include <cstddef>
#include <string>

namespace telvane::platform {

// Registers a file for removal at termination; any number of files, paths of any length. False
// only when there is no memory left for the entry.
bool registerLiveFile(const std::string& path);
void unregisterLiveFile(const std::string& path);

// Removes every registered file. Safe to call from a signal handler.
void removeLiveFiles() noexcept;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the live files and then end the
// process as the signal would have. SIGPIPE and SIGXFSZ no longer end the process: the write
// that met them fails, and the command reports it as the write failure it is.
void removeLiveFilesOnTermination();

// What the handlers installed above do: waits for the files in the making, removes the live files
// and ends the process by sig. For a handler of one's own. Safe in a signal handler.
[[noreturn]] void endRemovingLiveFiles(int sig) noexcept;

// Held around the making of a file that is to be registered: from the open that makes it until
// it is marked live. A termination waits for the files in the making before it removes the live
// ones, and no file is made after that. Nothing inside may allocate or lock (the handler's thread
// may hold the lock meanwhile); the termination signals wait. Nests.
class LiveFileCreation {
  public:
    LiveFileCreation();
    ~LiveFileCreation();
    LiveFileCreation(const LiveFileCreation&) = delete;
    LiveFileCreation& operator=(const LiveFileCreation&) = delete;

  private:
    sigset_t previous_{};
    bool outermost_ = false;
};

// A place in the table taken before a file is made, so that registering the file once made,
// inside a LiveFileCreation, needs neither memory nor a lock. Given back unless marked live. The
// termination signals wait while it lives (one change of the mask for the whole making): hold
// it only around the making of its file.
class LiveFileEntry {
  public:
    explicit LiveFileEntry(size_t pathLength);
    ~LiveFileEntry();
    LiveFileEntry(const LiveFileEntry&) = delete;
    LiveFileEntry& operator=(const LiveFileEntry&) = delete;

    // False when there was no memory for the place.
    bool ok() const { return entry_ != nullptr; }
    // The file at path (at most pathLength bytes) exists now: a termination removes it.
    void markLive(const char* path) noexcept;

  private:
    sigset_t held_{};
    void* entry_ = nullptr;
    bool live_ = false;
};

}  // namespace telvane::platform
