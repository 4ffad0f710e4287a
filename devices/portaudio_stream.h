#pragma once
// What the PortAudio input and output devices share: a blocking stream moved a slice at a time
// by a thread of the device's own, so that a reset (and a pause) takes effect between slices and
// the device moves exactly the bytes of its buffers; the queue, the reset handshake, the
// position and the close. The direction fills in when the worker may move and how a slice moves.

#include <portaudio.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/portaudio_support.h"
#include "devices/wave_out.h"

namespace telvane::devices::pa {

class SliceStream {
  public:
    SliceStream(int device, bool output) : device_(device), output_(output) {}
    SliceStream(const SliceStream&) = delete;
    SliceStream& operator=(const SliceStream&) = delete;

  protected:
    // The owner's destructor resets and closes: the worker calls the hooks below.
    virtual ~SliceStream() = default;

    bool sessionOk() const { return session_.ok(); }
    bool isOpen() const { return stream_ != nullptr; }
    PaStream* streamHandle() const { return stream_; }
    // Answers what a query of the format would.
    int supports(const WaveFormat& format) const;
    int openStream(const WaveFormat& format, DoneNotify notify);
    int enqueue(WaveBuffer& b);
    int resetStream();
    int positionOf(Position& p);
    int closeStream();

    // Under the lock, on the worker: whether queued buffers may move now, and whether a running
    // stream must stop (a pause) though buffers are queued.
    virtual bool mayMove() const = 0;
    virtual bool mustHalt() const { return false; }
    // Under the lock, on the worker, as a reset hands the buffers back.
    virtual void onReset() {}
    // Without the lock, on the worker: one slice of the oldest buffer read or written; false
    // when the device failed.
    virtual bool moveSlice(uint8_t* at, uint32_t frames) = 0;

    std::mutex mutex_;
    std::condition_variable wake_;

  private:
    void halt(std::unique_lock<std::mutex>& lock, bool abort);
    void handBack(std::unique_lock<std::mutex>& lock);
    void fail(std::unique_lock<std::mutex>& lock);
    void work();

    PaSession session_;
    int device_;
    bool output_;
    PaStream* stream_ = nullptr;
    uint32_t frameBytes_ = 1;
    uint32_t rate_ = 1;
    uint32_t sliceFrames_ = 64;
    DoneNotify notify_;
    std::thread worker_;
    std::condition_variable idle_;
    std::deque<WaveBuffer*> queue_;
    uint32_t offset_ = 0;  // bytes of the oldest buffer moved
    uint64_t framesMoved_ = 0;
    bool quit_ = false;
    bool running_ = false;  // the stream is started (worker only)
    bool broken_ = false;   // the device failed: it takes no more buffers until opened again
    int resetAsked_ = 0;
    int resetDone_ = 0;
};

}  // namespace telvane::devices::pa
