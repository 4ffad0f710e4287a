// telvane-cli devices: the sound devices the program would offer, the stored choices marked.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "cli/audio_devices.h"
#include "cli/cli_context.h"
#include "commands/commands.h"
#include "devices/wave_devices.h"

namespace telvane::cli {
namespace {

// One direction: every device in device order, then the mapper when there is one. "*" marks the
// device [Devices] names; a stored name that matches nothing marks no line.
void printDirection(const char* heading, const std::vector<std::string>& names,
                    const DeviceChoice& choice, bool mapper) {
    std::printf("%s\n", heading);
    const int n = static_cast<int>(names.size());
    for (int d = 0; d < n; ++d)
        std::printf("%c %s\n", choice.present && choice.index == d ? '*' : ' ', names[d].c_str());
    if (mapper && n > 0)
        std::printf("%c %s (default)\n", choice.present && choice.index == -1 ? '*' : ' ',
                    devices::kMapperName);
}

int runDevices(CliContext& ctx) {
    const AudioDevices audio(ctx);
    const devices::DeviceNames& names = audio.names();
    if (names.inputs.empty() && names.outputs.empty()) {
        printMessage(kNoDeviceText);
        return kFailed;
    }
    const Settings& s = ctx.settings;
    printDirection("Output devices:", names.outputs, s.playbackDevice, s.waveMapperPresent);
    printDirection("Input devices:", names.inputs, s.recordDevice, s.waveMapperPresent);
    return kOk;
}

const bool registered = registerCommand(
    {110, "devices", "List the sound devices; * marks the ones chosen in the settings file",
     [](CLI::App*) -> CommandRunner { return [](CliContext& ctx) { return runDevices(ctx); }; }});

}  // namespace
}  // namespace telvane::cli
