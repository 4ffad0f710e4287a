// telvane-cli check and guess as a user runs them: the table, JSON, CSV and HTML report, the exit
// statuses, and the coding named for files Telvane itself wrote.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "tests/check/check_signals.h"

namespace telvane {
namespace {

using test::joined;
using test::silence;
using test::sine;

// Every test runs the command line program on files in a scratch directory and judges it by exit
// status, standard output and standard error. TELVANE_HOME points into that directory, so a
// telvane.ini written there sets the limits for the test.
class CheckCli : public ::testing::Test {
  protected:
    void SetUp() override { env = {"TELVANE_HOME=" + dir.path()}; }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    // Half a second of silence, a second of tone at about -26 dBov, and silence again.
    std::string goodPrompt(const std::string& name, double amplitude = 2323) {
        // The default amplitude 2323 peaks at 20 log10(2323 / 32768) = -22.99 dB, and a sine's
        // level lies 3.01 dB lower, at -26.0. The tool reports -27.06 because it counts 0.639 of
        // the 2 seconds as active, which spreads one second of tone over 1.278 seconds and takes
        // off another 1.06 dB.
        return test::writeWave16(
            dir.file(name), 8000,
            joined({silence(8000, 0.5), sine(8000, 1, amplitude, 440), silence(8000, 0.5)}));
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

TEST_F(CheckCli, PassingPromptsExitZero) {
    std::filesystem::create_directory(dir.file("set"));
    goodPrompt("set/a.wav");
    // Amplitude 2000 is about 1.3 dB quieter than the default, which still lies inside the allowed
    // 3 dB around -26.
    goodPrompt("set/b.wav", 2000);
    const auto r = run({"check", dir.file("set")});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "file   format  rate  seconds   level  activity    peak  clipped   dc  leader  "
              "trailer  dtmf  result");
    // The leading newline pins the name to the start of the row: files found in a folder are
    // listed without the folder's path.
    EXPECT_NE(r.out.find("\na.wav  wav     8000    2.000  -27.06     0.639  -22.99        0  0.0   "
                         "  500      500  -       pass\n"),
              std::string::npos)
        << r.out;
    // The second row follows the first directly, so a passing file has no explanation lines under
    // it.
    EXPECT_NE(r.out.find("pass\nb.wav"), std::string::npos) << r.out;
}

TEST_F(CheckCli, FailingValuesAreMarkedAndExplained) {
    goodPrompt("ok.wav");
    // Amplitude 30000 breaks two limits at once: the peak is 20 log10(30000 / 32768) = -0.77 dB,
    // above -1.0, and the active level is -4.84, far above -26 + 3. One failing file is enough for
    // exit status 1, although ok.wav passes.
    const std::string loud = goodPrompt("loud.wav", 30000);
    const auto r = run({"check", dir.file("ok.wav"), loud});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("-4.84*"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("*"), std::string::npos);
    // The explanation rounds to one decimal, where the table shows two.
    EXPECT_NE(r.out.find("FAIL\n    level -4.8 dBov outside -26.0 +/- 3.0 dBov\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("    peak -0.8 dBFS above -1.0 dBFS\n"), std::string::npos) << r.out;
}

TEST_F(CheckCli, JsonAndCsvCarryEveryColumn) {
    const std::string p = goodPrompt("p.wav");
    auto r = run({"check", p, "--json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Some entries stop in the middle of a number, such as the activity and the trailing silence,
    // so the digits that follow are left open.
    for (const char* key :
         {"\"file\": ", "\"format\": \"wav\"", "\"rate\": 8000", "\"seconds\": 2.000",
          "\"active_level_dbov\": -27.06", "\"activity\": 0.", "\"peak_dbfs\": -22.99",
          "\"clipped\": 0", "\"dc_offset\": ", "\"leading_silence_ms\": 500",
          "\"trailing_silence_ms\": 50", "\"dtmf\": []", "\"problems\": []", "\"pass\": true"})
        EXPECT_NE(r.out.find(key), std::string::npos) << key << "\n" << r.out;
    // Even a single file is reported as an array.
    EXPECT_EQ(r.out.front(), '[');

    r = run({"check", p, "--csv"});
    // The CSV lines end in CR LF. Cutting at the line feed leaves the carriage return, which is
    // therefore part of the expected text.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "file,format,rate,seconds,active_level_dbov,activity,peak_dbfs,clipped,dc_offset,"
              "leading_silence_ms,trailing_silence_ms,dtmf,problems,pass\r");
}

TEST_F(CheckCli, ADigitInAPromptIsReportedWithItsTimes) {
    test::writeWave16(
        dir.file("d.wav"), 8000,
        joined({silence(8000, 0.5), test::dtmfTone('3', 8000, 0.1, 3000), silence(8000, 0.5)}));
    const auto r = run({"check", dir.file("d.wav"), "--json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"dtmf\": [{\"digit\": \"3\", \"start_ms\": "), std::string::npos)
        << r.out;
    // The digit appears twice: as data in the dtmf list and as a sentence among the problems,
    // which is what the status 1 goes with.
    EXPECT_NE(r.out.find("\"DTMF 3 at "), std::string::npos);
}

TEST_F(CheckCli, LimitsComeFromTheCheckSection) {
    const std::string p = goodPrompt("p.wav");
    // The prompt has 500 ms of leading silence and passes by default, so raising the minimum to
    // 600 is what makes it fail.
    test::writeText(dir.file("telvane.ini"), "[Check]\nMinLeader=600\n");
    const auto r = run({"check", p, "--csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("leader 500 ms, under 600 ms"), std::string::npos) << r.out;
}

TEST_F(CheckCli, PhoneFilesTakeTheirFormat) {
    const std::string p = goodPrompt("p.wav");
    // The phone file is made by the program's own convert command. A failure there ends the test,
    // since the check would have nothing to read.
    ASSERT_EQ(run({"convert", p, dir.file("p.vox"), "--to", "mulaw", "--rate", "8000"}).status, 0);
    const auto r =
        run({"check", dir.file("p.vox"), "--from", "mulaw", "--from-rate", "8000", "--json"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("\"format\": \"mulaw\", \"rate\": 8000"), std::string::npos) << r.out;
}

TEST_F(CheckCli, LibrarySourcesAreCheckedLikeWaveFiles) {
    const std::string p = goodPrompt("p.wav");
    const std::string flac = dir.file("p.flac");
    if (std::system(("sox '" + p + "' '" + flac + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "sox cannot write FLAC here";
    const auto wave = run({"check", p, "--csv"});
    const auto r = run({"check", flac, "--csv"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The same measures, the library's name for the format.
    const std::string waveRow = wave.out.substr(wave.out.find("wav,8000,"));
    EXPECT_NE(r.out.find(",FLAC 16 bits,8000," + waveRow.substr(std::string("wav,8000,").size())),
              std::string::npos)
        << r.out << wave.out;
}

TEST_F(CheckCli, UsageAndOpenFailures) {
    const std::string p = goodPrompt("p.wav");
    // Status 2 stands for a wrong command line: no input, two output formats at once, or an
    // unknown format name. Status 1 is for files that fail or cannot be checked.
    EXPECT_EQ(run({"check"}).status, 2);
    EXPECT_EQ(run({"check", p, "--json", "--csv"}).status, 2);
    EXPECT_EQ(run({"check", p, "--from", "mp3"}).status, 2);
    // A file that cannot be opened does not stop the run: the other file still gets its row, and
    // the message goes to standard error.
    const auto r = run({"check", p, dir.file("missing.wav")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("missing.wav: Sorry, cannot open this file."), std::string::npos);
    EXPECT_NE(r.out.find("p.wav"), std::string::npos);
    std::filesystem::create_directory(dir.file("empty"));
    // A folder with nothing to check must not look like a pass.
    EXPECT_EQ(run({"check", dir.file("empty")}).status, 1);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CheckCli, HtmlReportShowsEveryPromptInABrowser) {
    goodPrompt("good.wav");
    goodPrompt("loud.wav", 30000);
    const std::string html = dir.file("report.html");
    // An existing file at the report's path has to be replaced entirely, so the page must begin
    // with its doctype.
    test::writeText(html, "old report");
    const auto r = run({"check", dir.file("good.wav"), dir.file("loud.wav"), "--html", html});
    EXPECT_EQ(r.status, 1);
    const std::string page = test::readText(html);
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    size_t pictures = 0;
    // Stepping one character past each match lets the next search find the next picture. One
    // picture per prompt is expected.
    for (size_t at = 0; (at = page.find("<svg ", at)) != std::string::npos; ++at) ++pictures;
    EXPECT_EQ(pictures, 2u);
    EXPECT_NE(page.find("<td class=\"fail\">-4.84"), std::string::npos);
    EXPECT_EQ(page.find("http://www.w3.org/2000/svg\" width"), page.find("http://"))
        << "the page must not load anything";

    // The checks above need no browser and have already run, so the skip gives up only the
    // screenshot.
    if (std::system("command -v chromium >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "chromium is not installed";
    const std::string png = dir.file("report.png");
    // Chromium refuses to start as root with its sandbox on, so the switch is added for that user
    // only.
    const std::string cmd =
        "chromium --headless --disable-gpu " + std::string(geteuid() == 0 ? "--no-sandbox " : "") +
        "--window-size=1200,900 --screenshot='" + png + "' 'file://" + html + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const test::Bytes shot = test::readFile(png);
    ASSERT_GT(shot.size(), 10000u);
    // A PNG file starts with one non-text byte followed by the letters PNG, hence the slice from 1
    // to 4.
    EXPECT_EQ(std::string(shot.begin() + 1, shot.begin() + 4), "PNG");
}

}  // namespace
}  // namespace telvane
