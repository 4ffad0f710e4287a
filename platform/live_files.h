#pragma once
// The files a run has made and not yet finished with: temporary files and outputs written beside
// their targets. A signal that ends the process removes them, so an interrupted command leaves
// nothing behind.

#include <signal.h>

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

// Held around the making of a file that is to be registered (from before it is created until it
// is registered): a termination waits for the files in the making before it removes the live
// ones, and no file is made after that. Nests; the termination signals wait meanwhile.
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

}  // namespace telvane::platform
