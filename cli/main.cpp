// telvane-cli: the engine of Telvane on the command line.

#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <new>
#include <string_view>
#include <vector>

#include "cli/cli_context.h"
#include "platform/live_files.h"
#include "platform/version.h"

namespace telvane::cli {
std::vector<CommandSpec>& commandRegistry();

namespace {

struct CommandStatuses {
    const char* command;
    const char* success;  // what status 0 says
    const char* failure;  // what status 1 says
};

// What each command's exit status means; the manual page lists the same.
constexpr CommandStatuses kStatuses[] = {
    {"info", "the file was described", "it cannot be opened or is not a sound"},
    {"convert", "OUT is written",
     "the input cannot be read, the conversion is refused or fails, or a silent sound was not "
     "gone on with"},
    {"effect", "OUT is written",
     "the input cannot be read, the effect is refused or fails, or a silent sound was not gone "
     "on with"},
    {"batch", "every file was converted (or there was none)",
     "any file was not converted (the log names each and why), or the run did not start, ended "
     "early or was stopped"},
    {"dtmf", "OUT is written", "the tones cannot be made or written"},
    {"group", "the indexed files are written", "the script or a phone file fails"},
    {"ungroup", "the phone files are written", "the indexed file or an output fails"},
    {"play", "the sound was played to its end",
     "the file or the device fails, or playback was stopped"},
    {"check", "every prompt passes",
     "a prompt fails a check or cannot be read, or the report cannot be written"},
    {"guess", "the codings are listed", "the file cannot be opened or is empty"},
    {"record", "OUT is saved", "the device or the save fails, or recording was stopped"},
    {"devices", "the devices are listed", "there is no sound device"},
};

// What a line needs made. Making every command's options took a tenth of a 3-second conversion
// and a third of --help, so a line of a plain shape gets less: after the program's own
// --progress and --ini FILE, a command's name with no other command's name among the words
// (the parse cannot come to another command) gets that command alone, and --help, -h or
// --version alone the commands' names and descriptions, all the help shows of them. Any other
// line gets every command whole, and CLI11 says what it always said.
struct Making {
    const CommandSpec* alone = nullptr;
    bool namesOnly = false;
};

Making whatTheLineNeeds(int argc, char** argv, const std::vector<CommandSpec>& specs) {
    auto named = [&specs](std::string_view word) -> const CommandSpec* {
        for (const CommandSpec& spec : specs)
            if (word == spec.name) return &spec;
        return nullptr;
    };
    int at = 1;
    while (at < argc) {
        const std::string_view word = argv[at];
        if (word == "--progress")
            at += 1;
        else if (word == "--ini" && at + 1 < argc)
            at += 2;
        else
            break;
    }
    if (at + 1 == argc) {
        const std::string_view word = argv[at];
        if (word == "--help" || word == "-h" || word == "--version") return {nullptr, true};
    }
    const CommandSpec* command = at < argc ? named(argv[at]) : nullptr;
    for (int i = 1; command != nullptr && i < argc; ++i)
        if (i != at && named(argv[i]) != nullptr) return {};
    return {command, false};
}

std::string statusFooter(const std::string& command) {
    for (const CommandStatuses& s : kStatuses)
        if (command == s.command)
            return std::string("Exit status: 0 ") + s.success + "; 1 " + s.failure +
                   "; 2 a usage error.";
    return "Exit status: 0 on success, 1 on a failure, 2 on a usage error.";
}

}  // namespace
}  // namespace telvane::cli

int main(int argc, char** argv) {
    using namespace telvane;
    using namespace telvane::cli;

    // Every file of a batch takes and frees the same stage buffers. Handing their pages back
    // each time costs a page-table flush on every core a worker runs on, and faults them in again.
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    // The heap grows by what is asked, no more: a zeroed buffer (platform::Buffer) is then
    // memory fresh from the system, which calloc leaves untouched, rather than the heap's spare
    // top, which it has to clear page by page.
    ::mallopt(M_TOP_PAD, 0);

    CLI::App app{
        "Telvane: telephony voice files on the command line.\n"
        "Formats: wav pcm8 pcm16 alaw mulaw oki; rates in Hz. Defaults come from the "
        "settings file.",
        "telvane-cli"};
    app.require_subcommand(1);
    app.set_version_flag("--version", std::string("telvane-cli ") + kVersion,
                         "Print the version and end");
    app.footer(
        "\"-\" as a file: info, convert and effect read standard input, convert, effect and dtmf "
        "write standard output.\n"
        "Exit status: 0 on success, 1 on a failure (the message on stderr), 2 on a usage error; "
        "COMMAND --help says what each means for a command.");
    CliContext ctx;
    app.add_option("--ini", ctx.iniOverride, "Settings file to use instead of telvane.ini");
    bool progressFlag = false;
    app.add_flag("--progress", progressFlag, "Show the stage and percent done on stderr");

    auto& specs = commandRegistry();
    std::sort(specs.begin(), specs.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.order < b.order; });
    const Making making = whatTheLineNeeds(argc, argv, specs);
    std::vector<std::pair<CLI::App*, CommandRunner>> runners;
    for (const CommandSpec& spec : specs) {
        if (making.alone != nullptr && &spec != making.alone) continue;
        CLI::App* command = app.add_subcommand(spec.name, spec.description);
        if (making.namesOnly) continue;
        command->footer(statusFooter(spec.name));
        runners.emplace_back(command, spec.setup(command));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return kUsage;
    }

    SettingsPaths paths = defaultSettingsPaths();
    if (!ctx.iniOverride.empty()) paths.iniPath = ctx.iniOverride;
    ctx.settings = loadSettings(paths);
    ctx.progress = progressFlag || ::isatty(STDERR_FILENO);

    // An interrupted command takes its temporary and half-written files with it.
    platform::removeLiveFilesOnTermination();
    // The engine reports its own failures; what the library still throws (the memory for a
    // table, a thread) ends the command with a message, its files removed as it unwinds.
    try {
        for (auto& [sub, run] : runners)
            if (sub->parsed()) return run(ctx);
    } catch (const std::bad_alloc&) {
        printMessage("Not enough memory left to run this function.");
        return kFailed;
    } catch (const std::exception& e) {
        printMessage(std::string("telvane-cli: ") + e.what());
        return kFailed;
    }
    return kUsage;
}
