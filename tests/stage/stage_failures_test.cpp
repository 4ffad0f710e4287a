// Every stage of the list against its failure table: each row complete, each brought about by a
// fault or a source, and each failure of each stage reported once, with the output removed, the
// source as it was and nothing left beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "platform/faults.h"
#include "platform/file.h"
#include "tests/stage/stage_list.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;
using test::Forms;
using test::StageUnderTest;

constexpr StageFault kEveryFault[] = {
    StageFault::CreateOutput, StageFault::OpenInput, StageFault::Memory, StageFault::Read,
    StageFault::Write,        StageFault::TooSmall,  StageFault::NoRate, StageFault::Silent};

// The counter a batch run adds a failure to; a silent sound is no error.
ErrorCounter counterOf(StageFault f) {
    switch (f) {
        case StageFault::Memory:
            return ErrorCounter::Memory;
        case StageFault::CreateOutput:
        case StageFault::Write:
            return ErrorCounter::Write;
        case StageFault::Silent:
            return ErrorCounter::None;
        default:
            return ErrorCounter::Read;
    }
}

bool interactiveForm(const StageUnderTest& st) { return st.forms != Forms::Batch; }
bool batchForm(const StageUnderTest& st) { return st.forms != Forms::Interactive; }

// A file operation failing, or coming back short, and the row it must bring about.
struct FileFault {
    const char* name;
    FaultOp op;
    bool shortResult;
    StageFault fault;
};
constexpr FileFault kFileFaults[] = {
    {"Create", FaultOp::Create, false, StageFault::CreateOutput},
    {"Open", FaultOp::Open, false, StageFault::OpenInput},
    {"Memory", FaultOp::Allocate, false, StageFault::Memory},
    {"Read", FaultOp::Read, false, StageFault::Read},
    {"ShortRead", FaultOp::Read, true, StageFault::Read},
    {"Write", FaultOp::Write, false, StageFault::Write},
    {"ShortWrite", FaultOp::Write, true, StageFault::Write},
};

// One failure of one stage: a file fault walked over every call, a source of the stage's own,
// or (cutShort) a source that holds less than its description says.
struct FailureCase {
    const StageUnderTest* stage;
    const FileFault* file = nullptr;
    const test::SourceFailure* source = nullptr;
    bool cutShort = false;

    StageFault fault() const {
        return file ? file->fault : source ? source->fault : StageFault::Read;
    }
    std::string name() const {
        return std::string(stage->name) + "_" +
               (file     ? file->name
                : source ? source->name
                         : "CutShort");
    }
    // Writes the source of a source failure and describes it.
    SoundInfo writeSource(const std::string& path) const {
        if (source) return source->write(path);
        const SoundInfo sound = stage->write(path, stage->lengths.back());
        const Bytes whole = test::readFile(path);
        test::writeFile(path, Bytes(whole.begin(), whole.begin() + whole.size() / 2));
        return sound;
    }
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name(); }

std::vector<FailureCase> everyFailureCase() {
    std::vector<FailureCase> cases;
    for (const StageUnderTest& st : test::allStages()) {
        for (const FileFault& f : kFileFaults) cases.push_back({&st, &f, nullptr});
        for (const test::SourceFailure& s : st.sourceFailures) cases.push_back({&st, nullptr, &s});
        if (!st.readsACutSourceAsFarAsItGoes) cases.push_back({&st, nullptr, nullptr, true});
    }
    return cases;
}

// What one run of a stage said, in either form.
struct Said {
    int result = -1;
    std::vector<std::string> texts;  // failures, then questions
    std::vector<ErrorCounter> counters;
};

Said runInteractive(const test::StageRun& run, SoundInfo& s, const std::string& in,
                    const std::string& out) {
    test::RecordingHost host;  // answers No
    Said said;
    said.result = run(host, s, in, out);
    said.texts = host.failures;
    said.texts.insert(said.texts.end(), host.questions.begin(), host.questions.end());
    for (const FailureText& row : host.rows) said.counters.push_back(row.counter);
    return said;
}

Said runBatch(const test::StageRun& run, SoundInfo& s, const std::string& in,
              const std::string& out) {
    test::BatchRecordingHost host;
    Said said;
    said.result = run(host, s, in, out);
    said.texts = host.texts;
    said.texts.insert(said.texts.end(), host.questions.begin(), host.questions.end());
    said.counters = host.counters;
    return said;
}

using Runner = Said (*)(const test::StageRun&, SoundInfo&, const std::string&, const std::string&);

// The forms a stage's table is written for, each with what it must say for a row.
struct Form {
    const char* name;
    Runner run;
    const char* (*text)(const FailureText&);
};
std::vector<Form> formsOf(const StageUnderTest& st) {
    std::vector<Form> forms;
    if (interactiveForm(st))
        forms.push_back({"interactive", runInteractive,
                         [](const FailureText& row) { return row.interactive; }});
    if (batchForm(st))
        forms.push_back({"batch", runBatch, [](const FailureText& row) { return row.batch; }});
    return forms;
}

// The row, said once. A question (VOL's silent sound) is said without a counter.
void expectRow(const Said& said, const Form& form, const FailureText& row) {
    EXPECT_EQ(said.result, 0);
    EXPECT_EQ(said.texts, (std::vector<std::string>{form.text(row)}));
    if (!said.counters.empty()) {
        EXPECT_EQ(said.counters, (std::vector<ErrorCounter>{row.counter}));
    }
}

const test::StageRun& runOf(const FailureCase& c) {
    return c.source && c.source->run ? c.source->run : c.stage->run;
}

class FailureTables : public ::testing::TestWithParam<StageUnderTest> {};

TEST_P(FailureTables, EveryRowIsComplete) {
    const StageUnderTest& st = GetParam();
    const FailureTable& table = *st.failures;
    const std::string tag = st.tag;
    std::set<std::string> interactive, batch;
    for (StageFault f : kEveryFault) {
        if (!table.meets(f)) continue;
        const FailureText& row = table[f];
        SCOPED_TRACE(row.interactive);
        ASSERT_NE(row.batch, nullptr);
        if (interactiveForm(st)) {
            EXPECT_EQ(std::string(row.interactive).rfind(tag, 0), 0u);
            EXPECT_GT(std::string(row.interactive).size(), tag.size());
            EXPECT_TRUE(interactive.insert(row.interactive).second);
        }
        if (batchForm(st)) {
            EXPECT_EQ(std::string(row.batch).rfind(tag, 0), 0u);
            EXPECT_GT(std::string(row.batch).size(), tag.size());
            EXPECT_LT(std::string(row.batch).size(), 64u);  // one column of the batch log
            EXPECT_TRUE(batch.insert(row.batch).second);
        }
        EXPECT_EQ(row.counter, counterOf(f));
    }
    // Every stage creates, opens, allocates, reads and writes.
    for (StageFault f : {StageFault::CreateOutput, StageFault::OpenInput, StageFault::Memory,
                         StageFault::Read, StageFault::Write})
        EXPECT_TRUE(table.meets(f)) << static_cast<int>(f);
}

// True once the case brings its row about, in the first form of the table.
bool bringsAbout(const FailureCase& c) {
    const StageUnderTest& st = *c.stage;
    const Form form = formsOf(st).front();
    const FailureText& row = (*st.failures)[c.fault()];
    test::ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    auto said = [&](SoundInfo s) {
        const Said r = form.run(runOf(c), s, in, out);
        return r.texts == std::vector<std::string>{form.text(row)};
    };
    if (!c.file) return said(c.writeSource(in));
    const SoundInfo sound = st.write(in, st.lengths.back());
    const Bytes source = test::readFile(in);
    for (long n = 1; n < 1000; ++n) {
        test::writeFile(in, source);
        FaultInjector::reset();
        FaultInjector::arm(c.file->op, n, c.file->shortResult);
        const bool brought = said(sound);
        const long calls = FaultInjector::calls(c.file->op);
        FaultInjector::reset();
        platform::removeOutput(out);
        if (brought) return true;
        if (calls < n) return false;  // the walk ran past the stage's last call
    }
    return false;
}

// A row of a table several stages share is reachable when one of them brings it about.
TEST_P(FailureTables, EveryRowIsReachable) {
    const FailureTable* table = GetParam().failures;
    for (StageFault f : kEveryFault) {
        SCOPED_TRACE(static_cast<int>(f));
        bool reached = false;
        for (const FailureCase& c : everyFailureCase())
            if (c.stage->failures == table && c.fault() == f && !reached) reached = bringsAbout(c);
        EXPECT_EQ(reached, table->meets(f));
    }
}

std::string stageName(const ::testing::TestParamInfo<StageUnderTest>& info) {
    return info.param.name;
}

// Each table once, by the first stage of the list that reports with it.
std::vector<StageUnderTest> firstStageOfEachTable() {
    std::vector<StageUnderTest> stages;
    std::set<const FailureTable*> seen;
    for (const StageUnderTest& st : test::allStages())
        if (seen.insert(st.failures).second) stages.push_back(st);
    return stages;
}

INSTANTIATE_TEST_SUITE_P(EveryTable, FailureTables, ::testing::ValuesIn(firstStageOfEachTable()),
                         stageName);

class StageFailures : public ::testing::TestWithParam<FailureCase> {
  protected:
    void TearDown() override { FaultInjector::reset(); }
};

// What must hold after a failure: the row said once, the output gone, the source and its
// description as they were (until a second pass writes over the source), nothing else left.
void expectFailedCleanly(const Said& said, const Form& form, const FailureText& row,
                         const test::ScratchDir& dir, const std::vector<std::string>& before,
                         const SoundInfo& sound, const SoundInfo& after, const Bytes& source,
                         bool sourceKept) {
    expectRow(said, form, row);
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
    if (sourceKept) {
        EXPECT_EQ(test::readFile(dir.file("in")), source);
    }
    EXPECT_EQ(after, sound);
    EXPECT_EQ(dir.entries(), before);  // no temporary file, no side file
}

TEST_P(StageFailures, ReportOnceRemoveOutputKeepSource) {
    const FailureCase& c = GetParam();
    const StageUnderTest& st = *c.stage;
    const FailureText& row = (*st.failures)[c.fault()];
    if (!c.file) {
        for (const Form& form : formsOf(st)) {
            SCOPED_TRACE(form.name);
            test::ScratchDir dir;
            const SoundInfo sound = c.writeSource(dir.file("in"));
            const Bytes source = test::readFile(dir.file("in"));
            const auto before = dir.entries();
            SoundInfo s = sound;
            const Said said = form.run(runOf(c), s, dir.file("in"), dir.file("out"));
            expectFailedCleanly(said, form, row, dir, before, sound, s, source, true);
        }
        return;
    }
    const FaultOp op = c.file->op;
    int failed = 0;
    for (size_t length : st.lengths) {
        SCOPED_TRACE(length);
        test::ScratchDir dir;
        const std::string in = dir.file("in"), out = dir.file("out");
        const SoundInfo sound = st.write(in, length);
        const Bytes source = test::readFile(in);
        // The run without a fault: the calls to walk over, and what a run that survives its
        // fault must write.
        FaultInjector::reset();
        SoundInfo clean = sound;
        ASSERT_EQ(runInteractive(st.run, clean, in, out).result, 1);
        const long calls = FaultInjector::calls(op);
        const Bytes written = test::readFile(out);
        platform::removeOutput(out);
        test::writeFile(in, source);
        // The calls of the first pass, for a stage whose second writes over its source.
        long firstPassCalls = calls;
        if (st.writesOverSourceFromCreate > 0) {
            FaultInjector::reset();
            FaultInjector::arm(FaultOp::Create, st.writesOverSourceFromCreate);
            SoundInfo s = sound;
            runBatch(st.run, s, in, out);
            firstPassCalls = op == FaultOp::Create ? st.writesOverSourceFromCreate - 1
                                                   : FaultInjector::calls(op);
            test::writeFile(in, source);
        }
        for (long n = 1; n <= calls; ++n) {
            SCOPED_TRACE(n);
            for (const Form& form : formsOf(st)) {
                SCOPED_TRACE(form.name);
                const auto before = dir.entries();
                SoundInfo s = sound;
                FaultInjector::reset();
                FaultInjector::arm(op, n, c.file->shortResult);
                const Said said = form.run(st.run, s, in, out);
                FaultInjector::reset();
                if (said.result == 1) {  // the stage got past it
                    EXPECT_TRUE(said.texts.empty());
                    EXPECT_EQ(test::readFile(out), written);
                    platform::removeOutput(out);
                    continue;
                }
                ++failed;
                expectFailedCleanly(said, form, row, dir, before, sound, s, source,
                                    n <= firstPassCalls);
                test::writeFile(in, source);
            }
        }
    }
    EXPECT_GT(failed, 0) << "no call of the operation fails the stage";
}

INSTANTIATE_TEST_SUITE_P(EveryStage, StageFailures, ::testing::ValuesIn(everyFailureCase()),
                         [](const auto& info) { return info.param.name(); });

class StageRuns : public ::testing::TestWithParam<StageUnderTest> {};

TEST_P(StageRuns, ProgressRisesToTheEnd) {
    const StageUnderTest& st = GetParam();
    for (size_t length : st.lengths) {
        SCOPED_TRACE(length);
        test::ScratchDir dir;
        SoundInfo s = st.write(dir.file("in"), length);
        test::RecordingHost host;
        ASSERT_EQ(st.run(host, s, dir.file("in"), dir.file("out")), 1);
        ASSERT_FALSE(host.progressValues.empty());
        EXPECT_TRUE(std::is_sorted(host.progressValues.begin(), host.progressValues.end()));
        EXPECT_GE(host.progressValues.front(), 0);
        EXPECT_EQ(host.progressValues.back(), 100);
    }
}

TEST_P(StageRuns, BatchFormSaysNothingOnSuccess) {
    const StageUnderTest& st = GetParam();
    test::ScratchDir dir;
    SoundInfo s = st.write(dir.file("in"), st.lengths.back());
    const Said said = runBatch(st.run, s, dir.file("in"), dir.file("out"));
    EXPECT_EQ(said.result, 1);
    EXPECT_TRUE(said.texts.empty());
}

// A device that takes no byte: the write fails, and the device is no output to remove.
TEST_P(StageRuns, FullDiskIsAWriteFailureAndKeepsTheDevice) {
    const StageUnderTest& st = GetParam();
    for (const Form& form : formsOf(st)) {
        SCOPED_TRACE(form.name);
        test::ScratchDir dir;
        SoundInfo s = st.write(dir.file("in"), st.lengths.back());
        const Bytes source = test::readFile(dir.file("in"));
        const Said said = form.run(st.run, s, dir.file("in"), "/dev/full");
        expectRow(said, form, (*st.failures)[StageFault::Write]);
        EXPECT_TRUE(platform::fileExists("/dev/full"));
        EXPECT_EQ(test::readFile(dir.file("in")), source);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStage, StageRuns, ::testing::ValuesIn(test::allStages()), stageName);

}  // namespace
}  // namespace telvane
