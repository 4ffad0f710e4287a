// telvane-cli dtmf DIGITS OUT: the DTMF tones dialog's "Save as..." without the dialog.

#include <CLI/CLI.hpp>
#include <memory>

#include "cli/cli_context.h"
#include "cli/standard_streams.h"
#include "telephony/dtmf.h"

namespace telvane::cli {
namespace {

// Checks a key sequence and a rate, then has SaveDtmf generate the tones and save them through a
// CliHost. runDtmf makes all its own checks before it prepares the output, so a refused request
// touches no file. Doubtful keys bring a notice and the run goes on, while an empty sequence or an
// unsuitable rate ends it.
struct DtmfOptions {
    std::string digits;
    std::string output;
    std::string to;
    uint32_t rate = 0;
};

// The rates of the dialog: the three high ones only for wave output.
bool dtmfRateOffered(int outputId, uint32_t rate) {
    if (rate == 8000 || rate == 8117) return true;
    return outputId == ids::kOutWave && (rate == 11025 || rate == 22050 || rate == 44100);
}

int runDtmf(const DtmfOptions& o, CliContext& ctx) {
    const int outputId = *outputIdOfName(o.to);
    // The phone rates 6000 and 6053 are refused here although other commands take them. 11025 Hz
    // passes for wav but not for mulaw.
    if (!dtmfRateOffered(outputId, o.rate))
        return usageError(outputId == ids::kOutWave
                              ? "DTMF wave output takes 8000, 8117, 11025, 22050 or 44100 Hz."
                              : "DTMF phone output takes 8000 or 8117 Hz.");
    if (o.digits.empty()) return usageError("No digits given.");
    // Longer input is cut, not refused. With the 63 characters named in the help, a sequence of 70
    // loses its last 7 and a notice says so.
    const std::string used = o.digits.substr(0, kDtmfMaxDigits);
    if (used.size() < o.digits.size())
        printMessage("Only the first " + std::to_string(kDtmfMaxDigits) + " characters are used.");
    // Looks only at the characters that will be used, and stops at the first odd one so that the
    // notice appears once however many there are.
    for (const char c : used) {
        if (c != ',' && !dtmfPairOf(c)) {
            printMessage(
                "Characters other than 0-9, *, #, A-D and the comma sound as silence "
                "of a tone's length.");
            break;
        }
    }

    OutputFile output(o.output);
    if (const int prepared = output.prepare(); prepared != kOk) return prepared;
    CliHost host(ctx, output.path());
    // No sound is open in this command, so SaveDtmf is given an empty one to work with.
    CurrentSound current;
    const DtmfResult r =
        SaveDtmf(host, {used, outputId, o.rate}, dtmfParamsFrom(ctx.settings), current);
    host.endProgressLine();
    // Each outcome is named and there is no default, so a compiler can warn when a new one is
    // added. Messages are printed just where the encoder has not already spoken.
    switch (r.outcome) {
        case DtmfOutcome::Saved:
            return output.deliver();
        case DtmfOutcome::EncoderFailed:
            return kFailed;  // the encoder has said why
        case DtmfOutcome::Refused:
        case DtmfOutcome::GenerationFailed:
            printMessage(r.message);
            return kFailed;
        case DtmfOutcome::Empty:
        case DtmfOutcome::Cancelled:
            break;
    }
    return kFailed;
}

const bool registered = registerCommand(
    {60, "dtmf", "Write a DTMF tone sequence as a sound file", [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<DtmfOptions>();
         sub->add_option("DIGITS", o->digits,
                         "Keys 0-9 * # A-D, a comma for a pause (at most 63 characters are used)")
             ->required();
         sub->add_option("OUT", o->output,
                         "The file to write, replaced only when complete (- for standard output)")
             ->required();
         sub->add_option("--to", o->to, "Output format: " + formatNamesHelp() + " (wav is 8-bit)")
             ->required()
             ->check(CLI::IsMember(waveAndPhoneFormatNames()));
         sub->add_option("--rate", o->rate,
                         "Rate, Hz: 8000 or 8117; for wav also 11025, 22050, 44100")
             ->required();
         return [o](CliContext& ctx) { return runDtmf(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
