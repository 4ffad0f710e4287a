#pragma once
// Sample codecs of the phone formats. Pure functions apart from the ADPCM state; no file I/O.

#include <cstddef>
#include <cstdint>

namespace telvane {

struct OkiAdpcmState {
    int index = 0;       // 0..48
    uint16_t step = 16;  // always the step table entry for index
    int predicted = 0;   // 12-bit, -2048..2047
};

void adpcmInit(OkiAdpcmState& state);
// sample is a 12-bit value; returns the 4-bit code.
int adpcmEncode(int sample, OkiAdpcmState& state);
// The encode stage's block: pairs of 16-bit little-endian samples, each taken >> 4, to one byte
// each, the first sample's code in the high nibble. out may be samples (in place).
void adpcmEncodePairs(const uint8_t* samples, size_t pairs, uint8_t* out, OkiAdpcmState& state);
// Only the low 4 bits of code count; returns the 12-bit sample.
int adpcmDecode(int code, OkiAdpcmState& state);
// The decode stage's block: each byte's two codes, the high nibble first, to two 16-bit
// little-endian samples with the 12-bit values in their top bits (4n bytes of out).
void adpcmDecodeBytes(const uint8_t* codes, size_t n, uint8_t* out, OkiAdpcmState& state);

uint8_t alawEncode(int16_t s);
uint8_t mulawEncode(int16_t s);
int16_t alawDecode(uint8_t byte);
int16_t mulawDecode(uint8_t byte);

}  // namespace telvane
