#pragma once
// An advisory lock that keeps a file to one writer while it is held (a batch run's log).

#include <string>

namespace telvane::platform {

class FileLock {
  public:
    enum class Result {
        Held,         // ours until release
        Busy,         // another holder has it
        Unavailable,  // no lock taken: not an ordinary file, or it cannot be opened
    };

    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Locks the ordinary file at path, creating it empty when absent (created() tells).
    Result acquire(const std::string& path);
    void release();
    bool created() const { return created_; }

  private:
    int fd_ = -1;
    bool created_ = false;
};

}  // namespace telvane::platform
