/*
 * Turns the device names stored in the settings file into indexes into the current device lists,
 * recording for each direction the count, the index and whether the name was found.
 */
#include "devices/wave_devices.h"

#include "platform/ini_file.h"

namespace telvane::devices {

namespace {

constexpr const char* kNone = "[None]";

void matchOne(const platform::IniDocument& ini, const char* key,
              const std::vector<std::string>& names, bool mapper, DeviceChoice& choice,
              std::string& stored) {
    choice.count = static_cast<uint16_t>(names.size());
    choice.index = 0;
    choice.present = false;
    if (names.empty()) return;
    stored = ini.get("Devices", key, kNone);
    // The match is exact and the first of equal names wins. A real device bearing the mapper's
    // name is found here, before the mapper is considered.
    for (size_t d = 0; d < names.size(); ++d) {
        if (names[d] == stored) {
            choice.index = static_cast<int16_t>(d);
            choice.present = true;
            return;
        }
    }
    // An unknown name gets the index one past the end: 3 with three devices, and not present.
    choice.index = static_cast<int16_t>(names.size());
    if (mapper && stored == kMapperName) {
        choice.index = -1;
        choice.present = true;
    }
}

}  // namespace

void matchDevices(Settings& s, const DeviceNames& devices) {
    const platform::IniDocument ini = platform::IniDocument::load(s.iniPath);
    const bool any = !devices.inputs.empty() || !devices.outputs.empty();
    s.waveMapperPresent = any && devices.mapper;
    matchOne(ini, "In", devices.inputs, s.waveMapperPresent, s.recordDevice, s.deviceIn);
    matchOne(ini, "Out", devices.outputs, s.waveMapperPresent, s.playbackDevice, s.deviceOut);
}

}  // namespace telvane::devices
