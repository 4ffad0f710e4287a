// telvane-cli group SCRIPT --out DIR: the Group to indexed file dialog without the dialog.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/cli_context.h"
#include "telephony/indexed_file.h"

namespace telvane::cli {
namespace {

// CLI11 writes the command line's values here. An option left out keeps its optional empty, which
// tells runGroup to leave the settings' value in place.
struct GroupOptions {
    std::string script;
    std::string out;
    std::optional<uint32_t> rate;
    std::optional<uint32_t> capacity;
};

int runGroup(const GroupOptions& o, CliContext& ctx) {
    // The settings fill every default first; the assignments below then override them, so this
    // call has to stay ahead of them.
    GroupParams p = groupParamsFrom(ctx.settings);
    p.scriptPath = o.script;
    p.outputDirectory = o.out;
    if (o.rate) p.rate = *o.rate;
    if (o.capacity) p.capacity = *o.capacity;
    const GroupResult r = GroupToIndexed(p);
    if (!r.ok) {
        printMessage(r.detail.empty() ? r.message : r.detail + ": " + r.message);
        return kFailed;
    }
    std::printf("%s\n", r.indexedPath.c_str());
    return kOk;
}

const bool registered = registerCommand(
    {70, "group",
     "Pack the phone files of a prompt script into one indexed file, named after the "
     "default prompt script ([Directories] PromptText) and [Extensions] Indexed",
     [](CLI::App* sub) -> CommandRunner {
         // The options are bound to these fields by reference and filled when main parses, after
         // this lambda has returned. The runner's copy of the shared pointer keeps them alive
         // until then.
         auto o = std::make_shared<GroupOptions>();
         sub->add_option("SCRIPT", o->script, "The prompt script; its phone files lie beside it")
             ->required();
         sub->add_option("--out", o->out, "Directory of the indexed file")->required();
         sub->add_option("--rate", o->rate,
                         "Rate recorded in the file, Hz (default [Recording] IndexRate)")
             ->check(CLI::IsMember(phoneRates()));
         // The bounds are tested during the parse, so 0 or 65536 ends as a usage error with status
         // 2 and never reaches runGroup.
         sub->add_option("--capacity", o->capacity,
                         "Entries in the table (default [Recording] IndexNr)")
             ->check(CLI::Range(1, 65535));
         return [o](CliContext& ctx) { return runGroup(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
