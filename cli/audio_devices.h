#pragma once
// The sound system for one telvane-cli command: started once, its devices listed, and the
// stored [Devices] choices matched against them.

#include <memory>

#include "cli/cli_context.h"
#include "devices/wave_devices.h"

namespace telvane::cli {

class AudioDevices {
public:
    // Lists the devices and matches ctx's settings against them.
    explicit AudioDevices(CliContext& ctx);
    const devices::DeviceNames& names() const { return names_; }

private:
    // Keeps the sound system started, so that the devices made later do not probe it again.
    std::unique_ptr<devices::WaveOut> keep_;
    devices::DeviceNames names_;
};

}  // namespace telvane::cli
