/*
 * Checks the file layer on real files and devices: temporary names, opening, short and failing
 * transfers, buffering, and output that replaces an old file only on commit. Each buffered File
 * must behave like an unbuffered one except for when a lost write shows, so those tests mix reads,
 * writes, seeks and moves and then look at the bytes on disk. /dev/full gives genuine write
 * errors, while FaultInjector makes a chosen call fail or come up short. The injector's counts and
 * armed faults are shared by all File objects, so the tests that arm it reset it before and after.
 */
#include "platform/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/faults.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane::platform {
namespace {

// The file exists as soon as its name is drawn, which is what keeps a second draw from returning
// the same name. The ScratchDir must be made first, as it decides where the names are drawn.
TEST(TempNames, PrefixedAndCreatedEmptyInTmpdir) {
    test::ScratchDir dir;
    const std::string name = drawTempName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(directoryOf(name), dir.path());
    EXPECT_EQ(fileNameOf(name).rfind("VOX", 0), 0u);
    EXPECT_EQ(fileSize(name), 0u);
    EXPECT_NE(drawTempName(), name);
}

// They hold the user's sounds: only the user may read them, whatever the umask.
TEST(TempNames, OnlyTheOwnerMayReadThem) {
    test::ScratchDir dir;
    // With a mask of 0 the system strips no permission bits, so the 0600 must come from the
    // creating call itself. The mask belongs to the whole process and is put back straight after
    // the draw.
    const mode_t mask = ::umask(0);
    const std::string name = drawTempName();
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Opening a FIFO for reading normally waits for a writer, and /dev/zero never ends, so either
// could hang a caller that expects a sound file. A directory is refused in the same way, with
// EINVAL.
TEST(Files, OpenOrdinaryRefusesFifosAndDevicesAtOnce) {
    test::ScratchDir dir;
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    test::writeText(dir.file("plain"), "abc");
    for (const std::string& path : {dir.file("fifo"), std::string("/dev/zero"), dir.path()}) {
        EXPECT_FALSE(File::openOrdinary(path).isOpen()) << path;
        EXPECT_EQ(errno, EINVAL) << path;
    }
    File plain = File::openOrdinary(dir.file("plain"));
    // Four zero bytes for a three-byte file: the read comes back short and the last zero ends the
    // string.
    char text[4] = {};
    EXPECT_EQ(plain.read(text, 4), 3u);
    EXPECT_STREQ(text, "abc");
    EXPECT_FALSE(File::openOrdinary(dir.file("missing")).isOpen());
}

TEST(Files, ShortReadsAndWritesAreReported) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a"), test::Bytes(10, 7));
    File f = File::openRead(dir.file("a"));
    uint8_t buf[20];
    EXPECT_EQ(f.read(buf, 20), 10u);
    // /dev/full opens normally but refuses each write as if the disk were full. Without buffering,
    // the failure shows in writeAll itself.
    File full = File::create("/dev/full");
    ASSERT_TRUE(full.isOpen());
    EXPECT_FALSE(full.writeAll(buf, 10));
}

TEST(Files, InjectedFaults) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a"), test::Bytes(100, 7));
    FaultInjector::reset();
    // The second read from here on is cut to half of what it asks for: 20 of 40, although 60 bytes
    // are left in the file.
    FaultInjector::arm(FaultOp::Read, 2, true);
    File f = File::openRead(dir.file("a"));
    uint8_t buf[40];
    EXPECT_EQ(f.read(buf, 40), 40u);
    EXPECT_EQ(f.read(buf, 40), 20u);
    // An armed fault strikes once: the first allocation fails and the next one succeeds.
    FaultInjector::arm(FaultOp::Allocate, 1);
    Buffer b;
    EXPECT_FALSE(b.allocate(10));
    EXPECT_TRUE(b.allocate(10));
    FaultInjector::reset();
}

TEST(Files, CreateEmptiesWhatWasThereAndMakesWhatWasNot) {
    test::ScratchDir dir;
    test::writeFile(dir.file("full"), test::Bytes(5000, 9));
    test::writeFile(dir.file("empty"), {});
    for (const char* name : {"full", "empty", "new"}) {
        File f = File::create(dir.file(name));
        ASSERT_TRUE(f.isOpen()) << name;
        EXPECT_EQ(f.size(), 0u) << name;
        uint8_t b[4];
        EXPECT_EQ(f.read(b, 4), 0u) << name;
        // Three bytes over a former 5000 must leave a file of just three, so the old content has
        // to be cut off and not merely overwritten.
        ASSERT_TRUE(f.writeAll("abc", 3)) << name;
        EXPECT_TRUE(f.close()) << name;
        EXPECT_EQ(test::readText(dir.file(name)), "abc") << name;
    }
    // Devices are opened as they are.
    File null = File::create("/dev/null");
    EXPECT_TRUE(null.isOpen());
    EXPECT_TRUE(null.writeAll("x", 1));
    EXPECT_TRUE(null.close());
    // Nothing is created where the directory does not exist.
    EXPECT_FALSE(File::create(dir.file("no/such")).isOpen());
}

// Buffered files: the same results as unbuffered ones, whatever the mix of calls.
TEST(BufferedFiles, ReadsOfEverySizeGiveTheFileAndAShortEnd) {
    test::ScratchDir dir;
    const size_t total = 3 * File::kBufferBytes + 123;
    const test::Bytes content = test::pattern(total);
    test::writeFile(dir.file("a"), content);
    // Small, odd, exactly one block, more than a block; then the rest comes back short.
    const size_t sizes[] = {1, 1024, 1000, File::kBufferBytes, 7, File::kBufferBytes + 5, 2048};
    File f = File::openRead(dir.file("a"));
    f.enableBuffering();
    test::Bytes got;
    for (size_t n : sizes) {
        test::Bytes piece(n);
        ASSERT_EQ(f.read(piece.data(), n), n) << n;
        got.insert(got.end(), piece.begin(), piece.end());
    }
    test::Bytes rest(total);
    // The sizes above add up to 2 × kBufferBytes + 4085, which leaves kBufferBytes - 3962 bytes
    // here. A buffer smaller than 3962 bytes would therefore make the full reads in the loop run
    // past the end.
    const size_t left = total - got.size();
    EXPECT_EQ(f.read(rest.data(), rest.size()), left);
    got.insert(got.end(), rest.begin(), rest.begin() + static_cast<long>(left));
    EXPECT_EQ(got, content);
    EXPECT_EQ(f.read(rest.data(), 10), 0u);
    // A seek drops what was read ahead.
    uint8_t b[4];
    ASSERT_TRUE(f.seek(total - 2));
    EXPECT_EQ(f.read(b, 4), 2u);
    EXPECT_EQ(b[0], content[total - 2]);
    EXPECT_EQ(b[1], content[total - 1]);
    EXPECT_TRUE(f.close());
}

// Runs the same calls on a plain and a buffered file and finally compares the two files byte for
// byte, so a position that buffering gets wrong shows even where no check inside the loop looks.
TEST(BufferedFiles, WritesSeeksAndReadsBackLandWhereUnbufferedOnesDo) {
    test::ScratchDir dir;
    for (bool buffered : {false, true}) {
        const std::string path = dir.file(buffered ? "buffered" : "plain");
        File f = File::create(path);
        ASSERT_TRUE(f.isOpen());
        if (buffered) f.enableBuffering();
        const test::Bytes body = test::pattern(2 * File::kBufferBytes + 10);
        // Header placeholder, small blocks, one block larger than the buffer.
        ASSERT_TRUE(f.writeAll(test::Bytes(8, 0).data(), 8));
        for (size_t at = 0; at < 5000; at += 1000) ASSERT_TRUE(f.writeAll(body.data() + at, 1000));
        ASSERT_TRUE(f.writeAll(body.data() + 5000, body.size() - 5000));
        // The size has to include bytes that are still gathered in the buffer.
        EXPECT_EQ(f.size(), 8 + body.size());
        // Patch the header as a wave writer does, then read a piece back.
        const uint8_t patch[4] = {1, 2, 3, 4};
        ASSERT_TRUE(f.seek(4));
        ASSERT_TRUE(f.writeAll(patch, 4));
        uint8_t back[6];
        ASSERT_EQ(f.read(back, 6), 6u);
        EXPECT_EQ(test::Bytes(back, back + 6), test::Bytes(body.begin(), body.begin() + 6));
        // A write after reading goes where the reading stopped, not where it read ahead to.
        ASSERT_TRUE(f.writeAll(patch, 2));
        ASSERT_TRUE(f.seek(0));
        uint8_t head[16];
        ASSERT_EQ(f.read(head, 16), 16u);
        EXPECT_EQ(test::Bytes(head + 4, head + 8), test::Bytes(patch, patch + 4));
        // The patch filled bytes 4 to 7 and the read took 8 to 13, so the two bytes written next
        // belong at 14 and 15. Had they followed the read-ahead, they would have landed further
        // on.
        EXPECT_EQ(head[14], 1);
        EXPECT_EQ(head[15], 2);
        EXPECT_TRUE(f.close());
    }
    EXPECT_EQ(test::readFile(dir.file("buffered")), test::readFile(dir.file("plain")));
}

// Gathered bytes must move along with the file, in order. Nothing calls close here: the destructor
// of assigned writes out what is left, and the two emptied objects must add nothing, so the file
// is read only after the scope ends.
TEST(BufferedFiles, GatheredWritesSurviveMovesAndDestruction) {
    test::ScratchDir dir;
    const test::Bytes body = test::pattern(3000, 5);
    {
        File f = File::create(dir.file("a"));
        f.enableBuffering();
        ASSERT_TRUE(f.writeAll(body.data(), 1000));
        File moved = std::move(f);
        EXPECT_FALSE(f.isOpen());
        ASSERT_TRUE(moved.writeAll(body.data() + 1000, 1000));
        File assigned;
        assigned = std::move(moved);
        ASSERT_TRUE(assigned.writeAll(body.data() + 2000, 1000));
    }
    EXPECT_EQ(test::readFile(dir.file("a")), body);
}

// A buffered write that returns true has only been accepted, so a caller learns of the loss from a
// later call or from close, whose result must be checked. Once a flush has failed, the failure
// sticks to the file.
TEST(BufferedFiles, LostWritesFailTheNextCallsAndTheClose) {
    uint8_t buf[100] = {};
    // Gathered, so the device's refusal shows at the close.
    {
        File full = File::create("/dev/full");
        ASSERT_TRUE(full.isOpen());
        full.enableBuffering();
        EXPECT_TRUE(full.writeAll(buf, 100));
        EXPECT_FALSE(full.close());
    }
    // The flush at a seek fails: the next write, read and the close say so.
    {
        File full = File::create("/dev/full");
        full.enableBuffering();
        EXPECT_TRUE(full.writeAll(buf, 100));
        full.seek(0);
        EXPECT_EQ(full.write(buf, 10), 0u);
        EXPECT_EQ(full.read(buf, 10), 0u);
        EXPECT_FALSE(full.close());
    }
    // The buffer fills: the write that needs the room fails.
    {
        File full = File::create("/dev/full");
        full.enableBuffering();
        // One such block fits in the buffer, but two exceed it, so the second call has to write
        // the first block out and meets the refusal.
        test::Bytes block(File::kBufferBytes / 2 + 1);
        EXPECT_TRUE(full.writeAll(block.data(), block.size()));
        EXPECT_FALSE(full.writeAll(block.data(), block.size()));
        EXPECT_FALSE(full.close());
    }
    // A block larger than the buffer fails at once.
    {
        File full = File::create("/dev/full");
        full.enableBuffering();
        test::Bytes block(File::kBufferBytes + 1);
        EXPECT_FALSE(full.writeAll(block.data(), block.size()));
    }
}

// Calls are counted at read and write, not where the buffer meets the system, so an armed call
// number means the same with and without buffering. The hundred-byte calls here mostly touch
// memory only, yet each one counts.
TEST(BufferedFiles, EveryCallCountsAndTakesItsInjectedFault) {
    test::ScratchDir dir;
    test::writeFile(dir.file("in"), test::pattern(10000));
    uint8_t buf[100];
    FaultInjector::reset();
    File in = File::openRead(dir.file("in"));
    File out = File::create(dir.file("out"));
    in.enableBuffering();
    out.enableBuffering();
    FaultInjector::arm(FaultOp::Read, 3);
    FaultInjector::arm(FaultOp::Write, 5, true);
    size_t reads[10], writes[10];
    for (int i = 0; i < 10; ++i) {
        reads[i] = in.read(buf, 100);
        writes[i] = out.write(buf, 100);
    }
    EXPECT_EQ(FaultInjector::calls(FaultOp::Read), 10);
    EXPECT_EQ(FaultInjector::calls(FaultOp::Write), 10);
    FaultInjector::reset();
    EXPECT_EQ(reads[2], 0u);
    EXPECT_EQ(reads[3], 100u);
    EXPECT_EQ(writes[4], 50u);
    EXPECT_EQ(writes[5], 100u);
    EXPECT_TRUE(out.close());
    // Nine full writes and the halved fifth one make 9 × 100 + 50 = 950 bytes. Unlike a failed
    // flush, an injected short write does not stick: the next write and the close succeed.
    EXPECT_EQ(fileSize(dir.file("out")), 950u);
}

// An output path may name a device such as /dev/null, which clearing up after a run must not
// delete. Only the ordinary file is removed.
TEST(Files, RemoveOutputLeavesDevicesAndDirectories) {
    test::ScratchDir dir;
    EXPECT_FALSE(removeOutput("/dev/null"));
    EXPECT_FALSE(removeOutput(dir.path()));
    test::writeFile(dir.file("x"), {1});
    EXPECT_TRUE(removeOutput(dir.file("x")));
}

TEST(ReplacingOutput, OldFileStaysUntilCommit) {
    test::ScratchDir dir;
    test::writeText(dir.file("out"), "old");
    {
        // This object goes out of scope without a commit, so its new text is thrown away. The
        // single directory entry afterwards shows that the work file went too.
        ReplacingOutput out(dir.file("out"));
        EXPECT_NE(out.path(), dir.file("out"));
        test::writeText(out.path(), "new");
        EXPECT_EQ(test::readText(dir.file("out")), "old");
    }
    EXPECT_EQ(test::readText(dir.file("out")), "old");
    EXPECT_EQ(dir.entries().size(), 1u);
    {
        ReplacingOutput out(dir.file("out"));
        test::writeText(out.path(), "new");
        EXPECT_TRUE(out.commit());
    }
    EXPECT_EQ(test::readText(dir.file("out")), "new");
    EXPECT_EQ(dir.entries().size(), 1u);
}

// A device cannot be swapped for a finished file, so path() is the device itself and commit has
// nothing to replace.
TEST(ReplacingOutput, DevicesAreWrittenDirectly) {
    ReplacingOutput out("/dev/null");
    EXPECT_EQ(out.path(), "/dev/null");
    EXPECT_TRUE(out.commit());
}

// The root keeps its slash, and a bare name gives "." rather than an empty string, so the result
// always names a directory in these cases.
TEST(Paths, DirectoryOf) {
    EXPECT_EQ(directoryOf("/a/b/c.vox"), "/a/b");
    EXPECT_EQ(directoryOf("/c.vox"), "/");
    EXPECT_EQ(directoryOf("c.vox"), ".");
    EXPECT_EQ(fileNameOf("/a/b/c.vox"), "c.vox");
}

}  // namespace
}  // namespace telvane::platform
