#include "cli/audio_devices.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace telvane::cli {
namespace {

// Starting the sound system probes every device it knows of, and the libraries under it report
// each probe that fails on stderr. Those are not failures of ours: keep them off the terminal.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

volatile std::sig_atomic_t gStopAsked = 0;

void onStopSignal(int) { gStopAsked = 1; }

}  // namespace

StopOnInterrupt::StopOnInterrupt() {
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
    for (size_t d = 0; d < n; ++d)
        if (names[d] == argument) return static_cast<int>(d);
    if (mapper && (argument == devices::kMapperName ||
                   argument == std::string(devices::kMapperName) + " (default)"))
        return devices::kWaveMapper;
    if (argument.empty() || argument.size() > 9 ||
        argument.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const size_t place = std::stoul(argument);
    if (place < n) return static_cast<int>(place);
    if (mapper && place == n) return devices::kWaveMapper;
    return std::nullopt;
}

int noSuchDevice(const std::string& argument, bool output) {
    return usageError(std::string(output ? "No output device " : "No input device ") + "\"" +
                      argument + "\"; telvane-cli devices lists them.");
}

AudioDevices::AudioDevices(CliContext& ctx) {
    {
        const QuietStderr quiet;
        keep_ = devices::makePortAudioOut(devices::kWaveMapper);
        names_ = devices::listWaveDevices();
    }
    devices::matchDevices(ctx.settings, names_);
}

}  // namespace telvane::cli
