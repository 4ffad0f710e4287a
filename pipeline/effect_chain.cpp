/*
 * Applies one effect to the current sound and makes the saved result the new current sound. The
 * check functions turn typed text into EffectParams and return the refusal text, or an empty
 * string. RunEffect then refuses a result that would be too large, produces it in a temporary
 * file, asks the host where to save and writes it there. The filter can read the source directly
 * or in decoded blocks, while the other effects first decode into a file of their own. The
 * CurrentSound is changed only after the write has succeeded, so a failure or a cancel leaves it
 * as it was.
 */
#include "pipeline/effect_chain.h"

#include <algorithm>
#include <optional>

#include "pipeline/center_stage.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/filter_stage.h"
#include "pipeline/processing_steps.h"
#include "pipeline/result_size.h"
#include "pipeline/silence_stage.h"
#include "pipeline/temp_names.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/volume_stage.h"
#include "platform/file.h"
#include "sound/wave_file.h"
#include "stage/file_sink.h"

namespace telvane {
namespace {

// An unsigned whole number as the dialogs read their edits; nullopt for anything else.
std::optional<uint32_t> unsignedNumber(const std::string& text, uint32_t max) {
    // Ten digits cannot overflow the 64-bit sum, so the range is tested once at the end. Leading
    // zeros count towards the ten.
    if (text.empty() || text.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Derives the sample count from the data length: with expansion 1, 16000 bytes at 8000 samples and
// 16000 bytes per second give 8000. The product is formed in 64 bits and before the division, so
// nothing is lost to early rounding. A byte rate of zero gives a count of zero instead of a
// division by zero.
void recountSamples(CurrentSound& current) {
    const WaveFormat& f = current.info.format;
    current.info.sampleCount =
        f.nAvgBytesPerSec == 0
            ? 0
            : static_cast<uint32_t>(uint64_t{current.info.expansion} * current.info.dataLength *
                                    f.nSamplesPerSec / f.nAvgBytesPerSec);
}

int runStage(ChainHost& host, WorkingSound& ws, const EffectParams& p, const std::string& in,
             const std::string& out) {
    // The same rate goes in and comes out, since an effect does not resample.
    const uint32_t rate = ws.sound.format.nSamplesPerSec;
    switch (p.effect) {
        case Effect::Filter:  // taken as it is decoded: filterEffect
            return 0;
        case Effect::Center:
            return CenterStage(host, ws.sound, in, out, rate);
        case Effect::Normalize:
            return VolumeStage(host, ws.sound, in, out, rate, p.percent);
        case Effect::LeaderTrailer:
            return SilenceStage(host, ws.sound, in, out, rate, p.percent, p.headerMs, p.trailerMs);
    }
    return 0;
}

// The filter reads its input once: it takes the source in place or the decoding's blocks as
// they come where it can, and only its result is a file (in out).
bool filterEffect(ChainHost& host, WorkingSound& ws, const EffectParams& p, std::string& in,
                  std::string& out) {
    // The head says where the input comes from: with inPlace set the filter reads the source file
    // itself, otherwise it gets the name in `in` and the decoder, if there is one.
    ChainHead head;
    if (!OpenChainHead(host, ws, HeadForm::InPlaceOrBlocks, in, head)) return false;
    out = platform::drawTempName();
    host.setProgressText(progress_text::kFiltering);
    FileSink result(host, kFilterFailures, out);
    if (!result.create()) return false;
    result.enableBuffering();
    const std::string& input = head.inPlace != nullptr ? ws.sourcePath : in;
    // finish belongs to the condition: a result that could not be completed counts as a failed
    // effect, even when the filtering itself went through.
    if (!FilterInto(host, ws.sound, input, result, {p.lowArg, p.highArg, p.mode}, head.inPlace,
                    head.decoding.get()) ||
        !result.finish())
        return false;
    // The result has the length of what the filter took, and begins the file.
    describeIntermediate(ws.sound, static_cast<uint32_t>(platform::fileSize(out).value_or(0)));
    return true;
}

// An effect is a chain that keeps the sound's format and rate.
std::optional<FailureText> effectTooLarge(const WorkingSound& ws, const EffectParams& p,
                                          const CurrentSound& current) {
    ConversionParams shape;
    shape.outputFormatId = ownOutputId(current.info);
    shape.outputRate = ws.sound.format.nSamplesPerSec;
    // Only this effect lengthens the sound, so the header and trailer times are passed on for all
    // effects but switched on for this one.
    shape.leaderTrailer = p.effect == Effect::LeaderTrailer;
    shape.headerMs = p.headerMs;
    shape.trailerMs = p.trailerMs;
    return conversionTooLarge(ws.sound, shape.outputRate, ws.sourceBits, shape);
}

}  // namespace

const char* effectCaption(Effect effect) {
    switch (effect) {
        case Effect::Filter:
            return "Filter";
        case Effect::Center:
            return "Center";
        case Effect::Normalize:
            return "Volume";
        case Effect::LeaderTrailer:
            return "Leader/Trailer";
    }
    return "";
}

const char* effectStageText(Effect effect) {
    switch (effect) {
        case Effect::Filter:
            return progress_text::kFiltering;
        case Effect::Center:
            return progress_text::kCentring;
        case Effect::Normalize:
            return progress_text::kNormalizing;
        case Effect::LeaderTrailer:
            return progress_text::kAdjusting;
    }
    return "";
}

int effectHelpContext(Effect effect) {
    switch (effect) {
        case Effect::Filter:
            return 1097;
        case Effect::Center:
            return 1072;
        case Effect::Normalize:
            return 1121;
        case Effect::LeaderTrailer:
            return 1112;
    }
    return 0;
}

// Fills p as it goes, so p is usable only when the returned text is empty. The DTMF filter needs
// no frequency and is accepted on its own.
std::string checkFilterRequest(const FilterRequest& r, uint32_t rate, EffectParams& p) {
    p.effect = Effect::Filter;
    p.mode = 0;
    if (r.lowPass) p.mode |= FILTER_LOW_PASS;
    if (r.highPass) p.mode |= FILTER_HIGH_PASS;
    if (r.dtmf) p.mode |= FILTER_DTMF;
    // Without a low-pass cut-off the argument is the rate rounded down to an even number: 11025
    // becomes 11024.
    p.lowArg = 2 * (rate / 2);
    p.highArg = 0;
    if (p.mode == 0) return "Sorry, there is no filter currently selected";
    if (r.lowPass) {
        const auto h = unsignedNumber(r.lowText, 65535);
        if (!h || *h == 0) return "Sorry, low filter cutoff frequency invalid.";
        // Exactly half the rate is still allowed here: at 8000, a cut-off of 4000 passes and gives
        // 8000, while 4001 is refused.
        if (rate < 2 * *h) return "Sorry, low filter cutoff frequency too high.";
        p.lowArg = 2 * *h;
    }
    if (r.highPass) {
        const auto h = unsignedNumber(r.highText, 65535);
        if (!h || *h == 0) return "Sorry, high filter cutoff frequency invalid.";
        // Stricter than the low-pass test, as half the rate itself is refused: at 8000 the highest
        // cut-off is 3999, which gives 7998.
        if (rate <= 2 * *h) return "Sorry, high filter cutoff frequency too high.";
        p.highArg = 2 * *h;
    }
    return {};
}

std::optional<uint16_t> readPercent(const std::string& text) {
    if (text.empty()) return std::nullopt;
    uint32_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        // Past 100 only the refusal matters.
        v = std::min<uint32_t>(v * 10 + static_cast<uint32_t>(c - '0'), 1000);
    }
    if (v > 100) return std::nullopt;
    return static_cast<uint16_t>(v);
}

// One check for both effects that take a percentage; only the refusal text depends on the effect.
// p.effect is set even when the text is refused.
std::string checkEffectPercent(Effect effect, const std::string& text, EffectParams& p) {
    p.effect = effect;
    const auto v = readPercent(text);
    if (!v)
        return effect == Effect::Normalize
                   ? "Volume to normalize to must be\r\nbetween 0 and 100 % full scale."
                   : "Threshold must be between\r\n0 and 100 % full scale.";
    p.percent = static_cast<uint16_t>(*v);
    return {};
}

bool changesNothing(int inputFormatId, uint32_t inputRate, const ConversionParams& p) {
    const bool option = p.center || p.normalize || p.leaderTrailer || p.level;
    // An output id is the input id of the same format plus 10, so input 1039 matches output 1049.
    return !option && p.outputRate == inputRate && inputFormatId + 10 == p.outputFormatId;
}

std::string checkConversionRequest(const SoundInfo& sound, uint32_t inputRate,
                                   const ConversionParams& p) {
    const auto sourceId = inputIdOf(sound);
    // A sound without an input id cannot be matched to an output format, so it is not refused
    // here.
    if (sourceId && changesNothing(*sourceId, inputRate, p)) return kIdenticalText;
    return {};
}

// PCM is tested first and maps to a wave file; what is neither PCM nor a known phone format falls
// back to kOutLinear16.
int ownOutputId(const SoundInfo& sound) {
    if (sound.formatTag == WAVE_FORMAT_PCM) return ids::kOutWave;
    const auto f = phoneFormatOf(sound);
    return f ? outputIdOf(*f) : ids::kOutLinear16;
}

bool RunEffect(ChainHost& host, WorkingSound& ws, const EffectParams& p, CurrentSound& current) {
    BusyCursor busy(host);
    TempNames temp;  // a is T1, b is T2

    host.setProgressText(progress_text::kInitializing);
    // Checked before any decoding, so a sound that is too large costs no work and no temporary
    // file.
    if (const auto tooLarge = effectTooLarge(ws, p, current)) {
        host.fail(*tooLarge);
        return false;
    }
    if (p.effect == Effect::Filter) {
        if (!filterEffect(host, ws, p, temp.a, temp.b)) return false;
    } else {
        temp.a = platform::drawTempName();
        if (!ToIntermediate(host, ws, temp.a)) return false;
        temp.b = platform::drawTempName();
        host.setProgressText(effectStageText(p.effect));
        if (!runStage(host, ws, p, temp.a, temp.b)) return false;
    }

    // Normalising leaves its result in its input.
    std::string& result = p.effect == Effect::Normalize ? temp.a : temp.b;
    // The file that does not hold the result is dropped before the user is asked, since the
    // question may stay open for long.
    dropTemp(p.effect == Effect::Normalize ? temp.b : temp.a);
    host.setProgressText(progress_text::kSaving);
    host.progress(0);
    // A stop asked for during the last block: nothing to save.
    if (host.stopRequested()) return false;
    const auto chosen = host.chooseOutput();
    if (!chosen) return false;

    // Taken from current.info while it still describes the source; the lines below overwrite it.
    const int outputId = ownOutputId(current.info);
    if (!WriteResult(host, ws, outputId, result, *chosen)) return false;

    if (outputId == ids::kOutWave) {
        // The written file is mono with the source's width and an 18-byte record: describe that,
        // not the record the source had (a stereo source would otherwise be misdescribed).
        current.setRecord(ws.sound.format);
        current.info.formatTag = WAVE_FORMAT_PCM;
        current.info.isWaveFile = true;
        current.info.libraryFormat = 0;
        const DataChunk data = writtenWaveData(ws, *chosen);
        current.info.dataLength = data.size;
        current.info.dataOffset = data.offset;
        recountSamples(current);
    } else if (p.effect == Effect::LeaderTrailer) {
        // Outside wave files the whole file counts as data. The other effects leave dataLength and
        // the sample count as they were, and only this one has to measure again.
        current.info.dataLength = static_cast<uint32_t>(platform::fileSize(*chosen).value_or(0));
        recountSamples(current);
    }
    current.path = *chosen;
    current.title = platform::fileNameOf(*chosen);
    current.loaded = true;
    return true;
}

}  // namespace telvane
