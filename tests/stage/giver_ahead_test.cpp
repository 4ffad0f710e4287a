// A first stage run ahead on a thread of its own and in place: the next stage and the host see
// the same calls in the same order, the same bytes and the same one failure, every call on the
// chain's thread, wherever the giver or the next stage fails, asks or is stopped.

#include "stage/giver_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <thread>

#include "stage/run_threads.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

const FailureText kGiverFails{"GIV: Could not read.", "GIV: Read error.", ErrorCounter::Read};
const FailureText kTakerFails{"TAK: Could not write.", "TAK: Write error.", ErrorCounter::Write};
constexpr size_t kTakerBlock = 3000;  // not a divisor of the queue's slots

struct GiverCase {
    const char* name;
    size_t total;      // bytes the giver gives
    size_t piece;      // bytes per write
    int giverFailsAt;  // before this write (0-based); -1 never
    bool failFirst;    // the giver reports before it abandons
    int takerFailsAt;  // at this block of its own (1-based); 0 never
    int giverAsksAt;   // a question before this write; -1 never
    const char* failure;
    int turnsPerPiece = 1;  // more than the queue holds: reports with no block between them
};

const GiverCase kCases[] = {
    {"Plain", 200000, 8192, -1, false, 0, -1, nullptr},
    {"NoBlocks", 0, 1000, -1, false, 0, -1, nullptr},
    {"OneByteWrites", 20000, 1, -1, false, 0, -1, nullptr},
    {"WritesLargerThanTheQueue", 400003, 150001, -1, false, 0, -1, nullptr},
    {"GiverFailsBeforeItsFirstWrite", 200000, 1000, 0, false, 0, -1, kGiverFails.interactive},
    {"GiverFailsAtWrite50", 200000, 1000, 50, false, 0, -1, kGiverFails.interactive},
    {"GiverReportsFirst", 200000, 1000, 50, true, 0, -1, kGiverFails.interactive},
    {"TakerFailsAtItsFirstBlock", 200000, 1000, -1, false, 1, -1, kTakerFails.interactive},
    {"TakerFailsAtBlock20", 200000, 1000, -1, false, 20, -1, kTakerFails.interactive},
    {"TakerFailsAtItsLastBlock", 200000, 1000, -1, false, 67, -1, kTakerFails.interactive},
    // The taker's 10th block ends at byte 30000, the giver fails after 31000: the taker's text.
    {"GiverFailsAfterTheTakerFailed", 200000, 1000, 31, false, 10, -1, kTakerFails.interactive},
    {"GiverAsks", 200000, 1000, -1, false, 0, 7, nullptr},
    {"ManyTurnsBetweenBlocks", 200000, 20000, -1, false, 0, -1, nullptr, 150},
};

// Every call of the host's and every block the taker takes, in order, with the thread of each.
class LoggingHost : public test::ThreadNotingHost {
  public:
    void progress(int percent) override {
        log.push_back("progress " + std::to_string(percent));
        ThreadNotingHost::progress(percent);
    }
    void pump() override {
        log.push_back("pump");
        ThreadNotingHost::pump();
    }
    void fail(const FailureText& f) override {
        log.push_back(std::string("fail ") + f.interactive);
        ThreadNotingHost::fail(f);
    }
    bool askYesNo(const std::string& text) override {
        log.push_back("ask " + text);
        return ThreadNotingHost::askYesNo(text);
    }
    std::vector<std::string> log;
};

uint8_t patternAt(size_t i) { return static_cast<uint8_t>((i * 7 + i / 251) & 0xFF); }

// Gives the case's bytes in its pieces, a decoding's way: a turn and a look at the stop before
// each piece, its progress after it.
class TestGiver final : public BlockGiver {
  public:
    TestGiver(StageHost& host, const GiverCase& c) : host_(&host), case_(c) {}
    uint32_t length() const override { return static_cast<uint32_t>(case_.total); }
    void reportTo(StageHost& host) override { host_ = &host; }
    bool run(BlockSink& next) override {
        thread = std::this_thread::get_id();
        host_->progress(0);
        Bytes piece;
        for (size_t at = 0, i = 0; at < case_.total; ++i) {
            if (!host_->nextBlock()) {
                next.abandon();
                host_->fail(kGiverFails);  // a stopped run's failure: the real hosts keep quiet
                return false;
            }
            for (int t = 1; t < case_.turnsPerPiece; ++t) host_->pump();
            if (static_cast<int>(i) == case_.giverAsksAt)
                answers.push_back(host_->askYesNo("GIV: Go on?"));
            if (static_cast<int>(i) == case_.giverFailsAt) {
                if (case_.failFirst) host_->fail(kGiverFails);
                next.abandon();
                if (!case_.failFirst) host_->fail(kGiverFails);
                return false;
            }
            const size_t n = std::min(case_.piece, case_.total - at);
            piece.resize(n);
            for (size_t k = 0; k < n; ++k) piece[k] = patternAt(at + k);
            if (!next.write(piece.data(), n)) return false;
            at += n;
            host_->progress(static_cast<int>(at * 100 / case_.total));
        }
        return true;
    }

    StageHost* host_;
    std::thread::id thread;
    std::vector<bool> answers;

  private:
    const GiverCase& case_;
};

// Takes what it is given in blocks of its own, each with a turn, a look at the stop and a line in
// the host's log; fails where the case says, removing its output before it reports.
class TestTaker final : public BlockSink {
  public:
    TestTaker(LoggingHost& host, const GiverCase& c) : host_(host), case_(c) {}
    bool write(const uint8_t* bytes, size_t count) override {
        threads.insert(std::this_thread::get_id());
        if (failed_) return false;
        for (size_t i = 0; i < count; ++i) {
            block_.push_back(bytes[i]);
            if (block_.size() == kTakerBlock && !takeBlock()) return false;
        }
        return true;
    }
    bool finish() { return block_.empty() || takeBlock(); }
    void abandon() override {
        threads.insert(std::this_thread::get_id());
        host_.log.push_back("abandon");
        removed = true;
    }

    Bytes output;
    std::set<std::thread::id> threads;
    bool removed = false;

  private:
    bool takeBlock() {
        if (++blocks_ == case_.takerFailsAt || !host_.nextBlock()) {
            failed_ = true;
            removed = true;
            host_.fail(kTakerFails);
            return false;
        }
        output.insert(output.end(), block_.begin(), block_.end());
        host_.log.push_back("block of " + std::to_string(block_.size()));
        block_.clear();
        return true;
    }

    LoggingHost& host_;
    const GiverCase& case_;
    Bytes block_;
    int blocks_ = 0;
    bool failed_ = false;
};

struct Outcome {
    bool ranAhead = false;
    bool ok = false;
    Bytes output;
    bool removed = false;
    std::vector<std::string> log;
    std::vector<std::string> failures;
    std::vector<bool> answers;
    std::set<std::thread::id> hostThreads;
    std::set<std::thread::id> takerThreads;
    std::thread::id giverThread;
    bool reportsToTheHostAgain = false;
};

Outcome runGiver(const GiverCase& c, unsigned threads, int stopAtPump = 0) {
    RunThreadLimit limit(threads);
    LoggingHost host;
    host.answer = true;
    host.stopAtPump = stopAtPump;
    auto owned = std::make_unique<TestGiver>(host, c);
    TestGiver& giver = *owned;
    GiverAhead ahead(std::move(owned), host);
    TestTaker taker(host, c);
    Outcome o;
    o.ok = ahead.run(taker) && taker.finish();
    o.ranAhead = ahead.ranAhead();
    o.output = taker.output;
    o.removed = taker.removed;
    o.log = host.log;
    o.failures = host.failures;
    o.answers = giver.answers;
    o.hostThreads = host.threads;
    o.takerThreads = taker.threads;
    o.giverThread = giver.thread;
    o.reportsToTheHostAgain = giver.host_ == &host;
    EXPECT_EQ(GiverAhead::giversOnThreads(), 0u);
    return o;
}

class GiverAheadCases : public ::testing::TestWithParam<GiverCase> {};

TEST_P(GiverAheadCases, AheadDoesWhatTheGiverInPlaceDoes) {
    const GiverCase& c = GetParam();
    const Outcome here = runGiver(c, 1);
    const Outcome ahead = runGiver(c, 4);
    ASSERT_FALSE(here.ranAhead);
    ASSERT_TRUE(ahead.ranAhead);

    EXPECT_EQ(here.ok, c.failure == nullptr);
    EXPECT_EQ(here.failures,
              c.failure ? std::vector<std::string>{c.failure} : std::vector<std::string>{});
    EXPECT_EQ(ahead.ok, here.ok);
    EXPECT_EQ(ahead.log, here.log);
    EXPECT_EQ(ahead.failures, here.failures);
    EXPECT_EQ(ahead.output, here.output);
    EXPECT_EQ(ahead.removed, here.removed);
    EXPECT_EQ(ahead.answers, here.answers);
    if (here.ok) {
        Bytes expected(c.total);
        for (size_t i = 0; i < c.total; ++i) expected[i] = patternAt(i);
        EXPECT_EQ(here.output, expected);
    }

    const std::set<std::thread::id> caller{std::this_thread::get_id()};
    EXPECT_EQ(ahead.hostThreads, caller);
    if (!ahead.takerThreads.empty()) {
        EXPECT_EQ(ahead.takerThreads, caller);
    }
    EXPECT_NE(ahead.giverThread, std::this_thread::get_id());
    EXPECT_EQ(here.giverThread, std::this_thread::get_id());
    EXPECT_TRUE(ahead.reportsToTheHostAgain);
}

INSTANTIATE_TEST_SUITE_P(Cases, GiverAheadCases, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A stop at any turn ends the run ahead as in place: nothing kept, at most one text, the host
// called on the chain's thread only. The giver learns of the stop a few turns later; the taker,
// taking its blocks on the chain's thread, at once.
TEST(GiverAhead, StopAtEveryTurnEndsTheRun) {
    const GiverCase& c = kCases[0];
    const Outcome whole = runGiver(c, 1);
    const int turns = static_cast<int>(std::count(whole.log.begin(), whole.log.end(), "pump"));
    int stopped = 0;
    for (int n = 1; n <= turns; ++n) {
        const Outcome here = runGiver(c, 1, n);
        const Outcome ahead = runGiver(c, 4, n);
        if (here.ok) {
            EXPECT_TRUE(ahead.ok) << n;
            continue;
        }
        ++stopped;
        EXPECT_FALSE(ahead.ok) << n;
        EXPECT_TRUE(ahead.removed) << n;
        EXPECT_EQ(ahead.failures.size(), 1u) << n;
        EXPECT_EQ(ahead.hostThreads, std::set{std::this_thread::get_id()}) << n;
    }
    EXPECT_GT(stopped, 10);
}

// Without a thread to spare (a batch converting files side by side) the giver runs in place.
TEST(GiverAhead, NoThreadToSpareRunsTheGiverInPlace) {
    RunThreadLimit two(2);
    const ThreadLease taken(1);
    const Outcome o = runGiver(kCases[0], 2);
    EXPECT_FALSE(o.ranAhead);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.giverThread, std::this_thread::get_id());
}

}  // namespace
}  // namespace telvane
