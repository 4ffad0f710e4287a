#include "batch/batch_stages.h"

#include "pipeline/center_stage.h"
#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/volume_stage.h"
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

int FilterStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                     uint32_t lowArg, uint32_t highArg, uint16_t mode, const BatchJob& job) {
    // The filter and the resampler take their own turn on entry.
    return FilterStage(host, job.sound, source, destination, lowArg, highArg, mode);
}

int ResampleStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                       const BatchJob& job) {
    return ResampleStage(host, job.sound, source, destination, job.inputRate, job.outputRate);
}

int CenterStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                     const BatchJob& job) {
    host.pump();
    return CenterStage(host, job.sound, source, destination, job.outputRate);
}

int VolumeStageBatch(BatchHost& host, const std::string& source, const std::string& work,
                     const BatchJob& job) {
    host.pump();
    return VolumeStage(host, job.sound, source, work, job.outputRate, job.volumeNorm);
}

int SilenceStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                      BatchJob& job) {
    host.pump();
    return SilenceStage(host, job.sound, source, destination, job.outputRate, job.silenceThreshold,
                        job.headerLength, job.trailerLength);
}

}  // namespace telvane
