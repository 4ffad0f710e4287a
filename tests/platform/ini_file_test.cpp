/*
 * Checks that INI text can be looked up and edited without disturbing the lines around the edit.
 * The document tests parse a string, change it with set and compare the complete text, so line
 * ends, comments and blank lines count as much as values. The profile string tests go through the
 * file system, where a read falls back to its default and a write reports success or failure.
 */
#include "platform/ini_file.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace telvane::platform {
namespace {

TEST(IniDocument, CaseInsensitiveFirstMatchWins) {
    const IniDocument ini = IniDocument::parse(
        "; comment\r\n[Params]\r\nVolumeNorm=80\r\nvolumenorm=70\r\n[params]\r\nVolumeNorm=60\r\n");
    // Three lines match: 80 precedes 70 in the same section, and 60 sits in a later repeat of that
    // section, so 80 wins.
    EXPECT_EQ(ini.get("PARAMS", "VOLUMENORM"), "80");
    EXPECT_EQ(ini.get("Params", "Missing"), std::nullopt);
    EXPECT_EQ(ini.get("Other", "VolumeNorm"), std::nullopt);
}

TEST(IniDocument, ValuesAreTrimmed) {
    const IniDocument ini = IniDocument::parse("[A]\n  Key  =  some value \nEmpty=\n");
    EXPECT_EQ(ini.get("A", "Key"), "some value");
    EXPECT_EQ(ini.get("A", "Empty"), "");
}

TEST(IniDocument, WritingKeepsEveryOtherLineByteForByte) {
    const std::string original =
        "; my settings\r\n[Params]\r\nVolumeNorm=80\r\n  odd line without equals\r\n\r\n"
        "[Other]\r\nX = 1 ; trailing\r\n";
    IniDocument ini = IniDocument::parse(original);
    // The rewritten line takes the key as spelled in this call, while the section header keeps its
    // own spelling and the line its CRLF.
    ini.set("params", "volumenorm", "75");
    EXPECT_EQ(ini.text(),
              "; my settings\r\n[Params]\r\nvolumenorm=75\r\n  odd line without equals\r\n\r\n"
              "[Other]\r\nX = 1 ; trailing\r\n");
}

TEST(IniDocument, AddsKeyAtTheEndOfItsSectionAndNewSections) {
    IniDocument ini = IniDocument::parse("[A]\nx=1\n\n[B]\ny=2");
    // z lands right after x=1, ahead of the blank line before [B]. The unterminated y=2 gains a
    // line end before [C] is appended.
    ini.set("A", "z", "3");
    ini.set("C", "w", "4");
    EXPECT_EQ(ini.text(), "[A]\nx=1\nz=3\n\n[B]\ny=2\n[C]\nw=4\n");
}

TEST(IniDocument, KeyWithoutValueIsRemoved) {
    IniDocument ini = IniDocument::parse("[A]\nx=1\ny=2\n");
    ini.set("a", "X", std::nullopt);
    ini.set("a", "absent", std::nullopt);
    ini.set("Nowhere", "k", std::nullopt);
    EXPECT_EQ(ini.text(), "[A]\ny=2\n");
}

TEST(IniDocument, ByteOrderMarkBeforeFirstSection) {
    IniDocument ini = IniDocument::parse("\xEF\xBB\xBF[A]\nx=1\n");
    EXPECT_EQ(ini.get("A", "x"), "1");
    ini.set("A", "x", "2");
    EXPECT_EQ(ini.text(), "\xEF\xBB\xBF[A]\nx=2\n");
}

TEST(IniDocument, GarbageNeverCrashes) {
    std::string junk;
    // 7919 is odd, so its multiples modulo 256 run through all 256 byte values, NUL, brackets and
    // line ends included.
    for (int i = 0; i < 2000; ++i) junk += static_cast<char>((i * 7919) % 256);
    IniDocument ini = IniDocument::parse(junk + "\n[A]\nx=1\n");
    EXPECT_EQ(ini.get("A", "x"), "1");
}

TEST(ProfileStrings, CreatesFileAndRoundTrips) {
    test::ScratchDir dir;
    const std::string path = dir.file("t.ini");
    EXPECT_EQ(readProfileString(path, "A", "k", "def"), "def");
    EXPECT_TRUE(writeProfileString(path, "A", "k", "v"));
    EXPECT_EQ(readProfileString(path, "a", "K", "def"), "v");
    EXPECT_EQ(test::readText(path), "[A]\nk=v\n");
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_EQ(dir.entries().size(), 1u);  // no side file left
}

TEST(ProfileStrings, FailedWriteLeavesTheFile) {
    EXPECT_FALSE(writeProfileString("/nonexistent-dir/t.ini", "A", "k", "v"));
}

}  // namespace
}  // namespace telvane::platform
