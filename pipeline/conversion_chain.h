#pragma once
// The chain every conversion runs: decode, rate change with anti-alias filtering, centring or
// normalising, trimming, encode, and the commit of the result into the current sound.

#include <cstdint>
#include <memory>
#include <string>

#include "pipeline/chain_host.h"
#include "pipeline/working_sound.h"
#include "sound/block_writer.h"
#include "sound/current_sound.h"
#include "sound/wave_file.h"

namespace telvane {

struct ConversionParams {
    int outputFormatId = 0;  // kOutputFormatIds
    uint32_t outputRate = 0;
    uint32_t lowPassFactor = 10;  // 7 strong, 10 weak
    bool center = false;
    bool normalize = false;
    uint16_t volumeNorm = 90;
    bool leaderTrailer = false;
    uint16_t silenceThreshold = 5;
    uint32_t headerMs = 500;   // [Params] HeaderLength
    uint32_t trailerMs = 500;  // [Params] TrailerLength
    // After the rate change: the active speech level to bring the sound to, never its peak
    // above the ceiling ([Check] PeakCeiling).
    bool level = false;
    double levelDbov = -26;
    double peakCeilingDbfs = -1;
};

// Runs the chain on ws (made from current) and, on success, commits the written file into
// current. Every temporary file is gone afterwards, whatever the outcome.
bool RunConversionChain(ChainHost& host, WorkingSound& ws, const ConversionParams& params,
                        CurrentSound& current);

// Makes the file at path, just written from ws in the given output format, the current sound.
void CommitResult(const WorkingSound& ws, int outputFormatId, const std::string& path,
                  CurrentSound& current);

// Where the data of a wave file just written by WaveWriteStage from ws lies.
DataChunk writtenWaveData(const WorkingSound& ws, const std::string& path);

// The last stage of every chain: the intermediate file input written as outputFormatId. A wave
// writer reports with waveFailures; the others with the phone encoder's texts.
int WriteOutputStage(StageHost& host, SoundInfo& sound, uint16_t sourceBits, int outputFormatId,
                     const std::string& input, const std::string& output,
                     const FailureTable& waveFailures);

// The same writer taking its input as blocks: 16-bit mono at rate. A wave writer sets the bit
// fields of record (the working sound's) as WaveWriteStage does.
std::unique_ptr<BlockWriter> makeOutputWriter(StageHost& host, WaveFormat& record,
                                              uint16_t sourceBits, uint32_t rate,
                                              int outputFormatId, const std::string& output,
                                              const FailureTable& waveFailures);

// Writes the last intermediate file tempPath to outputPath in the format outputFormatId, written
// beside an existing file and moved over it only when complete.
bool WriteResult(StageHost& host, WorkingSound& ws, int outputFormatId, const std::string& tempPath,
                 const std::string& outputPath);

}  // namespace telvane
