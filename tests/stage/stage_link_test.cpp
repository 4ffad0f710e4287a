// The link between two streamed stages, run with the taker on a thread of its own and without:
// the same bytes, the same failure texts, the same progress, every host call on the giver's
// thread, whatever the block sizes and wherever a stage fails or the user stops.

#include "stage/stage_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "stage/run_threads.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

const FailureText kGiverFails{"GIV: Could not read.", "GIV: Read error.", ErrorCounter::Read};
const FailureText kTakerFails{"TAK: Could not write.", "TAK: Write error.", ErrorCounter::Write};
const FailureText kTakerFinishFails{"TAK: Could not close.", "TAK: Close error.",
                                    ErrorCounter::Write};
constexpr size_t kTakerBlock = 3000;  // not a divisor of the link's slots

struct LinkCase {
    const char* name;
    size_t total;      // bytes the giver gives
    size_t piece;      // bytes per write
    int giverFailsAt;  // before this write (0-based); -1 never
    bool failFirst;    // the giver reports before it abandons (a file stage's order)
    int takerFailsAt;  // at this block of its own (1-based); 0 never
    bool takerFailsInFinish;
    int takerAsksAt;       // a question at this block; 0 never
    int stopAtPump;        // the user stops at this turn; 0 never
    const char* failure;   // the one text the host hears, or none
    bool quietly = false;  // the taker's failure says nothing (a stage that saw the stop)
};

const LinkCase kCases[] = {
    {"Plain", 200000, 1000, -1, false, 0, false, 0, 0, nullptr},
    {"NoBlocks", 0, 1000, -1, false, 0, false, 0, 0, nullptr},
    {"SevenByteWrites", 70001, 7, -1, false, 0, false, 0, 0, nullptr},
    {"OneByteWrites", 40000, 1, -1, false, 0, false, 0, 0, nullptr},
    {"WritesLargerThanTheQueue", 400003, 150001, -1, false, 0, false, 0, 0, nullptr},
    {"TakerFailsAtItsFirstBlock", 200000, 1000, -1, false, 1, false, 0, 0, kTakerFails.interactive},
    {"TakerFailsAtBlock20", 200000, 1000, -1, false, 20, false, 0, 0, kTakerFails.interactive},
    {"TakerFailsAtItsLastBlock", 200000, 1000, -1, false, 67, false, 0, 0, kTakerFails.interactive},
    {"TakerFailsInFinish", 200000, 1000, -1, false, 0, true, 0, 0, kTakerFinishFails.interactive},
    {"GiverFailsBeforeItsFirstWrite", 200000, 1000, 0, false, 0, false, 0, 0,
     kGiverFails.interactive},
    {"GiverFailsAtWrite50", 200000, 1000, 50, false, 0, false, 0, 0, kGiverFails.interactive},
    {"GiverFailsMidSlot", 200000, 1000, 41, true, 0, false, 0, 0, kGiverFails.interactive},
    // The taker's 10th block ends at byte 30000, the giver fails after 31000: the taker's text.
    {"GiverFailsAfterTheTakerFailed", 200000, 1000, 31, false, 10, false, 0, 0,
     kTakerFails.interactive},
    {"GiverReportsFirstAfterTheTakerFailed", 200000, 1000, 31, true, 10, false, 0, 0,
     kTakerFails.interactive},
    {"GiverFailsAfterTheTakerEndedQuietly", 200000, 1000, 31, false, 10, false, 0, 0, nullptr,
     true},
    {"StopAtTurn40", 200000, 1000, -1, false, 0, false, 0, 40, kGiverFails.interactive},
    {"StopAtTheFirstTurn", 200000, 1000, -1, false, 0, false, 0, 1, kGiverFails.interactive},
    {"TakerAsks", 200000, 1000, -1, false, 0, false, 5, 0, nullptr},
};

// Takes what it is given in blocks of its own, reports each block's progress, and fails or asks
// where the case says; its failure removes its output before it reports.
class TestTaker : public BlockSink {
  public:
    TestTaker(StageHost& host, const LinkCase& c) : host_(host), case_(c) {}
    bool write(const uint8_t* bytes, size_t count) override {
        thread = std::this_thread::get_id();
        if (failed_) return false;
        for (size_t i = 0; i < count; ++i) {
            block_.push_back(bytes[i]);
            if (block_.size() == kTakerBlock && !takeBlock()) return false;
        }
        return true;
    }
    bool finish() {
        if (failed_) return false;
        if (!block_.empty() && !takeBlock()) return false;
        if (case_.takerFailsInFinish) return fail(&kTakerFinishFails);
        finished = true;
        return true;
    }
    void abandon() override {
        removed = true;
        abandoned = true;
    }
    // At a drain: the block it was gathering goes out, or fails when told to.
    bool settle(bool fails) {
        settledOn = std::this_thread::get_id();
        if (fails) return fail(&kTakerFails);
        return block_.empty() || takeBlock();
    }

    Bytes output;
    std::vector<bool> answers;
    std::thread::id thread;
    std::thread::id settledOn;
    bool removed = false;
    bool abandoned = false;
    bool finished = false;

  private:
    bool takeBlock() {
        ++blocks_;
        if (blocks_ == case_.takerFailsAt) return fail(case_.quietly ? nullptr : &kTakerFails);
        output.insert(output.end(), block_.begin(), block_.end());
        taken_ += block_.size();
        block_.clear();
        host_.progress(static_cast<int>(taken_ * 100 / case_.total));
        if (blocks_ == case_.takerAsksAt) answers.push_back(host_.askYesNo("TAK: Go on?"));
        return true;
    }
    bool fail(const FailureText* text) {
        failed_ = true;
        removed = true;
        if (text != nullptr) host_.fail(*text);
        return false;
    }

    StageHost& host_;
    const LinkCase& case_;
    Bytes block_;
    size_t taken_ = 0;
    int blocks_ = 0;
    bool failed_ = false;
};

uint8_t patternAt(size_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

// Writes the case's bytes in its pieces with a turn after each, a stage's way.
bool give(StageHost& host, BlockSink& sink, const LinkCase& c) {
    Bytes piece;
    for (size_t at = 0, i = 0; at < c.total; ++i) {
        if (static_cast<int>(i) == c.giverFailsAt) {
            if (c.failFirst) host.fail(kGiverFails);
            sink.abandon();
            if (!c.failFirst) host.fail(kGiverFails);
            return false;
        }
        const size_t n = std::min(c.piece, c.total - at);
        piece.resize(n);
        for (size_t k = 0; k < n; ++k) piece[k] = patternAt(at + k);
        if (!sink.write(piece.data(), n)) return false;
        at += n;
        if (!host.nextBlock()) {
            sink.abandon();
            host.fail(kGiverFails);  // a stopped run's failure: the real hosts keep quiet
            return false;
        }
    }
    return true;
}

struct Outcome {
    bool threaded = false;
    bool ok = false;
    Bytes output;
    bool removed = false;
    bool abandoned = false;
    bool finished = false;
    std::vector<std::string> failures;
    size_t failuresBeforeFinish = 0;
    std::vector<int> progress;
    int pumps = 0;
    std::vector<std::string> questions;
    std::vector<bool> answers;
    std::set<std::thread::id> hostThreads;
    std::thread::id takerThread;
};

Outcome runLink(const LinkCase& c, bool ownThread) {
    test::ThreadNotingHost host;
    host.stopAtPump = c.stopAtPump;
    host.answer = true;
    Outcome o;
    StageLink link(host, ownThread);
    TestTaker taker(link, c);
    link.take(taker);
    o.threaded = link.threaded();
    // Between the two a chain tells its host a new stage has begun: what failed before it said
    // so, failed before it said so either way.
    o.ok = give(link, link, c) && link.drain();
    o.failuresBeforeFinish = host.failures.size();
    o.ok = o.ok && link.finish();
    o.output = taker.output;
    o.removed = taker.removed;
    o.abandoned = taker.abandoned;
    o.finished = taker.finished;
    o.failures = host.failures;
    o.progress = host.progressValues;
    o.pumps = host.pumps;
    o.questions = host.questions;
    o.answers = taker.answers;
    o.hostThreads = host.threads;
    o.takerThread = taker.thread;
    return o;
}

class StageLinkCases : public ::testing::TestWithParam<LinkCase> {
  protected:
    RunThreadLimit threads_{4};  // a thread to spare on any machine
};

TEST_P(StageLinkCases, OwnThreadGivesWhatTheDirectCallGives) {
    const LinkCase& c = GetParam();
    const Outcome direct = runLink(c, false);
    const Outcome side = runLink(c, true);
    ASSERT_FALSE(direct.threaded);
    ASSERT_TRUE(side.threaded);

    if (c.failure == nullptr) {
        EXPECT_TRUE(direct.failures.empty());
    } else {
        EXPECT_EQ(direct.failures, std::vector<std::string>{c.failure});
    }
    EXPECT_EQ(direct.ok, c.failure == nullptr && !c.quietly);
    EXPECT_EQ(side.ok, direct.ok);
    EXPECT_EQ(side.failures, direct.failures);
    EXPECT_EQ(side.failuresBeforeFinish, direct.failuresBeforeFinish);
    EXPECT_EQ(side.progress, direct.progress);
    EXPECT_EQ(side.output, direct.output);
    EXPECT_EQ(side.removed, direct.removed);
    EXPECT_EQ(side.abandoned, direct.abandoned);
    EXPECT_EQ(side.finished, direct.finished);
    EXPECT_EQ(side.questions, direct.questions);
    EXPECT_EQ(side.answers, direct.answers);
    // A giver learns of the taker's failure a few blocks later on its own thread, and takes its
    // turns meanwhile.
    if (c.takerFailsAt == 0) {
        EXPECT_EQ(side.pumps, direct.pumps);
    } else {
        EXPECT_GE(side.pumps, direct.pumps);
    }

    if (direct.ok) {
        Bytes expected(c.total);
        for (size_t i = 0; i < c.total; ++i) expected[i] = patternAt(i);
        EXPECT_EQ(direct.output, expected);
    }
    const std::set<std::thread::id> here{std::this_thread::get_id()};
    if (!side.hostThreads.empty()) {
        EXPECT_EQ(side.hostThreads, here);
    }
    if (c.total > 0) {
        EXPECT_NE(side.takerThread, std::this_thread::get_id());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StageLinkCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A taker that looks at the stop request sees what the giver last saw.
TEST(StageLink, TakerSeesTheStopTheGiverSaw) {
    RunThreadLimit threads(4);
    test::RecordingHost host;
    host.stopAtPump = 1;
    StageLink link(host);
    class StopLooking : public BlockSink {
      public:
        explicit StopLooking(StageHost& host) : host_(host) {}
        bool write(const uint8_t*, size_t) override {
            seen.push_back(host_.stopRequested());
            return true;
        }
        void abandon() override {}
        bool finish() { return true; }
        std::vector<bool> seen;

      private:
        StageHost& host_;
    } taker(link);
    link.take(taker);
    ASSERT_TRUE(link.threaded());
    EXPECT_FALSE(link.nextBlock());
    const Bytes block(StageLink::kSlotBytes * 3);
    EXPECT_TRUE(link.write(block.data(), block.size()));
    EXPECT_TRUE(link.finish());
    EXPECT_EQ(taker.seen, std::vector<bool>(3, true));
}

// A stage before the giver reports with a host of its own (the decoding before the filter): had
// the taker failed on what was still queued, its failure gives way, and the host hears one text.
TEST(StageLink, AGiverReportingElsewhereIsTheOneText) {
    RunThreadLimit threads(4);
    const LinkCase c{"", 200000, 1000, 31, false, 10, false, 0, 0, nullptr};
    for (const bool ownThread : {false, true}) {
        test::RecordingHost host;
        StageLink link(host, ownThread);
        TestTaker taker(link, c);
        link.take(taker);
        EXPECT_FALSE(give(host, link, c));
        EXPECT_EQ(host.failures.size(), 1u) << ownThread;
        EXPECT_TRUE(taker.removed);
    }
}

// A drain settles the taker on its own thread after the blocks queued: what it held of them is out
// when the drain returns, and a failure on it is reported by then, once, either way.
TEST(StageLink, ADrainSettlesWhatTheTakerHolds) {
    RunThreadLimit threads(4);
    const LinkCase c{"", 10000, 1000, -1, false, 0, false, 0, 0, nullptr};
    for (const bool fails : {false, true})
        for (const bool ownThread : {false, true}) {
            test::ThreadNotingHost host;
            StageLink link(host, ownThread);
            TestTaker taker(link, c);
            link.take(
                taker, [&] { return taker.finish(); }, [&] { return taker.settle(fails); });
            EXPECT_EQ(link.threaded(), ownThread);
            EXPECT_TRUE(give(link, link, c));
            EXPECT_EQ(link.drain(), !fails);
            const std::string what = std::string(fails ? "fails" : "settles") +
                                     (ownThread ? " on its thread" : " in place");
            EXPECT_EQ(taker.output.size(), fails ? 9000u : 10000u) << what;
            EXPECT_EQ(host.failures, fails ? std::vector<std::string>{kTakerFails.interactive}
                                           : std::vector<std::string>{})
                << what;
            EXPECT_EQ(taker.settledOn == std::this_thread::get_id(), !ownThread) << what;
            EXPECT_EQ(link.finish(), !fails) << what;
            EXPECT_EQ(host.failures.size(), fails ? 1u : 0u) << what;
            EXPECT_EQ(host.threads, std::set<std::thread::id>{std::this_thread::get_id()}) << what;
        }
}

// Without a thread to spare (a batch converting files side by side) the taker runs in place.
TEST(StageLink, NoThreadToSpareRunsTheTakerInPlace) {
    RunThreadLimit one(1);
    const LinkCase& c = kCases[0];
    const Outcome o = runLink(c, true);
    EXPECT_FALSE(o.threaded);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.takerThread, std::this_thread::get_id());
}

TEST(ThreadLease, LeasesShareTheRunsThreads) {
    RunThreadLimit four(4);
    ThreadLease first(2);
    EXPECT_EQ(first.count(), 2u);
    {
        ThreadLease second(2);
        EXPECT_EQ(second.count(), 1u);
        ThreadLease third(1);
        EXPECT_EQ(third.count(), 0u);
    }
    ThreadLease again(1);
    EXPECT_EQ(again.count(), 1u);
}

}  // namespace
}  // namespace telvane
