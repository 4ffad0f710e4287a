// The whole conversion on any input file with small options: open as the program would, run the
// chain, write the result. The first eight bytes choose the options, the rest is the file.
//
//   0  output format 1049 + b % 6     4  normalise to b % 101 %
//   1  output rate (low 3 bits)       5  silence threshold b % 101 %
//   2  flags: centre, normalise, trim, strong low pass, answer Yes, output exists
//   3  format and rate of a headerless input
//   6  leader ms (b % 64) * 20        7  trailer ms (b % 64) * 20

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "pipeline/conversion_chain.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"

using namespace telvane;
using telvane::fuzz::require;

namespace {

// Must cover the highest option index used below, o[7]; the file's bytes start right after it.
constexpr size_t kOptionBytes = 8;
constexpr uint32_t kRates[] = {6000, 6053, 8000, 8117, 11025, 22050, 44100, 8000};
const fuzz::Bytes kPrevious{'p', 'r', 'e', 'v', 'i', 'o', 'u', 's'};

}  // namespace

// Opens the input, runs the chain and then compares three things: what the host was told, what the
// current sound claims and what is on disk. Input that does not open ends the run early and is not
// an error.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kOptionBytes) return 0;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const uint8_t* o = data;
    const fuzz::Bytes file(data + kOptionBytes, data + size);
    const std::string input = scratch.file("in.snd");
    const std::string output = scratch.file("out.snd");
    fuzz::writeFile(input, file);

    ConversionParams p;
    p.outputFormatId = ids::kOutWave + o[0] % 6;
    p.outputRate = kRates[o[1] & 7];
    // The rate table also holds rates meant for wave output only, so a phone format falls back to
    // the phone rate table, indexed by two bits of the same byte.
    if (p.outputFormatId != ids::kOutWave && !isPhoneRate(p.outputRate))
        p.outputRate = kPhoneRates[o[1] & 3];
    p.center = (o[2] & 1) != 0;
    p.normalize = (o[2] & 2) != 0;
    p.leaderTrailer = (o[2] & 4) != 0;
    p.lowPassFactor = (o[2] & 8) != 0 ? 7 : 10;
    const bool answer = (o[2] & 16) != 0;
    const bool outputExists = (o[2] & 32) != 0;
    // The modulo wraps the three-bit values 5 to 7 round to 0 to 2. For 0x1D the low bits give 5,
    // so format 0, and bits 3 and 4 give rate entry 3.
    const PhoneChoice choice{static_cast<PhoneFormat>((o[3] & 7) % 5),
                             kPhoneRates[(o[3] >> 3) & 3]};
    p.volumeNorm = o[4] % 101;
    p.silenceThreshold = o[5] % 101;
    // Steps of 20 ms from 0 to 1260, which is 63 * 20.
    p.headerMs = (o[6] % 64) * 20u;
    p.trailerMs = (o[7] % 64) * 20u;

    OpenResult opened = openSoundFile(input, [&] { return choice; });
    if (opened.status != OpenStatus::Ok) {
        scratch.finish("opening");
        return 0;
    }
    if (outputExists) fuzz::writeFile(output, kPrevious);

    // A copy that the chain updates: after success it must describe the output, after failure it
    // must still name the input.
    CurrentSound sound = opened.sound;
    WorkingSound ws = makeWorkingSound(sound);
    fuzz::FuzzHost host;
    host.outputPath = output;
    host.answer = answer;
    const bool ok = RunConversionChain(host, ws, p, sound);

    require(fuzz::readFile(input) == file, "the conversion changed its input");
    for (const std::string& e : scratch.entries())
        require(e == "in.snd" || e == "out.snd" || e.rfind("VOX", 0) == 0,
                "the conversion left " + e);
    if (ok) {
        // The message is built even when the check passes, so the empty list has to be handled
        // before failures[0] is read.
        require(host.failures.empty(), "a conversion succeeded with a failure: " +
                                           (host.failures.empty() ? "" : host.failures[0]));
        require(sound.path == output && sound.loaded, "the result is not the current sound");
        const auto written = platform::fileSize(output);
        require(written.has_value(), "a conversion succeeded without its output");
        if (p.outputFormatId == ids::kOutWave) {
            const WaveReadResult w = readWaveFile(output);
            if (sound.info.dataLength == 0) {
                // With no samples the file must be exactly one header long, and whether it reads
                // back is not checked.
                require(*written == kWaveHeaderSize, "an empty wave result of the wrong size");
            } else {
                require(w.status == WaveReadStatus::Ok, "the written wave file does not read");
                require(w.info.dataOffset == sound.info.dataOffset &&
                            w.info.dataLength == sound.info.dataLength &&
                            w.info.format.nSamplesPerSec == sound.info.format.nSamplesPerSec,
                        "the current sound does not describe the written wave file");
            }
        } else {
            // Phone output has no header, so the file size must equal the data length.
            require(*written == sound.info.dataLength,
                    "the current sound does not describe the written phone file");
            // The dereference relies on every output id other than kOutWave having a phone format.
            require(sound.info.formatTag == tagOf(*phoneFormatOfId(p.outputFormatId)),
                    "the current sound has the wrong format");
        }
    } else {
        // Answering No to a question is a valid way to fail without a message. Any other failure
        // must give exactly one.
        const bool declined = !answer && !host.questions.empty() && host.failures.empty();
        require(declined || host.failures.size() == 1,
                "a failed conversion gave " + std::to_string(host.failures.size()) + " messages");
        // A failed run must change neither the current sound nor the output: an earlier file keeps
        // its bytes, and no new one may appear.
        require(sound.path == input, "a failed conversion changed the current sound");
        if (outputExists)
            require(fuzz::readFile(output) == kPrevious, "a failed conversion changed the output");
        else
            require(!platform::fileExists(output), "a failed conversion left an output");
    }
    scratch.finish("the conversion chain");
    return 0;
}
