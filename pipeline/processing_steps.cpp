#include "pipeline/processing_steps.h"

#include <algorithm>
#include <optional>

#include "pipeline/center_stage.h"
#include "pipeline/filter_stage.h"
#include "pipeline/level_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/volume_stage.h"
#include "platform/file.h"
#include "stage/file_sink.h"
#include "stage/run_threads.h"
#include "stage/stage_link.h"

namespace telvane {
namespace {

// The working sound after the rate change made bytes of output.
void describeResampled(WorkingSound& ws, uint32_t rate, uint64_t bytes) {
    ws.sound.dataOffset = 0;
    ws.sound.format.nSamplesPerSec = rate;
    ws.sound.format.nAvgBytesPerSec = 2 * rate;
    ws.sound.dataLength = static_cast<uint32_t>(bytes);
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

// The low-pass filter before the resampler.
bool lowPassInto(StageHost& host, const WorkingSound& ws, const std::string& input, BlockSink& next,
                 uint32_t low, const FailureTable* sourceFailures, BlockGiver* decoding) {
    return FilterInto(host, ws.sound, input, next, {low, 0, FILTER_LOW_PASS}, sourceFailures,
                      decoding);
}

// The resampler before the brick wall, likewise; openNext opens the stages after it once its
// own input is open.
template <typename OpenNext>
bool resampleInto(StageHost& host, const WorkingSound& ws, const std::string& input,
                  BlockSink& next, uint32_t rateOut, OpenNext openNext,
                  const FailureTable* sourceFailures, BlockGiver* decoding) {
    const uint32_t rateIn = ws.inputRate;
    if (decoding != nullptr) {
        ResampleStream resample(host, next, ws.sound.dataLength, rateIn, rateOut);
        if (!decoding->lengthKnown()) resample.lengthKnownAtFinish();
        return resample.prepare() && openNext() && decoding->run(resample) && resample.finish();
    }
    std::optional<SourceReadingHost> reading;
    if (sourceFailures != nullptr) reading.emplace(host, kResampleFailures, *sourceFailures);
    StageHost& readingHost = reading ? static_cast<StageHost&>(*reading) : host;
    readingHost.pump();
    ResampleFromFile resample(readingHost, ws.sound, input, next, rateIn, rateOut);
    return resample.open() && openNext() && resample.run();
}

// The writer at the end of the chain reports through the link while the link's taker feeds it,
// then through the chain's host again.
class WriterReportingThrough {
  public:
    WriterReportingThrough(BlockWriter* writer, StageHost& link, StageHost& host)
        : writer_(writer), host_(host) {
        if (writer_ != nullptr) writer_->reportTo(link);
    }
    ~WriterReportingThrough() {
        if (writer_ != nullptr) writer_->reportTo(host_);
    }
    WriterReportingThrough(const WriterReportingThrough&) = delete;
    WriterReportingThrough& operator=(const WriterReportingThrough&) = delete;

  private:
    BlockWriter* writer_;
    StageHost& host_;
};

// Below this much output the writer codes beside the last stage, and going up the brick wall
// filters beside the resampler: handing blocks over would cost more than it saves.
constexpr uint64_t kApartFrom = 16 * StageLink::kSlotBytes;

// The output's writer behind the rate change's last stage (the resampler going down, the brick
// wall going up), on a thread of its own when the run has one to spare and the output is long.
// Its link is made on the thread that gives to it, the last stage's, at the first block, and it
// reports through that link until it has taken the last one; the chain finishes the writer itself
// at "Saving".
class WriterBehindTheRateChange final : public BlockSink {
  public:
    WriterBehindTheRateChange(StageHost& host, BlockWriter& writer, bool ownThread)
        : host_(host), writer_(writer), ownThread_(ownThread) {}
    bool write(const uint8_t* bytes, size_t count) override { return next().write(bytes, count); }
    void abandon() override {
        if (!link_) return writer_.abandon();
        link_->abandon();
        writer_.reportTo(host_);
    }
    // The writer catches up with what it was given, before the chain tells a new stage: a failure
    // on those blocks comes under the text that shows while they were given, as it would one block
    // after another.
    bool drain() { return !link_ || link_->drain(); }
    // Every block given has been taken.
    bool finish() {
        if (!link_) return true;
        const bool ok = link_->finish();
        writer_.reportTo(host_);
        return ok;
    }

  private:
    BlockSink& next() {
        if (!ownThread_) return writer_;
        if (!link_) {
            link_.emplace(host_);
            writer_.reportTo(*link_);
            link_->take(writer_, [] { return true; });
        }
        return *link_;
    }

    StageHost& host_;
    BlockWriter& writer_;
    bool ownThread_;
    std::optional<StageLink> link_;
};

// Where the rate change leaves its result: a file of the last stage's, or the output's writer,
// which the chain finishes at "Saving" (for a long output on a thread of its own behind the last
// stage).
class RateChangeOutput {
  public:
    RateChangeOutput(StageHost& link, const FailureTable& failures, std::string path,
                     BlockWriter* writer, uint64_t outputBytes)
        : file_(link, failures, std::move(path)), writer_(writer) {
        if (writer != nullptr) behind_.emplace(link, *writer, outputBytes >= kApartFrom);
    }
    bool create() { return writer_ != nullptr ? writer_->open() : file_.create(); }
    void enableBuffering() {
        if (writer_ == nullptr) file_.enableBuffering();
    }
    BlockSink& sink() { return behind_ ? static_cast<BlockSink&>(*behind_) : file_; }
    bool drain() { return !behind_ || behind_->drain(); }
    bool finish() { return behind_ ? behind_->finish() : file_.finish(); }

  private:
    FileSink file_;
    BlockWriter* writer_;
    std::optional<WriterBehindTheRateChange> behind_;
};

// The low-pass filter, then the resampler taking its blocks as they come: no file between them,
// and a thread of its own when the run has one to spare (and the writer one more behind it).
bool rateDown(ChainHost& host, const WorkingSound& ws, const ConversionParams& p,
              const std::string& input, const std::string& output,
              const FailureTable* sourceFailures, BlockGiver* decoding, BlockWriter* writer) {
    host.setProgressText(progress_text::kFiltering);
    StageLink link(host);
    const WriterReportingThrough reporting(writer, link, host);
    RateChangeOutput out(link, kResampleFailures, output, writer,
                         uint64_t{ws.sound.dataLength} * p.outputRate / ws.inputRate);
    if (!out.create()) return false;
    ResampleStream resample(link, out.sink(), ws.sound.dataLength, ws.inputRate, p.outputRate);
    if (decoding != nullptr && !decoding->lengthKnown()) resample.lengthKnownAtFinish();
    if (!resample.prepare()) return false;
    link.take(
        resample, [&] { return resample.finish() && out.finish(); }, [&] { return out.drain(); });
    if (!lowPassInto(link, ws, input, link, cutOff(p.lowPassFactor, p.outputRate), sourceFailures,
                     decoding) ||
        !link.drain())
        return false;
    host.setProgressText(progress_text::kResampling);
    return link.finish();
}

// The resampler, then the brick wall taking its blocks as they come on a thread of its own when
// the run has one to spare (and the writer one more behind it); the filter learns their length
// first.
bool rateUp(ChainHost& host, const WorkingSound& ws, const ConversionParams& p,
            const std::string& input, const std::string& output, const FailureTable* sourceFailures,
            BlockGiver* decoding, BlockWriter* writer) {
    host.setProgressText(progress_text::kResampling);
    SoundInfo resampled = ws.sound;
    resampled.format.nSamplesPerSec = p.outputRate;
    resampled.dataLength = static_cast<uint32_t>(std::min<uint64_t>(
        resampledLength(ws.sound.dataLength, ws.inputRate, p.outputRate), UINT32_MAX));
    // The convolutions are most of the work: on a few threads they are better split among the
    // filter's workers than the filter moved beside the resampler. It moves once two are left
    // for them (then the link takes its thread before they take theirs).
    const unsigned workers = filterWorkersWanted(resampled.dataLength / 2);
    StageLink link(
        host, resampled.dataLength >= kApartFrom && spareThreads() >= 1 + std::min(workers, 2u));
    const WriterReportingThrough reporting(writer, link, host);
    RateChangeOutput out(link, kFilterFailures, output, writer, resampled.dataLength);
    // Of a decoding whose length comes at its end, only an estimate.
    FilterStream filter(link, resampled, out.sink(), cutOff(p.lowPassFactor, ws.inputRate), 0,
                        FILTER_BRICK_WALL);
    if (decoding != nullptr && !decoding->lengthKnown()) filter.lengthKnownAtFinish();
    auto openFilter = [&] {
        if (!out.create()) return false;
        out.enableBuffering();
        link.take(
            filter, [&] { return filter.finish() && out.finish(); },
            [&] { return filter.handOnGiven() && out.drain(); });
        return filter.open();
    };
    if (!resampleInto(link, ws, input, link, p.outputRate, openFilter, sourceFailures, decoding) ||
        !link.drain())
        return false;
    host.setProgressText(progress_text::kFiltering);
    return link.finish();
}

}  // namespace

bool FilterInto(StageHost& host, const SoundInfo& sound, const std::string& input, BlockSink& next,
                const FilterShape& shape, const FailureTable* sourceFailures,
                BlockGiver* decoding) {
    if (decoding != nullptr) {
        FilterStream filter(host, sound, next, shape.lowArg, shape.highArg, shape.mode);
        if (!decoding->lengthKnown()) filter.lengthKnownAtFinish();
        return filter.open() && decoding->run(filter) && filter.finish();
    }
    if (sourceFailures != nullptr) {
        SourceReadingHost reading(host, kFilterFailures, *sourceFailures);
        return FilterStageInto(reading, sound, input, next, shape.lowArg, shape.highArg,
                               shape.mode) == 1;
    }
    return FilterStageInto(host, sound, input, next, shape.lowArg, shape.highArg, shape.mode) == 1;
}

bool firstStepOnlyReads(const WorkingSound& ws, const ConversionParams& params) {
    return params.outputRate != ws.inputRate;
}

HeadForm headFormOf(const WorkingSound& ws, const ConversionParams& p, bool writerStreams) {
    if (writerStreams && p.outputRate == ws.inputRate) return HeadForm::Blocks;
    return firstStepOnlyReads(ws, p) ? HeadForm::InPlaceOrBlocks : HeadForm::File;
}

bool lastStepStreams(const WorkingSound&, const ConversionParams& p) {
    return !p.level && !p.center && !p.normalize && !p.leaderTrailer;
}

// On a failure every file still named (a stage that could not create its output leaves the empty
// file drawn for it) is the caller's to delete.
bool RunProcessingSteps(ChainHost& host, WorkingSound& ws, const ConversionParams& p,
                        std::string& a, std::string& b, const FailureTable* sourceFailures,
                        BlockGiver* decoding, BlockWriter* writer) {
    const uint32_t rateIn = ws.inputRate;
    const uint32_t rateOut = p.outputRate;
    // The source is never written: the first stage gives its blocks to the next, which writes
    // a file of its own.
    const std::string& first = sourceFailures != nullptr ? ws.sourcePath : a;

    if (rateOut != rateIn) {
        // With nothing after it, the rate change gives its blocks to the output's writer: no
        // file for the result.
        BlockWriter* into = lastStepStreams(ws, p) ? writer : nullptr;
        if (into == nullptr) b = platform::drawTempName();
        const bool changed = rateOut < rateIn
                                 ? rateDown(host, ws, p, first, b, sourceFailures, decoding, into)
                                 : rateUp(host, ws, p, first, b, sourceFailures, decoding, into);
        if (!changed) return false;
        host.progress(100);
        dropTemp(a);
        a = std::move(b);
        b.clear();
        describeResampled(ws, rateOut,
                          into != nullptr ? into->taken() : platform::fileSize(a).value_or(0));
    } else if (writer != nullptr && lastStepStreams(ws, p)) {
        // Nothing between the source and the output: the writer takes the decoding's blocks.
        if (decoding == nullptr || !writer->open() || !decoding->run(*writer)) return false;
        describeResampled(ws, rateOut, writer->taken());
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
