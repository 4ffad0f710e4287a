#include "pipeline/processing_steps.h"

#include "pipeline/center_stage.h"
#include "pipeline/filter_stage.h"
#include "pipeline/level_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/volume_stage.h"
#include "platform/file.h"

namespace telvane {
namespace {

// The working sound after the resampler left its result in file.
void describeResampled(WorkingSound& ws, uint32_t rate, const std::string& file) {
    ws.sound.format.nSamplesPerSec = rate;
    ws.sound.format.nAvgBytesPerSec = 2 * rate;
    const auto size = platform::fileSize(file).value_or(0);
    ws.sound.dataLength = static_cast<uint32_t>(size);
    ws.sound.sampleCount = ws.sound.dataLength / 2;
}

// The anti-alias cut-off argument: K × rate / 10 in unsigned 32 bits.
uint32_t cutOff(uint32_t factor, uint32_t rate) { return factor * rate / 10; }

}  // namespace

// On a failure every file still named (a stage that could not create its output leaves the empty
// file drawn for it) is the caller's to delete.
bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& p,
                        std::string& a, std::string& b) {
    const uint32_t rateIn = ws.inputRate;
    const uint32_t rateOut = p.outputRate;

    if (rateOut < rateIn) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kFiltering);
        if (!FilterStage(host, ws.sound, a, b, cutOff(p.lowPassFactor, rateOut), 0,
                         FILTER_LOW_PASS))
            return false;
        host.setProgressText(progress_text::kResampling);
        if (!ResampleStage(host, ws.sound, b, a, rateIn, rateOut)) return false;
        dropTemp(b);
        describeResampled(ws, rateOut, a);
    } else if (rateOut > rateIn) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kResampling);
        if (!ResampleStage(host, ws.sound, a, b, rateIn, rateOut)) return false;
        describeResampled(ws, rateOut, b);
        host.setProgressText(progress_text::kFiltering);
        if (!FilterStage(host, ws.sound, b, a, cutOff(p.lowPassFactor, rateIn), 0,
                         FILTER_BRICK_WALL))
            return false;
        dropTemp(b);
    }

    if (p.level) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kLevelling);
        LevelResult level;
        if (!LevelStage(host, ws.sound, a, b, p.levelDbov, p.peakCeilingDbfs, level)) return false;
        ws.levelLimitedToDbov = level.limitedToDbov;
        dropTemp(a);
        a = std::move(b);
        b.clear();
    }

    if (p.center && !p.normalize) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kCentring);
        if (!CenterStage(host, ws.sound, a, b, rateOut)) return false;
        dropTemp(a);
        a = std::move(b);
        b.clear();
    }
    if (p.normalize) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kNormalizing);
        if (!VolumeStage(host, ws.sound, a, b, rateOut, p.volumeNorm)) return false;
        dropTemp(b);
    }
    if (p.leaderTrailer) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kSilencing);
        if (!SilenceStage(host, ws.sound, a, b, rateOut, p.silenceThreshold, p.headerMs,
                          p.trailerMs))
            return false;
        dropTemp(a);
        a = std::move(b);
        b.clear();
    }
    return true;
}

}  // namespace telvane
