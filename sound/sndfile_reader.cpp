/*
 * Reads sound files through libsndfile, which may be absent at run time, and turns them into
 * 16-bit samples. The probe judges a file by its first bytes, opens it with a LibraryDecoder and
 * describes it as 16-bit PCM, keeping the true coding in libraryFormat; decoding later opens the
 * file afresh from that description. LibraryDecoder reaches the file through callbacks on a
 * VirtualFile and delivers integer or float frames, which are rounded to 16 bits.
 * LibraryDecodingGiver mixes them to mono and pushes them to the next stage. A read of zero frames
 * may mean the end or a failure, so failed() has to be asked afterwards.
 */
#include "sound/sndfile_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codec_libraries.h"
#include "stage/file_sink.h"

namespace telvane {

// Shared by the sink and the giver of LibraryDecodeStage, so that creating, reading and writing
// report from one table.
const FailureTable kLibraryDecodeFailures{
    {StageFault::CreateOutput,
     {"D2I: Could not create temp file.\r\nDisk full?", "D2I: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"D2I: Could not open input file.\r\nSound file corrupted?", "D2I: Open file error.",
      ErrorCounter::Read}},
    {StageFault::Memory,
     {"D2I: Not enough memory left to run this function.", "D2I: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"D2I: Could not read input file.\r\nSound file corrupted?", "D2I: Read file error.",
      ErrorCounter::Read}},
    {StageFault::Write,
     {"D2I: Could not write to temp file.\r\nDisk full?", "D2I: Write file error.",
      ErrorCounter::Write}},
};

namespace {

// Samples moved per block, whatever the channel count.
constexpr size_t kBlockSamples = 16384;
// More channels than this are no prompt material; it also bounds the frame buffer.
constexpr int kMaxChannels = 256;

// The platform file under libsndfile: position kept here, so a seek to where we are already
// costs nothing and a short read where the file has the bytes counts as a read error.
struct VirtualFile {
    platform::File file;
    // Must equal the real offset of file, because vioSeek skips the platform call when the two
    // positions agree.
    uint64_t pos = 0;
    // Taken once when the decoder opens; seeks from the end and the test for short reads both rest
    // on it.
    uint64_t size = 0;
    // Stays set once raised. libsndfile may take a short read for the end of the file, so this
    // flag is what tells the two apart.
    bool readError = false;
};

sf_count_t vioLength(void* user) {
    return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->size);
}

// With a size of 1000, an offset of -10 from SEEK_END leads to 990. A target before the start is
// refused and leaves the position as it was; one past the end is passed on to the file.
sf_count_t vioSeek(sf_count_t offset, int whence, void* user) {
    auto* v = static_cast<VirtualFile*>(user);
    int64_t base = 0;
    if (whence == SEEK_CUR) base = static_cast<int64_t>(v->pos);
    if (whence == SEEK_END) base = static_cast<int64_t>(v->size);
    const int64_t target = base + offset;
    if (target < 0) return -1;
    if (static_cast<uint64_t>(target) != v->pos) {
        if (!v->file.seek(static_cast<uint64_t>(target))) return -1;
        // Changed only after the file has really moved, so a failed seek leaves pos true.
        v->pos = static_cast<uint64_t>(target);
    }
    return static_cast<sf_count_t>(v->pos);
}

sf_count_t vioRead(void* ptr, sf_count_t count, void* user) {
    auto* v = static_cast<VirtualFile*>(user);
    if (count <= 0) return 0;
    const size_t want = static_cast<size_t>(count);
    const size_t got = v->file.read(ptr, want);
    // Short of what the file holds from here: an I/O error, not its end.
    const uint64_t held = v->pos < v->size ? v->size - v->pos : 0;
    // With 1000 bytes in the file and pos at 900, a request for 200 may return 100, which is the
    // end; a return of 60 marks an error. Past the end held is 0, so an empty read there is no
    // error.
    if (got < std::min<uint64_t>(want, held)) v->readError = true;
    v->pos += got;
    return static_cast<sf_count_t>(got);
}

// The callback table has a place for writing, but files are opened with SFM_READ, so nothing is
// written.
sf_count_t vioWrite(const void*, sf_count_t, void*) { return 0; }
sf_count_t vioTell(void* user) {
    return static_cast<sf_count_t>(static_cast<VirtualFile*>(user)->pos);
}

// The order is the one libsndfile defines: length, seek, read, write, tell. It is not const
// because sf_open_virtual takes a plain pointer.
SF_VIRTUAL_IO kVirtualIo{vioLength, vioSeek, vioRead, vioWrite, vioTell};

uint32_t load32(const uint8_t* p, bool bigEndian) {
    return bigEndian ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
                     : platform::loadLittle32(p);
}

// The members of the LIST chunk whose members begin at from and which ends at end each lie
// within it.
bool listMembersFit(platform::File& file, uint64_t from, uint64_t end, bool bigEndian) {
    // Fewer than 8 bytes left over cannot hold a member's head and are ignored.
    for (uint64_t at = from; at + 8 <= end;) {
        uint8_t head[8];
        // A read that fails is the library's to report, through its own reads.
        if (!file.seek(at) || !file.readExact(head, sizeof head)) return true;
        // Held in 64 bits so that the sum below cannot wrap, even for a stated size of 0xFFFFFFFF.
        const uint64_t size = load32(head + 4, bigEndian);
        if (at + 8 + size > end) return false;
        // Odd sizes are followed by a pad byte: a member of 5 bytes moves at by 8 + 5 + 1 = 14.
        // The pad is not part of the fit test, so it may be absent at the very end.
        at += 8 + size + (size & 1);
    }
    return true;
}

// libsndfile (1.2) can loop for ever over a LIST chunk that runs past the end of the file or a
// member that runs past its chunk, so a wave file with one is damage we do not hand on. Other
// chunks may run past the end (a file cut short).
bool waveListsFit(const std::string& path) {
    platform::File file = platform::File::openRead(path);
    if (!file.isOpen()) return true;  // the library's own open reports it
    // An unknown size counts as 0, so no chunk is walked and the file is left to the library.
    const uint64_t fileSize = file.size().value_or(0);
    uint8_t head[12];
    // Only RIFF and RIFX files of type WAVE are walked; the answer for everything else is true.
    if (!file.readExact(head, sizeof head) || std::memcmp(head + 8, "WAVE", 4) != 0) return true;
    const bool bigEndian = std::memcmp(head, "RIFX", 4) == 0;
    if (!bigEndian && std::memcmp(head, "RIFF", 4) != 0) return true;
    // Each step moves at least 8 bytes, so the walk would end anyway; the limit bounds the time
    // spent on a file full of tiny chunks.
    constexpr int kMostChunks = 4096;
    uint64_t at = 12;
    for (int i = 0; i < kMostChunks && at + 8 <= fileSize; ++i) {
        uint8_t chunk[12];
        // Reads the 8-byte head and, where present, the 4 bytes of list type after it. Eight are
        // enough to go on.
        const size_t got = file.seek(at) ? file.read(chunk, sizeof chunk) : 0;
        if (got < 8) return true;
        const uint64_t size = load32(chunk + 4, bigEndian);
        // Members start behind the list type: a LIST at 36 with size 26 has them from 48 to 70. A
        // size below 4 has no room for any, so only its end is tested.
        if (std::memcmp(chunk, "LIST", 4) == 0 &&
            (at + 8 + size > fileSize ||
             (size >= 4 && !listMembersFit(file, at + 12, at + 8 + size, bigEndian))))
            return false;
        at += 8 + size + (size & 1);
    }
    return true;
}

// Raw G.722 as we write it; no libsndfile coding has this number.
constexpr uint32_t kRawG722Format = SF_FORMAT_RAW | 0xF722;

// The container sits in the upper part of the number and the coding in the low 16 bits: 0x010002
// is WAV with 16-bit PCM. The byte-order flags belong to neither, so comparisons through these two
// ignore them.
uint32_t majorOf(uint32_t format) { return format & SF_FORMAT_TYPEMASK; }
uint32_t subOf(uint32_t format) { return format & SF_FORMAT_SUBMASK; }

// Decides what the probe accepts. A file that libsndfile opens in a container not listed here is
// reported as corrupt, not passed on as phone data.
bool takenContainer(uint32_t major) {
    switch (major) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
        case SF_FORMAT_AIFF:
        case SF_FORMAT_AU:
        case SF_FORMAT_CAF:
        case SF_FORMAT_FLAC:
        case SF_FORMAT_OGG:
        case SF_FORMAT_MPEG:
        case SF_FORMAT_W64:
        case SF_FORMAT_RF64:
            return true;
        default:
            return false;
    }
}

// Codings decoded as floating point: the lossy ones and the float files. Integer codings come
// as 32-bit integers so that 24 and 32 bits round exactly.
bool decodedAsFloat(uint32_t format) {
    switch (subOf(format)) {
        case SF_FORMAT_FLOAT:
        case SF_FORMAT_DOUBLE:
        case SF_FORMAT_VORBIS:
        case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_I:
        case SF_FORMAT_MPEG_LAYER_II:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

// --- What a file begins with -------------------------------------------------------------

enum class Lead { None, Container, MpegFrames };

// length covers the whole frame with its header, so it is also the distance to the next header.
struct MpegHeader {
    int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    int layer = 0;    // 1..3
    int rate = 0;
    size_t length = 0;
};

// Looks at the first three bytes only. FF FB 90 is MPEG-1 Layer III at 128 kbit/s and 44100 Hz
// without padding: 144 * 128000 / 44100 gives a length of 417.
bool parseMpegHeader(const uint8_t* b, MpegHeader& h) {
    if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0) return false;
    const int version = (b[1] >> 3) & 3;
    const int layerBits = (b[1] >> 1) & 3;
    const int bitrateIndex = b[2] >> 4;
    const int rateIndex = (b[2] >> 2) & 3;
    // Reserved versions, layers and rates are refused, as are the free and the invalid bitrate.
    // This also keeps every table index below in range.
    if (version == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return false;
    static constexpr int kBitrates[5][14] = {
        {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},  // 1, I
        {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},     // 1, II
        {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},      // 1, III
        {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},     // 2, I
        {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},          // 2, II and III
    };
    static constexpr int kRates[3] = {44100, 48000, 32000};
    h.version = version;
    h.layer = 4 - layerBits;
    const bool one = version == 3;
    const int row = one ? h.layer - 1 : (h.layer == 1 ? 3 : 4);
    const int bitrate = kBitrates[row][bitrateIndex - 1] * 1000;
    // The table holds the MPEG-1 rates; MPEG-2 halves them and MPEG-2.5 quarters them, so 44100
    // becomes 22050 or 11025.
    h.rate = kRates[rateIndex] >> (one ? 0 : (version == 2 ? 1 : 2));
    const int pad = (b[2] >> 1) & 1;
    if (h.layer == 1)
        h.length = static_cast<size_t>((12 * bitrate / h.rate + pad) * 4);
    else if (h.layer == 3 && !one)
        h.length = static_cast<size_t>(72 * bitrate / h.rate + pad);
    else
        h.length = static_cast<size_t>(144 * bitrate / h.rate + pad);
    return h.length >= 4;
}

// A bare MPEG stream has no magic: two frames in a row, alike, make one.
bool beginsWithMpegFrames(const uint8_t* b, size_t n) {
    MpegHeader first, second;
    if (n < 4 || !parseMpegHeader(b, first)) return false;
    // The second header must lie wholly within the n bytes, so a stream of a single frame is not
    // recognised.
    if (first.length + 4 > n || !parseMpegHeader(b + first.length, second)) return false;
    // Bitrate is left out of the comparison because it may change from frame to frame.
    return first.version == second.version && first.layer == second.layer &&
           first.rate == second.rate;
}

// RIFF and FORM wrap other kinds of content too, so their type at offset 8 must match as well. An
// ID3 tag counts as a container although MPEG frames follow it.
Lead leadOf(const uint8_t* b, size_t n) {
    auto is = [&](size_t at, const char* id) {
        const size_t len = std::strlen(id);
        return at + len <= n && std::memcmp(b + at, id, len) == 0;
    };
    if ((is(0, "RIFF") && is(8, "WAVE")) || is(0, "RF64") || is(0, "riff") || is(0, "fLaC") ||
        is(0, "OggS") || is(0, "ID3") || is(0, ".snd") || is(0, "caff") ||
        (is(0, "FORM") && (is(8, "AIFF") || is(8, "AIFC"))))
        return Lead::Container;
    // Tried last, as it is the weaker evidence: the probe treats an unrecognised file more mildly
    // after this answer than after a magic.
    if (beginsWithMpegFrames(b, n)) return Lead::MpegFrames;
    return Lead::None;
}

}  // namespace

// --- Decoder -------------------------------------------------------------------------------

struct LibraryDecoder::State {
    const SoundFileLibrary* library = nullptr;
    VirtualFile vf;
    SNDFILE* sf = nullptr;
    SF_INFO info{};
    bool asFloat = false;
    // Once set, readFrames delivers nothing more from this decoder.
    bool failed = false;
    platform::Buffer block;  // one block of interleaved samples, int32 or float

    // The handle is closed in the destructor's body, while vf and the library table still exist,
    // because libsndfile holds a pointer to vf.
    ~State() {
        if (sf) library->close(sf);
    }
};

LibraryDecoder::LibraryDecoder() : state_(std::make_unique<State>()) {}
// Defined here because destroying the unique_ptr needs the complete State.
LibraryDecoder::~LibraryDecoder() = default;

// A rawFormat of 0 lets libsndfile find the format itself. A decoder is opened once, as open does
// not close an earlier handle; after a failed open the destructor releases whatever was taken.
LibraryDecoder::OpenResult LibraryDecoder::open(const std::string& path, uint32_t rawFormat,
                                                uint32_t rate) {
    State& s = *state_;
    s.library = soundFileLibrary();
    if (s.library == nullptr) return OpenResult::NoLibrary;
    if (rawFormat != 0) {
        if (!libraryDecodes(rawFormat)) return OpenResult::Unreadable;
        // Raw data has no header, so libsndfile needs coding, channels and rate filled in
        // beforehand.
        s.info.format = static_cast<int>(rawFormat);
        s.info.channels = 1;
        s.info.samplerate = static_cast<int>(rate);
    }
    // Must come before openVirtual, since the endless loop it guards against would happen inside
    // that call. Raw data has no chunks to check.
    if (rawFormat == 0 && !waveListsFit(path)) return OpenResult::Unreadable;
    s.vf.file = platform::File::openRead(path);
    if (!s.vf.file.isOpen()) return OpenResult::CannotOpen;
    s.vf.size = s.vf.file.size().value_or(0);
    s.vf.file.enableBuffering();
    s.sf = s.library->openVirtual(&kVirtualIo, SFM_READ, &s.info, &s.vf);
    // Asked before the handle: a failed read can make a good file look unrecognised, and the I/O
    // error is the truer answer.
    if (s.vf.readError) return OpenResult::ReadError;
    if (!s.sf) {
        // With no handle to ask, sf_error(nullptr) gives the reason of the last failed open.
        return s.library->error(nullptr) == SF_ERR_UNRECOGNISED_FORMAT ? OpenResult::Unrecognised
                                                                       : OpenResult::Unreadable;
    }
    // The upper limit on channels leaves at least 16384 / 256 = 64 frames per block, so readFrames
    // never asks for zero.
    if (s.info.channels < 1 || s.info.channels > kMaxChannels || s.info.samplerate <= 0)
        return OpenResult::Unreadable;
    s.asFloat = decodedAsFloat(static_cast<uint32_t>(s.info.format));
    static_assert(sizeof(float) == sizeof(int32_t));
    // One buffer serves both sample types because they have the same size: 16384 values take 65536
    // bytes.
    if (!s.block.allocate(kBlockSamples * sizeof(int32_t))) return OpenResult::Memory;
    return OpenResult::Ok;
}

// A raw file cannot state its own rate, so it comes from the description. Other files are
// recognised anew from their content.
LibraryDecoder::OpenResult LibraryDecoder::openSource(const std::string& path,
                                                      const SoundInfo& source) {
    if (majorOf(source.libraryFormat) == SF_FORMAT_RAW)
        return open(path, source.libraryFormat, source.format.nSamplesPerSec);
    return open(path);
}

int LibraryDecoder::channels() const { return state_->info.channels; }
uint32_t LibraryDecoder::rate() const { return static_cast<uint32_t>(state_->info.samplerate); }
uint32_t LibraryDecoder::format() const { return static_cast<uint32_t>(state_->info.format); }
uint64_t LibraryDecoder::frames() const {
    return state_->info.frames > 0 ? static_cast<uint64_t>(state_->info.frames) : 0;
}
// Joins two signs of failure: the error libsndfile reported and the short read that only the
// callback noticed.
bool LibraryDecoder::failed() const { return state_->failed || state_->vf.readError; }

// True only if the library arrived at exactly the frame asked for.
bool LibraryDecoder::seekFrame(uint64_t frame) {
    return state_->sf && state_->library->seek(state_->sf, static_cast<sf_count_t>(frame),
                                               SEEK_SET) == static_cast<sf_count_t>(frame);
}

int16_t roundIntMean(int64_t sum, int n) {
    // Half up: floor((sum + n/2 step) / (n steps)), floor division for negative sums. One or two
    // channels (nearly every source) divide by a power of two: a shift, with no division a frame.
    const int64_t step = int64_t{n} << 16;
    // Adds half a step so that the floor below rounds: for one channel 98304, which is 1.5 steps,
    // becomes 131072 and gives 2, while -98304 becomes -65536 and gives -1.
    const int64_t x = sum + (step >> 1);
    int64_t q;
    if (n == 1 || n == 2) {
        // A step is 2^16 for one channel and 2^17 for two, hence 15 + n. The shift floors negative
        // values as well.
        q = x >> (15 + n);
    } else {
        q = x / step;
        // Division truncates towards zero, so negative remainders need one less: with three
        // channels and a sum of -196608, x is -98304, the quotient 0 and the result -1.
        if (x % step != 0 && x < 0) --q;
    }
    // Rounding can pass the top: 0x7FFFFFFF in one channel rounds to 32768 and is held at 32767.
    return static_cast<int16_t>(std::clamp<int64_t>(q, -32768, 32767));
}

int16_t roundFloatMean(double sum, int n) {
    // Halving a sum of floats is exact in a double: one or two channels multiply alone.
    const double scaled = n == 1 ? sum * 32768.0 : n == 2 ? sum * 16384.0 : sum / n * 32768.0;
    // Half up, as in roundIntMean, so both kinds of coding round alike.
    const double x = std::floor(scaled + 0.5);
    // NaN would slip through both comparisons below, and converting it to an integer is undefined.
    // The limits are tested before the cast for the same reason; a full-scale 1.0 scales to 32768
    // and ends as 32767.
    if (std::isnan(x)) return 0;
    if (x < -32768.0) return -32768;
    if (x > 32767.0) return 32767;
    return static_cast<int16_t>(x);
}

// Reads up to frames frames of one block; emit(frame, channel values, channels) per frame.
template <typename Emit>
size_t LibraryDecoder::readFrames(size_t frames, Emit&& emit) {
    State& s = *state_;
    if (!s.sf || s.failed) return 0;
    const int ch = s.info.channels;
    // The block is counted in values, not frames: six channels allow 16384 / 6 = 2730 frames a
    // call. Callers may therefore get fewer than they asked for before the end and must go on
    // until 0.
    frames = std::min(frames, kBlockSamples / static_cast<size_t>(ch));
    sf_count_t got;
    if (s.asFloat) {
        auto* p = reinterpret_cast<float*>(s.block.data());
        got = s.library->readFloat(s.sf, p, static_cast<sf_count_t>(frames));
        for (sf_count_t f = 0; f < got; ++f) emit(static_cast<size_t>(f), p + f * ch, ch);
    } else {
        auto* p = reinterpret_cast<int32_t*>(s.block.data());
        got = s.library->readInt(s.sf, p, static_cast<sf_count_t>(frames));
        for (sf_count_t f = 0; f < got; ++f) emit(static_cast<size_t>(f), p + f * ch, ch);
    }
    // An error is looked for only when nothing came, so frames read ahead of it are still
    // delivered and the failure shows on the next call.
    if (got <= 0) {
        if (s.library->error(s.sf) != SF_ERR_NO_ERROR) s.failed = true;
        return 0;
    }
    return static_cast<size_t>(got);
}

// The lambda is compiled for both sample types and picks its rounding by type. out needs one value
// per frame.
size_t LibraryDecoder::readMono(int16_t* out, size_t frames) {
    return readFrames(frames, [out](size_t f, const auto* v, int ch) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(v)>>;
        if constexpr (std::is_same_v<T, float>) {
            double sum = 0;
            for (int c = 0; c < ch; ++c) sum += v[c];
            out[f] = roundFloatMean(sum, ch);
        } else {
            // Up to 256 channels of 32 bits need about 40 bits, so the sum cannot overflow.
            int64_t sum = 0;
            for (int c = 0; c < ch; ++c) sum += v[c];
            out[f] = roundIntMean(sum, ch);
        }
    });
}

// Keeps the channels interleaved, so out needs room for frames times channels. Each value is
// rounded as a mean of one.
size_t LibraryDecoder::read(int16_t* out, size_t frames) {
    return readFrames(frames, [out](size_t f, const auto* v, int ch) {
        using T = std::remove_cv_t<std::remove_pointer_t<decltype(v)>>;
        for (int c = 0; c < ch; ++c) {
            if constexpr (std::is_same_v<T, float>)
                out[f * ch + c] = roundFloatMean(v[c], 1);
            else
                out[f * ch + c] = roundIntMean(v[c], 1);
        }
    });
}

// --- Probe ---------------------------------------------------------------------------------

LibraryProbe probeLibrarySource(const std::string& path, bool phoneRun) {
    LibraryProbe probe;
    // A pipe or a device gives its bytes once: what the wave reader read is gone.
    if (!platform::isRegularFile(path)) return probe;
    // Enough for two MPEG headers: the longest frame parseMpegHeader computes is 2881 bytes, for
    // Layer II at 160 kbit/s and 8000 Hz with padding.
    uint8_t head[4096];
    size_t n = 0;
    {
        platform::File f = platform::File::openRead(path);
        if (!f.isOpen()) {
            probe.status = LibraryReadStatus::CannotOpen;
            return probe;
        }
        n = f.read(head, sizeof head);
        // A read that fails where the file has the bytes is an I/O error, not phone data.
        const uint64_t size = f.size().value_or(0);
        if (n < std::min<uint64_t>(size, sizeof head)) {
            probe.status = LibraryReadStatus::CannotOpen;
            return probe;
        }
    }
    const Lead lead = leadOf(head, n);
    if (lead == Lead::None) return probe;
    // In a phone run a RIFF wave file gets the same answer as a file with no known beginning.
    if (phoneRun && n >= 12 && std::memcmp(head, "RIFF", 4) == 0 &&
        std::memcmp(head + 8, "WAVE", 4) == 0)
        return probe;

    // Opened only to learn the format and length; it is gone when the probe returns.
    LibraryDecoder decoder;
    switch (decoder.open(path)) {
        case LibraryDecoder::OpenResult::Ok:
            break;
        // These four say nothing about the content, so the file is not called corrupt.
        case LibraryDecoder::OpenResult::CannotOpen:
        case LibraryDecoder::OpenResult::ReadError:
        case LibraryDecoder::OpenResult::Memory:
        case LibraryDecoder::OpenResult::NoLibrary:
            probe.status = LibraryReadStatus::CannotOpen;
            return probe;
        case LibraryDecoder::OpenResult::Unrecognised:
            // Frame headers alone may be chance; a container's magic is not.
            if (lead == Lead::MpegFrames) return probe;
            [[fallthrough]];
        case LibraryDecoder::OpenResult::Unreadable:
            // It begins like a sound file but is none we can read: never a phone file.
            probe.status = LibraryReadStatus::Corrupt;
            return probe;
    }
    const uint32_t format = decoder.format();
    if (!takenContainer(majorOf(format))) {
        probe.status = LibraryReadStatus::Corrupt;
        return probe;
    }
    // Counted per channel. Decoding mixes to mono, so the test below allows 2 bytes a frame
    // whatever the channel count, up to 2147483647 frames.
    const uint64_t frames = decoder.frames();
    const uint64_t channels = static_cast<uint64_t>(decoder.channels());
    // The intermediate file's length must fit the chain's 32 bits.
    if (frames == 0 || frames * 2 > std::numeric_limits<uint32_t>::max()) {
        probe.status = LibraryReadStatus::Corrupt;
        return probe;
    }
    SoundInfo& info = probe.info;
    const uint32_t rate = decoder.rate();
    // The rest of the chain sees 16-bit PCM, whatever the file holds; libraryFormat alone records
    // the real coding.
    info.formatTag = WAVE_FORMAT_PCM;
    info.isWaveFile = true;
    info.libraryFormat = format;
    info.format.wFormatTag = WAVE_FORMAT_PCM;
    info.format.nChannels = static_cast<uint16_t>(channels);
    info.format.nSamplesPerSec = rate;
    info.format.wBitsPerSample = 16;
    info.format.nBlockAlign = static_cast<uint16_t>(2 * channels);
    // 256 channels at a high rate can exceed 32 bits, so the product is formed in 64 and capped.
    info.format.nAvgBytesPerSec = static_cast<uint32_t>(
        std::min<uint64_t>(2 * channels * rate, std::numeric_limits<uint32_t>::max()));
    // Offset and length describe the decoded samples, not bytes in the file. Six channels of
    // 400000000 frames come to 4800000000 bytes and are capped, although their mono form passed
    // the test above.
    info.dataOffset = 0;
    info.dataLength = static_cast<uint32_t>(
        std::min<uint64_t>(frames * 2 * channels, std::numeric_limits<uint32_t>::max()));
    // Frames, not single values: LibraryDecodingGiver takes its length and its progress from this.
    info.sampleCount = static_cast<uint32_t>(frames);
    info.expansion = 1;
    probe.status = LibraryReadStatus::Ok;
    return probe;
}

// Answers only for mono wave files; the same codings in another container, or with more channels,
// give nothing.
std::optional<PhoneFormat> g711WaveFormat(uint32_t libraryFormat, uint16_t channels) {
    const uint32_t major = majorOf(libraryFormat);
    if ((major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX) || channels != 1) return std::nullopt;
    switch (subOf(libraryFormat)) {
        case SF_FORMAT_ULAW:
            return PhoneFormat::MuLaw;
        case SF_FORMAT_ALAW:
            return PhoneFormat::ALaw;
        default:
            return std::nullopt;
    }
}

std::string libraryFormatName(uint32_t libraryFormat) {
    // Container and coding are joined at the end, as in "FLAC 24 bits". A coding without a name
    // here leaves the container alone.
    const char* container = "Unknown";
    switch (majorOf(libraryFormat)) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            container = "WAV";
            break;
        case SF_FORMAT_AIFF:
            container = "AIFF";
            break;
        case SF_FORMAT_AU:
            container = "AU";
            break;
        case SF_FORMAT_CAF:
            container = "CAF";
            break;
        case SF_FORMAT_FLAC:
            container = "FLAC";
            break;
        case SF_FORMAT_OGG:
            container = "Ogg";
            break;
        case SF_FORMAT_W64:
            container = "W64";
            break;
        case SF_FORMAT_RF64:
            container = "RF64";
            break;
        case SF_FORMAT_MPEG:
            container = "MPEG";
            break;
        case SF_FORMAT_RAW:
            container = "Raw";
            break;
    }
    if (libraryFormat == kRawG722Format) return "Raw G.722";
    std::string coding;
    switch (subOf(libraryFormat)) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            coding = "8 bits";
            break;
        case SF_FORMAT_PCM_16:
            coding = "16 bits";
            break;
        case SF_FORMAT_PCM_24:
            coding = "24 bits";
            break;
        case SF_FORMAT_PCM_32:
            coding = "32 bits";
            break;
        case SF_FORMAT_FLOAT:
            coding = "Float 32 bits";
            break;
        case SF_FORMAT_DOUBLE:
            coding = "Float 64 bits";
            break;
        case SF_FORMAT_ULAW:
            coding = "Mu-law";
            break;
        case SF_FORMAT_ALAW:
            coding = "A-law";
            break;
        case SF_FORMAT_IMA_ADPCM:
            coding = "IMA ADPCM";
            break;
        case SF_FORMAT_MS_ADPCM:
            coding = "MS ADPCM";
            break;
        case SF_FORMAT_GSM610:
            coding = "GSM 06.10";
            break;
        case SF_FORMAT_G721_32:
            coding = "G.721";
            break;
        case SF_FORMAT_VORBIS:
            coding = "Vorbis";
            break;
        case SF_FORMAT_OPUS:
            coding = "Opus";
            break;
        // The layer names say enough by themselves, so the container is dropped.
        case SF_FORMAT_MPEG_LAYER_I:
            return "MP1";
        case SF_FORMAT_MPEG_LAYER_II:
            return "MP2";
        case SF_FORMAT_MPEG_LAYER_III:
            return "MP3";
        default:
            break;
    }
    return coding.empty() ? container : std::string(container) + " " + coding;
}

// kRawG722Format is a number of our own that libsndfile does not know; open asks here first, so it
// is never handed over.
bool libraryDecodes(uint32_t libraryFormat) { return libraryFormat != kRawG722Format; }

// Describes a file just written so that it can be current again. rate is needed because the raw
// outputs have no header to read it from; other output ids give nullopt.
std::optional<SoundInfo> codedOutputSound(int outputId, const std::string& path, uint32_t rate) {
    SoundInfo info;
    switch (outputId) {
        case ids::kOutWaveMuLaw:
        case ids::kOutWaveALaw: {
            const LibraryProbe probe = probeLibrarySource(path);
            if (probe.status == LibraryReadStatus::Ok) return probe.info;
            // Unreadable just after writing: the layout is our own.
            info.libraryFormat =
                SF_FORMAT_WAV | (outputId == ids::kOutWaveMuLaw ? SF_FORMAT_ULAW : SF_FORMAT_ALAW);
            // One byte per sample after the first 58: a file of 8058 bytes gives 8000 samples, and
            // one no longer than 58 gives 0.
            const uint64_t size = platform::fileSize(path).value_or(0);
            info.sampleCount = static_cast<uint32_t>(size > 58 ? size - 58 : 0);
            break;
        }
        case ids::kOutGsm: {
            info.libraryFormat = SF_FORMAT_RAW | SF_FORMAT_GSM610;
            const uint64_t size = platform::fileSize(path).value_or(0);
            // GSM 06.10 packs 160 samples into 33 bytes. Dividing first drops a partial frame:
            // 3310 bytes give 100 frames, 16000 samples.
            info.sampleCount = static_cast<uint32_t>(size / 33 * 160);
            break;
        }
        case ids::kOutG722:
            info.libraryFormat = kRawG722Format;
            // Each G.722 byte stands for two samples; the product is capped to fit the 32-bit
            // count.
            info.sampleCount = static_cast<uint32_t>(
                std::min<uint64_t>(2 * platform::fileSize(path).value_or(0), UINT32_MAX));
            break;
        default:
            return std::nullopt;
    }
    // As in the probe, this is the decoded form, here always mono, with dataLength at 2 bytes a
    // sample.
    info.formatTag = WAVE_FORMAT_PCM;
    info.isWaveFile = true;
    info.format.wFormatTag = WAVE_FORMAT_PCM;
    info.format.nChannels = 1;
    info.format.nSamplesPerSec = rate;
    info.format.wBitsPerSample = 16;
    info.format.nBlockAlign = 2;
    info.format.nAvgBytesPerSec = 2 * rate;
    info.dataLength =
        static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{info.sampleCount}, UINT32_MAX));
    return info;
}

// --- Stage ---------------------------------------------------------------------------------

LibraryDecodingGiver::LibraryDecodingGiver(StageHost& host, const SoundInfo& source,
                                           std::string input)
    : host_(&host), source_(source), input_(std::move(input)) {}

LibraryDecodingGiver::~LibraryDecodingGiver() = default;

// Opens the decoder and takes the mono buffer. On failure it reports but leaves the sink to the
// caller, unlike the other fail, which run uses.
bool LibraryDecodingGiver::open() {
    decoder_ = std::make_unique<LibraryDecoder>();
    auto fail = [&](StageFault fault) {
        decoder_.reset();
        host_->fail(kLibraryDecodeFailures[fault]);
        return false;
    };
    switch (decoder_->openSource(input_, source_)) {
        case LibraryDecoder::OpenResult::Ok:
            break;
        case LibraryDecoder::OpenResult::Memory:
            return fail(StageFault::Memory);
        case LibraryDecoder::OpenResult::ReadError:
            return fail(StageFault::Read);
        // A missing library ends here too, along with files that cannot be opened, read or
        // recognised.
        default:
            return fail(StageFault::OpenInput);
    }
    if (!samples_.allocate(kBlockSamples * sizeof(int16_t))) return fail(StageFault::Memory);
    return true;
}

// Taken from the sample count the source states; run sends as many samples as the decoder really
// yields.
uint32_t LibraryDecodingGiver::length() const {
    return static_cast<uint32_t>(std::min<uint64_t>(2 * uint64_t{source_.sampleCount}, UINT32_MAX));
}

// For failures during the run: the decoder is closed and the sink abandoned before the host is
// told.
bool LibraryDecodingGiver::fail(BlockSink& next, StageFault fault) {
    decoder_.reset();
    next.abandon();
    host_->fail(kLibraryDecodeFailures[fault]);
    return false;
}

bool LibraryDecodingGiver::run(BlockSink& next) {
    auto* mono = reinterpret_cast<int16_t*>(samples_.data());
    const uint64_t total = source_.sampleCount;
    uint64_t done = 0;
    host_->progress(0);
    for (;;) {
        host_->pump();
        const size_t got = decoder_->readMono(mono, kBlockSamples);
        // Only 0 ends the loop. Sources with several channels return less than a full block each
        // time.
        if (got == 0) break;
        // Little-endian in place.
        for (size_t i = 0; i < got; ++i) platform::storeSample(samples_.data() + 2 * i, mono[i]);
        done += got;
        // A decoder that runs on past what the source said must still fit the chain's lengths.
        if (done * 2 > std::numeric_limits<uint32_t>::max()) return fail(next, StageFault::Read);
        if (!next.write(samples_.data(), 2 * got)) return false;
        // Held at 99 until the decoder is known to have ended without failure. A total of 0 skips
        // the division.
        if (total > 0)
            host_->progress(static_cast<int>(std::min<uint64_t>(done * 100 / total, 99)));
    }
    // The loop ends alike at the end of the sound and at an error, so this test must come before
    // success is reported.
    if (decoder_->failed()) return fail(next, StageFault::Read);
    decoder_.reset();
    host_->progress(100);
    return true;
}

int LibraryDecodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                       const std::string& output) {
    FileSink out(host, kLibraryDecodeFailures, output);
    if (!out.create()) return 0;
    LibraryDecodingGiver decoding(host, source, input);
    if (!decoding.open()) {
        out.abandon();
        return 0;
    }
    // run abandons the sink itself when decoding fails, so finish is called only after a complete
    // run.
    return decoding.run(out) && out.finish() ? 1 : 0;
}

}  // namespace telvane
