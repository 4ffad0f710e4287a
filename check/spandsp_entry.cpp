// The one symbol libtelvane-spandsp exports: the DTMF receiver's functions.

#include <cstring>

#include "check/dtmf_receiver_library.h"

extern "C" {
#include <spandsp/expose.h>
}

namespace {

// spandsp's block of dtmf.c, which no header names.
constexpr uint32_t kBlockSamples = 102;

// The fields that decide what the receiver hears next: the filters and tone detectors, all
// four-byte words, then the last decisions. The callbacks before them and the duration, digit
// buffer and logging after them are left out.
constexpr size_t kFiltersStart = offsetof(dtmf_rx_state_t, filter_dialtone);
constexpr size_t kFiltersEnd = offsetof(dtmf_rx_state_t, last_hit);

const unsigned char* filtersOf(const dtmf_rx_state_t* s) {
    return reinterpret_cast<const unsigned char*>(s) + kFiltersStart;
}

bool sameState(const dtmf_rx_state_t* a, const dtmf_rx_state_t* b) {
    return std::memcmp(filtersOf(a), filtersOf(b), kFiltersEnd - kFiltersStart) == 0 &&
           a->last_hit == b->last_hit && a->in_digit == b->in_digit &&
           a->current_sample == b->current_sample;
}

void copyState(dtmf_rx_state_t* to, const dtmf_rx_state_t* from) {
    std::memcpy(reinterpret_cast<unsigned char*>(to) + kFiltersStart, filtersOf(from),
                kFiltersEnd - kFiltersStart);
    to->last_hit = from->last_hit;
    to->in_digit = from->in_digit;
    to->current_sample = from->current_sample;
    to->duration = from->duration;
}

}  // namespace

#ifdef TELVANE_SPANDSP_ARCHIVE
// The receiver logs only when asked to, and is never asked: its logging is left out, since the
// archive's own could not be linked into a shared library.
extern "C" {
int span_log_test(logging_state_t*, int) { return 0; }
int span_log(logging_state_t*, int, const char*, ...) { return 0; }
int span_log_set_protocol(logging_state_t*, const char*) { return 0; }
logging_state_t* span_log_init(logging_state_t* s, int, const char*) { return s; }
}
#endif

extern "C" __attribute__((visibility("default"))) const void* telvaneDtmfReceiver() {
    static const telvane::DtmfReceiverLibrary library{sizeof(telvane::DtmfReceiverLibrary),
                                                      dtmf_rx_init,
                                                      dtmf_rx_set_realtime_callback,
                                                      dtmf_rx,
                                                      dtmf_rx_free,
                                                      kBlockSamples,
                                                      sameState,
                                                      copyState};
    return &library;
}
