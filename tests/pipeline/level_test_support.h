#pragma once
// Shared by the tests of the level stages: a host that records the batch side of each failure,
// and a fixture that writes a source and runs a stage on it.

#include <string>
#include <vector>

#include "platform/faults.h"
#include "stage/stage_host.h"
#include "tests/support/test_support.h"

namespace telvane::test {

// The batch form's view of a stage: texts and counters, no questions, no progress.
class BatchRecordingHost : public StageHost {
  public:
    void progress(int) override {}
    void pump() override { ++pumps; }
    void fail(const FailureText& f) override {
        texts.push_back(f.batch);
        counters.push_back(f.counter);
    }
    bool askYesNo(const std::string& text) override {
        questions.push_back(text);
        return true;
    }
    bool isBatch() const override { return true; }

    std::vector<std::string> texts;
    std::vector<ErrorCounter> counters;
    std::vector<std::string> questions;
    int pumps = 0;
};

// One injected fault: the n-th call of op fails outright, or comes back short.
struct InjectedFault {
    const char* name;
    platform::FaultOp op;
    long n;
    bool shortResult;
    const char* interactive;
    const char* batch;
    ErrorCounter counter;
};

inline std::string faultName(const InjectedFault& f) { return f.name; }

}  // namespace telvane::test
