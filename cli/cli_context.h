#pragma once
// What every telvane-cli command shares: the settings, the host that reports, format names.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/chain_host.h"
#include "settings/settings.h"
#include "sound/open_sound.h"

namespace CLI {
class App;
}

namespace telvane::cli {

struct CliContext {
    std::string iniOverride;
    Settings settings;
    bool progress = false;  // show stage and percent on stderr
    bool yes = false;       // answer Yes to the one question a stage may ask
};

// Exit statuses.
inline constexpr int kOk = 0;
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// A command gives its name and description, adds its options to its subcommand and returns
// what runs it once parsed. Its options are made only when the line may name it.
using CommandRunner = std::function<int(CliContext&)>;
struct CommandSpec {
    int order;  // place in --help
    const char* name;
    const char* description;
    std::function<CommandRunner(CLI::App* command)> setup;
};
bool registerCommand(CommandSpec spec);

// Prints a message as the program would show it ("\r\n" becomes a line break).
void printMessage(const std::string& text);
// A usage error of ours: message and status 2.
int usageError(const std::string& text);

// The host of telvane-cli: messages on stderr, progress when asked, the save path given.
class CliHost : public ChainHost {
  public:
    CliHost(const CliContext& ctx, std::string outputPath);
    void progress(int percent) override;
    void fail(const FailureText& failure) override;
    bool askYesNo(const std::string& text) override;
    void setProgressText(const char* text) override;
    std::optional<std::string> chooseOutput() override { return outputPath_; }
    std::optional<std::string> outputNamedAhead() override { return outputPath_; }
    void message(const std::string& text) override { printMessage(text); }
    void endProgressLine();

  private:
    const CliContext& ctx_;
    std::string outputPath_;
    std::string stage_;
    int lastPercent_ = -1;
    bool lineOpen_ = false;
};

// Format names of the command line, from one table: wav pcm8 pcm16 alaw mulaw oki, and
// wav-mulaw wav-alaw gsm g722 beyond the phone files.
std::optional<int> outputIdOfName(const std::string& name);
std::optional<PhoneFormat> phoneFormatOfName(const std::string& name);
std::string formatNamesHelp();
std::vector<std::string> outputFormatNames();
// The phone formats (pcm8 pcm16 alaw mulaw oki), and the same after wav.
std::vector<std::string> phoneFormatNames();
std::vector<std::string> waveAndPhoneFormatNames();
// The rates of phone files: 6000, 6053, 8000 and 8117 Hz.
std::vector<int> phoneRates();
// --from and --from-rate, for a command that opens headerless files: "Phone format of " and
// "Rate of " subject ("a headerless file").
void addFromOptions(CLI::App& command, std::string& from, uint32_t& fromRate,
                    const std::string& subject);

// The Format conversion dialog's checks, shared by convert and batch.
// The output rates offered for a format; otherwise a usage error with the rates that are.
bool rateOffered(int outputId, uint32_t rate);
int rateNotOffered(int outputId);
// --normalize and --trim: an unsigned number of at most 100, else the dialog's text is printed
// and false returned.
bool readAdjustPercents(const std::optional<std::string>& normalize,
                        const std::optional<std::string>& trim, uint16_t& volumeNorm,
                        uint16_t& silenceThreshold);

// Opens IN as the program's Open command would; a phone file takes --from/--from-rate, else
// [Input] Format and Rate. On failure the message is printed (naming shownName when given)
// and nullopt returned.
std::optional<CurrentSound> openInput(const CliContext& ctx, const std::string& path,
                                      const std::string& fromName, uint32_t fromRate, int& status,
                                      const std::string& shownName = {});

}  // namespace telvane::cli
