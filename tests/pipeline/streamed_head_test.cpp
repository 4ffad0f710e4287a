// The head of the chain streamed: the decoding (or the source read in place) gives its blocks to
// the rate change's first stage, which gives them to the second, through memory. The bytes are
// those of the stages run one after another on files; one temporary file is in flight; a failure
// in the middle is the failing stage's, once, and leaves nothing behind.

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

#include "pipeline/conversion_chain.h"
#include "pipeline/effect_chain.h"
#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/to_intermediate.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "stage/run_threads.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Where the sound comes from, which decides the decoder, whether there is anything to decode at
// all, and when the length is known. The last two values serve the fault cases, where the chain
// has to refuse them.
enum class Source {
    Wave16Mono,  // read in place
    Wave8Mono,
    Wave16Stereo,
    Wave8Stereo,
    Oki,
    ALaw,
    MuLaw,
    Linear8,
    Linear16,  // read in place
    G711Wave,  // found by libsndfile, decoded by the phone decoder
    // Decoded by libsndfile: the length is known only at the end.
    Flac,
    Wave24Stereo,
    WaveFloat,
    Mp3,      // where libsndfile writes it
    CutWave,  // says more frames than it holds
    CutFlac,
    // Shorter than the filter takes, said or found only at the end.
    ShortFlac,
    // Its header promises 1500 frames, but after the cut about 900 are left, so the shortage shows
    // when the data runs out.
    ShortCutWave,
};

// One source and one rate change. Whether rateOut is below or above rateIn decides the order of
// the two rate stages.
struct HeadCase {
    const char* name;
    Source source;
    uint32_t rateIn, rateOut;
    // Stays at 1 for all the sources: the decoding and the first rate stage hand their blocks on
    // in memory, and the second one writes the file.
    size_t inFlight;  // temporary files at most while the chain runs
};

// About 3 s of sound: several blocks of every stage.
constexpr size_t kFrames = 20011;

// Writes interleaved frames. The second channel lies 300 above the first, so a mix of both differs
// from either channel taken alone.
Bytes waveOf(uint16_t channels, uint16_t bits, uint32_t rate) {
    test::WaveSpec w;
    w.channels = channels;
    w.bits = bits;
    w.rate = rate;
    const auto x = test::tone(kFrames, 12000, 33.3, 200);
    for (size_t i = 0; i < x.size(); ++i)
        for (uint16_t c = 0; c < channels; ++c) {
            const int v = x[i] + 300 * c;
            if (bits == 8)
                w.data.push_back(static_cast<uint8_t>((v >> 8) + 128));
            else
                test::put16(w.data, static_cast<uint16_t>(v));
        }
    return test::makeWave(w);
}

// Writes a source through libsndfile and returns false when the library cannot write the format,
// which the MP3 probe relies on. The frames are counted before the cut that some sources get.
bool writeLibrarySource(Source s, uint32_t rate, const std::string& path, size_t frames) {
    const auto x = test::tone(frames, 12000, 33.3);
    const int r = static_cast<int>(rate);
    if (s == Source::WaveFloat) {
        std::vector<float> samples;
        // Float samples run from -1 to 1, so the peak of 12000 comes out near 0.33.
        for (int16_t v : x) samples.push_back(static_cast<float>(v) / 32768.0f * 0.9f);
        return test::writeSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, r, samples);
    }
    const uint16_t channels = s == Source::Wave24Stereo ? 2 : 1;
    std::vector<int32_t> samples;
    for (int16_t v : x)
        for (uint16_t c = 0; c < channels; ++c) samples.push_back(v * 65536 + 4099 * c);
    const int format = s == Source::G711Wave ? SF_FORMAT_WAV | SF_FORMAT_ULAW
                       : s == Source::Flac || s == Source::CutFlac || s == Source::ShortFlac
                           ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                       : s == Source::Mp3 ? SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III
                                          : SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    if (!test::writeSoundFile(path, format, channels, r, samples)) return false;
    if (s == Source::CutWave || s == Source::CutFlac || s == Source::ShortCutWave) {
        Bytes bytes = test::readFile(path);
        // Drops the last two fifths of the file and leaves its header alone, so the header still
        // announces the full length.
        bytes.resize(bytes.size() * 3 / 5);
        test::writeFile(path, bytes);
    }
    return true;
}

// Writes the source at path; the phone choice for a headerless one.
PhoneChoice writeSource(Source s, uint32_t rate, const std::string& path) {
    // Sources with a header return an empty choice, as the file describes itself. Headerless ones
    // must return the format and rate they are to be opened with.
    switch (s) {
        case Source::Wave16Mono:
            test::writeFile(path, waveOf(1, 16, rate));
            return {};
        case Source::Wave8Mono:
            test::writeFile(path, waveOf(1, 8, rate));
            return {};
        case Source::Wave16Stereo:
            test::writeFile(path, waveOf(2, 16, rate));
            return {};
        case Source::Wave8Stereo:
            test::writeFile(path, waveOf(2, 8, rate));
            return {};
        case Source::G711Wave:
        case Source::Flac:
        case Source::Wave24Stereo:
        case Source::WaveFloat:
        case Source::Mp3:
        case Source::CutWave:
        case Source::CutFlac:
            EXPECT_TRUE(writeLibrarySource(s, rate, path, kFrames));
            return {};
        // Seven hundred frames are fewer than the filter takes.
        case Source::ShortFlac:
            EXPECT_TRUE(writeLibrarySource(s, rate, path, 700));
            return {};
        case Source::ShortCutWave:
            EXPECT_TRUE(writeLibrarySource(s, rate, path, 1500));
            return {};
        case Source::Linear16:
            test::writeFile(path, test::samplesToBytes(test::noise(kFrames, 5, 20000)));
            return {PhoneFormat::Linear16, rate};
        default:
            break;
    }
    // The headerless phone formats other than 16-bit linear end up here. In these codings every
    // byte value stands for valid samples, so a byte pattern will do as sound. Oki has two samples
    // to a byte, so its source is twice as long in time.
    test::writeFile(path, test::pattern(kFrames, 29));
    const PhoneFormat format = s == Source::Oki     ? PhoneFormat::OkiAdpcm
                               : s == Source::ALaw  ? PhoneFormat::ALaw
                               : s == Source::MuLaw ? PhoneFormat::MuLaw
                                                    : PhoneFormat::Linear8;
    return {format, rate};
}

// A build whose libsndfile writes no MP3 has none to read either.
bool mp3Written(const test::ScratchDir& dir) {
    // Tries a short file of its own and removes it again, so that the scratch folder holds nothing
    // extra when the test starts.
    const std::string probe = dir.file("probe.mp3");
    const bool written = writeLibrarySource(Source::Mp3, 22050, probe, 2000);
    platform::removeOutput(probe);
    return written;
}

class StreamedHead : public ::testing::TestWithParam<HeadCase> {
  protected:
    // A skip in SetUp keeps the test body from running, so an MP3 case does not fail where the
    // library cannot write one.
    void SetUp() override {
        if (GetParam().source == Source::Mp3 && !mp3Written(dir))
            GTEST_SKIP() << "libsndfile writes no MP3 here";
    }
    void TearDown() override { platform::FaultInjector::reset(); }

    // Writes the source of the current case and opens it as the application would. The status is
    // only expected, not asserted, so after a failed opening the test goes on with whatever sound
    // came back.
    CurrentSound open() {
        const HeadCase& c = GetParam();
        const PhoneChoice choice = writeSource(c.source, c.rateIn, dir.file("in"));
        OpenResult r = openSoundFile(dir.file("in"), [&] { return choice; });
        EXPECT_EQ(r.status, OpenStatus::Ok);
        return r.sound;
    }
    // 16-bit linear out: the output is the last intermediate file.
    bool convert(CurrentSound& sound, const std::string& out) {
        // The working sound is made anew from the current sound for the run. On success the chain
        // updates the sound passed in, so a test that needs the source's description must use it
        // before this call.
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = out;
        return RunConversionChain(host, ws, ConversionParams{ids::kOutLinear16, GetParam().rateOut},
                                  sound);
    }
    // The decoding into a file, then each stage reading the file before it.
    Bytes stagesOnFiles(const CurrentSound& sound) {
        const HeadCase& c = GetParam();
        // A host of its own keeps the texts and progress of these runs out of the one the tests
        // examine.
        test::RecordingHost quiet;
        WorkingSound ws = makeWorkingSound(sound);
        const std::string a = dir.file("a"), b = dir.file("b"), r = dir.file("r");
        EXPECT_EQ(ToIntermediate(quiet, ws, a), 1);
        SoundInfo s = ws.sound;
        // Going down, the filter must come first: what lies above half the new rate would
        // otherwise fold back into the sound when samples are dropped. Going up, the resampler
        // comes first and the filter then removes the images it leaves. In both directions the
        // filter gets the lower of the two rates.
        if (c.rateOut < c.rateIn) {
            EXPECT_EQ(FilterStage(quiet, s, a, b, c.rateOut, 0, FILTER_LOW_PASS), 1);
            EXPECT_EQ(ResampleStage(quiet, s, b, r, c.rateIn, c.rateOut), 1);
        } else {
            EXPECT_EQ(ResampleStage(quiet, s, a, b, c.rateIn, c.rateOut), 1);
            // The description still tells of the sound before the resampling. The filter reads the
            // file by it, so the new rate and length have to be entered first.
            s.format.nSamplesPerSec = c.rateOut;
            describeIntermediate(s, static_cast<uint32_t>(*platform::fileSize(b)));
            EXPECT_EQ(FilterStage(quiet, s, b, r, c.rateIn, 0, FILTER_BRICK_WALL), 1);
        }
        EXPECT_TRUE(quiet.failures.empty());
        return test::readFile(r);
    }

    // Declared before the host, which is built from it; members are initialised in the order of
    // their declaration.
    test::ScratchDir dir;
    test::TempCountingHost host{dir};
};

TEST_P(StreamedHead, SameBytesAsTheStagesOnFiles) {
    const HeadCase& c = GetParam();
    CurrentSound sound = open();
    // Has to run before convert(), which turns sound into the description of the output.
    const Bytes byHand = stagesOnFiles(sound);
    ASSERT_TRUE(convert(sound, dir.file("out")));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(test::readFile(dir.file("out")), byHand);
    const std::vector<std::string> down{"Initializing", "Filtering", "Resampling", "Saving"};
    const std::vector<std::string> up{"Initializing", "Resampling", "Filtering", "Saving"};
    EXPECT_EQ(host.texts, c.rateOut < c.rateIn ? down : up);
    // The committed sound carries the new rate, so the next operation starts from the converted
    // file.
    EXPECT_EQ(sound.info.format.nSamplesPerSec, c.rateOut);
}

TEST_P(StreamedHead, TemporaryFilesInFlight) {
    CurrentSound sound = open();
    ASSERT_TRUE(convert(sound, dir.file("out")));
    // The peak seen by the host during the run. If a stage went back to writing its result for the
    // next one to read, a second temporary file would show up here.
    EXPECT_EQ(host.most, GetParam().inFlight);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// The filter effect on the current sound reads its input once, so it takes the source in place or
// the decoding's blocks: the bytes of the decoding and the filter on files, and only its result
// in flight.
TEST_P(StreamedHead, FilterEffectIsTheStageOnFilesWithOneFileInFlight) {
    const HeadCase& c = GetParam();
    CurrentSound sound = open();
    EffectParams p;
    p.effect = Effect::Filter;
    p.mode = FILTER_LOW_PASS | FILTER_DTMF | FILTER_HIGH_PASS;
    // The arguments follow the source's rate, so the filter suits the slowest and the fastest
    // source alike: at 8000 Hz the low one is 2 * 2666 = 5332, at 44100 Hz it is 29400.
    p.lowArg = 2 * (c.rateIn / 3);
    p.highArg = 2 * 300;

    test::RecordingHost quiet;
    WorkingSound byHand = makeWorkingSound(sound);
    const std::string a = dir.file("a"), b = dir.file("b"), expected = dir.file("expected");
    ASSERT_EQ(ToIntermediate(quiet, byHand, a), 1);
    ASSERT_EQ(FilterStage(quiet, byHand.sound, a, b, p.lowArg, p.highArg, p.mode), 1);
    // An effect keeps the format of its source, so the reference is written with the source's own
    // output id; comparing with the bare filter result would miss that last step.
    ASSERT_TRUE(WriteResult(quiet, byHand, ownOutputId(sound.info), b, expected));
    ASSERT_TRUE(quiet.failures.empty());

    WorkingSound ws = makeWorkingSound(sound);
    host.outputPath = dir.file("out");
    ASSERT_TRUE(RunEffect(host, ws, p, sound));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(test::readFile(dir.file("out")), test::readFile(expected));
    // No rate stage takes part, hence no "Resampling" text, and the rate checked below stays that
    // of the source.
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Initializing", "Filtering", "Saving"}));
    EXPECT_EQ(host.most, 1u);
    EXPECT_EQ(sound.info.format.nSamplesPerSec, c.rateIn);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Each text shows the progress of the stage it names: the first rate stage the fraction of its
// input taken as the decoding (or the source read in place) gives it, the second its end.
TEST_P(StreamedHead, EachTextShowsItsStagesProgress) {
    // Files the progress values under the text in force when they came. Each new text opens a new
    // list, even when its wording repeats, and a value before the first text is dropped.
    struct ProgressByText : test::RecordingHost {
        std::vector<std::pair<std::string, std::vector<int>>> shown;
        void setProgressText(const char* text) override {
            shown.push_back({text, {}});
            RecordingHost::setProgressText(text);
        }
        void progress(int percent) override {
            if (!shown.empty()) shown.back().second.push_back(percent);
        }
    } byText;
    CurrentSound sound = open();
    WorkingSound ws = makeWorkingSound(sound);
    byText.outputPath = dir.file("out");
    ASSERT_TRUE(RunConversionChain(byText, ws,
                                   ConversionParams{ids::kOutLinear16, GetParam().rateOut}, sound));
    ASSERT_EQ(byText.shown.size(), 4u);
    // Covers the three texts before "Saving". The first two have to run from 0 to 100 without a
    // step back.
    for (size_t i = 0; i < 3; ++i) {
        const auto& [text, values] = byText.shown[i];
        ASSERT_FALSE(values.empty()) << text;
        EXPECT_TRUE(std::is_sorted(values.begin(), values.end())) << text;
        // By the time the second rate stage is named, its input has already passed through it, so
        // it reports nothing but its end: starting at 100, sorted and ending at 100 leaves no
        // other value.
        EXPECT_EQ(values.front(), i == 2 ? 100 : 0) << text;
        EXPECT_EQ(values.back(), 100) << text;
    }
    // The first rate stage goes block by block.
    EXPECT_GE(byText.shown[1].second.size(), 3u);
}

// The decoding ahead on a thread of its own gives the bytes, texts, progress, turns and saved
// sound of the chain on one thread, and the host hears it on the chain's thread only.
TEST_P(StreamedHead, DecodingAheadDoesWhatOneThreadDoes) {
    const HeadCase& c = GetParam();
    const CurrentSound source = open();
    // One run with everything to be compared. Each run has a host of its own, so the counts of one
    // do not add to the other's.
    struct Run {
        test::ThreadNotingHost host;
        CurrentSound sound;
        Bytes output;
    };
    auto run = [&](unsigned threads, bool namedAhead, Run& r) {
        // Holds for this run and ends with the scope, so the limit of one run does not reach the
        // next.
        const RunThreadLimit limit(threads);
        r.sound = source;
        r.host.namesOutputAhead = namedAhead;
        // The two runs of a pair write to the same path, the second over the first, which is why
        // the bytes are read into the Run straight away.
        r.host.outputPath = dir.file(namedAhead ? "ahead.out" : "out");
        WorkingSound ws = makeWorkingSound(r.sound);
        EXPECT_TRUE(
            RunConversionChain(r.host, ws, ConversionParams{ids::kOutOki, c.rateOut}, r.sound));
        r.output = test::readFile(*r.host.outputPath);
    };
    // These two sources are read in place. With nothing to decode there is no work for a second
    // thread, so none may give blocks even when eight are allowed.
    const bool decoded = c.source != Source::Wave16Mono && c.source != Source::Linear16;
    // Both ways of ending the chain are tried: the output named when the result is ready, and
    // named before the run.
    for (const bool namedAhead : {false, true}) {
        SCOPED_TRACE(namedAhead);
        Run one, side;
        run(1, namedAhead, one);
        run(8, namedAhead, side);
        EXPECT_EQ(side.output, one.output);
        EXPECT_EQ(side.host.texts, one.host.texts);
        EXPECT_EQ(side.host.progressValues, one.host.progressValues);
        // The host's turns are counted too, because it is at a turn that a stop can be noticed; a
        // different count would change where a user can break off.
        EXPECT_EQ(side.host.pumps, one.host.pumps);
        EXPECT_TRUE(side.host.failures.empty());
        EXPECT_EQ(side.sound.info, one.sound.info);
        // A host need not be ready for calls from several threads, so whatever the decoding thread
        // has to report must reach it through the chain's own thread.
        EXPECT_EQ(side.host.callsElsewhere, 0);
        EXPECT_EQ(side.host.giverThreads, decoded ? 1u : 0u);
        EXPECT_EQ(one.host.giverThreads, 0u);
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Each source goes once down and once up, so both orders of the rate stages meet every decoder
// listed. Rates such as 6053 and 8117 share no factor with 8000, which keeps the ratio from
// reducing to small numbers the way 16000 to 8000 does.
const HeadCase kHeads[] = {
    {"Wave16MonoDown", Source::Wave16Mono, 22050, 8000, 1},
    {"Wave16MonoUp", Source::Wave16Mono, 8000, 11025, 1},
    {"Wave8MonoDown", Source::Wave8Mono, 11025, 8000, 1},
    {"Wave8MonoUp", Source::Wave8Mono, 8000, 44100, 1},
    {"Wave16StereoDown", Source::Wave16Stereo, 44100, 8000, 1},
    {"Wave16StereoUp", Source::Wave16Stereo, 6000, 8000, 1},
    {"Wave8StereoDown", Source::Wave8Stereo, 16000, 6053, 1},
    {"Wave8StereoUp", Source::Wave8Stereo, 8000, 16000, 1},
    {"OkiDown", Source::Oki, 8117, 6000, 1},
    {"OkiUp", Source::Oki, 6000, 8000, 1},
    {"ALawDown", Source::ALaw, 8000, 6053, 1},
    {"ALawUp", Source::ALaw, 6053, 8000, 1},
    {"MuLawDown", Source::MuLaw, 8117, 8000, 1},
    {"MuLawUp", Source::MuLaw, 8000, 8117, 1},
    {"Linear8Down", Source::Linear8, 8000, 6000, 1},
    {"Linear8Up", Source::Linear8, 6053, 8117, 1},
    {"Linear16Down", Source::Linear16, 8117, 6053, 1},
    {"Linear16Up", Source::Linear16, 6000, 8117, 1},
    {"G711WaveDown", Source::G711Wave, 8000, 6000, 1},
    {"G711WaveUp", Source::G711Wave, 8000, 22050, 1},
    {"FlacDown", Source::Flac, 22050, 8000, 1},
    {"FlacUp", Source::Flac, 8000, 16000, 1},
    {"Wave24StereoDown", Source::Wave24Stereo, 44100, 8000, 1},
    {"Wave24StereoUp", Source::Wave24Stereo, 8000, 11025, 1},
    {"WaveFloatDown", Source::WaveFloat, 16000, 6053, 1},
    {"WaveFloatUp", Source::WaveFloat, 6000, 8117, 1},
    {"Mp3Down", Source::Mp3, 22050, 8000, 1},
    {"Mp3Up", Source::Mp3, 8000, 11025, 1},
    {"CutWaveDown", Source::CutWave, 22050, 6000, 1},
    {"CutWaveUp", Source::CutWave, 8000, 16000, 1},
    {"CutFlacDown", Source::CutFlac, 44100, 8000, 1},
    {"CutFlacUp", Source::CutFlac, 6000, 8000, 1},
};

INSTANTIATE_TEST_SUITE_P(Sources, StreamedHead, ::testing::ValuesIn(kHeads),
                         [](const auto& info) { return std::string(info.param.name); });

// A file operation failing in the middle of the streamed head; with no operation (Count), a
// source too small for the filter, refused when its end shows it.
struct FaultCase {
    const char* name;
    Source source;
    uint32_t rateIn, rateOut;
    platform::FaultOp op;
    // Which call of the operation fails, counted from the arming. A number above 1 lets some
    // blocks through first, so the failure meets a chain already under way.
    long n;
    // The operation moves less than was asked for instead of reporting an error; the stage has to
    // give the same text for both.
    bool shortResult;
    const char* text;
};

constexpr const char* kDecodeRead = "D2I: Could not read input file.\r\nPhone file corrupted?";
constexpr const char* kWaveRead = "I2D: Could not read input file.\r\nWave file corrupted?";
// The text of a failed write depends on the direction. Only the second rate stage writes a
// temporary file here, and that is the resampler going down and the filter going up.
constexpr const char* kResampleWrite = "RSP: Could not write to new temp file.\r\nDisk full?";
constexpr const char* kFilterWrite = "FLT: Could not write to new temp file.\r\nDisk full?";
// The text stays the filter's own although the shortage lies in the source.
constexpr const char* kTooSmall = "FLT: Sorry, this file is too small to be filtered.";
constexpr const char* kLibraryRead = "D2I: Could not read input file.\r\nSound file corrupted?";

class StreamedHeadFaults : public ::testing::TestWithParam<FaultCase> {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_P(StreamedHeadFaults, GiveTheFailingStagesTextOnceAndLeaveNothing) {
    const FaultCase& c = GetParam();
    const PhoneChoice choice = writeSource(c.source, c.rateIn, dir.file("in"));
    // Kept to show after the failure that the source was not touched.
    const Bytes source = test::readFile(dir.file("in"));
    // An output from before, which a failed chain must leave as it was.
    test::writeText(dir.file("out"), "precious");
    OpenResult r = openSoundFile(dir.file("in"), [&] { return choice; });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    CurrentSound sound = r.sound;
    WorkingSound ws = makeWorkingSound(sound);
    host.outputPath = dir.file("out");
    // Opening the file has already used reads. Counting must start afresh here, or the armed
    // number would fall on another call than the one meant.
    platform::FaultInjector::reset();
    if (c.op != platform::FaultOp::Count) platform::FaultInjector::arm(c.op, c.n, c.shortResult);
    EXPECT_FALSE(RunConversionChain(host, ws, ConversionParams{ids::kOutOki, c.rateOut}, sound));
    // Disarmed before the checks, so that a fault not yet used up cannot strike the reads below.
    platform::FaultInjector::reset();
    EXPECT_EQ(host.failures, std::vector<std::string>{c.text});
    EXPECT_EQ(sound.path, r.sound.path);
    EXPECT_EQ(test::readText(dir.file("out")), "precious");
    EXPECT_EQ(test::readFile(dir.file("in")), source);
    EXPECT_TRUE(dir.tempFiles().empty());
    // The source and the old output, and no side file next to them.
    EXPECT_EQ(dir.entries().size(), 2u);
}

using platform::FaultOp;
// Reads fail in the phone decoder, the wave reader, the source read in place and libsndfile, and
// writes in whichever rate stage comes second. The rows with Count arm nothing: there the sound
// runs out before the filter has enough of it. The number that fails is tied to how many calls the
// stages make, so a change of block size may move the failure to another place.
INSTANTIATE_TEST_SUITE_P(
    Middle, StreamedHeadFaults,
    ::testing::Values(
        FaultCase{"OkiDownRead", Source::Oki, 8000, 6000, FaultOp::Read, 2, false, kDecodeRead},
        FaultCase{"OkiUpReadShort", Source::Oki, 6000, 8000, FaultOp::Read, 2, true, kDecodeRead},
        FaultCase{"StereoDownRead", Source::Wave8Stereo, 22050, 8000, FaultOp::Read, 3, false,
                  kWaveRead},
        FaultCase{"WaveInPlaceUpRead", Source::Wave16Mono, 8000, 11025, FaultOp::Read, 4, false,
                  kWaveRead},
        FaultCase{"OkiDownWrite", Source::Oki, 8000, 6000, FaultOp::Write, 2, false,
                  kResampleWrite},
        FaultCase{"ALawUpWrite", Source::ALaw, 6053, 8000, FaultOp::Write, 5, false, kFilterWrite},
        FaultCase{"InPlaceUpWriteShort", Source::Linear16, 6000, 8000, FaultOp::Write, 3, true,
                  kFilterWrite},
        FaultCase{"Wave24DownRead", Source::Wave24Stereo, 44100, 8000, FaultOp::Read, 8, false,
                  kLibraryRead},
        FaultCase{"Wave24UpReadShort", Source::Wave24Stereo, 8000, 16000, FaultOp::Read, 12, true,
                  kLibraryRead},
        FaultCase{"FlacDownWrite", Source::Flac, 22050, 8000, FaultOp::Write, 2, false,
                  kResampleWrite},
        FaultCase{"FlacUpWrite", Source::Flac, 8000, 11025, FaultOp::Write, 3, false, kFilterWrite},
        FaultCase{"ShortFlacDown", Source::ShortFlac, 22050, 8000, FaultOp::Count, 0, false,
                  kTooSmall},
        FaultCase{"ShortFlacUp", Source::ShortFlac, 8000, 11025, FaultOp::Count, 0, false,
                  kTooSmall},
        FaultCase{"ShortCutWaveDown", Source::ShortCutWave, 16000, 8000, FaultOp::Count, 0, false,
                  kTooSmall}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
