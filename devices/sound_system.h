#pragma once
// The PortAudio half of the device layer is a library of its own, libtelvane-portaudio, loaded
// when a device is first asked for: the commands that use no device start without PortAudio and
// the sound libraries under it. This is what the library hands the engine.

#include <cstdint>
#include <memory>

#include "devices/wave_devices.h"
#include "devices/wave_in.h"

namespace telvane::devices {

struct SoundSystem {
    uint32_t size;  // sizeof(SoundSystem) as the library was built: a stale library is refused
    DeviceNames (*list)();
    std::unique_ptr<WaveOut> (*makeOut)(int device);
    std::unique_ptr<WaveIn> (*makeIn)(int device);
};

// Found through the program's run path: beside the program in the build, ../lib installed.
inline constexpr const char* kSoundSystemLibrary = "libtelvane-portaudio.so";
inline constexpr const char* kSoundSystemEntry = "telvaneSoundSystem";
using SoundSystemEntry = const SoundSystem* (*)();

}  // namespace telvane::devices
