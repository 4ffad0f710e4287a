#pragma once
// The writer of an output format: it takes its 16-bit mono input as blocks through memory from
// the stage before it (a BlockSink), or reads it from an intermediate file. Either way it codes
// the same blocks and writes the same bytes, and reports through its own failure table.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/file.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

class BlockWriter : public BlockSink {
  public:
    ~BlockWriter() override;
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    // Creates the output and takes the buffers; false once reported (nothing is left behind).
    bool open();
    // What is given is gathered into the blocks a file would give: a block's coding may depend
    // on where it ends (pairs of samples, frames).
    bool write(const uint8_t* bytes, size_t count) override;
    // The last block, the trailer and the header's sizes; the output closed. Progress 100: the
    // writer has taken all its input.
    bool finish();
    void abandon() override;
    bool failed() const { return failed_; }

    // Where it reports from now on: a writer fed on another thread reports through the link
    // that feeds it.
    void reportTo(StageHost& host) { host_ = &host; }

    // Bytes of input taken so far, counted as they come.
    uint64_t taken() const { return taken_; }

    // The file-reading form: dataLength bytes of input from dataOffset. Returns 1 or 0.
    int writeFile(const std::string& input, uint32_t dataOffset, uint32_t dataLength);

    struct Shape {
        size_t blockBytes;      // input bytes per block
        size_t bufferBytes;     // of the block's buffer, which a coding in place may fill beyond it
        size_t outBytes;        // of a separate output buffer; 0 when the coding is in place
        bool progressFromZero;  // the file-reading form says 0 before its first block
        bool stopsAtTurns;      // the file-reading form ends at a stop request between blocks
    };

  protected:
    BlockWriter(StageHost& host, const FailureTable& failures, std::string output, Shape shape);

    StageHost& host() { return *host_; }
    const FailureTable& failures() const { return failures_; }

    // Before the output is created: the coder's library and state. Reports its own failure.
    virtual bool begin() { return true; }
    // The header, written first. lengthAhead is the input's length when it is known before the
    // run (the file-reading form); else the header is written again when the writer finishes.
    virtual bool writeHeader(platform::File& /*out*/, std::optional<uint32_t> /*lengthAhead*/) {
        return true;
    }
    // Codes a block of n input bytes into out (the block itself for a coding in place); the
    // bytes to write.
    virtual size_t code(uint8_t* block, size_t n, uint8_t* out) = 0;
    // Bytes to write after the last block, into out.
    virtual size_t trailer(uint8_t* /*out*/) { return 0; }
    // After the trailer: the sizes the header could not know.
    virtual bool closeHeader(platform::File& /*out*/, uint64_t /*taken*/,
                             std::optional<uint32_t> /*lengthAhead*/) {
        return true;
    }

  private:
    bool create();
    bool prepare();
    bool takeBlock(size_t n);
    bool close();
    bool fail(StageFault fault);

    StageHost* host_;
    const FailureTable& failures_;
    std::string outputPath_;
    Shape shape_;
    platform::File out_;
    platform::Buffer block_, outBuffer_;
    size_t filled_ = 0;  // of the block being gathered
    uint64_t taken_ = 0;
    std::optional<uint32_t> lengthAhead_;
    bool opened_ = false;
    bool failed_ = false;
    bool done_ = false;
};

}  // namespace telvane
