#include "devices/sound_system.h"

#include "platform/run_time_library.h"

namespace telvane::devices {
namespace {

// What stands for the sound system when its library cannot be loaded: answers as PortAudio
// does when it cannot start.
class AbsentWaveOut : public WaveOut {
  public:
    int query(const WaveFormat&, bool) override { return answer::kError; }
    int open(const WaveFormat&, bool, DoneNotify) override { return answer::kError; }
    int write(WaveBuffer&) override { return answer::kBadDevice; }
    int pause() override { return answer::kBadDevice; }
    int restart() override { return answer::kBadDevice; }
    int reset() override { return answer::kBadDevice; }
    int position(Position&) override { return answer::kBadDevice; }
    int close() override { return answer::kBadDevice; }
};

// Since open always fails, the other calls answer as for a device that is not open.
class AbsentWaveIn : public WaveIn {
  public:
    int open(const WaveFormat&, DoneNotify) override { return answer::kError; }
    int add(WaveBuffer&) override { return answer::kBadDevice; }
    int start() override { return answer::kBadDevice; }
    int reset() override { return answer::kBadDevice; }
    int position(Position&) override { return answer::kBadDevice; }
    int close() override { return answer::kBadDevice; }
};

// Null when the library or its entry cannot be had; callers test for that before using the table.
const SoundSystem* soundSystem() {
    return platform::runTimeLibrary<SoundSystem>(kSoundSystemLibrary, kSoundSystemEntry);
}

}  // namespace

DeviceNames listWaveDevices() {
    const SoundSystem* system = soundSystem();
    return system != nullptr ? system->list() : DeviceNames{};
}

std::unique_ptr<WaveOut> makePortAudioOut(int device) {
    const SoundSystem* system = soundSystem();
    if (system == nullptr) return std::make_unique<AbsentWaveOut>();
    return system->makeOut(device);
}

std::unique_ptr<WaveIn> makePortAudioIn(int device) {
    const SoundSystem* system = soundSystem();
    if (system == nullptr) return std::make_unique<AbsentWaveIn>();
    return system->makeIn(device);
}

}  // namespace telvane::devices
