#include "devices/sound_system.h"

#include <dlfcn.h>

#include <mutex>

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

class AbsentWaveIn : public WaveIn {
  public:
    int open(const WaveFormat&, DoneNotify) override { return answer::kError; }
    int add(WaveBuffer&) override { return answer::kBadDevice; }
    int start() override { return answer::kBadDevice; }
    int reset() override { return answer::kBadDevice; }
    int position(Position&) override { return answer::kBadDevice; }
    int close() override { return answer::kBadDevice; }
};

// Loaded once and kept for the life of the process: its devices may outlive any one caller.
const SoundSystem* soundSystem() {
    static const SoundSystem* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = ::dlopen(kSoundSystemLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        const auto entry = reinterpret_cast<SoundSystemEntry>(::dlsym(library, kSoundSystemEntry));
        const SoundSystem* system = entry != nullptr ? entry() : nullptr;
        if (system != nullptr && system->size == sizeof(SoundSystem)) loaded = system;
    });
    return loaded;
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
