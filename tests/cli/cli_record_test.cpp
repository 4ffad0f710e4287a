// telvane-cli record on the test capture device, which reads rec.raw from a scratch directory as
// fast as it is asked: no sound card is needed, and what is saved can be matched byte for byte.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

using test::get16;
using test::get32;

// Each test runs the real command line tool against three scratch directories: home holds the
// settings, audio holds the rec.raw that the capture device reads, and out receives the take. A
// test writes rec.raw and telvane.ini first, then starts the tool through run or startCli with
// env, and finally checks exit status, stderr and what is left in out. That last check matters as
// much as the samples: a refused or stopped recording must leave an older take as it was and no
// temporary file behind.
class CliRecord : public ::testing::Test {
  protected:
    void SetUp() override {
        // The order counts: WithoutAnInputDeviceSaysSo replaces the ALSA entry by its index,
        // env[2].
        env = {"TELVANE_HOME=" + home.path(), "TELVANE_AUDIO_DIR=" + audio.path(),
               "ALSA_CONFIG_PATH=" + test::testAlsaConfig(), "JACK_NO_START_SERVER=1"};
    }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    void settings(const std::string& text) { test::writeText(home.file("telvane.ini"), text); }
    // Sixteen seconds of a pattern that never repeats within a buffer: far more than is asked.
    Bytes source(uint32_t bytesPerSecond) {
        // Widened to size_t before multiplying, so a high byte rate cannot overflow 32 bits. 16000
        // bytes a second gives 256000 bytes.
        Bytes b(size_t{bytesPerSecond} * 16);
        // The i * 13 term alone comes back every 256 bytes; i / 509 shifts it by one every 509
        // bytes, so samples taken from a wrong offset show up as a mismatch. The whole pattern
        // returns only after 509 * 256 = 130304 bytes.
        for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 13 + i / 509);
        test::writeFile(audio.file("rec.raw"), b);
        return b;
    }

    test::ScratchDir home;
    test::ScratchDir audio;
    test::ScratchDir out;  // made last: it is also $TMPDIR, where temporary files would stay
    std::vector<std::string> env;
};

TEST_F(CliRecord, SavesAWaveOfTheDevicesSamplesAfterTheLeadIn) {
    struct Case {
        const char* ini;
        // Must start with --seconds and its value: the trace message below prints options[1] as
        // the length.
        std::vector<std::string> options;
        // Rate and bits are what the header must show, whether they came from an option, the
        // settings or the defaults. In the fourth case the stored rate of 22050 holds while --bits
        // 8 overrides the stored 16.
        uint32_t rate;
        uint16_t bits;
        uint32_t seconds;
    } cases[] = {
        {"", {"--seconds", "2", "--rate", "8000", "--bits", "16"}, 8000, 16, 2},
        {"", {"--seconds", "1", "--rate", "6053", "--bits", "8"}, 6053, 8, 1},
        // The stored [Recording] choice when none is given.
        {"[Recording]\nRate=8000\nResolution=16\n", {"--seconds", "3"}, 8000, 16, 3},
        {"[Recording]\nRate=22050\nResolution=16\n",
         {"--seconds", "1", "--bits", "8"},
         22050,
         8,
         1},
        // Defaults, and a stored choice the dialog does not offer.
        {"", {"--seconds", "1"}, 11025, 8, 1},
        {"[Recording]\nRate=12345\nResolution=12\n", {"--seconds", "1"}, 11025, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[1] + " s, " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.bits) + " bits, ini " + c.ini);
        settings(c.ini);
        const uint32_t align = c.bits / 8;
        const uint32_t perSecond = c.rate * align;
        // The lead-in is a tenth of a second, cut down to a whole sample so that the comparison
        // never starts in the middle of one. 8000 Hz at 16 bits gives 1600 bytes; 11025 Hz at 16
        // bits would give 2205, cut to 2204.
        const uint32_t trim = perSecond / 10 / align * align;
        const Bytes recorded = source(perSecond);
        const std::string path = out.file("take.wav");
        test::writeText(path, "an older take");  // replaced

        std::vector<std::string> args{"record", path};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "");

        const Bytes wave = test::readFile(path);
        ASSERT_GE(wave.size(), 44u);
        const uint32_t data = get32(wave, 40);
        // RIFF chunks are padded to an even length, and the pad byte counts in the RIFF size but
        // not in the data size. One second at 6053 Hz and 8 bits has 6053 data bytes and one pad:
        // the RIFF size is 6090 and the file 6098 bytes long.
        const uint32_t pad = data & 1u;
        EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
        EXPECT_EQ(get32(wave, 4), 36 + data + pad);
        EXPECT_EQ(std::string(wave.begin() + 8, wave.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(get32(wave, 16), 16u);
        EXPECT_EQ(get16(wave, 20), 1u);  // PCM
        EXPECT_EQ(get16(wave, 22), 1u);  // mono
        EXPECT_EQ(get32(wave, 24), c.rate);
        EXPECT_EQ(get32(wave, 28), perSecond);
        EXPECT_EQ(get16(wave, 32), align);
        EXPECT_EQ(get16(wave, 34), c.bits);
        EXPECT_EQ(std::string(wave.begin() + 36, wave.begin() + 40), "data");
        ASSERT_EQ(wave.size(), 44u + data + pad);
        EXPECT_EQ(data % align, 0u);
        // Exactly what was asked, to the sample.
        EXPECT_EQ(data, c.seconds * perSecond);
        // Keeps the comparison below inside the source. The longest case needs 1600 + 48000 of its
        // 256000 bytes.
        ASSERT_LE(trim + data, recorded.size());
        EXPECT_TRUE(
            std::equal(wave.begin() + 44, wave.begin() + 44 + data, recorded.begin() + trim))
            << "samples differ from the device's after the lead-in";
        EXPECT_TRUE(out.tempFiles().empty());
        EXPECT_EQ(out.entries().size(), 1u);
    }
}

TEST_F(CliRecord, RefusesWhatItCannotRecordAndKeepsTheOldFile) {
    // The device has sound to give, so a refusal cannot come from a missing rec.raw.
    source(16000);
    const std::string path = out.file("take.wav");
    struct Case {
        std::vector<std::string> args;
        // 2 when the arguments alone rule the recording out, 1 when the device or the output path
        // does. Twelve hours at 768000 Hz and 16 bits come to about 66 GB, far beyond the 32-bit
        // sizes of a wave file, so that case ends with 2.
        int status;
        std::string err;  // the whole of stderr, or its start for usage errors
        bool wholeErr;
    } cases[] = {
        {{"record", path}, 2, "--seconds is required", false},
        {{"record", path, "--seconds", "0"}, 2, "--seconds: Value 0 not in range", false},
        {{"record", path, "--seconds", "x"}, 2, "--seconds", false},
        {{"record", path, "--seconds", "1", "--bits", "12"}, 2, "--bits: 12 not in {8,16}", false},
        {{"record", path, "--seconds", "1", "--rate", "10"},
         2,
         "--rate: Value 10 not in range",
         false},
        {{"record", "--seconds", "1"}, 2, "OUT is required", false},
        // Longer than a wave file holds.
        {{"record", path, "--seconds", "43200", "--rate", "768000", "--bits", "16"},
         2,
         "telvane-cli: Sorry, a wave file cannot hold a recording that long.\n",
         true},
        // A rate the device refuses.
        {{"record", path, "--seconds", "1", "--rate", "768000"},
         1,
         "Sorry, the chosen format is not supported\nby the current wave in device.\n",
         true},
        // Nowhere to save: said before anything is recorded.
        {{"record", out.file("missing/take.wav"), "--seconds", "1"},
         1,
         out.file("missing/take.wav") + ": Sorry, cannot open output file.\n",
         true},
        {{"record", out.path(), "--seconds", "1"},
         1,
         out.path() + ": Sorry, cannot open output file.\n",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size() > 2 ? c.args[2] + " " + c.args.back() : c.args.back());
        // Written anew for each case, so that damage done by one run is not blamed on the next.
        test::writeText(path, "an older take");
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.wholeErr)
            EXPECT_EQ(r.err, c.err);
        else
            EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(test::readText(path), "an older take");
        EXPECT_TRUE(out.tempFiles().empty());
        EXPECT_EQ(out.entries().size(), 1u);
    }
}

TEST_F(CliRecord, DeviceNamesTheInput) {
    // At 8 bits and 8000 Hz a second is 8000 bytes, so the lead-in skipped below is 800 bytes.
    const Bytes recorded = source(8000);
    const std::string path = out.file("take.wav");
    struct Case {
        // A name, or a place in the input list counted from 0.
        std::string device;
        int status;
        std::string err;
        bool fromRecRaw;  // the default device reads rec.raw, the other one nothing
    } cases[] = {
        {"Sound Mapper", 0, "", true},
        {"1", 0, "", true},  // the mapper, listed after the one device
        {"telvane_play", 0, "", false},
        {"0", 0, "", false},
        {"telvane_nowhere", 2,
         "telvane-cli: No input device \"telvane_nowhere\"; telvane-cli devices lists them.\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ::unlink(path.c_str());
        const auto r = run({"record", path, "--seconds", "1", "--rate", "8000", "--bits", "8",
                            "--device", c.device});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // A refused device leaves nothing to read. The take is deleted before each run, so a run
        // that reports success without saving cannot pass on the file of the case before.
        const Bytes wave = c.status == 0 ? test::readFile(path) : Bytes{};
        if (c.status == 0) {
            ASSERT_GT(wave.size(), 44u + 800u);
            // Checked both ways: a device other than the default must not deliver the bytes of
            // rec.raw. The first 100 samples are enough to tell them apart.
            EXPECT_EQ(
                std::equal(wave.begin() + 44, wave.begin() + 44 + 100, recorded.begin() + 800),
                c.fromRecRaw);
        }
        EXPECT_TRUE(out.tempFiles().empty());
    }
}

TEST_F(CliRecord, WithoutAnInputDeviceSaysSo) {
    test::writeText(home.file("none.conf"),
                    "pcm.default { type plug slave.pcm \"telvane_nowhere\" }\n");
    // Replaces the ALSA_CONFIG_PATH entry that SetUp put third.
    env[2] = "ALSA_CONFIG_PATH=" + home.file("none.conf");
    const auto r = run({"record", out.file("take.wav"), "--seconds", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Sorry, no input sound\ndevice installed.\n");
    // No older take was written here, so the refusal must leave the directory empty.
    EXPECT_TRUE(out.entries().empty());
    EXPECT_TRUE(out.tempFiles().empty());
}

TEST_F(CliRecord, InterruptStopsAndSavesNothing) {
    // A sparse rec.raw and twelve hours asked: far longer than the test waits.
    test::writeFile(audio.file("rec.raw"), {});
    // A gigabyte holds over three hours at 88200 bytes a second. The twelve hours asked come to
    // about 3.8 GB, still within a wave file's 32-bit sizes, so the length is not refused before
    // recording starts.
    ASSERT_EQ(::truncate(audio.file("rec.raw").c_str(), off_t{1} << 30), 0);
    const std::string path = out.file("take.wav");
    test::writeText(path, "an older take");

    const std::string errPath = home.file("err.txt");
    const pid_t pid =
        test::startCli({"record", path, "--seconds", "43200", "--rate", "44100", "--bits", "16"},
                       env, "", errPath);
    ASSERT_GT(pid, 0);

    // The recording runs once its temporary file grows past the header.
    bool running = false;
    // Waits at least ten seconds in all, 2000 rounds of 5 ms, before giving up. Interrupting
    // earlier could hit the process before it handles SIGINT, and the signal itself would then end
    // it.
    for (int i = 0; i < 2000 && !running; ++i) {
        for (const std::string& name : out.tempFiles()) {
            struct stat st {};
            if (::stat(out.file(name).c_str(), &st) == 0 && st.st_size > 44) running = true;
        }
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, SIGINT);
    // Collected before the check on running: a failed ASSERT leaves the test at once, and the
    // child would stay behind unwaited.
    const int status = test::waitStatus(pid);
    ASSERT_TRUE(running);
    // A normal exit shows that the tool caught SIGINT and cleaned up, which the default action of
    // the signal would not do.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::readText(errPath), "Recording stopped.\n");
    EXPECT_EQ(test::readText(path), "an older take");
    EXPECT_EQ(out.entries().size(), 1u);
    EXPECT_TRUE(out.tempFiles().empty());
}

}  // namespace
}  // namespace telvane
