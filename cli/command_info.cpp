// telvane-cli info FILE: what the Playback dialog shows, and where the data lies.

#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>

#include "cli/cli_context.h"
#include "cli/standard_streams.h"

namespace telvane::cli {
namespace {

struct InfoOptions {
    std::string path;
    std::string from;
    uint32_t fromRate = 0;
};

int runInfo(const InfoOptions& o, CliContext& ctx) {
    // Declared first so that it outlives everything that reads from it: when FILE is standard
    // input, its destructor deletes the temporary copy on return.
    InputFile input(o.path);
    if (!input.ready()) return kFailed;
    // openInput sets this when it yields no sound, and that value becomes the exit status
    // unchanged.
    int status = kOk;
    // The path is what gets opened, possibly a temporary file; the name is for messages, so the
    // user sees what was asked for and not the temporary name.
    const auto sound = openInput(ctx, input.path(), o.from, o.fromRate, status, input.name());
    if (!sound) return status;
    const SoundTexts t = describeSound(sound->info);
    std::printf("Length:      %s\n", t.length.c_str());
    std::printf("Sample rate: %s\n", t.rate.c_str());
    std::printf("Channels:    %s\n", t.channels.c_str());
    std::printf("Format:      %s\n", t.format.c_str());
    std::printf("Data offset: %u\n", sound->info.dataOffset);
    std::printf("Data length: %u\n", sound->info.dataLength);
    std::printf("Samples:     %u\n", sound->info.sampleCount);
    // The extra line appears only when there is something to say; an empty text means no line at
    // all, and the status stays 0 either way.
    if (const std::string cut = cutShortText(*sound); !cut.empty())
        std::printf("%s\n", cut.c_str());
    return kOk;
}

const bool registered = registerCommand(
    {10, "info", "Describe a wave or phone file", [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<InfoOptions>();
         sub->add_option("FILE", o->path, "The sound file (- for standard input)")->required();
         addFromOptions(*sub, o->from, o->fromRate, "a headerless file");
         return [o](CliContext& ctx) { return runInfo(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
