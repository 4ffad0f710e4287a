#include "pipeline/to_intermediate.h"

#include "platform/file.h"
#include "sound/phone_stages.h"
#include "sound/sndfile_reader.h"
#include "sound/wave_file.h"
#include "stage/giver_ahead.h"

namespace telvane {

bool canProcess(const SoundInfo& sound) {
    if (sound.libraryFormat != 0) return libraryDecodes(sound.libraryFormat);
    // Other widths or channel layouts would be read as the wrong frames.
    if (sound.formatTag == WAVE_FORMAT_PCM) return canReadAsWave(sound);
    return phoneFormatOf(sound).has_value();
}

namespace {

// A mono G.711 wave's data, described as the headerless phone file it holds: the same bytes, so
// the same decoder and the same values. nullopt after the failure to find it was reported.
std::optional<SoundInfo> g711WaveData(StageHost& host, const SoundInfo& source,
                                      const std::string& path, PhoneFormat g711) {
    SoundInfo phone = describePhone(g711, source.format.nSamplesPerSec);
    platform::File file = platform::File::openRead(path);
    const auto data = file.isOpen() ? findDataChunk(file) : std::nullopt;
    if (!data) {
        host.fail(kLibraryDecodeFailures[file.isOpen() ? StageFault::Read : StageFault::OpenInput]);
        return std::nullopt;
    }
    phone.dataOffset = data->offset;
    phone.dataLength = data->size;
    return phone;
}

std::optional<PhoneFormat> g711Of(const SoundInfo& source) {
    if (source.libraryFormat == 0) return std::nullopt;
    return g711WaveFormat(source.libraryFormat, source.format.nChannels);
}

}  // namespace

int DecodeSource(StageHost& host, const SoundInfo& source, const std::string& path,
                 const std::string& tempPath) {
    if (source.libraryFormat != 0) {
        if (const auto g711 = g711Of(source)) {
            const auto phone = g711WaveData(host, source, path, *g711);
            if (!phone) {
                platform::removeOutput(tempPath);
                return 0;
            }
            return PhoneDecodeStage(host, *phone, path, tempPath);
        }
        return LibraryDecodeStage(host, source, path, tempPath);
    }
    if (source.formatTag == WAVE_FORMAT_PCM)
        return PhoneEncodeStage(host, source, path, tempPath, ids::kOutLinear16);
    return PhoneDecodeStage(host, source, path, tempPath);
}

bool decodingGives(const SoundInfo& source) { return canProcess(source); }

namespace {

std::unique_ptr<BlockGiver> openGiver(StageHost& host, const SoundInfo& source,
                                      const std::string& path) {
    if (source.libraryFormat != 0 && !g711Of(source)) {
        auto decoding = std::make_unique<LibraryDecodingGiver>(host, source, path);
        if (!decoding->open()) return nullptr;
        return decoding;
    }
    std::unique_ptr<DecodingGiver> decoding;
    if (const auto g711 = g711Of(source)) {
        const auto phone = g711WaveData(host, source, path, *g711);
        if (!phone) return nullptr;
        decoding = std::make_unique<DecodingGiver>(host, *phone, path);
    } else {
        decoding = std::make_unique<DecodingGiver>(host, source, path);
    }
    if (!decoding->open()) return nullptr;
    return decoding;
}

}  // namespace

std::unique_ptr<BlockGiver> OpenDecoding(StageHost& host, const SoundInfo& source,
                                         const std::string& path, bool ahead) {
    auto decoding = openGiver(host, source, path);
    if (!decoding || !ahead) return decoding;
    return std::make_unique<GiverAhead>(std::move(decoding), host);
}

void describeIntermediate(SoundInfo& sound, uint32_t dataLength) {
    sound.formatTag = PHONE_LINEAR;
    sound.isWaveFile = false;
    sound.libraryFormat = 0;
    sound.dataOffset = 0;
    sound.format.nChannels = 1;
    sound.format.wBitsPerSample = 16;
    sound.format.nAvgBytesPerSec = 2 * sound.format.nSamplesPerSec;
    sound.format.nBlockAlign = 2;
    sound.dataLength = dataLength;
    sound.sampleCount = dataLength >> 1;
}

const FailureTable* sourceReadInPlace(const WorkingSound& ws) {
    const SoundInfo& s = ws.sound;
    if (s.libraryFormat != 0 || s.format.wBitsPerSample != 16 || !canProcess(s)) return nullptr;
    // A pipe or a device gives its bytes once; the filter reads its last block again.
    if (!platform::isRegularFile(ws.sourcePath)) return nullptr;
    if (s.formatTag == WAVE_FORMAT_PCM && s.format.nChannels == 1) return &kPhoneEncodeFailures;
    if (s.formatTag == PHONE_LINEAR) return &kPhoneDecodeFailures;
    return nullptr;
}

void describeSourceInPlace(WorkingSound& ws) {
    const uint32_t offset = ws.sound.dataOffset;
    describeIntermediate(ws.sound, ws.sound.dataLength);
    ws.sound.dataOffset = offset;
}

bool decodingRunsAhead(const WorkingSound& ws, HeadForm form) {
    return form != HeadForm::Blocks || sourceReadInPlace(ws) == nullptr;
}

bool OpenChainHead(StageHost& host, WorkingSound& ws, HeadForm form, std::string& tempPath,
                   ChainHead& head) {
    head.inPlace = form == HeadForm::InPlaceOrBlocks ? sourceReadInPlace(ws) : nullptr;
    if (head.inPlace != nullptr) {
        // Nothing to decode: the step is done as soon as it begins.
        host.progress(0);
        describeSourceInPlace(ws);
        host.progress(100);
        return true;
    }
    if (form != HeadForm::File && decodingGives(ws.sound)) {
        // Its blocks go to the first step, and its progress with them.
        host.progress(0);
        head.decoding = OpenDecoding(host, ws.sound, ws.sourcePath, decodingRunsAhead(ws, form));
        if (!head.decoding) return false;
        describeIntermediate(ws.sound, head.decoding->length());
        // The writer taking the blocks runs under this text: the decoding's progress goes on.
        if (form != HeadForm::Blocks) host.progress(100);
        return true;
    }
    tempPath = platform::drawTempName();
    // On failure the drawn name goes too: a stage that could not create its output leaves the
    // empty file drawTempName made.
    return ToIntermediate(host, ws, tempPath) == 1;
}

int ToIntermediate(StageHost& host, WorkingSound& ws, const std::string& tempPath) {
    if (!canProcess(ws.sound)) {
        platform::removeOutput(tempPath);
        host.fail({kUnknownFormatText, kUnknownFormatText, ErrorCounter::None});
        return 0;
    }
    if (!DecodeSource(host, ws.sound, ws.sourcePath, tempPath)) return 0;
    const auto size = platform::fileSize(tempPath).value_or(0);
    describeIntermediate(ws.sound, static_cast<uint32_t>(size));
    return 1;
}

}  // namespace telvane
