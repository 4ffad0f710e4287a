/*
 * Fills the name lists for the device settings box from the probed wave devices, using one mapper
 * name for both directions, and returns that box's result.
 */
#include "devices/dialogs/wave_devices_box.h"

#include "devices/device_setup.h"
#include "shell/dialogs/settings_boxes.h"

namespace telvane {

int runWaveDevicesBox(ShellContext& shell) {
    const devices::DeviceNames& found = devices::probedWaveDevices();
    WaveDeviceNames names;
    names.inputs = found.inputs;
    names.outputs = found.outputs;
    names.inputMapper = devices::kMapperName;
    names.outputMapper = devices::kMapperName;
    return runWaveDevBox(shell, names);
}

}  // namespace telvane
