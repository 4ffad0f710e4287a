/*
 * Turns samples into timed DTMF digits: they are brought to 8000 Hz, cut into blocks of 102 and
 * heard by receivers whose reports DigitTimes places in milliseconds. Blocks either go straight to
 * one receiver or gather in filling_, which launch hands to a thread and queues in hearing_. The
 * queue is settled from its front, since a stretch is checked against the state the one before
 * ended in and the reports must be replayed in time order. The hits are complete only after
 * finish, which hears what is left over.
 */
#include "check/talk_off.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "check/dtmf_receiver_library.h"
#include "platform/run_time_library.h"
#include "stage/run_threads.h"

namespace telvane {
namespace {

// Multiplies before dividing and drops the fraction: a block of 102 samples ends at 12 ms, not
// 12.75.
uint32_t msOf(uint64_t samples) {
    return static_cast<uint32_t>(samples * 1000 / TalkOffDetector::kReceiverRate);
}

// A detector without its library hears nothing: said once, since a check would pass every
// prompt on talk-off.
const DtmfReceiverLibrary* receiverLibrary() {
    const auto* library =
        platform::runTimeLibrary<DtmfReceiverLibrary>(kDtmfReceiverLibrary, kDtmfReceiverEntry);
    static std::atomic<bool> told{false};
    if (library == nullptr && !told.exchange(true)) {
        std::fprintf(stderr, "The DTMF receiver (%s) cannot be loaded: no digit is heard.\n",
                     kDtmfReceiverLibrary);
    }
    return library;
}

}  // namespace

// The callback holds this object's address, so the object must stay where it was built. If init
// yields nothing, state_ stays null and receive and copyFrom do nothing.
DtmfReceiver::DtmfReceiver() : library_(receiverLibrary()) {
    if (!library_) return;
    state_ = library_->init(nullptr, nullptr, nullptr);
    if (state_)
        library_->setRealtimeCallback(
            state_,
            [](void* self, int code, int, int) {
                auto* r = static_cast<DtmfReceiver*>(self);
                if (r->heard) r->heard->push_back({code, r->blockEnd_});
            },
            this);
}

DtmfReceiver::~DtmfReceiver() {
    if (state_) library_->free(state_);
}

bool DtmfReceiver::available() { return receiverLibrary() != nullptr; }

void DtmfReceiver::receive(const int16_t* samples, size_t count, uint64_t at) {
    if (!state_) return;
    // Set before the call, since reports made during it are stamped with this value.
    blockEnd_ = at + count;
    library_->receive(state_, samples, static_cast<int>(count));
}

bool DtmfReceiver::sameAs(const DtmfReceiver& other) const {
    return state_ && other.state_ && library_->sameState(state_, other.state_);
}

void DtmfReceiver::copyFrom(const DtmfReceiver& other) {
    if (state_ && other.state_) library_->copyState(state_, other.state_);
}

void DigitTimes::replay(std::vector<DtmfReceiver::Heard>& heard) {
    for (const DtmfReceiver::Heard& h : heard) report(h.code, h.at);
    heard.clear();
}

// A new code ends a digit still sounding where its own begins; a zero code ends it with none
// following, and is ignored when nothing sounds. A report at sample 306 is dated back 204 to
// sample 102, so 12 ms; one before 204 is dated 0, where the unsigned subtraction would wrap.
void DigitTimes::report(int code, uint64_t at) {
    // Reported at the end of a block: the change began about two blocks before.
    constexpr uint64_t kConfirmDelay = 2 * DtmfReceiver::kBlock;
    const uint64_t began = at > kConfirmDelay ? at - kConfirmDelay : 0;
    if (code != 0) {
        if (sounding_ && !hits_.empty()) hits_.back().endMs = msOf(began);
        hits_.push_back({static_cast<char>(code), msOf(began), msOf(began)});
        sounding_ = true;
    } else if (sounding_) {
        hits_.back().endMs = msOf(began);
        sounding_ = false;
    }
}

void DigitTimes::end(DtmfReceiver& receiver, std::vector<DtmfReceiver::Heard>& heard,
                     uint64_t fed) {
    replay(heard);
    // Silence after the end lets the receiver close a digit that lasts to the last sample.
    const uint64_t end = fed;
    static constexpr std::array<int16_t, DtmfReceiver::kBlock> kSilence{};
    std::vector<DtmfReceiver::Heard>* before = receiver.heard;
    receiver.heard = &heard;
    // Stops as soon as the digit closes, after at most 306 samples of silence; one that sounds
    // even then is closed below.
    for (int i = 0; i < 3 && sounding_; ++i) {
        receiver.receive(kSilence.data(), kSilence.size(), fed);
        fed += kSilence.size();
        replay(heard);
    }
    receiver.heard = before;
    if (sounding_) {
        hits_.back().endMs = msOf(end);
        sounding_ = false;
    }
    // Closing reports can be dated in the added silence: with 1000 samples fed, one after the
    // third silent block falls at 1306 - 204 = 1102, or 137 ms, and is cut back to 125.
    for (DtmfHit& h : hits_) h.endMs = std::min(h.endMs, msOf(end));
}

struct TalkOffDetector::Stretch {
    uint64_t join = 0;             // the sound's sample its own part starts at
    size_t warmUp = 0;             // samples heard before the join
    std::vector<int16_t> samples;  // the warm-up, then its own part: whole blocks
    Receiver receiver;
    Receiver atJoin;  // the receiver's state at the join
    std::vector<Heard> heard;
    std::thread thread;

    Stretch() = default;
    ~Stretch() {
        // Destroying a joinable std::thread ends the process, and the thread works on the members
        // about to go.
        if (thread.joinable()) thread.join();
    }
    uint64_t startOf(size_t i) const { return join + i - warmUp; }
    void hear() {
        for (size_t i = 0; i < samples.size(); i += kReceiverBlock) {
            // Reports are kept only from here, as those of the warm-up belong to the stretch
            // before. The warm-up is a whole number of blocks, so i meets it exactly; in the first
            // stretch it is 0 and this happens at once.
            if (i == warmUp) {
                atJoin.copyFrom(receiver);
                receiver.heard = &heard;
            }
            receiver.receive(samples.data() + i, kReceiverBlock, startOf(i));
        }
    }
    // The warm-up is skipped, since the state handed in already covers it, and the first hearing's
    // reports are dropped so that none counts twice.
    void hearOwnPartFrom(const Receiver& before) {
        receiver.copyFrom(before);
        heard.clear();
        for (size_t i = warmUp; i < samples.size(); i += kReceiverBlock)
            receiver.receive(samples.data() + i, kReceiverBlock, startOf(i));
    }
};

TalkOffDetector::TalkOffDetector(uint32_t rate, TalkOffStretches stretches)
    : listening_(DtmfReceiver::available()) {
    if (rate != kReceiverRate) converter_ = std::make_unique<RateConverter>(rate, kReceiverRate);
    if (!listening_) return;
    threads_ = stretches.threads != 0 ? stretches.threads : std::clamp<size_t>(runThreads(), 1, 4);
    // With one thread the sound goes straight through one receiver, nothing held back.
    if (threads_ > 1 && stretches.blocks > 0 && receiverLibrary()->blockSamples == kReceiverBlock) {
        stretchSamples_ = stretches.blocks * kReceiverBlock;
        warmUpSamples_ = stretches.warmUpBlocks * kReceiverBlock;
    }
}

TalkOffDetector::~TalkOffDetector() = default;

void TalkOffDetector::add(const int16_t* samples, size_t count) {
    if (!listening_) return;
    if (converter_) {
        converter_->add(samples, count, [this](int16_t y) { take(y); });
        return;
    }
    take(samples, count);
}

void TalkOffDetector::take(const int16_t* samples, size_t count) {
    // Whole blocks go to the receiver where they lie; only the pieces at either end are copied.
    while (count > 0) {
        // With 50 samples held and 250 arriving, 52 complete the held block, 102 go straight on
        // and 96 are kept.
        if (filled_ == 0 && count >= kReceiverBlock) {
            hearBlock(samples);
            samples += kReceiverBlock;
            count -= kReceiverBlock;
            continue;
        }
        const size_t n = std::min(count, kReceiverBlock - filled_);
        std::copy_n(samples, n, block_.begin() + static_cast<std::ptrdiff_t>(filled_));
        filled_ += n;
        samples += n;
        count -= n;
        if (filled_ == kReceiverBlock) flushBlock();
    }
}

void TalkOffDetector::flushBlock() {
    hearBlock(block_.data());
    filled_ = 0;
}

void TalkOffDetector::hearBlock(const int16_t* samples) {
    if (stretchSamples_ == 0) {
        if (!settled_) {
            settled_ = std::make_unique<Stretch>();
            settled_->receiver.heard = &settled_->heard;
        }
        settled_->receiver.receive(samples, kReceiverBlock, fed_);
        fed_ += kReceiverBlock;
        digits_.replay(settled_->heard);
        return;
    }
    if (!filling_) filling_ = nextStretch(nullptr);
    filling_->samples.insert(filling_->samples.end(), samples, samples + kReceiverBlock);
    fed_ += kReceiverBlock;
    if (filling_->samples.size() == filling_->warmUp + stretchSamples_) launch();
}

// The warm-up is the tail of all that the stretch before holds, its own warm-up included. With
// stretches of 10 blocks and 80 wanted, the second stretch gets 10, the third 20, and so on up to
// 80.
std::unique_ptr<TalkOffDetector::Stretch> TalkOffDetector::nextStretch(
    const Stretch* before) const {
    auto next = std::make_unique<Stretch>();
    next->join = fed_;
    next->samples.reserve(warmUpSamples_ + stretchSamples_);
    if (before) {
        next->warmUp = std::min(warmUpSamples_, before->samples.size());
        next->samples.assign(before->samples.end() - static_cast<std::ptrdiff_t>(next->warmUp),
                             before->samples.end());
    }
    return next;
}

void TalkOffDetector::launch() {
    std::unique_ptr<Stretch> stretch = std::move(filling_);
    // fed_ already counts the block just added, so the next stretch joins where this one ends. Its
    // warm-up is copied now, before settling empties these samples.
    filling_ = nextStretch(stretch.get());
    // Keeps at most threads_ stretches in flight, waiting for the oldest even if a later one is
    // done.
    if (hearing_.size() >= threads_) settleOldest();
    Stretch& s = *stretch;
    try {
        s.thread = std::thread([&s] { s.hear(); });
    } catch (const std::system_error&) {
        s.hear();  // no thread to be had: heard here
    }
    hearing_.push_back(std::move(stretch));
}

void TalkOffDetector::settleOldest() {
    std::unique_ptr<Stretch> oldest = std::move(hearing_.front());
    hearing_.pop_front();
    if (oldest->thread.joinable()) oldest->thread.join();
    settle(std::move(oldest));
}

void TalkOffDetector::settle(std::unique_ptr<Stretch> stretch) {
    // The first stretch has none before it and began with a fresh receiver, so it stands as heard.
    if (settled_ && !stretch->atJoin.sameAs(settled_->receiver)) {
        stretch->hearOwnPartFrom(settled_->receiver);
        ++rehearings_;
    }
    digits_.replay(stretch->heard);
    stretch->samples = {};
    settled_ = std::move(stretch);
}

void TalkOffDetector::finish() {
    if (!listening_) return;
    // The converter's last samples may complete a block or launch a stretch, so they come before
    // anything is closed.
    if (converter_) converter_->finish([this](int16_t y) { take(y); });
    // A stretch holding only its warm-up is dropped: the one before has heard those samples.
    if (filling_ && filling_->samples.size() > filling_->warmUp) {
        filling_->hear();
        hearing_.push_back(std::move(filling_));
    }
    filling_.reset();
    while (!hearing_.empty()) settleOldest();
    if (!settled_) settled_ = std::make_unique<Stretch>();
    Receiver& receiver = settled_->receiver;
    receiver.heard = &settled_->heard;
    // Of 1000 samples, 9 blocks make 918 and the last 82 are heard here, after every stretch is
    // settled.
    if (filled_ > 0) {
        receiver.receive(block_.data(), filled_, fed_);
        fed_ += filled_;
        filled_ = 0;
    }
    digits_.end(receiver, settled_->heard, fed_);
}

}  // namespace telvane
