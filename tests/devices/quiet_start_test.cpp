// Probing the sound system on a machine without its devices or servers says nothing on stderr:
// the libraries under PortAudio report each failed probe there unless routed away.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "devices/wave_devices.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

// What is written to fd 2 while it lives, kept in a file.
class CaptureStderr {
  public:
    explicit CaptureStderr(const std::string& path) : path_(path) {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDERR_FILENO);
        ::close(fd);
    }
    std::string end() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        return test::readText(path_);
    }

  private:
    std::string path_;
    int saved_ = -1;
};

TEST(QuietStart, NoDeviceAndNoServerPrintNothing) {
    test::ScratchDir dir;
    // ALSA's only device leads nowhere; the JACK server is not running.
    test::writeText(dir.file("none.conf"),
                    "pcm.default { type plug slave.pcm \"telvane_nowhere\" }\n");
    ::setenv("ALSA_CONFIG_PATH", dir.file("none.conf").c_str(), 1);
    ::setenv("JACK_NO_START_SERVER", "1", 1);
    CaptureStderr capture(dir.file("err.txt"));
    const devices::DeviceNames names = devices::listWaveDevices();
    const std::string printed = capture.end();
    EXPECT_TRUE(names.inputs.empty());
    EXPECT_TRUE(names.outputs.empty());
    EXPECT_EQ(printed, "");
}

}  // namespace
}  // namespace telvane
