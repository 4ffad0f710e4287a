/*
 * Checks the prompt script reader and writer against literal file contents. Script text goes into
 * a scratch directory and is parsed for one or both of the two uses, Prompter and Group, which
 * read the same grammar but keep different amounts of a prompt's text. Writer tests go the other
 * way: they write prompts, compare the bytes on disk or parse the result back. Failure tests arm a
 * shared fault injector just before the call under test, so set-up has to come before arming.
 */
#include "telephony/prompt_script.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "platform/faults.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::ScratchDir;

constexpr const char* kCorrupt = "Prompt file is corrupt.";

class PromptScripts : public ::testing::Test {
  protected:
    // The injector is reached through static calls, so an armed fault would outlive the test that
    // set it. Some tests end with one still armed, such as the short read or the failed write, and
    // rely on this reset.
    void TearDown() override { platform::FaultInjector::reset(); }
    // Each call overwrites the same s.txt, so only the latest text is on disk. Tests that need a
    // file to stay, or a path that is no ordinary file, call ParsePromptScript themselves.
    ScriptParseResult parse(const std::string& text, ScriptUse use) {
        test::writeText(dir.file("s.txt"), text);
        return ParsePromptScript(dir.file("s.txt"), use);
    }
    ScratchDir dir;
};

TEST_F(PromptScripts, ReadsNamesAndTextsForBothUsers) {
    const std::string text =
        "begin script\r\n\r\nhello\r\nWelcome to\r\nthe line.\r\n\r\nBye\r\nGoodbye.\r\n\r\n"
        "END SCRIPT\r\nanything after is not read";
    // The Prompter joins a prompt's text lines with one space, so "Welcome to" and "the line."
    // become one sentence. Names come back in upper case, and the lower-case first line is
    // accepted too.
    const auto prompter = parse(text, ScriptUse::Prompter);
    ASSERT_TRUE(prompter.ok) << prompter.message;
    ASSERT_EQ(prompter.script.prompts.size(), 2u);
    EXPECT_EQ(prompter.script.prompts[0].name, "HELLO");
    EXPECT_EQ(prompter.script.prompts[0].text, "Welcome to the line.");
    EXPECT_EQ(prompter.script.prompts[1].name, "BYE");
    EXPECT_EQ(prompter.script.prompts[1].text, "Goodbye.");
    const auto group = parse(text, ScriptUse::Group);
    ASSERT_TRUE(group.ok);
    // Group keeps only the first text line of a prompt; "the line." is read past and dropped.
    EXPECT_EQ(group.script.prompts[0].text, "Welcome to");
}

// One script with the fault expected from each use, ScriptFault::None meaning that it is accepted.
// The two differ where a script holds no prompt or where the first text line is empty.
struct ParseCase {
    const char* what;
    std::string text;
    ScriptFault prompter;
    ScriptFault group;
    size_t prompts;  // when both accept it
};

TEST_F(PromptScripts, GrammarCases) {
    const std::string head = "BEGIN SCRIPT\r\n\r\n";
    // An empty line made of CR LF and a line of length 0 (a lone LF) are different things here. CR
    // LF ends a prompt's text, while a lone LF inside a prompt makes the script corrupt; only the
    // second line of the file may be either. Without its closing empty line a prompt runs on: A,
    // Text, B, More gives one prompt A, with B and More as further text.
    const ParseCase cases[] = {
        {"no line break at all", "BEGIN SCRIPT", ScriptFault::NoLineEnd, ScriptFault::NoLineEnd, 0},
        {"an empty file", "", ScriptFault::NoLineEnd, ScriptFault::NoLineEnd, 0},
        {"another first line", "BEGIN PROMPTS\r\n\r\nEND SCRIPT\r\n", ScriptFault::NotPromptFile,
         ScriptFault::NotPromptFile, 0},
        {"second line not empty", "BEGIN SCRIPT\r\nX\r\nEND SCRIPT\r\n", ScriptFault::Corrupt,
         ScriptFault::Corrupt, 0},
        {"second line missing", "BEGIN SCRIPT\r\n", ScriptFault::Corrupt, ScriptFault::Corrupt, 0},
        {"lone LF second line is empty", "BEGIN SCRIPT\n\nEND SCRIPT\n", ScriptFault::None,
         ScriptFault::Empty, 0},
        {"no prompt", head + "END SCRIPT\r\n", ScriptFault::None, ScriptFault::Empty, 0},
        {"END SCRIPT without line break", head + "A\r\nText\r\n\r\nEND SCRIPT",
         ScriptFault::Corrupt, ScriptFault::Corrupt, 0},
        {"END SCRIPT missing", head + "A\r\nText\r\n\r\n", ScriptFault::Corrupt,
         ScriptFault::Corrupt, 0},
        {"end script in lower case", head + "A\r\nText\r\n\r\nend script\r\n", ScriptFault::None,
         ScriptFault::None, 1},
        {"lone LF ends no prompt", "BEGIN SCRIPT\n\nA\nText\n\nEND SCRIPT\n", ScriptFault::Corrupt,
         ScriptFault::Corrupt, 0},
        {"empty first text line", head + "A\r\n\r\n\r\nEND SCRIPT\r\n", ScriptFault::Corrupt,
         ScriptFault::None, 1},
        {"first text line of length 0", head + "A\r\n\nmore\r\n\r\nEND SCRIPT\r\n",
         ScriptFault::Corrupt, ScriptFault::Corrupt, 0},
        {"further text line of length 0", head + "A\r\nText\r\n\nEND SCRIPT\r\n",
         ScriptFault::Corrupt, ScriptFault::Corrupt, 0},
        {"name line of length 0", head + "\nText\r\n\r\nEND SCRIPT\r\n", ScriptFault::Corrupt,
         ScriptFault::Corrupt, 0},
        {"a text line END SCRIPT is text", head + "A\r\nEND SCRIPT\r\n\r\nEND SCRIPT\r\n",
         ScriptFault::None, ScriptFault::None, 1},
        {"missing empty line swallows the next name",
         head + "A\r\nText\r\nB\r\nMore\r\n\r\nEND SCRIPT\r\n", ScriptFault::None,
         ScriptFault::None, 1},
        {"missing empty line running to the end", head + "A\r\nText\r\nB\r\nMore\r\n",
         ScriptFault::Corrupt, ScriptFault::Corrupt, 0},
        {"a zero byte ends the text",
         head + "A\r\nText\r\n\r\n" + std::string(1, '\0') + "END SCRIPT\r\n", ScriptFault::Corrupt,
         ScriptFault::Corrupt, 0},
        {"a name line of CR LF only", head + "A\r\nText\r\n\r\n\r\nB\r\nT\r\n\r\nEND SCRIPT\r\n",
         ScriptFault::UnsafeName, ScriptFault::UnsafeName, 0},
    };
    for (const ParseCase& c : cases) {
        for (const ScriptUse use : {ScriptUse::Prompter, ScriptUse::Group}) {
            const ScriptFault expected = use == ScriptUse::Prompter ? c.prompter : c.group;
            const auto r = parse(c.text, use);
            EXPECT_EQ(r.fault, expected) << c.what;
            // The ok flag and the fault have to agree, since callers may test either one.
            EXPECT_EQ(r.ok, expected == ScriptFault::None) << c.what;
            if (r.ok) {
                EXPECT_EQ(r.script.prompts.size(), c.prompts) << c.what;
            } else {
                // The message for an unsafe name also carries a line number, which this table does
                // not hold; NamesThatCannotNameAFileAreRefused compares that text.
                if (expected != ScriptFault::UnsafeName) {
                    EXPECT_EQ(r.message, scriptMessage(expected)) << c.what;
                }
                EXPECT_TRUE(r.script.prompts.empty());
            }
        }
    }
}

TEST_F(PromptScripts, MessagesAreTheProgramsTexts) {
    EXPECT_EQ(scriptMessage(ScriptFault::CannotOpen), "Cannot open the prompt file.");
    EXPECT_EQ(scriptMessage(ScriptFault::Memory), "Not enough memory left to run this function.");
    EXPECT_EQ(scriptMessage(ScriptFault::NoLineEnd),
              "This is not a prompt file,\r\nor the file is corrupt.");
    EXPECT_EQ(scriptMessage(ScriptFault::NotPromptFile), "This is not a prompt file.");
    EXPECT_EQ(scriptMessage(ScriptFault::Corrupt), kCorrupt);
    EXPECT_EQ(scriptMessage(ScriptFault::Empty), "The prompt file is empty.");

    // From here the same texts are reached through real input, which ties each fault to the
    // message a user gets.
    EXPECT_EQ(parse("x\r\n", ScriptUse::Group).message, "This is not a prompt file.");
    EXPECT_EQ(parse("x", ScriptUse::Group).message,
              "This is not a prompt file,\r\nor the file is corrupt.");
    EXPECT_EQ(parse("BEGIN SCRIPT\r\n\r\nEND SCRIPT\r\n", ScriptUse::Group).message,
              "The prompt file is empty.");
    EXPECT_EQ(parse("BEGIN SCRIPT\r\n\r\nA\r\n", ScriptUse::Prompter).message, kCorrupt);
    EXPECT_EQ(ParsePromptScript(dir.file("missing.txt"), ScriptUse::Prompter).message,
              "Cannot open the prompt file.");
    // A directory in place of the file must give the same message as a missing file, not be taken
    // for an empty or corrupt script.
    EXPECT_EQ(ParsePromptScript(dir.path(), ScriptUse::Prompter).message,
              "Cannot open the prompt file.");

    // Written before any fault is armed, so the fault meets the parse and not the making of the
    // file.
    test::writeText(dir.file("ok.txt"), "BEGIN SCRIPT\r\n\r\nA\r\nT\r\n\r\nEND SCRIPT\r\n");
    platform::FaultInjector::reset();
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    EXPECT_EQ(ParsePromptScript(dir.file("ok.txt"), ScriptUse::Prompter).message,
              "Not enough memory left to run this function.");
    platform::FaultInjector::reset();
    // A read that fails is no cut script; one that comes back short is read on.
    platform::FaultInjector::arm(platform::FaultOp::Read, 1);
    // The fault is compared here, not only ok: reporting Corrupt would blame a good script for an
    // I/O error.
    EXPECT_EQ(ParsePromptScript(dir.file("ok.txt"), ScriptUse::Prompter).fault,
              ScriptFault::CannotOpen);
    platform::FaultInjector::reset();
    platform::FaultInjector::arm(platform::FaultOp::Read, 1, true);
    EXPECT_TRUE(ParsePromptScript(dir.file("ok.txt"), ScriptUse::Prompter).ok);
}

TEST_F(PromptScripts, NamesThatCannotNameAFileAreRefused) {
    // Covers parent steps, a leading dot, both kinds of slash and control characters. "NAME\r"
    // gains its CR LF below and so becomes a CR CR LF line.
    const char* names[] = {"../ESCAPE", "..",        ".HIDDEN", "SUB/NAME", "/ABS",
                           "SUB\\NAME", "TAB\tNAME", "BELL\a",  "DEL\x7f",  "NAME\r"};
    for (const char* name : names) {
        const std::string text = "BEGIN SCRIPT\r\n\r\nFIRST\r\nText\r\n\r\n" + std::string(name) +
                                 "\r\nText\r\n\r\nEND SCRIPT\r\n";
        for (const ScriptUse use : {ScriptUse::Prompter, ScriptUse::Group}) {
            const auto r = parse(text, use);
            EXPECT_FALSE(r.ok) << name;
            EXPECT_EQ(r.fault, ScriptFault::UnsafeName) << name;
            EXPECT_EQ(r.message, scriptMessage(ScriptFault::UnsafeName, 6)) << name;
            EXPECT_NE(r.message.find("line 6"), std::string::npos) << r.message;
        }
    }
    // A CR CR LF line end leaves a CR on the name.
    const auto r =
        parse("BEGIN SCRIPT\r\n\r\nNAME\r\r\nText\r\n\r\nEND SCRIPT\r\n", ScriptUse::Group);
    EXPECT_EQ(r.fault, ScriptFault::UnsafeName);
    EXPECT_FALSE(isSafePromptName(""));
    // A dot is refused at the start of a name but allowed inside it.
    EXPECT_TRUE(isSafePromptName("A.B"));
    EXPECT_TRUE(isSafePromptName("HELLO-2 WORLD"));
}

TEST_F(PromptScripts, LimitsOfTheOldBuffersDoNotApply) {
    // More than 2048 prompts, over 65534 bytes, and lines longer than 143 characters.
    std::string text = "BEGIN SCRIPT\r\n\r\n";
    const std::string longLine(500, 'w');
    for (int i = 0; i < 3000; ++i)
        text += "P" + std::to_string(i) + "\r\n" + longLine + "\r\nsecond\r\n\r\n";
    const std::string longName(300, 'n');
    text += longName + "\r\nx\r\n\r\nEND SCRIPT\r\n";
    // Guards the test itself: 3000 text lines of 500 characters are already 1,500,000 bytes, above
    // 65534 * 20 = 1,310,680.
    ASSERT_GT(text.size(), 65534u * 20);
    const auto r = parse(text, ScriptUse::Prompter);
    ASSERT_TRUE(r.ok) << r.message;
    // The 3000 prompts from the loop plus the one with the long name, which is therefore at index
    // 3000.
    ASSERT_EQ(r.script.prompts.size(), 3001u);
    EXPECT_EQ(r.script.prompts[2999].name, "P2999");
    EXPECT_EQ(r.script.prompts[2999].text, longLine + " second");
    EXPECT_EQ(r.script.prompts[3000].name, std::string(300, 'N'));
}

TEST_F(PromptScripts, TheReaderGoesOnePromptAtATime) {
    test::writeText(dir.file("s.txt"),
                    "BEGIN SCRIPT\r\n\r\nA\r\nT\r\n\r\nB\r\nT\r\n\r\nC\r\nT\r\nEND SCRIPT\r\n");
    // Used directly, the reader hands over good prompts before it has seen the rest of the file. A
    // caller must be ready for an error after it has already acted on some of them.
    PromptScriptReader reader(ScriptUse::Group);
    ASSERT_TRUE(reader.open(dir.file("s.txt")));
    PromptEntry e;
    EXPECT_EQ(reader.next(e), PromptScriptReader::Step::Prompt);
    EXPECT_EQ(e.name, "A");
    EXPECT_EQ(reader.next(e), PromptScriptReader::Step::Prompt);
    EXPECT_EQ(e.name, "B");
    EXPECT_EQ(reader.count(), 2u);
    // C's text runs into END SCRIPT and the end: found only now.
    EXPECT_EQ(reader.next(e), PromptScriptReader::Step::Error);
    EXPECT_EQ(reader.fault(), ScriptFault::Corrupt);
    // An error is final: asking again gives Error once more instead of resuming at a later line.
    EXPECT_EQ(reader.next(e), PromptScriptReader::Step::Error);
}

TEST_F(PromptScripts, WriterProducesTheScriptUngroupWrites) {
    // The second prompt has no text at all, which is not the same as an empty one.
    const std::vector<ScriptPrompt> prompts = {
        {"GREE0001", std::string("Welcome. Please hold the line.")}, {"GREE0002", std::nullopt}};
    ASSERT_EQ(WritePromptScript(dir.file("g.txt"), prompts), ScriptWrite::Ok);
    // Each prompt is written as its name, its text, a "--" line and the empty line that ends it. A
    // missing text is written as "--" too, so GREE0002 gets two such lines and keeps a non-empty
    // first text line.
    EXPECT_EQ(test::readText(dir.file("g.txt")),
              "BEGIN SCRIPT\r\n\r\nGREE0001\r\nWelcome. Please hold the line.\r\n--\r\n\r\n"
              "GREE0002\r\n--\r\n--\r\n\r\nEND SCRIPT\r\n");
    // The Prompter shows each text followed by " --".
    const auto r = ParsePromptScript(dir.file("g.txt"), ScriptUse::Prompter);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.script.prompts[0].text, "Welcome. Please hold the line. --");
    EXPECT_EQ(r.script.prompts[1].text, "-- --");
    const auto g = ParsePromptScript(dir.file("g.txt"), ScriptUse::Group);
    // Group stops at the first text line, so the added "--" shows up only where it stands in for a
    // missing text.
    EXPECT_EQ(g.script.prompts[1].text, "--");
}

TEST_F(PromptScripts, WriterKeepsLineBreaksOutOfTheLines) {
    const std::vector<ScriptPrompt> prompts = {
        {"A", std::string("one\r\n\r\nEVIL\r\nx\r\n\r\nEND SCRIPT\r\n")},
        {"B", std::string("two")}};
    ASSERT_EQ(WritePromptScript(dir.file("s.txt"), prompts), ScriptWrite::Ok);
    const auto r = ParsePromptScript(dir.file("s.txt"), ScriptUse::Group);
    ASSERT_TRUE(r.ok) << r.message;
    ASSERT_EQ(r.script.prompts.size(), 2u);
    // Each CR and each LF turns into one space of its own: the CR LF CR LF after "one" gives four
    // spaces, the single CR LF before x gives two.
    EXPECT_EQ(r.script.prompts[0].text, "one    EVIL  x    END SCRIPT  ");
    EXPECT_EQ(r.script.prompts[1].name, "B");
}

TEST_F(PromptScripts, WriterFailuresLeaveTheOldScript) {
    EXPECT_EQ(WritePromptScript(dir.file("no/such/dir.txt"), {}), ScriptWrite::CannotCreate);
    test::writeText(dir.file("old.txt"), "old");
    platform::FaultInjector::reset();
    // Aims at the second write, so the failure comes when output has already begun.
    platform::FaultInjector::arm(platform::FaultOp::Write, 2);
    EXPECT_EQ(WritePromptScript(dir.file("old.txt"), {{"A", std::string("t")}}),
              ScriptWrite::WriteError);
    EXPECT_EQ(test::readText(dir.file("old.txt")), "old");
    // Only old.txt may remain, so the failed write must also clear away any file it used on the
    // way.
    EXPECT_EQ(dir.entries().size(), 1u);
}

// A FIFO named as the script would wait for a writer: refused at once, for both users.
TEST_F(PromptScripts, AFifoIsRefusedAtOnce) {
    const std::string fifo = dir.file("script.txt");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (ScriptUse use : {ScriptUse::Prompter, ScriptUse::Group}) {
        // Opening a FIFO for reading can block until a writer appears, so the parse runs on its
        // own thread and the test can give up waiting. The 30 seconds are spent only when the
        // reader does hang.
        auto reading = std::async(std::launch::async, [&] { return ParsePromptScript(fifo, use); });
        if (reading.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_RDWR));  // a writer that comes and goes frees it
            // FAIL returns from the test, and the destructor of a future from std::async waits for
            // its thread. The reader must be freed on the line above first, or the test would hang
            // here.
            FAIL() << "the reader waited on the FIFO";
        }
        const auto r = reading.get();
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, "Cannot open the prompt file.");
    }
}

}  // namespace
}  // namespace telvane
