/*
 * Trims or pads the silence at both ends of a 16-bit sound, reading one file and writing another.
 * A forward and a backward scan each count the samples before the first loud one, and the two
 * counts give the span to keep and the zeros to add. Zeros, fade-in, middle, fade-out and zeros
 * are then written in that order, each copy reading on from where the one before stopped. One
 * buffer serves scans, zeros and copies, and a failure once the output exists closes both files
 * and deletes it.
 */
#include "pipeline/silence_stage.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "pipeline/level_window.h"
#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {

const FailureTable kSilenceFailures{
    {StageFault::CreateOutput,
     {"SIL: Could not create new temp file.\r\nDisk full?", "SIL: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"SIL: Could not open previous temp file.", "SIL: Open file error.", ErrorCounter::Read}},
    {StageFault::Memory,
     {"SIL: Not enough memory left to run this function.", "SIL: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"SIL: Could not read previous temp file.", "SIL: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"SIL: Could not write to new temp file.\r\nDisk full?", "SIL: Write file error.",
      ErrorCounter::Write}},
    {StageFault::Silent,
     {"SIL: This file consists only of silence\r\nor the threshold value is too high.",
      "SIL: Silent file.", ErrorCounter::None}},
};

namespace {

// Even, so that no 16-bit sample is split between two blocks.
constexpr uint32_t kBlock = 32768;
constexpr uint32_t kBlockSamples = kBlock / 2;

// Truncates, and multiplies in 64 bits so that a large part cannot overflow: share(32768, 25,
// 100000) is 8. total must not be 0.
int share(uint64_t part, int scale, uint64_t total) {
    return static_cast<int>(part * static_cast<uint64_t>(scale) / total);
}

enum class Fade { In, None, Out };

// One run of the trimming: the files, the buffer and what has been reported.
class Trim {
  public:
    Trim(StageHost& host, const SoundInfo& sound, const std::string& output)
        : host_(host), sound_(sound), outputPath_(output) {}

    // Closes both files before the output is removed. The 0 it returns serves as false in the bool
    // methods.
    int fail(StageFault fault) {
        in_.close();
        out_.close();
        platform::removeOutput(outputPath_);
        host_.fail(kSilenceFailures[fault]);
        return 0;
    }
    int silent() {
        report(50);
        return fail(StageFault::Silent);
    }
    void report(int percent) {
        host_.progress(percent);
        last_ = percent;
    }

    // Leaves the input at the first sample, where the forward scan starts reading without a seek
    // of its own. A failed create is reported directly, as there is no output to remove yet.
    bool open(const std::string& input) {
        out_ = platform::File::create(outputPath_);
        if (!out_.isOpen()) {
            host_.fail(kSilenceFailures[StageFault::CreateOutput]);
            return false;
        }
        in_ = platform::File::openRead(input);
        if (!in_.isOpen() || !in_.seek(sound_.dataOffset)) return fail(StageFault::OpenInput);
        if (!buf_.allocate(kBlock)) return fail(StageFault::Memory);
        return true;
    }

    // Counts the silent samples of a pass up to its first loud one. nullopt: a failure was
    // reported, or no sample is loud (reported too). backward reads the source from its end.
    std::optional<uint64_t> scan(WindowPass& pass, bool backward, int32_t threshold,
                                 int progressBase) {
        // An odd last byte belongs to no sample and is left out.
        const uint32_t bytes = 2 * (sound_.dataLength / 2);
        bool found = false;
        uint64_t silentCount = 0;
        auto sink = [&](int32_t, const LevelWindow& w) {
            if (w.windowLevel(kSilenceLevelFactor) >= threshold) {
                found = true;
                return false;
            }
            ++silentCount;
            return true;
        };
        uint32_t scanned = 0;
        while (!found && scanned < bytes) {
            const uint32_t n = std::min(bytes - scanned, kBlock);
            if (!host_.nextBlock()) {
                // Not "return fail(...)": its 0 would become an optional holding a count of 0,
                // which the caller takes for success.
                fail(StageFault::Read);
                return std::nullopt;
            }
            // Blocks are taken from the end, the short one last: of 100000 bytes the first read
            // starts at 67232 and the fourth reads the 1696 bytes at 0.
            if (backward && !in_.seek(uint64_t{sound_.dataOffset} + (bytes - scanned - n))) {
                fail(StageFault::Read);
                return std::nullopt;
            }
            if (!in_.readExact(buf_.data(), n)) {
                fail(StageFault::Read);
                return std::nullopt;
            }
            scanned += n;
            pass.push(buf_.data(), n / 2, backward, sink);
            report(progressBase + share(scanned, 25, sound_.dataLength));
        }
        // finish may still hand samples to the sink, so found is tested again after it.
        if (!found) pass.finish(sink);
        if (!found) {
            silent();
            return std::nullopt;
        }
        return silentCount;
    }

    // The buffer still holds samples from the scans, so it is cleared first; one clearing serves
    // every block written.
    bool writeZeros(uint64_t samples) {
        std::memset(buf_.data(), 0, kBlock);
        while (samples > 0) {
            const uint64_t n = std::min<uint64_t>(samples, kBlockSamples);
            if (!host_.nextBlock() || !out_.writeAll(buf_.data(), 2 * n))
                return fail(StageFault::Write);
            samples -= n;
        }
        return true;
    }

    // Copies the next count source samples, fading over fadeLength as asked. middleOf, when not 0,
    // is 2K: the progress of the copy is reported after each chunk against it.
    bool copy(uint64_t count, Fade fade, uint64_t fadeLength, uint64_t middleOf) {
        // A fadeLength of 0 comes with a count of 0, so the loop never divides by it.
        const double twiceFade = 2.0 * static_cast<double>(fadeLength);
        uint64_t k = 0;
        while (k < count) {
            const uint64_t n = std::min<uint64_t>(count - k, kBlockSamples);
            uint8_t* data = buf_.data();
            if (!host_.nextBlock() || !in_.readExact(data, 2 * n)) return fail(StageFault::Read);
            if (fade != Fade::None) {
                for (uint64_t j = 0; j < n; ++j, ++k) {
                    uint8_t* p = data + 2 * j;
                    const double s = platform::loadSample(p);
                    // With a fadeLength of 100, a sample of 1000 at k = 50 becomes 500 either way.
                    // Fading in starts at exactly 0; fading out starts at full level and ends at a
                    // hundredth of it.
                    const double steps = fade == Fade::In
                                             ? 2.0 * static_cast<double>(k)
                                             : twiceFade - 2.0 * static_cast<double>(k);
                    platform::storeSample(p, static_cast<int32_t>((s / twiceFade) * steps));
                }
            } else {
                k += n;
            }
            if (!out_.writeAll(data, 2 * n)) return fail(StageFault::Write);
            // Runs from 50 to 100: with 40000 samples kept and fades of 1000, the first 16384 of
            // the middle's 38000 give 72.
            if (middleOf != 0) report(50 + share(middleOf - 2 * (count - k), 50, middleOf));
        }
        return true;
    }

    // Needed before the first copy, as the scans leave the input at some other place.
    bool seekTo(uint64_t sample) {
        if (!in_.seek(uint64_t{sound_.dataOffset} + 2 * sample)) return fail(StageFault::Read);
        return true;
    }

    bool close() {
        in_.close();
        if (!out_.close()) return fail(StageFault::Write);
        // The middle copy reports 100 itself unless it is empty, as when the two fades cover the
        // whole kept part.
        if (last_ != 100) report(100);
        return true;
    }

  private:
    StageHost& host_;
    const SoundInfo& sound_;
    std::string outputPath_;
    platform::File in_;
    platform::File out_;
    platform::Buffer buf_;
    int last_ = -1;
};

}  // namespace

int SilenceStage(StageHost& host, SoundInfo& sound, const std::string& input,
                 const std::string& output, uint32_t rate, uint16_t thresholdPercent,
                 uint32_t headerMs, uint32_t trailerMs) {
    const uint64_t n = sound.dataLength / 2;
    const uint32_t w = halfWindowFor(rate);
    Trim run(host, sound, output);
    if (!run.open(input)) return 0;
    const bool scans = n > w;
    WindowPass forward(w, static_cast<uint32_t>(n));
    WindowPass backward(w, static_cast<uint32_t>(n));
    if (scans && (!forward.allocate() || !backward.allocate())) return run.fail(StageFault::Memory);
    // In 64 bits, since rate times milliseconds can pass 32. At 8000 Hz, 500 ms is 4000 samples.
    const uint64_t header = uint64_t{rate} * headerMs / 1000;
    const uint64_t trailer = uint64_t{rate} * trailerMs / 1000;
    const int32_t threshold = MulDivRound(thresholdPercent, kSampleLimit, 100);
    run.report(0);

    // Silent samples before the first loud one and after the last; a sound no longer than W has
    // no window of its own to judge it by and is kept whole.
    uint64_t leading = 0;
    uint64_t trailing = 0;
    if (scans) {
        const auto l = run.scan(forward, false, threshold, 0);
        if (!l) return 0;
        const auto t = run.scan(backward, true, threshold, 25);
        if (!t) return 0;
        leading = *l;
        trailing = *t;
    }

    // At most one of addFront and skip is above 0. With a header of 4000, 1000 leading silent
    // samples add 3000 zeros, while 6000 skip the first 2000.
    const uint64_t addFront = leading < header ? header - leading : 0;
    const uint64_t skip = leading < header ? 0 : leading - header;
    const uint64_t addEnd = trailing < trailer ? trailer - trailing : 0;
    // One past the last sample kept: of 20000 samples with 5000 silent at the end and a trailer of
    // 4000, it is 19000.
    const uint64_t end = trailing < trailer ? n : n - trailing + trailer;
    // An empty sound also ends here, both being 0.
    if (end <= skip) return run.silent();
    const uint64_t kept = end - skip;
    const uint64_t total = addFront + kept + addEnd;
    // The result must stay describable by a 32-bit byte count.
    if (2 * total > std::numeric_limits<uint32_t>::max()) return run.fail(StageFault::Write);

    // A kept part shorter than 2W is faded over half its length at each end.
    const uint64_t fade = std::min<uint64_t>(w, kept / 2);
    host.pump();
    if (!run.writeZeros(addFront)) return 0;
    if (!run.seekTo(skip)) return 0;
    if (!run.copy(fade, Fade::In, fade, 0)) return 0;
    if (!run.copy(kept - 2 * fade, Fade::None, fade, 2 * kept)) return 0;
    if (!run.copy(fade, Fade::Out, fade, 0)) return 0;
    if (!run.writeZeros(addEnd)) return 0;
    if (!run.close()) return 0;
    // Changed only once the output is closed, so that every failure leaves the caller's
    // description as it was.
    sound.dataLength = static_cast<uint32_t>(2 * total);
    sound.sampleCount = static_cast<uint32_t>(total);
    host.pump();
    return 1;
}

}  // namespace telvane
