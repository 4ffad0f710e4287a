#pragma once
// The files a run has made and not yet finished with: temporary files and outputs written beside
// their targets. A signal that ends the process removes them, so an interrupted command leaves
// nothing behind.

#include <string>

namespace telvane::platform {

void registerLiveFile(const std::string& path);
void unregisterLiveFile(const std::string& path);

// Removes every registered file. Safe to call from a signal handler.
void removeLiveFiles() noexcept;

// Installs handlers for SIGINT, SIGTERM and SIGHUP that remove the live files and then end the
// process as the signal would have.
void removeLiveFilesOnTermination();

}  // namespace telvane::platform
