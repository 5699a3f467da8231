// WPS on the access-point side under the fake clock, against the registrar and the enrollee
// and registrar runs: the AP-PIN lock-out schedule, PINs and push button over every BSS of the
// interface set, a registration ending push button elsewhere, new AP settings applied in
// memory and the reload they ask for, and the Probe Request handler's SSID rule and overlap.
// (The WPS state a running access-point network ends with is AP mode's: ap_mode_test.cpp.)
#include "wifi/ap/wps/wsc_ap.h"

#include "wifi/ap/wps/testing/wsc_ap_radios.h"
#include "wifi/ap/wps/wsc_ap_internal.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/testing/wsc_party.h"
#include "wifi/security/wps/wsc_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace wsc_ap_test {

namespace {

using wsc_ap_test::events;
using wsc_ap_test::events_starting;
using wsc_ap_test::Radios;
using wsc_test::converse;
using wsc_test::Party;
using Bytes = std::vector<uint8_t>;

constexpr char PIN[] = "12345670";

// A party whose context is the BSS's (lent: given back before the party goes).
struct BssParty {
    explicit BssParty(ApBss* bss) : party(9, true) {
        wsc_context_free(party.wps);
        party.wps = bss->wps;
    }
    ~BssParty() {
        wsc_run_free(party.run);
        party.run = nullptr;
        party.wps = nullptr;
    }
    Party party;
};

// Seconds until the AP PIN is re-enabled, -1 when no re-enable is armed.
int reenable_in(ApBss* bss) {
    OsTime remaining;
    if (!eloop_take_timeout(wsc_ap_pin_reenable, bss, nullptr, &remaining)) return -1;
    eloop_add_timeout(unsigned(remaining.sec), unsigned(remaining.usec), wsc_ap_pin_reenable, bss, nullptr);
    return int(remaining.sec);
}

TEST(WscAp, ApPinLockOutSchedule) {
    Radios radios(1, PIN);
    radios.bss(0)->conf->ap_setup_locked = 0;
    ASSERT_EQ(radios.setup(), 0);
    ApBss* bss = radios.bss(0);
    const uint8_t registrar[6] = {0x02, 0, 0, 0, 0, 0x77};
    // Failures 1..10: the lock and the time until it lifts.
    const int expected[] = {-1, -1, 60, 60, 60, 120, 120, 120, 240, -1};
    for (int n = 1; n <= 10; ++n) {
        SCOPED_TRACE(n);
        wsc_event_pwd_auth_fail(bss->wps, 1, 1, registrar);
        EXPECT_EQ(reenable_in(bss), expected[n - 1]);
        EXPECT_EQ(bss->wps->ap_setup_locked, n >= 3 ? 1u : 0u);
        EXPECT_EQ(events_starting("WPS-AP-SETUP-LOCKED"), n >= 3 ? n - 2 : 0);
        if (expected[n - 1] < 0) continue;
        radios.advance(expected[n - 1] - 1);
        EXPECT_EQ(bss->wps->ap_setup_locked, 1u);
        radios.advance(1);
        EXPECT_EQ(bss->wps->ap_setup_locked, 0u);
    }
    // The tenth in a row: locked for good.
    radios.advance(100000);
    EXPECT_EQ(bss->wps->ap_setup_locked, 1u);
    EXPECT_EQ(events_starting("WPS-AP-SETUP-UNLOCKED"), 7);

    // A failure the registrar side found (a station's wrong PIN) does not count.
    Radios other(1, PIN);
    ASSERT_EQ(other.setup(), 0);
    for (int n = 0; n < 5; ++n)
        wsc_event_pwd_auth_fail(other.bss(0)->wps, 0, 1, registrar);
    EXPECT_EQ(other.bss(0)->ap_pin_failures, 0u);
}

TEST(WscAp, PinAndButtonReachEveryBss) {
    Radios radios(2);
    ASSERT_EQ(radios.setup(), 0);
    EXPECT_EQ(wsc_ap_add_pin(radios.bss(0), nullptr, "not-a-uuid", PIN, 0), -1);
    ASSERT_EQ(wsc_ap_add_pin(radios.bss(0), nullptr, "any", PIN, 0), 0);
    EXPECT_EQ(radios.bss(0)->wps->registrar->selected_registrar, 1);
    EXPECT_EQ(radios.bss(1)->wps->registrar->selected_registrar, 1);

    // An enrollee on the second BSS registers with the PIN armed through the first.
    Party station(2, false);
    station.start_enrollee(PIN);
    {
        BssParty ap(radios.bss(1));
        ap.party.start_registrar();
        EXPECT_EQ(converse(station, ap.party), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
    }
    ASSERT_EQ(station.creds.size(), 1u);
    EXPECT_EQ(station.cred_text(0), "ssid=printsrv auth=0x0020 encr=0x0008 key=secret passphrase");
    char uuid[WSC_UUID_TEXT_SIZE];
    uuid_to_text(station.wps->uuid, uuid, sizeof uuid);
    EXPECT_EQ(events_starting(std::string("WPS-REG-SUCCESS 02:00:00:00:00:02 ") + uuid), 1);
    EXPECT_EQ(events_starting("WPS-SUCCESS "), 1);

    // Push button on both; a registration on the first ends it on the second.
    ASSERT_EQ(wsc_ap_push_button(radios.bss(1), nullptr), 0);
    EXPECT_EQ(radios.bss(0)->wps->registrar->pbc, 1);
    EXPECT_EQ(radios.bss(1)->wps->registrar->pbc, 1);
    Party button(3, false);
    button.start_enrollee(nullptr, DEV_PW_PUSHBUTTON, true);
    {
        BssParty ap(radios.bss(0));
        ap.party.start_registrar();
        EXPECT_EQ(converse(button, ap.party), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
    }
    EXPECT_EQ(button.creds.size(), 1u);
    EXPECT_EQ(radios.bss(0)->wps->registrar->pbc, 0);
    EXPECT_EQ(radios.bss(1)->wps->registrar->pbc, 0);
}

TEST(WscAp, OperationsWithoutWps) {
    Radios radios(1);
    radios.bss(0)->conf->wps_state = 0;
    ASSERT_EQ(radios.setup(), 0);
    EXPECT_EQ(radios.bss(0)->wps, nullptr);
    EXPECT_EQ(wsc_ap_push_button(radios.bss(0), nullptr), -1);
    EXPECT_EQ(wsc_ap_add_pin(radios.bss(0), nullptr, "any", PIN, 0), -1);
    char text[64];
    const uint8_t addr[6] = {2, 0, 0, 0, 0, 2};
    EXPECT_EQ(wsc_ap_station_info_text(radios.bss(0), addr, text, sizeof text), 0);
}

Bytes probe_ies(const char* ssid, uint8_t n) {
    Party device(n, false);
    ByteBufferPtr wps(wsc_build_probe_request_ie(DEV_PW_PUSHBUTTON, &device.wps->dev, device.wps->uuid, 0, 0, nullptr));
    const size_t ssid_len = strlen(ssid);
    Bytes ies(2 + ssid_len + wps->used);
    ies[0] = 0;
    ies[1] = uint8_t(ssid_len);
    memcpy(ies.data() + 2, ssid, ssid_len);
    memcpy(ies.data() + 2 + ssid_len, wps->data, wps->used);
    return ies;
}

void probe(ApBss* bss, const Bytes& ies, uint8_t n) {
    const uint8_t sa[6] = {0x02, 0, 0, 0, 0, n};
    ASSERT_EQ(bss->num_probereq_cb, 1u);
    bss->probereq_cb[0].cb(bss->probereq_cb[0].ctx, sa, nullptr, nullptr, ies.data(), ies.size(), 0);
}

TEST(WscAp, ProbeRequestsAndOverlap) {
    Radios radios(1);
    ASSERT_EQ(radios.setup(), 0);
    ApBss* bss = radios.bss(0);
    // Two push-button enrollees, one of them probing for another network: no overlap.
    probe(bss, probe_ies("printsrv", 2), 2);
    probe(bss, probe_ies("elsewhere", 3), 3);
    EXPECT_EQ(events_starting("WPS-ENROLLEE-SEEN 02:00:00:00:00:02 "), 1);
    EXPECT_EQ(events_starting("WPS-ENROLLEE-SEEN 02:00:00:00:00:03 "), 0);
    EXPECT_EQ(wsc_ap_push_button(bss, nullptr), 0);
    EXPECT_EQ(wsc_registrar_cancel(bss->wps->registrar), 1);
    // The wildcard SSID and the P2P wildcard count: two enrollees overlap.
    probe(bss, probe_ies("", 3), 3);
    EXPECT_EQ(wsc_ap_push_button(bss, nullptr), -2);
    EXPECT_GE(events_starting("WPS-OVERLAP-DETECTED "), 1);
    EXPECT_EQ(bss->wps_status.pbc_status, 3);
}

TEST(WscAp, NewApSettingsWithAHexKeyBecomeOneGroupPsk) {
    Radios radios(1, PIN);
    ASSERT_EQ(radios.setup(), 0);
    ApBss* bss = radios.bss(0);
    WscCredential settings{};
    memcpy(settings.ssid, "newnet", 6);
    settings.ssid_len = 6;
    settings.auth_type = WSC_AUTH_WPA2_PSK;
    settings.encr_type = WSC_ENCR_AES;
    const char key[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    memcpy(settings.key, key, 64);
    settings.key_len = 64;
    Party registrar(4, false);
    registrar.arm_pin(PIN);
    registrar.start_registrar(&settings);
    {
        BssParty ap(bss);
        ap.party.start_enrollee(PIN);
        EXPECT_EQ(converse(ap.party, registrar), "M1 M2 M3 M4 M5 M6 M7 M8 Done =0");
    }
    EXPECT_EQ(events_starting("WPS-NEW-AP-SETTINGS"), 1);
    const ApBssConfig* conf = bss->conf;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(conf->ssid), conf->ssid_len), "newnet");
    EXPECT_EQ(conf->wpa_passphrase, nullptr);
    ASSERT_NE(conf->wpa_psk, nullptr);
    EXPECT_EQ(conf->wpa_psk->next, nullptr);
    EXPECT_EQ(conf->wpa_psk->group, 1);
    EXPECT_EQ(conf->wpa_psk->psk[0], 0x00);
    EXPECT_EQ(conf->wpa_psk->psk[31], 0xFF);
    EXPECT_EQ(conf->wps_state, 2);
    EXPECT_EQ(conf->rsn_pairwise, WpaCipherSet(WpaCipher::Ccmp));
    EXPECT_EQ(bss->wps->network_key_len, 64u);
    // The reload waits 100 ms, or runs at once when the EAP exchange ends first.
    EXPECT_TRUE(radios.reloads.empty());
    wsc_ap_eap_done(bss);
    radios.advance(0);
    ASSERT_EQ(radios.reloads.size(), 1u);
    EXPECT_EQ(radios.reloads[0], radios.radios[0]);
    radios.advance(1);
    EXPECT_EQ(radios.reloads.size(), 1u);
}

} // namespace

} // namespace wsc_ap_test
