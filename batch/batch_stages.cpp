/*
 * Pumps the host once before the shared phone encoder starts, then returns that encoder's result
 * unchanged to its caller.
 */
#include "batch/batch_stages.h"

#include "sound/phone_stages.h"

namespace telvane {

int PhoneEncodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const SoundInfo& sound,
                          int outputFormatId) {
    host.pump();
    return PhoneEncodeStage(host, sound, source, destination, outputFormatId);
}

}  // namespace telvane
