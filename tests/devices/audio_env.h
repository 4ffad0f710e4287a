#pragma once
// The test sound devices: ALSA reads only our configuration (set before PortAudio starts), and
// each test gets a directory of its own for what the devices write and read.

#include <cstdlib>
#include <string>

#include "tests/support/test_support.h"

namespace telvane::test {

class AudioDir {
  public:
    AudioDir() {
        ::setenv("ALSA_CONFIG_PATH", TELVANE_TEST_ALSA_CONFIG, 1);
        ::setenv("JACK_NO_START_SERVER", "1", 1);
        ::setenv("TELVANE_AUDIO_DIR", dir_.path().c_str(), 1);
    }
    std::string played() const { return dir_.file("play.raw"); }
    std::string recorded() const { return dir_.file("rec.raw"); }
    const ScratchDir& dir() const { return dir_; }

  private:
    ScratchDir dir_;
};

}  // namespace telvane::test
