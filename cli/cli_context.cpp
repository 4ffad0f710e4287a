/*
 * Holds what the commands share: the list they register in, messages and progress on stderr, the
 * table of format names, and the opening of an input sound. The name lists, the help text and the
 * option checks are drawn from that one table, so a row added there reaches them all. Failures are
 * printed where they are found, and the caller gets a status, an empty optional or false to act
 * on.
 */
#include "cli/cli_context.h"

#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <iostream>
#include <vector>

#include "pipeline/effect_chain.h"

namespace telvane::cli {
namespace {

// A row's place in the table is also its place in the help text and the name lists.
struct NamedFormat {
    const char* name;
    int outputId;
    bool phone;  // a headerless phone file, which --from names
};
constexpr NamedFormat kFormats[] = {
    {"wav", ids::kOutWave, false},
    {"pcm8", ids::kOutLinear8, true},
    {"pcm16", ids::kOutLinear16, true},
    {"alaw", ids::kOutALaw, true},
    {"mulaw", ids::kOutMuLaw, true},
    {"oki", ids::kOutOki, true},
    {"wav-mulaw", ids::kOutWaveMuLaw, false},
    {"wav-alaw", ids::kOutWaveALaw, false},
    {"gsm", ids::kOutGsm, false},
    {"g722", ids::kOutG722, false},
};
constexpr int kPhoneRates[] = {6000, 6053, 8000, 8117};

// The list is built on the first call, so a command may register during static initialization,
// whatever order the source files are initialized in.
std::vector<CommandSpec>& registry() {
    static std::vector<CommandSpec> r;
    return r;
}

// Drops a carriage return only when a line feed follows: "a\r\nb" becomes "a\nb", while a lone one
// stays.
std::string lineBreaks(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += text[i];
    }
    return out;
}

}  // namespace

std::vector<CommandSpec>& commandRegistry();
std::vector<CommandSpec>& commandRegistry() { return registry(); }

bool registerCommand(CommandSpec spec) {
    registry().push_back(std::move(spec));
    return true;
}

void printMessage(const std::string& text) { std::cerr << lineBreaks(text) << '\n'; }

int usageError(const std::string& text) {
    std::cerr << "telvane-cli: " << text << '\n';
    return kUsage;
}

CliHost::CliHost(const CliContext& ctx, std::string outputPath)
    : ctx_(ctx), outputPath_(std::move(outputPath)) {}

// No percent equals -1, so the new stage prints its first one even if the last stage stopped at
// the same number.
void CliHost::setProgressText(const char* text) {
    stage_ = text;
    lastPercent_ = -1;
}

// The carriage return writes each percent over the last, so the line stays open until
// endProgressLine ends it. A repeated percent prints nothing.
void CliHost::progress(int percent) {
    if (!ctx_.progress || percent == lastPercent_) return;
    lastPercent_ = percent;
    std::fprintf(stderr, "\r%-12s %3d%%", stage_.c_str(), percent);
    std::fflush(stderr);
    lineOpen_ = true;
}

// Called before a message so that it starts on a line of its own; does nothing when no progress
// line is open.
void CliHost::endProgressLine() {
    if (lineOpen_) std::fputc('\n', stderr);
    lineOpen_ = false;
}

void CliHost::fail(const FailureText& failure) {
    endProgressLine();
    printMessage(failure.interactive);
}

// Nothing is read from the user: the answer is Yes with --yes and No without it, and is printed
// beside the question.
bool CliHost::askYesNo(const std::string& text) {
    endProgressLine();
    printMessage(text);
    if (ctx_.yes) {
        std::cerr << "Answered Yes (--yes).\n";
        return true;
    }
    std::cerr << "Answered No; give --yes to answer Yes.\n";
    return false;
}

std::optional<int> outputIdOfName(const std::string& name) {
    for (const NamedFormat& f : kFormats)
        if (name == f.name) return f.outputId;
    return std::nullopt;
}

// "wav" gives nothing, just as an unknown name does.
std::optional<PhoneFormat> phoneFormatOfName(const std::string& name) {
    const auto id = outputIdOfName(name);
    if (!id || *id == ids::kOutWave) return std::nullopt;
    return phoneFormatOfId(*id);
}

std::vector<std::string> outputFormatNames() {
    std::vector<std::string> names;
    for (const NamedFormat& f : kFormats) names.emplace_back(f.name);
    return names;
}

std::vector<std::string> phoneFormatNames() {
    std::vector<std::string> names;
    for (const NamedFormat& f : kFormats)
        if (f.phone) names.emplace_back(f.name);
    return names;
}

std::vector<std::string> waveAndPhoneFormatNames() {
    std::vector<std::string> names = phoneFormatNames();
    names.insert(names.begin(), "wav");
    return names;
}

std::vector<int> phoneRates() { return {std::begin(kPhoneRates), std::end(kPhoneRates)}; }

std::string formatNamesHelp() {
    std::string text;
    for (size_t i = 0; i < std::size(kFormats); ++i) {
        // The last name is joined by "or", the others by commas: "wav, pcm8, ... gsm or g722".
        if (i > 0) text += i + 1 == std::size(kFormats) ? " or " : ", ";
        text += kFormats[i].name;
    }
    return text;
}

// The options write to from and fromRate when the command line is parsed, so both variables must
// live until then. The checks refuse any name or rate outside the lists.
void addFromOptions(CLI::App& command, std::string& from, uint32_t& fromRate,
                    const std::string& subject) {
    command.add_option("--from", from, "Phone format of " + subject)
        ->check(CLI::IsMember(phoneFormatNames()));
    command.add_option("--from-rate", fromRate, "Rate of " + subject + ", Hz")
        ->check(CLI::IsMember(phoneRates()));
}

bool rateOffered(int outputId, uint32_t rate) { return outputRateOffered(outputId, rate); }

int rateNotOffered(int outputId) { return usageError(outputRatesText(outputId)); }

// An option not given leaves its value untouched. The volume is stored before the threshold is
// read, so a bad threshold returns false with volumeNorm already changed.
bool readAdjustPercents(const std::optional<std::string>& normalize,
                        const std::optional<std::string>& trim, uint16_t& volumeNorm,
                        uint16_t& silenceThreshold) {
    if (normalize) {
        const auto level = readPercent(*normalize);
        if (!level) {
            printMessage("Volume to normalize to must be\r\nbetween 0 and 100 % full scale.");
            return false;
        }
        volumeNorm = *level;
    }
    if (trim) {
        const auto threshold = readPercent(*trim);
        if (!threshold) {
            printMessage("Silence threshold must be\r\nbetween 0 and 100 % full scale.");
            return false;
        }
        silenceThreshold = *threshold;
    }
    return true;
}

// Sets status only when it returns nothing: kFailed for a file that does not open, the usage error
// for a phone format or rate that cannot be settled. The --from values win over the stored
// settings.
std::optional<CurrentSound> openInput(const CliContext& ctx, const std::string& path,
                                      const std::string& fromName, uint32_t fromRate, int& status,
                                      const std::string& shownName) {
    std::optional<PhoneChoice> choice;
    std::string problem;
    // Must return a choice even when none can be made out, so the trouble is noted in problem and
    // reported once openSoundFile is back. If it is never called, bad stored settings do no harm.
    auto askPhone = [&]() {
        PhoneChoice c;
        if (!fromName.empty()) {
            // Dereferenced unchecked: fromName must be a name phoneFormatOfName knows, as the
            // check in addFromOptions sees to.
            c.format = *phoneFormatOfName(fromName);
        } else if (const auto f = phoneFormatOfId(ctx.settings.inputFormat);
                   f && ctx.settings.inputFormat >= ids::kInLinear8 &&
                   ctx.settings.inputFormat <= ids::kInOki) {
            c.format = *f;
        } else {
            problem = "[Input] Format names no phone format; give --from.";
        }
        // A rate of 0 means that none was given. The rate is checked only if the format raised no
        // problem, so the first message is the one shown.
        c.rate = fromRate != 0 ? fromRate : ctx.settings.inputRate;
        if (problem.empty() && !isPhoneRate(c.rate))
            problem =
                "[Input] Rate is not a phone rate (6000, 6053, 8000 or 8117 Hz); give "
                "--from-rate.";
        choice = c;
        return c;
    };
    OpenResult r = openSoundFile(path, askPhone);
    if (r.status != OpenStatus::Ok) {
        printMessage((shownName.empty() ? path : shownName) + ": " + openMessage(r.status));
        status = kFailed;
        return std::nullopt;
    }
    // The file did open, but with a choice that does not hold, so its sound is not returned.
    if (!problem.empty()) {
        status = usageError(problem);
        return std::nullopt;
    }
    return r.sound;
}

}  // namespace telvane::cli
