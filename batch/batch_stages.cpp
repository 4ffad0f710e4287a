#include "batch/batch_stages.h"

#include "sound/phone_stages.h"

namespace telvane {

int PhoneDecodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const BatchJob& job) {
    host.pump();
    return PhoneDecodeStage(host, job.sound, source, destination);
}

int PhoneEncodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const BatchJob& job) {
    host.pump();
    return PhoneEncodeStage(host, job.sound, source, destination, job.outputFormatId);
}

}  // namespace telvane
