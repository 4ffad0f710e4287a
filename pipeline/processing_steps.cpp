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
    ws.sound.dataOffset = 0;
    ws.sound.format.nSamplesPerSec = rate;
    ws.sound.format.nAvgBytesPerSec = 2 * rate;
    const auto size = platform::fileSize(file).value_or(0);
    ws.sound.dataLength = static_cast<uint32_t>(size);
    ws.sound.sampleCount = ws.sound.dataLength / 2;
}

// The anti-alias cut-off argument: K × rate / 10 in unsigned 32 bits.
uint32_t cutOff(uint32_t factor, uint32_t rate) { return factor * rate / 10; }

// The first stage reading the source in place: its failures to open or read that file are the
// decoding's, as they were when the decoding read it.
class SourceReadingHost final : public StageHost {
  public:
    SourceReadingHost(StageHost& host, const FailureTable& stage, const FailureTable& source)
        : host_(host), stage_(stage), source_(source) {}
    void progress(int percent) override { host_.progress(percent); }
    void pump() override { host_.pump(); }
    bool stopRequested() const override { return host_.stopRequested(); }
    void fail(const FailureText& failure) override {
        for (const StageFault fault : {StageFault::OpenInput, StageFault::Read}) {
            if (&failure == &stage_[fault]) return host_.fail(source_[fault]);
        }
        host_.fail(failure);
    }
    bool askYesNo(const std::string& text) override { return host_.askYesNo(text); }
    bool isBatch() const override { return host_.isBatch(); }

  private:
    StageHost& host_;
    const FailureTable& stage_;
    const FailureTable& source_;
};

}  // namespace

bool firstStepOnlyReads(const WorkingSound& ws, const ConversionParams& params) {
    return params.outputRate != ws.inputRate;
}

// On a failure every file still named (a stage that could not create its output leaves the empty
// file drawn for it) is the caller's to delete.
bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& p,
                        std::string& a, std::string& b, const FailureTable* sourceFailures) {
    const uint32_t rateIn = ws.inputRate;
    const uint32_t rateOut = p.outputRate;
    // The source is never written: the stage after the first writes a file of its own.
    const std::string& first = sourceFailures != nullptr ? ws.sourcePath : a;
    auto leaveSource = [&] {
        if (sourceFailures == nullptr) return;
        ws.sound.dataOffset = 0;
        a = platform::drawTempName();
    };

    if (rateOut < rateIn) {
        // The resampler takes the filter's blocks as they come: no file between them.
        b = platform::drawTempName();
        host.setProgressText(progress_text::kFiltering);
        const uint32_t low = cutOff(p.lowPassFactor, rateOut);
        ResampleStream resample(host, b, ws.sound.dataLength, rateIn, rateOut);
        if (!resample.open()) return false;
        if (sourceFailures != nullptr) {
            SourceReadingHost reading(host, kFilterFailures, *sourceFailures);
            if (!FilterStageInto(reading, ws.sound, first, resample, low, 0, FILTER_LOW_PASS))
                return false;
        } else if (!FilterStageInto(host, ws.sound, first, resample, low, 0, FILTER_LOW_PASS)) {
            return false;
        }
        host.setProgressText(progress_text::kResampling);
        if (!resample.finish()) return false;
        host.progress(100);
        dropTemp(a);
        a = std::move(b);
        b.clear();
        ws.sound.dataOffset = 0;
        describeResampled(ws, rateOut, a);
    } else if (rateOut > rateIn) {
        b = platform::drawTempName();
        host.setProgressText(progress_text::kResampling);
        if (sourceFailures != nullptr) {
            SourceReadingHost reading(host, kResampleFailures, *sourceFailures);
            if (!ResampleStage(reading, ws.sound, first, b, rateIn, rateOut)) return false;
        } else if (!ResampleStage(host, ws.sound, first, b, rateIn, rateOut)) {
            return false;
        }
        leaveSource();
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
