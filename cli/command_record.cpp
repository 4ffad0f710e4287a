// telvane-cli record OUT: the Record dialog's Record, stopped after the seconds asked for, then
// its Save As.

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <system_error>

#include "cli/audio_devices.h"
#include "cli/cli_context.h"
#include "commands/commands.h"
#include "devices/recording.h"
#include "devices/wave_devices.h"
#include "platform/file.h"

namespace telvane::cli {
namespace {

constexpr const char* kStoppedText = "Recording stopped.";
constexpr const char* kTooLongText = "Sorry, a wave file cannot hold a recording that long.";
// How often the wait for the next done buffer looks for an interrupt.
constexpr int kPollMs = 100;
// Twelve hours: the longest the 16-bit, 44100 Hz format fits in a wave file.
constexpr uint32_t kMaxSeconds = 12 * 60 * 60;
// Used when the stored [Recording] choice is not one the dialog offers.
constexpr uint32_t kFallbackRate = 11025;
constexpr uint16_t kFallbackBits = 8;

struct RecordOptions {
    std::string path;
    uint32_t seconds = 0;
    uint32_t rate = 0;  // 0: [Recording] Rate
    uint16_t bits = 0;  // 0: [Recording] Resolution
    std::optional<std::string> device;
};

// The stored input device, else the system's default; nothing when there is no input device.
std::optional<int> inputDevice(const CliContext& ctx, const AudioDevices& audio) {
    if (audio.names().inputs.empty()) return std::nullopt;
    if (ctx.settings.recordDevice.present) return devices::deviceOf(ctx.settings.recordDevice);
    if (ctx.settings.waveMapperPresent) return devices::kWaveMapper;
    return std::nullopt;
}

uint32_t storedRate(const Settings& s) {
    const auto& r = devices::kRecordRates;
    return std::find(r.begin(), r.end(), s.recordRate) != r.end() ? s.recordRate : kFallbackRate;
}

uint16_t storedBits(const Settings& s) {
    const auto& b = devices::kRecordResolutions;
    return std::find(b.begin(), b.end(), s.recordResolution) != b.end() ? s.recordResolution
                                                                        : kFallbackBits;
}

// A failed save after minutes of recording loses them: refuse a place that cannot take the file
// before anything is recorded.
bool outputPlaceUsable(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) return false;
    const std::string dir = platform::directoryOf(path);
    return std::filesystem::is_directory(dir.empty() ? "." : dir, ec);
}

int runRecord(const RecordOptions& o, CliContext& ctx) {
    const uint32_t rate = o.rate != 0 ? o.rate : storedRate(ctx.settings);
    const uint16_t bits = o.bits != 0 ? o.bits : storedBits(ctx.settings);
    const WaveFormat format = devices::recordFormat(rate, bits);
    // The recording ends by itself once the asked length is in, counted after the lead-in.
    const uint64_t target = uint64_t{o.seconds} * format.nAvgBytesPerSec;
    const uint64_t room = uint64_t{UINT32_MAX} - devices::kRecordHeaderSize -
                          uint64_t{devices::kRecordBuffers} * devices::recordBufferBytes(format);
    if (target > room) return usageError(kTooLongText);
    if (!outputPlaceUsable(o.path)) {
        printMessage(o.path + ": " + devices::kRecordOutputText);
        return kFailed;
    }

    const AudioDevices audio(ctx);
    std::optional<int> device;
    if (o.device) {
        device = namedDevice(*o.device, audio.names().inputs, ctx.settings.waveMapperPresent);
        if (!device) return noSuchDevice(*o.device, false);
    } else {
        device = inputDevice(ctx, audio);
    }
    if (!device) {
        printMessage(kNoInputText);
        return kFailed;
    }
    std::unique_ptr<devices::WaveIn> in = devices::makePortAudioIn(*device);
    const StopOnInterrupt interrupt;
    devices::Recording recording(*in, platform::drawTempName());
    // The temporary file goes on every way out.
    struct Discard {
        devices::Recording& r;
        ~Discard() { r.discard(); }
    } discard{recording};

    if (const auto m = recording.start(format, static_cast<uint32_t>(target))) {
        printMessage(m->text);
        return kFailed;
    }
    switch (devices::recordToLimit(
        recording, [&interrupt] { return interrupt.asked(); }, kPollMs)) {
        case devices::TakeEnd::Stopped:
            printMessage(kStoppedText);
            return kFailed;
        case devices::TakeEnd::Failed:
            printMessage(recording.takeError()
                             .value_or(devices::PlaybackMessage{devices::kRecordErrorText, ""})
                             .text);
            return kFailed;
        case devices::TakeEnd::Complete:
            break;
    }
    if (const auto m = recording.saveAs(o.path)) {
        printMessage(o.path + ": " + m->text);
        return kFailed;
    }
    return kOk;
}

const bool registered = registerCommand(
    {100, "record", "Record from the stored input device into a wave file",
     [](CLI::App* sub) -> CommandRunner {
         auto o = std::make_shared<RecordOptions>();
         sub->add_option("OUT", o->path, "The wave file to save")->required();
         sub->add_option("--seconds", o->seconds, "How long to record")
             ->required()
             ->check(CLI::Range(1u, kMaxSeconds));
         sub->add_option("--rate", o->rate, "Sample rate, Hz (default [Recording] Rate)")
             ->check(CLI::Range(1000u, 768000u));
         sub->add_option("--bits", o->bits, "Resolution (default [Recording] Resolution)")
             ->check(CLI::IsMember({8, 16}));
         sub->add_option("--device", o->device,
                         "Input device instead of the stored one: its name as devices lists it, "
                         "or its place in that list from 0");
         return [o](CliContext& ctx) { return runRecord(*o, ctx); };
     }});

}  // namespace
}  // namespace telvane::cli
