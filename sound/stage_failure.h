#pragma once
// The failures every file stage can meet; each stage gives its own texts for them.

#include "platform/stage_host.h"

namespace telvane {

enum class StageFault { CreateOutput, OpenInput, Memory, Read, Write };

// A stage's failure table: one row per fault, in the order of StageFault.
struct FailureTable {
    FailureText rows[5];
    const FailureText& operator[](StageFault f) const { return rows[static_cast<int>(f)]; }
};

}  // namespace telvane
