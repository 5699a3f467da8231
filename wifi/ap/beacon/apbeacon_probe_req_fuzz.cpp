// Probe Requests on an access point with the recording driver: each input is a run of frames
// (a length byte, then the frame) given in turn to the Probe Request handler, with a signal
// strength taken from the frame's length.
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/testing/ap_fuzz_frames.h"
#include "wifi/ap/testing/ap_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ap_test;
    ApHarness ap;
    if (ap.setup() != 0) return 0;
    for_each_frame(data, size, [&](const Bytes& frame) {
        apbeacon_probe_req_rx(ap.bss, frame.data(), frame.size(), -int(frame.size() % 90));
    });
    return 0;
}
