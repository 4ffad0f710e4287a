#include "platform/file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/faults.h"
#include "platform/live_files.h"

namespace telvane::platform {
namespace {

using Outcome = FaultInjector::Outcome;

int openWith(const std::string& path, int flags, FaultOp op) {
    if (FaultInjector::check(op) != Outcome::Proceed) {
        errno = EIO;
        return -1;
    }
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens that may make a file do it inside a LiveFileCreation, so that a termination never removes
// a file that is then made again. A device or FIFO is opened outside it: opening a FIFO waits for
// its reader, and the termination signals must reach the process meanwhile.
int openCreating(const std::string& path, int flags) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return openWith(path, flags, FaultOp::Create);
    LiveFileCreation making;
    return openWith(path, flags, FaultOp::Create);
}

// mkstemp on the pattern in name, the file registered as live the moment it exists.
int makeLiveFile(std::vector<char>& name) {
    LiveFileEntry entry(name.size());
    if (!entry.ok()) {
        errno = ENOMEM;
        return -1;
    }
    int fd, error;
    {
        LiveFileCreation making;
        fd = ::mkstemp(name.data());
        error = errno;
        if (fd >= 0) entry.markLive(name.data());
    }
    errno = error;
    return fd;
}

mode_t defaultFileMode() {
    static const mode_t mode = [] {
        const mode_t mask = ::umask(022);
        ::umask(mask);
        return static_cast<mode_t>(0666 & ~mask);
    }();
    return mode;
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept
    : fd_(other.fd_),
      buffer_(std::move(other.buffer_)),
      readPos_(other.readPos_),
      readEnd_(other.readEnd_),
      writeLen_(other.writeLen_),
      lost_(other.lost_) {
    other.fd_ = -1;
    other.reset();
}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = other.fd_;
        buffer_ = std::move(other.buffer_);
        readPos_ = other.readPos_;
        readEnd_ = other.readEnd_;
        writeLen_ = other.writeLen_;
        lost_ = other.lost_;
        other.fd_ = -1;
        other.reset();
    }
    return *this;
}

void File::reset() {
    buffer_.reset();
    readPos_ = readEnd_ = 0;
    writeLen_ = 0;
    lost_ = false;
}

File File::openRead(const std::string& path) {
    return File(openWith(path, O_RDONLY, FaultOp::Open));
}

File File::openOrdinary(const std::string& path) {
    // Looked at before it is opened: opening a device may do something of its own.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return File();
    }
    const int fd = openWith(path, O_RDONLY | O_NONBLOCK, FaultOp::Open);
    if (fd < 0) return File();
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        errno = EINVAL;
        return File();
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return File(fd);
}

File File::openReadWrite(const std::string& path) {
    return File(openWith(path, O_RDWR, FaultOp::Open));
}

// Opening with O_TRUNC marks the file, on some file systems (ext4), for its data to be allocated
// and sent to disk at the close, as for a file rewritten in place; removing it later then waits
// for that. An empty file (a drawn temporary name, a side file) has nothing to protect, so only
// a file with data is truncated.
File File::create(const std::string& path) {
    const int fd = openCreating(path, O_RDWR | O_CREAT);
    if (fd < 0) return File();
    struct stat st {};
    const bool empty = ::fstat(fd, &st) == 0 && (!S_ISREG(st.st_mode) || st.st_size == 0);
    if (!empty && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return File();
    }
    return File(fd);
}

File File::createExclusive(const std::string& path) {
    return File(openCreating(path, O_RDWR | O_CREAT | O_EXCL));
}

void File::enableBuffering() {
    if (fd_ < 0 || buffer_) return;
    // Not a platform::Buffer: the block is no allocation of the caller's and must not shift the
    // allocations FaultInjector counts.
    buffer_.reset(new (std::nothrow) uint8_t[kBufferBytes]);
}

size_t File::readDirect(uint8_t* p, size_t count) {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::read(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t File::writeDirect(const uint8_t* p, size_t count) const {
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd_, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return done;
}

bool File::flush() const {
    if (writeLen_ == 0) return !lost_;
    const size_t length = writeLen_;
    const size_t sent = writeDirect(buffer_.get(), length);
    writeLen_ = 0;
    if (sent < length) {
        lost_ = true;
        // Keep the descriptor where the caller believes the file stands.
        ::lseek(fd_, static_cast<off_t>(length - sent), SEEK_CUR);
    }
    return !lost_;
}

bool File::dropReadAhead() {
    const size_t ahead = readEnd_ - readPos_;
    readPos_ = readEnd_ = 0;
    return ahead == 0 || ::lseek(fd_, -static_cast<off_t>(ahead), SEEK_CUR) >= 0;
}

size_t File::read(void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    const Outcome fault = FaultInjector::check(FaultOp::Read);
    if (fault == Outcome::Fail) return 0;
    if (fault == Outcome::Short) count /= 2;
    auto* p = static_cast<uint8_t*>(buffer);
    if (!buffer_) return readDirect(p, count);
    if (!flush()) return 0;
    size_t done = 0;
    while (done < count) {
        if (readPos_ == readEnd_) {
            readPos_ = readEnd_ = 0;
            // A large request goes straight to the caller's memory.
            if (count - done >= kBufferBytes) return done + readDirect(p + done, count - done);
            ssize_t n;
            do {
                n = ::read(fd_, buffer_.get(), kBufferBytes);
            } while (n < 0 && errno == EINTR);
            if (n <= 0) break;
            readEnd_ = static_cast<size_t>(n);
        }
        const size_t piece = std::min(count - done, readEnd_ - readPos_);
        std::memcpy(p + done, buffer_.get() + readPos_, piece);
        readPos_ += piece;
        done += piece;
    }
    return done;
}

size_t File::write(const void* buffer, size_t count) {
    if (fd_ < 0) return 0;
    const Outcome fault = FaultInjector::check(FaultOp::Write);
    if (fault == Outcome::Fail) return 0;
    if (fault == Outcome::Short) count /= 2;
    const auto* p = static_cast<const uint8_t*>(buffer);
    if (!buffer_) return writeDirect(p, count);
    if (lost_ || !dropReadAhead()) return 0;
    if (writeLen_ + count > kBufferBytes) {
        if (!flush()) return 0;
        if (count >= kBufferBytes) return writeDirect(p, count);
    }
    std::memcpy(buffer_.get() + writeLen_, p, count);
    writeLen_ += count;
    return count;
}

bool File::seek(uint64_t offset) {
    if (fd_ < 0) return false;
    // A lost write stays lost: the next write, read or close reports it.
    flush();
    readPos_ = readEnd_ = 0;
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<uint64_t> File::size() const {
    struct stat st {};
    if (fd_ < 0) return std::nullopt;
    flush();
    if (::fstat(fd_, &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool File::close() {
    if (fd_ < 0) return true;
    const bool sent = flush();
    const int r = ::close(fd_);
    fd_ = -1;
    reset();
    return sent && r == 0;
}

void Buffer::Free::operator()(uint8_t* p) const { std::free(p); }

bool Buffer::allocate(size_t size) {
    release();
    if (FaultInjector::check(FaultOp::Allocate) != Outcome::Proceed) return false;
    // calloc leaves memory the system has just given as it is, already zero; a value-initialised
    // new writes every byte of it.
    data_.reset(static_cast<uint8_t*>(std::calloc(size == 0 ? 1 : size, 1)));
    if (!data_) return false;
    size_ = size;
    return true;
}

std::optional<uint64_t> fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

PathLook lookAt(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0)
        return {S_ISDIR(st.st_mode) ? PathKind::Directory : PathKind::Other, 0};
    if (errno == ENOENT || errno == ENOTDIR) return {PathKind::Missing, errno};
    return {PathKind::Unreachable, errno};
}

int directoryReadError(const std::string& path) {
    DIR* dir = ::opendir(path.empty() ? "." : path.c_str());
    if (dir == nullptr) return errno;
    ::closedir(dir);
    return 0;
}

std::string systemErrorText(int error) {
    char buffer[256];
    return ::strerror_r(error, buffer, sizeof buffer);
}

bool removeOutput(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) return false;
    // Forgotten only once gone: a termination in between still removes it.
    const bool removed = ::unlink(path.c_str()) == 0;
    unregisterLiveFile(path);
    return removed;
}

std::string tempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0') return dir;
    return "/tmp";
}

namespace {

std::string drawTempNameWithMode(mode_t mode) {
    if (FaultInjector::check(FaultOp::Create) != Outcome::Proceed) return {};
    std::string dir = tempDirectory();
    if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::string pattern = dir + "/VOXXXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = makeLiveFile(name);
    if (fd < 0) return {};
    ::fchmod(fd, mode);
    ::close(fd);
    return std::string(name.data());
}

}  // namespace

// Every temporary file holds the user's sounds: only the user may read it, whatever the umask.
std::string drawTempName() { return drawTempNameWithMode(0600); }

std::string drawPrivateTempName() { return drawTempNameWithMode(0600); }

std::optional<uint64_t> freeSpace(const std::string& path) {
    struct statvfs vfs {};
    if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
    return static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

namespace {

// The longest name the directory takes.
size_t nameMaxOf(const std::string& directory) {
    const long max = ::pathconf(directory.c_str(), _PC_NAME_MAX);
    return max > 0 ? static_cast<size_t>(max) : 255;
}

// ".NAME.XXXXXX" beside the target, hidden from directory mode; a name too long for that is cut,
// on a character boundary, so that every name the directory takes can be replaced.
std::string sidePattern(const std::string& target) {
    const std::string directory = directoryOf(target);
    std::string name = fileNameOf(target);
    const size_t room = nameMaxOf(directory) - 8;  // the dot, and ".XXXXXX"
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return directory + "/." + name + ".XXXXXX";
}

std::optional<std::string> readLink(const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0 || static_cast<size_t>(n) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<size_t>(n));
}

// The name a symbolic link leads to, followed link by link: for a link to a file that does not
// exist yet, that is where the file is to be made. Nothing for a loop.
std::optional<std::string> endOfLinks(std::string path) {
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        const auto next = readLink(path);
        if (!next) return std::nullopt;
        path = !next->empty() && (*next)[0] == '/' ? *next : directoryOf(path) + "/" + *next;
    }
    return std::nullopt;
}

// The file an existing link leads to, as the kernel resolves it (the links of /proc too).
std::optional<std::string> realFileOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    std::string r = real;
    std::free(real);
    return r;
}

bool isLink(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The side file takes the place of the target: the same owner and group where the process may
// give them (the owner before the mode, which a change of owner would clear of set-id bits).
void takeOwnerAndMode(int fd, const struct stat& st) {
    if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) &&
        ::fchown(fd, st.st_uid, st.st_gid) != 0)
        (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    ::fchmod(fd, st.st_mode & 07777);
}

}  // namespace

ReplacingOutput::ReplacingOutput(std::string target) : target_(std::move(target)) {
    struct stat st {};
    const bool exists = ::stat(target_.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        direct_ = true;
        writePath_ = target_;
        return;
    }
    if (!isLink(target_)) {
        finalTarget_ = target_;
    } else if (const auto end = exists ? realFileOf(target_) : endOfLinks(target_)) {
        finalTarget_ = *end;
    } else if (exists) {
        // A file reached through a link that leads nowhere one could name (a deleted file behind
        // /proc/self/fd): written where it is.
        direct_ = true;
        writePath_ = target_;
        return;
    } else {
        return;  // a loop of links: the writer's create fails on the empty path
    }
    std::string pattern = sidePattern(finalTarget_);
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = makeLiveFile(name);
    if (fd < 0) {
        // A full disk is the writer's own failure to report; anything else would be blamed on
        // the disk.
        refused_ = errno == EACCES || errno == EPERM || errno == EROFS;
        return;
    }
    if (exists)
        takeOwnerAndMode(fd, st);
    else
        ::fchmod(fd, defaultFileMode());
    ::close(fd);
    writePath_ = name.data();
}

ReplacingOutput::~ReplacingOutput() {
    if (!done_ && !direct_ && !writePath_.empty()) removeOutput(writePath_);
}

namespace {

// Swaps the two names, each keeping its file.
int exchangeNames(const std::string& a, const std::string& b) {
    if (FaultInjector::check(FaultOp::Exchange) != Outcome::Proceed) {
        errno = EINVAL;
        return -1;
    }
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

bool isOrdinaryFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// A rename over an existing file makes ext4 start writing the new file's data at once (its guard
// against an empty file after a crash), and the rename waits for that: most of a short command's
// time. Exchanging the two names and then removing the old file does not trigger it. The price:
// a crash in the seconds after the commit may leave the output empty, as it could when no file
// was replaced; what the command reported is complete on disk once the system has written it.
bool ReplacingOutput::exchangeWithTarget() {
    // Only an ordinary file changes places with the side file: a directory or link put there
    // meanwhile is left to the rename, which refuses or replaces it as it always did.
    if (!isOrdinaryFile(finalTarget_) || exchangeNames(writePath_, finalTarget_) != 0) return false;
    // The hidden name holds the old file, still a live file until it is gone.
    if (removeOutput(writePath_)) return true;
    // Something else took the target's place just before the exchange: it gets its place back.
    return isOrdinaryFile(writePath_) || exchangeNames(writePath_, finalTarget_) != 0;
}

bool ReplacingOutput::commit() {
    done_ = true;
    if (direct_) return true;
    if (writePath_.empty()) return false;
    // The exchange fails on a target that is not there, and on a file system without it (EINVAL,
    // ENOSYS, EOPNOTSUPP): then the rename does the same job.
    if (exchangeWithTarget()) return true;
    if (::rename(writePath_.c_str(), finalTarget_.c_str()) == 0) {
        unregisterLiveFile(writePath_);
        return true;
    }
    removeOutput(writePath_);
    return false;
}

}  // namespace telvane::platform
