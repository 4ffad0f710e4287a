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
};

inline constexpr const char* kDtmfReceiverLibrary = "libtelvane-spandsp.so";
inline constexpr const char* kDtmfReceiverEntry = "telvaneDtmfReceiver";

}  // namespace telvane
