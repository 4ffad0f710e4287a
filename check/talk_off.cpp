#include "check/talk_off.h"

#include <algorithm>
#include <cstdio>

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
    const DtmfReceiverLibrary* library = receiverLibrary();
    dtmf_rx_state_t* state = nullptr;
    ~Receiver() {
        if (state) library->free(state);
    }
};

TalkOffDetector::TalkOffDetector(uint32_t rate) : receiver_(std::make_unique<Receiver>()) {
    if (const DtmfReceiverLibrary* library = receiver_->library) {
        receiver_->state = library->init(nullptr, nullptr, nullptr);
        if (receiver_->state)
            library->setRealtimeCallback(
                receiver_->state,
                [](void* self, int code, int, int) {
                    static_cast<TalkOffDetector*>(self)->report(code);
                },
                this);
    }
    if (rate != kReceiverRate) converter_ = std::make_unique<RateConverter>(rate, kReceiverRate);
}

TalkOffDetector::~TalkOffDetector() = default;

void TalkOffDetector::add(const int16_t* samples, size_t count) {
    if (!receiver_->state) return;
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
            receive(samples, kReceiverBlock);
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
    receive(block_.data(), filled_);
    filled_ = 0;
}

void TalkOffDetector::receive(const int16_t* samples, size_t count) {
    receiving_ = count;
    receiver_->library->receive(receiver_->state, samples, static_cast<int>(count));
    receiving_ = 0;
    fed_ += count;
}

void TalkOffDetector::report(int code) {
    // Called while a block is in the receiver: the change began about two blocks before the
    // end of that block.
    const uint64_t at = fed_ + receiving_;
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
    if (!receiver_->state) return;
    if (converter_) converter_->finish([this](int16_t y) { take(y); });
    if (filled_ > 0) flushBlock();
    // Silence after the end lets the receiver close a digit that lasts to the last sample.
    const uint64_t end = fed_;
    static constexpr std::array<int16_t, kReceiverBlock> kSilence{};
    for (int i = 0; i < 3 && sounding_; ++i) receive(kSilence.data(), kSilence.size());
    if (sounding_) {
        hits_.back().endMs = msOf(end);
        sounding_ = false;
    }
    for (DtmfHit& h : hits_) h.endMs = std::min(h.endMs, msOf(end));
}

}  // namespace telvane
