#include "platform/file.h"

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "tests/support/test_support.h"

namespace telvane::platform {
namespace {

TEST(TempNames, PrefixedAndCreatedEmptyInTmpdir) {
    test::ScratchDir dir;
    const std::string name = drawTempName();
    ASSERT_FALSE(name.empty());
    EXPECT_EQ(directoryOf(name), dir.path());
    EXPECT_EQ(fileNameOf(name).rfind("VOX", 0), 0u);
    EXPECT_EQ(fileSize(name), 0u);
    EXPECT_NE(drawTempName(), name);
}

TEST(Files, ShortReadsAndWritesAreReported) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a"), test::Bytes(10, 7));
    File f = File::openRead(dir.file("a"));
    uint8_t buf[20];
    EXPECT_EQ(f.read(buf, 20), 10u);
    File full = File::create("/dev/full");
    ASSERT_TRUE(full.isOpen());
    EXPECT_FALSE(full.writeAll(buf, 10));
}

TEST(Files, InjectedFaults) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a"), test::Bytes(100, 7));
    FaultInjector::reset();
    FaultInjector::arm(FaultOp::Read, 2, true);
    File f = File::openRead(dir.file("a"));
    uint8_t buf[40];
    EXPECT_EQ(f.read(buf, 40), 40u);
    EXPECT_EQ(f.read(buf, 40), 20u);
    FaultInjector::arm(FaultOp::Allocate, 1);
    Buffer b;
    EXPECT_FALSE(b.allocate(10));
    EXPECT_TRUE(b.allocate(10));
    FaultInjector::reset();
}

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

TEST(ReplacingOutput, DevicesAreWrittenDirectly) {
    ReplacingOutput out("/dev/null");
    EXPECT_EQ(out.path(), "/dev/null");
    EXPECT_TRUE(out.commit());
}

TEST(Paths, DirectoryOf) {
    EXPECT_EQ(directoryOf("/a/b/c.vox"), "/a/b");
    EXPECT_EQ(directoryOf("/c.vox"), "/");
    EXPECT_EQ(directoryOf("c.vox"), ".");
    EXPECT_EQ(fileNameOf("/a/b/c.vox"), "c.vox");
}

}  // namespace
}  // namespace telvane::platform
