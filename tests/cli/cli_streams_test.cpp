// telvane-cli in a pipe ("-" for standard input and output), its version, and the exit statuses
// its help and manual page give for every command.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/version.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Cuts the file name off __FILE__ and climbs two levels, from tests/cli to the project's root, so
// "cli/telvane-cli.1" names the page in the source tree. If the compiler was given a relative
// path, the result is relative too and holds only from a matching working directory.
std::string sourceFile(const std::string& relative) {
    std::string here = __FILE__;
    here.erase(here.find_last_of('/'));
    return here + "/../../" + relative;
}

std::string quoted(const std::string& s) { return "'" + s + "'"; }

class CliStreams : public ::testing::Test {
  protected:
    // The take is one second long: 16000 samples at 16 kHz. The values climb by 1111 and wrap
    // below 20000 (0, 1111, ... 19998, 1109), so they fit an int16_t and peak at about 61 % of
    // full scale. TELVANE_HOME points into the scratch directory, which keeps the user's own
    // settings out of every run.
    void SetUp() override {
        env = {"TELVANE_HOME=" + dir.path()};
        test::WaveSpec w;
        w.rate = 16000;
        std::vector<int16_t> s(16000);
        for (size_t i = 0; i < s.size(); ++i) s[i] = static_cast<int16_t>((i * 1111) % 20000);
        w.data = test::samplesToBytes(s);
        test::writeFile(take(), test::makeWave(w));
    }
    std::string take() const { return dir.file("take.wav"); }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    // Runs a shell pipeline with $CLI for telvane-cli, settings of our own and $TMPDIR the
    // scratch directory. Its exit status; the pipeline's stderr goes to err.txt.
    int shell(const std::string& pipeline) {
        // The pipeline is in single quotes, so the inner sh expands $CLI, after the assignments in
        // front of it have taken effect. TELVANE_CLI must be set in the environment of the tests,
        // since its value becomes the path of the program.
        const std::string cmd = "TELVANE_HOME=" + quoted(dir.path()) +
                                " CLI=" + quoted(std::getenv("TELVANE_CLI")) + " sh -c " +
                                quoted(pipeline) + " 2>" + quoted(dir.file("err.txt"));
        const int status = std::system(cmd.c_str());
        // The status is that of the pipeline's last command, as sh gives it. A shell ended by a
        // signal gives -1, which no test expects, so it cannot pass for a real status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Every call of shell() starts err.txt afresh, so this is the stderr of the latest pipeline
    // alone. Read it before the next call.
    std::string err() const { return test::readText(dir.file("err.txt")); }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

// Each command with "-" gives the bytes it gives with file names, whatever side the pipe is on.
struct PipeCase {
    // Becomes the last part of the test's name, so it must be unique and made of letters and
    // digits; GoogleTest refuses blanks and dashes there.
    const char* name;
    std::vector<std::string> args;  // IN and OUT stand for the input and output files
};

class CliPipes : public CliStreams, public ::testing::WithParamInterface<PipeCase> {};

// The run with file names gives the reference bytes. The same command then runs with a pipe in
// front, with its output on standard output, and with both at once, and each result must equal the
// reference. A case without IN has no input to pipe and is checked on its output side alone.
TEST_P(CliPipes, GiveTheBytesOfTheFileNameForm) {
    const PipeCase& c = GetParam();
    // Puts the command line together from the case's arguments. The caller gives in and out ready
    // for the shell, either a quoted path or a bare "-"; the other arguments are quoted here.
    auto with = [&](const std::string& in, const std::string& out) {
        std::string line = "\"$CLI\"";
        for (const std::string& a : c.args)
            line += " " + (a == "IN" ? in : a == "OUT" ? out : quoted(a));
        return line;
    };
    const bool reads = std::find(c.args.begin(), c.args.end(), "IN") != c.args.end();
    ASSERT_EQ(shell(with(quoted(take()), quoted(dir.file("named.out")))), 0) << err();
    const Bytes named = test::readFile(dir.file("named.out"));
    // Without this, a command that wrote nothing in any form would compare equal and pass.
    ASSERT_FALSE(named.empty());

    if (reads) {
        // cat makes standard input a real pipe, which cannot be sought or measured. A redirection
        // with < would hand over the file itself and test less.
        ASSERT_EQ(shell("cat " + quoted(take()) + " | " + with("-", quoted(dir.file("in.out")))), 0)
            << err();
        EXPECT_EQ(test::readFile(dir.file("in.out")), named);
    }
    // Here standard output is redirected to a regular file; the run with "-" on both sides below
    // puts a pipe there as well.
    ASSERT_EQ(shell(with(quoted(take()), "-") + " > " + quoted(dir.file("out.out"))), 0) << err();
    EXPECT_EQ(test::readFile(dir.file("out.out")), named);
    if (reads) {
        // The last command is now cat, so the status 0 is cat's and says nothing about
        // telvane-cli. A failure of the program shows in the bytes compared next and in err()
        // below.
        ASSERT_EQ(shell("cat " + quoted(take()) + " | " + with("-", "-") + " | cat > " +
                        quoted(dir.file("both.out"))),
                  0)
            << err();
        EXPECT_EQ(test::readFile(dir.file("both.out")), named);
    }
    // Only the last pipeline's stderr is left to look at here, while the check for temp files
    // covers all the runs of the case.
    EXPECT_EQ(err(), "");
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Both conversions bring the 16 kHz take down to 8 kHz, so the rate change runs on piped data too.
// The wave output matters because its header states the data length ahead of the data, and a pipe
// cannot be wound back to fill it in. A new command that takes "-" needs only another row.
INSTANTIATE_TEST_SUITE_P(
    Commands, CliPipes,
    ::testing::Values(
        PipeCase{"ConvertToMuLaw", {"convert", "IN", "OUT", "--to", "mulaw", "--rate", "8000"}},
        PipeCase{"ConvertToWave", {"convert", "IN", "OUT", "--to", "wav", "--rate", "8000"}},
        PipeCase{"EffectNormalize", {"effect", "normalize", "IN", "OUT", "--percent", "90"}},
        PipeCase{"Dtmf", {"dtmf", "123#", "OUT", "--to", "oki", "--rate", "8000"}}),
    [](const auto& info) { return info.param.name; });

// The two texts must match to the letter, so info cannot print the path in one and a name for
// standard input in the other.
TEST_F(CliStreams, InfoReadsStandardInput) {
    ASSERT_EQ(shell("\"$CLI\" info " + quoted(take()) + " > " + quoted(dir.file("named.txt"))), 0);
    ASSERT_EQ(shell("cat " + quoted(take()) + " | \"$CLI\" info - > " + quoted(dir.file("in.txt"))),
              0)
        << err();
    EXPECT_EQ(test::readText(dir.file("in.txt")), test::readText(dir.file("named.txt")));
    // A phone file from a pipe takes its format as a named one does.
    test::writeFile(dir.file("p.vox"), Bytes(1000, 0x11));
    ASSERT_EQ(shell("\"$CLI\" info - --from pcm16 --from-rate 8000 < " + quoted(dir.file("p.vox")) +
                    " > " + quoted(dir.file("p.txt"))),
              0);
    // 1000 bytes at two bytes a sample make 500 samples. Read as 4-bit samples they would be 2000,
    // so the number shows that --from was heeded.
    EXPECT_NE(test::readText(dir.file("p.txt")).find("Samples:     500\n"), std::string::npos);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// A failure to read the input is reported under the name "standard input", where a named file
// would show its path. The refusal of 101 percent concerns the job and not the file, so it has no
// such prefix.
TEST_F(CliStreams, FailuresNameStandardInputAndWriteNothing) {
    // The cases are empty input, a header that stops after 15 bytes, within the four-byte "fmt "
    // identifier, and a sound input with a percentage out of range.
    struct Case {
        std::string pipeline;
        int status;
        std::string err;
    } cases[] = {
        {"\"$CLI\" info - < /dev/null", 1, "standard input: Sorry, this file has zero length.\n"},
        {"printf RIFF1234WAVEfmt | \"$CLI\" convert - - --to oki --rate 8000 > out.bin", 1,
         "standard input: Sorry, this file is corrupt or empty.\n"},
        // The chain's own refusal: nothing reaches standard output.
        {"cat take.wav | \"$CLI\" effect normalize - - --percent 101 > out.bin", 1,
         "Volume to normalize to must be\nbetween 0 and 100 % full scale.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pipeline);
        // The cd lets the cases write take.wav and out.bin without a path.
        EXPECT_EQ(shell("cd " + quoted(dir.path()) + " && " + c.pipeline), c.status);
        EXPECT_EQ(err(), c.err);
        // The shell creates out.bin for the redirection before the program starts, so the file may
        // well exist after a failure. Its size is what tells whether anything was written.
        if (test::readText(dir.file("out.bin")).size() > 0) ADD_FAILURE() << "output written";
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

TEST_F(CliStreams, AReaderThatGoesAwayIsAFailureThatLeavesNothingBehind) {
    // Far more than a pipe holds, so the write meets the closed pipe.
    test::WaveSpec w;
    w.rate = 8000;
    // 4 << 20 is 4194304 bytes, against the 64 KiB a Linux pipe holds by default.
    w.data = Bytes(4 << 20, 0x40);
    test::writeFile(dir.file("long.wav"), test::makeWave(w));
    // head takes one byte and exits, which closes the pipe while the program still writes. The
    // pipeline's own status is head's, so the subshell saves the program's status in status.txt.
    // That echo goes to a file and is not touched by the closed pipe.
    const int status =
        shell("(\"$CLI\" effect center " + quoted(dir.file("long.wav")) + " -; echo $? > " +
              quoted(dir.file("status.txt")) + ") | head -c 1 > /dev/null");
    EXPECT_EQ(status, 0);
    // A program killed by SIGPIPE would leave 141 here (128 + 13) and no message. Status 1 and the
    // text below mean that the failed write came back to it as an error.
    EXPECT_EQ(test::readText(dir.file("status.txt")), "1\n");
    EXPECT_EQ(err(), "telvane-cli: cannot write standard output: Broken pipe\n");
    EXPECT_TRUE(dir.tempFiles().empty());
}

// The expected text is built from kVersion, so a new version number needs no change here.
TEST_F(CliStreams, VersionIsTheProjects) {
    const auto r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("telvane-cli ") + kVersion + "\n");
    EXPECT_EQ(r.err, "");
}

// The commands --help lists.
std::set<std::string> listedCommands(const std::string& help) {
    std::set<std::string> names;
    // Help without the heading "Subcommands:" makes substr throw, which fails the calling test.
    // The first getline drops the rest of the heading's line.
    std::istringstream lines(help.substr(help.find("Subcommands:")));
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        // The list ends at the first line that is blank or not indented. Every indented line
        // before it counts as a command, so a description carried over to a second line would be
        // taken for a name.
        if (start == std::string::npos || start == 0) break;
        // From "  info   text" this takes 4 characters at position 2. On a line with the name
        // alone, find gives npos and substr stops at the line's end.
        names.insert(line.substr(start, line.find(' ', start) - start));
    }
    return names;
}

// One section of a manual page, from its heading to the next.
std::string section(const std::string& manual, const std::string& name) {
    // The newline on either side ties the match to a whole heading line, so a longer heading that
    // starts with the same words is not taken.
    const size_t start = manual.find("\n.SH " + name + "\n");
    if (start == std::string::npos) return {};
    // The result keeps the heading line and the newline before the next heading. hasEntry needs
    // both: a newline in front of the first entry and one after the last. For the manual's final
    // section find gives npos, and substr runs to the end of the page.
    return manual.substr(start + 1, manual.find("\n.SH ", start + 1) - start);
}

// A tagged paragraph of a manual page that starts with the command's name.
bool hasEntry(const std::string& section, const std::string& command) {
    // The newline in front and the blank or newline behind make it the whole name: "info" does not
    // match a line ".B information".
    return section.find("\n.B " + command + " ") != std::string::npos ||
           section.find("\n.B " + command + "\n") != std::string::npos;
}

// The commands come from the program's own help, so a new one is checked without a change here. It
// then needs an exit status in its --help, an entry in both sections of the manual page and a
// place in the bash completion.
TEST_F(CliStreams, HelpAndManualPageGiveEveryCommandsExitStatus) {
    const auto help = run({"--help"});
    ASSERT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Exit status: 0 on success, 1 on a failure"), std::string::npos);
    const std::set<std::string> commands = listedCommands(help.out);
    // Guards the loop below: if the help's layout changed and no names were found, it would check
    // nothing and pass.
    ASSERT_GE(commands.size(), 10u) << help.out;

    const std::string manual = test::readText(sourceFile("cli/telvane-cli.1"));
    const std::string entries = section(manual, "COMMANDS");
    const std::string statuses = section(manual, "EXIT STATUS");
    ASSERT_FALSE(entries.empty());
    ASSERT_FALSE(statuses.empty());
    const std::string completion = test::readText(sourceFile("cli/telvane-cli.bash"));
    for (const std::string& c : commands) {
        SCOPED_TRACE(c);
        const auto r = run({c, "--help"});
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos) << r.out;
        EXPECT_TRUE(hasEntry(entries, c)) << "no entry in COMMANDS";
        EXPECT_TRUE(hasEntry(statuses, c)) << "no entry in EXIT STATUS";
        // Looks for the name with a blank in front and a closing parenthesis behind, as in "
        // convert)". A pattern that joins names, such as "info|convert)", would not be found.
        EXPECT_NE(completion.find(" " + c + ")"), std::string::npos) << "not completed";
    }
}

// A line that names one command makes that command alone, --help or --version alone the
// commands' names; "--ini=FILE" is a form that makes them all. Both say the same, help and
// usage errors alike.
TEST_F(CliStreams, ACommandMadeAloneSaysWhatItSaysAmongTheOthers) {
    // Both forms read the same empty settings file, so a difference in what they say can come only
    // from how the commands were made.
    const std::string ini = dir.file("other.ini");
    test::writeText(ini, "");
    std::vector<std::vector<std::string>> lines = {
        {"--help"},
        {"-h"},
        {"--version"},
        {"convert"},
        {"convert", take(), dir.file("out.vox"), "--to", "bogus", "--rate", "8000"},
        {"convert", take(), dir.file("out.vox"), "--to", "oki", "--rate", "8000", "extra"},
        {"info", "--bogus"},
        {"effect", "filter", "--help"},
        {"devices", "extra"},
    };
    // The help of every listed command is compared as well, so new commands join by themselves.
    for (const std::string& c : listedCommands(run({"--help"}).out)) lines.push_back({c, "--help"});
    for (const auto& line : lines) {
        SCOPED_TRACE(line[0] + " " + (line.size() > 1 ? line[1] : ""));
        // The two lines differ only in the option: "--ini" and FILE as two arguments here,
        // "--ini=FILE" as one below.
        std::vector<std::string> alone = {"--ini", ini};
        std::vector<std::string> amongAll = {"--ini=" + ini};
        alone.insert(alone.end(), line.begin(), line.end());
        amongAll.insert(amongAll.end(), line.begin(), line.end());
        const auto a = run(alone);
        const auto b = run(amongAll);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, b.err);
    }
    // The two convert lines that name out.vox are usage errors, one for its format and one for a
    // surplus argument, so neither run may create it.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.vox")));
}

// What bash offers after the words typed, with the installed completion loaded.
std::set<std::string> completions(const std::string& typed) {
    test::ScratchDir dir;
    // The script does bash's part: it fills COMP_WORDS and COMP_CWORD, calls the completion
    // function and prints COMPREPLY, one offer to a line. read drops a blank at the end, so an
    // empty word is added for it: "telvane-cli effect " becomes three words with COMP_CWORD 2, the
    // word still to be typed. typed must not be empty, and it is split at blanks without regard to
    // quotes.
    test::writeText(dir.file("complete.sh"), "source " +
                                                 quoted(sourceFile("cli/telvane-cli.bash")) + "\n" +
                                                 "read -ra COMP_WORDS <<< " + quoted(typed) + "\n" +
                                                 (typed.back() == ' ' ? "COMP_WORDS+=('')\n" : "") +
                                                 "COMP_CWORD=$((${#COMP_WORDS[@]} - 1))\n"
                                                 "_telvane_cli\n"
                                                 "printf '%s\\n' \"${COMPREPLY[@]}\"\n");
    FILE* p = ::popen(("bash " + quoted(dir.file("complete.sh")) + " 2>/dev/null").c_str(), "r");
    std::set<std::string> out;
    char line[256];
    // If popen fails the result is an empty set, the same as no offers. The tests below all expect
    // at least one offer, so they fail then. An offer of more than 254 characters would be split
    // in two.
    while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
        std::string s = line;
        if (!s.empty() && s.back() == '\n') s.pop_back();
        // With no offers printf still prints one empty line, which is not an offer.
        if (!s.empty()) out.insert(s);
    }
    if (p != nullptr) ::pclose(p);
    return out;
}

TEST(CliCompletion, OffersCommandsOptionsFormatsAndRates) {
    if (std::system("command -v bash >/dev/null 2>&1") != 0) GTEST_SKIP() << "no bash";
    using Set = std::set<std::string>;
    EXPECT_EQ(completions("telvane-cli con"), Set({"convert"}));
    // The value of --ini must be stepped over, or x.ini would be taken for the command.
    EXPECT_EQ(completions("telvane-cli --ini x.ini de"), Set({"devices"}));
    EXPECT_EQ(completions("telvane-cli convert a.wav b.vox --to m"), Set({"mulaw"}));
    // The trailing blank asks for every value: the four phone rates. For --rate below, 11025 is
    // offered too, as wave output takes it.
    EXPECT_EQ(completions("telvane-cli info a.vox --from-rate "),
              Set({"6000", "6053", "8000", "8117"}));
    EXPECT_EQ(completions("telvane-cli convert a b --rate 11"), Set({"11025"}));
    EXPECT_EQ(completions("telvane-cli effect "), Set({"filter", "center", "normalize", "trim"}));
    EXPECT_EQ(completions("telvane-cli record x.wav --b"), Set({"--bits"}));
    EXPECT_EQ(completions("telvane-cli play x.wav --dev"), Set({"--device"}));
}

}  // namespace
}  // namespace telvane
