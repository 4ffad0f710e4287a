// telvane-cli batch as a user runs it: directory and list mode, the log, the endings' messages
// and exit statuses, Ctrl-C, several files at a time, and a real small disk when one can be had.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <thread>

#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Both the opening and the closing stamp become "<when>", so a test can compare a log from its
// first to its last byte although the times differ from run to run.
std::string withoutTimes(const std::string& log) {
    static const std::regex when(R"(\d\d/\d\d/\d\d \d\d:\d\d:\d\d)");
    return std::regex_replace(log, when, "<when>");
}

// Gives each test a scratch directory of its own with in/ and out/ inside. The program's home is
// the scratch directory itself, so the default log lands beside these two and is counted neither
// as an input nor as an output.
class BatchCli : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
        env = {"TELVANE_HOME=" + dir.path()};
    }
    // Runs the program to its end and returns its status and output. Tests that must send a signal
    // or survive a hang start it with startCli instead.
    test::CliResult run(std::vector<std::string> args) {
        args.insert(args.begin(), "batch");
        return test::runCli(args, env);
    }
    std::string in(const std::string& name) const { return dir.file("in/" + name); }
    std::string out(const std::string& name) const { return dir.file("out/" + name); }
    // Numbers start at 10 so that name order is also number order. Each file is 131 samples longer
    // than the one before (w10.wav has 4000, w11.wav 4131), so outputs given to the wrong name
    // would differ.
    void waves(int count, size_t samples = 4000) {
        for (int i = 0; i < count; ++i)
            test::writeFile(in("w" + std::to_string(10 + i) + ".wav"),
                            test::toneWave(8000, samples + 131 * i, 16, i + 1));
    }
    // Keyed by name, so two runs compare equal whatever order the directory is listed in. Anything
    // but a regular file is kept with no bytes, so a directory in the way still counts as an
    // entry.
    std::map<std::string, Bytes> outputs() const {
        std::map<std::string, Bytes> files;
        for (const auto& e : fs::directory_iterator(dir.file("out")))
            files[e.path().filename()] = e.is_regular_file() ? test::readFile(e.path()) : Bytes{};
        return files;
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

// The expected log lists the files by name, notes.txt before the waves, though it was written
// last. The refused file has a line of its own marked "***" and still counts in the total of 3.
TEST_F(BatchCli, DirectoryModeWithTheDefaultLog) {
    waves(2);
    test::writeText(in("notes.txt"), "x");
    const auto r = run({dir.file("in"), "--out", dir.file("out"), "--to", "oki", "--rate", "8000"});
    EXPECT_EQ(r.status, 1) << r.err;  // notes.txt was not converted
    EXPECT_EQ(r.err, "");
    // [Directories] BatchLog defaults to the program directory.
    const std::string log = test::readText(dir.file("telvanebatch.log"));
    EXPECT_EQ(withoutTimes(log),
              "Telvane: Batch conversion - <when>.\r\n\r\n*** " + in("notes.txt") +
                  " : WAV: Unknown wave format. Conversion aborted.\r\n" + in("w10.wav") +
                  " : Conversion OK, saved to " + out("w10.VOX") + ".\r\n" + in("w11.wav") +
                  " : Conversion OK, saved to " + out("w11.VOX") +
                  ".\r\n\r\nConversion done for 2 out of 3 files - <when>.\r\n");
    // The two converted waves only: the refused notes.txt leaves nothing in the output directory.
    EXPECT_EQ(outputs().size(), 2u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// The files are named against their alphabetical order, so a run that sorted its list would log
// w10.wav first and fail.
TEST_F(BatchCli, ListModeKeepsTheOrderGiven) {
    waves(2);
    test::writeFile(in("raw data.vox"), Bytes(3000, 0x37));
    auto r = run({in("w11.wav"), in("w10.wav"), "--out", dir.file("out"), "--to", "wav", "--rate",
                  "8000", "--log", dir.file("l.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(withoutTimes(test::readText(dir.file("l.log"))),
              "Telvane: Batch conversion - <when>.\r\n\r\n" + in("w11.wav") +
                  " : Conversion OK, saved to " + out("w11.WAV") + ".\r\n" + in("w10.wav") +
                  " : Conversion OK, saved to " + out("w10.WAV") +
                  ".\r\n\r\nConversion done for 2 out of 2 files - <when>.\r\n");
    // Phone input, a name with a space.
    r = run({in("raw data.vox"), "--from", "alaw", "--from-rate", "6000", "--out", dir.file("out"),
             "--to", "pcm16", "--rate", "6000", "--log", dir.file("l.log")});
    ASSERT_EQ(r.status, 0) << r.err;
    // 3000 A-law bytes are 3000 samples; at an unchanged rate they become 3000 samples of 2 bytes,
    // so 6000 bytes.
    EXPECT_EQ(fs::file_size(out("raw data.VOX")), 6000u);
}

// Mistakes in the command line end with status 2, apart from status 1 for a run that was refused
// or did not convert everything.
TEST_F(BatchCli, UsageErrors) {
    waves(1);
    fs::create_directory(dir.file("other"));
    // A good wave file, so that the first case can fail only because its two inputs lie in
    // different directories.
    test::writeFile(dir.file("other/x.wav"), test::toneWave(8000, 10));
    const std::string o = dir.file("out");
    // In order: inputs from two directories, an output directory that does not exist, a missing
    // input, a directory mixed with a file, a negative job count, a rate not accepted, an input
    // rate without an input format, an unknown output format, and no input at all.
    const std::vector<std::vector<std::string>> cases = {
        {in("w10.wav"), dir.file("other/x.wav"), "--out", o, "--to", "oki", "--rate", "8000"},
        {in("w10.wav"), "--out", dir.file("nowhere"), "--to", "oki", "--rate", "8000"},
        {in("missing.wav"), "--out", o, "--to", "oki", "--rate", "8000"},
        {dir.file("in"), in("w10.wav"), "--out", o, "--to", "oki", "--rate", "8000"},
        {dir.file("in"), "--out", o, "--to", "oki", "--rate", "8000", "--jobs", "-1"},
        {dir.file("in"), "--out", o, "--to", "oki", "--rate", "11025"},
        {dir.file("in"), "--out", o, "--to", "oki", "--rate", "8000", "--from-rate", "8000"},
        {dir.file("in"), "--out", o, "--to", "mp3", "--rate", "8000"},
        {"--out", o, "--to", "oki", "--rate", "8000"},
    };
    for (const auto& args : cases) {
        const auto r = run(args);
        // The label prints the first two arguments, so a case added here needs at least two.
        EXPECT_EQ(r.status, 2) << args[0] << " " << args[1] << ": " << r.err;
        EXPECT_NE(r.err, "");
    }
    // No case names a log, so a run that got as far as opening one would have left the default log
    // here.
    EXPECT_FALSE(fs::exists(dir.file("telvanebatch.log")));
}

// These command lines are well formed but their values are refused, which gives status 1 and the
// message on stderr.
TEST_F(BatchCli, RefusalsOfTheDialog) {
    waves(1);
    const std::string o = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{dir.file("in"), "--out", o, "--from", "oki", "--from-rate", "8000", "--to", "oki",
          "--rate", "8000"},
         "Input and output formats and\nsample rates are identical.\n"},
        {{dir.file("in"), "--out", o, "--to", "oki", "--rate", "8000", "--normalize", "150"},
         "Volume to normalize to must be\nbetween 0 and 100 % full scale.\n"},
        {{dir.file("in"), "--out", o, "--to", "oki", "--rate", "8000", "--trim", "x"},
         "Silence threshold must be\nbetween 0 and 100 % full scale.\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1);
        // Compares the whole of stderr, so a second message or a usage text after the first would
        // fail too.
        EXPECT_EQ(r.err, c.message);
    }
    // Centring makes the same format and rate a conversion.
    EXPECT_NE(run({dir.file("in"), "--out", o, "--from", "oki", "--from-rate", "8000", "--to",
                   "oki", "--rate", "8000", "--center"})
                  .err,
              cases[0].message);
}

TEST_F(BatchCli, EndingsGiveTheirMessageAndStatus) {
    waves(1);
    // Ends with "--log", so the helper below has only the log's path to append.
    const std::vector<std::string> base = {dir.file("in"), "--out",  dir.file("out"), "--to",
                                           "oki",          "--rate", "8000",          "--log"};
    auto with = [&](const std::string& log) {
        auto args = base;
        args.push_back(log);
        return run(args);
    };
    // The directory is missing, so the log cannot be created and the run ends before any
    // conversion.
    auto r = with(dir.file("no dir/x.log"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error opening the log file.\nDisk full or invalid filename.\n");
    r = with(dir.file("x.log"));  // and right after, a run that works
    EXPECT_EQ(r.status, 0) << r.err;
    // /dev/full can be opened but refuses writes with "no space left", which leads to the write
    // error and not to the open error above.
    r = with("/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Error writing to the log file.\nDisk full? Aborting batch conversion\n");
    EXPECT_TRUE(dir.tempFiles().empty());
}

// A script learns from the status whether every file was converted; the log says which not.
TEST_F(BatchCli, StatusSaysWhetherEveryFileWasConverted) {
    // The same command each time; only the contents of the input directory change between the
    // calls.
    auto batch = [&] {
        return run({dir.file("in"), "--out", dir.file("out"), "--to", "oki", "--rate", "8000",
                    "--log", dir.file("l.log")});
    };
    EXPECT_EQ(batch().status, 0);  // no file at all
    waves(2);
    EXPECT_EQ(batch().status, 0);
    test::writeText(in("notes.txt"), "x");
    // Status 1 comes with an empty stderr here: a file that was not converted is reported in the
    // log alone.
    const auto r = batch();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "");
    EXPECT_NE(test::readText(dir.file("l.log")).find("Conversion done for 2 out of 3 files"),
              std::string::npos);
    const auto help = run({"--help"});
    EXPECT_NE(help.out.find("Exit status: 0 every file was converted (or there was none); 1 any "
                            "file was not converted"),
              std::string::npos)
        << help.out;
}

// Compares two other job counts with a run of one job. The log has to come out in the same order
// even when later files finish first.
TEST_F(BatchCli, JobsGiveTheSameLogAndBytes) {
    // With notes.txt that makes 13 inputs. Two of them fail, notes.txt for its contents and
    // w13.wav for its blocked output, which leaves 11 converted files.
    waves(12);
    test::writeText(in("notes.txt"), "x");
    fs::create_directory(out("w13.VOX"));  // one output that cannot be created
    std::string logs[3];
    std::map<std::string, Bytes> files[3];
    const char* jobs[] = {"1", "0", "3"};
    for (int i = 0; i < 3; ++i) {
        // Clears the outputs of the pass before, so that a file left over cannot stand in for one
        // this pass failed to write. The directory w13.VOX stays, as each pass has to meet it.
        // outputs() returns a copy, so removing files while looping is fine.
        for (const auto& [name, bytes] : outputs())
            if (name != "w13.VOX") fs::remove(out(name));
        const auto r = run({dir.file("in"), "--out", dir.file("out"), "--to", "alaw", "--rate",
                            "8000", "--log", dir.file("l.log"), "--jobs", jobs[i]});
        EXPECT_EQ(r.status, 1) << r.err;  // two files were not converted
        logs[i] = withoutTimes(test::readText(dir.file("l.log")));
        files[i] = outputs();
    }
    EXPECT_NE(logs[0].find("w13.wav : I2D: File creation error. Conversion aborted."),
              std::string::npos);
    EXPECT_EQ(files[0].size(), 12u);  // eleven outputs and the directory in the way
    for (int i = 1; i < 3; ++i) {
        EXPECT_EQ(logs[i], logs[0]) << jobs[i];
        // Compared inside EXPECT_TRUE so that a mismatch does not print the contents of every
        // file.
        EXPECT_TRUE(files[i] == files[0]) << jobs[i];
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Converts the same inputs through batch and through convert and expects equal bytes. The inputs
// alternate between 16 and 8 bits and differ in length, and their 22050 Hz has to be resampled to
// 8000.
TEST_F(BatchCli, SameOutputsAsConvert) {
    for (int i = 0; i < 4; ++i)
        test::writeFile(in("s" + std::to_string(i) + ".wav"),
                        test::toneWave(22050, 20000 + 999 * i, i % 2 ? 8 : 16, i + 3));
    // Shared by both commands, so the command is the only thing that differs between the two
    // results.
    const std::vector<std::string> options = {"--to",     "oki",      "--rate", "8000",
                                              "--strong", "--center", "--trim", "3"};
    auto args = std::vector<std::string>{
        dir.file("in"), "--out", dir.file("out"), "--jobs", "0", "--log", dir.file("l.log")};
    args.insert(args.end(), options.begin(), options.end());
    const auto r = run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "s" + std::to_string(i);
        // Each pass writes the same c.vox again; it is compared before the next pass replaces it.
        std::vector<std::string> convert = {"convert", in(name + ".wav"), dir.file("c.vox")};
        convert.insert(convert.end(), options.begin(), options.end());
        const auto c = test::runCli(convert, env);
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(test::readFile(out(name + ".VOX")), test::readFile(dir.file("c.vox"))) << name;
    }
}

// Ctrl-C while the run waits on its second file: that file is finished, the third not begun.
// Waits for a child that may hang: its wait status, or -1 after it was killed for taking longer
// than a minute (a run waiting for ever must fail its test, not stop the suite).
int statusOrHang(pid_t pid) {
    // 6000 waits of 10 ms make the minute. WNOHANG lets the loop look at the child without
    // blocking on it.
    for (int i = 0; i < 6000; ++i) {
        int status = 0;
        // The child is reaped here, so the caller must not wait for this pid again.
        if (::waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    // Collects the killed child, which would otherwise stay behind as a zombie.
    test::waitStatus(pid);
    return -1;
}

TEST_F(BatchCli, InterruptStopsBetweenFiles) {
    // Short, so that its log line is soon there and the run moves on to the long file.
    test::writeFile(in("a.raw"), Bytes(4000, 0x21));
    // Long enough to be the file in hand when the interrupt comes.
    test::writeFile(in("b.raw"), Bytes(24u << 20, 0x23));
    test::writeFile(in("c.raw"), Bytes(4000, 0x22));
    const std::string log = dir.file("l.log");

    const std::string errPath = dir.file("stderr.txt");
    // Started without waiting, because the test needs the pid to send the signal while the run is
    // at work.
    const pid_t pid = test::startCli(
        {"batch", in("a.raw"), in("b.raw"), in("c.raw"), "--from", "mulaw", "--from-rate", "8000",
         "--out", dir.file("out"), "--to", "oki", "--rate", "8000", "--log", log},
        {env[0]}, "", errPath);
    ASSERT_GT(pid, 0);

    // Once the first file's line is written, a temporary file or the side file of an output is
    // the second file's (a conversion with nothing between source and output writes only the
    // side file).
    auto working = [&] {
        if (!dir.tempFiles().empty()) return true;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out"), ec))
            if (e.path().filename().string().rfind(".b.VOX.", 0) == 0) return true;
        return false;
    };
    bool secondInHand = false;
    for (int i = 0; i < 6000 && !secondInHand; ++i) {
        // The log is read first and working() is called only once it shows a.raw as done. The
        // other way round, a file seen at work could still belong to a.raw, and the signal would
        // come one file too early.
        secondInHand =
            test::readText(log).find("a.raw : Conversion OK") != std::string::npos && working();
        if (!secondInHand) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Stops the test here if b.raw was never caught in progress, since a signal sent later would
    // test something else.
    ASSERT_TRUE(secondInHand);
    ASSERT_EQ(::kill(pid, SIGINT), 0);
    const int status = statusOrHang(pid);
    // The program has to end by itself and not be killed by the signal. The -1 of a hung run fails
    // here too, because WIFEXITED is false for it.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The file in hand is logged as converted, c.raw has no line at all, and the closing line says
    // canceled where a full run gives its count.
    EXPECT_EQ(withoutTimes(test::readText(log)),
              "Telvane: Batch conversion - <when>.\r\n\r\n" + in("a.raw") +
                  " : Conversion OK, saved to " + out("a.VOX") + ".\r\n" + in("b.raw") +
                  " : Conversion OK, saved to " + out("b.VOX") +
                  ".\r\n\r\nConversion canceled by user - <when>.\r\n");
    // The input is 24 MiB with one byte per sample; OKI ADPCM takes 4 bits per sample, so at the
    // same rate the whole file gives 12 MiB. A smaller size would mean that b.raw was cut short.
    EXPECT_EQ(fs::file_size(out("b.VOX")), 12u << 20);
    EXPECT_FALSE(fs::exists(out("c.VOX")));
    EXPECT_EQ(test::readText(errPath), "Conversion canceled by user.\n");
    EXPECT_TRUE(dir.tempFiles().empty());
}

// A FIFO named as an input would wait for a writer for ever: it is refused at once, in its own
// line, and the run goes on.
TEST_F(BatchCli, FifosAmongTheInputsAreRefusedAtOnce) {
    test::writeFile(in("a.raw"), Bytes(4000, 0x21));
    test::writeFile(in("c.raw"), Bytes(4000, 0x22));
    // One FIFO for each kind of input, raw and wave, since the two are opened with different
    // messages.
    ASSERT_EQ(::mkfifo(in("b.raw").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(in("b.wav").c_str(), 0600), 0);
    waves(1);
    const std::string log = dir.file("l.log");
    struct Case {
        std::vector<std::string> args;
        std::string refusal;
        // Files expected to succeed. Each case holds exactly one FIFO, so the total in the log is
        // this number plus one.
        size_t converted;
    } cases[] = {
        {{in("a.raw"), in("b.raw"), in("c.raw"), "--from", "mulaw", "--from-rate", "8000"},
         "*** " + in("b.raw") + " : VOX: Open error. Conversion aborted.\r\n",
         2},
        {{in("w10.wav"), in("b.wav")},
         "*** " + in("b.wav") + " : WAV: File open error. Conversion aborted.\r\n",
         1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"batch"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        for (const char* a : {"--to", "oki", "--rate", "6000", "--log"}) args.push_back(a);
        args.push_back(log);
        args.push_back("--out");
        args.push_back(dir.file("out"));
        // A run that blocks on the FIFO is killed after a minute and returns -1, so the test fails
        // with a message and does not hang.
        const int status = statusOrHang(test::startCli(args, env));
        ASSERT_NE(status, -1) << "the run waited on the FIFO";
        const std::string text = test::readText(log);
        EXPECT_NE(text.find(c.refusal), std::string::npos) << text;
        EXPECT_NE(text.find("Conversion done for " + std::to_string(c.converted) + " out of " +
                            std::to_string(c.converted + 1)),
                  std::string::npos)
            << text;
    }
    // c.raw comes after the FIFO in its list, so its output shows that the run went on past the
    // refusal.
    EXPECT_TRUE(fs::exists(out("c.VOX")));
    EXPECT_TRUE(fs::exists(out("w10.VOX")));
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Paths the system cannot look at: a clear message and status 1, not an abort.
TEST_F(BatchCli, PathsThatCannotBeLookedAtAreFailures) {
    waves(1);
    // The two links point at each other, so resolving either one fails with ELOOP.
    fs::create_symlink("loop-b", dir.file("loop-a"));
    fs::create_symlink("loop-a", dir.file("loop-b"));
    // 300 characters are more than the 255 that common file systems allow for one name, so even
    // asking about the path fails.
    const std::string tooLong = dir.file(std::string(300, 'n'));
    const std::string o = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{dir.file("loop-a"), "--out", o},
         dir.file("loop-a") + ": Too many levels of symbolic links."},
        {{in("w10.wav"), "--out", dir.file("loop-a")},
         dir.file("loop-a") + ": Too many levels of symbolic links."},
        {{tooLong, "--out", o}, tooLong + ": File name too long."},
        {{in("w10.wav"), "--out", tooLong}, tooLong + ": File name too long."},
        {{in("w10.wav"), dir.file("loop-b"), "--out", o},
         dir.file("loop-b") + ": Too many levels of symbolic links."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        for (const char* a : {"--to", "oki", "--rate", "8000"}) args.push_back(a);
        const auto r = run(args);
        EXPECT_EQ(r.status, 1) << r.err;
        // The message is the path as given, followed by the system's own text for the error.
        EXPECT_EQ(r.err, c.error + "\n");
    }
    // All of these paths are checked before the first conversion, so w10.wav leaves no output even
    // where it is itself a good input.
    EXPECT_TRUE(fs::is_empty(o));
}

// Without search permission on a directory (root searches every directory).
TEST_F(BatchCli, DirectoriesThatMayNotBeSearchedOrReadAreFailures) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may search and read every directory";
    waves(1);
    fs::create_directory(dir.file("closed"));
    // A valid wave, so that the directory's mode is the only reason left for a failure.
    test::writeFile(dir.file("closed/x.wav"), test::toneWave(8000, 100));
    ::chmod(dir.file("closed").c_str(), 0);
    // Naming a file inside needs search permission on the directory, while the next run, which
    // lists it, needs read permission. Mode 0 takes away both.
    const auto inside =
        run({dir.file("closed/x.wav"), "--out", dir.file("out"), "--to", "oki", "--rate", "8000"});
    const auto listing =
        run({dir.file("closed"), "--out", dir.file("out"), "--to", "oki", "--rate", "8000"});
    ::chmod(dir.file("closed").c_str(), 0755);
    EXPECT_EQ(inside.status, 1);
    EXPECT_EQ(inside.err, dir.file("closed/x.wav") + ": Permission denied.\n");
    EXPECT_EQ(listing.status, 1);
    EXPECT_EQ(listing.err, dir.file("closed") + ": Permission denied.\n");
}

// More jobs than the address space has room for threads: the workers are as many as the files.
TEST_F(BatchCli, JobsBeyondWhatTheRunCanUseAreCapped) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer reserves a huge range of addresses for its shadow memory at start, far
    // beyond the limit set below.
    GTEST_SKIP() << "a sanitized program cannot start under an address-space limit";
#else
    waves(3);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again afterwards.
    struct rlimit tight = old;
    // 1 GiB of address space. Thread stacks usually reserve megabytes each, so one thread per
    // requested job could not fit.
    tight.rlim_cur = 1ul << 30;
    const std::string errPath = dir.file("stderr.txt");
    // A child inherits its parent's limits, so the test lowers its own just for the start of the
    // program and restores it right after.
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    const pid_t pid = test::startCli({"batch", dir.file("in"), "--out", dir.file("out"), "--to",
                                      "oki", "--rate", "8000", "--jobs", "2147483647"},
                                     env, "", errPath);
    ::setrlimit(RLIMIT_AS, &old);
    // Checked after the limit is restored, so a failed start does not leave the later tests
    // running under it.
    ASSERT_GT(pid, 0);
    const int status = test::waitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status)) << test::readText(errPath);
    EXPECT_EQ(WEXITSTATUS(status), 0) << test::readText(errPath);
    EXPECT_EQ(outputs().size(), 3u);
    EXPECT_NE(test::readText(dir.file("telvanebatch.log")).find("Conversion done for 3 out of 3"),
              std::string::npos);
#endif
}

// The default log lies in the program directory, which a fresh account does not have yet.
TEST_F(BatchCli, TheDefaultLogMakesTheProgramDirectory) {
    waves(1);
    // Neither fresh nor telvane exists, so the run has to create both levels before it can open
    // the log.
    const std::string home = dir.file("fresh/telvane");
    // Calls runCli directly because run() would pass the fixture's home, which already exists.
    const auto r = test::runCli(
        {"batch", dir.file("in"), "--out", dir.file("out"), "--to", "oki", "--rate", "8000"},
        {"TELVANE_HOME=" + home});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(test::readText(home + "/telvanebatch.log").find("Conversion done for 1 out of 1"),
              std::string::npos);
}

// A real small volume, where mounting one is allowed.
TEST_F(BatchCli, NearlyFullDisks) {
    const std::string mnt = dir.file("small");
    fs::create_directory(mnt);
    const std::string mount = "mount -t tmpfs -o size=1m tmpfs '" + mnt + "' 2>/dev/null";
    // Mounting usually needs root, so an ordinary account skips the test at this point.
    if (std::system(mount.c_str()) != 0)
        GTEST_SKIP() << "mount -t tmpfs is not permitted here; the endings are covered with a "
                        "stand-in for free space in the run's tests";
    // Unmounts however the test body is left. As a local object it is destroyed before the
    // fixture's scratch directory, which holds the mount point.
    struct Unmount {
        std::string path;
        ~Unmount() { std::system(("umount '" + path + "'").c_str()); }
    } unmount{mnt};

    test::writeFile(in("small.wav"), test::toneWave(8000, 1000));
    // 300000 samples of 2 bytes are 600000 bytes, on a volume of 1 MiB (1048576 bytes).
    test::writeFile(in("x_big.wav"), test::toneWave(8000, 300000));  // 600 KB of data
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied into a string because the pointer from getenv may no longer be valid after setenv.
    const std::string keep = oldTmp ? oldTmp : "";
    ::setenv("TMPDIR", mnt.c_str(), 1);
    // In this run only the temporary files lie on the small volume. The outputs go to the ordinary
    // disk, so the message has to name temporary storage.
    auto r = run({dir.file("in"), "--out", dir.file("out"), "--to", "wav", "--rate", "8000",
                  "--log", dir.file("l.log")});
    ::setenv("TMPDIR", keep.c_str(), 1);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Disk for temporary storage is\nnearly full. Aborting conversion\n");
    // The leading line break in the search text makes sure that the message starts a line of its
    // own.
    EXPECT_NE(
        test::readText(dir.file("l.log")).find("\r\nNo more temp disk space, conversion aborted"),
        std::string::npos);
    // The aborted run has to take its temporary files with it.
    EXPECT_TRUE(fs::is_empty(mnt));

    // Now the other way round: TMPDIR no longer points at the small volume, but the outputs go
    // there, so the message has to name output storage.
    r = run({dir.file("in"), "--out", mnt, "--to", "pcm16", "--rate", "8000", "--log",
             dir.file("l.log")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Disk for output storage is\nnearly full. Aborting conversion\n");
    EXPECT_NE(
        test::readText(dir.file("l.log")).find("\r\nNo more output disk space, conversion aborted"),
        std::string::npos);
    // small.wav comes first by name and fits, so its output is kept. The run stops at x_big.wav,
    // which must not leave a partial file under its final name.
    EXPECT_TRUE(fs::exists(mnt + "/small.VOX"));
    EXPECT_FALSE(fs::exists(mnt + "/x_big.VOX"));
    EXPECT_TRUE(dir.tempFiles().empty());
}

}  // namespace
}  // namespace telvane
