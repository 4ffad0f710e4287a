#pragma once
// The outputs today's telephony platforms take beyond the phone files: G.711 inside a wave
// file, raw GSM 06.10 frames and raw G.722 at 64 kbit/s. Each writes an intermediate file of
// dataLength bytes.

#include <cstdint>
#include <memory>
#include <string>

#include "sound/block_writer.h"
#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

// Header of a G.711 wave file: RIFF, an 18-byte "fmt " chunk, a "fact" chunk, "data".
inline constexpr uint32_t kG711WaveHeaderSize = 58;

// Format tag 7 (mu-law) or 6 (A-law), 8 bits, mono, at rate; the "fact" chunk holds the sample
// count. The data bytes are those the headerless mu-law or A-law output holds.
int G711WaveWriteStage(StageHost& host, PhoneFormat coding, uint32_t rate, uint32_t dataLength,
                       const std::string& input, const std::string& output,
                       const FailureTable& failures);

// 33 bytes per 160 samples; a last, partial frame is filled with silence.
inline constexpr size_t kGsmFrameSamples = 160;
inline constexpr size_t kGsmFrameBytes = 33;
int GsmWriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                  const std::string& output, const FailureTable& failures);

// One byte per two samples of a 16000 Hz intermediate file.
int G722WriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                   const std::string& output, const FailureTable& failures);

// The same three as writers, each gathering its input into blocks of this many bytes. A G.711
// wave file's header needs the sample count: the writer writes it again when it finishes.
inline constexpr size_t kTelephonyWriteBlock = 16000;  // 50 GSM frames
std::unique_ptr<BlockWriter> makeG711WaveWriter(StageHost& host, PhoneFormat coding, uint32_t rate,
                                                std::string output, const FailureTable& failures);
std::unique_ptr<BlockWriter> makeGsmWriter(StageHost& host, std::string output,
                                           const FailureTable& failures);
std::unique_ptr<BlockWriter> makeG722Writer(StageHost& host, std::string output,
                                            const FailureTable& failures);

}  // namespace telvane
