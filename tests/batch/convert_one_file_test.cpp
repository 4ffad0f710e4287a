// The chain of one batch file: the same bytes as the interactive chain, the widths of a wave
// output, and a failure at every step reported once, leaving nothing behind.

#include "batch/convert_one_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "batch/batch_input.h"
#include "pipeline/conversion_chain.h"
#include "platform/faults.h"
#include "sound/open_sound.h"
#include "tests/batch/batch_fixtures.h"
#include "tests/support/test_signals.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Each test writes its sources under in/, converts them into out/ and reads the result back from
// disk. convert() probes and converts as the batch run does, while interactive() runs
// RunConversionChain on the same source to give the bytes to compare with, using a host of its
// own. errors, job and file are reused by the conversions of a test, so a job option set once
// stays set until the test changes it.
class ConvertOne : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
    }
    // The injector is static state, so a fault still armed when a test ends would strike the next
    // test in the same process.
    void TearDown() override { platform::FaultInjector::reset(); }

    std::string in(const std::string& name) const { return dir.file("in/" + name); }
    std::string out(const std::string& name) const { return dir.file("out/" + name); }

    // Probes as the run does, then converts.
    int convert(const std::string& input, const std::string& output, int inputId, uint32_t rate,
                int outputId) {
        job.inputFormatId = inputId;
        // A wave job carries rate 0 because probing takes the rate from the file. For a wave the
        // rate argument therefore sets only the output rate, and callers pass the file's own rate
        // to avoid a rate change.
        job.inputRate = inputId == ids::kInWave ? 0 : rate;
        job.conversion.outputFormatId = outputId;
        job.conversion.outputRate = rate;
        // Assigned in place, because host was built on this very object and goes on reporting into
        // it.
        errors = {};
        const int probed = inputId == ids::kInWave ? ProbeWaveInput(host, input, file)
                                                   : ProbePhoneInput(host, input, job, file);
        // -1 keeps a failed probe apart from the 0 of a refused conversion, so a test that expects
        // 0 cannot pass unless the conversion itself was reached.
        if (!probed) return -1;
        return ConvertOneFile(host, input, output, job.conversion, file);
    }

    // The interactive chain on the same file, for comparison.
    Bytes interactive(const std::string& input, int inputId, uint32_t rate, int outputId) {
        // Options other than format and rate keep their defaults here, so this overload matches
        // convert() only while job.conversion has its default options too.
        ConversionParams p;
        p.outputFormatId = outputId;
        p.outputRate = rate;
        return interactive(input, inputId, rate, p);
    }
    Bytes interactive(const std::string& input, int inputId, uint32_t rate,
                      const ConversionParams& p) {
        PhoneChoice choice;
        // inputId must be the wave id or one that phoneFormatOfId knows, because its result is
        // dereferenced at once.
        if (inputId != ids::kInWave) choice = {*phoneFormatOfId(inputId), rate};
        OpenResult r = openSoundFile(input, [&] { return choice; });
        // EXPECT rather than ASSERT: googletest's ASSERT macros return without a value, which does
        // not compile in a method returning Bytes.
        EXPECT_EQ(r.status, OpenStatus::Ok);
        WorkingSound ws = makeWorkingSound(r.sound);
        test::RecordingHost chainHost;
        chainHost.outputPath = dir.file("chain.out");
        EXPECT_TRUE(RunConversionChain(chainHost, ws, p, r.sound));
        return test::readFile(dir.file("chain.out"));
    }

    test::ScratchDir dir;
    BatchErrors errors;
    // Declared after errors, which it is built from. Members are destroyed in reverse order, so
    // errors outlives host.
    BatchHost host{errors};
    BatchJob job;
    FileInHand file;
};

TEST_F(ConvertOne, SameBytesAsTheInteractiveChain) {
    test::writeFile(in("w16.wav"), test::toneWave(8000, 5001));
    test::writeFile(in("w8.wav"), test::toneWave(6000, 3000, 8));
    test::WaveSpec stereo;
    stereo.channels = 2;
    stereo.rate = 8117;
    // 4000 values over two channels make 2000 frames.
    stereo.data = test::samplesToBytes(std::vector<int16_t>(4000, -1234));
    test::writeFile(in("st.wav"), test::makeWave(stereo));
    Bytes phone(3000);
    // 31 is odd, so the low byte runs through all 256 values every 256 steps and each possible
    // input byte gets decoded. For example, i = 8 gives 255, and i = 9 gives 286, which is stored
    // as 30.
    for (size_t i = 0; i < phone.size(); ++i) phone[i] = static_cast<uint8_t>(i * 31 + 7);
    // The same bytes are read below as three different phone formats. The inputId of the case
    // chooses the coding, not the file name.
    test::writeFile(in("p.vox"), phone);
    struct Case {
        const char* input;
        int inputId;
        uint32_t rate;
        int outputId;
    } cases[] = {
        {"w16.wav", ids::kInWave, 8000, ids::kOutOki},
        {"w16.wav", ids::kInWave, 8000, ids::kOutWave},
        {"w8.wav", ids::kInWave, 6000, ids::kOutALaw},
        {"st.wav", ids::kInWave, 8117, ids::kOutMuLaw},
        {"p.vox", ids::kInOki, 6053, ids::kOutWave},
        {"p.vox", ids::kInALaw, 8000, ids::kOutLinear16},
        {"p.vox", ids::kInLinear8, 6000, ids::kOutOki},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.outputId));
        // The output name is shared by all cases, so from the second case on the conversion also
        // has to replace an existing file.
        ASSERT_EQ(convert(in(c.input), out("o"), c.inputId, c.rate, c.outputId), 1)
            << errors.batchErrorText;
        EXPECT_EQ(test::readFile(out("o")),
                  interactive(in(c.input), c.inputId, c.rate, c.outputId));
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Rate changes both ways, and the options, as the job gives them.
TEST_F(ConvertOne, ProcessedLikeTheInteractiveChain) {
    std::vector<int16_t> s(30000);
    // Quiet ends give trimming something to cut, and the off-centre middle gives centring
    // something to move: it spans -6100 to 9899, with a mean near 1900. The arithmetic is done in
    // size_t and may wrap below zero, but the cast brings the value back: i = 16000 leaves
    // remainder 0 and yields -6100.
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = static_cast<int16_t>(i < 4000 || i > 26000 ? 3 : ((i * 331) % 16000) - 7000 + 900);
    test::WaveSpec w;
    w.rate = 22050;
    w.data = test::samplesToBytes(s);
    test::writeFile(in("w.wav"), test::makeWave(w));
    test::writeFile(in("p.vox"), Bytes(12000, 0x4C));
    struct Case {
        const char* input;
        int inputId;
        uint32_t inputRate;
        int outputId;
        uint32_t outputRate;
        uint32_t lowPass;
        bool center, normalize, trim;
    } cases[] = {
        {"w.wav", ids::kInWave, 22050, ids::kOutOki, 8000, 10, false, false, false},
        {"w.wav", ids::kInWave, 22050, ids::kOutWave, 6053, 7, true, false, true},
        {"w.wav", ids::kInWave, 22050, ids::kOutALaw, 22050, 10, true, true, false},
        {"p.vox", ids::kInMuLaw, 8000, ids::kOutWave, 11025, 7, false, false, false},
        {"p.vox", ids::kInOki, 6000, ids::kOutMuLaw, 8117, 10, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " to " + std::to_string(c.outputRate));
        // The job is filled by hand because convert() sets the output rate equal to its rate
        // argument. Every option is assigned in each case, since job still holds the values of the
        // case before.
        job.inputFormatId = c.inputId;
        job.inputRate = c.inputId == ids::kInWave ? 0 : c.inputRate;
        job.conversion.outputFormatId = c.outputId;
        job.conversion.outputRate = c.outputRate;
        job.conversion.lowPassFactor = c.lowPass;
        job.conversion.center = c.center;
        job.conversion.normalize = c.normalize;
        job.conversion.volumeNorm = 80;
        job.conversion.leaderTrailer = c.trim;
        job.conversion.silenceThreshold = 4;
        job.conversion.headerMs = 100;
        job.conversion.trailerMs = 200;
        errors = {};
        ASSERT_EQ(c.inputId == ids::kInWave ? ProbeWaveInput(host, in(c.input), file)
                                            : ProbePhoneInput(host, in(c.input), job, file),
                  1);
        // For a wave the job said 0, so the 22050 expected here has to come from the file.
        EXPECT_EQ(file.inputRate, c.inputRate);
        ASSERT_EQ(ConvertOneFile(host, in(c.input), out("o"), job.conversion, file), 1)
            << errors.batchErrorText;
        // Both chains get the same parameter object, including the numbers that belong to options
        // switched off in this case.
        EXPECT_EQ(test::readFile(out("o")),
                  interactive(in(c.input), c.inputId, c.inputRate, job.conversion));
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Going down in rate with nothing after, the writer takes the resampler's blocks: a 16-bit mono
// source makes no temporary file at any turn, and the bytes are the interactive chain's.
TEST_F(ConvertOne, StreamedOutputMakesNoTemporaryFile) {
    test::WaveSpec w;
    w.rate = 22050;
    w.data = test::samplesToBytes(test::tone(50001, 9000, 31.7));
    test::writeFile(in("w.wav"), test::makeWave(w));
    size_t most = 0;
    int turns = 0;
    // The callback samples the scratch directory at each turn of the host, while the conversion is
    // still under way. Looking only at the end would miss a temporary file that was made and
    // removed again. This host reports into the same errors as the fixture's.
    BatchHost counting(errors, [&] {
        ++turns;
        most = std::max(most, dir.tempFiles().size());
    });
    for (const int outputId : {ids::kOutOki, ids::kOutWave, ids::kOutWaveMuLaw, ids::kOutGsm}) {
        SCOPED_TRACE(outputId);
        job.inputFormatId = ids::kInWave;
        job.conversion.outputFormatId = outputId;
        job.conversion.outputRate = 8000;
        errors = {};
        ASSERT_EQ(ProbeWaveInput(counting, in("w.wav"), file), 1);
        ASSERT_EQ(ConvertOneFile(counting, in("w.wav"), out("o"), job.conversion, file), 1)
            << errors.batchErrorText;
        // The comparison chain runs on its own host, so its temporary files are not sampled by the
        // callback above.
        EXPECT_EQ(test::readFile(out("o")), interactive(in("w.wav"), ids::kInWave, 8000, outputId));
    }
    // Without enough turns, the zero expected for most would prove nothing, because the callback
    // would hardly have looked.
    EXPECT_GT(turns, 10);
    EXPECT_EQ(most, 0u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// A silent sound is a refusal, not a failure of memory or disk: the result is 0 and a text is set,
// but none of the three counters moves and no output appears.
TEST_F(ConvertOne, SilentSoundsAreRefusedUncounted) {
    test::WaveSpec w;
    w.data = Bytes(8000, 0);
    test::writeFile(in("quiet.wav"), test::makeWave(w));
    struct Case {
        bool normalize;
        const char* text;
    } cases[] = {{true, "VOL: Apparently consists only of silence."}, {false, "SIL: Silent file."}};
    for (const Case& c : cases) {
        // Exactly one of the two options is on in each case, so each text can be tied to its own
        // step: normalising gives the VOL text and trimming gives the SIL text.
        job.conversion.normalize = c.normalize;
        job.conversion.leaderTrailer = !c.normalize;
        EXPECT_EQ(convert(in("quiet.wav"), out("o"), ids::kInWave, 8000, ids::kOutOki), 0);
        EXPECT_EQ(errors.batchErrorText, c.text);
        EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);
        EXPECT_FALSE(fs::exists(out("o")));
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(ConvertOne, WaveOutputKeepsTheInputsSampleWidth) {
    test::writeFile(in("w8.wav"), test::toneWave(8000, 2000, 8));
    test::writeFile(in("p.raw"), Bytes(2000, 0x42));
    // bits is the sample width expected in the output header. Only the 8-bit wave, kInLinear8 and
    // kInOki give 8, while kInMuLaw and kInLinear16 give 16.
    struct Case {
        const char* input;
        int inputId;
        uint16_t bits;
    } cases[] = {{"w8.wav", ids::kInWave, 8},
                 {"p.raw", ids::kInMuLaw, 16},
                 {"p.raw", ids::kInLinear8, 8},
                 {"p.raw", ids::kInOki, 8},
                 {"p.raw", ids::kInLinear16, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputId);
        ASSERT_EQ(convert(in(c.input), out("o.wav"), c.inputId, 8000, ids::kOutWave), 1);
        const Bytes w = test::readFile(out("o.wav"));
        // 46 is the whole header: 12 bytes of RIFF header, 8 + 18 for the "fmt " chunk and 8 for
        // the head of the data chunk. The check must stop the test on a shorter file, because the
        // reads below index into it.
        ASSERT_GE(w.size(), 46u);
        EXPECT_EQ(test::get32(w, 16), 18u);  // "fmt " of exactly 18 bytes
        // The body of the "fmt " chunk starts at byte 20. Bits per sample lie 14 bytes into it and
        // the block alignment 12 bytes in, which for mono is the bytes of one sample: 16 bits give
        // 2.
        EXPECT_EQ(test::get16(w, 20 + 14), c.bits);
        EXPECT_EQ(test::get16(w, 20 + 12), c.bits / 8);
    }
    // An 8-bit wave comes back as the same unsigned bytes.
    ASSERT_EQ(convert(in("w8.wav"), out("o.wav"), ids::kInWave, 8000, ids::kOutWave), 1);
    const Bytes a = test::readFile(in("w8.wav")), b = test::readFile(out("o.wav"));
    // The headers differ in length, so each is skipped by its own size: 44 bytes with the input's
    // 16-byte "fmt " chunk and 46 with the output's 18-byte one.
    EXPECT_EQ(Bytes(a.begin() + 44, a.end()), Bytes(b.begin() + 46, b.end()));
}

// Input and output are the same path here. The refusal has to come before the output is touched,
// which the comparison with the bytes read beforehand shows, and it counts as no error.
TEST_F(ConvertOne, RefusesToWriteOverItsInput) {
    test::writeFile(in("a.WAV"), test::toneWave(8000, 100));
    const Bytes before = test::readFile(in("a.WAV"));
    EXPECT_EQ(convert(in("a.WAV"), in("a.WAV"), ids::kInWave, 8000, ids::kOutWave), 0);
    EXPECT_EQ(errors.batchErrorText, convert_text::kSameFile);
    EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);
    EXPECT_EQ(test::readFile(in("a.WAV")), before);
}

// A 16-bit mono wave file is read in place by the rate change: failing to open or read it is
// still the decoding's failure.
TEST_F(ConvertOne, SourceFailuresKeepTheDecodingsText) {
    test::writeFile(in("a.wav"), test::toneWave(8000, 20000));
    for (const auto& [op, text] : {std::pair{platform::FaultOp::Open, "I2D: Open file error."},
                                   std::pair{platform::FaultOp::Read, "I2D: Read file error."}}) {
        // An existing output with known text shows afterwards that the failed conversion left it
        // alone.
        test::writeText(out("a.vox"), "OLD");
        job.inputFormatId = ids::kInWave;
        job.conversion.outputFormatId = ids::kOutOki;
        job.conversion.outputRate = 6000;
        errors = {};
        // Probing comes before the fault is armed, so that the fault strikes the conversion and
        // not the probe.
        ASSERT_EQ(ProbeWaveInput(host, in("a.wav"), file), 1);
        platform::FaultInjector::reset();
        // The first call of this kind fails, which here is the opening or first reading of the
        // source by the conversion.
        platform::FaultInjector::arm(op, 1);
        EXPECT_EQ(ConvertOneFile(host, in("a.wav"), out("a.vox"), job.conversion, file), 0);
        platform::FaultInjector::reset();
        EXPECT_EQ(errors.batchErrorText, text);
        // A failure to open the source is counted as a read error too.
        EXPECT_EQ(errors.readErrors, 1);
        EXPECT_EQ(test::readText(out("a.vox")), "OLD");
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

// A failure at each step of the chain, for a phone and a wave output: one text, one count, the
// old output kept, no temporary or side file left.
struct FaultCase {
    platform::FaultOp op;
    // Passed on to the injector. The table below sets it only for Read and Write.
    bool shortResult;
    int outputId;
    bool processed = false;  // rate change, centring and trimming on the way
    bool streamed = false;   // rate down alone: the writer takes the resampler's blocks
};

// ConvertOne is already a googletest fixture, so only the parameter interface is added, which
// supplies GetParam().
class ConvertOneFaults : public ConvertOne, public ::testing::WithParamInterface<FaultCase> {};

// Walks a single fault through the whole conversion: the first call of the chosen kind fails, then
// the second, and so on, each time in a fresh conversion. If a clean run makes five such calls, n
// = 1 to 5 must fail cleanly, and n = 6 is never reached by the injector, so that conversion
// succeeds and ends the loop. The bound of 1000 only stops a conversion that never succeeds.
TEST_P(ConvertOneFaults, ReportedOnceAndNothingLeft) {
    const FaultCase c = GetParam();
    test::writeFile(in("a.wav"), test::toneWave(8000, 20000));
    const Bytes input = test::readFile(in("a.wav"));
    const std::string target = out("a.out");
    int failures = 0;
    bool succeeded = false;
    for (long n = 1; n < 1000 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        test::writeText(target, "OLD");
        job.inputFormatId = ids::kInWave;
        job.conversion.outputFormatId = c.outputId;
        // The source is at 8000, so 6000 forces a rate change and 8000 avoids one.
        job.conversion.outputRate = c.processed || c.streamed ? 6000 : 8000;
        job.conversion.center = job.conversion.leaderTrailer = c.processed;
        errors = {};
        ASSERT_EQ(ProbeWaveInput(host, in("a.wav"), file), 1);
        platform::FaultInjector::reset();  // counted from the conversion's first call
        platform::FaultInjector::arm(c.op, n, c.shortResult);
        const int ok = ConvertOneFile(host, in("a.wav"), target, job.conversion, file);
        platform::FaultInjector::reset();
        // The fault is disarmed by now, so these checks run undisturbed. They hold for failed and
        // successful conversions alike.
        EXPECT_EQ(test::readFile(in("a.wav")), input);
        EXPECT_TRUE(dir.tempFiles().empty());
        size_t entries = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.file("out"))) ++entries;
        EXPECT_EQ(entries, 1u);  // no side file
        if (ok) {
            succeeded = true;
            // A success must really have replaced the old output, not merely have returned 1.
            EXPECT_NE(test::readText(target), "OLD");
            break;
        }
        ++failures;
        EXPECT_EQ(test::readText(target), "OLD");
        const std::string& t = errors.batchErrorText;
        // Error texts start with a three-character step code and a colon, as in "I2D: Open file
        // error." The size is tested first so that t[3] exists.
        EXPECT_EQ(t.size() > 5 && t[3] == ':', true) << t;
        // The three counters are summed so that a failure counted twice, or under two kinds, shows
        // up as 2 and not 1.
        const int expected[] = {errors.memoryErrors, errors.readErrors, errors.writeErrors};
        int counted = 0;
        for (int v : expected) counted += v;
        EXPECT_EQ(counted, 1) << t;
        // Open and Read faults belong to the source or to files read back, and count as read
        // errors. Create and Write both fall to the default and count as write errors.
        switch (c.op) {
            case platform::FaultOp::Allocate:
                EXPECT_EQ(errors.memoryErrors, 1);
                break;
            case platform::FaultOp::Open:
            case platform::FaultOp::Read:
                EXPECT_EQ(errors.readErrors, 1);
                break;
            default:
                EXPECT_EQ(errors.writeErrors, 1);
                break;
        }
    }
    EXPECT_TRUE(succeeded);
    // Zero failures would mean that the conversion never made a call of this kind, and the case
    // would have tested nothing.
    EXPECT_GT(failures, 0);
}

// The fourth value is processed and the fifth is streamed, so a row ending in "false, true" is a
// streamed one. Rows with neither value convert at the source's own rate.
INSTANTIATE_TEST_SUITE_P(
    EveryStep, ConvertOneFaults,
    ::testing::Values(FaultCase{platform::FaultOp::Allocate, false, ids::kOutOki},
                      FaultCase{platform::FaultOp::Open, false, ids::kOutOki},
                      FaultCase{platform::FaultOp::Create, false, ids::kOutOki},
                      FaultCase{platform::FaultOp::Read, false, ids::kOutOki},
                      FaultCase{platform::FaultOp::Read, true, ids::kOutOki},
                      FaultCase{platform::FaultOp::Write, false, ids::kOutOki},
                      FaultCase{platform::FaultOp::Write, true, ids::kOutOki},
                      FaultCase{platform::FaultOp::Allocate, false, ids::kOutWave},
                      FaultCase{platform::FaultOp::Open, false, ids::kOutWave},
                      FaultCase{platform::FaultOp::Create, false, ids::kOutWave},
                      FaultCase{platform::FaultOp::Read, true, ids::kOutWave},
                      FaultCase{platform::FaultOp::Write, false, ids::kOutWave},
                      FaultCase{platform::FaultOp::Write, true, ids::kOutWave},
                      FaultCase{platform::FaultOp::Allocate, false, ids::kOutOki, true},
                      FaultCase{platform::FaultOp::Open, false, ids::kOutWave, true},
                      FaultCase{platform::FaultOp::Create, false, ids::kOutOki, true},
                      FaultCase{platform::FaultOp::Read, true, ids::kOutWave, true},
                      FaultCase{platform::FaultOp::Write, false, ids::kOutOki, true},
                      FaultCase{platform::FaultOp::Write, true, ids::kOutWave, true},
                      FaultCase{platform::FaultOp::Allocate, false, ids::kOutOki, false, true},
                      FaultCase{platform::FaultOp::Create, false, ids::kOutWave, false, true},
                      FaultCase{platform::FaultOp::Read, true, ids::kOutWaveMuLaw, false, true},
                      FaultCase{platform::FaultOp::Write, false, ids::kOutWaveALaw, false, true},
                      FaultCase{platform::FaultOp::Write, true, ids::kOutOki, false, true},
                      FaultCase{platform::FaultOp::Write, false, ids::kOutGsm, false, true}));

}  // namespace
}  // namespace telvane
