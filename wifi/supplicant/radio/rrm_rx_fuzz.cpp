// Fuzz target: the radio-measurement receivers of an associated station that announced radio
// measurement and holds a location report, and the walk of a Neighbor Report answer. The
// first byte picks the measurement request, the neighbour report response (with a request
// pending), the link measurement request, or the report walk; the rest is the frame.
#include "wifi/supplicant/radio/rrm.h"

#include "wifi/supplicant/commands/ctrl_radio_cmds.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/bss_table.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const uint8_t AP[6] = {0x02, 0, 0, 0, 1, 0};
radio_test::RadioFixture* fixture = nullptr;
std::vector<uint8_t> bss_ies = {0x00, 0x01, 'N', 70, 5, 0x02, 0, 0, 0, 0};
BssEntry bss{};

void finish() {
    fixture->iface->current_bss = nullptr;
    fixture->iface->current_ssid = nullptr;
    delete fixture;
}

void ignore_report(void*, ByteBuffer* report) {
    bytebuf_free(report);
}

SuppIface* setup() {
    if (!fixture) {
        fixture = new radio_test::RadioFixture();
        atexit(finish);
        SuppIface* iface = fixture->iface;
        memcpy(iface->bssid, AP, 6);
        bss.ies = bss_ies.data();
        bss.ie_len = bss.ies_size = bss_ies.size();
        bss.caps = 0x1000;
        iface->current_ssid = wifi_test::add_network(iface, {"ssid \"N\"", "key_mgmt NONE"});
        iface->current_bss = &bss;
        iface->drv_rrm_flags = BitSet<RrmFlag>::from_word(0x8);
        wifi_test::SuppRun::command(iface, "SET lci 0102030405");
    }
    SuppIface* iface = fixture->iface;
    iface->wpa_state = WpaState::Completed;
    iface->sme.rrm_used = 1;
    return iface;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SuppIface* iface = setup();
    if (size < 1) return 0;
    const uint8_t* body = data + 1;
    size_t length = size - 1;
    switch (data[0] & 3) {
    case 0:
        rrm_measurement_request_rx(iface, AP, body, length);
        break;
    case 1: {
        rrm_neighbor_request_send(iface, nullptr, 0, 1, 1, ignore_report, nullptr);
        std::vector<uint8_t> frame(body, body + length);
        if (frame.size() >= 2) frame[1] = 1; // the token of the first request after a reset
        rrm_neighbor_report_rx(iface, frame.data(), frame.size());
        rrm_reset(iface);
        break;
    }
    case 2:
        rrm_link_measurement_request_rx(iface, AP, body, length, -int(data[0] >> 2));
        break;
    default:
        ctrl_neighbor_rep_cb(iface, bytebuf_from_bytes(body, length));
        break;
    }
    radio_test::RadioFixture::forget_recorded();
    return 0;
}
