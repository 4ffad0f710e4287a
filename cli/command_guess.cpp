// telvane-cli guess FILE: the phone codings a headerless file may hold, the most likely first.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "check/phone_guess.h"
#include "cli/cli_context.h"
#include "platform/file.h"

namespace telvane::cli {
namespace {

struct GuessOptions {
    std::string path;
    bool json = false;
};

int runGuess(const GuessOptions& o, CliContext&) {
    const auto size = platform::fileSize(o.path);
    // The size is an optional: empty means it could not be read, which is a different case from a
    // size of 0. A directory or other special file is turned away here too.
    if (!platform::isRegularFile(o.path) || !size) {
        printMessage(o.path + ": Sorry, cannot open this file.");
        return kFailed;
    }
    // Dereferencing is valid only because the test above returned on an empty optional. An empty
    // file gets its own message, since it opens but holds nothing to guess from.
    if (*size == 0) {
        printMessage(o.path + ": Sorry, this file has zero length.");
        return kFailed;
    }
    const auto guess = guessPhoneFile(o.path);
    if (!guess) {
        printMessage(o.path + ": Sorry, cannot open this file.");
        return kFailed;
    }
    // An empty string stands for an undecided rate in both outputs below: null in the JSON, a
    // phrase in the list.
    const std::string rate = guess->rate ? std::to_string(*guess->rate) : "";
    if (o.json) {
        std::printf("[");
        for (size_t i = 0; i < guess->codings.size(); ++i) {
            const CodingGuess& c = guess->codings[i];
            // The comma goes in front of every entry but the first, so none trails: two codings
            // print an object, a comma, then an object. With no codings the brackets still make a
            // valid empty array. The rate is unquoted, so it reads as a number or as null.
            std::printf("%s\n  {\"format\": \"%s\", \"rate\": %s, \"score\": %.3f}", i ? "," : "",
                        phoneFormatName(c.format), rate.empty() ? "null" : rate.c_str(), c.score);
        }
        std::printf("\n]\n");
        return kOk;
    }
    for (const CodingGuess& c : guess->codings)
        std::printf("%-6s %5.3f  %s\n", phoneFormatName(c.format), c.score,
                    buttonText(outputIdOf(c.format)).c_str());
    std::printf("Rate: %s\n", rate.empty() ? "the content cannot tell" : (rate + " Hz").c_str());
    return kOk;
}

const bool registered =
    registerCommand({97, "guess", "Guess the coding of a headerless phone file",
                     [](CLI::App* sub) -> CommandRunner {
                         auto o = std::make_shared<GuessOptions>();
                         sub->add_option("FILE", o->path, "The phone file")->required();
                         sub->add_flag("--json", o->json, "JSON instead of the list");
                         return [o](CliContext& ctx) { return runGuess(*o, ctx); };
                     }});

}  // namespace
}  // namespace telvane::cli
