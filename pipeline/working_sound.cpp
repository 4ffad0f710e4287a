/*
 * Builds the chain's working copy of the current sound; the format is rebuilt from its record
 * first, because rate and bits come from it.
 */
#include "pipeline/working_sound.h"

namespace telvane {

WorkingSound makeWorkingSound(const CurrentSound& current) {
    WorkingSound ws;
    ws.sound = current.info;
    ws.sound.format =
        WaveFormat::fromBytes(current.formatRecord.data(), current.formatRecord.size());
    ws.inputRate = ws.sound.format.nSamplesPerSec;
    ws.sourceBits = ws.sound.format.wBitsPerSample;
    ws.sourcePath = current.path;
    return ws;
}

}  // namespace telvane
