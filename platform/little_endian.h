#pragma once
// Little-endian fields and samples, as RIFF headers, indexed files, phone files and the
// intermediate file hold them, whatever the byte order of the machine.

#include <cstdint>

namespace telvane::platform {

inline uint16_t loadLittle16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

inline uint32_t loadLittle32(const uint8_t* p) {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

// A 16-bit sample: two's complement, low byte first.
inline int16_t loadSample(const uint8_t* p) { return static_cast<int16_t>(loadLittle16(p)); }

inline void storeLittle16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void storeLittle32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Stores the low 16 bits of v, as the stages write a sample they have kept in range.
inline void storeSample(uint8_t* p, int v) { storeLittle16(p, static_cast<uint16_t>(v)); }

}  // namespace telvane::platform
