/*
 * Runs grouping (a script and its phone files packed into one indexed file) and ungrouping (the
 * reverse) on real files in a scratch directory, and checks bytes, messages and what is left on
 * disk. The Indexed fixture writes a script with its phone files and hands params to
 * GroupToIndexed; the Ungroup fixture takes files built by hand with Image, so their tables can be
 * spoiled, and hands them to UngroupIndexed. Failures come from platform::FaultInjector, whose
 * state is shared by the whole process and must be reset between runs, and stops come from a
 * StopAtBlock host. A last round trip joins both directions and compares the two indexed files
 * byte for byte.
 */
#include "telephony/indexed_file.h"

#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>

#include "platform/faults.h"
#include "platform/file.h"
#include "telephony/prompt_script.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

// Counts the directories opened, to show how often a job reads one.
namespace {
// Counts for the whole process, including directories the tests list themselves, so a test must
// take the value before a run and look at the difference.
std::atomic<int> gDirectoryOpens{0};
}  // namespace

// The standard library opens a directory as a descriptor first.
extern "C" DIR* fdopendir(int fd) {
    using Open = DIR* (*)(int);
    // This definition hides the C library's own, so calling fdopendir by name here would recurse
    // without end. RTLD_NEXT asks for the next definition in search order, and the static keeps
    // the lookup to the first call.
    static const Open real = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "fdopendir"));
    ++gDirectoryOpens;
    return real(fd);
}

namespace telvane {
namespace {

using test::Bytes;
using test::get32;
using test::ScratchDir;

// One prompt as writeSet lays it down: name and text go into the script, data into a phone file of
// its own.
struct Prompt {
    std::string name;  // as written in the script
    Bytes data;
    std::string text;
};

// Directory iteration has no defined order, so listings go through here before they are compared
// with a fixed list. The argument is taken by value, which leaves the caller's vector as it was.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Fixture for grouping: phone files and script live in in/, the result goes to out/. Keeping them
// apart lets a test list out/ and see at once whether a run left something besides the indexed
// file.
class Indexed : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directory(dir.file("in"));
        std::filesystem::create_directory(dir.file("out"));
        params.scriptPath = dir.file("in/script.txt");
        params.outputDirectory = dir.file("out");
        params.rate = 8000;
        // The table takes 12 bytes for each possible prompt, used or not, so with 512 the first
        // sound begins at 24 + 12 * 512 = 6168. Several expected sizes and offsets below rest on
        // this value.
        params.capacity = 512;
        params.defaultScript = dir.file("prompts.txt");
        params.phoneExtensions = "vox;pcm";
        params.indexedExtension = "vap";
    }
    // An armed fault outlives the test that armed it, since the injector is static, and would
    // otherwise strike in whichever test runs next.
    void TearDown() override { platform::FaultInjector::reset(); }

    // Writes the script and, for each prompt, its phone file (name upper-cased unless asked).
    void writeSet(const std::vector<Prompt>& prompts, bool upperFiles = true) {
        // Lines end in CR LF, and a blank line closes each prompt. There is no "--" line after the
        // text, unlike in the scripts Ungroup writes; Group reads both forms.
        std::string s = "BEGIN SCRIPT\r\n\r\n";
        for (const Prompt& p : prompts) {
            s += p.name + "\r\n" + p.text + "\r\n\r\n";
            std::string file = p.name;
            // Just the name is raised, not the extension: "Hello" becomes HELLO.vox. That is the
            // spelling Group tries first, so sets written this way need no search through the
            // directory.
            if (upperFiles) std::transform(file.begin(), file.end(), file.begin(), ::toupper);
            test::writeFile(dir.file("in/" + file + ".vox"), p.data);
        }
        s += "END SCRIPT\r\n";
        test::writeText(params.scriptPath, s);
    }
    // The name is that of params.defaultScript, prompts.txt, with the indexed extension. A test
    // that changes either field has to work out its own path.
    std::string outFile() const { return dir.file("out/prompts.vap"); }

    ScratchDir dir;
    GroupParams params;
};

// Pins the whole layout with two prompts. The sounds start at 6168; Hello takes 1000 bytes to
// 7168, its text with the zero byte 6 more to 7174, BYE 500 to 7674 and its text 4, which ends the
// file at 7678.
TEST_F(Indexed, GroupLaysOutHeaderTableDataAndTexts) {
    const Bytes hello = test::pattern(1000, 1), bye = test::pattern(500, 9);
    writeSet({{"Hello", hello, "Hello"}, {"BYE", bye, "Bye"}});
    const GroupResult r = GroupToIndexed(params);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.closeDialog);
    EXPECT_EQ(r.count, 2u);
    EXPECT_EQ(r.indexedPath, outFile());
    const Bytes f = test::readFile(outFile());
    ASSERT_EQ(f.size(), 7678u);
    EXPECT_EQ(get32(f, 0), 512u);
    EXPECT_EQ(get32(f, 4), 8000u);
    EXPECT_EQ(get32(f, 8), 2u);
    for (size_t at = 12; at < 24; at += 4) EXPECT_EQ(get32(f, at), 0u);
    // Entry i sits at 24 + 12 * i and holds the sound's offset, the sound's length and the text's
    // offset, in that order. The text has no length of its own; its zero byte ends it.
    EXPECT_EQ(get32(f, 24), 6168u);
    EXPECT_EQ(get32(f, 28), 1000u);
    EXPECT_EQ(get32(f, 32), 7168u);
    EXPECT_EQ(get32(f, 36), 7174u);
    EXPECT_EQ(get32(f, 40), 500u);
    EXPECT_EQ(get32(f, 44), 7674u);
    // The two used entries end at 24 + 2 * 12 = 48, and the rest of the table up to 6168 must be
    // zero, which is how an empty entry is told from a used one. ASSERT stops at the first bad
    // byte instead of reporting thousands.
    for (size_t at = 48; at < 6168; ++at) ASSERT_EQ(f[at], 0) << at;
    EXPECT_TRUE(std::equal(hello.begin(), hello.end(), f.begin() + 6168));
    // The explicit length 6 keeps the zero byte in the expected string; built from the literal
    // alone it would stop after "Hello" and the comparison would fail.
    EXPECT_EQ(std::string(f.begin() + 7168, f.begin() + 7174), std::string("Hello\0", 6));
    EXPECT_TRUE(std::equal(bye.begin(), bye.end(), f.begin() + 7174));
    EXPECT_EQ(std::string(f.begin() + 7674, f.end()), std::string("Bye\0", 4));
}

// Just the base name of the default script counts: /somewhere need not exist, and the result still
// lands in the output directory.
TEST_F(Indexed, GroupNamesTheFileAfterTheDefaultScript) {
    writeSet({{"A", test::pattern(10, 0), "a"}});
    params.defaultScript = "/somewhere/voicemail.txt";
    params.indexedExtension = "idx";
    const GroupResult r = GroupToIndexed(params);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.indexedPath, dir.file("out/voicemail.idx"));
    EXPECT_TRUE(platform::fileExists(dir.file("out/voicemail.idx")));
    // Without a default script the grouped one names it.
    params.defaultScript.clear();
    EXPECT_EQ(groupOutputPath(params), dir.file("out/script.idx"));
}

// With upperFiles false the files keep the script's spelling, hello.vox and Mixed.vox, so the
// upper-cased names HELLO.vox and MIXED.vox are not there and Group has to match without regard to
// case.
TEST_F(Indexed, GroupFindsPhoneFilesWhateverTheirCase) {
    writeSet({{"hello", test::pattern(20, 3), "h"}, {"Mixed", test::pattern(30, 4), "m"}}, false);
    const GroupResult r = GroupToIndexed(params);
    ASSERT_TRUE(r.ok) << r.message << " " << r.detail;
    EXPECT_EQ(test::readFile(outFile()).size(), 24 + 12 * 512 + 20 + 2 + 30 + 2u);
}

TEST_F(Indexed, GroupReadsTheDirectoryOnceForAnyNumberOfLowerCaseFiles) {
    std::vector<Prompt> prompts;
    for (int i = 0; i < 60; ++i)
        prompts.push_back(
            {"p" + std::to_string(i), test::pattern(8, static_cast<uint8_t>(i)), "t"});
    // None of the 60 files has the upper-cased name tried first, so each prompt needs the
    // directory listing. Reading it anew for each would show up as 60 opens.
    writeSet(prompts, false);
    // Other spellings: the name as given wins, else the first in name order.
    test::writeFile(dir.file("in/P0.VOX"), test::pattern(3, 99));
    // Prompt p1 now has three candidates of different lengths, so the length in the table tells
    // which was taken: 8 for p1.vox, 5 for P1.vox, 4 for P1.VOX. P1.vox wins as the exact name
    // looked for, although P1.VOX sorts before it.
    test::writeFile(dir.file("in/P1.vox"), test::pattern(5, 98));
    test::writeFile(dir.file("in/P1.VOX"), test::pattern(4, 97));
    const int before = gDirectoryOpens;
    const GroupResult r = GroupToIndexed(params);
    // Checked before the run's own result, and before the test does more work that could open
    // directories and blur the difference.
    EXPECT_LE(gDirectoryOpens - before, 1);
    ASSERT_TRUE(r.ok) << r.message << " " << r.detail;
    EXPECT_EQ(r.count, 60u);
    const Bytes file = test::readFile(outFile());
    EXPECT_EQ(get32(file, 24 + 4), 3u);  // P0.VOX sorts before p0.vox
    EXPECT_EQ(get32(file, 36 + 4), 5u);  // P1.vox as given
    EXPECT_EQ(get32(file, 48 + 4), 8u);  // p2.vox
}

struct GroupFailureCase {
    const char* what;
    std::string script;   // empty: the standard two-prompt set
    const char* message;  // or a part of it
    bool closes;
};

// Most of these scripts begin with a sound prompt A, so the fault is met after Group already has
// something it could store. The old file must survive each refusal, and out/ must hold nothing
// else, which also rules out a forgotten temporary file.
TEST_F(Indexed, GroupRefusalsLeaveNoFileAndKeepAnOldOne) {
    const std::string head = "BEGIN SCRIPT\r\n\r\nA\r\nText\r\n\r\n";
    const GroupFailureCase cases[] = {
        {"a missing phone file", head + "MISSING\r\nx\r\n\r\nEND SCRIPT\r\n",
         "Could not open one of the phone files.", false},
        {"a late grammar fault", head + "B\r\nText\r\n\nEND SCRIPT\r\n", "Prompt file is corrupt.",
         false},
        {"no END SCRIPT", head, "Prompt file is corrupt.", false},
        {"no prompt", "BEGIN SCRIPT\r\n\r\nEND SCRIPT\r\n", "The prompt file is empty.", false},
        {"not a script", "hello\r\n", "This is not a prompt file.", false},
        {"a name with a path", head + "../A\r\nx\r\n\r\nEND SCRIPT\r\n", "cannot name a file",
         false},
        {"an empty name", head + "\r\nx\r\n\r\nEND SCRIPT\r\n", "cannot name a file", false},
        {"a stray CR", head + "A\r\r\nx\r\n\r\nEND SCRIPT\r\n", "cannot name a file", false},
        {"a directory as phone file", head + "DIR\r\nx\r\n\r\nEND SCRIPT\r\n",
         "Could not open one of the phone files.", false},
        {"a text beyond 143 characters",
         head + "B\r\n" + std::string(144, 't') + "\r\n\r\nEND SCRIPT\r\n",
         "longer\r\nthan 143 characters.", false},
    };
    test::writeFile(dir.file("in/A.vox"), test::pattern(100, 1));
    test::writeFile(dir.file("in/B.vox"), test::pattern(100, 2));
    // A directory with the right name exists but cannot serve as a phone file; it must be refused
    // with the same message as a missing one.
    std::filesystem::create_directory(dir.file("in/DIR.vox"));
    for (const GroupFailureCase& c : cases) {
        // Written anew for each case, so that one case which replaced the file cannot make the
        // following ones fail too.
        test::writeText(outFile(), "old indexed file");
        test::writeText(params.scriptPath, c.script);
        const GroupResult r = GroupToIndexed(params);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_NE(r.message.find(c.message), std::string::npos) << c.what << ": " << r.message;
        EXPECT_EQ(r.closeDialog, c.closes) << c.what;
        EXPECT_EQ(test::readText(outFile()), "old indexed file") << c.what;
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
            out.push_back(e.path().filename());
        EXPECT_EQ(out, std::vector<std::string>{"prompts.vap"}) << c.what;
    }
    // The phone file named in the refusal is the one that failed.
    test::writeText(params.scriptPath, head + "MISSING\r\nx\r\n\r\nEND SCRIPT\r\n");
    EXPECT_EQ(GroupToIndexed(params).detail, dir.file("in/MISSING.vox"));
}

// The limit is inclusive: three prompts are refused at capacity 2 and accepted at 3, where the
// table is exactly full. The file is then 24 + 3 * 12 + 3 * 12 = 96 bytes, since each prompt
// brings 10 bytes of sound and 2 of text.
TEST_F(Indexed, GroupRefusesMorePromptsThanTheTableHolds) {
    writeSet({{"A", test::pattern(10, 0), "a"},
              {"B", test::pattern(10, 1), "b"},
              {"C", test::pattern(10, 2), "c"}});
    params.capacity = 2;
    GroupResult r = GroupToIndexed(params);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.closeDialog);
    EXPECT_EQ(r.message,
              "The prompt file lists more prompts than\r\nthe indexed file can hold (2).");
    EXPECT_FALSE(platform::fileExists(outFile()));
    params.capacity = 3;
    r = GroupToIndexed(params);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(test::readFile(outFile()).size(), 24 + 36 + 3 * 12u);
    // The two values just outside the allowed range, one below 1 and one above 65535. The file
    // from the successful run is still there, so only the result is looked at here.
    for (const uint32_t bad : {0u, 65536u}) {
        params.capacity = bad;
        r = GroupToIndexed(params);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Max. nr. of prompts must be\r\nbetween 1 and 65535.");
    }
}

// Memory, creation and write failures close the dialog, while a script or phone file that cannot
// be used leaves it open, as in the refusals above. The 40000-byte prompt makes the run go through
// several reads and writes.
TEST_F(Indexed, GroupFailuresThatCloseTheDialog) {
    writeSet({{"A", test::pattern(40000, 0), "a"}, {"B", test::pattern(10, 1), "b"}});
    // The transfer buffer, then the script's own memory.
    for (const long n : {1L, 2L}) {
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(platform::FaultOp::Allocate, n);
        const GroupResult r = GroupToIndexed(params);
        EXPECT_EQ(r.message, "Not enough memory left to run this function.") << n;
        EXPECT_TRUE(r.closeDialog);
    }
    // Clears the last armed allocation fault; the runs that follow are meant to fail for their
    // paths alone.
    platform::FaultInjector::reset();
    GroupParams noDir = params;
    noDir.outputDirectory = dir.file("no/such/dir");
    GroupResult r = GroupToIndexed(noDir);
    EXPECT_EQ(r.message, "Cannot create indexed\r\nfile. Disk full?");
    EXPECT_TRUE(r.closeDialog);

    // The script that cannot be opened keeps the dialog open.
    GroupParams noScript = params;
    noScript.scriptPath = dir.file("in/none.txt");
    r = GroupToIndexed(noScript);
    EXPECT_EQ(r.message, "Cannot open the prompt file.");
    EXPECT_FALSE(r.closeDialog);

    // Every write in turn, failed or short.
    platform::FaultInjector::reset();
    // This run has two uses: its file is the one each failing run must leave untouched, and its
    // number of writes tells the loop how many places there are to fail. The reset just before
    // makes the count cover this run alone.
    ASSERT_TRUE(GroupToIndexed(params).ok);
    const Bytes good = test::readFile(outFile());
    const long writes = platform::FaultInjector::calls(platform::FaultOp::Write);
    // Guards the loop below: if the count were zero or tiny, the loop would pass while testing
    // next to nothing.
    ASSERT_GT(writes, 6);
    for (long n = 1; n <= writes; ++n) {
        // A write can fail outright or store fewer bytes than asked. Both must end in the same
        // message, or a cut file could take the place of the good one.
        for (const bool shortResult : {false, true}) {
            platform::FaultInjector::reset();
            platform::FaultInjector::arm(platform::FaultOp::Write, n, shortResult);
            r = GroupToIndexed(params);
            EXPECT_EQ(r.message, "Write error to indexed\r\nfile. Disk full?") << n;
            EXPECT_TRUE(r.closeDialog);
            EXPECT_EQ(test::readFile(outFile()), good) << n;
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.file("out")),
                                    std::filesystem::directory_iterator()),
                      1)
                << n;
        }
    }
    // A phone file whose read fails is not stored cut.
    platform::FaultInjector::reset();
    // The third read of the run falls into A.vox, as the expected detail shows. If the number of
    // reads made for the script changes, this number has to follow.
    platform::FaultInjector::arm(platform::FaultOp::Read, 3);
    r = GroupToIndexed(params);
    EXPECT_EQ(r.message, "Could not read one of the phone files.");
    EXPECT_EQ(r.detail, dir.file("in/A.vox"));
    EXPECT_EQ(test::readFile(outFile()), good);
}

// An indexed file made by hand.
struct Image {
    // Set the capacity before the first add(), which reserves the table from it; with 8 the first
    // sound starts at 24 + 12 * 8 = 120. build() writes one entry per prompt from byte 24 on, so
    // more than capacity prompts would overwrite the first sound.
    uint32_t capacity = 8;
    uint32_t rate = 8000;
    // Kept apart from entries.size(), so that a test can make the header claim more prompts than
    // there are, such as 40000 for three.
    uint32_t count = 0;
    std::vector<IndexEntry> entries;
    Bytes bytes;

    // Appends a prompt and its text; textless when text is nullptr.
    void add(const Bytes& data, const char* text) {
        if (bytes.empty()) bytes.resize(24 + 12 * capacity, 0);
        IndexEntry e;
        e.dataOffset = static_cast<uint32_t>(bytes.size());
        e.dataLength = static_cast<uint32_t>(data.size());
        bytes.insert(bytes.end(), data.begin(), data.end());
        // An empty string and nullptr differ: "" still stores one zero byte and gets an offset,
        // while nullptr leaves textOffset at its default and adds no byte.
        if (text != nullptr) {
            e.textOffset = static_cast<uint32_t>(bytes.size());
            bytes.insert(bytes.end(), text, text + std::strlen(text) + 1);
        }
        entries.push_back(e);
        ++count;
    }
    Bytes build() const {
        // Works on a copy, so build() changes nothing in the image and entries may be altered
        // between add() and build() without moving the sounds.
        Bytes b = bytes;
        if (b.empty()) b.resize(24 + 12 * capacity, 0);
        // Stores the lowest byte first: 512, which is 0x200, becomes 00 02 00 00.
        auto put = [&b](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put(0, capacity);
        put(4, rate);
        put(8, count);
        for (size_t i = 0; i < entries.size(); ++i) {
            put(24 + 12 * i, entries[i].dataOffset);
            put(28 + 12 * i, entries[i].dataLength);
            put(32 + 12 * i, entries[i].textOffset);
        }
        return b;
    }
};

// Fixture for ungrouping: the indexed file is put beside out/, not in it, so that listing out/
// shows just what the run wrote or what a test placed there.
class Ungroup : public ::testing::Test {
  protected:
    void SetUp() override { std::filesystem::create_directory(dir.file("out")); }
    void TearDown() override { platform::FaultInjector::reset(); }
    // The file name matters as well as the bytes, because its first four characters become the
    // prefix of the prompt files and its base name that of the script. This form passes no host;
    // tests that stop a run call UngroupIndexed themselves.
    UngroupResult ungroup(const Bytes& file, const std::string& name = "GREETING.VAP",
                          bool script = true) {
        test::writeFile(dir.file(name), file);
        UngroupParams p;
        p.indexedPath = dir.file(name);
        p.outputDirectory = dir.file("out");
        p.writeScript = script;
        p.phoneExtensions = "vox;pcm";
        return UngroupIndexed(p);
    }
    std::vector<std::string> outEntries() const {
        std::vector<std::string> v;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
            v.push_back(e.path().filename());
        return sorted(v);
    }
    ScratchDir dir;
};

// Files are numbered by table position from 1, not by how many were written: the emptied fourth
// entry leaves a gap between GREE0003 and GREE0005. Its sound and text stay in the file's bytes
// but nothing refers to them.
TEST_F(Ungroup, NumberedFilesSkippedEntriesAndTheScript) {
    Image img;
    img.add(test::pattern(100, 1), "Welcome. Please hold the line.");
    img.add(test::pattern(50, 2), nullptr);
    img.add(test::pattern(70, 3), "");
    img.add(test::pattern(10, 4), "gone");
    img.add(test::pattern(30, 5), "Fifth");
    img.entries[3] = {};  // no prompt in entry 3
    const UngroupResult r = ungroup(img.build());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(outEntries(),
              (std::vector<std::string>{"GREE0001.vox", "GREE0002.vox", "GREE0003.vox",
                                        "GREE0005.vox", "GREETING.txt"}));
    EXPECT_EQ(test::readFile(dir.file("out/GREE0002.vox")), test::pattern(50, 2));
    EXPECT_EQ(test::readFile(dir.file("out/GREE0005.vox")), test::pattern(30, 5));
    // The script must tell a missing text from an empty one: prompt 2 has "--" where its text
    // would be, prompt 3 an empty line. The "--" after that closes the prompt in both cases.
    EXPECT_EQ(test::readText(dir.file("out/GREETING.txt")),
              "BEGIN SCRIPT\r\n\r\n"
              "GREE0001\r\nWelcome. Please hold the line.\r\n--\r\n\r\n"
              "GREE0002\r\n--\r\n--\r\n\r\n"
              "GREE0003\r\n\r\n--\r\n\r\n"
              "GREE0005\r\nFifth\r\n--\r\n\r\n"
              "END SCRIPT\r\n");
    // Four prompt files and the script.
    EXPECT_EQ(r.written.size(), 5u);
}

TEST_F(Ungroup, ShortNamesAndNoScript) {
    Image img;
    img.add(test::pattern(5, 1), "x");
    const UngroupResult r = ungroup(img.build(), "AB.VAP", false);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(outEntries(), std::vector<std::string>{"AB0001.vox"});
    // The prefix is at most four characters, with the case kept and short names used whole.
    // Characters are counted, not bytes: the accented name holds four characters in six bytes, and
    // a cut after four bytes would shorten it.
    EXPECT_EQ(ungroupPrefix("/x/y/greeting.vap"), "gree");
    EXPECT_EQ(ungroupPrefix("/x/AB.VAP"), "AB");
    EXPECT_EQ(ungroupPrefix("/x/\xc3\xa9t\xc3\xa9s.vap"), "\xc3\xa9t\xc3\xa9s");
    EXPECT_EQ(ungroupPrefix("/x/\xc3\xa9t\xc3\xa9sxyz.vap"), "\xc3\xa9t\xc3\xa9s");
    EXPECT_EQ(ungroupPrefix("/x/abcd\xc3\xa9.vap"), "abcd");
    Settings s;
    s.promptText = "/home/u/voice/prompts.txt";
    EXPECT_EQ(ungroupParamsFrom(s).outputDirectory, "/home/u/voice");
}

// A text holding CR LF could end its own prompt, add one named EVIL and close the script early.
// Line breaks therefore become spaces, with a note for each prompt concerned, and the run still
// counts as a success.
TEST_F(Ungroup, TextsCannotAddLinesToTheScript) {
    Image img;
    img.add(test::pattern(5, 1), "one\r\n\r\nEVIL\r\nx\r\n\r\nEND SCRIPT");
    img.add(test::pattern(5, 2), "two\nlines");
    const UngroupResult r = ungroup(img.build());
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.notes.size(), 2u);
    EXPECT_EQ(r.notes[0], "Prompt 1: line breaks in its text were written as spaces.");
    // Reading the script back is the real proof: it must hold exactly the two prompts of the file,
    // whatever their texts contain.
    const auto parsed = ParsePromptScript(dir.file("out/GREETING.txt"), ScriptUse::Group);
    ASSERT_TRUE(parsed.ok) << parsed.message;
    ASSERT_EQ(parsed.script.prompts.size(), 2u);
    EXPECT_EQ(parsed.script.prompts[0].name, "GREE0001");
    EXPECT_EQ(parsed.script.prompts[1].text, "two lines");
}

// One kind of damage and what can still be saved from a file of three good prompts. It is done by
// altering the image before it is built, by cutting the built bytes, or both.
struct Damage {
    const char* what;
    void (*spoil)(Image&);
    size_t keepFile;                 // bytes of the built image to keep; 0 for all
    std::vector<std::string> files;  // prompt files expected
    const char* note;                // part of the note
};

// The undamaged file has 734 bytes: 120 for header and table, then the sounds at 120, 224 and 428,
// each followed by its text. Damage to one prompt must not cost the others, and the run reports
// failure while keeping what it could write.
TEST_F(Ungroup, DamagedFilesAreReadAsFarAsTheyGo) {
    const Damage cases[] = {
        {"sound past the end",
         [](Image& i) { i.entries[1].dataOffset = 900000; },
         0,
         {"GREE0001.vox", "GREE0003.vox"},
         "Prompt 2: its sound lies beyond the end"},
        {"length past the end",
         [](Image& i) { i.entries[2].dataLength = 0xFFFFFFF0u; },
         0,
         {"GREE0001.vox", "GREE0002.vox"},
         "Prompt 3: its sound lies beyond the end"},
        {"text past the end",
         [](Image& i) { i.entries[0].textOffset = 0xFFFFFFFFu; },
         0,
         {"GREE0001.vox", "GREE0002.vox", "GREE0003.vox"},
         "Prompt 1: its text lies beyond"},
        {"count beyond the capacity",
         [](Image& i) { i.count = 40000; },
         0,
         {"GREE0001.vox", "GREE0002.vox", "GREE0003.vox"},
         "beyond the table's 8 entries"},
        {"text without its zero byte",
         nullptr,
         1,
         {"GREE0001.vox", "GREE0002.vox", "GREE0003.vox"},
         "Prompt 3: its text runs into the end of the file"},
        {"table cut short",
         [](Image& i) { i.count = 8; },
         24 + 12 * 3,
         {},
         "Entries from 4 on lie beyond the end of the file"},
        {"file shorter than its header", nullptr, 10, {}, "too short for its header"},
    };
    for (const Damage& c : cases) {
        // Starts each case with an empty directory; prompt files of the case before would
        // otherwise be taken for results of this one.
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        Image img;
        img.add(test::pattern(100, 1), "one");
        img.add(test::pattern(200, 2), "two");
        img.add(test::pattern(300, 3), "three");
        if (c.spoil) c.spoil(img);
        Bytes file = img.build();
        // Here 1 is a mark and not a size: it takes one byte off the end, 734 to 733, so the text
        // "three" reaches the end of the file unclosed. Larger values are the size kept: 60 leaves
        // header and three entries, 10 not even the header.
        if (c.keepFile == 1) file.pop_back();  // the last text's zero byte
        if (c.keepFile > 1) file.resize(c.keepFile);
        const UngroupResult r = ungroup(file);
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.closeDialog);
        EXPECT_EQ(r.message, "The indexed file is damaged:\r\nwhat could not be read was skipped.")
            << c.what;
        EXPECT_TRUE(std::any_of(r.notes.begin(), r.notes.end(), [&](const std::string& n) {
            return n.find(c.note) != std::string::npos;
        })) << c.what;
        std::vector<std::string> expected = c.files;
        expected.push_back("GREETING.txt");
        EXPECT_EQ(outEntries(), sorted(expected)) << c.what;
        // When no prompt survives, the script is still written, with no prompt in it. Group
        // refuses such a script as empty, so it is read for the other use, where it must parse;
        // skipped prompts must not be listed in it.
        const auto parsed = ParsePromptScript(dir.file("out/GREETING.txt"), ScriptUse::Prompter);
        EXPECT_TRUE(parsed.ok) << c.what << ": " << parsed.message;
        EXPECT_EQ(parsed.script.prompts.size(), c.files.size()) << c.what;
    }
}

// Group refuses a text of 144 characters, so Ungroup cuts at 143 to give a script Group can read.
// The text of exactly 143 checks that the limit itself is not cut.
TEST_F(Ungroup, LongTextsAreCutAtTheLimitWithoutComplaint) {
    Image img;
    const std::string longText(200, 'L');
    img.add(test::pattern(10, 1), longText.c_str());
    img.add(test::pattern(10, 2), std::string(143, 'M').c_str());
    const UngroupResult r = ungroup(img.build());
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_TRUE(r.notes.empty());
    const auto parsed = ParsePromptScript(dir.file("out/GREETING.txt"), ScriptUse::Group);
    ASSERT_TRUE(parsed.ok);
    EXPECT_EQ(parsed.script.prompts[0].text, std::string(143, 'L'));
    EXPECT_EQ(parsed.script.prompts[1].text, std::string(143, 'M'));
}

// The clash is looked for among the files that would really be written. With two prompts,
// abcd0003.vox is no output and may be the input, and so may abcd0002.vox once entry 2 is empty.
TEST_F(Ungroup, RefusesAnOutputThatIsTheIndexedFileItself) {
    struct Case {
        const char* what;
        const char* input;   // in dir
        const char* outDir;  // relative to dir
        const char* link;    // a link made in out/ to the input, or nullptr
        bool script;
        const char* clash;  // the output refused (in dir), or nullptr when none is
        const char* message;
    } cases[] = {
        {"first prompt", "abcd0001.vox", ".", nullptr, false, "abcd0001.vox",
         "A prompt file would be written\r\nover the indexed file itself."},
        {"a later prompt, another spelling of the directory", "abcd0002.vox", "out/..", nullptr,
         false, "abcd0002.vox", "A prompt file would be written\r\nover the indexed file itself."},
        {"through a link", "GREETING.VAP", "out", "GREE0001.vox", false, "out/GREE0001.vox",
         "A prompt file would be written\r\nover the indexed file itself."},
        {"the script", "abc.txt", ".", nullptr, true, "abc.txt",
         "The prompts script would be written\r\nover the indexed file itself."},
        {"a number beyond the prompts", "abcd0003.vox", ".", nullptr, true, nullptr, ""},
        {"an empty entry's number", "abcd0002.vox", ".", nullptr, false, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A directory of its own for each case, since inputs, links and outputs would otherwise
        // mix from one case to the next.
        ScratchDir d;
        std::filesystem::create_directory(d.file("out"));
        Image img;
        img.add(test::pattern(100, 1), "one");
        img.add(test::pattern(50, 2), "two");
        if (std::string(c.what) == "an empty entry's number") img.entries[1] = {};
        const Bytes file = img.build();
        test::writeFile(d.file(c.input), file);
        if (c.link)
            std::filesystem::create_symlink(d.file(c.input), d.file(std::string("out/") + c.link));
        UngroupParams p;
        p.indexedPath = d.file(c.input);
        p.outputDirectory = d.file(c.outDir);
        p.writeScript = c.script;
        p.phoneExtensions = "vox";
        const UngroupResult r = UngroupIndexed(p);
        // Comes before the branch so that it holds for all cases: the indexed file keeps its bytes
        // whether the run is refused or goes through.
        EXPECT_EQ(test::readFile(d.file(c.input)), file);
        if (c.clash == nullptr) {
            EXPECT_TRUE(r.ok) << r.message;
            continue;
        }
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(r.closeDialog);
        EXPECT_EQ(r.message, c.message);
        // The path reported may be spelled through out/.., so both sides are brought to one form
        // before they are compared.
        EXPECT_EQ(std::filesystem::weakly_canonical(r.detail),
                  std::filesystem::weakly_canonical(d.file(c.clash)));
        // Nothing is written even when the clash is at the second prompt, so the check has to
        // cover all outputs before the first one goes into place.
        EXPECT_TRUE(r.written.empty());
        EXPECT_TRUE(d.tempFiles().empty());
    }
}

TEST_F(Ungroup, FailuresAreReported) {
    Image img;
    img.add(test::pattern(40000, 1), "one");
    img.add(test::pattern(10, 2), "two");
    const Bytes file = img.build();

    UngroupParams p;
    p.indexedPath = dir.file("missing.vap");
    p.outputDirectory = dir.file("out");
    UngroupResult r = UngroupIndexed(p);
    EXPECT_EQ(r.message, "Cannot open the indexed file.");
    EXPECT_FALSE(r.closeDialog);
    // A directory can often be opened for reading, yet it must be refused like a missing file.
    p.indexedPath = dir.path();
    EXPECT_EQ(UngroupIndexed(p).message, "Cannot open the indexed file.");

    platform::FaultInjector::reset();
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    r = ungroup(file);
    EXPECT_EQ(r.message, "Not enough memory left to run this function.");
    EXPECT_TRUE(r.closeDialog);
    platform::FaultInjector::reset();

    test::writeFile(dir.file("G.vap"), file);
    p.indexedPath = dir.file("G.vap");
    p.outputDirectory = dir.file("no/such");
    r = UngroupIndexed(p);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Could not create one of the phone files.");
    // The name ends in a bare dot because phoneExtensions was not set in p, which leaves nothing
    // to put after it.
    EXPECT_EQ(r.detail, dir.file("no/such/G0001."));

    // A write that fails leaves no partial prompt file and names the file.
    for (const bool shortResult : {false, true}) {
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        platform::FaultInjector::reset();
        // The second write still belongs to the 40000-byte first prompt, so a part of GREE0001.vox
        // has been written when the fault strikes.
        platform::FaultInjector::arm(platform::FaultOp::Write, 2, shortResult);
        r = ungroup(file);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Write error to one of the phone\r\nfiles. Disk full?");
        EXPECT_EQ(r.detail, dir.file("out/GREE0001.vox"));
        EXPECT_TRUE(outEntries().empty());
    }

    // The script's own failures.
    platform::FaultInjector::reset();
    std::filesystem::remove_all(dir.file("out"));
    std::filesystem::create_directory(dir.file("out"));
    // A directory in the script's place makes the script impossible to write, whatever rights the
    // test runs with, while the prompt files are not hindered.
    std::filesystem::create_directory(dir.file("out/GREETING.txt"));
    r = ungroup(file);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.message.find("prompts\r\nscript file"), std::string::npos) << r.message;
    EXPECT_EQ(r.detail, dir.file("out/GREETING.txt"));
}

// A user who asks the run to stop at its n-th block; what the run showed on the way.
class StopAtBlock : public RunHost {
  public:
    explicit StopAtBlock(int n) : stopAt_(n) {}
    void progress(int percent) override { percents.push_back(percent); }
    void pump() override { ++blocks; }
    // The count rises in pump(), so the answer turns true after the n-th block and stays true.
    // Without the test for 0, a host made with 0 would stop at once, as blocks is at least 0 from
    // the start.
    bool stopRequested() const override { return stopAt_ > 0 && blocks >= stopAt_; }

    int blocks = 0;
    std::vector<int> percents;

  private:
    int stopAt_;
};

// The run ended at the block it was stopped at, saying so, with the dialog left open.
template <class Result>
void expectStoppedAt(const Result& r, const StopAtBlock& host, int n, const char* message) {
    EXPECT_TRUE(r.canceled);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.closeDialog);
    EXPECT_EQ(r.message, message);
    EXPECT_EQ(host.blocks, n);  // not a block further
}

// Equal neighbours pass, as several blocks may show the same percentage, and a run that showed
// nothing passes too.
void expectRisingToAtMost100(const std::vector<int>& percents) {
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    if (!percents.empty()) {
        EXPECT_LE(percents.back(), 100);
    }
}

// Stopped at any block, Group leaves no file of its own and the older indexed file as it was.
TEST_F(Indexed, GroupStoppedAtAnyBlockKeepsTheOlderFile) {
    writeSet({{"ONE", test::pattern(70000, 1), "one"},
              {"TWO", test::pattern(40000, 2), "two"},
              {"THREE", test::pattern(100, 3), "three"}});
    test::writeText(outFile(), "older");
    // The run with 0 goes to its end and tells how many blocks there are, which sets the range of
    // the loop below. The large prompts spread over several blocks, so stops also fall in the
    // middle of a sound.
    StopAtBlock whole(0);
    const GroupResult done = GroupToIndexed(params, whole);
    ASSERT_TRUE(done.ok) << done.message;
    const Bytes good = test::readFile(outFile());
    expectRisingToAtMost100(whole.percents);
    // One report for each prompt, not for each block.
    EXPECT_EQ(whole.percents.size(), 3u);
    ASSERT_GT(whole.blocks, 6);

    for (int n = 1; n <= whole.blocks; ++n) {
        SCOPED_TRACE(n);
        test::writeText(outFile(), "older");
        StopAtBlock host(n);
        expectStoppedAt(GroupToIndexed(params, host), host, n, kGroupCanceled);
        EXPECT_EQ(test::readText(outFile()), "older");
        // Looks at the scratch directory itself as well as out/, in case a file was left beside
        // the two directories.
        EXPECT_EQ(sorted(dir.entries()), (std::vector<std::string>{"in", "out"}));
        std::vector<std::string> out;
        for (const auto& e : std::filesystem::directory_iterator(dir.file("out")))
            out.push_back(e.path().filename());
        EXPECT_EQ(out, std::vector<std::string>{"prompts.vap"});
        EXPECT_TRUE(dir.tempFiles().empty());
    }
    // A stop asked for after the last block comes too late to change anything.
    StopAtBlock late(whole.blocks + 1);
    EXPECT_TRUE(GroupToIndexed(params, late).ok);
    EXPECT_EQ(test::readFile(outFile()), good);
}

// Stopped at any block, Ungroup writes nothing: older files of the prompts' names stay as they
// were, and no file of its own is left.
TEST_F(Ungroup, StoppedAtAnyBlockKeepsTheOlderFiles) {
    Image img;
    img.add(test::pattern(70000, 1), "one");
    img.add(test::pattern(40000, 2), "two");
    img.add(test::pattern(100, 3), "three");
    const Bytes file = img.build();
    test::writeFile(dir.file("GREETING.VAP"), file);
    UngroupParams p;
    p.indexedPath = dir.file("GREETING.VAP");
    p.outputDirectory = dir.file("out");
    p.writeScript = true;
    p.phoneExtensions = "vox";
    // Leaves GREE0002 out on purpose of the older files: after a stop the two old ones must have
    // their old content, and the missing one must not have appeared. It rebuilds out/ so that each
    // stop starts from the same state.
    auto writeOlder = [&] {
        std::filesystem::remove_all(dir.file("out"));
        std::filesystem::create_directory(dir.file("out"));
        test::writeText(dir.file("out/GREE0001.vox"), "older one");
        test::writeText(dir.file("out/GREE0003.vox"), "older three");
    };
    writeOlder();
    StopAtBlock whole(0);
    const UngroupResult done = UngroupIndexed(p, whole);
    ASSERT_TRUE(done.ok) << done.message;
    EXPECT_EQ(done.written.size(), 4u);
    EXPECT_EQ(test::readFile(dir.file("out/GREE0001.vox")), test::pattern(70000, 1));
    expectRisingToAtMost100(whole.percents);
    ASSERT_FALSE(whole.percents.empty());
    EXPECT_EQ(whole.percents.back(), 100);
    ASSERT_GT(whole.blocks, 5);

    for (int n = 1; n <= whole.blocks; ++n) {
        SCOPED_TRACE(n);
        writeOlder();
        StopAtBlock host(n);
        const UngroupResult r = UngroupIndexed(p, host);
        expectStoppedAt(r, host, n, kUngroupCanceled);
        EXPECT_TRUE(r.written.empty());
        // Holds even for a stop in the last block, when the earlier prompts have been read in
        // full, so prompt files may take their final names only after the last chance to stop.
        EXPECT_EQ(outEntries(), (std::vector<std::string>{"GREE0001.vox", "GREE0003.vox"}));
        EXPECT_EQ(test::readText(dir.file("out/GREE0001.vox")), "older one");
        EXPECT_EQ(test::readText(dir.file("out/GREE0003.vox")), "older three");
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

// A failure part way keeps the prompt files written before it, as when each went into place at
// once.
TEST_F(Ungroup, AFailurePartWayKeepsTheFilesBeforeIt) {
    Image img;
    img.add(test::pattern(100, 1), "one");
    img.add(test::pattern(100, 2), "two");
    img.add(test::pattern(100, 3), "three");
    test::writeText(dir.file("out/GREE0003.vox"), "older three");
    // The third prompt's write fails.
    platform::FaultInjector::arm(platform::FaultOp::Write, 3);
    const UngroupResult r = ungroup(img.build());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, "Write error to one of the phone\r\nfiles. Disk full?");
    EXPECT_EQ(r.detail, dir.file("out/GREE0003.vox"));
    EXPECT_EQ(r.written, (std::vector<std::string>{dir.file("out/GREE0001.vox"),
                                                   dir.file("out/GREE0002.vox")}));
    EXPECT_EQ(outEntries(),
              (std::vector<std::string>{"GREE0001.vox", "GREE0002.vox", "GREE0003.vox"}));
    EXPECT_EQ(test::readFile(dir.file("out/GREE0002.vox")), test::pattern(100, 2));
    EXPECT_EQ(test::readText(dir.file("out/GREE0003.vox")), "older three");
}

// Prompt names are not stored in the indexed file, so the result can be identical although the
// prompts come back as prom0001 to prom0004. The set covers an empty text, a text with "--" inside
// it, a one-byte sound and a sound of odd length.
TEST_F(Indexed, GroupUngroupGroupGivesTheSameFile) {
    writeSet({{"WELCOME", test::pattern(3000, 1), "Welcome to the line."},
              {"menu", test::pattern(40001, 2), "Press 1 for sales, 2 for support."},
              {"EMPTYTEXT", test::pattern(1, 3), ""},
              {"BYE", test::pattern(7, 4), "Goodbye -- and thanks"}});
    params.capacity = 16;
    ASSERT_TRUE(GroupToIndexed(params).ok);
    const Bytes first = test::readFile(outFile());

    UngroupParams u;
    u.indexedPath = outFile();
    u.outputDirectory = dir.file("round");
    u.writeScript = true;
    u.phoneExtensions = "vox";
    std::filesystem::create_directory(dir.file("round"));
    const UngroupResult ur = UngroupIndexed(u);
    ASSERT_TRUE(ur.ok) << ur.message;
    EXPECT_EQ(ur.written.size(), 5u);

    // Rate and capacity must be the same as in the first run, since both are in the header and the
    // capacity sets the size of the table. The new files have lower-case names, so this run also
    // goes through the search without regard to case.
    GroupParams again = params;
    again.scriptPath = dir.file("round/prompts.txt");
    again.outputDirectory = dir.file("round");
    const GroupResult g = GroupToIndexed(again);
    ASSERT_TRUE(g.ok) << g.message;
    EXPECT_EQ(test::readFile(dir.file("round/prompts.vap")), first);
}

TEST(IndexedNames, ExtensionsBaseNamesAndDefaults) {
    EXPECT_EQ(firstExtension("vox;pcm"), "vox");
    EXPECT_EQ(firstExtension("vox"), "vox");
    EXPECT_EQ(firstExtension(""), "");
    EXPECT_EQ(baseNameOf("/a/b/GREETING.VAP"), "GREETING");
    // The dot belongs to the directory b.c and must not be taken for the start of an extension.
    EXPECT_EQ(baseNameOf("/a/b.c/noext"), "noext");
    EXPECT_EQ(joinPath("/out", "x"), "/out/x");
    EXPECT_EQ(joinPath("/out/", "x"), "/out/x");
    // An empty directory gives the bare name; adding a slash would turn it into a path from the
    // root.
    EXPECT_EQ(joinPath("", "x"), "x");
    EXPECT_EQ(groupRateOf(6000), 6000u);
    EXPECT_EQ(groupRateOf(8117), 8117u);
    EXPECT_EQ(groupRateOf(8000), 8000u);
    // A rate that does not suit is replaced, not refused, and not by the nearest one: 8117 passes
    // unchanged and lies closer to 11025 than 6053 does.
    EXPECT_EQ(groupRateOf(11025), 6053u);
    Settings s;
    s.promptText = "/p/prompts.txt";
    s.indexedDirectory = "/idx";
    s.indexRate = 8117;
    s.indexNr = 99;
    s.phoneExtensions = "vox";
    s.indexedExtension = "vap";
    const GroupParams g = groupParamsFrom(s);
    EXPECT_EQ(g.scriptPath, "/p/prompts.txt");
    EXPECT_EQ(g.outputDirectory, "/idx");
    EXPECT_EQ(g.rate, 8117u);
    EXPECT_EQ(g.capacity, 99u);
    EXPECT_EQ(groupOutputPath(g), "/idx/prompts.vap");
}

}  // namespace
}  // namespace telvane
