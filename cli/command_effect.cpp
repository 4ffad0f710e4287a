// telvane-cli effect KIND IN OUT: one effect, the result in the input's own format and rate.

#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cli_context.h"
#include "cli/standard_streams.h"
#include "pipeline/effect_chain.h"

namespace telvane::cli {
namespace {

// Applies one effect to a sound through RunEffect and delivers the result. runEffect first rejects
// options that belong to another effect, then prepares the output and opens the input, and only
// then checks the effect's numbers, since the filter's limits depend on the sound's rate. The
// check functions both judge the request and fill EffectParams, so the parameters are ready for
// the chain once no problem is reported.
struct EffectOptions {
    std::string kind;
    std::string input;
    std::string output;
    std::string from;
    uint32_t fromRate = 0;
    std::optional<std::string> low;
    std::optional<std::string> high;
    bool dtmf = false;
    std::optional<std::string> percent;
    bool yes = false;
};

// Whatever is not one of the first three names counts as trim. This relies on the parser, which
// lets only the four names through.
Effect effectOfName(const std::string& kind) {
    if (kind == "filter") return Effect::Filter;
    if (kind == "center") return Effect::Center;
    if (kind == "normalize") return Effect::Normalize;
    return Effect::LeaderTrailer;
}

int runEffect(const EffectOptions& o, CliContext& ctx) {
    const Effect effect = effectOfName(o.kind);
    // An option of another effect is refused rather than ignored: "normalize --low 300" ends here,
    // before a file is touched.
    if (effect != Effect::Filter && (o.low || o.high || o.dtmf))
        return usageError("--low, --high and --dtmf belong to the filter effect.");
    if ((effect == Effect::Filter || effect == Effect::Center) && o.percent)
        return usageError("--percent belongs to the normalize and trim effects.");
    OutputFile output(o.output);
    if (const int prepared = output.prepare(); prepared != kOk) return prepared;
    InputFile input(o.input);
    if (!input.ready()) return kFailed;
    int status = kOk;
    auto sound = openInput(ctx, input.path(), o.from, o.fromRate, status, input.name());
    if (!sound) return status;

    EffectParams p;
    p.effect = effect;
    p.headerMs = ctx.settings.headerLength;
    p.trailerMs = ctx.settings.trailerLength;
    const uint32_t rate = sound->info.format.nSamplesPerSec;
    std::string problem;
    switch (effect) {
        case Effect::Filter: {
            // Comes before the request is checked, so a sound too small to filter is reported as
            // such whatever frequencies were given.
            if (tooSmallToFilter(sound->info)) {
                printMessage(kFilterTooSmallText);
                return kFailed;
            }
            FilterRequest r;
            // Whether an option was given is kept apart from its text. An option given with empty
            // text thus still counts as asked for, and the check gets to judge it.
            r.lowPass = o.low.has_value();
            r.highPass = o.high.has_value();
            r.dtmf = o.dtmf;
            r.lowText = o.low.value_or("");
            r.highText = o.high.value_or("");
            problem = checkFilterRequest(r, rate, p);
            break;
        }
        case Effect::Normalize:
            // The stored default is turned into text so that it passes the same check as a typed
            // value: a setting of 90 is treated just like "--percent 90".
            problem = checkEffectPercent(
                effect, o.percent.value_or(std::to_string(ctx.settings.volumeNorm)), p);
            break;
        case Effect::LeaderTrailer:
            problem = checkEffectPercent(
                effect, o.percent.value_or(std::to_string(ctx.settings.silenceThreshold)), p);
            break;
        // Centring takes no number, so the problem text stays empty and the run goes ahead.
        case Effect::Center:
            break;
    }
    if (!problem.empty()) {
        printMessage(problem);
        return kFailed;
    }
    WorkingSound ws = makeWorkingSound(*sound);
    ctx.yes = o.yes;
    CliHost host(ctx, output.path());
    // Asked before the run, so that the answer describes the sound as it was opened, whatever the
    // chain does to it.
    const bool savedAsWaveFile = savedAsWave(sound->info);
    const bool ok = RunEffect(host, ws, p, *sound);
    host.endProgressLine();
    if (!ok) return kFailed;
    const int delivered = output.deliver();
    // The notice waits for a successful delivery; otherwise it would announce a saved file that
    // the caller did not get.
    if (delivered == kOk && savedAsWaveFile) printMessage(kSavedAsWaveText);
    return delivered;
}

const bool registered = registerCommand(
    {30, "effect", "Filter, centre, normalise or trim a sound, keeping its format and rate",
     [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<EffectOptions>();
         sub->add_option("KIND", o->kind, "filter, center, normalize or trim")
             ->required()
             ->check(CLI::IsMember({"filter", "center", "normalize", "trim"}));
         sub->add_option("IN", o->input, "The sound (- for standard input)")->required();
         sub->add_option("OUT", o->output,
                         "The file to write, replaced only when complete (- for standard output)")
             ->required();
         addFromOptions(*sub, o->from, o->fromRate, "a headerless input");
         sub->add_option("--low", o->low, "filter: low pass at HZ");
         sub->add_option("--high", o->high, "filter: high pass at HZ");
         sub->add_flag("--dtmf", o->dtmf, "filter: eliminate DTMF frequencies");
         sub->add_option("--percent", o->percent,
                         "normalize: level, trim: silence threshold, % of full scale (default from "
                         "the settings)");
         sub->add_flag("--yes", o->yes,
                       "Answer Yes to the question whether to go on with a silent sound");
         return [o](CliContext& ctx) { return runEffect(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
