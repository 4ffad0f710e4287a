// The one symbol libtelvane-sndfile exports: libsndfile's reader and libgsm's encoder.

#include "sound/codec_libraries.h"

// The initialisers are positional, so their order must match the members of SoundFileLibrary,
// after the structure's own size. The table is static, so the returned pointer outlives the call,
// and extern "C" keeps the exported name unmangled for a lookup by name.
extern "C" __attribute__((visibility("default"))) const void* telvaneSoundFile() {
    static const telvane::SoundFileLibrary library{sizeof(telvane::SoundFileLibrary),
                                                   sf_open_virtual,
                                                   sf_close,
                                                   sf_readf_int,
                                                   sf_readf_float,
                                                   sf_seek,
                                                   sf_error,
                                                   gsm_create,
                                                   gsm_destroy,
                                                   gsm_encode};
    return &library;
}
