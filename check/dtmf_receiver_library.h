#pragma once
// spandsp's DTMF receiver is in libtelvane-spandsp, loaded by the first detector made
// (platform/run_time_library.h): the commands that listen for no digits start without spandsp
// and the image libraries it pulls in.

#include <cstdint>

extern "C" {
#include <spandsp.h>
}

namespace telvane {

struct DtmfReceiverLibrary {
    uint32_t size;  // sizeof(DtmfReceiverLibrary) as the library was built
    decltype(&dtmf_rx_init) init;
    decltype(&dtmf_rx_set_realtime_callback) setRealtimeCallback;
    decltype(&dtmf_rx) receive;
    decltype(&dtmf_rx_free) free;
    // The receiver decides once per block of this many samples; between blocks its state is
    // what sameState compares and copyState copies: all that decides what it hears next, without
    // its callbacks or the time since its last report.
    uint32_t blockSamples;
    bool (*sameState)(const dtmf_rx_state_t* a, const dtmf_rx_state_t* b);
    void (*copyState)(dtmf_rx_state_t* to, const dtmf_rx_state_t* from);
};

inline constexpr const char* kDtmfReceiverLibrary = "libtelvane-spandsp.so";
inline constexpr const char* kDtmfReceiverEntry = "telvaneDtmfReceiver";

}  // namespace telvane
