/*
 * Lets commands that work on named files also take standard input and output, by passing the data
 * through a private temporary file. InputFile copies standard input to its file in ready(), which
 * has to succeed before path() is used. OutputFile picks its file in prepare(), the command writes
 * there, and deliver() then copies the finished result to standard output. For an ordinary path
 * these calls do nothing and the path is used directly. Each object deletes its temporary file
 * when destroyed, so it must outlive all use of the path.
 */
#include "cli/standard_streams.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "cli/cli_context.h"
#include "commands/commands.h"
#include "platform/file.h"

namespace telvane::cli {
namespace {

constexpr size_t kBlockBytes = 65536;

// Reads what is left on fd; 0 at its end, -1 on an error (errno says which).
ssize_t readSome(int fd, void* buffer, size_t count) {
    ssize_t n;
    do {
        // A signal can interrupt the read before any data arrives; that is no error, so the read
        // is tried again.
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return n;
}

bool writeAllTo(int fd, const uint8_t* p, size_t count) {
    while (count > 0) {
        // A pipe may take less than was offered, so the loop moves on by what was accepted: 4096
        // of 65536 bytes leaves 61440 for the next turn.
        const ssize_t n = ::write(fd, p, count);
        if (n < 0 && errno == EINTR) continue;
        // A result of 0 counts as failure too; otherwise the loop could spin without progress.
        if (n <= 0) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

// The error number comes in as an argument, so it is fixed before building or printing the message
// can change errno.
int streamFailure(const char* what, int error) {
    printMessage(std::string("telvane-cli: ") + what + ": " + std::strerror(error));
    return kFailed;
}

}  // namespace

// path_ copies the member, since the parameter has been moved from by then. This needs argument_
// to be declared ahead of path_ in the class.
InputFile::InputFile(std::string argument) : argument_(std::move(argument)), path_(argument_) {}

InputFile::~InputFile() {
    // Guarded by the flag because path_ is otherwise the user's own file, which must not be
    // deleted.
    if (spooled_) platform::removeOutput(path_);
}

std::string InputFile::name() const {
    return namesStandardStream(argument_) ? kStandardInputName : argument_;
}

bool InputFile::ready() {
    // Standard input can be read only once, so a later call keeps the existing copy.
    if (!namesStandardStream(argument_) || spooled_) return true;
    path_ = platform::drawPrivateTempName();
    if (path_.empty()) {
        streamFailure("cannot keep standard input in a temporary file", errno);
        return false;
    }
    // Set before the file is opened or filled, so the destructor removes it on each failure below.
    spooled_ = true;
    platform::File spool = platform::File::openReadWrite(path_);
    if (!spool.isOpen()) {
        streamFailure("cannot keep standard input in a temporary file", errno);
        return false;
    }
    platform::Buffer block;
    if (!block.allocate(kBlockBytes)) {
        printMessage(kNoMemoryText);
        return false;
    }
    for (;;) {
        const ssize_t n = readSome(STDIN_FILENO, block.data(), block.size());
        if (n == 0) break;
        if (n < 0) {
            streamFailure("cannot read standard input", errno);
            return false;
        }
        if (!spool.writeAll(block.data(), static_cast<size_t>(n))) {
            // A short write can fail without setting errno; a full disk is then reported instead
            // of a meaningless error 0.
            streamFailure("cannot keep standard input in a temporary file",
                          errno != 0 ? errno : ENOSPC);
            return false;
        }
    }
    // Some write errors surface only at close, so its result decides whether the copy is complete.
    if (!spool.close()) {
        streamFailure("cannot keep standard input in a temporary file", errno);
        return false;
    }
    return true;
}

OutputFile::OutputFile(std::string argument) : argument_(std::move(argument)), path_(argument_) {}

OutputFile::~OutputFile() {
    if (spooled_) platform::removeOutput(path_);
}

int OutputFile::prepare() {
    if (!namesStandardStream(argument_) || spooled_) return kOk;
    // Tested before the command does its work, so sound data is not sent to a screen and no effort
    // is wasted.
    if (::isatty(STDOUT_FILENO))
        return usageError("standard output is a terminal; name a file or redirect it.");
    path_ = platform::drawPrivateTempName();
    if (path_.empty()) return streamFailure("cannot draw a temporary file", errno);
    spooled_ = true;
    return kOk;
}

int OutputFile::deliver() {
    if (!spooled_) return kOk;
    platform::File file = platform::File::openRead(path_);
    if (!file.isOpen()) return streamFailure("cannot read the finished output", errno);
    platform::Buffer block;
    if (!block.allocate(kBlockBytes)) {
        printMessage(kNoMemoryText);
        return kFailed;
    }
    // A reader that went away is an error of this write, not a signal that ends the process
    // and leaves the temporary files behind.
    std::signal(SIGPIPE, SIG_IGN);
    const std::optional<uint64_t> size = file.size();
    if (!size) return streamFailure("cannot read the finished output", errno);
    // The size read above sets the end: 150000 bytes go out as 65536, 65536 and 18928. Running out
    // of data earlier is a failure, not a normal end, and an empty file sends nothing and
    // succeeds.
    for (uint64_t sent = 0; sent < *size;) {
        const size_t n = file.read(block.data(), block.size());
        if (n == 0) return streamFailure("cannot read the finished output", errno);
        if (!writeAllTo(STDOUT_FILENO, block.data(), n))
            return streamFailure("cannot write standard output", errno);
        sent += n;
    }
    return kOk;
}

}  // namespace telvane::cli
