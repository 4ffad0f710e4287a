#pragma once
// What the batch tests share: a window and a platform that record and stand in, and small sounds.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch_run.h"
#include "tests/support/test_support.h"

namespace telvane::test {

class TestWindow : public BatchWindow {
  public:
    bool open() override {
        ++opens;
        return openResult;
    }
    void close() override { ++closes; }
    void setCaption(const std::string& caption) override {
        captions.push_back(caption);
        if (onCaption) onCaption(caption);
    }
    void setCounts(const BatchCounts& c) override { counts = c; }
    void lineLogged(const std::string& line) override {
        lines.push_back(line);
        if (onLine) onLine(line);
    }
    void PumpOneMessage() override {
        ++pumps;
        if (onPump) onPump();
    }
    void alert(BatchSound sound, const std::string& text, bool systemModal) override {
        alerts.push_back({sound, text, systemModal});
    }

    bool openResult = true;
    int opens = 0;
    int closes = 0;
    int pumps = 0;
    BatchCounts counts;
    std::vector<std::string> captions;
    std::vector<std::string> lines;
    struct Alert {
        BatchSound sound;
        std::string text;
        bool systemModal;
    };
    std::vector<Alert> alerts;
    std::function<void(const std::string&)> onCaption;
    std::function<void(const std::string&)> onLine;
    std::function<void()> onPump;
};

// Free space and the clock as a test wants them.
class TestPlatform : public BatchPlatform {
  public:
    std::optional<uint64_t> freeSpace(const std::string& directory) override {
        ++spaceQueries;
        return space ? space(directory) : BatchPlatform::freeSpace(directory);
    }
    std::tm localTime() override {
        if (times.empty()) return at(1, 2, 2003, 4, 5, 6);
        return times[std::min(nextTime++, times.size() - 1)];
    }
    static std::tm at(int month, int day, int year, int hour, int minute, int second) {
        std::tm t{};
        t.tm_mon = month - 1;
        t.tm_mday = day;
        t.tm_year = year - 1900;
        t.tm_hour = hour;
        t.tm_min = minute;
        t.tm_sec = second;
        return t;
    }

    std::function<std::optional<uint64_t>(const std::string&)> space;
    std::vector<std::tm> times;
    size_t nextTime = 0;
    int spaceQueries = 0;
};

// A mono 16-bit tone-like wave of the given length.
inline Bytes toneWave(uint32_t rate, size_t samples, uint16_t bits = 16, int seed = 1) {
    WaveSpec w;
    w.rate = rate;
    w.bits = bits;
    if (bits == 8) {
        for (size_t i = 0; i < samples; ++i)
            w.data.push_back(static_cast<uint8_t>(128 + ((i * 7 * seed) % 90) - 45));
    } else {
        std::vector<int16_t> s(samples);
        for (size_t i = 0; i < samples; ++i)
            s[i] = static_cast<int16_t>(((i * 997 * seed) % 40000) - 20000);
        w.data = samplesToBytes(s);
    }
    return makeWave(w);
}

// The header of a mono 16-bit AU file: a sound file with a header of its own that is no wave
// file, so a phone run, too, reads it by its header. The data follows it.
inline Bytes auHeader(uint32_t rate, uint32_t dataBytes) {
    Bytes b;
    for (const uint32_t field : {0x2E736E64u, 24u, dataBytes, 3u, rate, 1u})
        for (int shift = 24; shift >= 0; shift -= 8)
            b.push_back(static_cast<uint8_t>(field >> shift));
    return b;
}

}  // namespace telvane::test
