#pragma once
// The test signals the suites share: a tone, noise and a byte pattern, each the same for the
// same arguments on every run.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace telvane::test {

// A sine of amplitude whose period is that many samples, raised by offset, rounded to the
// nearest step.
inline std::vector<int16_t> tone(size_t n, double amplitude = 10000, double period = 40,
                                 double offset = 0) {
    std::vector<int16_t> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = static_cast<int16_t>(
            std::lround(offset + amplitude * std::sin(2 * M_PI * double(i) / period)));
    return x;
}

// Uniform noise in [-amplitude, amplitude) from a linear congruential generator started at seed.
inline std::vector<int16_t> noise(size_t n, uint32_t seed, int amplitude = 30000) {
    std::vector<int16_t> out(n);
    for (auto& v : out) {
        seed = seed * 1103515245u + 12345u;
        v = static_cast<int16_t>(static_cast<int>((seed >> 8) % (2u * amplitude)) - amplitude);
    }
    return out;
}

// Bytes that differ from their neighbours and run through every value; seed shifts them.
inline std::vector<uint8_t> pattern(size_t n, uint8_t seed = 0) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return b;
}

}  // namespace telvane::test
