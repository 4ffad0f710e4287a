#include "devices/dialogs/wave_devices_box.h"

#include "devices/wave_devices.h"
#include "shell/dialogs/settings_boxes.h"

namespace telvane {

namespace {

// The counts in the settings are those of start-up: so is the list the dialog offers.
devices::DeviceNames& found() {
    static devices::DeviceNames names;
    return names;
}

}  // namespace

void probeWaveDevices(Settings& settings) {
    found() = devices::listWaveDevices();
    devices::matchDevices(settings, found());
}

int runWaveDevicesBox(ShellContext& shell) {
    WaveDeviceNames names;
    names.inputs = found().inputs;
    names.outputs = found().outputs;
    names.inputMapper = devices::kMapperName;
    names.outputMapper = devices::kMapperName;
    return runWaveDevBox(shell, names);
}

}  // namespace telvane
