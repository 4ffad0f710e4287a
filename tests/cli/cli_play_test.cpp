// telvane-cli play and devices on the test sound devices: what is played lands in play.raw in a
// scratch directory; no sound card is needed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "sound/codecs.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

Bytes le16(const std::vector<int16_t>& s) { return test::samplesToBytes(s); }

// What the device is given for each phone encoding.
Bytes decodeALaw(const Bytes& in) {
    std::vector<int16_t> s;
    for (uint8_t b : in) s.push_back(alawDecode(b));
    return le16(s);
}
Bytes decodeMuLaw(const Bytes& in) {
    std::vector<int16_t> s;
    for (uint8_t b : in) s.push_back(mulawDecode(b));
    return le16(s);
}
Bytes decodeOki(const Bytes& in) {
    OkiAdpcmState st;
    adpcmInit(st);
    Bytes out;
    for (uint8_t b : in) {
        out.push_back(static_cast<uint8_t>((adpcmDecode(b >> 4, st) >> 4) + 128));
        out.push_back(static_cast<uint8_t>((adpcmDecode(b & 15, st) >> 4) + 128));
    }
    return out;
}
Bytes decodeLinear8(const Bytes& in) {
    Bytes out(in);
    for (uint8_t& b : out) b = static_cast<uint8_t>(b + 128);
    return out;
}

class CliPlay : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"TELVANE_HOME=" + home.path(), "TELVANE_AUDIO_DIR=" + audio.path(),
               "ALSA_CONFIG_PATH=" + test::testAlsaConfig(), "JACK_NO_START_SERVER=1"};
    }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    void settings(const std::string& text) { test::writeText(home.file("telvane.ini"), text); }
    std::string played() const { return audio.file("play.raw"); }
    Bytes playedBytes() const {
        struct stat st {};
        if (::stat(played().c_str(), &st) != 0) return {};
        return test::readFile(played());
    }

    test::ScratchDir home;
    test::ScratchDir audio;
    std::vector<std::string> env;
};

// --- devices --------------------------------------------------------------------------------

TEST_F(CliPlay, DevicesListsTheTestDevicesAndMarksTheStoredChoices) {
    struct Case {
        const char* ini;
        const char* outputLine;  // must appear in the output section
        const char* inputLine;   // must appear in the input section
        bool anyMark;
    } cases[] = {
        {"", "  telvane_play\n", "  Sound Mapper (default)\n", false},
        {"[Devices]\nOut=telvane_play\nIn=Sound Mapper\n", "* telvane_play\n",
         "* Sound Mapper (default)\n", true},
        {"[Devices]\nOut=Sound Mapper\n", "* Sound Mapper (default)\n",
         "  Sound Mapper (default)\n", true},
        {"[Devices]\nOut=unplugged headset\nIn=[None]\n", "  telvane_play\n",
         "  Sound Mapper (default)\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ini);
        settings(c.ini);
        const auto r = run({"devices"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const size_t in = r.out.find("Input devices:\n");
        ASSERT_EQ(r.out.rfind("Output devices:\n", 0), 0u) << r.out;
        ASSERT_NE(in, std::string::npos) << r.out;
        const std::string outputs = r.out.substr(0, in);
        const std::string inputs = r.out.substr(in);
        EXPECT_NE(outputs.find(c.outputLine), std::string::npos) << r.out;
        EXPECT_NE(outputs.find("  default\n"), std::string::npos) << r.out;
        EXPECT_NE(outputs.find(" Sound Mapper (default)\n"), std::string::npos) << r.out;
        EXPECT_NE(inputs.find(c.inputLine), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("unplugged"), std::string::npos);
        EXPECT_EQ(r.out.find("\n* ") != std::string::npos, c.anyMark) << r.out;
    }
}

TEST_F(CliPlay, WithoutAnyDeviceBothCommandsSaySo) {
    // An audio system whose only device cannot be opened.
    test::writeText(home.file("none.conf"),
                    "pcm.default { type plug slave.pcm \"telvane_nowhere\" }\n");
    env[2] = "ALSA_CONFIG_PATH=" + home.file("none.conf");
    auto r = run({"devices"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Sorry, no sound device installed.\n");
    test::writeFile(home.file("a.vox"), Bytes(100, 0x55));
    r = run({"play", home.file("a.vox"), "--from", "alaw", "--from-rate", "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Sorry, no output sound\ndevice installed.\n");
    EXPECT_TRUE(playedBytes().empty());
}

// --- play -----------------------------------------------------------------------------------

TEST_F(CliPlay, WaveFilesPlayTheirDataUnchanged) {
    struct Case {
        uint16_t channels;
        uint32_t rate;
        uint16_t bits;
        size_t bytes;  // more than one second: several buffers
        const char* ini;
    } cases[] = {
        {1, 8000, 16, 40002, ""},
        {2, 11025, 8, 30000, "[Devices]\nOut=telvane_play\n"},
        {2, 22050, 16, 4, "[Devices]\nOut=Sound Mapper\n"},
        // A stored device that is gone: the system's default plays.
        {1, 8000, 8, 17001, "[Devices]\nOut=unplugged headset\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        settings(c.ini);
        test::WaveSpec w;
        w.channels = c.channels;
        w.rate = c.rate;
        w.bits = c.bits;
        w.data = test::pattern(c.bytes, static_cast<uint8_t>(c.bytes));
        test::writeFile(home.file("a.wav"), test::makeWave(w));
        ::unlink(played().c_str());
        const auto r = run({"play", home.file("a.wav")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(playedBytes(), w.data);
    }
}

// A device that fails while playing (its file is a full disk): the playback error, status 1.
TEST_F(CliPlay, ADeviceThatFailsIsAPlaybackError) {
    ASSERT_EQ(::symlink("/dev/full", played().c_str()), 0);
    test::WaveSpec w;
    w.rate = 8000;
    w.bits = 16;
    w.data = test::pattern(16000 * 5, 3);
    test::writeFile(home.file("a.wav"), test::makeWave(w));
    const auto r = run({"play", home.file("a.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The sound system says what went wrong before us.
    const std::string ours = "Sorry, an error occured during playback.\n";
    ASSERT_GE(r.err.size(), ours.size()) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - ours.size()), ours) << r.err;
}

TEST_F(CliPlay, PhoneFilesPlayDecoded) {
    const Bytes data =
        test::pattern(20001, 3);  // at 8000 Hz: three buffers, the ADPCM state runs on
    struct Case {
        std::vector<std::string> from;
        const char* ini;
        Bytes (*decode)(const Bytes&);
        size_t frame;  // bytes of one sample as played: a half sample left over is not
    } cases[] = {
        {{"--from", "alaw", "--from-rate", "8000"}, "", decodeALaw, 2},
        {{"--from", "mulaw", "--from-rate", "6000"}, "", decodeMuLaw, 2},
        {{"--from", "pcm8", "--from-rate", "8117"}, "", decodeLinear8, 1},
        {{"--from", "pcm16", "--from-rate", "8000"}, "", [](const Bytes& b) { return b; }, 2},
        {{"--from", "oki", "--from-rate", "8000"}, "", decodeOki, 1},
        // No --from: [Input] Format and Rate.
        {{}, "[Input]\nFormat=1044\nRate=6053\n", decodeOki, 1},
        {{}, "[Input]\nFormat=1042\nRate=8000\n", decodeALaw, 2},
    };
    test::writeFile(home.file("p.vox"), data);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from.empty() ? c.ini : c.from[1]);
        settings(c.ini);
        ::unlink(played().c_str());
        std::vector<std::string> args{"play", home.file("p.vox")};
        args.insert(args.end(), c.from.begin(), c.from.end());
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        Bytes expected = c.decode(data);
        expected.resize(expected.size() - expected.size() % c.frame);
        EXPECT_EQ(playedBytes(), expected);
    }
}

// Sources read through libsndfile are decoded to 16-bit PCM on the fly: two channels as they
// are, more mixed down to mono; a G.711 wave file through the phone decoders' values.
TEST_F(CliPlay, SoundFilesPlayDecoded) {
    struct Case {
        const char* name;
        int format;
        int channels;
        int playedChannels;
    } cases[] = {
        {"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 2},
        {"b.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 1},
        {"c.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 4, 1},
        {"d.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Over a second at 8000 Hz: several buffers.
        const size_t frames = 8000 + 1234;
        std::vector<int32_t> samples(frames * c.channels);
        std::vector<int16_t> expected;
        for (size_t f = 0; f < frames; ++f) {
            int sum = 0;
            for (int ch = 0; ch < c.channels; ++ch) {
                const int v = static_cast<int>((f * 53 + ch * 4000) % 16000) * 4 - 32000;
                samples[f * c.channels + ch] = v * 65536;
                sum += v;
                if (c.playedChannels > 1) expected.push_back(static_cast<int16_t>(v));
            }
            // Multiples of four: the mean needs no rounding.
            if (c.playedChannels == 1) expected.push_back(static_cast<int16_t>(sum / c.channels));
        }
        ASSERT_TRUE(test::writeSoundFile(home.file(c.name), c.format, c.channels, 8000, samples));
        if ((c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_ULAW) {
            // The values of the phone decoder for the bytes the file holds.
            const auto data = test::readFile(home.file(c.name));
            expected.assign(data.end() - frames, data.end());
            for (size_t i = 0; i < frames; ++i)
                expected[i] = mulawDecode(data[data.size() - frames + i]);
        }
        ::unlink(played().c_str());
        const auto r = run({"play", home.file(c.name)});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(playedBytes(), le16(expected));
    }
}

TEST_F(CliPlay, UsageErrorsAndFilesThatDoNotOpen) {
    test::writeFile(home.file("p.vox"), Bytes(100, 1));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // exact, or empty to check only the status
    } cases[] = {
        {{"play"}, 2, ""},
        {{"play", home.file("p.vox"), "--from", "mp3"}, 2, ""},
        {{"play", home.file("p.vox"), "--from-rate", "44100"}, 2, ""},
        {{"play", home.file("p.vox"), "extra"}, 2, ""},
        {{"devices", "extra"}, 2, ""},
        {{"play", home.file("missing.wav")},
         1,
         home.file("missing.wav") + ": Sorry, cannot open this file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // [Input] naming a wave format leaves a phone file undescribed.
    settings("[Input]\nFormat=1039\n");
    const auto r = run({"play", home.file("p.vox")});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("give --from"), std::string::npos) << r.err;
    EXPECT_TRUE(playedBytes().empty());
}

// The place of a device in the output list of `devices`, counted from 0.
size_t placeIn(const std::string& listing, const std::string& name) {
    const std::string outputs = listing.substr(0, listing.find("Input devices:\n"));
    size_t place = 0;
    for (size_t at = outputs.find('\n') + 1; at < outputs.size();
         at = outputs.find('\n', at) + 1, ++place)
        if (outputs.compare(at + 2, name.size() + 1, name + "\n") == 0) return place;
    return std::string::npos;
}

TEST_F(CliPlay, DeviceNamesTheOutputByNameOrPlace) {
    // The stored device swallows the sound (its file is /dev/null): only --device reaches
    // play.raw.
    settings("[Devices]\nOut=telvane_rec\n");
    const auto listing = run({"devices"});
    ASSERT_EQ(listing.status, 0);
    const size_t place = placeIn(listing.out, "telvane_play");
    ASSERT_NE(place, std::string::npos) << listing.out;
    test::WaveSpec w;
    w.data = test::pattern(3000, 9);
    test::writeFile(home.file("a.wav"), test::makeWave(w));
    struct Case {
        std::string device;
        int status;
        std::string err;
    } cases[] = {
        {"telvane_play", 0, ""},
        {std::to_string(place), 0, ""},
        {"Sound Mapper", 0, ""},
        {"unplugged headset", 2,
         "telvane-cli: No output device \"unplugged headset\"; telvane-cli devices lists them.\n"},
        {"999", 2, "telvane-cli: No output device \"999\"; telvane-cli devices lists them.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ::unlink(played().c_str());
        const auto r = run({"play", home.file("a.wav"), "--device", c.device});
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // The mapper's default device is the test playback device too.
        EXPECT_EQ(playedBytes(), c.status == 0 ? w.data : Bytes{});
    }
}

TEST_F(CliPlay, AFormatTheDeviceCannotPlayIsRefused) {
    test::WaveSpec w;
    w.tag = 0x22;  // a coding nothing here decodes: the devices take PCM only
    w.bits = 8;
    w.fmtSize = 18;
    w.extraChunks = test::chunk("fact", {0, 2, 0, 0});
    w.data = Bytes(512, 0x21);
    test::writeFile(home.file("mulaw.wav"), test::makeWave(w));
    const auto r = run({"play", home.file("mulaw.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, home.file("mulaw.wav") +
                         ": Sorry, the format of this sound file is not supported\nby the "
                         "current wave output device.\n");
    EXPECT_TRUE(playedBytes().empty());
}

TEST_F(CliPlay, InterruptStopsPlaybackCleanly) {
    // A sparse hundred megabytes of A-law: far longer than the test waits.
    const std::string path = home.file("long.vox");
    test::writeFile(path, {});
    ASSERT_EQ(::truncate(path.c_str(), 100 << 20), 0);

    const std::string errPath = home.file("err.txt");
    const pid_t pid =
        test::startCli({"play", path, "--from", "alaw", "--from-rate", "8000"}, env, "", errPath);
    ASSERT_GT(pid, 0);

    // Sound reaches the device only once playback runs, and with it the stop on interrupt.
    struct stat st {};
    for (int i = 0; i < 2000; ++i) {
        if (::stat(played().c_str(), &st) == 0 && st.st_size > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(st.st_size, 0);
    ::kill(pid, SIGINT);
    const int status = test::waitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(test::readText(errPath), "Playback stopped.\n");
    ASSERT_EQ(::stat(played().c_str(), &st), 0);
    EXPECT_LT(st.st_size, off_t{200} << 20);  // stopped before the end
}

}  // namespace
}  // namespace telvane
