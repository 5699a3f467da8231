// Management frames from the air on an access point with the recording driver: each input is
// a flag byte, then a run of frames (a length byte, then the frame) given in turn to the
// access point. Flag bit 0: station 02:11:22:33:44:01 has associated first; bit 1: every frame
// the access point sends gets its transmit status (bit 2: acknowledged), as the driver reports
// it, before the next frame arrives. Authentication, (re)association and Action frames (WMM
// and radio measurement among them) reach their handlers this way.
#include "wifi/ap/testing/ap_fuzz_frames.h"
#include "wifi/ap/testing/ap_harness.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    using namespace ap_test;
    ApHarness ap;
    if (ap.setup() != 0) return 0;
    uint8_t flags = data[0];
    if (flags & 1) ap.connect(mac(1));
    size_t answered = ap.drv.frames.size();
    for_each_frame(data + 1, size - 1, [&](const Bytes& frame) {
        ap.rx(frame);
        if (!(flags & 2)) return;
        // The list may grow while the transmit statuses run.
        for (; answered < ap.drv.frames.size(); ++answered) {
            Bytes sent = ap.drv.frames[answered].data;
            if (sent.size() < 2) continue;
            apmgmt_tx_status(ap.bss, sent.data(), sent.size(), uint16_t((sent[0] >> 4) & 0xF),
                             (flags & 4) ? 1 : 0);
        }
    });
    return 0;
}
