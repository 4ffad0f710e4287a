// telvane-cli: the engine of Telvane on the command line.

#include <malloc.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/cli_context.h"
#include "platform/live_files.h"

namespace telvane::cli {
std::vector<CommandSpec>& commandRegistry();
}

int main(int argc, char** argv) {
    using namespace telvane;
    using namespace telvane::cli;

    // Every file of a batch takes and frees the same stage buffers. Handing their pages back
    // each time costs a page-table flush on every core a worker runs on, and faults them in again.
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);

    CLI::App app{
        "Telvane: telephony voice files on the command line.\n"
        "Formats: wav pcm8 pcm16 alaw mulaw oki; rates in Hz. Defaults come from the "
        "settings file.",
        "telvane-cli"};
    app.require_subcommand(1);
    CliContext ctx;
    app.add_option("--ini", ctx.iniOverride, "Settings file to use instead of telvane.ini");
    bool progressFlag = false;
    app.add_flag("--progress", progressFlag, "Show the stage and percent done on stderr");

    auto& specs = commandRegistry();
    std::sort(specs.begin(), specs.end(),
              [](const CommandSpec& a, const CommandSpec& b) { return a.order < b.order; });
    std::vector<std::pair<CLI::App*, CommandRunner>> runners;
    for (const CommandSpec& spec : specs) {
        const size_t before = app.get_subcommands({}).size();
        CommandRunner run = spec.setup(app);
        const auto subs = app.get_subcommands({});
        if (subs.size() > before) runners.emplace_back(subs.back(), std::move(run));
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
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
    for (auto& [sub, run] : runners)
        if (sub->parsed()) return run(ctx);
    return kUsage;
}
