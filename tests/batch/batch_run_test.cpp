// A batch run as the log records it: its lines, every ending, what it leaves behind, and the
// same log and outputs when files are converted several at a time.

#include "batch/batch_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <map>

#include "batch/batch_input.h"
#include "batch/convert_one_file.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "platform/file_lock.h"
#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Drives RunBatch over small sounds in a scratch directory and compares the result, the log text,
// the output files and the alerts with what a test expects. The Run fixture holds the job, the
// recording window and the platform, and its helpers spell out the expected log lines. Window
// callbacks act in the middle of a run: they arm faults, note write numbers or clear job.running.
// The Parallel fixture runs one job with several job counts and takes the run with one job as the
// reference. Fault call numbers count from the injector's last reset, so tests that use absolute
// numbers reset it first.
constexpr const char* kFirst = "Telvane: Batch conversion - 01/02/03 04:05:06.\r\n\r\n";
// The time is what TestPlatform::localTime() gives while platform.times is empty, so a test that
// sets times cannot use this or kFirst.
std::string closing(const std::string& what) { return "\r\n" + what + " - 01/02/03 04:05:06.\r\n"; }
// attempted counts refused and aborted files as well: three refusals and two conversions give "2
// out of 5".
std::string done(int converted, int attempted) {
    return closing("Conversion done for " + std::to_string(converted) + " out of " +
                   std::to_string(attempted) + " files");
}

// Complete in itself, so that the format is the reason for the refusal: 1000 bytes at 4 bits a
// sample are the 2000 samples that the fact chunk states.
Bytes adpcmWave() {
    test::WaveSpec w;
    w.tag = 2;
    w.fmtSize = 50;
    w.bits = 4;
    Bytes fact;
    test::put32(fact, 2000);
    w.extraChunks = test::chunk("fact", fact);
    w.data = Bytes(1000, 0x33);
    return test::makeWave(w);
}

class Run : public ::testing::Test {
  protected:
    // NoRoom calls this again in mid-test, after removing both directories, to get a fresh job and
    // empty directories.
    void SetUp() override {
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
        job.selection = BatchSelection::allFilesOf(dir.file("in"));
        job.outputDir = dir.file("out");
        // Beside the two directories and not inside them, so the log is neither an input nor
        // counted among the outputs.
        job.logPath = dir.file("batch.log");
        job.inputFormatId = ids::kInWave;
        job.conversion.outputFormatId = ids::kOutOki;
        // The same rate as the files that waves() writes, so the output sizes follow from the
        // sample counts alone.
        job.conversion.outputRate = 8000;
        // A run that finds this false at its start ends as Stopped with no file converted.
        job.running.set(true);
    }
    void TearDown() override {
        // The injector outlives the fixture, so a fault that did not fire would strike in the next
        // test.
        platform::FaultInjector::reset();
        // Whatever the ending, no temporary file is left behind.
        EXPECT_TRUE(dir.tempFiles().empty());
    }

    std::string in(const std::string& name) const { return dir.file("in/" + name); }
    std::string out(const std::string& name) const { return dir.file("out/" + name); }

    BatchResult run(int jobs = 1) {
        BatchRunOptions o;
        o.jobs = jobs;
        o.platform = &platform;
        return RunBatch(job, window, o);
    }
    // Reads whatever job.logPath names at the time of the call, so it follows a test that moves
    // the log.
    std::string log() const { return test::readText(job.logPath); }
    std::string ok(const std::string& name, const std::string& output) const {
        return in(name) + " : Conversion OK, saved to " + out(output) + ".\r\n";
    }
    // The line with stars belongs to a file turned away before its conversion: by its reader, or
    // by the check that its results would grow too large.
    std::string refused(const std::string& name, const std::string& text) const {
        return "*** " + in(name) + " : " + text + " Conversion aborted.\r\n";
    }
    // The line without stars is for a file that failed in a conversion stage, or whose output name
    // clashes with an input or with another file's output.
    std::string aborted(const std::string& name, const std::string& text) const {
        return in(name) + " : " + text + " Conversion aborted.\r\n";
    }
    // Lists directories too, so a name taken by blockOutput() appears here, while snapshot()
    // leaves it out.
    std::vector<std::string> outputs() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.file("out")))
            names.push_back(e.path().filename());
        // The order of a directory iterator is unspecified, so the names must be sorted before
        // they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Keeps the bytes by file name, so that comparing two snapshots shows added, lost and changed
    // files alike.
    std::map<std::string, Bytes> snapshot(const std::string& d) const {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::directory_iterator(d))
            if (e.is_regular_file()) files[e.path().filename()] = test::readFile(e.path());
        return files;
    }
    void waves(const std::vector<std::string>& names, size_t samples = 2000) {
        // A seed of its own gives each file different samples, so an output made from the wrong
        // input shows up in a comparison of bytes.
        int seed = 1;
        for (const std::string& n : names)
            test::writeFile(in(n), test::toneWave(8000, samples, 16, seed++));
    }
    // Each file's output name collides with a directory: its encoder cannot create it.
    void blockOutput(const std::string& outputName) { fs::create_directory(out(outputName)); }

    test::ScratchDir dir;
    BatchJob job;
    test::TestWindow window;
    test::TestPlatform platform;
};

TEST_F(Run, LogOfAPreparedDirectory) {
    waves({"a.wav"});
    test::writeFile(in("b8.wav"), test::toneWave(8000, 3001, 8));
    test::writeText(in("notes.txt"), "not a sound\n");
    test::writeFile(in("empty.wav"), {});
    test::writeFile(in("adpcm.wav"), adpcmWave());
    // The hidden file and the directory named like a wave file must be passed over in silence:
    // they get no line and are not among the 5 attempted.
    test::writeFile(in(".hidden.wav"), test::toneWave(8000, 10));
    fs::create_directory(in("sub.wav"));
    const auto inputs = snapshot(dir.file("in"));

    const BatchResult r = run();
    EXPECT_EQ(r.ending, BatchEnding::Normal);
    EXPECT_EQ(log(),
              kFirst + ok("a.wav", "a.VOX") + refused("adpcm.wav", "WAV: Unknown wave format.") +
                  ok("b8.wav", "b8.VOX") + refused("empty.wav", "WAV: Unknown wave format.") +
                  refused("notes.txt", "WAV: Unknown wave format.") + done(2, 5));
    EXPECT_EQ(r.attempted, 5);
    EXPECT_EQ(r.converted, 2);
    EXPECT_EQ(window.captions,
              (std::vector<std::string>{"Converting: a.wav", "Converting: adpcm.wav",
                                        "Converting: b8.wav", "Converting: empty.wav",
                                        "Converting: notes.txt"}));
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.VOX", "b8.VOX"}));
    EXPECT_EQ(fs::file_size(out("a.VOX")), 1000u);  // 2000 samples, two per byte
    // 3001 samples make 1500 whole bytes; the odd last sample has no partner and is dropped.
    EXPECT_EQ(fs::file_size(out("b8.VOX")), 1500u);
    EXPECT_EQ(snapshot(dir.file("in")), inputs);
    EXPECT_TRUE(dir.tempFiles().empty());
    // A normal ending alerts too, with the default sound and an empty text, so a finished run
    // gives one alert and not none.
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::Default);
    EXPECT_EQ(window.alerts[0].text, "");
    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(window.closes, 1);
    EXPECT_EQ(window.counts.attempted, 5);
    EXPECT_EQ(window.counts.converted, 2);
    EXPECT_GT(window.pumps, 0);  // the stages pump between blocks
}

TEST_F(Run, TheExampleLog) {
    waves({"HELLO.WAV"});
    test::writeText(in("NOTES.TXT"), "Notes\r\n");
    job.selection = BatchSelection::filesOf(dir.file("in"), {"HELLO.WAV", "NOTES.TXT"});
    // The clock hands these out in order of the calls, so the run has to ask once for the opening
    // line and next for the closing line. A further call in between would move the closing time
    // only if a third entry were added.
    platform.times = {test::TestPlatform::at(3, 14, 1996, 10, 2, 45),
                      test::TestPlatform::at(3, 14, 1996, 10, 3, 10)};
    run();
    EXPECT_EQ(log(),
              "Telvane: Batch conversion - 03/14/96 10:02:45.\r\n"
              "\r\n" +
                  in("HELLO.WAV") + " : Conversion OK, saved to " + out("HELLO.VOX") +
                  ".\r\n"
                  "*** " +
                  in("NOTES.TXT") +
                  " : WAV: Unknown wave format. Conversion aborted.\r\n"
                  "\r\n"
                  "Conversion done for 1 out of 2 files - 03/14/96 10:03:10.\r\n");
}

// Having nothing to convert is a normal ending, with a closing line that counts 0 out of 0.
TEST_F(Run, EmptyDirectory) {
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(log(), kFirst + done(0, 0));
}

TEST_F(Run, OutputNames) {
    // The first entry of the list is taken and put in capitals, so "vox;pcm" gives ".VOX" and
    // "ul;" gives ".UL". An empty list leaves the bare dot, and wave output ignores the list.
    struct Case {
        int outputId;
        const char* extensions;
        const char* extension;
    } cases[] = {{ids::kOutOki, "vox;pcm", ".VOX"},
                 {ids::kOutALaw, "", "."},
                 {ids::kOutWave, "vox", ".WAV"},
                 {ids::kOutLinear16, "Pcm", ".PCM"},
                 {ids::kOutMuLaw, "ul;", ".UL"}};
    for (const Case& c : cases)
        EXPECT_EQ(outputExtension(c.outputId, c.extensions), c.extension) << c.extensions;
    EXPECT_EQ(outputNameOf("hello.wav", ".VOX"), "hello.VOX");
    // Just the part after the last dot is replaced, so the inner dot of "a.b" survives.
    EXPECT_EQ(outputNameOf("a.b.wav", ".VOX"), "a.b.VOX");
    EXPECT_EQ(outputNameOf("noext", ".VOX"), "noext.VOX");
    EXPECT_EQ(outputNameOf("x.wav", "."), "x.");

    // In a run: the name keeps its case, a lone dot for an empty list, names with spaces.
    waves({"hello.wav", "my file.wav", "two  spaces.wav"});
    // The slash at the end of the directory must not be doubled: the log line looked for below has
    // a single one before the name.
    job.selection = BatchSelection::filesOf(dir.file("in") + "/",
                                            {"hello.wav", "my file.wav", "two  spaces.wav"});
    job.phoneExtensions = "";
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(outputs(), (std::vector<std::string>{"hello.", "my file.", "two  spaces."}));
    EXPECT_NE(log().find(ok("my file.wav", "my file.")), std::string::npos) << log();
}

TEST_F(Run, TheLogIsNoInput) {
    waves({"a.wav"});
    // An A-law run takes a file of any content as raw data. The log in the input directory would
    // therefore be converted as a second file if the run did not leave it out.
    job.inputFormatId = ids::kInALaw;
    job.inputRate = 8000;
    job.logPath = in("batch.log");
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(log(), kFirst + ok("a.wav", "a.VOX") + done(1, 1));
}

TEST_F(Run, OneFileSelection) {
    waves({"hello.wav"});
    job.selection = BatchSelection::oneFile(in("hello.wav"));
    run();
    EXPECT_EQ(log(), kFirst + ok("hello.wav", "hello.VOX") + done(1, 1));
}

// A disk nearly full ends the run before the file that would not fit.
TEST_F(Run, NoRoom) {
    // temporary tells which of the two volumes is the short one; the other reports 1 TB free.
    struct Case {
        bool temporary;
        BatchEnding ending;
        const char* line;
        const char* message;
    } cases[] = {
        {true, BatchEnding::NoTempSpace, "No more temp disk space, conversion aborted",
         "Disk for temporary storage is\r\nnearly full. Aborting conversion"},
        {false, BatchEnding::NoOutputSpace, "No more output disk space, conversion aborted",
         "Disk for output storage is\r\nnearly full. Aborting conversion"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The second case must not see the files, alerts or job settings of the first, so
        // directories, job and window are all made anew.
        fs::remove_all(dir.file("in"));
        fs::remove_all(dir.file("out"));
        SetUp();
        window = {};
        waves({"a.wav", "c.wav"}, 200);  // needs 800 bytes of temporary room, 200 of output
        waves({"b.wav"}, 20000);         // 80000 and 20000
        // Temporary files go into the scratch directory itself, so its path tells the temporary
        // volume from the output volume in the queries.
        const std::string tempDir = dir.path();
        std::vector<std::string> asked;
        platform.space = [&](const std::string& d) -> std::optional<uint64_t> {
            asked.push_back(d);
            const bool isTemp = d == tempDir;
            // With 20000 bytes free, a.wav passes with its need of 800 or 200. b.wav needs 80000
            // temporary bytes, and its output need of 20000 fails because the free space must be
            // greater than the need.
            if (isTemp == c.temporary)
                return 20000;  // the big file's output need is equal: too much
            return uint64_t{1} << 40;
        };
        const BatchResult r = run();
        EXPECT_EQ(r.ending, c.ending);
        // c.wav would fit but is not reached, since a lack of room ends the whole run. The closing
        // line names the reason in place of the counts.
        EXPECT_EQ(log(), kFirst + ok("a.wav", "a.VOX") + closing(c.line));
        EXPECT_EQ(outputs(), std::vector<std::string>{"a.VOX"});
        ASSERT_EQ(window.alerts.size(), 1u);
        EXPECT_EQ(window.alerts[0].sound, BatchSound::Error);
        EXPECT_EQ(window.alerts[0].text, c.message);
        EXPECT_TRUE(window.alerts[0].systemModal);
        EXPECT_TRUE(dir.tempFiles().empty());
        // Measured afresh for every file, on the temporary and the output volume.
        EXPECT_EQ(std::count(asked.begin(), asked.end(), tempDir), 2);
    }
}

// stopDuringFile counts from 1 in the order of conversion. Each moment is tried with a list and
// with a whole directory, which must behave alike.
struct StopCase {
    const char* name;
    bool listMode;
    size_t stopDuringFile;  // 0: before the run
    BatchEnding ending;
    int lines;  // file lines in the log
};

// Run is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class Stop : public Run, public ::testing::WithParamInterface<StopCase> {};

TEST_P(Stop, SeenBetweenFiles) {
    const StopCase c = GetParam();
    waves({"a.wav", "b.wav", "c.wav", "d.wav"});
    if (c.listMode)
        job.selection =
            BatchSelection::filesOf(dir.file("in"), {"a.wav", "b.wav", "c.wav", "d.wav"});
    if (c.stopDuringFile == 0) job.running.set(false);
    // A caption is recorded as a file begins, so their number is that of the file in hand. The
    // pump runs between the blocks of a conversion, which puts the stop in the middle of that
    // file.
    window.onPump = [&] {
        if (window.captions.size() == c.stopDuringFile) job.running.set(false);
    };
    const BatchResult r = run();
    EXPECT_EQ(r.ending, c.ending);
    std::string expected = kFirst;
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < c.lines; ++i)
        expected += ok(std::string(names[i]) + ".wav", std::string(names[i]) + ".VOX");
    // A stop during the fourth and last file changes nothing: that file is finished, none is left
    // to cancel, and the run ends normally with 4 out of 4.
    expected +=
        c.ending == BatchEnding::Normal ? done(4, 4) : closing("Conversion canceled by user");
    EXPECT_EQ(log(), expected);
    EXPECT_EQ(outputs().size(), static_cast<size_t>(c.lines));
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::Default);
    EXPECT_EQ(window.alerts[0].text, "");
}

INSTANTIATE_TEST_SUITE_P(
    Requests, Stop,
    ::testing::Values(StopCase{"list_second", true, 2, BatchEnding::Stopped, 2},
                      StopCase{"directory_second", false, 2, BatchEnding::Stopped, 2},
                      StopCase{"list_last", true, 4, BatchEnding::Normal, 4},
                      StopCase{"directory_last", false, 4, BatchEnding::Normal, 4},
                      StopCase{"list_before", true, 0, BatchEnding::Stopped, 0},
                      StopCase{"directory_before", false, 0, BatchEnding::Stopped, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Each file's first allocation fails: in list mode the tenth ends the run, in directory mode
// every file is tried.
TEST_F(Run, TooManyMemoryErrors) {
    std::vector<std::string> names;
    // Starting at 10 keeps the numbers at two digits, so the sorted order of the directory run
    // matches the order of the list.
    for (int i = 0; i < 12; ++i) names.push_back("f" + std::to_string(10 + i) + ".wav");
    waves(names, 100);
    // The caption is set before the file is probed, so the next counted allocation is the first
    // one made for that file. Arming anew at each caption makes one failure for every file tried.
    window.onCaption = [](const std::string&) {
        platform::FaultInjector::arm(
            platform::FaultOp::Allocate,
            platform::FaultInjector::calls(platform::FaultOp::Allocate) + 1);
    };
    const std::string memory = "WAV: Memory error.";

    job.selection = BatchSelection::filesOf(dir.file("in"), names);
    BatchResult r = run();
    EXPECT_EQ(r.ending, BatchEnding::MemoryErrors);
    std::string expected = kFirst;
    // Ten lines for twelve files: the tenth failure ends the run, and the last two are not begun.
    for (int i = 0; i < 10; ++i) expected += refused(names[i], memory);
    EXPECT_EQ(log(), expected + closing("Memory allocation errors, conversion aborted"));
    EXPECT_EQ(window.alerts.back().text, "Too many memory errors.\r\nAborting conversion");
    EXPECT_EQ(window.alerts.back().sound, BatchSound::Error);
    EXPECT_EQ(r.errors.memoryErrors, 10);

    // Clears the call counts and any fault left over; the caption callback stays in place and arms
    // anew in the directory run.
    platform::FaultInjector::reset();
    job.selection = BatchSelection::allFilesOf(dir.file("in"));
    r = run();
    EXPECT_EQ(r.ending, BatchEnding::Normal);
    expected = kFirst;
    for (const std::string& n : names) expected += refused(n, memory);
    EXPECT_EQ(log(), expected + done(0, 12));
    EXPECT_TRUE(outputs().empty());
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Read and write failures count together; reader refusals count towards no limit.
TEST_F(Run, TooManyFileErrors) {
    job.inputFormatId = ids::kInALaw;
    job.inputRate = 8000;
    // empty.raw and missing.raw are refusals placed before the counted failures. If they counted,
    // the limit would be reached at e12.raw and not at e14.raw.
    std::vector<std::string> names = {"g0.raw", "g1.raw", "empty.raw", "missing.raw", "g4.raw"};
    // e5 to e14 are ten failures, five odd and five even, which together reach the limit. g15.raw
    // after them shows that the run has stopped.
    for (int i = 5; i < 15; ++i) names.push_back("e" + std::to_string(i) + ".raw");
    names.push_back("g15.raw");
    for (const std::string& n : names)
        if (n != "missing.raw") test::writeFile(in(n), Bytes(n == "empty.raw" ? 0 : 500, 0x5A));
    // Odd files fail to read their input, even ones cannot create their output.
    for (int i = 6; i < 15; i += 2) blockOutput("e" + std::to_string(i) + ".VOX");
    window.onCaption = [&](const std::string& caption) {
        const std::string name = caption.substr(std::string("Converting: ").size());
        // The digit test keeps empty.raw apart from the numbered files, and std::stoi stops at the
        // dot, so "e5.raw" gives 5.
        if (name[0] == 'e' && std::isdigit(static_cast<unsigned char>(name[1])) &&
            std::stoi(name.substr(1)) % 2 == 1)
            // The first read looks at how the file begins; the second is the decoder's.
            platform::FaultInjector::arm(
                platform::FaultOp::Read,
                platform::FaultInjector::calls(platform::FaultOp::Read) + 2);
    };
    // It has to be a list, because a scan of the directory would not come up with missing.raw.
    job.selection = BatchSelection::filesOf(dir.file("in"), names);
    const BatchResult r = run();
    EXPECT_EQ(r.ending, BatchEnding::FileErrors);
    std::string expected = kFirst + ok("g0.raw", "g0.VOX") + ok("g1.raw", "g1.VOX") +
                           refused("empty.raw", "VOX: Zero length file.") +
                           refused("missing.raw", "VOX: Open error.") + ok("g4.raw", "g4.VOX");
    for (int i = 5; i < 15; ++i)
        expected += aborted("e" + std::to_string(i) + ".raw",
                            i % 2 ? "D2I: Read file error." : "I2D: File creation error.");
    EXPECT_EQ(log(), expected + closing("Read/Write file errors, conversion aborted"));
    EXPECT_EQ(r.errors.readErrors, 5);
    // An output that cannot be created counts as a write error, though nothing was written.
    EXPECT_EQ(r.errors.writeErrors, 5);
    EXPECT_FALSE(fs::exists(out("g15.VOX")));
    ASSERT_FALSE(window.alerts.empty());
    EXPECT_EQ(window.alerts.back().text, "Too many file errors.\r\nAborting conversion");
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(Run, LogWriteFailure) {
    waves({"a.wav", "b.wav", "c.wav"});
    const std::string message =
        "Error writing to the log file.\r\nDisk full? Aborting batch conversion";
    // The first line: a log on a full device.
    job.logPath = "/dev/full";
    BatchResult r = run();
    EXPECT_EQ(r.ending, BatchEnding::LogWriteFailed);
    EXPECT_TRUE(window.lines.empty());
    EXPECT_TRUE(outputs().empty());
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::Error);
    EXPECT_EQ(window.alerts[0].text, message);
    EXPECT_EQ(window.closes, 1);

    // A file's line: find which write carries the second file's line, then fail it.
    job.logPath = dir.file("batch.log");
    // lineLogged comes after the line has been written, so the count at that moment is the number
    // of the write that carried the line.
    std::vector<long> writeOfLine;
    window.onLine = [&](const std::string&) {
        writeOfLine.push_back(platform::FaultInjector::calls(platform::FaultOp::Write));
    };
    // Both the measuring run and the failing run start counting from zero; without that the number
    // noted in the first would mean another write in the second.
    platform::FaultInjector::reset();
    ASSERT_EQ(run().ending, BatchEnding::Normal);
    // The opening line, three files and the closing line. Index 2 is therefore the line of b.wav.
    ASSERT_EQ(writeOfLine.size(), 5u);
    window = {};
    // The failing run must start from the same empty output directory as the measured one, so that
    // it makes the same writes.
    fs::remove_all(dir.file("out"));
    fs::create_directory(dir.file("out"));
    platform::FaultInjector::reset();
    // With true the write fails after part of the line has gone out, which lets the check below
    // see that the part is removed again.
    platform::FaultInjector::arm(platform::FaultOp::Write, writeOfLine[2], true);
    r = run();
    EXPECT_EQ(r.ending, BatchEnding::LogWriteFailed);
    // Half of the line got out and was taken back; no closing line follows.
    EXPECT_EQ(log(), kFirst + ok("a.wav", "a.VOX"));
    // b.VOX was complete before its line failed, so it stays although the log does not mention it.
    // c.wav is not begun.
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.VOX", "b.VOX"}));
    EXPECT_EQ(window.alerts.back().text, message);
    EXPECT_TRUE(dir.tempFiles().empty());

    // The closing line: a finished run whose log lacks it does not end normally; an abort keeps
    // its own message.
    struct Closing {
        // ending is what the run gives when its closing line fails. A listedMissing other than
        // zero makes the output volume report no free space, which ends the run as NoOutputSpace
        // before a file is converted.
        bool stopEarly;
        int listedMissing;
        BatchEnding ending;
    } closings[] = {{false, 0, BatchEnding::LogWriteFailed},
                    {true, 0, BatchEnding::LogWriteFailed},
                    {false, 1, BatchEnding::NoOutputSpace}};
    for (const Closing& c : closings) {
        SCOPED_TRACE(static_cast<int>(c.ending));
        window = {};
        window.onLine = [&](const std::string&) {
            writeOfLine.push_back(platform::FaultInjector::calls(platform::FaultOp::Write));
        };
        job.running.set(!c.stopEarly);
        // The output directory is asked about with a slash at its end, so the comparison needs one
        // too; without it the volume would seem to have room.
        platform.space = [&](const std::string& d) -> std::optional<uint64_t> {
            return c.listedMissing && d == dir.file("out") + "/" ? 0 : uint64_t{1} << 40;
        };
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        platform::FaultInjector::reset();
        // A first run with no fault yields the number of the closing write and the full log text.
        // It ends as Normal, Stopped or NoOutputSpace, which the failing run below may turn into
        // LogWriteFailed.
        ASSERT_EQ(run().ending, c.listedMissing ? c.ending
                                : c.stopEarly   ? BatchEnding::Stopped
                                                : BatchEnding::Normal);
        const long closingWrite = writeOfLine.back();
        const std::string whole = log();
        const std::string closingLine = window.lines.back();
        window = {};
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(platform::FaultOp::Write, closingWrite, true);
        EXPECT_EQ(run().ending, c.ending);
        // The log must be the full text less exactly its closing line, with no fragment of that
        // line left at the end.
        EXPECT_EQ(log(), whole.substr(0, whole.size() - closingLine.size()));
        EXPECT_EQ(window.alerts.back().sound, BatchSound::Error);
        EXPECT_EQ(window.alerts.back().text, endingMessage(c.ending));
    }
    platform.space = {};
}

TEST_F(Run, LogThatCannotBeCreated) {
    waves({"a.wav"});
    const std::string message = "Error opening the log file.\r\nDisk full or invalid filename.";
    job.logPath = dir.file("no such dir/batch.log");
    EXPECT_EQ(run().ending, BatchEnding::LogOpenFailed);
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::None);
    EXPECT_EQ(window.alerts[0].text, message);
    // The window opens before the log is tried, so a log that fails must still close it, or opens
    // and closes would drift apart over later runs.
    EXPECT_EQ(window.opens, 1);
    EXPECT_EQ(window.closes, 1);
    EXPECT_TRUE(outputs().empty());

    // The next run opens its window again and runs.
    job.logPath = dir.file("batch.log");
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(window.opens, 2);
    EXPECT_EQ(window.closes, 2);
    EXPECT_EQ(log(), kFirst + ok("a.wav", "a.VOX") + done(1, 1));

    // A log another run holds is neither truncated nor shared.
    test::writeText(dir.file("held.log"), "another run\r\n");
    // Held by this same process, and yet the run must find the log taken.
    platform::FileLock held;
    ASSERT_EQ(held.acquire(dir.file("held.log")), platform::FileLock::Result::Held);
    job.logPath = dir.file("held.log");
    EXPECT_EQ(run().ending, BatchEnding::LogOpenFailed);
    EXPECT_EQ(window.alerts.back().text, message);
    // The old text is still whole, so the lock was tried before the log was emptied.
    EXPECT_EQ(test::readText(dir.file("held.log")), "another run\r\n");
    held.release();
    // The same path works once the lock is released, so the refusal came from the lock and not
    // from the file that was already there.
    EXPECT_EQ(run().ending, BatchEnding::Normal);
}

TEST_F(Run, StartUpFailures) {
    waves({"a.wav"});
    window.openResult = false;
    EXPECT_EQ(run().ending, BatchEnding::WindowFailed);
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::Error);
    EXPECT_EQ(window.alerts[0].text, "Could not open the Batch\r\nconversion window. Aborting.");
    EXPECT_FALSE(window.alerts[0].systemModal);
    // No log exists yet, because the window is opened first and its failure ends the run at once.
    EXPECT_FALSE(fs::exists(job.logPath));

    window = {};
    // Fails the first counted allocation, so the run above, which got no window, must not have
    // made one.
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    EXPECT_EQ(run().ending, BatchEnding::NoMemory);
    ASSERT_EQ(window.alerts.size(), 1u);
    EXPECT_EQ(window.alerts[0].sound, BatchSound::Error);
    EXPECT_EQ(window.alerts[0].text,
              "Memory allocation error. Close\r\nsome applications and try again.");
    EXPECT_EQ(window.closes, 1);
    // The run takes its memory before it creates the log, so this failure leaves no empty log
    // behind.
    EXPECT_FALSE(fs::exists(job.logPath));
    EXPECT_TRUE(outputs().empty());
}

TEST_F(Run, ExistingOutputReplacedOnlyWhenComplete) {
    waves({"a.wav", "b.wav"});
    // A known old content tells a replaced output from one left alone; the two files share a run,
    // one succeeding and one failing.
    test::writeText(out("a.VOX"), "OLD");
    test::writeText(out("b.VOX"), "OLD");
    // The first write of b's conversion, into the file beside its output, fails.
    window.onCaption = [&](const std::string& caption) {
        if (caption == "Converting: b.wav")
            platform::FaultInjector::arm(
                platform::FaultOp::Write,
                platform::FaultInjector::calls(platform::FaultOp::Write) + 1);
    };
    run();
    EXPECT_NE(test::readText(out("a.VOX")), "OLD");
    EXPECT_EQ(test::readText(out("b.VOX")), "OLD");
    EXPECT_NE(log().find(aborted("b.wav", "I2D: Write file error.")), std::string::npos) << log();
    EXPECT_EQ(outputs(), (std::vector<std::string>{"a.VOX", "b.VOX"}));
}

// An output never replaces a file of the run, even when they share a directory.
TEST_F(Run, OutputsSpareTheInputs) {
    waves({"a.wav", "b.wav"});
    // The output of a.wav is a.WAV, which differs from its input in capitals alone. The test needs
    // a file system that tells the two apart.
    test::writeText(in("a.WAV"), "a text that the first file's output would replace");
    job.conversion.outputFormatId = ids::kOutWave;
    job.outputDir = dir.file("in");
    const auto before = snapshot(dir.file("in"));
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        // The output of the pass before lies in the input directory and would be a fourth input in
        // this one.
        fs::remove(in("b.WAV"));
        EXPECT_EQ(run(jobs).ending, BatchEnding::Normal);
        // Capitals sort before small letters, so a.WAV comes first. Its refusal as an input does
        // not free its name for the output of a.wav.
        EXPECT_EQ(log(), kFirst + refused("a.WAV", "WAV: Unknown wave format.") +
                             aborted("a.wav", "CVT: Output file is an input file.") + in("b.wav") +
                             " : Conversion OK, saved to " + in("b.WAV") + ".\r\n" + done(1, 3));
        auto now = snapshot(dir.file("in"));
        // The one new file is taken out, and what remains must equal the inputs byte for byte.
        now.erase("b.WAV");
        EXPECT_EQ(now, before);
    }
}

// Sparse inputs: refused before they ask for room, the run goes on with the next file.
TEST_F(Run, FileWhoseResultsWouldPass4GBIsRefusedAlone) {
    test::WaveSpec eightBit;
    eightBit.bits = 8;
    // 2,200,000,000 samples of 8 bits become 4,400,000,000 bytes at 16 bits, past the
    // 4,294,967,296 that 32 bits can count. The file is sparse, so the test does not fill the
    // disk.
    test::writeSparseWave(in("a.wav"), eightBit, 2200000000u);
    waves({"b.wav"});
    job.conversion.outputFormatId = ids::kOutLinear16;
    // With 1 TB free on either volume a lack of room cannot end the run, so the refusal must come
    // from the size check.
    platform.space = [](const std::string&) { return uint64_t{1} << 40; };
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(run(jobs).ending, BatchEnding::Normal);
        EXPECT_EQ(log(), kFirst + refused("a.wav", "I2D: File too large.") + ok("b.wav", "b.VOX") +
                             done(1, 2));
    }

    // Raising 800 MB of 6000 Hz to 44100 Hz.
    fs::remove(in("a.wav"));
    fs::remove(in("b.wav"));
    // 800,000,000 samples times 44100 / 6000, or 7.35, are 5,880,000,000 samples, too many even at
    // one byte each. The prefix RSP in the log shows that the rise in rate is what is refused.
    test::writeSparseFile(in("c.pcm"), {}, 800000000u);
    job.inputFormatId = ids::kInLinear8;
    job.inputRate = 6000;
    job.conversion.outputFormatId = ids::kOutWave;
    job.conversion.outputRate = 44100;
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(log(), kFirst + refused("c.pcm", "RSP: File too large.") + done(0, 1));
    // b.VOX is left from the runs above; the refused file adds nothing.
    EXPECT_EQ(outputs(), (std::vector<std::string>{"b.VOX"}));
}

// A sound file found in a phone run is converted from its own rate: the run's size check, before
// it asks for room, uses that rate too, and refuses what the conversion would abort.
TEST_F(Run, SoundFileInAPhoneRunIsCheckedAtItsOwnRate) {
    // 800 MB at 6000 Hz, raised to 44100 Hz: 5.9 GB.
    test::writeSparseFile(in("a.au"), test::auHeader(6000, 800000000u), 24 + 800000000u);
    job.inputFormatId = ids::kInLinear16;
    // Equal to the output rate on purpose. Checked at this rate the 800 MB would not grow and
    // would be let through; the 6000 Hz in the header raises them 7.35 times.
    job.inputRate = 44100;
    job.conversion.outputFormatId = ids::kOutWave;
    job.conversion.outputRate = 44100;
    platform.space = [](const std::string&) { return uint64_t{1} << 40; };
    for (int jobs : {1, 3}) {
        SCOPED_TRACE(jobs);
        EXPECT_EQ(run(jobs).ending, BatchEnding::Normal);
        EXPECT_EQ(log(), kFirst + refused("a.au", "RSP: File too large.") + done(0, 1));
        EXPECT_TRUE(outputs().empty());
    }
}

TEST_F(Run, HeaderWithoutASampleIsCorruptNotADiskFull) {
    waves({"a.wav", "b.wav"}, 50000);
    Bytes bogus = test::readFile(in("a.wav"));
    for (size_t i = 28; i < 32; ++i) bogus[i] = 0xFF;  // nAvgBytesPerSec
    test::writeFile(in("a.wav"), bogus);
    job.conversion.outputFormatId = ids::kOutWave;
    // The room calculation turns a sample count of zero into an enormous need, 2,000,000,000,000
    // bytes for the 1 MB example of the room test. The reader has to refuse the file before room
    // is asked for, or the run would end here as a full disk.
    platform.space = [](const std::string&) { return uint64_t{1} << 30; };
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    EXPECT_EQ(log(), kFirst + refused("a.wav", "WAV: File corrupted or unknown wave format.") +
                         ok("b.wav", "b.WAV") + done(1, 2));
}

// take.1.wav and take.1.aif both become take.1.VOX: the first keeps it, the other has a line.
TEST_F(Run, TwoInputsOfOneOutputName) {
    // Both hold wave data with different samples, the .aif too: the contents decide whether a file
    // is read, not its extension.
    waves({"take.1.aif", "take.1.wav"});
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        // Otherwise the second pass would find the output of the first and could not show that it
        // made one itself.
        fs::remove(out("take.1.VOX"));
        EXPECT_EQ(run(jobs).ending, BatchEnding::Normal);
        EXPECT_EQ(log(), kFirst + ok("take.1.aif", "take.1.VOX") +
                             aborted("take.1.wav", "CVT: Output file is that of another input.") +
                             done(1, 2));
        EXPECT_EQ(outputs(), (std::vector<std::string>{"take.1.VOX"}));
    }
    // Converting the first input alone must give the same bytes, which proves that the second one
    // did not overwrite the shared output.
    const Bytes first = test::readFile(out("take.1.VOX"));
    fs::remove(in("take.1.wav"));
    fs::remove(out("take.1.VOX"));
    run();
    EXPECT_EQ(test::readFile(out("take.1.VOX")), first);
}

TEST_F(Run, LogOverAFileOfTheRunIsRefusedBeforeItStarts) {
    waves({"a.wav", "b.wav"});
    // The earlier output has to survive as well: a run refused for its log must not have touched a
    // file.
    test::writeText(out("b.VOX"), "an output of an earlier run");
    const auto inputs = snapshot(dir.file("in"));
    const auto outputsBefore = snapshot(dir.file("out"));
    // The last row names b.VOX by a detour through "..", so comparing the paths as text would miss
    // that it is the output.
    struct Case {
        const char* name;
        BatchSelection selection;
        std::string log;
    } cases[] = {
        {"an input of a list", BatchSelection::filesOf(dir.file("in"), {"a.wav", "b.wav"}),
         in("b.wav")},
        {"an input of the directory", BatchSelection::allFilesOf(dir.file("in")), in("a.wav")},
        {"an output", BatchSelection::allFilesOf(dir.file("in")), out("b.VOX")},
        {"an output, spelt another way", BatchSelection::oneFile(in("b.wav")),
         dir.file("out/../out/b.VOX")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job.selection = c.selection;
        job.logPath = c.log;
        window = {};
        EXPECT_EQ(run().ending, BatchEnding::LogIsAFileOfTheRun);
        ASSERT_EQ(window.alerts.size(), 1u);
        EXPECT_EQ(window.alerts[0].text,
                  "The log file is an input or an output\r\nof the batch. Choose another log "
                  "file.");
        // The refusal comes before the opening line, which would already have overwritten the
        // input or output named as the log.
        EXPECT_TRUE(window.lines.empty());
        EXPECT_EQ(snapshot(dir.file("in")), inputs);
        EXPECT_EQ(snapshot(dir.file("out")), outputsBefore);
    }

    // The log of an earlier run among the inputs is the run's own: written anew, no input.
    job.selection = BatchSelection::allFilesOf(dir.file("in"));
    job.logPath = in("batch.log");
    fs::remove(out("b.VOX"));
    // The first pass creates the log among the inputs, and the second finds it there as it starts.
    // Both must give the same two files.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run().ending, BatchEnding::Normal);
        EXPECT_EQ(log(), kFirst + ok("a.wav", "a.VOX") + ok("b.wav", "b.VOX") + done(2, 2));
    }
}

TEST_F(Run, ControlCharactersInNamesAreShownAsQuestionMarks) {
    // Written to the log as it is, this name would break its line and add a closing line with
    // false counts.
    const std::string fake = "a\r\n\r\nConversion done for 99 out of 99 files.\r\n.wav";
    // The literal is split because a hex escape takes in every hex digit that follows: "\x9b2"
    // would be read as one number.
    const std::string escape =
        "b\x1b]0;owned\x07\xc2\x9b"
        "2J\x7f.wav";
    waves({fake, escape, "c\xc3\xa9.wav"});
    EXPECT_EQ(run().ending, BatchEnding::Normal);
    const std::string shownFake = "a????Conversion done for 99 out of 99 files.??.wav";
    // The two bytes C2 9B are one control character in UTF-8 and become one mark, as do the single
    // bytes 1B, 07 and 7F. The letter C3 A9 in the third name is no control character and stays.
    const std::string shownEscape = "b?]0;owned??2J?.wav";
    EXPECT_EQ(log(), kFirst + ok(shownFake, shownFake.substr(0, shownFake.size() - 4) + ".VOX") +
                         ok(shownEscape, "b?]0;owned??2J?.VOX") +
                         ok("c\xc3\xa9.wav", "c\xc3\xa9.VOX") + done(3, 3));
    // The caption goes through the same replacement as the log line.
    EXPECT_EQ(window.captions.at(0), "Converting: " + shownFake);
    // The files keep their names.
    EXPECT_TRUE(platform::fileExists(out(fake.substr(0, fake.size() - 4) + ".VOX")));
    EXPECT_TRUE(
        platform::fileExists(out("b\x1b]0;owned\x07\xc2\x9b"
                                 "2J\x7f.VOX")));
}

// Several files at a time: the same log line for line, the same bytes, the same endings.
class Parallel : public Run {
  protected:
    struct Outcome {
        BatchResult result;
        std::string log;
        std::map<std::string, Bytes> outputs;
        std::vector<std::string> names;
    };
    // Each call starts from the same state, whatever the call before left behind, so two outcomes
    // differ only through the number of jobs.
    Outcome runWith(int jobs) {
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        // Removing the output directory took the blocking directories with it, so they are made
        // again.
        for (const std::string& b : blocked) blockOutput(b);
        // A new window has lost its callbacks as well as its records. That is why the fixture
        // keeps onLine and onCaption itself and sets them again here.
        window = {};
        window.onLine = onLine;
        window.onCaption = onCaption;
        // A test that stops its run leaves this false, and the next run would end before its first
        // file.
        job.running.set(true);
        Outcome o;
        o.result = run(jobs);
        o.log = log();
        o.outputs = snapshot(dir.file("out"));
        o.names = outputs();
        EXPECT_TRUE(dir.tempFiles().empty());
        return o;
    }
    void expectSame(const Outcome& a, const Outcome& b) {
        EXPECT_EQ(a.result.ending, b.result.ending);
        EXPECT_EQ(a.result.attempted, b.result.attempted);
        EXPECT_EQ(a.result.converted, b.result.converted);
        EXPECT_EQ(a.log, b.log);
        EXPECT_EQ(a.names, b.names);  // no side file, no output after the ending
        // Compared inside EXPECT_TRUE, so a failure does not print the bytes of all the files.
        EXPECT_TRUE(a.outputs == b.outputs);
    }
    std::vector<std::string> blocked;
    std::function<void(const std::string&)> onLine;
    std::function<void(const std::string&)> onCaption;
};

TEST_F(Parallel, SameLogAndBytes) {
    // Lengths from 3000 to 15701 samples make the files take unequal time, so several workers may
    // finish them out of order while the log must keep the order.
    for (int i = 0; i < 14; ++i)
        test::writeFile(in("w" + std::to_string(10 + i) + ".wav"),
                        test::toneWave(8000, 3000 + 977 * i, i % 3 ? 16 : 8, i + 1));
    test::writeText(in("notes.txt"), "text");
    test::writeFile(in("empty.wav"), {});
    test::writeFile(in("adpcm.wav"), adpcmWave());
    // One failure while creating an output among the successes, besides the three refusals, so the
    // comparison covers all three kinds of line.
    blocked = {"w13.VOX"};
    const Outcome one = runWith(1);
    // 14 waves less the blocked w13; the text, the empty file and the ADPCM wave are refused.
    EXPECT_EQ(one.result.converted, 13);
    // 0 is accepted as a number of jobs too and has to give the same outcome.
    for (int jobs : {2, 4, 0}) {
        SCOPED_TRACE(jobs);
        expectSame(runWith(jobs), one);
    }
}

TEST_F(Parallel, ProcessedFilesToo) {
    for (int i = 0; i < 9; ++i)
        test::writeFile(in("p" + std::to_string(i) + ".wav"),
                        test::toneWave(i % 2 ? 22050 : 11025, 6000 + 1500 * i, 16, i + 2));
    // Inputs at 11025 and 22050 Hz are lowered to 8000 here and then processed further. Working
    // state shared between files converted at the same time would show as different bytes.
    job.conversion.outputRate = 8000;
    job.conversion.lowPassFactor = 7;
    job.conversion.normalize = true;
    job.conversion.leaderTrailer = true;
    const Outcome one = runWith(1);
    EXPECT_EQ(one.result.converted, 9);
    expectSame(runWith(4), one);
}

// Files quicker than the run's wait still let the window (and its stop command) work.
TEST_F(Parallel, WindowIsServedAtEveryFile) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("q" + std::to_string(10 + i) + ".wav");
    waves(names, 200);
    window.pumps = 0;
    runWith(4);
    // At least one pump for each of the 12 files, however quickly the workers finish them.
    EXPECT_GE(window.pumps, 12);
}

// However many files the workers have begun, the window names the file the log is at: each
// file is named once, right after the line of the file before it.
TEST_F(Parallel, CaptionFollowsTheLog) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("n" + std::to_string(10 + i) + ".wav");
    waves(names, 3000);
    // Captions and log lines strictly in turn: a caption shown when a worker begins a file, ahead
    // of the log, would break the pattern.
    std::vector<std::string> expected;
    for (const std::string& n : names) {
        expected.push_back("Converting: " + n);
        expected.push_back("line of " + n);
    }
    std::vector<std::string> seen;
    onCaption = [&](const std::string& caption) { seen.push_back(caption); };
    // The opening and closing lines begin with no input path, so they are not recorded.
    onLine = [&](const std::string& line) {
        for (const std::string& n : names)
            if (line.rfind(in(n) + " : ", 0) == 0) seen.push_back("line of " + n);
    };
    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        seen.clear();
        EXPECT_EQ(runWith(jobs).result.converted, 10);
        EXPECT_EQ(seen, expected);
    }
}

TEST_F(Parallel, ErrorLimitEndsAtTheSameFile) {
    std::vector<std::string> names = {"g0.wav", "g1.wav"};
    for (int i = 0; i < 10; ++i) names.push_back("c" + std::to_string(i) + ".wav");
    names.insert(names.end(), {"g2.wav", "g3.wav", "g4.wav"});
    waves(names, 4000);
    // Ten outputs that cannot be created reach the error limit at c9.wav. Workers may have begun
    // g2 to g4 by then, yet no output of theirs may remain.
    for (int i = 0; i < 10; ++i) blocked.push_back("c" + std::to_string(i) + ".VOX");
    job.selection = BatchSelection::filesOf(dir.file("in"), names);
    const Outcome one = runWith(1);
    ASSERT_EQ(one.result.ending, BatchEnding::FileErrors);
    // g0 and g1 alone: the snapshot leaves out the directories that block the other names.
    EXPECT_EQ(one.outputs.size(), 2u);
    for (int jobs : {3, 8}) {
        SCOPED_TRACE(jobs);
        expectSame(runWith(jobs), one);
    }
}

TEST_F(Parallel, StopFinishesTheFileInHandOnly) {
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("s" + std::to_string(10 + i) + ".wav");
    waves(names, 8000);
    // The stop comes as the line of the second file is logged, a moment that is the same for one
    // job and for many, while other workers may be well into later files.
    onLine = [&](const std::string& line) {
        if (line.find("s11.wav") != std::string::npos) job.running.set(false);
    };
    const Outcome one = runWith(1);
    ASSERT_EQ(one.result.ending, BatchEnding::Stopped);
    // s10 and s11. Files begun ahead of the log are given up and leave no output.
    EXPECT_EQ(one.outputs.size(), 2u);
    for (int jobs : {4, 0}) {
        SCOPED_TRACE(jobs);
        expectSame(runWith(jobs), one);
    }
}

TEST_F(Parallel, RoomIsCheckedBeforeEachFile) {
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("r" + std::to_string(10 + i) + ".wav");
    int seed = 1;
    // The temporary need is 4 bytes a sample: 400 for the small files, 4000 for r13.wav and 160000
    // for r15.wav.
    for (const std::string& n : names)
        test::writeFile(in(n), test::toneWave(8000,
                                              n == "r15.wav"   ? 40000
                                              : n == "r13.wav" ? 1000
                                                               : 100,
                                              16, seed++));
    const std::string tempDir = dir.path();
    // r13 fits alone but not beside the files in hand; r15 does not fit at all.
    platform.space = [&](const std::string& d) -> std::optional<uint64_t> {
        // The 5000 stays fixed while temporary files are written, so only the run's own reserve
        // shows what is in use. With three small files in hand, r13 faces 1200 + 4000 = 5200 and
        // has to wait, not end the run.
        return d == tempDir ? uint64_t{5000} : uint64_t{1} << 40;
    };
    const Outcome one = runWith(1);
    ASSERT_EQ(one.result.ending, BatchEnding::NoTempSpace);
    // r10 to r14 are converted, r13 among them. r15 needs more than the volume has even when
    // nothing else is in hand, and there the run ends.
    EXPECT_EQ(one.outputs.size(), 5u);
    for (int jobs : {4, 8}) {
        SCOPED_TRACE(jobs);
        expectSame(runWith(jobs), one);
    }
}

}  // namespace
}  // namespace telvane
