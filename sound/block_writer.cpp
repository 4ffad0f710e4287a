/*
 * Runs input through a coder block by block and writes header, coded blocks and trailer to one
 * output. Input is either pushed, by open, then write calls, then finish, or pulled from a file by
 * writeFile; both meet in takeBlock and close, so the derived coder sees the same steps. A failure
 * after the output is created goes through fail, which removes the output, reports and leaves
 * failed_ set, so that write and finish then refuse.
 */
#include "sound/block_writer.h"

#include <algorithm>
#include <cstring>

#include "sound/sound_format.h"

namespace telvane {

BlockWriter::BlockWriter(StageHost& host, const FailureTable& failures, std::string output,
                         Shape shape)
    : host_(&host), failures_(failures), outputPath_(std::move(output)), shape_(shape) {}

// A writer dropped half way (the chain ended early) leaves no half-written output.
BlockWriter::~BlockWriter() {
    if (opened_ && !done_ && !failed_) abandon();
}

bool BlockWriter::create() {
    if (!begin()) {
        failed_ = true;
        return false;
    }
    out_ = platform::File::create(outputPath_);
    if (!out_.isOpen()) {
        failed_ = true;
        host_->fail(failures_[StageFault::CreateOutput]);
        return false;
    }
    // Set before the header is written, so that abandon also removes an output whose header
    // failed.
    opened_ = true;
    // A coded block is a few kilobytes: gathered, the output takes few system calls.
    out_.enableBuffering();
    return writeHeader(out_, lengthAhead_) || fail(StageFault::Write);
}

bool BlockWriter::prepare() {
    if (!block_.allocate(shape_.bufferBytes)) return fail(StageFault::Memory);
    if (shape_.outBytes > 0 && !outBuffer_.allocate(shape_.outBytes))
        return fail(StageFault::Memory);
    return true;
}

bool BlockWriter::open() { return create() && prepare(); }

// Returns false so that callers can pass it straight on; in writeFile that becomes 0.
bool BlockWriter::fail(StageFault fault) {
    abandon();
    host_->fail(failures_[fault]);
    return false;
}

void BlockWriter::abandon() {
    out_.close();
    // done_ guards a finished output: abandoning after finish has succeeded deletes nothing.
    if (opened_ && !done_) platform::removeOutput(outputPath_);
    failed_ = true;
}

bool BlockWriter::takeBlock(size_t n) {
    uint8_t* out = shape_.outBytes > 0 ? outBuffer_.data() : block_.data();
    const size_t produced = code(block_.data(), n, out);
    return out_.writeAll(out, produced) || fail(StageFault::Write);
}

// With blocks of 320 bytes, writes of 500 and 140 code 320 bytes, hold 180, then complete and code
// a second block.
bool BlockWriter::write(const uint8_t* bytes, size_t count) {
    if (failed_) return false;
    taken_ += count;
    while (count > 0) {
        const size_t take = std::min(shape_.blockBytes - filled_, count);
        std::memcpy(block_.data() + filled_, bytes, take);
        filled_ += take;
        bytes += take;
        count -= take;
        if (filled_ == shape_.blockBytes) {
            filled_ = 0;
            if (!takeBlock(shape_.blockBytes)) return false;
        }
    }
    return true;
}

bool BlockWriter::close() {
    uint8_t* out = shape_.outBytes > 0 ? outBuffer_.data() : block_.data();
    const size_t tail = trailer(out);
    if (tail > 0 && !out_.writeAll(out, tail)) return fail(StageFault::Write);
    if (!closeHeader(out_, taken_, lengthAhead_)) return fail(StageFault::Write);
    if (!out_.close()) return fail(StageFault::Write);
    // Set only after the file has closed without error: out_ is buffered, so a last write may fail
    // as late as the close.
    done_ = true;
    return true;
}

bool BlockWriter::finish() {
    if (failed_) return false;
    if (filled_ > 0) {
        const size_t n = filled_;
        filled_ = 0;
        if (!takeBlock(n)) return false;
    }
    if (!close()) return false;
    host_->progress(100);
    return true;
}

int BlockWriter::writeFile(const std::string& input, uint32_t dataOffset, uint32_t dataLength) {
    // Set before create, which hands it to writeHeader.
    lengthAhead_ = dataLength;
    if (!create()) return 0;
    platform::File in = platform::File::openRead(input);
    if (!in.isOpen() || !in.seek(dataOffset)) return fail(StageFault::OpenInput);
    if (!prepare()) return 0;
    if (shape_.progressFromZero) host_->progress(0);
    uint32_t remaining = dataLength;
    while (remaining > 0) {
        if (shape_.stopsAtTurns) {
            if (!host_->nextBlock()) return fail(StageFault::Read);
        } else {
            host_->pump();
        }
        const size_t n = std::min<size_t>(remaining, shape_.blockBytes);
        // 1000 bytes in blocks of 320 are read as 320, 320, 320 and 40; input that ends before
        // dataLength is a Read fault.
        if (!in.readExact(block_.data(), n)) return fail(StageFault::Read);
        remaining -= static_cast<uint32_t>(n);
        taken_ += n;
        if (!takeBlock(n)) return 0;
        host_->progress(percentDone(dataLength, remaining));
    }
    in.close();
    return close() ? 1 : 0;
}

}  // namespace telvane
