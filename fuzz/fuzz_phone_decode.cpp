// Any bytes as a phone file of each format: decoding (D2I), and encoding the result back (I2D).
// The first byte chooses the format, the rate and whether the description claims more data than
// the file holds; the rest is the file.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/phone_stages.h"

using namespace telvane;
using telvane::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const fuzz::Scratch& scratch = fuzz::Scratch::get();
    const uint8_t control = data[0];
    const auto format = static_cast<PhoneFormat>((control & 7) % 5);
    const uint32_t rate = kPhoneRates[(control >> 3) & 3];
    const bool overclaim = (control & 0x20) != 0;
    const uint8_t* body = data + 1;
    const uint32_t n = static_cast<uint32_t>(size - 1);

    const std::string input = scratch.file("in.vox");
    const std::string mid = scratch.file("mid.pcm");
    const std::string back = scratch.file("back.vox");
    fuzz::writeFile(input, body, n);

    SoundInfo source = describePhoneFile(format, rate, n);
    if (overclaim) source.dataLength += 1 + (control >> 6) * 4096u;

    fuzz::FuzzHost decodeHost;
    const int ok = PhoneDecodeStage(decodeHost, source, input, mid);
    if (overclaim) {
        require(ok == 0, "a file shorter than its description decoded");
        require(decodeHost.failures.size() == 1 &&
                    decodeHost.failures[0].rfind("D2I: Could not read input file.", 0) == 0,
                "a short phone file gave no read failure");
        require(!platform::fileExists(mid), "a failed decode left its output");
        scratch.finish("the phone decoder");
        return 0;
    }
    require(ok == 1 && decodeHost.failures.empty(), "a phone file failed to decode");
    require(n == 0 || decodeHost.lastPercent == 100, "decoding ended short of 100 %");

    const auto decoded = platform::fileSize(mid).value_or(UINT64_MAX);
    uint64_t expected = 2 * uint64_t{n};
    if (format == PhoneFormat::OkiAdpcm) expected = 4 * uint64_t{n};
    if (format == PhoneFormat::Linear16) expected = n;
    require(decoded == expected, "intermediate file of the wrong length");

    // And back to the same format: lossless except where a code has no sample of its own.
    SoundInfo intermediate = source;
    describeIntermediate(intermediate, static_cast<uint32_t>(decoded));
    fuzz::FuzzHost encodeHost;
    require(PhoneEncodeStage(encodeHost, intermediate, mid, back, outputIdOf(format)) == 1 &&
                encodeHost.failures.empty(),
            "an intermediate file failed to encode");
    const fuzz::Bytes out = fuzz::readFile(back);
    if (format == PhoneFormat::OkiAdpcm) {
        require(out.size() == n, "Oki ADPCM round trip changed the length");
    } else if (format == PhoneFormat::Linear16) {
        // An odd last byte is half a sample: the encoder keeps it as it is.
        require(out == fuzz::Bytes(body, body + n), "16-bit linear round trip changed the data");
    } else {
        require(out.size() == n, "round trip changed the length");
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t want = body[i];
            if (format == PhoneFormat::MuLaw && want == 0x7F) want = 0xFF;  // both are zero
            require(out[i] == want, "round trip changed byte " + std::to_string(i));
        }
    }
    scratch.finish("the phone decoder");
    return 0;
}
