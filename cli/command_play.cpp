// telvane-cli play FILE: the Playback dialog's Play, run to the end on the stored output device.

#include <CLI/CLI.hpp>
#include <memory>

#include "cli/audio_devices.h"
#include "cli/cli_context.h"
#include "commands/commands.h"
#include "devices/playback.h"
#include "devices/wave_devices.h"

namespace telvane::cli {
namespace {

constexpr const char* kStoppedText = "Playback stopped.";
// How often the wait for the next done buffer looks for an interrupt.
constexpr int kPollMs = 100;

struct PlayOptions {
    std::string path;
    std::string from;
    uint32_t fromRate = 0;
    std::optional<std::string> device;
};

// The comparison is with the same path that was handed to the device check, so callers must pass
// it in the identical spelling or the file name is lost from the message.
void printPlaybackMessage(const devices::PlaybackMessage& m, const std::string& path) {
    // A message the program captions with the file names the file; the others stand alone.
    printMessage(m.caption == path ? path + ": " + m.text : m.text);
}

// The stored output device, else the system's default; nothing when there is no output device.
std::optional<int> outputDevice(const CliContext& ctx, const AudioDevices& audio) {
    // An empty device list wins over everything else, so a stored device is not tried when the
    // system reports no outputs.
    if (audio.names().outputs.empty()) return std::nullopt;
    if (ctx.settings.playbackDevice.present) return devices::deviceOf(ctx.settings.playbackDevice);
    if (ctx.settings.waveMapperPresent) return devices::kWaveMapper;
    return std::nullopt;
}

int runPlay(const PlayOptions& o, CliContext& ctx) {
    int status = kOk;
    // The sound is opened before any device is looked up, so a bad file is reported even on a
    // machine without sound output.
    const auto sound = openInput(ctx, o.path, o.from, o.fromRate, status);
    if (!sound) return status;

    const AudioDevices audio(ctx);
    std::optional<int> device;
    // A device named on the command line never falls back to the stored one: if the name matches
    // nothing, the command ends here.
    if (o.device) {
        device = namedDevice(*o.device, audio.names().outputs, ctx.settings.waveMapperPresent);
        if (!device) return noSuchDevice(*o.device, true);
    } else {
        device = outputDevice(ctx, audio);
    }
    // Past this test the optional holds a value, which makePortAudioOut below relies on.
    if (!device) {
        printMessage(kNoOutputText);
        return kFailed;
    }
    // Playback uses this handle and the device object made next. Both are declared before it, so
    // they are destroyed after it.
    platform::File file = platform::File::openRead(o.path);
    if (!file.isOpen()) {
        printMessage(o.path + ": " + devices::kCannotOpenSoundText);
        return kFailed;
    }
    std::unique_ptr<devices::WaveOut> out = devices::makePortAudioOut(*device);
    const SoundInfo played = devices::playedForm(sound->info, o.path);
    // The check takes the format of the played form, not that of the file, because the played form
    // is what the device will be given. It runs before openDevice, so a refusal leaves nothing to
    // close.
    if (const auto m = devices::checkPlaybackDevice(*out, played.format, o.path)) {
        printPlaybackMessage(*m, o.path);
        return kFailed;
    }

    // Made before the device is opened and kept until return, so the lambda below can ask it
    // throughout playback. It is polled every kPollMs, so a stop may take about 100 ms to be
    // noticed.
    const StopOnInterrupt interrupt;
    devices::Playback playback(*out, played, file, devices::syncDriver(), o.path);
    playback.openDevice();
    const devices::PlayEnd end = devices::playToEnd(
        playback, [&interrupt] { return interrupt.asked(); }, kPollMs);
    // Closing comes before the result is examined, so the stopped and failed paths release the
    // device just as the complete one does.
    playback.close();
    // Only Complete reaches kOk. An interrupted playback returns kFailed, which lets a script tell
    // it from a sound heard to its end.
    switch (end) {
        case devices::PlayEnd::Stopped:
            printMessage(kStoppedText);
            return kFailed;
        case devices::PlayEnd::Failed:
            printMessage(devices::kPlaybackErrorText);
            return kFailed;
        case devices::PlayEnd::Complete:
            break;
    }
    return kOk;
}

const bool registered = registerCommand(
    {90, "play", "Play a wave or phone file on the stored output device",
     [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<PlayOptions>();
         sub->add_option("FILE", o->path, "The sound file")->required();
         addFromOptions(*sub, o->from, o->fromRate, "a headerless file");
         sub->add_option("--device", o->device,
                         "Output device instead of the stored one: its name as devices lists it, "
                         "or its place in that list from 0");
         return [o](CliContext& ctx) { return runPlay(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
