#pragma once
// The wave devices as the program sees them: found once at start-up, matched against the stored
// names, and offered by "Wave Device Selection".

#include "settings/settings.h"
#include "shell/dialogs/shell_context.h"

namespace telvane {

// At start-up, after the settings are loaded: the devices present, the mapper, and the choices
// that [Devices] In and Out name.
void probeWaveDevices(Settings& settings);

// "Wave Device Selection" over the devices found at start-up.
int runWaveDevicesBox(ShellContext& shell);

}  // namespace telvane
