#pragma once
// Sample codecs of the phone formats. Pure functions apart from the ADPCM state; no file I/O.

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
// Only the low 4 bits of code count; returns the 12-bit sample.
int adpcmDecode(int code, OkiAdpcmState& state);

uint8_t alawEncode(int16_t s);
uint8_t mulawEncode(int16_t s);
int16_t alawDecode(uint8_t byte);
int16_t mulawDecode(uint8_t byte);

}  // namespace telvane
