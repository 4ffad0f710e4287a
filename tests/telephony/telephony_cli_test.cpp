// telvane-cli dtmf, group and ungroup as a user runs them, and the tones heard by a real decoder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/file.h"
#include "sound/phone_stages.h"
#include "sound/wave_file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// The shell's own lookup decides, so the answer follows the PATH that the later commands will use.
// The name goes into the command unquoted and has to be a plain word.
bool haveTool(const char* name) {
    const std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

// The keys multimon-ng hears in a file of the given type.
std::string decodeDtmf(const std::string& type, const std::string& path) {
    const std::string command =
        "multimon-ng -q -c -a DTMF -t " + type + " '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // This text can match no list of keys, so the comparison in the calling test fails and shows
    // the reason.
    if (pipe == nullptr) return "(popen failed)";
    std::string keys;
    char line[256];
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        const std::string l = line;
        // A decoded key comes as a line like "DTMF: 5". The prefix is six characters long, so the
        // key is at index 6, and the size test keeps that index inside the string. Other output
        // lines are ignored.
        if (l.rfind("DTMF: ", 0) == 0 && l.size() > 6) keys += l[6];
    }
    ::pclose(pipe);
    return keys;
}

// Runs the command line tool with TELVANE_HOME set to the scratch directory, so settings come from
// there and not from the user's own. A test that needs settings writes telvane.ini into that
// directory before calling run.
class TelephonyCli : public ::testing::Test {
  protected:
    void SetUp() override { env = {"TELVANE_HOME=" + dir.path()}; }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

TEST_F(TelephonyCli, DtmfWritesTheToneFile) {
    const auto r = run({"dtmf", "12", dir.file("t.wav"), "--to", "wav", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const WaveReadResult w = readWaveFile(dir.file("t.wav"));
    ASSERT_EQ(w.status, WaveReadStatus::Ok);
    EXPECT_EQ(w.info.format.wBitsPerSample, 8);
    EXPECT_EQ(w.info.dataLength, 10800u);

    const auto p = run({"dtmf", "1,2", dir.file("t.vox"), "--to", "mulaw", "--rate", "8117"});
    ASSERT_EQ(p.status, 0) << p.err;
    // One byte per sample; 500 ms at 8117 Hz is 4058 samples, 150 ms 1217.
    EXPECT_EQ(platform::fileSize(dir.file("t.vox")), 3 * 4058u + 2 * 1217u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(TelephonyCli, DtmfUsageAndFailures) {
    // Each row spoils one thing: a rate its format does not take, an empty key string, an unknown
    // format or a missing --to. Wrong usage ends with status 2, while a failure during the work
    // ends with 1.
    const std::vector<std::vector<std::string>> usage = {
        {"dtmf", "1", dir.file("a.wav"), "--to", "wav", "--rate", "6000"},
        {"dtmf", "1", dir.file("a.wav"), "--to", "wav", "--rate", "16000"},
        {"dtmf", "1", dir.file("a.vox"), "--to", "oki", "--rate", "11025"},
        {"dtmf", "1", dir.file("a.vox"), "--to", "alaw", "--rate", "6053"},
        {"dtmf", "", dir.file("a.wav"), "--to", "wav", "--rate", "8000"},
        {"dtmf", "1", dir.file("a.wav"), "--to", "mp3", "--rate", "8000"},
        {"dtmf", "1", dir.file("a.wav"), "--rate", "8000"},
    };
    for (const auto& args : usage) EXPECT_EQ(run(args).status, 2) << testing::PrintToString(args);
    // Usage has to be refused before the output file is created.
    EXPECT_FALSE(platform::fileExists(dir.file("a.wav")));

    auto r = run({"dtmf", "1", dir.file("no/such/a.wav"), "--to", "wav", "--rate", "8000"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "I2W: Could not create output file.\nDisk full?\n");
    EXPECT_TRUE(dir.tempFiles().empty());

    // The x is character 71, beyond the 63 that are kept, so only the warning about the length may
    // appear. Warnings leave the status at 0.
    r = run(
        {"dtmf", std::string(70, '5') + "x", dir.file("b.wav"), "--to", "wav", "--rate", "8000"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("Only the first 63 characters are used."), std::string::npos);
    EXPECT_EQ(r.err.find("silence"), std::string::npos);  // the x was cut off
    r = run({"dtmf", "1x", dir.file("b.wav"), "--to", "wav", "--rate", "8000"});
    EXPECT_NE(r.err.find("sound as silence"), std::string::npos);
}

struct DecodeCase {
    const char* to;
    const char* rate;
};

TEST_F(TelephonyCli, ARealDecoderHearsEveryKey) {
    if (!haveTool("multimon-ng"))
        GTEST_SKIP() << "multimon-ng is not installed (Debian package multimon-ng, see "
                        "scripts/install-deps)";
    // All sixteen DTMF keys, once each, so a wrong row or column tone shows up as a wrong or
    // missing letter.
    const std::string keys = "123A456B789C*0#D";
    // Its raw input is 16-bit at 22050 Hz: the 8-bit wave's samples widened.
    {
        ASSERT_EQ(run({"dtmf", keys, dir.file("k.wav"), "--to", "wav", "--rate", "22050"}).status,
                  0);
        const WaveReadResult w = readWaveFile(dir.file("k.wav"));
        const Bytes file = test::readFile(dir.file("k.wav"));
        std::vector<int16_t> wide;
        // Samples of an 8-bit wave are unsigned with silence at 128. Taking 128 off and
        // multiplying by 256 maps 128 to 0, 0 to -32768 and 255 to 32512, which all fit in 16
        // bits.
        for (uint32_t i = 0; i < w.info.dataLength; ++i)
            wide.push_back(static_cast<int16_t>((file[w.info.dataOffset + i] - 128) * 256));
        test::writeFile(dir.file("k.raw"), test::samplesToBytes(wide));
        EXPECT_EQ(decodeDtmf("raw", dir.file("k.raw")), keys);
    }
    // Other rates and the phone formats go through sox, which multimon-ng calls itself.
    if (!haveTool("sox")) GTEST_SKIP() << "sox is not installed: only 22050 Hz was decoded";
    const DecodeCase cases[] = {{"wav", "8000"},  {"wav", "8117"},   {"wav", "44100"},
                                {"alaw", "8000"}, {"mulaw", "8117"}, {"oki", "8000"},
                                {"pcm8", "8000"}, {"pcm16", "8117"}};
    for (const DecodeCase& c : cases) {
        // The name depends on the format alone, so the wav rows reuse k.wav and each run replaces
        // the file before it.
        const std::string out = dir.file(std::string("k.") + c.to);
        ASSERT_EQ(run({"dtmf", keys, out, "--to", c.to, "--rate", c.rate}).status, 0) << c.to;
        std::string heard = out;
        // The phone formats are handed to the decoder as samples without a wave header, so they
        // are decoded to raw samples first and then wrapped in a wave for multimon-ng.
        if (std::string(c.to) != "wav") {
            // Decoded by our own phone decoder into a 16-bit wave.
            const PhoneFormat f = std::string(c.to) == "alaw"    ? PhoneFormat::ALaw
                                  : std::string(c.to) == "mulaw" ? PhoneFormat::MuLaw
                                  : std::string(c.to) == "oki"   ? PhoneFormat::OkiAdpcm
                                  : std::string(c.to) == "pcm8"  ? PhoneFormat::Linear8
                                                                 : PhoneFormat::Linear16;
            const uint32_t rate = static_cast<uint32_t>(std::stoul(c.rate));
            // Format and rate come from the table row, and the size from the file just written.
            // The dereference relies on the ASSERT above, which has shown that the command
            // succeeded.
            const SoundInfo s =
                describePhoneFile(f, rate, static_cast<uint32_t>(*platform::fileSize(out)));
            test::RecordingHost host;
            ASSERT_EQ(PhoneDecodeStage(host, s, out, dir.file("decoded.raw")), 1);
            test::WaveSpec spec;
            // The wave must state the rate the tones were made at; with another one they would
            // play at shifted frequencies and not be recognised.
            spec.rate = rate;
            spec.data = test::readFile(dir.file("decoded.raw"));
            heard = dir.file("decoded.wav");
            test::writeFile(heard, test::makeWave(spec));
        }
        EXPECT_EQ(decodeDtmf("wav", heard), keys) << c.to << " at " << c.rate;
    }
}

// Adds a settings file, a two-prompt script with its phone files, and separate output directories
// for grouping and splitting.
class IndexedCli : public TelephonyCli {
  protected:
    void SetUp() override {
        // The base set-up has to run as well, because it fills env; without it the tool would not
        // find the telvane.ini written below.
        TelephonyCli::SetUp();
        std::filesystem::create_directory(dir.file("set"));
        std::filesystem::create_directory(dir.file("idx"));
        std::filesystem::create_directory(dir.file("split"));
        test::writeText(dir.file("telvane.ini"),
                        "[Recording]\nIndexRate=8117\nIndexNr=4\n[Extensions]\nPhone=vox;pcm\n");
        test::writeText(
            dir.file("set/voice.txt"),
            "BEGIN SCRIPT\r\n\r\nHELLO\r\nHello\r\n\r\nBYE\r\nBye\r\n\r\nEND SCRIPT\r\n");
        // The two sounds differ in length and fill byte, so prompts that are swapped or cut show
        // up in sizes and contents.
        test::writeFile(dir.file("set/HELLO.vox"), Bytes(1000, 0x11));
        test::writeFile(dir.file("set/BYE.vox"), Bytes(500, 0x22));
    }
};

TEST_F(IndexedCli, GroupTakesItsDefaultsFromTheSettings) {
    auto r = run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx")});
    ASSERT_EQ(r.status, 0) << r.err;
    // Named after the default prompt script, whatever script was grouped.
    EXPECT_EQ(r.out, dir.file("idx/prompts.vap") + "\n");
    Bytes f = test::readFile(dir.file("idx/prompts.vap"));
    // A header of 24 bytes, a table of 4 entries at 12 bytes each, then sound and text: 1000 + 6
    // for "Hello" and 500 + 4 for "Bye", one byte more than each text's length.
    ASSERT_EQ(f.size(), 24 + 48 + 1006 + 504u);
    // The header starts with the table's capacity, then the rate, then the number of prompts in
    // use. Capacity and rate here are the IndexNr and IndexRate of the settings.
    EXPECT_EQ(test::get32(f, 0), 4u);
    EXPECT_EQ(test::get32(f, 4), 8117u);
    EXPECT_EQ(test::get32(f, 8), 2u);

    r = run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx"), "--rate", "6000",
             "--capacity", "512"});
    ASSERT_EQ(r.status, 0) << r.err;
    f = test::readFile(dir.file("idx/prompts.vap"));
    // The options win over the settings. The table now has room for 512 entries: 24 + 512 * 12 +
    // 1006 + 504 = 7678.
    EXPECT_EQ(f.size(), 7678u);
    EXPECT_EQ(test::get32(f, 4), 6000u);

    r = run({"ungroup", dir.file("idx/prompts.vap"), "--out", dir.file("split"), "--script"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The split files take the first four letters of the indexed file's name and a four-digit
    // number, so prompts.vap gives prom0001. The script keeps the whole name.
    EXPECT_EQ(r.out, dir.file("split/prom0001.vox") + "\n" + dir.file("split/prom0002.vox") + "\n" +
                         dir.file("split/prompts.txt") + "\n");
    // Only the sound comes back; the text stored with it in the indexed file must not end up in
    // the phone file.
    EXPECT_EQ(test::readFile(dir.file("split/prom0002.vox")), Bytes(500, 0x22));
}

TEST_F(IndexedCli, FailuresAndUsageErrors) {
    EXPECT_EQ(run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx"), "--rate", "11025"})
                  .status,
              2);
    EXPECT_EQ(run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx"), "--capacity", "0"})
                  .status,
              2);
    EXPECT_EQ(run({"group", dir.file("set/voice.txt")}).status, 2);
    EXPECT_EQ(run({"ungroup", dir.file("x.vap")}).status, 2);

    // With one of the two phone files gone the group command has to fail as a whole, leaving no
    // indexed file that holds HELLO alone.
    std::filesystem::remove(dir.file("set/BYE.vox"));
    auto r = run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir.file("set/BYE.vox") + ": Could not open one of the phone files.\n");
    EXPECT_FALSE(platform::fileExists(dir.file("idx/prompts.vap")));

    test::writeText(dir.file("set/voice.txt"),
                    "BEGIN SCRIPT\r\n\r\n../HELLO\r\nx\r\n\r\nEND SCRIPT\r\n");
    r = run({"group", dir.file("set/voice.txt"), "--out", dir.file("idx")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("line 3 cannot name a file"), std::string::npos) << r.err;

    r = run({"ungroup", dir.file("none.vap"), "--out", dir.file("split")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, dir.file("none.vap") + ": Cannot open the indexed file.\n");

    // A table entry that points past the end: the rest is extracted, the damage reported.
    Bytes img(24 + 12 * 2, 0);
    // Stores a 32-bit number with its lowest byte first, the order the indexed file uses.
    auto put = [&img](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) img[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, 2);
    put(4, 8000);
    put(8, 2);
    // The table starts at 24. Entry 1 points to 4 bytes at offset 48, just behind the table; entry
    // 2, at 36, points to offset 5000 in a file that is only 52 bytes long.
    put(24, 48);
    put(28, 4);
    put(36, 5000);
    put(40, 4);
    img.resize(img.size() + 4, 7);
    test::writeFile(dir.file("bad.vap"), img);
    r = run({"ungroup", dir.file("bad.vap"), "--out", dir.file("split")});
    // Status 1 although one prompt was extracted: a partial result still counts as a failure, and
    // the output lists just the file that was written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, dir.file("split/bad0001.vox") + "\n");
    EXPECT_NE(r.err.find("Prompt 2: its sound lies beyond the end of the file; skipped."),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("The indexed file is damaged:\nwhat could not be read was skipped."),
              std::string::npos)
        << r.err;

    // An indexed file named like its own first prompt, split into its own directory.
    test::writeFile(dir.file("split/abcd0001.vox"), img);
    // The first four letters "abcd" and the number 0001 give abcd0001.vox, the very file being
    // read. Nothing may be extracted, and the input must keep its bytes.
    r = run({"ungroup", dir.file("split/abcd0001.vox"), "--out", dir.file("split")});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, dir.file("split/abcd0001.vox") +
                         ": A prompt file would be written\nover the indexed file itself.\n");
    EXPECT_EQ(test::readFile(dir.file("split/abcd0001.vox")), img);
}

}  // namespace
}  // namespace telvane
