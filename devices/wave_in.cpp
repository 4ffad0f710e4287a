/*
 * Default buffer bookkeeping for input devices: a null block with a length cannot be prepared, nor
 * a queued one unprepared.
 */
#include "devices/wave_in.h"

namespace telvane::devices {

int WaveIn::prepare(WaveBuffer& buffer) {
    if (buffer.data == nullptr && buffer.length > 0) return answer::kError;
    buffer.prepared = true;
    buffer.done = false;
    return answer::kNoError;
}

int WaveIn::unprepare(WaveBuffer& buffer) {
    if (buffer.queued) return answer::kStillPlaying;
    buffer.prepared = false;
    return answer::kNoError;
}

}  // namespace telvane::devices
