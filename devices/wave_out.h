#pragma once
// The wave output device as the playback engine sees it: asked whether it takes a PCM format,
// fed queued buffers, and telling of every buffer it has finished with or handed back.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "sound/sound_format.h"

namespace telvane::devices {

// The device's answers, by the numbers of the wave services.
namespace answer {
inline constexpr int kNoError = 0;
inline constexpr int kError = 1;      // unspecified
inline constexpr int kBadDevice = 2;  // no such device
inline constexpr int kAllocated = 4;  // already in use
inline constexpr int kNoMemory = 7;
inline constexpr int kNotSupported = 8;   // function not supported
inline constexpr int kBadFormat = 32;     // the device does not play this format
inline constexpr int kStillPlaying = 33;  // buffers are still queued
inline constexpr int kUnprepared = 34;    // the buffer was not prepared
inline constexpr int kSync = 35;          // a synchronous device: only with allowSync
}  // namespace answer

// The system's default output device.
inline constexpr int kWaveMapper = -1;

// One block of PCM data lent to the device. The owner keeps the memory until the device has
// reported it done.
struct WaveBuffer {
    uint8_t* data = nullptr;
    uint32_t length = 0;    // bytes to play, or room to record into
    uint32_t recorded = 0;  // bytes an input device has filled
    bool prepared = false;
    bool queued = false;  // written and not yet done
    bool done = false;
    // Not kNoError when the device handed the buffer back because it failed: what it holds (or
    // what of it was played) is then not to be trusted, and the device takes no more buffers.
    int error = answer::kNoError;
};

enum class PositionUnit { Milliseconds, Samples, Bytes };
struct Position {
    PositionUnit unit = PositionUnit::Milliseconds;
    uint32_t value = 0;
};

// Told of every buffer the device has finished with, on whatever thread the device runs.
using DoneNotify = std::function<void(WaveBuffer*)>;

class WaveOut {
  public:
    virtual ~WaveOut() = default;
    // Whether the device would play this format; opens nothing.
    virtual int query(const WaveFormat& format, bool allowSync) = 0;
    virtual int open(const WaveFormat& format, bool allowSync, DoneNotify notify) = 0;
    virtual int prepare(WaveBuffer& buffer);
    virtual int unprepare(WaveBuffer& buffer);
    virtual int write(WaveBuffer& buffer) = 0;
    virtual int pause() = 0;
    virtual int restart() = 0;
    // Stops at once, the position back to 0; every queued buffer is reported done before this
    // returns.
    virtual int reset() = 0;
    // Asked in milliseconds; a device may answer in another unit.
    virtual int position(Position& position) = 0;
    // Refused while buffers are queued.
    virtual int close() = 0;
};

// Makes the object for device 0..n-1 or kWaveMapper.
using WaveOutFactory = std::function<std::unique_ptr<WaveOut>(int device)>;

// Carries done buffers from the device's thread to the owner's. wake (when set) is called after
// every push, on the device's thread and under the queue's lock, so the owner can arrange to
// drain the queue: it must only post. Once setWake has returned, the wake it replaced is no
// longer running and will not run again.
class DoneQueue {
  public:
    void setWake(std::function<void()> wake);
    void push(WaveBuffer* buffer);
    // The oldest buffer, or nullptr when none is waiting.
    WaveBuffer* pop();
    // The oldest buffer, waiting up to timeoutMs for one; nullptr when none came.
    WaveBuffer* waitPop(int timeoutMs);
    void clear();

  private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<WaveBuffer*> buffers_;
    std::function<void()> wake_;
};

}  // namespace telvane::devices
