#pragma once
// The one sound the program works on, as opened or as the last command left it.

#include <cstdint>
#include <string>
#include <vector>

#include "sound/sound_format.h"

namespace telvane {

struct CurrentSound {
    SoundInfo info;
    // The whole format record: 18 bytes, or a wave file's whole "fmt " chunk.
    std::vector<uint8_t> formatRecord;
    std::string path;
    std::string title;
    bool loaded = false;
    // A wave file cut short: the data length its header states (0 for a whole file).
    uint32_t statedDataLength = 0;

    void setRecord(const WaveFormat& format) {
        const auto bytes = format.toBytes();
        formatRecord.assign(bytes.begin(), bytes.end());
        info.format = format;
    }
};

}  // namespace telvane
