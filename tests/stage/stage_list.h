#pragma once
// Every stage with its failure table, as the tests run it: how to make a source for it, how to
// run it, and which of its failures the source itself brings about. The table and stage tests
// iterate this one list, so a new stage or table row is tested once it is listed here.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane::test {

// The hosts a table's texts are written for.
enum class Forms { Interactive, Batch, Both };

using StageRun = std::function<int(StageHost& host, SoundInfo& sound, const std::string& input,
                                   const std::string& output)>;

// A failure that the source (or an argument) brings about rather than a file operation.
struct SourceFailure {
    const char* name;
    StageFault fault;
    // Writes such a source at path and describes it.
    std::function<SoundInfo(const std::string& path)> write;
    // Runs the stage in place of its own run, when an argument brings the failure about.
    StageRun run;
};

struct StageUnderTest {
    const char* name;
    const char* tag;  // "CTR: ": what every text of the table begins with
    const FailureTable* failures;
    Forms forms;
    // Source lengths in samples: one block, and several.
    std::vector<size_t> lengths;
    // Writes a source of that many samples at path and describes it.
    std::function<SoundInfo(const std::string& path, size_t samples)> write;
    StageRun run;
    std::vector<SourceFailure> sourceFailures;
    // From this create on, the stage writes its result over its source (a second pass); 0 when
    // it never does.
    long writesOverSourceFromCreate = 0;
    // A source cut short is read as far as it goes, without a failure (a coded file whose
    // length the library learns by decoding it).
    bool readsACutSourceAsFarAsItGoes = false;
};

const std::vector<StageUnderTest>& allStages();

inline void PrintTo(const StageUnderTest& stage, std::ostream* os) { *os << stage.name; }

}  // namespace telvane::test
