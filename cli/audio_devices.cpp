/*
 * Finds the device a command-line argument names, starts and lists the sound devices, and turns
 * stop signals into a flag that a running command can poll. The signal handler only sets that
 * flag, and the former handlers return when StopOnInterrupt is destroyed.
 */
#include "cli/audio_devices.h"

namespace telvane::cli {
namespace {

volatile std::sig_atomic_t gStopAsked = 0;

void onStopSignal(int) { gStopAsked = 1; }

}  // namespace

StopOnInterrupt::StopOnInterrupt() {
    // Cleared before the handlers go in, so an earlier stop does not linger and a new one is not
    // lost.
    gStopAsked = 0;
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &oldInt_);
    ::sigaction(SIGTERM, &sa, &oldTerm_);
}

StopOnInterrupt::~StopOnInterrupt() {
    ::sigaction(SIGINT, &oldInt_, nullptr);
    ::sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool StopOnInterrupt::asked() const { return gStopAsked != 0; }

std::optional<int> namedDevice(const std::string& argument, const std::vector<std::string>& names,
                               bool mapper) {
    const size_t n = names.size();
    if (n == 0) return std::nullopt;
    // Names come first: a device called "2" wins over the place 2.
    for (size_t d = 0; d < n; ++d)
        if (names[d] == argument) return static_cast<int>(d);
    if (mapper && (argument == devices::kMapperName ||
                   argument == std::string(devices::kMapperName) + " (default)"))
        return devices::kWaveMapper;
    // Nine digits at most keep std::stoul from throwing and the place within an int.
    if (argument.empty() || argument.size() > 9 ||
        argument.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const size_t place = std::stoul(argument);
    if (place < n) return static_cast<int>(place);
    // With three names, "3" is the mapper.
    if (mapper && place == n) return devices::kWaveMapper;
    return std::nullopt;
}

int noSuchDevice(const std::string& argument, bool output) {
    return usageError(std::string(output ? "No output device " : "No input device ") + "\"" +
                      argument + "\"; telvane-cli devices lists them.");
}

AudioDevices::AudioDevices(CliContext& ctx) {
    keep_ = devices::makePortAudioOut(devices::kWaveMapper);
    names_ = devices::listWaveDevices();
    devices::matchDevices(ctx.settings, names_);
}

}  // namespace telvane::cli
