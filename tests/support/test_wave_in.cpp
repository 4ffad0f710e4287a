/*
 * Simulates a recording device on the caller's own thread, with no clock: bytes reach a buffer
 * only inside capture, which the test calls itself or, with freeRunning set, add and start reach
 * through runFreely. Filling works on the front of the queue, and both open and start must have
 * succeeded first. Apart from prepare and position, the device calls enter the log before any
 * check, so refused calls show up in it too.
 */
#include "tests/support/test_wave_in.h"

#include <algorithm>

namespace telvane::devices {

TestWaveIn::~TestWaveIn() {
    if (open_) reset();
}

int TestWaveIn::open(const WaveFormat& format, DoneNotify notify) {
    calls_.push_back("open");
    if (open_) return answer::kAllocated;
    if (answers_.open != answer::kNoError) return answers_.open;
    openQueue(format, std::move(notify));
    started_ = false;
    recorded_.clear();
    return answer::kNoError;
}

int TestWaveIn::prepare(WaveBuffer& buffer) {
    if (answers_.prepare != answer::kNoError) return answers_.prepare;
    return WaveIn::prepare(buffer);
}

int TestWaveIn::add(WaveBuffer& buffer) {
    calls_.push_back("add " + std::to_string(buffer.length));
    if (!open_) return answer::kBadDevice;
    if (!buffer.prepared) return answer::kUnprepared;
    // Only adds that pass the two checks above are counted, and open does not restart the count.
    // With addFailAt = 1 the first such add compares 0 and goes on, the second compares 1 and
    // fails.
    if (adds_++ == answers_.addFailAt) return answer::kError;
    if (answers_.add != answer::kNoError) return answers_.add;
    if (broken_) return answer::kError;
    enqueue(buffer);
    runFreely();
    return answer::kNoError;
}

int TestWaveIn::start() {
    calls_.push_back("start");
    if (!open_) return answer::kBadDevice;
    if (answers_.start != answer::kNoError) return answers_.start;
    started_ = true;
    runFreely();
    return answer::kNoError;
}

int TestWaveIn::reset() {
    calls_.push_back("reset");
    if (!open_) return answer::kBadDevice;
    started_ = false;
    handBackAll();
    return answer::kNoError;
}

int TestWaveIn::position(Position& p) { return answerPosition(p, answers_.unit); }

int TestWaveIn::close() {
    calls_.push_back("close");
    return closeQueue();
}

uint8_t TestWaveIn::sourceByte(uint64_t n) const {
    // The pattern runs 3, 10, 17 and wraps at 256: byte 36 is 255, byte 37 is 6.
    if (source_.empty()) return static_cast<uint8_t>(n * 7 + 3);
    return source_[n % source_.size()];
}

bool TestWaveIn::failsNow() {
    if (answers_.failAfter < 0 || completed_ < answers_.failAfter || queue_.empty()) return false;
    started_ = false;
    failAll();
    return true;
}

// Each round asks for exactly what the front buffer still lacks. A capture of 0 must end the loop:
// nothing moved, so another round might never finish.
void TestWaveIn::runFreely() {
    if (!answers_.freeRunning) return;
    // A buffer handed back is queued again by its owner only once the owner has taken it from
    // its done queue, so this ends with the buffers queued now.
    while (open_ && started_ && !queue_.empty())
        if (capture(queue_.front()->length - queue_.front()->recorded) == 0) break;
}

uint32_t TestWaveIn::capture(uint32_t bytes) {
    uint32_t done = 0;
    while (open_ && started_ && done < bytes && !queue_.empty()) {
        if (failsNow()) break;
        WaveBuffer* b = queue_.front();
        const uint32_t n = std::min(bytes - done, b->length - b->recorded);
        for (uint32_t i = 0; i < n; ++i) {
            // Indexing by everything recorded so far carries the source on across buffers; open
            // clears recorded_, which starts it at byte 0 again.
            const uint8_t v = sourceByte(recorded_.size());
            b->data[b->recorded + i] = v;
            recorded_.push_back(v);
        }
        b->recorded += n;
        bytesMoved_ += n;
        done += n;
        if (b->recorded == b->length) completeOldest();
    }
    return done;
}

}  // namespace telvane::devices
