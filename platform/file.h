#pragma once
// Files, memory blocks, temporary names and free space: everything the engine asks of the
// operating system goes through here, so that tests can inject faults.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace telvane::platform {

// An open file descriptor. Reads and writes report how much they moved; a caller that needs
// all of it compares.
//
// A file streamed in small blocks can gather them (enableBuffering): reads are then served from
// a read-ahead block and writes collected in a write-behind block, each moved in one system call.
// What read and write return is the same either way, and every call still counts as one for
// FaultInjector. The gathered writes go out before a seek, read, size or close; should that fail
// (disk full, device error), the next read, write and the close fail.
class File {
  public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File openRead(const std::string& path);
    // Opens for reading only an ordinary file: a FIFO, a device or a directory is refused at
    // once (errno EINVAL), without waiting for a writer.
    static File openOrdinary(const std::string& path);
    static File openReadWrite(const std::string& path);
    // Creates or truncates, for reading and writing.
    static File create(const std::string& path);
    // Creates only when nothing of that name exists.
    static File createExclusive(const std::string& path);

    bool isOpen() const { return fd_ >= 0; }
    size_t read(void* buffer, size_t count);
    bool readExact(void* buffer, size_t count) { return read(buffer, count) == count; }
    size_t write(const void* buffer, size_t count);
    bool writeAll(const void* buffer, size_t count) { return write(buffer, count) == count; }
    bool seek(uint64_t offset);
    std::optional<uint64_t> size() const;
    bool close();

    // From now on small transfers are gathered (see above). Without the memory for the block
    // the file simply stays unbuffered.
    void enableBuffering();
    static constexpr size_t kBufferBytes = 65536;

  private:
    explicit File(int fd) : fd_(fd) {}
    // Sends the gathered writes; false when some were lost.
    bool flush() const;
    // Puts the descriptor back at the logical position, dropping what was read ahead.
    bool dropReadAhead();
    size_t readDirect(uint8_t* p, size_t count);
    size_t writeDirect(const uint8_t* p, size_t count) const;
    void reset();

    int fd_ = -1;
    // The block is either read ahead (bytes readPos_..readEnd_ not yet handed out) or written
    // behind (writeLen_ bytes not yet sent), never both.
    std::unique_ptr<uint8_t[]> buffer_;
    size_t readPos_ = 0;
    size_t readEnd_ = 0;
    mutable size_t writeLen_ = 0;
    mutable bool lost_ = false;  // gathered writes that could not be sent
};

// A fixed-size block of memory that may fail to be had, as the engine's buffers may. It starts
// zeroed, without touching memory fresh from the system: the pages a short sound never reaches
// are never faulted in.
class Buffer {
  public:
    bool allocate(size_t size);
    uint8_t* data() { return data_.get(); }
    const uint8_t* data() const { return data_.get(); }
    size_t size() const { return size_; }
    void release() {
        data_.reset();
        size_ = 0;
    }

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t[], Free> data_;
    size_t size_ = 0;
};

std::optional<uint64_t> fileSize(const std::string& path);
bool fileExists(const std::string& path);
bool isRegularFile(const std::string& path);

// What a path names, found without throwing. Unreachable carries the error of a path that
// cannot be looked at (a loop of links, a name too long, a directory one may not search); one
// that simply is not there is Missing.
enum class PathKind { Missing, Directory, Other, Unreachable };
struct PathLook {
    PathKind kind = PathKind::Missing;
    int error = 0;
};
PathLook lookAt(const std::string& path);
// 0 when the directory's names can be read, else the error.
int directoryReadError(const std::string& path);
// The system's text for an error number ("Permission denied").
std::string systemErrorText(int error);

// Removes a file the engine wrote. Only ordinary files are removed: an output that is a device
// (/dev/null, /dev/full) is left alone.
bool removeOutput(const std::string& path);

// The temporary directory: $TMPDIR when set and not empty, else /tmp.
std::string tempDirectory();

// Draws a unique name with the prefix "VOX" in the temporary directory and creates the file
// empty. Empty on failure.
std::string drawTempName();
// The same, but the file stays readable and writable by its owner only (0600): for what the
// user's data passes through, such as standard input kept for a reader.
std::string drawPrivateTempName();

// Free bytes for an unprivileged writer on the volume holding path.
std::optional<uint64_t> freeSpace(const std::string& path);

// An output that may replace an existing file is written under a unique name in its directory
// and renamed over it only when complete. A symbolic link is written through: the side file goes
// beside the file the link leads to, and the link stays. A target that exists and is no ordinary
// file (a device, a FIFO) is written in place. A replaced file keeps its mode, and its owner and
// group as far as the process may set them.
class ReplacingOutput {
  public:
    explicit ReplacingOutput(std::string target);
    ~ReplacingOutput();  // removes the side file unless committed
    ReplacingOutput(const ReplacingOutput&) = delete;
    ReplacingOutput& operator=(const ReplacingOutput&) = delete;

    // Where the writer writes; empty when no side file could be made, so the writer's create
    // fails and the target stays as it was.
    const std::string& path() const { return writePath_; }
    const std::string& target() const { return target_; }
    // The directory took no side file for another reason than a full disk (no permission, a
    // read-only volume): the caller reports kOutputDirectoryRefuses instead of the writer's
    // create failure, which would blame the disk.
    bool refused() const { return refused_; }
    // Moves the written file into place. False when the rename failed (the side file is removed).
    bool commit();

  private:
    // Puts the side file in place of an existing ordinary file and removes the old one; false
    // when there was none to exchange with or the file system refused.
    bool exchangeWithTarget();

    std::string target_;
    std::string finalTarget_;  // the file a link leads to, or the target itself
    std::string writePath_;
    bool direct_ = false;
    bool refused_ = false;
    bool done_ = false;
};

// The text for ReplacingOutput::refused(), interactive and batch; it counts as a write error.
inline constexpr const char* kOutputDirectoryRefuses =
    "The output cannot be written: its directory\r\ntakes no new file (no write permission,\r\nor "
    "a read-only disk).";
inline constexpr const char* kOutputDirectoryRefusesBatch =
    "CVT: Output directory takes no new file.";

std::string directoryOf(const std::string& path);
std::string fileNameOf(const std::string& path);

}  // namespace telvane::platform
