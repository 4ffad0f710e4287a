// telvane-cli ungroup FILE --out DIR: the Ungroup indexed file dialog without the dialog.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/cli_context.h"
#include "telephony/indexed_file.h"

namespace telvane::cli {
namespace {

struct UngroupOptions {
    std::string file;
    std::string out;
    bool script = false;
};

int runUngroup(const UngroupOptions& o, CliContext& ctx) {
    // Settings first, then the command line's values over them; the script flag is always
    // assigned, so leaving --script out means no script.
    UngroupParams p = ungroupParamsFrom(ctx.settings);
    p.indexedPath = o.file;
    p.outputDirectory = o.out;
    p.writeScript = o.script;
    const UngroupResult r = UngroupIndexed(p);
    // The paths are listed before r.ok is looked at, so files written ahead of a failure are still
    // named.
    for (const std::string& path : r.written) std::printf("%s\n", path.c_str());
    // Redirected output is buffered while messages go to stderr; without the flush, the notes
    // could appear ahead of the paths when both end in one place.
    std::fflush(stdout);
    // Notes are printed on success as well and do not alter the exit status.
    for (const std::string& note : r.notes) printMessage(note);
    if (!r.ok) {
        printMessage(r.detail.empty() ? r.message : r.detail + ": " + r.message);
        return kFailed;
    }
    return kOk;
}

const bool registered = registerCommand(
    {80, "ungroup", "Split an indexed prompt file into numbered phone files",
     [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<UngroupOptions>();
         sub->add_option("FILE", o->file, "The indexed file")->required();
         sub->add_option("--out", o->out, "Directory for the phone files (and the script)")
             ->required();
         sub->add_flag("--script", o->script, "Also write a prompt script listing them");
         return [o](CliContext& ctx) { return runUngroup(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
