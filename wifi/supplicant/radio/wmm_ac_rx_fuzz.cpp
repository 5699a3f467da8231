// Fuzz target: received WMM Action frames (ADDTS responses and DELTS) on an association with
// admission control, a request pending and a stream admitted; the input's first byte picks
// the dialog token of a fresh request, the rest is the frame from the action code on.
#include "wifi/supplicant/radio/wmm_ac.h"

#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/radio/wmm_ac_assoc.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};
radio_test::RadioFixture* fixture = nullptr;

void finish() {
    delete fixture;
}

SuppIface* setup() {
    if (!fixture) {
        fixture = new radio_test::RadioFixture();
        atexit(finish);
        memcpy(fixture->iface->bssid, AP, 6);
        fixture->iface->wmm_ac_supported = 1;
    }
    return fixture->iface;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SuppIface* iface = setup();
    const uint8_t ies[] = {0xdd, 24,   0x00, 0x50, 0xf2, 0x02, 0x01, 0x01, 0, 0, 0x13, 0, 0, 0,
                           0x33, 0,    0,    0,    0x53, 0,    0,    0,    0x73, 0, 0, 0};
    wmm_ac_notify_assoc(iface, ies, sizeof ies, 1, 0xf);
    WmmTsParams p{1, WMM_DIR_UPLINK, 6, 100, 0, 1000, 1000, 0x2000};
    wmm_ac_addts(iface, &p);
    if (size > 0) {
        std::vector<uint8_t> body(data + 1, data + size);
        if (body.size() > 1) body[1] = data[0];
        wmm_ac_rx_action(iface, iface->own_addr, AP, body.data(), body.size());
    }
    char status[4096];
    if (wmm_ac_status_text(iface, status, sizeof status) >= sizeof status) abort();
    wmm_ac_save_streams(iface);
    wmm_ac_on_disassoc(iface);
    wmm_ac_saved_free(iface);
    radio_test::RadioFixture::forget_recorded();
    return 0;
}
