#pragma once
// Shared by the tests of the level stages: one injected fault and what it must report.

#include <string>
#include <vector>

#include "platform/faults.h"
#include "tests/support/test_support.h"

namespace telvane::test {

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
