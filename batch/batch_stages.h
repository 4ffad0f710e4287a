#pragma once
// The batch forms of the stages: the one algorithm of each stage, run on a batch host with the
// job describing the source.

#include <cstdint>
#include <string>

#include "batch/batch_host.h"
#include "batch/batch_job.h"

namespace telvane {

// D2I: the phone file source, as job.sound describes it, into the intermediate file destination.
int PhoneDecodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const BatchJob& job);

// I2D: job.sound's 16-bit data (or a wave file's PCM data) into destination, in the format
// job.outputFormatId names.
int PhoneEncodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const BatchJob& job);

// FLT: lowArg and highArg are twice the cut-off frequencies in Hz; mode is FILTER_* flags.
int FilterStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                     uint32_t lowArg, uint32_t highArg, uint16_t mode, const BatchJob& job);

// RSP: from job.inputRate to job.outputRate.
int ResampleStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                       const BatchJob& job);

// CTR at job.outputRate.
int CenterStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                     const BatchJob& job);

// VOL to job.volumeNorm percent; work is its scratch file and the result replaces source. A silent
// sound is refused without counting an error.
int VolumeStageBatch(BatchHost& host, const std::string& source, const std::string& work,
                     const BatchJob& job);

// SIL at job.silenceThreshold, keeping job.headerLength and job.trailerLength ms; sets
// job.sound's dataLength and sampleCount to the output's.
int SilenceStageBatch(BatchHost& host, const std::string& source, const std::string& destination,
                      BatchJob& job);

}  // namespace telvane
