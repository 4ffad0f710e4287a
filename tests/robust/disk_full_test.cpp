// A disk that is full for real: outputs to /dev/full, and temporary files and outputs on a small
// tmpfs (where this machine lets a test mount one).

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "batch/batch_run.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/effect_chain.h"
#include "platform/file.h"
#include "platform/ini_file.h"
#include "sound/open_sound.h"
#include "telephony/dtmf.h"
#include "telephony/indexed_file.h"
#include "tests/batch/batch_fixtures.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Runs conversions, effects, tone saving, grouping, ungrouping, a batch and a settings write
// against storage with no room left, and checks what remains. A test makes the shortage by naming
// /dev/full as the output or by mounting a SmallTmpfs inside the scratch directory, and skips
// itself where the machine does not offer it. TempDirIs moves temporary files onto the tmpfs where
// these are what should run out or must fit. Typical checks are the reported text, the old output
// still in place and listings free of leftovers. A SmallTmpfs is local to its test, so it is
// unmounted before the fixture's scratch directory is destroyed.
std::vector<std::string> entriesOf(const std::string& dir) {
    std::vector<std::string> names;
    // The iterator leaves out . and .. but yields other names with a leading dot, so a hidden side
    // file shows up too.
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// A tmpfs of a few pages on a directory of the scratch directory, gone at the end.
class SmallTmpfs {
  public:
    // A failed mount does not throw: the reason is kept and the directory stays an ordinary one
    // with no size limit of its own, so a test must look at mounted() before it relies on the
    // limit.
    SmallTmpfs(const std::string& dir, const char* size) : dir_(dir) {
        ::mkdir(dir.c_str(), 0755);
        const std::string options = std::string("size=") + size + ",mode=0755";
        if (::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0)
            mounted_ = true;
        else
            reason_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) +
                      "): the test needs root or CAP_SYS_ADMIN";
    }
    ~SmallTmpfs() {
        // MNT_DETACH takes the mount out of the tree at once even if a file on it is still open,
        // where a plain unmount would fail as busy.
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& reason() const { return reason_; }
    std::string file(const std::string& name) const { return dir_ + "/" + name; }
    const std::string& path() const { return dir_; }

  private:
    std::string dir_;
    bool mounted_ = false;
    std::string reason_;
};

// Sets $TMPDIR for as long as it lives.
class TempDirIs {
  public:
    explicit TempDirIs(const std::string& dir) : old_(std::getenv("TMPDIR")) {
        ::setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempDirIs() { ::setenv("TMPDIR", old_.c_str(), 1); }

  private:
    std::string old_;
};

class DiskFull : public ::testing::Test {
  protected:
    std::string wave(const std::string& name, size_t samples) {
        test::WaveSpec w;
        std::vector<int16_t> s(samples);
        // The cast wraps, which gives a sawtooth over the 16-bit range: sample 885 is 32745, and
        // sample 886, 32782 before the cast, becomes -32754.
        for (size_t i = 0; i < samples; ++i) s[i] = static_cast<int16_t>(i * 37);
        w.data = test::samplesToBytes(s);
        test::writeFile(dir.file(name), test::makeWave(w));
        return dir.file(name);
    }
    // Runs a conversion of path (a wave file, or an Oki file at 8000 Hz) to output.
    bool convert(const std::string& path, int outputId, const std::string& output) {
        const OpenResult r = openSoundFile(path, [] {
            return PhoneChoice{PhoneFormat::OkiAdpcm, 8000};
        });
        EXPECT_EQ(r.status, OpenStatus::Ok);
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = outputId;
        p.outputRate = 8000;
        // A fresh host for each conversion, so host.failures holds only the messages of the latest
        // call; the tests compare the whole list.
        host = {};
        host.outputPath = output;
        return RunConversionChain(host, ws, p, sound);
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(DiskFull, OutputsToDevFull) {
    if (!platform::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const std::string in = wave("in.wav", 30000);
    test::writeFile(dir.file("in.vox"), Bytes(20000, 0x42));
    const Bytes waveBytes = test::readFile(in);
    // The expected text depends on the output format: a wave output has its own wording, while the
    // headerless outputs report a temp file although the full place is the output path.
    struct Case {
        std::string input;
        int outputId;
        const char* text;
    } cases[] = {
        {in, ids::kOutALaw, "I2D: Could not write to temp file.\r\nDisk full?"},
        {in, ids::kOutOki, "I2D: Could not write to temp file.\r\nDisk full?"},
        {dir.file("in.vox"), ids::kOutWave, "I2W: Could not write to output file.\r\nDisk full?"},
        {dir.file("in.vox"), ids::kOutLinear16, "I2D: Could not write to temp file.\r\nDisk full?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FALSE(convert(c.input, c.outputId, "/dev/full"));
        EXPECT_EQ(host.failures, std::vector<std::string>{c.text});
        EXPECT_TRUE(dir.tempFiles().empty());
    }
    EXPECT_EQ(test::readFile(in), waveBytes);
    // A writer that finishes by renaming a new file over the target would leave a regular file
    // here, and later users of the device would no longer get a full disk.
    struct stat st {};
    ASSERT_EQ(::stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode)) << "the device was replaced";

    EXPECT_FALSE(platform::writeProfileString("/dev/full", "A", "k", "v"));
}

TEST_F(DiskFull, TemporaryFilesOnAFullTmpfs) {
    SmallTmpfs tmpfs(dir.file("small"), "64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    const auto before = platform::freeSpace(tmpfs.path());
    // Intermediate files of 120000 and 80000 bytes: neither fits.
    const std::string in = wave("in.wav", 60000);
    // Oki ADPCM packs two 4-bit codes into a byte: 20000 bytes decode to 40000 samples, or 80000
    // bytes at 16 bits, and the tmpfs holds 65536.
    test::writeFile(dir.file("in.vox"), Bytes(20000, 0x42));
    struct Case {
        std::string input;
        const char* text;
    } cases[] = {{in, "I2D: Could not write to temp file.\r\nDisk full?"},
                 {dir.file("in.vox"), "D2I: Could not write to temp file.\r\nDisk full?"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        test::writeText(dir.file("out.vox"), "previous");
        {
            // Only the temporary files move to the tmpfs; the output stays in the scratch
            // directory, so the failure expected here is that of the intermediate file.
            TempDirIs tmp(tmpfs.path());
            EXPECT_FALSE(convert(c.input, ids::kOutALaw, dir.file("out.vox")));
        }
        EXPECT_EQ(host.failures, std::vector<std::string>{c.text});
        EXPECT_EQ(test::readText(dir.file("out.vox")), "previous");
        EXPECT_TRUE(entriesOf(tmpfs.path()).empty()) << "left on the tmpfs";
        // A deleted file that is still held open is missing from the listing but keeps its blocks,
        // so the free space must be back at its starting value as well.
        EXPECT_EQ(platform::freeSpace(tmpfs.path()), before);
    }
}

TEST_F(DiskFull, OutputOnAFullTmpfsKeepsTheOldFile) {
    SmallTmpfs tmpfs(dir.file("small"), "64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    const std::string in = wave("in.wav", 60000);
    const std::string out = tmpfs.file("out.wav");
    test::writeText(out, "the old result");
    // 60000 samples need 120000 bytes at 16 bits, nearly twice the 65536 available, so the new
    // result cannot be completed beside the old one.
    EXPECT_FALSE(convert(in, ids::kOutLinear16, out));
    EXPECT_EQ(host.failures,
              std::vector<std::string>{"I2D: Could not write to temp file.\r\nDisk full?"});
    EXPECT_FALSE(convert(in, ids::kOutWave, tmpfs.file("out.wav")));
    EXPECT_EQ(host.failures,
              std::vector<std::string>{"I2W: Could not write to output file.\r\nDisk full?"});
    EXPECT_EQ(test::readText(out), "the old result");
    EXPECT_EQ(entriesOf(tmpfs.path()), std::vector<std::string>{"out.wav"});
    EXPECT_TRUE(dir.tempFiles().empty());

    // A small result still fits, and replaces the old one.
    const std::string small = wave("small.wav", 1000);
    // A-law takes one byte for a sample, so 1000 samples make 1000 bytes. The format comes from
    // the output id, not from the .wav in the name.
    EXPECT_TRUE(convert(small, ids::kOutALaw, tmpfs.file("out.wav"))) << host.failures[0];
    EXPECT_EQ(platform::fileSize(out), 1000u);
}

TEST_F(DiskFull, SettingsOnAFullTmpfsKeepTheOldFile) {
    SmallTmpfs tmpfs(dir.file("small"), "8k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    const std::string ini = tmpfs.file("telvane.ini");
    const std::string old = "[Params]\nVolumeNorm=90\n";
    test::writeText(ini, old);
    // Fill what is left.
    test::writeFile(tmpfs.file("filler"), Bytes(64 * 1024, 0));
    // The value alone, 9000 characters, exceeds the 8192 bytes of the whole tmpfs, so the new file
    // could not fit even without the filler.
    EXPECT_FALSE(platform::writeProfileString(ini, "Directories", "Wave", std::string(9000, 'w')));
    EXPECT_EQ(test::readText(ini), old);
    EXPECT_EQ(entriesOf(tmpfs.path()), (std::vector<std::string>{"filler", "telvane.ini"}));
}

TEST_F(DiskFull, EffectsAndTonesToDevFull) {
    if (!platform::fileExists("/dev/full")) GTEST_SKIP() << "no /dev/full on this machine";
    const OpenResult r = openSoundFile(wave("in.wav", 30000), [] { return PhoneChoice{}; });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    CurrentSound sound = r.sound;
    WorkingSound ws = makeWorkingSound(sound);
    EffectParams p;
    p.effect = Effect::Center;
    host.outputPath = "/dev/full";
    EXPECT_FALSE(RunEffect(host, ws, p, sound));
    EXPECT_EQ(host.failures,
              std::vector<std::string>{"I2W: Could not write to output file.\r\nDisk full?"});
    EXPECT_TRUE(dir.tempFiles().empty());

    for (int formatId : {ids::kOutWave, ids::kOutALaw}) {
        host = {};
        host.outputPath = "/dev/full";
        DtmfRequest request;
        request.digits = "123";
        request.formatId = formatId;
        CurrentSound tones;
        EXPECT_EQ(SaveDtmf(host, request, DtmfParams{}, tones).outcome, DtmfOutcome::EncoderFailed);
        EXPECT_EQ(host.failures.size(), 1u);
        EXPECT_NE(host.failures[0].find("Disk full?"), std::string::npos) << host.failures[0];
        EXPECT_FALSE(tones.loaded);
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

TEST_F(DiskFull, GroupAndUngroupOnAFullTmpfs) {
    SmallTmpfs tmpfs(dir.file("small"), "64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    // Two prompts of 40000 bytes: the indexed file cannot hold both.
    test::writeText(dir.file("s.txt"),
                    "BEGIN SCRIPT\r\n\r\nA\r\na\r\n\r\nB\r\nb\r\n\r\nEND SCRIPT\r\n");
    test::writeFile(dir.file("A.vox"), Bytes(40000, 0x11));
    test::writeFile(dir.file("B.vox"), Bytes(40000, 0x22));
    test::writeText(tmpfs.file("prompts.vap"), "the old indexed file");
    GroupParams g;
    g.scriptPath = dir.file("s.txt");
    g.outputDirectory = tmpfs.path();
    g.rate = 8000;
    g.capacity = 4;
    g.defaultScript = dir.file("prompts.txt");
    g.phoneExtensions = "vox";
    g.indexedExtension = "vap";
    const GroupResult grouped = GroupToIndexed(g);
    EXPECT_FALSE(grouped.ok);
    EXPECT_EQ(grouped.message, "Write error to indexed\r\nfile. Disk full?");
    EXPECT_EQ(test::readText(tmpfs.file("prompts.vap")), "the old indexed file");
    EXPECT_EQ(entriesOf(tmpfs.path()), std::vector<std::string>{"prompts.vap"});

    // Grouped elsewhere, ungrouped onto the tmpfs: the first prompt fits, the second does not.
    g.outputDirectory = dir.path();
    // ASSERT because the ungrouping below reads the prompts.vap made here. Only the output
    // directory has changed, so the same parameters now succeed.
    ASSERT_TRUE(GroupToIndexed(g).ok);
    ::unlink(tmpfs.file("prompts.vap").c_str());
    // One prompt of 40000 bytes leaves at most 25536 of the 65536, too little for the second,
    // whose old file must then survive.
    test::writeText(tmpfs.file("prom0002.vox"), "the old second prompt");
    UngroupParams u;
    u.indexedPath = dir.file("prompts.vap");
    u.outputDirectory = tmpfs.path();
    u.writeScript = true;
    u.phoneExtensions = "vox";
    const UngroupResult ungrouped = UngroupIndexed(u);
    EXPECT_FALSE(ungrouped.ok);
    EXPECT_EQ(ungrouped.message, "Write error to one of the phone\r\nfiles. Disk full?");
    // A failure does not undo earlier prompts: the first one stays, complete.
    EXPECT_EQ(test::readFile(tmpfs.file("prom0001.vox")), Bytes(40000, 0x11));
    EXPECT_EQ(test::readText(tmpfs.file("prom0002.vox")), "the old second prompt");
    // No script appears here either, although writeScript is set.
    EXPECT_EQ(entriesOf(tmpfs.path()), (std::vector<std::string>{"prom0001.vox", "prom0002.vox"}));
}

// Normalising keeps no more than two copies of the sound: the chain's budget for temporary room.
TEST_F(DiskFull, NormalisingFitsInRoomForTwoCopies) {
    // 256k is 262144 bytes: two copies of 100000 fit and leave 62144, so a third copy held at the
    // same time would fail the run.
    SmallTmpfs tmpfs(dir.file("small"), "256k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    const std::vector<int16_t> tone = test::tone(50000, 10000, 2 * M_PI / 0.3);
    test::writeFile(dir.file("in.pcm"), test::samplesToBytes(tone));  // 100000 data bytes
    const OpenResult r = openSoundFile(dir.file("in.pcm"), [] {
        return PhoneChoice{PhoneFormat::Linear16, 8000};
    });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    {
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = ids::kOutWave;
        p.outputRate = 8000;
        p.normalize = true;
        p.volumeNorm = 90;
        host.outputPath = dir.file("converted.wav");
        TempDirIs tmp(tmpfs.path());
        EXPECT_TRUE(RunConversionChain(host, ws, p, sound));
    }
    // gtest evaluates the streamed part only when the check fails, so at(0) is reached only with a
    // message in the list.
    EXPECT_TRUE(host.failures.empty()) << host.failures.at(0);
    {
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        EffectParams p;
        p.effect = Effect::Normalize;
        p.percent = 90;
        host = {};
        host.outputPath = dir.file("normalised.pcm");
        TempDirIs tmp(tmpfs.path());
        EXPECT_TRUE(RunEffect(host, ws, p, sound));
    }
    EXPECT_TRUE(host.failures.empty()) << host.failures.at(0);
    EXPECT_EQ(platform::fileSize(dir.file("normalised.pcm")), 100000u);
    EXPECT_TRUE(entriesOf(tmpfs.path()).empty()) << "left on the tmpfs";
}

TEST_F(DiskFull, BatchOutputsOnAFullTmpfs) {
    SmallTmpfs tmpfs(dir.file("small"), "64k");
    if (!tmpfs.mounted()) GTEST_SKIP() << tmpfs.reason();
    ::mkdir(dir.file("in").c_str(), 0755);
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        test::WaveSpec w;
        w.data = Bytes(50000, 0x40);
        test::writeFile(dir.file(std::string("in/") + name), test::makeWave(w));
    }
    test::writeText(tmpfs.file("b.WAV"), "the old b");
    BatchJob job;
    job.selection = BatchSelection::allFilesOf(dir.file("in"));
    job.outputDir = tmpfs.path();
    job.logPath = dir.file("batch.log");
    job.inputFormatId = ids::kInWave;
    job.conversion.outputFormatId = ids::kOutWave;
    job.conversion.outputRate = 8000;
    job.conversion.center = true;
    job.running.set(true);
    test::TestWindow window;
    const BatchResult r = RunBatch(job, window);
    // At most one result of 50046 bytes fits into 65536, but the check is looser and only rules
    // out that all three are counted.
    EXPECT_LT(r.converted, 3);
    // Whatever is on the tmpfs is whole: a complete result, or the old file.
    for (const std::string& name : entriesOf(tmpfs.path())) {
        ASSERT_NE(name[0], '.') << "a side file was left";
        const Bytes b = test::readFile(tmpfs.file(name));
        // b.WAV may hold its old text, if its conversion failed, or the new result, if that one
        // fitted; both count as whole.
        if (name == "b.WAV" && b == Bytes{'t', 'h', 'e', ' ', 'o', 'l', 'd', ' ', 'b'}) continue;
        // 50000 data bytes and 46 bytes of header; a shorter file would be a cut result under a
        // final name.
        EXPECT_EQ(b.size(), 50046u) << name << " is not complete";
    }
    EXPECT_TRUE(dir.tempFiles().empty());
    const std::string log = test::readText(job.logPath);
    // The log lies outside the tmpfs, so the full disk must not keep its last line from being
    // ended.
    EXPECT_EQ(log.substr(log.size() - 2), "\r\n");
}

}  // namespace
}  // namespace telvane
