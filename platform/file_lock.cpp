/*
 * Ties an exclusive flock to an open descriptor: acquire gives up any earlier lock, opens or
 * creates the file and tries the lock without waiting, and release ends it by closing the
 * descriptor.
 */
#include "platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvane::platform {

FileLock::Result FileLock::acquire(const std::string& path) {
    release();
    struct stat st {};
    const bool existed = ::stat(path.c_str(), &st) == 0;
    // Devices and pipes are shared by nature; a lock on them would only stop other users.
    if (existed && !S_ISREG(st.st_mode)) return Result::Unavailable;
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return Result::Unavailable;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        // Read before close, which may overwrite errno.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        // A file that was absent before is removed again, but not when another holder has it
        // locked.
        if (!busy && !existed) ::unlink(path.c_str());
        return busy ? Result::Busy : Result::Unavailable;
    }
    fd_ = fd;
    created_ = !existed;
    return Result::Held;
}

void FileLock::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    created_ = false;
}

}  // namespace telvane::platform
