#pragma once
// What a prompt must pass before it goes on a telephone line: its measures (speech level,
// peak, clipping, DC offset, leader and trailer, DTMF talk-off), the limits they are judged
// against ([Check] of the settings file) and the verdict with its reasons.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "check/block_feed.h"
#include "check/sample_scan.h"
#include "check/talk_off.h"
#include "settings/settings.h"
#include "sound/current_sound.h"
#include "sound/speech_level.h"
#include "sound/waveform_summary.h"
#include "stage/stage_host.h"

namespace telvane {

struct CheckLimits {
    double levelTargetDbov = -26;
    double levelToleranceDb = 3;
    double peakCeilingDbfs = -1;
    uint64_t maxClipped = 0;
    double maxDcPercent = 1;  // of full scale
    uint32_t minLeaderMs = 100;
    uint32_t minTrailerMs = 100;
    bool allowDtmf = false;
    uint16_t silenceThreshold = 5;  // percent of full scale; [Params] SilenceThreshold unless set
};

// [Check] LevelTarget, LevelTolerance, PeakCeiling, MaxClipped, MaxDcPercent, MinLeader,
// MinTrailer, AllowDtmf and SilenceThreshold; a missing or unreadable value keeps its default.
CheckLimits loadCheckLimits(const std::string& iniPath, const Settings& settings);

// FullScale (check/sample_scan.h) for the sound's coding.
FullScale fullScaleOf(const SoundInfo& sound);

// The format as telvane-cli's --from names it ("oki", "alaw", …; "wav" for wave files), or as
// libsndfile names a source it reads ("FLAC 16 bits").
std::string formatNameOf(const SoundInfo& sound);

struct PromptMeasures {
    uint32_t rate = 0;
    uint64_t samples = 0;
    double seconds = 0;
    std::optional<SpeechLevel> speech;  // none in silence
    std::optional<double> peakDbfs;     // none when every sample is 0
    uint64_t clipped = 0;               // samples in runs of two or more at full scale
    double dcOffset = 0;                // mean sample, 16-bit units
    uint32_t leadingSilenceMs = 0;
    uint32_t trailingSilenceMs = 0;
    std::vector<DtmfHit> dtmf;
    std::vector<WaveColumn> waveform;  // lowest and highest sample of equal slices of the time
};

// The measures from the scan of every sample, the level and the digits heard.
PromptMeasures measuresOf(uint32_t rate, const SampleScan& scan, std::optional<SpeechLevel> speech,
                          std::vector<DtmfHit> dtmf);

// The magnitude at or above which a sample is not silence, for a threshold in percent.
int32_t loudFrom(uint16_t silenceThresholdPercent);

// Every measure of one sound in one pass over its samples, fed block by block.
class PromptMeter {
  public:
    static constexpr size_t kWaveformColumns = SampleScan::kWaveformColumns;

    PromptMeter(uint32_t rate, uint64_t expectedSamples, FullScale fullScale,
                uint16_t silenceThresholdPercent);
    void add(const int16_t* samples, size_t count);
    PromptMeasures finish();

  private:
    uint32_t rate_;
    SampleScan scan_;
    SpeechLevelMeter level_;
    TalkOffDetector talkOff_;
    // The level and the talk-off hear the sound beside the rest; declared last, so that their
    // threads end before what they feed goes.
    BlockFeed levelFeed_;
    BlockFeed talkOffFeed_;
};

inline constexpr const char* kCheckReadText = "CHK: Read file error.";
inline constexpr const char* kCheckMemoryText = "CHK: Memory error.";

// Decodes the sound as every command does (into a temporary intermediate file, removed again)
// and measures it. nullopt after a failure the host was told of.
std::optional<PromptMeasures> measureSound(StageHost& host, const CurrentSound& sound,
                                           const CheckLimits& limits);

// Which measures fail their limits, and why, in the order of the limits.
struct Verdict {
    std::vector<std::string> problems;
    bool level = false;
    bool peak = false;
    bool clipped = false;
    bool dc = false;
    bool leader = false;
    bool trailer = false;
    bool dtmf = false;
    bool pass() const { return problems.empty(); }
};
Verdict judgePrompt(const PromptMeasures& m, const CheckLimits& limits);

struct PromptReport {
    std::string file;
    std::string format;
    PromptMeasures measures;
    Verdict verdict;
};

// Opens nothing itself: measures an opened sound and judges it. nullopt as measureSound.
std::optional<PromptReport> checkSound(StageHost& host, const CurrentSound& sound,
                                       const CheckLimits& limits);

}  // namespace telvane
