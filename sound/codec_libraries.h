#pragma once
// libsndfile with libgsm, and spandsp's G.722 encoder, are libraries of ours loaded when a file
// first needs them (platform/run_time_library.h): a wave or phone-file conversion starts without
// them and the libraries they pull in. Without one, the files it serves cannot be read or
// written: an output says so in its own text, a reader on stderr at its first use.

#include <sndfile.h>

#include <cstdint>

#include "stage/stage_host.h"

extern "C" {
#include <gsm.h>
}

// spandsp's header drags in libtiff's: its encoder is declared here alone.
struct g722_encode_state_s;

namespace telvane {

struct SoundFileLibrary {
    uint32_t size;  // sizeof(SoundFileLibrary) as the library was built
    decltype(&sf_open_virtual) openVirtual;
    decltype(&sf_close) close;
    decltype(&sf_readf_int) readInt;
    decltype(&sf_readf_float) readFloat;
    decltype(&sf_seek) seek;
    decltype(&sf_error) error;
    decltype(&gsm_create) gsmCreate;
    decltype(&gsm_destroy) gsmDestroy;
    decltype(&gsm_encode) gsmEncode;
};

struct G722EncoderLibrary {
    uint32_t size;  // sizeof(G722EncoderLibrary) as the library was built
    g722_encode_state_s* (*init)(g722_encode_state_s* s, int rate, int options);
    int (*encode)(g722_encode_state_s* s, uint8_t g722_data[], const int16_t amp[], int len);
    int (*free)(g722_encode_state_s* s);
};

inline constexpr const char* kSoundFileLibrary = "libtelvane-sndfile.so";
inline constexpr const char* kSoundFileEntry = "telvaneSoundFile";
inline constexpr const char* kG722EncoderLibrary = "libtelvane-g722.so";
inline constexpr const char* kG722EncoderEntry = "telvaneG722Encoder";

// nullptr when the library cannot be loaded. Said once on stderr unless the caller reports it.
enum class LibraryNote { OnStderr, ByCaller };
const SoundFileLibrary* soundFileLibrary(LibraryNote note = LibraryNote::OnStderr);
// Only the G.722 output uses it, and reports the failure itself.
const G722EncoderLibrary* g722EncoderLibrary();

// What a GSM or G.722 output reports when its encoder cannot be loaded, in every host; the
// output cannot be written, so a batch counts it as a write error.
inline constexpr FailureText kGsmEncoderMissing{
    "I2D: No GSM file can be written:\r\nlibtelvane-sndfile.so cannot be loaded.",
    "I2D: GSM library cannot be loaded.", ErrorCounter::Write};
inline constexpr FailureText kG722EncoderMissing{
    "I2D: No G.722 file can be written:\r\nlibtelvane-g722.so cannot be loaded.",
    "I2D: G.722 library cannot be loaded.", ErrorCounter::Write};

}  // namespace telvane
