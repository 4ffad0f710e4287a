// The INI service against what a write could do to the rest of the file: values and names that
// would read back differently or as other lines.

#include <gtest/gtest.h>

#include "platform/ini_file.h"
#include "tests/support/test_support.h"

namespace telvane::platform {
namespace {

const std::string kFile = "[Directories]\nWave=/w\n\n[Params]\nVolumeNorm=90\n";

// Found by the INI fuzz target (tests/fixtures/fuzz/fuzz_ini/value-with-line-break): a value
// holding a line break was written as it was and read back as lines of their own.
TEST(IniRobust, ValueWithLineBreakIsRefused) {
    IniDocument empty = IniDocument::parse("");
    EXPECT_FALSE(empty.set("\x0f`", ":", std::string("\n\xff\xff\xff\xff\xff")));
    EXPECT_EQ(empty.text(), "");

    for (const char* value : {"/w\n[Params]\nVolumeNorm=1", "a\r\nb", "\n"}) {
        SCOPED_TRACE(value);
        IniDocument ini = IniDocument::parse(kFile);
        EXPECT_FALSE(ini.set("Directories", "Wave", std::string(value)));
        EXPECT_EQ(ini.text(), kFile);
    }
    test::ScratchDir dir;
    const std::string path = dir.file("t.ini");
    test::writeText(path, kFile);
    EXPECT_FALSE(writeProfileString(path, "Directories", "Wave", "x\nVolumeNorm=1"));
    EXPECT_EQ(test::readText(path), kFile);
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST(IniRobust, EveryOtherValueReadsBackAsWritten) {
    const char* values[] = {
        " leading blank", "trailing blank ", "\tboth\t", "\"quoted\"", "\"",
        "\"\"",           "a \"b\"",         "",         "x=y",        "; no comment",
        "[no section]",   "caf\xc3\xa9",     "  ",       "a\rb",       "final CR\r"};
    for (const char* value : values) {
        SCOPED_TRACE(std::string("[") + value + "]");
        IniDocument ini = IniDocument::parse(kFile);
        ASSERT_TRUE(ini.set("Directories", "Wave", std::string(value)));
        ASSERT_TRUE(ini.set("New", "Key", std::string(value)));
        const IniDocument again = IniDocument::parse(ini.text());
        EXPECT_EQ(again.get("Directories", "Wave"), value);
        EXPECT_EQ(again.get("New", "Key"), value);
        EXPECT_EQ(again.get("Params", "VolumeNorm"), "90");
    }
    // Values the file has always held are written as they were.
    IniDocument ini = IniDocument::parse(kFile);
    ini.set("Params", "VolumeNorm", "75");
    ini.set("Directories", "Wave", "/home/user/my waves");
    EXPECT_EQ(ini.text(), "[Directories]\nWave=/home/user/my waves\n\n[Params]\nVolumeNorm=75\n");
}

TEST(IniRobust, NamesThatWouldReadAsOtherLinesAreRefused) {
    struct Case {
        const char* section;
        const char* key;
    } cases[] = {{"Params", "Volume=Norm"},  {"Par]ams", "VolumeNorm"}, {"Params", " VolumeNorm"},
                 {"Params", "VolumeNorm\t"}, {" Params", "VolumeNorm"}, {"Params", ";Key"},
                 {"Params", "#Key"},         {"Params", "[Key"},        {"Params", ""},
                 {"Par\nams", "Key"},        {"Params", "Ke\ry"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        IniDocument ini = IniDocument::parse(kFile);
        EXPECT_FALSE(ini.set(c.section, c.key, std::string("1")));
        EXPECT_FALSE(ini.set(c.section, c.key, std::nullopt));
        EXPECT_EQ(ini.text(), kFile);
    }
}

}  // namespace
}  // namespace telvane::platform
