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

}  // namespace

AudioDevices::AudioDevices(CliContext& ctx) {
    {
        const QuietStderr quiet;
        keep_ = devices::makePortAudioOut(devices::kWaveMapper);
        names_ = devices::listWaveDevices();
    }
    devices::matchDevices(ctx.settings, names_);
}

}  // namespace telvane::cli
