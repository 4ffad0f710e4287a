#pragma once
// "Wave Device Selection" over the devices found at start-up (devices/device_setup.h).

#include "shell/dialogs/shell_context.h"

namespace telvane {

int runWaveDevicesBox(ShellContext& shell);

}  // namespace telvane
