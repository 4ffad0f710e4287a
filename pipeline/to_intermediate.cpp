#include "pipeline/to_intermediate.h"

#include "platform/file.h"
#include "sound/phone_stages.h"

namespace telvane {

bool canProcess(const SoundInfo& sound) {
    if (sound.formatTag == WAVE_FORMAT_PCM) {
        // Other widths or channel layouts would be read as the wrong frames.
        const auto& f = sound.format;
        return (f.nChannels == 1 || f.nChannels == 2) &&
               (f.wBitsPerSample == 8 || f.wBitsPerSample == 16);
    }
    return phoneFormatOf(sound).has_value();
}

void describeIntermediate(SoundInfo& sound, uint32_t dataLength) {
    sound.formatTag = PHONE_LINEAR;
    sound.isWaveFile = false;
    sound.dataOffset = 0;
    sound.format.nChannels = 1;
    sound.format.wBitsPerSample = 16;
    sound.format.nAvgBytesPerSec = 2 * sound.format.nSamplesPerSec;
    sound.format.nBlockAlign = 2;
    sound.dataLength = dataLength;
    sound.sampleCount = dataLength >> 1;
}

int ToIntermediate(StageHost& host, WorkingSound& ws, const std::string& tempPath) {
    if (!canProcess(ws.sound)) {
        platform::removeOutput(tempPath);
        host.fail({kUnknownFormatText, kUnknownFormatText, ErrorCounter::None});
        return 0;
    }
    const int ok =
        ws.sound.formatTag == WAVE_FORMAT_PCM
            ? PhoneEncodeStage(host, ws.sound, ws.sourcePath, tempPath, ids::kOutLinear16)
            : PhoneDecodeStage(host, ws.sound, ws.sourcePath, tempPath);
    if (!ok) return 0;
    const auto size = platform::fileSize(tempPath).value_or(0);
    describeIntermediate(ws.sound, static_cast<uint32_t>(size));
    return 1;
}

}  // namespace telvane
