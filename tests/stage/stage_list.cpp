/*
 * Builds the one list of stages that the tests iterate, each entry pairing a way to make a source
 * with a way to run the stage on it. An entry's write function puts the source on disk and returns
 * its SoundInfo; its run function then takes that SoundInfo with the path, so rate, format and
 * length reach the stage through the description. Small factories return these functions as
 * lambdas, which lets entries share code and differ in arguments. Several lambdas hold a reference
 * to a failure table, so the tables must outlive the list. Building the list writes no file:
 * sources appear only when a write function is called.
 */
#include "tests/stage/stage_list.h"

#include <sndfile.h>

#include "batch/convert_one_file.h"
#include "pipeline/center_stage.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/filter_stage.h"
#include "pipeline/level_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/volume_stage.h"
#include "sound/phone_stages.h"
#include "sound/sndfile_reader.h"
#include "sound/telephony_writers.h"
#include "sound/wave_file.h"
#include "tests/pipeline/level_reference.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_support.h"

namespace telvane::test {
namespace {

using Samples = std::vector<int16_t>;

// Writes bare 16-bit samples with no header, so the rate lives in the returned description alone.
// The length handed to describeIntermediate is in bytes: 1000 samples give 2000. A rate of 0 and
// an empty x are both accepted, and the NoRate and Empty entries below depend on that.
SoundInfo writeIntermediate(const std::string& path, const Samples& x, uint32_t rate) {
    writeFile(path, samplesToBytes(x));
    SoundInfo s;
    s.format.nSamplesPerSec = rate;
    describeIntermediate(s, static_cast<uint32_t>(2 * x.size()));
    return s;
}

// The sound most stages are run on: tones on an offset, noise, steps.
std::function<SoundInfo(const std::string&, size_t)> mixed(uint32_t rate = 8000) {
    // The rate is captured by value because the lambda is kept in the list long after this call
    // has returned.
    return [rate](const std::string& path, size_t samples) {
        return writeIntermediate(path, mixedSound(samples), rate);
    };
}

// The length is fixed when the entry is made, since the write function of a SourceFailure receives
// a path and no sample count. A count of 0 gives an empty file.
std::function<SoundInfo(const std::string&)> silent(size_t samples) {
    return [samples](const std::string& path) {
        return writeIntermediate(path, Samples(samples, 0), 8000);
    };
}

// One byte is one sample here, so the sample count also serves as the byte length in the
// description.
SoundInfo writePhoneFile(const std::string& path, size_t samples) {
    Bytes bytes(samples);
    // The i >> 7 term keeps the bytes from repeating every 256: i = 0 gives 0, while i = 256 gives
    // 9472 + 2, which is 2 as a byte. With i * 37 alone, blocks of 8192 bytes would all be alike,
    // and one read twice or out of order would go unnoticed.
    for (size_t i = 0; i < samples; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 7));
    writeFile(path, bytes);
    return describePhoneFile(PhoneFormat::ALaw, 8000, static_cast<uint32_t>(samples));
}

// The description is probed from the finished file rather than put together here, so the file has
// to be written and closed first, which writeSoundFile does before it returns.
SoundInfo writeLibraryFile(const std::string& path, size_t samples) {
    std::vector<int32_t> frames;
    // Puts each 16-bit value on libsndfile's 32-bit scale. A multiplication is used because
    // shifting a negative value left is undefined before C++20. The lowest value still fits:
    // -32768 * 65536 is exactly -2^31.
    for (int16_t v : mixedSound(samples)) frames.push_back(int32_t{v} * (1 << 16));
    writeSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, frames);
    return probeLibrarySource(path).info;
}

// The table is a parameter so that the same stage can be listed twice, once with the interactive
// table and once with the batch one. The lambda keeps a reference to it, not a copy.
StageRun waveWriter(const FailureTable& failures) {
    return
        [&failures](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
            return WaveWriteStage(host, s.format, 16, s.dataLength, in, out, failures);
        };
}

// Works like waveWriter, but passes the rate alone in place of the whole format and fixes the
// coding to MuLaw. The fed entries ask for kOutWaveALaw instead, so the list runs both codings.
StageRun g711WaveWriter(const FailureTable& failures) {
    return
        [&failures](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
            return G711WaveWriteStage(host, PhoneFormat::MuLaw, s.format.nSamplesPerSec,
                                      s.dataLength, in, out, failures);
        };
}

// GSM and G.722: the coded writers that take the length alone.
using CodedWriteStage = int (*)(StageHost&, uint32_t, const std::string&, const std::string&,
                                const FailureTable&);
// The failure table is fixed here, so a stage may be passed in only if it reports with
// kPhoneEncodeFailures.
StageRun codedWriter(CodedWriteStage stage) {
    return [stage](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
        return stage(host, s.dataLength, in, out, kPhoneEncodeFailures);
    };
}

// A writer taking its input as the stage before would give it, in pieces of an odd size that
// cross the writer's blocks. The feeder plays that stage: it reads the file and reports its own
// failures with the writer's texts, abandoning the writer's output.
StageRun fedWriter(int outputFormatId, const FailureTable& failures) {
    // Returns 1 when the output is finished and 0 on any failure. When the writer refuses a call,
    // the lambda returns 0 without reporting anything itself; only the feeder's own failures go
    // through giverFails.
    return [outputFormatId, &failures](StageHost& host, SoundInfo& s, const std::string& in,
                                       const std::string& out) {
        // Takes a null writer for the one failure that comes before a writer exists, the failed
        // open of the input. It returns 0 so that a caller can report and leave in one statement.
        auto giverFails = [&](BlockWriter* writer, StageFault fault) {
            if (writer != nullptr) writer->abandon();
            host.fail(failures[fault]);
            return 0;
        };
        // The input is opened before the writer is made, so a missing source leaves no output to
        // abandon.
        platform::File file = platform::File::openRead(in);
        if (!file.isOpen()) return giverFails(nullptr, StageFault::OpenInput);
        const auto writer = makeOutputWriter(host, s.format, 16, s.format.nSamplesPerSec,
                                             outputFormatId, out, failures);
        if (!writer->open()) return 0;
        // An odd piece ends in the middle of a 16-bit sample: 5001 bytes are 2500 samples and one
        // byte. The writer therefore has to carry the odd byte over to the next call. A source of
        // 49157 samples, or 98314 bytes, arrives as 19 full pieces and a last one of 3295 bytes.
        constexpr size_t kPiece = 5001;
        platform::Buffer piece;
        if (!piece.allocate(kPiece)) return giverFails(writer.get(), StageFault::Memory);
        host.progress(0);
        // Counts down from the described length, not from the size of the file. A length of 0
        // skips the loop and goes straight from open to finish.
        uint32_t remaining = s.dataLength;
        while (remaining > 0) {
            const size_t n = std::min<size_t>(remaining, kPiece);
            if (!file.readExact(piece.data(), n)) return giverFails(writer.get(), StageFault::Read);
            remaining -= static_cast<uint32_t>(n);
            if (!writer->write(piece.data(), n)) return 0;
            // Reported after the write has been accepted, so the percentage never counts a piece
            // that the writer refused.
            host.progress(percentDone(s.dataLength, remaining));
        }
        // The result depends on finish as well: a run whose writes all succeeded still returns 0
        // when finish fails.
        return writer->finish() ? 1 : 0;
    };
}

// The input rate comes from the source's description and the output rate from the entry. That is
// why NoInputRate needs a special source and no run of its own, while NoOutputRate uses an
// ordinary source and replaces the run with resampler(0).
StageRun resampler(uint32_t outputRate) {
    return
        [outputRate](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
            return ResampleStage(host, s, in, out, s.format.nSamplesPerSec, outputRate);
        };
}

// A plain function is enough because the arguments do not vary between entries; it converts to
// StageRun by itself.
int filter(StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
    return FilterStage(host, s, in, out, 5600, 0, FILTER_LOW_PASS);
}

// Entries are initialised by position, so the values must follow the order of the fields in
// StageUnderTest. Trailing fields left out keep their defaults, 0 and false. LibraryDecode spells
// out the 0 for writesOverSourceFromCreate only to reach the flag after it. Inside a
// SourceFailure, an empty {} as the last value leaves run empty, meaning the stage's ordinary run
// is used.
std::vector<StageUnderTest> makeStages() {
    // Leaves a short last block whether a stage counts 16384 in samples or in bytes: 49157 samples
    // are 3 blocks and 5 samples, and their 98314 bytes are 6 blocks and 10 bytes.
    const size_t blocks = 3 * 16384 + 5;
    return {
        {"PhoneDecode",
         "D2I: ",
         &kPhoneDecodeFailures,
         Forms::Both,
         {1000, 3 * 8192 + 5},
         writePhoneFile,
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             return PhoneDecodeStage(host, s, in, out);
         },
         {}},
        {"LibraryDecode",
         "D2I: ",
         &kLibraryDecodeFailures,
         Forms::Both,
         {1000, blocks},
         writeLibraryFile,
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             return LibraryDecodeStage(host, s, in, out);
         },
         {},
         0,
         true},
        {"PhoneEncode",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1000, blocks},
         mixed(),
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             // Runs the kOutMuLaw output; PhoneEncodeTaking further down uses kOutOki, so the same
             // failure table is tried with two output formats.
             return PhoneEncodeStage(host, s, in, out, ids::kOutMuLaw);
         },
         {}},
        {"GsmWrite",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1000, blocks},
         mixed(),
         codedWriter(GsmWriteStage),
         {}},
        {"G722Write",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1001, blocks},
         mixed(16000),
         codedWriter(G722WriteStage),
         {}},
        {"WaveWrite",
         "I2W: ",
         &kWaveWriteFailures,
         Forms::Interactive,
         {1000, blocks},
         mixed(),
         waveWriter(kWaveWriteFailures),
         {}},
        {"G711WaveWrite",
         "I2W: ",
         &kWaveWriteFailures,
         Forms::Interactive,
         {1000, blocks},
         mixed(),
         g711WaveWriter(kWaveWriteFailures),
         {}},
        {"BatchWaveWrite",
         "CVT: ",
         &kConvertFailures,
         Forms::Batch,
         {1000, blocks},
         mixed(),
         waveWriter(kConvertFailures),
         {}},
        {"BatchG711WaveWrite",
         "CVT: ",
         &kConvertFailures,
         Forms::Batch,
         {1000, blocks},
         mixed(),
         g711WaveWriter(kConvertFailures),
         {}},
        {"PhoneEncodeTaking",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1000, blocks},
         mixed(),
         fedWriter(ids::kOutOki, kPhoneEncodeFailures),
         {}},
        {"GsmWriteTaking",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1000, blocks},
         mixed(),
         fedWriter(ids::kOutGsm, kPhoneEncodeFailures),
         {}},
        {"G722WriteTaking",
         "I2D: ",
         &kPhoneEncodeFailures,
         Forms::Both,
         {1001, blocks},
         mixed(16000),
         fedWriter(ids::kOutG722, kPhoneEncodeFailures),
         {}},
        {"WaveWriteTaking",
         "I2W: ",
         &kWaveWriteFailures,
         Forms::Interactive,
         {1000, blocks},
         mixed(),
         fedWriter(ids::kOutWave, kWaveWriteFailures),
         {}},
        {"G711WaveWriteTaking",
         "I2W: ",
         &kWaveWriteFailures,
         Forms::Interactive,
         {1000, blocks},
         mixed(),
         fedWriter(ids::kOutWaveALaw, kWaveWriteFailures),
         {}},
        {"BatchWaveWriteTaking",
         "CVT: ",
         &kConvertFailures,
         Forms::Batch,
         {1000, blocks},
         mixed(),
         fedWriter(ids::kOutWave, kConvertFailures),
         {}},
        {"ResampleDown",
         "RSP: ",
         &kResampleFailures,
         Forms::Both,
         {1000, 40000},
         mixed(8000),
         resampler(6000),
         {{"NoInputRate",
           StageFault::NoRate,
           [](const std::string& path) { return writeIntermediate(path, mixedSound(1000), 0); },
           {}},
          {"NoOutputRate", StageFault::NoRate,
           [](const std::string& path) { return writeIntermediate(path, mixedSound(1000), 8000); },
           resampler(0)}}},
        {"ResampleUp",
         "RSP: ",
         &kResampleFailures,
         Forms::Both,
         {1000, 40000},
         mixed(6000),
         resampler(8000),
         {}},
        {"Filter",
         "FLT: ",
         &kFilterFailures,
         Forms::Both,
         {1024, 4096},
         mixed(),
         filter,
         {{"OneSampleShortOfABlock",
           StageFault::TooSmall,
           [](const std::string& path) { return writeIntermediate(path, mixedSound(1023), 8000); },
           {}},
          {"Empty",
           StageFault::TooSmall,
           [](const std::string& path) { return writeIntermediate(path, {}, 8000); },
           {}},
          {"NoRate",
           StageFault::NoRate,
           [](const std::string& path) { return writeIntermediate(path, mixedSound(4096), 0); },
           {}}}},
        {"Center",
         "CTR: ",
         &kCenterFailures,
         Forms::Both,
         {1000, blocks},
         mixed(),
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             return CenterStage(host, s, in, out, s.format.nSamplesPerSec);
         },
         {}},
        {"Volume",
         "VOL: ",
         &kVolumeFailures,
         Forms::Both,
         {2000, 3 * 16384 - 3},
         mixed(),
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& scratch) {
             // The last path is a scratch file here, not the place of the result. The entry ends
             // with 2 for writesOverSourceFromCreate: from its second create on, the stage writes
             // over in, so the source cannot be expected to survive a failure after that point.
             return VolumeStage(host, s, in, scratch, s.format.nSamplesPerSec, 90);
         },
         {{"Silent", StageFault::Silent, silent(2000), {}}},
         2},
        {"Level",
         "LVL: ",
         &kLevelFailures,
         Forms::Both,
         {1000, 3 * 8192 + 5},
         mixed(),
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             // The stage needs somewhere to put its result, but this run drops it; a caller sees
             // only the return value, the sound and the files.
             LevelResult result;
             return LevelStage(host, s, in, out, -26, -1, result);
         },
         {{"Silent", StageFault::Silent, silent(8000), {}}}},
        {"Silence",
         "SIL: ",
         &kSilenceFailures,
         Forms::Both,
         {1000, 80000},
         // Silence at both ends, so the stage trims, fades and pads.
         [](const std::string& path, size_t samples) {
             // The listed length counts the loud part only: 1000 gives a file of 3000 samples,
             // with 1000 zeros on either side of the sound.
             Samples x(1000, 0);
             const Samples loud = mixedSound(samples);
             x.insert(x.end(), loud.begin(), loud.end());
             x.insert(x.end(), 1000, 0);
             return writeIntermediate(path, x, 8000);
         },
         [](StageHost& host, SoundInfo& s, const std::string& in, const std::string& out) {
             // An empty source is listed as Silent for this stage, whereas the Filter entry lists
             // one as TooSmall.
             return SilenceStage(host, s, in, out, s.format.nSamplesPerSec, 5, 500, 500);
         },
         {{"Silent", StageFault::Silent, silent(8000), {}},
          {"Empty", StageFault::Silent, silent(0), {}}}},
    };
}

}  // namespace

// Built on the first call and kept for the rest of the program, so references to its entries stay
// valid. A function-local static also works for a caller that runs during static initialisation,
// when a namespace-level list might not be built yet.
const std::vector<StageUnderTest>& allStages() {
    static const std::vector<StageUnderTest> stages = makeStages();
    return stages;
}

}  // namespace telvane::test
