#pragma once
// The two files of a stage that reads one intermediate file and writes the next: created
// output, opened input, and on failure both closed, the output removed and the failure reported.

#include <string>

#include "platform/file.h"
#include "stage/failure_table.h"

namespace telvane {

class StageFiles {
  public:
    StageFiles(StageHost& host, const FailureTable& failures, std::string output)
        : host_(host), failures_(failures), outputPath_(std::move(output)) {}

    bool createOutput(StageFault fault) {
        out_ = platform::File::create(outputPath_);
        if (out_.isOpen()) return true;
        host_.fail(failures_[fault]);
        return false;
    }
    bool openInput(const std::string& input, StageFault fault) {
        in_ = platform::File::openRead(input);
        return in_.isOpen() || fail(fault);
    }

    // Only once the output exists.
    bool fail(StageFault fault) {
        in_.close();
        out_.close();
        platform::removeOutput(outputPath_);
        host_.fail(failures_[fault]);
        return false;
    }

    // A failed close of the output may have lost data.
    bool finish(StageFault writeFault) {
        in_.close();
        if (!out_.close()) return fail(writeFault);
        return true;
    }

    platform::File& in() { return in_; }
    platform::File& out() { return out_; }

  private:
    StageHost& host_;
    const FailureTable& failures_;
    std::string outputPath_;
    platform::File in_;
    platform::File out_;
};

}  // namespace telvane
