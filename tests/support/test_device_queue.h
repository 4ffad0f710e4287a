#pragma once
// What the two in-process test devices keep alike: the open format, the lent buffers in the
// order given, the bytes moved since open or reset, and the position answered in the unit the
// test chose.

#include <deque>

#include "devices/wave_out.h"

namespace telvane::devices {

class TestDeviceQueue {
  protected:
    void openQueue(const WaveFormat& format, DoneNotify notify);
    void enqueue(WaveBuffer& buffer);
    // The oldest buffer reported done.
    void completeOldest();
    // Every queued buffer reported done, in order; the count of bytes back to 0.
    void handBackAll();
    // The device breaks: every queued buffer is handed back, in order, marked failed, and no
    // more are taken until it is opened again.
    void failAll();
    int answerPosition(Position& p, PositionUnit unit) const;
    // Refused while buffers are queued.
    int closeQueue();

    WaveFormat format_;
    bool open_ = false;
    bool broken_ = false;
    int completed_ = 0;  // buffers reported done whole since open
    uint64_t bytesMoved_ = 0;
    std::deque<WaveBuffer*> queue_;

  private:
    void report(WaveBuffer* b, int error);

    DoneNotify notify_;
};

}  // namespace telvane::devices
