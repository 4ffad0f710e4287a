#pragma once
// Sounds of known measures for the check tests: tones, silences, synthesised speech and a DTMF
// digit pasted into it.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sound/open_sound.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane::test {

using Samples = std::vector<int16_t>;

// The shared tone, by its length in seconds and its frequency.
inline Samples sine(uint32_t rate, double seconds, double amplitude, double hz = 1000) {
    return tone(static_cast<size_t>(seconds * rate), amplitude, rate / hz);
}

inline Samples silence(uint32_t rate, double seconds) {
    return Samples(static_cast<size_t>(seconds * rate), 0);
}

inline Samples joined(std::initializer_list<Samples> parts) {
    Samples all;
    for (const Samples& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The two tones of digit, each at amplitude, for seconds.
inline Samples dtmfTone(char digit, uint32_t rate, double seconds, double amplitude) {
    static const char* keys = "123A456B789C*0#D";
    static const double low[] = {697, 770, 852, 941};
    static const double high[] = {1209, 1336, 1477, 1633};
    const int k = static_cast<int>(std::string(keys).find(digit));
    Samples s(static_cast<size_t>(seconds * rate));
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / rate;
        s[i] =
            static_cast<int16_t>(std::lround(amplitude * (std::sin(2 * M_PI * low[k / 4] * t) +
                                                          std::sin(2 * M_PI * high[k % 4] * t))));
    }
    return s;
}

inline std::string writeWave16(const std::string& path, uint32_t rate, const Samples& samples) {
    WaveSpec w;
    w.rate = rate;
    w.data = samplesToBytes(samples);
    writeFile(path, makeWave(w));
    return path;
}

inline CurrentSound openedSound(const std::string& path, PhoneChoice phone = {}) {
    return openSoundFile(path, [&] { return phone; }).sound;
}

inline bool haveEspeak() { return std::system("command -v espeak-ng >/dev/null 2>&1") == 0; }

// Speech of espeak-ng at its own rate (22050 Hz), as 16-bit mono samples; nullopt without it.
inline std::optional<Samples> speech(const ScratchDir& dir, const std::string& text,
                                     uint32_t& rate) {
    const std::string path = dir.file("espeak.wav");
    const std::string command = "espeak-ng -w '" + path + "' '" + text + "' 2>/dev/null";
    if (!haveEspeak() || std::system(command.c_str()) != 0) return std::nullopt;
    const Bytes wave = readFile(path);
    // espeak-ng writes a plain 44-byte header.
    if (wave.size() < 44) return std::nullopt;
    rate = get32(wave, 24);
    return bytesToSamples(Bytes(wave.begin() + 44, wave.end()));
}

}  // namespace telvane::test
