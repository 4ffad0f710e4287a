#pragma once
// The room a batch file needs before it is started: on the temporary volume for the chain's
// intermediate files, on the output volume for its result.

#include <cstdint>
#include <string>

#include "batch/batch_platform.h"
#include "sound/sound_format.h"

namespace telvane {

uint64_t temporaryRoomNeeded(const SoundInfo& sound);
uint64_t outputRoomNeeded(const SoundInfo& sound, int outputFormatId);

struct RoomNeed {
    uint64_t temporary = 0;
    uint64_t output = 0;
    uint64_t total() const { return temporary + output; }
};

RoomNeed roomNeeded(const SoundInfo& sound, int outputFormatId);

enum class RoomShortage { None, Temporary, Output };

// Which volume lacks room for need beside reserved, the room of files in hand that they have not
// taken yet. The output volume is asked only when the temporary one has room; a volume whose free
// space is unknown has room.
RoomShortage roomShortage(const RoomNeed& need, uint64_t reserved, BatchPlatform& system,
                          const std::string& tempDir, const std::string& outputDir);

}  // namespace telvane
