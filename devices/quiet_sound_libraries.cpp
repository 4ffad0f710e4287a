#include "devices/quiet_sound_libraries.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

namespace telvane::devices {
namespace {

void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}
void ignoreMessage(const char*) {}

using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
using SetAlsaHandler = int (*)(AlsaHandler);
using JackHandler = void (*)(const char*);
using SetJackHandler = void (*)(JackHandler);

// Looked up among the libraries already loaded: a library that is absent (a PortAudio built
// without JACK) is simply not quietened, and none becomes a dependency of ours.
template <typename Function>
Function loaded(const char* name) {
    return reinterpret_cast<Function>(::dlsym(RTLD_DEFAULT, name));
}

}  // namespace

void quietSoundLibraries() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (const auto set = loaded<SetAlsaHandler>("snd_lib_error_set_handler"))
            set(&ignoreAlsaMessage);
        for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
            if (const auto set = loaded<SetJackHandler>(name)) set(&ignoreMessage);
        // Probing the devices must not start a sound server as a side effect: one started here
        // would take the sound card from the other programs. A user's own choice stands.
        ::setenv("JACK_NO_START_SERVER", "1", 0);
    });
}

}  // namespace telvane::devices
