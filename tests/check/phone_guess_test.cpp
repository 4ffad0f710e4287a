// The coding guess names the coding of speech that Telvane itself encoded, in every phone
// coding at both common rates.

#include "check/phone_guess.h"

#include <gtest/gtest.h>

#include "tests/check/check_signals.h"

namespace telvane {
namespace {

// The format string serves twice: as the value of --to for the conversion and as the name the
// guess must give back, so it has to be spelt as phoneFormatName spells it.
struct GuessCase {
    const char* format;
    uint32_t rate;
};

class GuessOfSpeech : public ::testing::TestWithParam<GuessCase> {};

// Speech is synthesised, saved as a wave, converted by the CLI to a headerless phone file and then
// guessed from that file alone. Three texts are used so that one lucky sentence can't carry a
// case.
TEST_P(GuessOfSpeech, NamesTheCodingFirst) {
    const GuessCase c = GetParam();
    test::ScratchDir dir;
    const std::vector<std::string> env = {"TELVANE_HOME=" + dir.path()};
    const char* texts[] = {"Welcome to the voice mail service.",
                           "Please enter your account number, followed by the hash key.",
                           "The number you have dialled is not available. Goodbye."};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        uint32_t rate = 0;
        const auto spoken = test::speech(dir, text, rate);
        // The skip leaves the whole test at once, not just this text. It also covers a synthesiser
        // run that fails, since speech returns nullopt for that too.
        if (!spoken) GTEST_SKIP() << "espeak-ng is not installed";
        const std::string wave = test::writeWave16(dir.file("s.wav"), rate, *spoken);
        const std::string vox = dir.file("s.vox");
        const auto r = test::runCli(
            {"convert", wave, vox, "--to", c.format, "--rate", std::to_string(c.rate)}, env);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto guess = guessPhoneFile(vox);
        ASSERT_TRUE(guess);
        // An assertion, because the lines below index the first two entries.
        ASSERT_EQ(guess->codings.size(), 5u);
        EXPECT_STREQ(phoneFormatName(guess->codings[0].format), c.format);
        // Coming first is not enough: the winner must lead the runner-up by more than 0.1, and
        // clearGuess must then commit to it.
        EXPECT_GT(guess->codings[0].score, guess->codings[1].score + 0.1);
        EXPECT_EQ(clearGuess(*guess), guess->codings[0].format);

        const auto cli = test::runCli({"guess", vox, "--json"}, env);
        EXPECT_EQ(cli.status, 0);
        // Searching backwards from position 0 can match only at the very start of the output, so
        // this is a prefix test: the first object in the JSON array must be the right coding.
        EXPECT_EQ(
            cli.out.rfind(std::string("[\n  {\"format\": \"") + c.format + "\", \"rate\": ", 0), 0u)
            << cli.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Codings, GuessOfSpeech,
                         ::testing::Values(GuessCase{"oki", 6053}, GuessCase{"oki", 8000},
                                           GuessCase{"alaw", 6053}, GuessCase{"alaw", 8000},
                                           GuessCase{"mulaw", 6053}, GuessCase{"mulaw", 8000},
                                           GuessCase{"pcm8", 6053}, GuessCase{"pcm8", 8000},
                                           GuessCase{"pcm16", 6053}, GuessCase{"pcm16", 8000}),
                         [](const auto& info) {
                             // Test names may hold only letters, digits and underscores, and must
                             // be unique; format and rate together give names such as oki6053.
                             return std::string(info.param.format) +
                                    std::to_string(info.param.rate);
                         });

TEST(Guess, ScoresAddUpAndTheListNamesEveryCoding) {
    std::vector<uint8_t> noise(4096);
    uint32_t x = 12345;
    // A linear congruential generator from a fixed seed: the unsigned product wraps at 32 bits and
    // bits 16 to 23 become the byte, so every run scores the same noise.
    for (uint8_t& b : noise) b = static_cast<uint8_t>((x = x * 1103515245 + 12345) >> 16);
    const PhoneGuess g = guessPhoneBytes(noise.data(), noise.size());
    double total = 0;
    for (const CodingGuess& c : g.codings) total += c.score;
    EXPECT_NEAR(total, 1.0, 1e-9);
    EXPECT_EQ(g.codings.size(), 5u);
    // Digital silence says nothing either way.
    const std::vector<uint8_t> zeros(4096, 0);
    EXPECT_EQ(guessPhoneBytes(zeros.data(), zeros.size()).codings.size(), 5u);
    // Both inputs still get the full list of scores, but clearGuess must come back empty: a caller
    // has to be ready for a list without a clear winner.
    EXPECT_FALSE(clearGuess(guessPhoneBytes(zeros.data(), zeros.size())));
    EXPECT_FALSE(clearGuess(guessPhoneBytes(noise.data(), noise.size())));
}

TEST(Guess, CliRefusesWhatItCannotRead) {
    test::ScratchDir dir;
    const std::vector<std::string> env = {"TELVANE_HOME=" + dir.path()};
    // An empty file and a missing one are failures of reading, status 1; leaving the file out of
    // the command is a usage error, status 2.
    test::writeFile(dir.file("zero.vox"), {});
    EXPECT_EQ(test::runCli({"guess", dir.file("zero.vox")}, env).status, 1);
    EXPECT_EQ(test::runCli({"guess", dir.file("missing.vox")}, env).status, 1);
    EXPECT_EQ(test::runCli({"guess"}, env).status, 2);
}

}  // namespace
}  // namespace telvane
