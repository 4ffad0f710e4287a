#pragma once
// The wave devices of this machine, through PortAudio (its default host API), and the matching
// of the device names stored in the settings against them.

#include <memory>
#include <string>
#include <vector>

#include "devices/wave_out.h"
#include "settings/settings.h"

namespace telvane::devices {

// The name the wave mapper (the system's default device) goes by.
inline constexpr const char* kMapperName = "Sound Mapper";

struct DeviceNames {
    std::vector<std::string> inputs;  // in device order
    std::vector<std::string> outputs;
    bool mapper = false;  // the system reports a default device
};

// What the audio system reports now; nothing when it cannot be started.
DeviceNames listWaveDevices();

// Output device 0..n-1 of listWaveDevices, or kWaveMapper.
std::unique_ptr<WaveOut> makePortAudioOut(int device);

// At start-up: the device counts, the mapper, and the choices named by [Devices] In and Out of
// the settings file. A direction without devices keeps index 0 and nothing chosen.
void matchDevices(Settings& settings, const DeviceNames& devices);

// The device the choice names: kWaveMapper or 0..count-1.
inline int deviceOf(const DeviceChoice& choice) {
    return choice.index < 0 ? kWaveMapper : choice.index;
}

}  // namespace telvane::devices
