// telvane-cli batch (DIR | FILE...): the batch conversion of the program, without its dialog.

#include <signal.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "batch/batch_run.h"
#include "batch/convert_one_file.h"
#include "check/prompt_check.h"
#include "cli/cli_context.h"
#include "pipeline/level_stage.h"
#include "platform/file.h"
#include "platform/live_files.h"

namespace telvane::cli {
namespace {

namespace fs = std::filesystem;

// Turns the parsed options into one BatchJob, hands it to RunBatch and makes an exit status of the
// result. runBatch settles format and rate first, then the inputs, the output directory and the
// adjustments, so a request it refuses ends before any conversion starts. CliBatchWindow takes the
// place of the dialog during the run, and StopOnInterrupt ties SIGINT to the job's running flag
// for as long as RunBatch works. The parser fills a shared BatchOptions, which the runner reads
// afterwards.
struct BatchOptions {
    std::vector<std::string> inputs;
    std::string out;
    std::string to;
    uint32_t rate = 0;
    std::string from;
    uint32_t fromRate = 0;
    std::string log;
    bool strong = false;
    bool center = false;
    std::optional<std::string> normalize;
    std::optional<std::string> trim;
    std::optional<std::string> level;
    int jobs = 1;
};

// A path the system cannot look at (a loop of links, a name too long, a directory one may not
// search) is a failure of its own, said as the system says it.
bool unreachable(const platform::PathLook& look, const std::string& path) {
    if (look.kind != platform::PathKind::Unreachable) return false;
    printMessage(path + ": " + platform::systemErrorText(look.error) + ".");
    return true;
}

// Gives two spellings of one directory the same text, so "x" and "./x" compare equal; links are
// followed as far as the path exists. When the system reports an error the path comes back as it
// was typed.
std::string resolved(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::weakly_canonical(path, ec);
    return ec ? path : p.string();
}

// Quiet, or one progress line on stderr.
class CliBatchWindow : public BatchWindow {
  public:
    explicit CliBatchWindow(bool progress) : progress_(progress) {}
    bool open() override { return true; }
    void close() override { endLine(); }
    void setCaption(const std::string& caption) override {
        caption_ = caption;
        show();
    }
    void setCounts(const BatchCounts& counts) override {
        counts_ = counts;
        show();
    }
    // The progress line is closed first so that the text starts on a line of its own. Texts are
    // printed even when progress is off; an empty one just closes the line.
    void alert(BatchSound /*sound*/, const std::string& text, bool /*systemModal*/) override {
        endLine();
        if (!text.empty()) printMessage(text);
    }

  private:
    void show() {
        if (!progress_) return;
        std::string line = "[" + std::to_string(counts_.attempted) + "/" +
                           std::to_string(counts_.total) + "] " + caption_;
        const size_t width = line.size();
        // "\r" goes back to the start of the line without erasing it, so a shorter line is filled
        // up with blanks. After "[1/3] long.wav" (14 characters), "[2/3] a.wav" (11) gets 3
        // blanks. shown_ then keeps 11, the width without the filling.
        if (width < shown_) line.append(shown_ - width, ' ');
        std::fprintf(stderr, "\r%s", line.c_str());
        std::fflush(stderr);
        shown_ = width;
    }
    // shown_ above 0 means a line is open. Setting it to 0 makes a second call print nothing, so
    // close() may follow alert() without leaving an empty line.
    void endLine() {
        if (shown_ > 0) std::fputc('\n', stderr);
        shown_ = 0;
    }
    bool progress_;
    std::string caption_;
    BatchCounts counts_;
    size_t shown_ = 0;
};

// Ctrl-C asks the run to stop between files, as the program's stop command does. A second
// Ctrl-C ends the program at once.
std::atomic<bool>* runningFlag = nullptr;
std::atomic<bool> askedToStop{false};

// The handler stays in place for the second one: reset to the default action, a second Ctrl-C
// reaching another worker thread while the first is handled would end the process without its
// clean-up.
extern "C" void askToStop(int sig) {
    // The exchange reads and sets in one step, so of two threads handling a signal at the same
    // moment just one finds false and counts as the first.
    if (askedToStop.exchange(true)) platform::endRemovingLiveFiles(sig);
    if (runningFlag != nullptr) runningFlag->store(false);
}

// Holds the SIGINT handler for the length of a scope and puts the previous action back at its end.
// The RunningFlag must outlive the object, because the handler writes to it through a plain
// pointer.
class StopOnInterrupt {
  public:
    explicit StopOnInterrupt(RunningFlag& running) {
        // Set before the handler is installed, so that a Ctrl-C arriving at once already finds the
        // flag to clear.
        runningFlag = &running.atom();
        struct sigaction sa {};
        sa.sa_handler = askToStop;
        sigemptyset(&sa.sa_mask);
        // Only SIGINT gets the handler, but all three signals are held back in the thread that
        // runs it until it returns.
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&sa.sa_mask, sig);
        // A system call that can be restarted goes on after the handler instead of failing with
        // EINTR in the middle of a file.
        sa.sa_flags = SA_RESTART;
        // Without this, a Ctrl-C left over from an earlier run would make the first one of this
        // run count as the second.
        askedToStop.store(false);
        ::sigaction(SIGINT, &sa, &previous_);
    }
    ~StopOnInterrupt() {
        ::sigaction(SIGINT, &previous_, nullptr);
        // Cleared after the old action is back, so a signal arriving in between is no longer sent
        // to our handler.
        runningFlag = nullptr;
    }

  private:
    struct sigaction previous_ {};
};

int runBatch(const BatchOptions& o, CliContext& ctx) {
    BatchJob job;
    // The optional is read without a test because --to accepts only names from
    // outputFormatNames(). A caller that skips the parser's check must make sure of the name
    // itself.
    job.conversion.outputFormatId = *outputIdOfName(o.to);
    if (!rateOffered(job.conversion.outputFormatId, o.rate))
        return rateNotOffered(job.conversion.outputFormatId);
    job.conversion.outputRate = o.rate;
    if (o.from.empty() || o.from == "wav") {
        job.inputFormatId = ids::kInWave;
        if (o.fromRate != 0) return usageError("--from-rate is for phone input (--from).");
    } else {
        // A phone format's input id is taken to be its output id less 10, so the two numberings
        // must keep that distance.
        job.inputFormatId = outputIdOf(*phoneFormatOfName(o.from)) - 10;
        job.inputRate = o.fromRate != 0 ? o.fromRate : ctx.settings.inputRate;
        // --from-rate has passed the parser's list of phone rates, but the rate from the settings
        // has not; this test is what catches a bad one there.
        if (!isPhoneRate(job.inputRate))
            return usageError(
                "[Input] Rate is not a phone rate (6000, 6053, 8000 or 8117 Hz); "
                "give --from-rate.");
    }
    if (o.jobs < 0) return usageError("--jobs takes 0 (one per core) or more.");

    // The selection: one directory, or files of one directory.
    const platform::PathLook first = platform::lookAt(o.inputs[0]);
    if (unreachable(first, o.inputs[0])) return kFailed;
    // One directory means all its files. Two directories go to the other branch, where the first
    // one met is refused as a usage error.
    if (o.inputs.size() == 1 && first.kind == platform::PathKind::Directory) {
        // An empty listing would pass for an empty directory.
        if (const int error = platform::directoryReadError(o.inputs[0])) {
            printMessage(o.inputs[0] + ": " + platform::systemErrorText(error) + ".");
            return kFailed;
        }
        job.selection = BatchSelection::allFilesOf(o.inputs[0]);
    } else {
        std::vector<std::string> names;
        // The first file sets the directory and the others are compared with it. The job keeps
        // this one directory and bare file names, so a file from elsewhere could not be expressed.
        const std::string directory = platform::directoryOf(o.inputs[0]);
        for (const std::string& path : o.inputs) {
            const platform::PathLook look = platform::lookAt(path);
            if (unreachable(look, path)) return kFailed;
            if (look.kind == platform::PathKind::Directory)
                return usageError("Give one directory, or files: " + path + " is a directory.");
            if (look.kind == platform::PathKind::Missing)
                return usageError("No such file: " + path);
            if (resolved(platform::directoryOf(path)) != resolved(directory))
                return usageError("The files of a batch lie in one directory: " + path +
                                  " is not in " + directory + ".");
            names.push_back(platform::fileNameOf(path));
        }
        job.selection = BatchSelection::filesOf(directory, std::move(names));
    }
    const platform::PathLook out = platform::lookAt(o.out);
    if (unreachable(out, o.out)) return kFailed;
    if (out.kind != platform::PathKind::Directory)
        return usageError("--out names no directory: " + o.out);
    job.outputDir = o.out;
    // The default log lies in the program directory, which a fresh account does not have yet.
    if (o.log.empty()) createProgramDirectory(ctx.settings);
    job.logPath = o.log.empty() ? ctx.settings.batchLog : o.log;

    job.conversion.lowPassFactor = o.strong ? 7 : 10;
    job.conversion.center = o.center;
    // Giving the option switches the step on, whatever its number; the number itself is read
    // further down by readAdjustPercents.
    job.conversion.normalize = o.normalize.has_value();
    job.conversion.leaderTrailer = o.trim.has_value();
    if (o.level) {
        if (job.conversion.normalize)
            return usageError("--level and --normalize cannot be given together.");
        const auto level = parseLevelDbov(*o.level);
        if (!level) return usageError(kLevelRangeText);
        job.conversion.level = true;
        job.conversion.levelDbov = *level;
        job.conversion.peakCeilingDbfs =
            loadCheckLimits(ctx.settings.iniPath, ctx.settings).peakCeilingDbfs;
    }
    // An empty text means no objection. This comes before the percentages are read, so a problem
    // with the job is reported ahead of a bad --normalize or --trim.
    if (const std::string problem = checkBatchJob(job); !problem.empty()) {
        printMessage(problem);
        return kFailed;
    }
    if (!readAdjustPercents(o.normalize, o.trim, job.conversion.volumeNorm,
                            job.conversion.silenceThreshold))
        return kFailed;
    job.conversion.headerMs = ctx.settings.headerLength;
    job.conversion.trailerMs = ctx.settings.trailerLength;
    job.phoneExtensions = ctx.settings.phoneExtensions;

    // Set before the handler is in place: the handler can only clear the flag, and setting it
    // later could undo an early Ctrl-C.
    job.running.set(true);
    CliBatchWindow window(ctx.progress);
    BatchResult result;
    {
        // The inner block ends with the run, so SIGINT has its previous action again before the
        // result is reported.
        StopOnInterrupt stop(job.running);
        BatchRunOptions options;
        options.jobs = o.jobs;
        result = RunBatch(job, window, options);
    }
    if (result.ending == BatchEnding::Stopped) printMessage("Conversion canceled by user.");
    // The log tells which files failed; the status tells a script that some did.
    const bool everyFile = result.converted == result.attempted;
    // Both conditions must hold: 5 attempted and 4 converted gives kFailed even with a normal
    // ending, and a stopped run fails even if every file it attempted was converted.
    return result.ending == BatchEnding::Normal && everyFile ? kOk : kFailed;
}

// The initialiser runs at program start for its effect, the registration. The option texts are
// built inside the lambda, so they wait until setup is called.
const bool registered = registerCommand(
    {50, "batch",
     "Convert every file of a directory, or the files given, into a directory, "
     "with a log",
     [](CLI::App* sub) -> CommandRunner {
         // The options are bound to these members by reference, so the object must live until
         // parsing is over. The returned runner holds a share of it and keeps it alive after setup
         // returns.
         auto o = std::make_shared<BatchOptions>();
         sub->add_option("INPUT", o->inputs,
                         "A directory (all its files) or files of one directory")
             ->required();
         sub->add_option("--out", o->out, "The directory to write into")->required();
         sub->add_option("--to", o->to, "Output format: " + formatNamesHelp())
             ->required()
             ->check(CLI::IsMember(outputFormatNames()));
         sub->add_option("--rate", o->rate, "Output rate, Hz")->required();
         sub->add_option("--from", o->from,
                         "Format of the inputs: wav (the default) or a phone format")
             ->check(CLI::IsMember(waveAndPhoneFormatNames()));
         sub->add_option("--from-rate", o->fromRate,
                         "Rate of phone inputs, Hz ([Input] Rate if absent)")
             ->check(CLI::IsMember(phoneRates()));
         sub->add_option("--log", o->log, "The log file ([Directories] BatchLog if absent)");
         sub->add_flag("--strong", o->strong, "Low pass strong (cut at 0.35 of the lower rate)");
         sub->add_flag("--center", o->center, "Remove a DC offset");
         sub->add_option("--normalize", o->normalize, "Normalise to PCT % of full scale");
         sub->add_option("--trim", o->trim, "Trim leader and trailer below PCT % of full scale");
         sub->add_option("--level", o->level,
                         "Bring each file's active speech level to DBOV dBov, its peak never "
                         "above [Check] PeakCeiling");
         sub->add_option("--jobs", o->jobs, "Files converted at once (0: one per core)");
         return [o](CliContext& ctx) { return runBatch(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
