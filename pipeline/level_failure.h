#pragma once
// The failures of the stages that measure loudness: those of every file stage, and a sound found
// to be silent, which counts as no error in a batch run.

#include "sound/stage_failure.h"

namespace telvane {

enum class LevelFault { CreateOutput, OpenInput, Memory, Read, Write, Silent };

// One row per fault, in the order of LevelFault.
struct LevelFailureTable {
    FailureText rows[6];
    const FailureText& operator[](LevelFault f) const { return rows[static_cast<int>(f)]; }
    const FailureText& operator[](StageFault f) const { return rows[static_cast<int>(f)]; }
};

}  // namespace telvane
