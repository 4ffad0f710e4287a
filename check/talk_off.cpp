#include "check/talk_off.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>

#include "check/dtmf_receiver_library.h"
#include "platform/run_time_library.h"

namespace telvane {
namespace {

uint32_t msOf(uint64_t samples) {
    return static_cast<uint32_t>(samples * 1000 / TalkOffDetector::kReceiverRate);
}

// A detector without its library hears nothing: said once, since a check would pass every
// prompt on talk-off.
const DtmfReceiverLibrary* receiverLibrary() {
    const auto* library =
        platform::runTimeLibrary<DtmfReceiverLibrary>(kDtmfReceiverLibrary, kDtmfReceiverEntry);
    static bool told = false;
    if (library == nullptr && !told) {
        told = true;
        std::fprintf(stderr, "The DTMF receiver (%s) cannot be loaded: no digit is heard.\n",
                     kDtmfReceiverLibrary);
    }
    return library;
}

}  // namespace

struct TalkOffDetector::Receiver {
    const DtmfReceiverLibrary* library;
    dtmf_rx_state_t* state = nullptr;
    std::vector<Heard>* heard = nullptr;  // none: what it reports is not kept
    uint64_t blockEnd = 0;

    explicit Receiver(const DtmfReceiverLibrary* l) : library(l) {
        state = library->init(nullptr, nullptr, nullptr);
        if (state)
            library->setRealtimeCallback(
                state,
                [](void* self, int code, int, int) {
                    auto* r = static_cast<Receiver*>(self);
                    if (r->heard) r->heard->push_back({code, r->blockEnd});
                },
                this);
    }
    ~Receiver() {
        if (state) library->free(state);
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    // at: the samples heard before these.
    void receive(const int16_t* samples, size_t count, uint64_t at) {
        if (!state) return;
        blockEnd = at + count;
        library->receive(state, samples, static_cast<int>(count));
    }
    bool sameAs(const Receiver& other) const {
        return state && other.state && library->sameState(state, other.state);
    }
    void copyFrom(const Receiver& other) {
        if (state && other.state) library->copyState(state, other.state);
    }
};

struct TalkOffDetector::Stretch {
    uint64_t join = 0;             // the sound's sample its own part starts at
    size_t warmUp = 0;             // samples heard before the join
    std::vector<int16_t> samples;  // the warm-up, then its own part: whole blocks
    Receiver receiver;
    Receiver atJoin;  // the receiver's state at the join
    std::vector<Heard> heard;
    std::thread thread;

    explicit Stretch(const DtmfReceiverLibrary* library) : receiver(library), atJoin(library) {}
    ~Stretch() {
        if (thread.joinable()) thread.join();
    }
    uint64_t startOf(size_t i) const { return join + i - warmUp; }
    void hear() {
        for (size_t i = 0; i < samples.size(); i += kReceiverBlock) {
            if (i == warmUp) {
                atJoin.copyFrom(receiver);
                receiver.heard = &heard;
            }
            receiver.receive(samples.data() + i, kReceiverBlock, startOf(i));
        }
    }
    void hearOwnPartFrom(const Receiver& before) {
        receiver.copyFrom(before);
        heard.clear();
        for (size_t i = warmUp; i < samples.size(); i += kReceiverBlock)
            receiver.receive(samples.data() + i, kReceiverBlock, startOf(i));
    }
};

TalkOffDetector::TalkOffDetector(uint32_t rate, TalkOffStretches stretches)
    : library_(receiverLibrary()) {
    if (rate != kReceiverRate) converter_ = std::make_unique<RateConverter>(rate, kReceiverRate);
    if (!library_) return;
    threads_ = stretches.threads != 0
                   ? stretches.threads
                   : std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4);
    // With one thread the sound goes straight through one receiver, nothing held back.
    if (threads_ > 1 && stretches.blocks > 0 && library_->blockSamples == kReceiverBlock) {
        stretchSamples_ = stretches.blocks * kReceiverBlock;
        warmUpSamples_ = stretches.warmUpBlocks * kReceiverBlock;
    }
}

TalkOffDetector::~TalkOffDetector() = default;

void TalkOffDetector::add(const int16_t* samples, size_t count) {
    if (!library_) return;
    if (converter_) {
        converter_->add(samples, count, [this](int16_t y) { take(y); });
        return;
    }
    take(samples, count);
}

void TalkOffDetector::take(const int16_t* samples, size_t count) {
    // Whole blocks go to the receiver where they lie; only the pieces at either end are copied.
    while (count > 0) {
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
            settled_ = std::make_unique<Stretch>(library_);
            settled_->receiver.heard = &settled_->heard;
        }
        settled_->receiver.receive(samples, kReceiverBlock, fed_);
        fed_ += kReceiverBlock;
        replay(settled_->heard);
        return;
    }
    if (!filling_) filling_ = nextStretch(nullptr);
    filling_->samples.insert(filling_->samples.end(), samples, samples + kReceiverBlock);
    fed_ += kReceiverBlock;
    if (filling_->samples.size() == filling_->warmUp + stretchSamples_) launch();
}

std::unique_ptr<TalkOffDetector::Stretch> TalkOffDetector::nextStretch(
    const Stretch* before) const {
    auto next = std::make_unique<Stretch>(library_);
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
    filling_ = nextStretch(stretch.get());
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
    if (settled_ && !stretch->atJoin.sameAs(settled_->receiver)) {
        stretch->hearOwnPartFrom(settled_->receiver);
        ++rehearings_;
    }
    replay(stretch->heard);
    stretch->samples = {};
    settled_ = std::move(stretch);
}

void TalkOffDetector::replay(std::vector<Heard>& heard) {
    for (const Heard& h : heard) report(h.code, h.at);
    heard.clear();
}

void TalkOffDetector::report(int code, uint64_t at) {
    // Reported at the end of a block: the change began about two blocks before.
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

void TalkOffDetector::finish() {
    if (!library_) return;
    if (converter_) converter_->finish([this](int16_t y) { take(y); });
    if (filling_ && filling_->samples.size() > filling_->warmUp) {
        filling_->hear();
        hearing_.push_back(std::move(filling_));
    }
    filling_.reset();
    while (!hearing_.empty()) settleOldest();
    if (!settled_) settled_ = std::make_unique<Stretch>(library_);
    Receiver& receiver = settled_->receiver;
    receiver.heard = &settled_->heard;
    if (filled_ > 0) {
        receiver.receive(block_.data(), filled_, fed_);
        fed_ += filled_;
        filled_ = 0;
        replay(settled_->heard);
    }
    // Silence after the end lets the receiver close a digit that lasts to the last sample.
    const uint64_t end = fed_;
    static constexpr std::array<int16_t, kReceiverBlock> kSilence{};
    for (int i = 0; i < 3 && sounding_; ++i) {
        receiver.receive(kSilence.data(), kSilence.size(), fed_);
        fed_ += kSilence.size();
        replay(settled_->heard);
    }
    if (sounding_) {
        hits_.back().endMs = msOf(end);
        sounding_ = false;
    }
    for (DtmfHit& h : hits_) h.endMs = std::min(h.endMs, msOf(end));
}

}  // namespace telvane
