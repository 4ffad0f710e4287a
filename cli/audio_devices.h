#pragma once
// The sound system for one telvane-cli command: started once, its devices listed, and the
// stored [Devices] choices matched against them.

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// The device --device names among one direction's devices: a name as `devices` lists it, or its
// place in that list counted from 0 (the Sound Mapper, listed last, included). Nothing when it
// names none of them.
std::optional<int> namedDevice(const std::string& argument, const std::vector<std::string>& names,
                               bool mapper);
// The usage error for a --device that names nothing.
int noSuchDevice(const std::string& argument, bool output);

// While it lives, Ctrl-C and SIGTERM ask for a stop instead of ending the process, so that a
// device can hand its buffers back and close before the command leaves. One at a time.
class StopOnInterrupt {
  public:
    StopOnInterrupt();
    ~StopOnInterrupt();
    StopOnInterrupt(const StopOnInterrupt&) = delete;
    StopOnInterrupt& operator=(const StopOnInterrupt&) = delete;
    bool asked() const;

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
};

}  // namespace telvane::cli
