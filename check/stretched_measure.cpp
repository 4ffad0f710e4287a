#include "check/stretched_measure.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "check/rate_converter.h"
#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codecs.h"
#include "stage/run_threads.h"

namespace telvane {
namespace {

constexpr size_t kReadSamples = 32768;  // 64 KB a read
constexpr size_t kBlock = DtmfReceiver::kBlock;
constexpr double kLongestStretch = 30;  // seconds
constexpr double kShortestStretch = 4;

struct Plan {
    SampleFile file;
    uint32_t rate = 0;
    FullScale fullScale;
    int32_t loud = 1;
    bool listening = false;
    std::optional<RateConverter> converter;  // none at the receiver's rate
    uint64_t receiverSamples = 0;            // the sound at the receiver's rate
    // The sample each stretch begins at, and the end; in the sound (always even but the end)
    // and at the receiver's rate (on its blocks but the end).
    std::vector<uint64_t> joins;
    std::vector<uint64_t> receiverJoins;
    uint64_t levelWarmUp = 0;  // even
    uint64_t dtmfWarmUp = 0;   // whole blocks
    size_t stretches() const { return joins.size() - 1; }
};

Plan makePlan(const SampleFile& file, uint32_t rate, FullScale fullScale, int32_t loud,
              const MeasureStretches& o, size_t threads) {
    Plan p;
    p.file = file;
    p.rate = rate;
    p.fullScale = fullScale;
    p.loud = loud;
    p.listening = rate != 0 && DtmfReceiver::available();
    const uint64_t n = file.samples;
    if (p.listening && rate != TalkOffDetector::kReceiverRate)
        p.converter.emplace(rate, TalkOffDetector::kReceiverRate);
    p.receiverSamples = p.converter ? p.converter->outputsOf(n) : n;
    uint64_t length = o.samples;
    if (length == 0) {
        // A whole number of rounds of the threads, none longer than the longest; one for a
        // short sound or one thread.
        const auto longest = std::max<uint64_t>(2, std::llround(kLongestStretch * rate));
        const auto shortest = std::max<uint64_t>(2, std::llround(kShortestStretch * rate));
        uint64_t count = (n + longest - 1) / longest;
        count = (count + threads - 1) / threads * threads;
        count = std::min(count, n / shortest);
        if (threads == 1 || rate == 0) count = 1;
        count = std::max<uint64_t>(count, 1);
        length = (n + count - 1) / count;
    }
    length = std::max<uint64_t>(2, (length + 1) & ~uint64_t{1});
    for (uint64_t at = 0; at < n; at += length) p.joins.push_back(at);
    if (p.joins.empty()) p.joins.push_back(0);
    p.joins.push_back(n);
    for (uint64_t at : p.joins) {
        const uint64_t k = p.converter ? p.converter->outputsOf(at) : at;
        p.receiverJoins.push_back(k / kBlock * kBlock);
    }
    p.receiverJoins.back() = p.receiverSamples;
    p.levelWarmUp = static_cast<uint64_t>(std::max(0.0, o.levelWarmUp * rate)) & ~uint64_t{1};
    p.dtmfWarmUp = o.dtmfWarmUpBlocks * kBlock;
    return p;
}

// Who hears a stretch, and from where.
struct Listeners {
    SampleScan* scan = nullptr;
    SpeechLevelMeter* level = nullptr;                       // fed from its own samples() on
    std::optional<SpeechLevelMeter>* levelAtJoin = nullptr;  // its envelope at the join
    DtmfReceiver* receiver = nullptr;
    uint64_t receiverFrom = 0;  // the receiver sample it hears first: a block's
    DtmfReceiver* receiverAtJoin = nullptr;
    std::vector<DtmfReceiver::Heard>* heard = nullptr;  // what it reports from the join on
};

// The receiver's samples of one stretch, handed on in its blocks.
class ReceiverFeed {
  public:
    ReceiverFeed(const Listeners& l, uint64_t join, uint64_t end)
        : l_(l), join_(join), end_(end), at_(l.receiverFrom) {
        l_.receiver->heard = nullptr;
    }
    void add(int16_t y) {
        if (at_ + filled_ >= end_) return;
        block_[filled_++] = y;
        if (filled_ == kBlock) deliver();
    }
    // Whole blocks go to the receiver where they lie.
    void add(const int16_t* samples, size_t count) {
        count =
            static_cast<size_t>(std::min<uint64_t>(count, end_ - std::min(end_, at_ + filled_)));
        while (filled_ != 0 && count > 0) {
            add(*samples++);
            --count;
        }
        while (count >= kBlock) {
            joinIfDue();
            l_.receiver->receive(samples, kBlock, at_);
            at_ += kBlock;
            samples += kBlock;
            count -= kBlock;
        }
        for (size_t i = 0; i < count; ++i) add(samples[i]);
    }
    // The sound's last block may be short.
    void finish() {
        if (filled_ > 0) deliver();
        joinIfDue();
    }

  private:
    void deliver() {
        joinIfDue();
        l_.receiver->receive(block_.data(), filled_, at_);
        at_ += filled_;
        filled_ = 0;
    }
    void joinIfDue() {
        if (joined_ || at_ != join_) return;
        if (l_.receiverAtJoin) l_.receiverAtJoin->copyFrom(*l_.receiver);
        l_.receiver->heard = l_.heard;
        joined_ = true;
    }

    const Listeners& l_;
    uint64_t join_;
    uint64_t end_;
    uint64_t at_;
    std::array<int16_t, kBlock> block_{};
    size_t filled_ = 0;
    bool joined_ = false;
};

// As the decoding into the intermediate file does.
void decode(SampleCoding coding, const uint8_t* in, size_t count, int16_t* out) {
    switch (coding) {
        case SampleCoding::Linear16:
            for (size_t i = 0; i < count; ++i) out[i] = platform::loadSample(in + 2 * i);
            return;
        case SampleCoding::Linear8:
            for (size_t i = 0; i < count; ++i)
                out[i] = static_cast<int16_t>(static_cast<uint16_t>(in[i] << 8));
            return;
        case SampleCoding::ALaw:
            for (size_t i = 0; i < count; ++i) out[i] = alawDecode(in[i]);
            return;
        case SampleCoding::MuLaw:
            for (size_t i = 0; i < count; ++i) out[i] = mulawDecode(in[i]);
            return;
    }
}

// Reads stretch j, with what its listeners hear before it, and hands each its part.
StretchFault hearStretch(const Plan& plan, size_t j, const Listeners& l) {
    const uint64_t n = plan.file.samples;
    const uint64_t join = plan.joins[j];
    const uint64_t end = plan.joins[j + 1];
    const bool last = j + 1 == plan.stretches();
    uint64_t from = join;
    uint64_t to = end;
    const uint64_t levelFrom = l.level ? l.level->samples() : join;
    from = std::min(from, levelFrom);
    std::optional<RateConverter> converter;
    std::optional<ReceiverFeed> feed;
    uint64_t convertFrom = 0;
    uint64_t convertTo = 0;
    if (l.receiver) {
        const uint64_t receiverEnd = plan.receiverJoins[j + 1];
        feed.emplace(l, plan.receiverJoins[j], receiverEnd);
        if (plan.converter) {
            converter = *plan.converter;
            converter->startAt(l.receiverFrom);
            convertFrom = std::min(converter->nextInput(), n);
            convertTo = convertFrom;
            if (last)
                convertTo = n;
            else if (receiverEnd > l.receiverFrom)
                convertTo = std::min(n, converter->inputsFor(receiverEnd - 1));
        } else {
            convertFrom = l.receiverFrom;
            convertTo = receiverEnd;
        }
        if (convertTo > convertFrom) {
            from = std::min(from, convertFrom);
            to = std::max(to, convertTo);
        }
    }
    // Read in even blocks, so that the level hears its pairs of samples as one pass would.
    from &= ~uint64_t{1};

    const size_t width = plan.file.coding == SampleCoding::Linear16 ? 2 : 1;
    platform::File in = platform::File::openRead(plan.file.path);
    if (!in.isOpen() || !in.seek(plan.file.offset + width * from)) return StretchFault::Read;
    platform::Buffer bytes;
    if (!bytes.allocate(width * kReadSamples)) return StretchFault::Memory;
    std::vector<int16_t> samples(kReadSamples);
    bool levelJoined = l.levelAtJoin == nullptr;
    auto joinLevel = [&] {
        if (levelJoined || l.level->samples() != join) return;
        *l.levelAtJoin = *l.level;
        l.level->startCounting();
        levelJoined = true;
    };
    auto toReceiver = [&](const int16_t* s, size_t count) {
        if (converter) {
            converter->add(s, count, [&](int16_t y) { feed->add(y); });
        } else {
            feed->add(s, count);
        }
    };
    for (uint64_t at = from; at < to;) {
        const size_t count = static_cast<size_t>(std::min<uint64_t>(to - at, kReadSamples));
        if (!in.readExact(bytes.data(), width * count)) return StretchFault::Read;
        decode(plan.file.coding, bytes.data(), count, samples.data());
        // The part of this block in [begin, end), if any.
        auto part = [&](uint64_t begin, uint64_t stop, auto&& use) {
            begin = std::max(begin, at);
            stop = std::min(stop, at + count);
            if (begin < stop) use(samples.data() + (begin - at), static_cast<size_t>(stop - begin));
        };
        if (l.scan) part(join, end, [&](const int16_t* s, size_t c) { l.scan->add(s, c); });
        if (l.level) {
            const auto hear = [&](const int16_t* s, size_t c) { l.level->add(s, c); };
            part(levelFrom, join, hear);
            joinLevel();
            part(join, end, hear);
        }
        if (feed) part(convertFrom, convertTo, toReceiver);
        at += count;
    }
    if (l.level) joinLevel();
    if (feed) {
        if (converter && last) converter->finish([&](int16_t y) { feed->add(y); });
        feed->finish();
    }
    return StretchFault::None;
}

// What one stretch's worker found: its scan, and its meter and receiver, which began before it,
// with their states at its join.
struct StretchResult {
    StretchResult(const Plan& plan, size_t j)
        : scan(plan.file.samples, plan.fullScale, plan.loud, plan.joins[j]),
          level(plan.rate,
                plan.joins[j] > plan.levelWarmUp ? plan.joins[j] - plan.levelWarmUp : 0) {}
    void hear(const Plan& plan, size_t j) {
        Listeners l;
        l.scan = &scan;
        l.level = &level;
        l.levelAtJoin = &levelAtJoin;
        if (plan.listening) {
            const uint64_t join = plan.receiverJoins[j];
            receiver = std::make_unique<DtmfReceiver>();
            atJoin = std::make_unique<DtmfReceiver>();
            l.receiver = receiver.get();
            l.receiverFrom = join > plan.dtmfWarmUp ? join - plan.dtmfWarmUp : 0;
            l.receiverAtJoin = atJoin.get();
            l.heard = &heard;
        }
        fault = hearStretch(plan, j, l);
    }

    SampleScan scan;
    SpeechLevelMeter level;
    std::optional<SpeechLevelMeter> levelAtJoin;
    std::unique_ptr<DtmfReceiver> receiver;
    std::unique_ptr<DtmfReceiver> atJoin;
    std::vector<DtmfReceiver::Heard> heard;
    StretchFault fault = StretchFault::None;
};

// The measures of everything joined so far: what one pass would have at the same sample.
class Joined {
  public:
    explicit Joined(const Plan& plan)
        : plan_(plan), scan_(plan.file.samples, plan.fullScale, plan.loud), level_(plan.rate) {}

    StretchFault join(StretchResult& r, size_t j, StretchRuns& runs) {
        scan_.join(r.scan);
        const bool levelAgrees = r.levelAtJoin && r.levelAtJoin->sameEnvelope(level_);
        if (levelAgrees) level_.continueWith(r.level);
        bool dtmfAgrees = true;
        if (plan_.listening) {
            // The first stretch's receiver began with the sound.
            dtmfAgrees = !receiver_ || r.atJoin->sameAs(*receiver_);
            if (dtmfAgrees) {
                receiver_ = std::move(r.receiver);
                receiver_->heard = nullptr;
                digits_.replay(r.heard);
            }
        }
        if (levelAgrees && dtmfAgrees) return StretchFault::None;
        Listeners l;
        if (!levelAgrees) {
            l.level = &level_;
            ++runs.levelReheard;
        }
        if (!dtmfAgrees) {
            l.receiver = receiver_.get();
            l.receiverFrom = plan_.receiverJoins[j];
            l.heard = &heard_;
            ++runs.dtmfReheard;
        }
        const StretchFault fault = hearStretch(plan_, j, l);
        if (!dtmfAgrees) {
            digits_.replay(heard_);
            receiver_->heard = nullptr;
        }
        return fault;
    }

    PromptMeasures finish() {
        if (receiver_) digits_.end(*receiver_, heard_, plan_.receiverSamples);
        return measuresOf(plan_.rate, scan_, level_.result(), digits_.hits());
    }

  private:
    const Plan& plan_;
    SampleScan scan_;
    SpeechLevelMeter level_;
    std::unique_ptr<DtmfReceiver> receiver_;  // where one hearing the whole would be
    std::vector<DtmfReceiver::Heard> heard_;
    DigitTimes digits_;
};

// Stretches heard on a pool of threads, a few ahead of the one being joined.
class StretchPool {
  public:
    StretchPool(const Plan& plan, size_t threads)
        : plan_(plan),
          done_(plan.stretches()),
          ahead_(2 * threads),
          workers_(std::min(threads, plan.stretches())) {
        if (workers_ < 2) return;
        try {
            root_ = std::thread([this] { work(0); });
        } catch (const std::system_error&) {
            // None to be had: each stretch is heard by the caller.
        }
    }
    ~StretchPool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        if (root_.joinable()) root_.join();
    }
    StretchPool(const StretchPool&) = delete;
    StretchPool& operator=(const StretchPool&) = delete;

    // Stretch j, once heard; the caller takes them in order, and hears one itself while the
    // next is not ready and one is still to be heard.
    std::unique_ptr<StretchResult> take(size_t j) {
        if (!root_.joinable()) return heard(j);
        std::unique_lock lock(mutex_);
        while (!done_[j] && next_ < done_.size() && next_ < taken_ + ahead_) {
            const size_t k = next_++;
            lock.unlock();
            auto r = heard(k);
            lock.lock();
            done_[k] = std::move(r);
        }
        changed_.wait(lock, [&] { return done_[j] != nullptr; });
        std::unique_ptr<StretchResult> r = std::move(done_[j]);
        taken_ = j + 1;
        lock.unlock();
        changed_.notify_all();
        return r;
    }

  private:
    std::unique_ptr<StretchResult> heard(size_t j) const {
        auto r = std::make_unique<StretchResult>(plan_, j);
        r->hear(plan_, j);
        return r;
    }
    // Worker i starts its two children first: the pool fills in a few steps, whether or not
    // the caller gets a turn on a busy machine. Each joins its own.
    void work(size_t i) {
        std::array<std::thread, 2> children;
        for (size_t c = 0; c < children.size(); ++c) {
            const size_t k = 2 * i + 1 + c;
            if (k >= workers_) break;
            try {
                children[c] = std::thread([this, k] { work(k); });
            } catch (const std::system_error&) {
                break;  // the others take its stretches
            }
        }
        hearStretches();
        for (std::thread& t : children)
            if (t.joinable()) t.join();
    }
    void hearStretches() {
        for (;;) {
            size_t j = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || next_ >= done_.size() || next_ < taken_ + ahead_;
                });
                if (stop_ || next_ >= done_.size()) return;
                j = next_++;
            }
            auto r = heard(j);
            {
                std::lock_guard lock(mutex_);
                done_[j] = std::move(r);
            }
            changed_.notify_all();
        }
    }

    const Plan& plan_;
    std::vector<std::unique_ptr<StretchResult>> done_;
    size_t ahead_;
    size_t next_ = 0;
    size_t taken_ = 0;
    bool stop_ = false;
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t workers_;
    std::thread root_;
};

}  // namespace

StretchedMeasure measureInStretches(const SampleFile& file, uint32_t rate, FullScale fullScale,
                                    uint16_t silenceThresholdPercent,
                                    const MeasureStretches& stretches,
                                    const std::function<void(uint64_t)>& settled) {
    const size_t threads =
        stretches.threads != 0 ? stretches.threads : std::clamp<size_t>(runThreads(), 1, 16);
    const Plan plan =
        makePlan(file, rate, fullScale, loudFrom(silenceThresholdPercent), stretches, threads);
    StretchedMeasure out;
    out.runs.stretches = plan.stretches();
    Joined joined(plan);
    {
        StretchPool pool(plan, threads);
        for (size_t j = 0; j < plan.stretches(); ++j) {
            std::unique_ptr<StretchResult> r = pool.take(j);
            out.fault = r->fault;
            if (out.fault == StretchFault::None) out.fault = joined.join(*r, j, out.runs);
            if (out.fault != StretchFault::None) return out;
            if (settled) settled(plan.joins[j + 1]);
        }
    }
    out.measures = joined.finish();
    return out;
}

}  // namespace telvane
