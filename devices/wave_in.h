#pragma once
// The wave input device as the recording engine sees it: opened for a PCM format, lent buffers
// that it fills in order, and handing each back with the bytes it recorded into it.

#include <functional>
#include <memory>

#include "devices/wave_out.h"
#include "sound/sound_format.h"

namespace telvane::devices {

class WaveIn {
  public:
    virtual ~WaveIn() = default;
    // Answers kBadFormat for a format the device does not record.
    virtual int open(const WaveFormat& format, DoneNotify notify) = 0;
    virtual int prepare(WaveBuffer& buffer);
    virtual int unprepare(WaveBuffer& buffer);
    // Queues an empty buffer; it comes back full, or partly filled after a reset.
    virtual int add(WaveBuffer& buffer) = 0;
    virtual int start() = 0;
    // Stops recording; every queued buffer is handed back (with what it holds) before this
    // returns.
    virtual int reset() = 0;
    // Asked in milliseconds; a device may answer in another unit.
    virtual int position(Position& position) = 0;
    // Refused while buffers are queued.
    virtual int close() = 0;
};

// Makes the object for input device 0..n-1 or kWaveMapper.
using WaveInFactory = std::function<std::unique_ptr<WaveIn>(int device)>;

// Input device 0..n-1 of listWaveDevices, or kWaveMapper.
std::unique_ptr<WaveIn> makePortAudioIn(int device);

}  // namespace telvane::devices
