/*
 * Simulates a playback device whose sound is the byte list played_. Nothing moves until the test
 * calls playBytes or finishNext, or, with freeRunning set, until write or restart drains the queue
 * through runFreely. partial_ links the two ways of playing: playBytes advances it within the
 * front buffer, and finishNext plays only the rest.
 */
#include "tests/support/test_wave_out.h"

#include <algorithm>

namespace telvane::devices {

TestWaveOut::~TestWaveOut() {
    if (open_) reset();
}

int TestWaveOut::query(const WaveFormat&, bool allowSync) {
    calls_.push_back(allowSync ? "query sync" : "query");
    return allowSync ? answers_.querySync : answers_.query;
}

int TestWaveOut::open(const WaveFormat& format, bool allowSync, DoneNotify notify) {
    calls_.push_back(allowSync ? "open sync" : "open");
    if (open_) return answer::kAllocated;
    // A set open error wins; otherwise open answers as query would for the same allowSync, so a
    // format refused there is refused here as well.
    const int a = answers_.open != answer::kNoError ? answers_.open
                  : allowSync                       ? answers_.querySync
                                                    : answers_.query;
    if (a != answer::kNoError) return a;
    openQueue(format, std::move(notify));
    paused_ = false;
    return answer::kNoError;
}

int TestWaveOut::prepare(WaveBuffer& buffer) {
    if (answers_.prepare != answer::kNoError) return answers_.prepare;
    return WaveOut::prepare(buffer);
}

int TestWaveOut::write(WaveBuffer& buffer) {
    calls_.push_back("write " + std::to_string(buffer.length));
    if (!open_) return answer::kBadDevice;
    if (!buffer.prepared) return answer::kUnprepared;
    // Only writes that reach this line count, and open does not restart the count.
    if (writes_++ == answers_.writeFailAt) return answer::kError;
    if (answers_.write != answer::kNoError) return answers_.write;
    if (broken_) return answer::kError;
    enqueue(buffer);
    runFreely();
    return answer::kNoError;
}

void TestWaveOut::runFreely() {
    if (!answers_.freeRunning) return;
    // Runs until finishNext finds the device closed, paused or without a buffer.
    while (finishNext()) {
    }
}

int TestWaveOut::pause() {
    calls_.push_back("pause");
    if (!open_) return answer::kBadDevice;
    paused_ = true;
    return answer::kNoError;
}

int TestWaveOut::restart() {
    calls_.push_back("restart");
    if (!open_) return answer::kBadDevice;
    paused_ = false;
    runFreely();
    return answer::kNoError;
}

int TestWaveOut::reset() {
    calls_.push_back("reset");
    if (!open_) return answer::kBadDevice;
    partial_ = 0;
    paused_ = false;
    handBackAll();
    return answer::kNoError;
}

int TestWaveOut::position(Position& p) { return answerPosition(p, answers_.unit); }

int TestWaveOut::close() {
    calls_.push_back("close");
    return closeQueue();
}

bool TestWaveOut::playBytes(uint32_t bytes) {
    if (!open_ || paused_ || queue_.empty()) return false;
    WaveBuffer* b = queue_.front();
    // Never runs into the next buffer: with 800 of 1000 bytes played, a request for 500 plays 200.
    // The buffer stays at the front even then, until finishNext completes it.
    const uint32_t n = std::min(bytes, b->length - partial_);
    played_.insert(played_.end(), b->data + partial_, b->data + partial_ + n);
    partial_ += n;
    bytesMoved_ += n;
    return true;
}

bool TestWaveOut::finishNext() {
    if (!open_ || paused_ || queue_.empty()) return false;
    // Checked before playing, so the buffer that meets the failure adds no further bytes to
    // played_. The result is still true, because the queue was dealt with.
    if (answers_.failAfter >= 0 && completed_ >= answers_.failAfter) {
        partial_ = 0;
        failAll();
        return true;
    }
    WaveBuffer* b = queue_.front();
    playBytes(b->length - partial_);
    // Must be cleared before the next buffer is played, or that one would start in its middle.
    partial_ = 0;
    completeOldest();
    return true;
}

}  // namespace telvane::devices
