#pragma once
// The failures a stage can meet, and the shape of every stage's table of texts for them: each
// stage writes its texts once, beside its algorithm, as rows of one of these.

#include <cstddef>
#include <initializer_list>

#include "stage/stage_host.h"

namespace telvane {

// Every failure of any stage. The first five every file stage meets; the others only some.
enum class StageFault {
    CreateOutput,
    OpenInput,
    Memory,
    Read,
    Write,
    TooSmall,  // FLT: too few samples for one block
    NoRate,    // FLT, RSP: a sound without a sample rate
    Silent,    // VOL, LVL, SIL: nothing above the threshold; counts as no error in a batch run
    Count
};
inline constexpr size_t kStageFaultCount = static_cast<size_t>(StageFault::Count);

struct FailureRow {
    StageFault fault;
    FailureText text;
};

// A stage's texts, one row per failure it can meet; the rows name their failure, in any order.
class FailureTable {
  public:
    constexpr FailureTable(std::initializer_list<FailureRow> rows) {
        for (const FailureRow& row : rows) rows_[index(row.fault)] = row.text;
    }
    const FailureText& operator[](StageFault f) const { return rows_[index(f)]; }
    // False for a failure the stage never meets: its row is empty.
    bool meets(StageFault f) const { return rows_[index(f)].interactive != nullptr; }

  private:
    static constexpr size_t index(StageFault f) { return static_cast<size_t>(f); }
    FailureText rows_[kStageFaultCount]{};
};

}  // namespace telvane
