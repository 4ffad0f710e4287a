// Any bytes as a batch input: the wave or phone probe, then the conversion of one batch file.
// The first four bytes choose the options, the rest is the file.
//
//   0  input: 1039 + b % 6 (wave, or a phone format)   2  output rate (low 3 bits)
//   1  output format 1049 + b % 6                      3  flags: centre, normalise, trim,
//                                                          strong low pass, output exists

#include <cstdint>

#include "batch/batch_input.h"
#include "batch/convert_one_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/file.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

constexpr size_t kOptionBytes = 4;
// Eight entries, so the low three bits of an option byte index it without a range check.
constexpr uint32_t kRates[] = {6000, 6053, 8000, 8117, 11025, 22050, 44100, 8000};
// Known content for an output that exists beforehand, so that a failed conversion can be shown to
// have left it alone.
const fuzz::Bytes kPrevious{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

// Counts what the batch host would only keep the last of.
class CountingHost : public BatchHost {
  public:
    using BatchHost::BatchHost;
    // Counts first, then lets the base class handle the text, so the checks below can look at both
    // the number of failures and the stored text.
    void fail(const FailureText& f) override {
        ++failures;
        BatchHost::fail(f);
    }
    void message(const std::string& text) override {
        ++failures;
        BatchHost::message(text);
    }
    int failures = 0;
};

}  // namespace

// Runs in two stages: the probe fills inHand, and ConvertOneFile then works from it. Each stage
// must either succeed with no failure text or fail with exactly one. Input shorter than the option
// bytes is skipped, while exactly four bytes test an empty file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kOptionBytes) return 0;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const uint8_t* o = data;
    const fuzz::Bytes file(data + kOptionBytes, data + size);
    const std::string input = scratch.file("in.snd");
    const std::string output = scratch.file("out.snd");
    fuzz::writeFile(input, file);

    BatchJob job;
    job.inputFormatId = ids::kInWave + o[0] % 6;
    job.conversion.outputFormatId = ids::kOutWave + o[1] % 6;
    job.conversion.outputRate = kRates[o[2] & 7];
    // A phone output needs a phone rate, so any other rate is replaced by one picked with the low
    // two bits of the same byte.
    if (job.conversion.outputFormatId != ids::kOutWave && !isPhoneRate(job.conversion.outputRate))
        job.conversion.outputRate = kPhoneRates[o[2] & 3];
    // Uses bits 3 and 4, apart from the output rate's bits: 0x1A gives output entry 2 (8000) and
    // input entry 3.
    job.inputRate = kPhoneRates[(o[2] >> 3) & 3];
    job.conversion.center = (o[3] & 1) != 0;
    job.conversion.normalize = (o[3] & 2) != 0;
    job.conversion.leaderTrailer = (o[3] & 4) != 0;
    job.conversion.lowPassFactor = (o[3] & 8) != 0 ? 7 : 10;
    job.conversion.headerMs = 40;
    job.conversion.trailerMs = 40;
    const bool outputExists = (o[3] & 16) != 0;
    job.running.set(true);

    BatchErrors errors;
    // The probe has its own host and error store, so its failures are not added to those of the
    // conversion.
    CountingHost probeHost(errors);
    const bool wave = job.inputFormatId == ids::kInWave;
    FileInHand inHand;
    const int probed = wave ? ProbeWaveInput(probeHost, input, inHand)
                            : ProbePhoneInput(probeHost, input, job, inHand);
    if (!probed) {
        require(probeHost.failures == 1 && !errors.batchErrorText.empty(),
                "a refused input gave " + std::to_string(probeHost.failures) + " texts");
        // A file libsndfile recognises is refused as a sound file, in a phone run too.
        const bool soundFile =
            wave || probeLibrarySource(input, true).status != LibraryReadStatus::NotRecognised;
        // rfind with position 0 is a starts-with test: the refusal must carry the prefix of the
        // reader that the file belongs to.
        require(errors.batchErrorText.rfind(soundFile ? "WAV: " : "VOX: ", 0) == 0,
                "a probe refused with another reader's text: " + errors.batchErrorText);
        scratch.finish("the batch probe");
        return 0;
    }
    require(probeHost.failures == 0, "an accepted input with a failure text");
    // An accepted file is one of three kinds: a sound file read through libsndfile, a PCM wave
    // file that readWaveFile also accepts, or headerless phone data covering the whole file from
    // offset 0. Each is checked against a second look at the file itself.
    if (inHand.sound.libraryFormat != 0) {
        require(probeLibrarySource(input, !wave).status == LibraryReadStatus::Ok,
                "the probe took a sound file libsndfile does not read");
        require(inHand.sound.format.nSamplesPerSec != 0, "a sound file taken without its rate");
    } else if (wave) {
        const WaveReadResult r = readWaveFile(input);
        require(r.status == WaveReadStatus::Ok && r.info.formatTag == WAVE_FORMAT_PCM,
                "the probe took a wave file the reader refuses");
        require(inHand.inputRate == r.info.format.nSamplesPerSec && inHand.inputRate != 0,
                "the probe's rate is not the file's");
    } else {
        require(inHand.sound.dataLength == file.size() && inHand.sound.dataOffset == 0,
                "the probe does not describe the whole phone file");
    }

    if (outputExists) fuzz::writeFile(output, kPrevious);
    BatchErrors convertErrors;
    CountingHost host(convertErrors);
    const int ok = ConvertOneFile(host, input, output, job.conversion, inHand);
    require(fuzz::readFile(input) == file, "the conversion changed its input");
    // Besides the input and output, only names starting with VOX may be present; anything else
    // counts as a leftover.
    for (const std::string& e : scratch.entries())
        require(e == "in.snd" || e == "out.snd" || e.rfind("VOX", 0) == 0,
                "the conversion left " + e);
    if (ok) {
        require(host.failures == 0, "a conversion succeeded with a failure text");
        require(platform::fileExists(output), "a conversion succeeded without its output");
        if (job.conversion.outputFormatId == ids::kOutWave) {
            const auto written = platform::fileSize(output).value_or(0);
            const WaveReadResult w = readWaveFile(output);
            // An output no longer than the header has no room for samples, so it is not required
            // to read back. A size that cannot be obtained counts as 0 and falls under the same
            // exception.
            require(w.status == WaveReadStatus::Ok || written <= kWaveHeaderSize,
                    "the written wave file does not read");
        }
    } else {
        require(host.failures == 1 && !convertErrors.batchErrorText.empty(),
                "a failed conversion gave " + std::to_string(host.failures) + " texts");
        // Failure must leave the output path as it was: the earlier bytes if a file was there,
        // otherwise no file.
        if (outputExists)
            require(fuzz::readFile(output) == kPrevious, "a failed conversion changed the output");
        else
            require(!platform::fileExists(output), "a failed conversion left an output");
    }
    scratch.finish("the batch conversion");
    return 0;
}
