// A supplicant interface on the test driver that is about to associate with a WPA2-PSK
// (CCMP) access point, for the association's fuzz targets: the network, the access point's
// BSS with its RSN element, the suites chosen for it and the own RSN element of the
// Association Request. The driver reports the access point's BSSID and SSID, as a radio does
// once associated, and takes every key; the frames the key machine sends are kept.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/supp_keys.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/testing/supp_test_support.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace wifi_test {

inline const uint8_t PSK_FIXTURE_AP[6] = {0x02, 0, 0, 0, 0x21, 0};
inline const char PSK_FIXTURE_SSID[] = "Print Net";
inline const char PSK_FIXTURE_PSK[] =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
// RSN: version 1, group CCMP, one pairwise CCMP, one AKM PSK, capabilities 0.
inline const uint8_t PSK_FIXTURE_RSN[] = {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04,
                                          0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00,
                                          0x00, 0x0f, 0xac, 0x02, 0x00, 0x00};

// The PSK's bytes: the PMK of the access point's handshake.
inline std::vector<uint8_t> psk_fixture_pmk() {
    std::vector<uint8_t> pmk;
    for (size_t i = 0; i + 1 < sizeof PSK_FIXTURE_PSK; i += 2) {
        const char pair[3] = {PSK_FIXTURE_PSK[i], PSK_FIXTURE_PSK[i + 1], '\0'};
        pmk.push_back(uint8_t(strtoul(pair, nullptr, 16)));
    }
    return pmk;
}

// The EAPOL frames the station's key machine sent, in order.
inline std::vector<std::vector<uint8_t>>& psk_fixture_sent() {
    static std::vector<std::vector<uint8_t>> sent;
    return sent;
}

class PskAssocFixture {
public:
    // Aborts when the interface or the network cannot be made: a fuzz target without them
    // tests nothing.
    PskAssocFixture() {
        iface = run.add("wlan0");
        if (!iface) abort();
        own_ops = iface->driver;
        ops = *own_ops;
        ops.query_bssid = [](void*, uint8_t* bssid) {
            memcpy(bssid, PSK_FIXTURE_AP, 6);
            return 0;
        };
        ops.query_ssid = [](void*, uint8_t* ssid) {
            memcpy(ssid, PSK_FIXTURE_SSID, sizeof PSK_FIXTURE_SSID - 1);
            return int(sizeof PSK_FIXTURE_SSID - 1);
        };
        // Keys go nowhere; the driver takes them.
        ops.install_key = [](const char*, void*, KeyAlg, const uint8_t*, int, int,
                             const uint8_t*, size_t, const uint8_t*, size_t) { return 0; };
        iface->driver = &ops;
        iface->wpa->hooks->ether_send = [](void*, const uint8_t*, uint16_t, const uint8_t* frame,
                                           size_t length) {
            psk_fixture_sent().emplace_back(frame, frame + length);
            return 0;
        };
        network = add_network(iface, {"ssid \"Print Net\"", "key_mgmt WPA-PSK", "proto RSN",
                                      "pairwise CCMP", "group CCMP",
                                      std::string("psk ") + PSK_FIXTURE_PSK});
        if (!network) abort();
        bss = static_cast<BssEntry*>(calloc(1, sizeof(BssEntry)));
        if (!bss) abort();
        memcpy(bss->bssid, PSK_FIXTURE_AP, 6);
        memcpy(bss->ssid, PSK_FIXTURE_SSID, sizeof PSK_FIXTURE_SSID - 1);
        bss->ssid_len = sizeof PSK_FIXTURE_SSID - 1;
        bss->freq = 2437;
        bss->ies = const_cast<uint8_t*>(PSK_FIXTURE_RSN);
        bss->ie_len = bss->ies_size = sizeof PSK_FIXTURE_RSN;
    }
    ~PskAssocFixture() {
        supp_mark_disassoc(iface);
        iface->driver = own_ops; // the copy goes before the run
        free(bss);
    }
    PskAssocFixture(const PskAssocFixture&) = delete;
    PskAssocFixture& operator=(const PskAssocFixture&) = delete;

    // Forgets what the last round left and starts the next attempt: the suites and the own
    // element chosen, ASSOCIATING with the access point. False when the suites do not fit.
    bool begin_attempt() {
        supp_mark_disassoc(iface);
        wpa_keysm_on_disassoc(iface->wpa);
        test_driver_log().reset();
        psk_fixture_sent().clear();
        iface->current_ssid = network;
        own_length = sizeof own;
        if (supp_set_suites(iface, bss, network, own, &own_length) < 0) return false;
        if (wpa_keysm_set_own_ie(iface->wpa, own, own_length) < 0) return false;
        memcpy(iface->pending_bssid, PSK_FIXTURE_AP, 6);
        supp_state_set(iface, WpaState::Associating);
        return true;
    }

    // The driver's association event with the own request element and the Beacon's RSN
    // element.
    void associate() {
        DriverEventData data{};
        data.assoc_info.req_ies = own;
        data.assoc_info.req_ies_len = own_length;
        data.assoc_info.beacon_ies = PSK_FIXTURE_RSN;
        data.assoc_info.beacon_ies_len = sizeof PSK_FIXTURE_RSN;
        data.assoc_info.freq = 2437;
        supp_event_assoc(iface, &data);
    }

    SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
    BssEntry* bss = nullptr;
    uint8_t own[64] = {};
    size_t own_length = 0;

private:
    const DriverOps* own_ops = nullptr;
    DriverOps ops{};
};

} // namespace wifi_test
