// telvane-cli check FILE|DIR...: whether prompts may go live (level, peak, clipping, DC,
// leader and trailer, DTMF talk-off), as a table, JSON, CSV and an HTML report.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "check/check_report.h"
#include "check/prompt_check.h"
#include "cli/cli_context.h"

namespace telvane::cli {
namespace {

// Opens each prompt, measures it with checkSound against the limits from the settings, and prints
// the collected reports in one piece at the end. promptFiles first replaces directories by their
// files; runCheck then goes through the list, keeping one status that can fall from kOk to kFailed
// but never rises again. A prompt that cannot be opened or measured is left out of the reports,
// and a prompt that fails its check stays in them; both make the command fail.
struct CheckOptions {
    std::vector<std::string> paths;
    std::string from;
    uint32_t fromRate = 0;
    bool json = false;
    bool csv = false;
    std::string html;
};

// A directory stands for its ordinary files, by name.
std::vector<std::string> promptFiles(const std::vector<std::string>& paths) {
    std::vector<std::string> files;
    for (const std::string& p : paths) {
        std::error_code ec;
        // A path that cannot be looked at counts as no directory and stays in the list, so the
        // opening step deals with it like any other file.
        if (!std::filesystem::is_directory(p, ec)) {
            files.push_back(p);
            continue;
        }
        std::vector<std::string> inDir;
        for (const auto& e : std::filesystem::directory_iterator(p, ec))
            if (e.is_regular_file(ec)) inDir.push_back(e.path().string());
        // The order of a directory listing is unspecified; sorting keeps reports comparable from
        // run to run. Each directory is sorted by itself, and the arguments keep the order of the
        // command line.
        std::sort(inDir.begin(), inDir.end());
        if (inDir.empty()) printMessage(p + ": no files to check.");
        files.insert(files.end(), inDir.begin(), inDir.end());
    }
    return files;
}

int runCheck(const CheckOptions& o, CliContext& ctx) {
    if (o.json && o.csv) return usageError("--json and --csv cannot be given together.");
    const CheckLimits limits = loadCheckLimits(ctx.settings.iniPath, ctx.settings);
    const auto files = promptFiles(o.paths);
    // Having nothing to check is a failure from the start, so a script does not take an empty list
    // for a pass.
    int status = files.empty() ? kFailed : kOk;
    std::vector<PromptReport> reports;
    for (const std::string& file : files) {
        int openStatus = kOk;
        const auto sound = openInput(ctx, file, o.from, o.fromRate, openStatus);
        if (!sound) {
            // A usage error ends the command at once, without a report. Any other failure costs
            // just this file, and the loop goes on.
            if (openStatus == kUsage) return kUsage;
            status = kFailed;
            continue;
        }
        CliHost host(ctx, "");
        auto report = checkSound(host, *sound, limits);
        host.endProgressLine();
        if (!report) {
            status = kFailed;
            continue;
        }
        // checkSound is given the sound but not its path, so the name is filled in here.
        report->file = file;
        if (!report->verdict.pass()) status = kFailed;
        reports.push_back(std::move(*report));
    }
    // Printed even after failures: of three files with one unreadable and two passing, the table
    // shows two and the status is 1.
    const std::string text = o.json  ? checkJson(reports)
                             : o.csv ? checkCsv(reports)
                                     : checkTable(reports);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    // The HTML report comes after the normal output, so a failure to write it does not cost the
    // caller the table, JSON or CSV.
    if (!o.html.empty() && !writeReportFile(o.html, checkHtml(reports, limits))) {
        printMessage(o.html + ": the report could not be written.");
        return kFailed;
    }
    return status;
}

const bool registered = registerCommand(
    {95, "check", "Check prompts before they go live", [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<CheckOptions>();
         sub->add_option("FILE", o->paths, "Sound files, or directories of them")->required();
         addFromOptions(*sub, o->from, o->fromRate, "headerless files");
         sub->add_flag("--json", o->json, "JSON instead of the table");
         sub->add_flag("--csv", o->csv, "CSV instead of the table");
         sub->add_option("--html", o->html, "Also write an HTML report to this file");
         return [o](CliContext& ctx) { return runCheck(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
