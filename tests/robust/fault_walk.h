#pragma once
// Walks an injected fault over every allocation, open, create, read and write of a job: each
// failure must give one message, leave no temporary file, leave the inputs and any existing
// output as they were; a job that still succeeds must give what it gives without the fault.

#include <functional>
#include <string>
#include <vector>

#include "platform/faults.h"
#include "tests/support/test_support.h"

namespace telvane::test {

// The program's own texts that may answer a fault (opening a file).
bool isProgramText(const std::string& text);

struct FaultJob {
    // Makes the inputs in dir.
    std::function<void(const ScratchDir& dir)> setup;
    // Files (names in dir) the job reads: never changed.
    std::vector<std::string> inputs;
    // Files the job writes: made beforehand with known content, which a failure must leave.
    std::vector<std::string> outputs;
    // Runs the job; false on failure. What it reports goes to host.
    std::function<bool(RecordingHost& host, const ScratchDir& dir)> run;
    // What the job leaves besides its outputs (the current sound, a log), compared between a
    // run with a fault that still succeeded and the run without.
    std::function<std::string(const ScratchDir& dir)> state = [](const ScratchDir&) {
        return std::string();
    };
    // Other entries a job may leave in dir after a failure (a log file).
    std::vector<std::string> allowedExtras;
    // A job that writes its outputs one after another and keeps what it wrote when a later one
    // fails (Ungroup, a batch run): after a failure each output is either as it was before or
    // complete, as the run without a fault wrote it.
    bool outputsOneByOne = false;
    // Texts without a stage tag that are the job's own messages.
    std::function<bool(const std::string& text)> ownText = isProgramText;
    // Checks of the job's own after every run with a fault (operation, call, calls in all).
    std::function<void(const ScratchDir& dir, bool ok, platform::FaultOp op, long n, long count)>
        check = [](const ScratchDir&, bool, platform::FaultOp, long, long) {};
};

struct WalkSummary {
    int injected = 0;  // faults injected
    int failed = 0;    // of them, the job failed
};

// Walks every operation; reports through gtest. Summary for the record.
WalkSummary walkFaults(const FaultJob& job);

}  // namespace telvane::test
