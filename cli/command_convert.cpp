// telvane-cli convert IN OUT: the Format conversion dialog without the dialog.

#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cli_context.h"
#include "cli/standard_streams.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/effect_chain.h"

namespace telvane::cli {
namespace {

// Carries one sound from input to output through RunConversionChain, with the dialog's checks made
// beforehand. OutputFile and InputFile stand between the command line and the real paths, so "-"
// can mean a standard stream. The order in runConvert matters: the output is prepared before the
// input is opened, the request is checked against the opened sound, and the result is delivered
// only after the chain has succeeded.
struct ConvertOptions {
    std::string input;
    std::string output;
    std::string to;
    uint32_t rate = 0;
    std::string from;
    uint32_t fromRate = 0;
    bool strong = false;
    bool center = false;
    std::optional<std::string> normalize;
    std::optional<std::string> trim;
    bool yes = false;
};

int runConvert(const ConvertOptions& o, CliContext& ctx) {
    const int outputId = *outputIdOfName(o.to);
    // Needs no file, so an unsuitable rate is refused before the output is prepared or standard
    // input is read.
    if (!rateOffered(outputId, o.rate)) return rateNotOffered(outputId);
    OutputFile output(o.output);
    if (const int prepared = output.prepare(); prepared != kOk) return prepared;
    InputFile input(o.input);
    if (!input.ready()) return kFailed;
    int status = kOk;
    // The sound is read from path(), while messages use name(), since the two may differ when the
    // input does not come from a named file. On failure the status tells a usage error from a
    // plain one.
    auto sound = openInput(ctx, input.path(), o.from, o.fromRate, status, input.name());
    if (!sound) return status;

    ConversionParams p;
    p.outputFormatId = outputId;
    p.outputRate = o.rate;
    p.lowPassFactor = o.strong ? 7 : 10;
    p.center = o.center;
    p.normalize = o.normalize.has_value();
    p.leaderTrailer = o.trim.has_value();

    // Needs the opened sound, because the request is judged against its format and its present
    // rate. An empty text means the conversion may go on.
    if (const std::string problem =
            checkConversionRequest(sound->info, sound->info.format.nSamplesPerSec, p);
        !problem.empty()) {
        printMessage(problem);
        return kFailed;
    }
    if (!readAdjustPercents(o.normalize, o.trim, p.volumeNorm, p.silenceThreshold)) return kFailed;

    p.headerMs = ctx.settings.headerLength;
    p.trailerMs = ctx.settings.trailerLength;
    WorkingSound ws = makeWorkingSound(*sound);
    // The host keeps a reference to ctx, not a copy, so the answer must be in place before the
    // chain can ask its question.
    ctx.yes = o.yes;
    CliHost host(ctx, output.path());
    // The chain gets the host with the prepared path, the working sound to process and the sound
    // as it was opened.
    const bool ok = RunConversionChain(host, ws, p, *sound);
    host.endProgressLine();
    // After a failed chain deliver() is not called, which is how OUT keeps its promise of being
    // replaced only when complete.
    return ok ? output.deliver() : kFailed;
}

const bool registered = registerCommand(
    {20, "convert", "Convert a sound to another format and rate",
     [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<ConvertOptions>();
         sub->add_option("IN", o->input, "The sound to convert (- for standard input)")->required();
         sub->add_option("OUT", o->output,
                         "The file to write, replaced only when complete (- for standard output)")
             ->required();
         sub->add_option("--to", o->to, "Output format: " + formatNamesHelp())
             ->required()
             ->check(CLI::IsMember(outputFormatNames()));
         sub->add_option("--rate", o->rate, "Output rate, Hz")->required();
         addFromOptions(*sub, o->from, o->fromRate, "a headerless input");
         sub->add_flag("--strong", o->strong, "Low pass strong (cut at 0.35 of the lower rate)");
         sub->add_flag("--center", o->center, "Remove a DC offset");
         sub->add_option("--normalize", o->normalize, "Normalise to PCT % of full scale");
         sub->add_option("--trim", o->trim, "Trim leader and trailer below PCT % of full scale");
         sub->add_flag("--yes", o->yes,
                       "Answer Yes to the question whether to go on with a silent sound");
         return [o](CliContext& ctx) { return runConvert(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
