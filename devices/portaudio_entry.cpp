// The one symbol libtelvane-portaudio exports: its devices, for the loader of the engine.

#include "devices/portaudio_support.h"
#include "devices/sound_system.h"

extern "C" __attribute__((visibility("default"))) const void* telvaneSoundSystem() {
    using namespace telvane::devices;
    static const SoundSystem system{sizeof(SoundSystem), pa::listDevices, pa::makeWaveOut,
                                    pa::makeWaveIn};
    return &system;
}
