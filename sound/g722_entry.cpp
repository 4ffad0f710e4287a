// The one symbol libtelvane-g722 exports: spandsp's G.722 encoder.

#include <spandsp.h>

#include "sound/codec_libraries.h"

extern "C" __attribute__((visibility("default"))) const void* telvaneG722Encoder() {
    static const telvane::G722EncoderLibrary library{
        sizeof(telvane::G722EncoderLibrary), g722_encode_init, g722_encode, g722_encode_free};
    return &library;
}
