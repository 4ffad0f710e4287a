#pragma once
// The output file of a stage as the taker at the end of a run of stages: created, written,
// closed; on any failure closed and removed. Its own failures are reported with its stage's
// texts, so a stage that writes through it reads the same as one that writes its file itself.

#include <string>

#include "platform/file.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

class FileSink final : public BlockSink {
  public:
    FileSink(StageHost& host, const FailureTable& failures, std::string path)
        : host_(host), failures_(failures), path_(std::move(path)) {}

    // Reports the table's CreateOutput; nothing to remove then.
    bool create() {
        file_ = platform::File::create(path_);
        if (file_.isOpen()) return true;
        failed_ = true;
        host_.fail(failures_[StageFault::CreateOutput]);
        return false;
    }
    // Small writes gathered into few system calls.
    void enableBuffering() { file_.enableBuffering(); }

    bool write(const uint8_t* bytes, size_t count) override {
        if (failed_) return false;
        return file_.writeAll(bytes, count) || fail(StageFault::Write);
    }
    void abandon() override {
        file_.close();
        platform::removeOutput(path_);
        failed_ = true;
    }
    // A failed close may have lost data.
    bool finish() {
        if (failed_) return false;
        return file_.close() || fail(StageFault::Write);
    }

  private:
    bool fail(StageFault fault) {
        abandon();
        host_.fail(failures_[fault]);
        return false;
    }

    StageHost& host_;
    const FailureTable& failures_;
    std::string path_;
    platform::File file_;
    bool failed_ = false;
};

}  // namespace telvane
