#pragma once
// LVL: brings a sound's active speech level to a target in dBov, but never its peak above a
// ceiling: a sound that would clip is raised only as far as its peak allows. Pass 1 measures
// the level and the peak, pass 2 scales into the output.

#include <cstdint>
#include <optional>
#include <string>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

extern const FailureTable kLevelFailures;  // LVL; the Silent row: no speech to level

struct LevelResult {
    double gainDb = 0;
    // Set when the peak held the sound below the target: the level it reached.
    std::optional<double> limitedToDbov;
};

// The levels a prompt can be brought to, and the text that says so.
inline constexpr double kLowestLevelDbov = -60;
inline constexpr const char* kLevelRangeText = "The level is a number of dBov from -60 to 0.";
// A level as the user writes it ("-26", "-23.5"); nullopt when it is no such number.
std::optional<double> parseLevelDbov(const std::string& text);

// source describes the input (dataOffset, dataLength). Returns 1 or 0; on 0 the output is
// removed and the failure reported.
int LevelStage(StageHost& host, const SoundInfo& source, const std::string& input,
               const std::string& output, double targetDbov, double peakCeilingDbfs,
               LevelResult& result);

// The gain that brings levelDbov to targetDbov with the peak (0..32768) kept at or below
// ceilingDbfs; limited tells whether the ceiling decided.
double levelGainDb(double levelDbov, int32_t peak, double targetDbov, double ceilingDbfs,
                   bool& limited);

}  // namespace telvane
