#pragma once
// The program's devices for its whole run: the devices found once at start-up, and the makers
// the Playback, Record and Prompter commands take their devices from (PortAudio unless a test
// puts another in place).

#include "devices/wave_devices.h"
#include "devices/wave_in.h"
#include "devices/wave_out.h"
#include "settings/settings.h"

namespace telvane::devices {

// At start-up, after the settings are loaded: the devices present, the mapper, and the choices
// that [Devices] In and Out name.
void probeWaveDevices(Settings& settings);
// What probeWaveDevices found: the counts in the settings are those of start-up, and so is the
// list the device dialog offers.
const DeviceNames& probedWaveDevices();

// nullptr puts PortAudio back.
void setPlaybackDeviceFactory(WaveOutFactory factory);
WaveOutFactory playbackDeviceFactory();
void setRecordDeviceFactory(WaveInFactory factory);
WaveInFactory recordDeviceFactory();

}  // namespace telvane::devices
