// The one symbol libtelvane-spandsp exports: the DTMF receiver's functions.

#include "check/dtmf_receiver_library.h"

extern "C" __attribute__((visibility("default"))) const void* telvaneDtmfReceiver() {
    static const telvane::DtmfReceiverLibrary library{sizeof(telvane::DtmfReceiverLibrary),
                                                      dtmf_rx_init, dtmf_rx_set_realtime_callback,
                                                      dtmf_rx, dtmf_rx_free};
    return &library;
}
