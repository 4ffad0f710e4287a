#pragma once
// The sound libraries under PortAudio report every device and server they fail to reach on
// stderr (a missing card, a sound server that is not running). Those are not failures of ours:
// routes their messages to nothing, before the first probe.

namespace telvane::devices {

// Once per process; later calls do nothing.
void quietSoundLibraries();

}  // namespace telvane::devices
