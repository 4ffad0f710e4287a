#include "batch/batch_room.h"

#include <algorithm>

namespace telvane {

// In 64 bits: a product past 4 GB must not wrap round into a small need.
uint64_t temporaryRoomNeeded(const SoundInfo& sound) {
    return uint64_t{sound.expansion} * sound.dataLength * 2;
}

uint64_t outputRoomNeeded(const SoundInfo& sound, int outputFormatId) {
    const uint64_t room = uint64_t{sound.expansion} * sound.dataLength;
    switch (outputFormatId) {
        case ids::kOutLinear16:
            return room * 2;
        case ids::kOutOki:
            return room >> 1;
        case ids::kOutWave:
            // A header may give fewer samples than bytes would hold, even none.
            return room * (sound.dataLength / std::max<uint32_t>(sound.sampleCount, 1));
        default:
            return room;
    }
}

RoomNeed roomNeeded(const SoundInfo& sound, int outputFormatId) {
    return {temporaryRoomNeeded(sound), outputRoomNeeded(sound, outputFormatId)};
}

RoomShortage roomShortage(const RoomNeed& need, uint64_t reserved, BatchPlatform& system,
                          const std::string& tempDir, const std::string& outputDir) {
    if (need.temporary + reserved >= system.freeSpace(tempDir).value_or(UINT64_MAX))
        return RoomShortage::Temporary;
    if (need.output + reserved >= system.freeSpace(outputDir).value_or(UINT64_MAX))
        return RoomShortage::Output;
    return RoomShortage::None;
}

}  // namespace telvane
