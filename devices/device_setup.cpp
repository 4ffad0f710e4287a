/*
 * Holds the found devices and the two device makers in function-local statics, which exist from
 * their first use and are shared by the whole process.
 */
#include "devices/device_setup.h"

#include <utility>

namespace telvane::devices {

namespace {

DeviceNames& found() {
    static DeviceNames names;
    return names;
}

WaveOutFactory& playbackSlot() {
    static WaveOutFactory factory = makePortAudioOut;
    return factory;
}

WaveInFactory& recordSlot() {
    static WaveInFactory factory = makePortAudioIn;
    return factory;
}

}  // namespace

// The list is stored before the settings are matched against it, so both describe the same probe.
void probeWaveDevices(Settings& settings) {
    found() = listWaveDevices();
    matchDevices(settings, found());
}

const DeviceNames& probedWaveDevices() { return found(); }

// An empty factory is replaced here, so the slot can be called without a check.
void setPlaybackDeviceFactory(WaveOutFactory factory) {
    playbackSlot() = factory ? std::move(factory) : WaveOutFactory(makePortAudioOut);
}

WaveOutFactory playbackDeviceFactory() { return playbackSlot(); }

void setRecordDeviceFactory(WaveInFactory factory) {
    recordSlot() = factory ? std::move(factory) : WaveInFactory(makePortAudioIn);
}

WaveInFactory recordDeviceFactory() { return recordSlot(); }

}  // namespace telvane::devices
