/*
 * Replays one job with a single platform call made to fail each time, and compares what is left
 * with a run that met no fault. The reference run comes first: its call counts bound the later
 * loops, and its outputs and state are what a surviving run must match. Each replay gets its own
 * scratch directory and goes through prepare, arm, run, reset and checks in that order, because
 * FaultInjector is shared state that outlives a run. The checks then split on whether the job
 * succeeded; after a failure the message is examined too.
 */
#include "tests/robust/fault_walk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/file.h"

namespace telvane::test {
namespace {

using platform::FaultInjector;
using platform::FaultOp;

// An output that still holds exactly these bytes after a failed run was neither truncated nor
// partly replaced.
const Bytes kPrevious{'k', 'n', 'o', 'w', 'n', ' ', 'c', 'o', 'n', 't', 'e', 'n', 't'};

struct OpInfo {
    FaultOp op;
    const char* name;
    const char* word;  // what a stage's text for this fault says
};
// The words are lower-case stems searched for in lowered text: "creat" fits "create" and
// "creating", "writ" fits "write" and "written".
const OpInfo kOps[] = {{FaultOp::Allocate, "Allocate", "memory"},
                       {FaultOp::Open, "Open", "open"},
                       {FaultOp::Create, "Create", "creat"},
                       {FaultOp::Read, "Read", "read"},
                       {FaultOp::Write, "Write", "writ"}};

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The length test comes first so that the indexing stays in range. "WAV: bad" passes, "Wav: bad"
// fails at its second character.
bool hasTag(const std::string& text) {
    // "XYZ: " with three capitals or digits.
    if (text.size() < 5 || text[3] != ':' || text[4] != ' ') return false;
    for (int i = 0; i < 3; ++i)
        if (!std::isupper(static_cast<unsigned char>(text[i])) &&
            !std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// outputs and state are filled for the reference run alone; a run with a fault is compared
// straight from its directory.
struct Run {
    bool ok = false;
    RecordingHost host;
    std::map<std::string, Bytes> outputs;
    std::string state;
};

// Outputs are written after setup, so a file that setup made under an output's name ends up
// holding kPrevious.
void prepare(const FaultJob& job, const ScratchDir& dir) {
    job.setup(dir);
    for (const std::string& o : job.outputs) writeFile(dir.file(o), kPrevious);
}

}  // namespace

bool isProgramText(const std::string& text) {
    return text.find("Sorry, cannot open this file.") != std::string::npos ||
           text.find("Sorry, this file is corrupt or empty.") != std::string::npos;
}

WalkSummary walkFaults(const FaultJob& job) {
    WalkSummary summary;
    // The run without a fault, and how many calls of each operation it makes.
    std::map<FaultOp, long> counts;
    Run reference;
    {
        ScratchDir dir;
        prepare(job, dir);
        FaultInjector::reset();
        reference.ok = job.run(reference.host, dir);
        // The counts are taken before the reset and before the outputs are read back, so they
        // stand for the job's own calls.
        for (const OpInfo& o : kOps) counts[o.op] = FaultInjector::calls(o.op);
        FaultInjector::reset();
        EXPECT_TRUE(reference.ok) << "the job fails without a fault: "
                                  << (reference.host.failures.empty() ? std::string("no message")
                                                                      : reference.host.failures[0]);
        if (!reference.ok) return summary;
        for (const std::string& o : job.outputs) reference.outputs[o] = readFile(dir.file(o));
        reference.state = job.state(dir);
        EXPECT_TRUE(dir.tempFiles().empty());
    }

    for (const OpInfo& o : kOps) {
        // Reads and writes are walked twice, once failing and once with a short result: 3 reads
        // give 6 runs, 3 opens give 3.
        const bool canBeShort = o.op == FaultOp::Read || o.op == FaultOp::Write;
        for (int shortResult = 0; shortResult <= (canBeShort ? 1 : 0); ++shortResult) {
            for (long n = 1; n <= counts[o.op]; ++n) {
                SCOPED_TRACE(std::string(o.name) + (shortResult ? " short" : " fails") +
                             " at call " + std::to_string(n) + " of " +
                             std::to_string(counts[o.op]));
                ScratchDir dir;
                prepare(job, dir);
                // Read before the fault is armed. The keys serve again below as names that may be
                // present in the directory.
                std::map<std::string, Bytes> inputs;
                for (const std::string& i : job.inputs) inputs[i] = readFile(dir.file(i));

                Run r;
                FaultInjector::reset();
                FaultInjector::arm(o.op, n, shortResult != 0);
                r.ok = job.run(r.host, dir);
                // Disarmed before the checks: a job that made fewer than n calls would otherwise
                // leave the fault waiting for a later one.
                FaultInjector::reset();
                ++summary.injected;

                EXPECT_TRUE(dir.tempFiles().empty()) << "temporary file left";
                for (const std::string& i : job.inputs)
                    EXPECT_EQ(readFile(dir.file(i)), inputs[i]) << i << " changed";
                for (const std::string& e : dir.entries()) {
                    const bool known =
                        inputs.count(e) != 0 ||
                        std::find(job.outputs.begin(), job.outputs.end(), e) != job.outputs.end() ||
                        std::find(job.allowedExtras.begin(), job.allowedExtras.end(), e) !=
                            job.allowedExtras.end();
                    EXPECT_TRUE(known) << "left behind: " << e;
                }
                if (r.ok) {
                    job.check(dir, r.ok, o.op, n, counts[o.op]);
                    // The fault did not matter: the result must be the one without it.
                    EXPECT_TRUE(r.host.failures.empty()) << r.host.failures[0];
                    for (const std::string& out : job.outputs)
                        EXPECT_EQ(readFile(dir.file(out)), reference.outputs[out])
                            << out << " differs from the run without a fault";
                    EXPECT_EQ(job.state(dir), reference.state);
                    continue;
                }
                job.check(dir, r.ok, o.op, n, counts[o.op]);
                ++summary.failed;
                for (const std::string& out : job.outputs) {
                    const Bytes now = readFile(dir.file(out));
                    // With one-by-one outputs, a file equal to the reference counts as finished
                    // before the fault. A half-written one equals neither the reference nor
                    // kPrevious and fails below.
                    if (job.outputsOneByOne && now == reference.outputs[out]) continue;
                    EXPECT_EQ(now, kPrevious) << out << " was replaced by a partial file";
                }
                EXPECT_EQ(r.host.failures.size(), 1u) << "one message per failure";
                // The expectation above does not end the function, so an empty list has to be
                // skipped before failures[0] is used.
                if (r.host.failures.empty()) continue;
                const std::string& text = r.host.failures[0];
                if (!job.ownText(text)) {
                    EXPECT_TRUE(hasTag(text)) << "no stage tag: " << text;
                    EXPECT_NE(lower(text).find(o.word), std::string::npos)
                        << "the message does not name the fault: " << text;
                }
            }
        }
    }
    // For the record: faults injected and failures reported, over every walk of this test.
    static std::map<std::string, WalkSummary> totals;
    // There is a current test only while one runs, so walkFaults must be called from a test.
    // RecordProperty keeps the last value for a key, hence the running totals: a test with several
    // walks records their sum.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    WalkSummary& total = totals[std::string(info->test_suite_name()) + "." + info->name()];
    total.injected += summary.injected;
    total.failed += summary.failed;
    ::testing::Test::RecordProperty("faults_injected", total.injected);
    ::testing::Test::RecordProperty("faults_failed", total.failed);
    return summary;
}

}  // namespace telvane::test
