// The SME's requests to a driver that leaves authentication and association to user space:
// the Authentication and Association requests per security kind, the 5-second timers of both
// steps on a frozen clock, and the 20/40 MHz coexistence duty (the overlapping-BSS scan's
// channels, its interval, and the Coexistence Management frame). A recording driver keeps
// what each request carried.
#include "wifi/drivers/assoc_params.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/assoc_events.h"
#include "wifi/supplicant/conn/blacklist.h"
#include "wifi/supplicant/conn/conn_state.h"
#include "wifi/supplicant/conn/sme.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace sme_requests_test {

namespace {

using wifi_test::element;
using wifi_test::operator+;
using wifi_test::record_events;
using wifi_test::recorded_events;
using wifi_test::scan_result;
using wifi_test::ScanResultPtr;
using wifi_test::SuppRun;
using wifi_test::TestClock;
using Bytes = std::vector<uint8_t>;

const uint8_t AP[6] = {0x02, 0, 0, 0, 0, 0x21};
constexpr uint16_t ESS = 0x0001;
constexpr uint16_t PRIVACY = 0x0010;

const Bytes RATES = element(1, "\x02\x04\x0b\x16");
// RSN: group CCMP, pairwise CCMP, AKM PSK; and the same with AKM IEEE 802.1X.
const Bytes RSN_PSK = element(48, std::string("\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04"
                                              "\x01\x00\x00\x0f\xac\x02",
                                              18));
const Bytes RSN_EAP = element(48, std::string("\x01\x00\x00\x0f\xac\x04\x01\x00\x00\x0f\xac\x04"
                                              "\x01\x00\x00\x0f\xac\x01",
                                              18));
// RSN offering TKIP only, and WPA (vendor element) with TKIP and PSK.
const Bytes RSN_TKIP = element(48, std::string("\x01\x00\x00\x0f\xac\x02\x01\x00\x00\x0f\xac\x02"
                                               "\x01\x00\x00\x0f\xac\x02",
                                               18));
const Bytes WPA_TKIP = element(221, std::string("\x00\x50\xf2\x01\x01\x00\x00\x50\xf2\x02\x01\x00"
                                                "\x00\x50\xf2\x02\x01\x00\x00\x50\xf2\x02",
                                                22));
const char PSK[] = "psk 00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

std::string text(const uint8_t* bytes, size_t length) {
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), length) : std::string();
}

// What the driver was asked, copied out of the requests.
struct AuthRecord {
    int freq;
    std::string bssid, ssid;
    int auth_alg;
    std::string wep_key[4];
    int wep_tx_keyidx;
};
struct AssocRecord {
    std::string bssid, ssid, prev_bssid;
    int freq;
    Bytes own_ies;
    uint32_t proto, pairwise, group, key_mgmt;
};
struct Recorder {
    std::vector<AuthRecord> auths;
    std::vector<AssocRecord> assocs;
    std::vector<std::pair<std::string, uint16_t>> deauths;
    std::vector<Bytes> actions;
};
Recorder& sent() {
    static Recorder recorder;
    return recorder;
}

int record_auth(void*, AuthParams* params) {
    AuthRecord record{params->freq, text(params->bssid, 6), text(params->ssid, params->ssid_len),
                      int(params->auth_alg), {}, params->wep_tx_keyidx};
    for (int i = 0; i < 4; ++i)
        record.wep_key[i] = text(params->wep_key[i], params->wep_key_len[i]);
    sent().auths.push_back(record);
    return 0;
}

int record_assoc(void*, AssocParams* params) {
    AssocRecord record;
    record.bssid = text(params->bssid, 6);
    record.ssid = text(params->ssid, params->ssid_len);
    record.prev_bssid = text(params->prev_bssid, 6);
    record.freq = params->freq.freq;
    if (params->wpa_ie) record.own_ies.assign(params->wpa_ie, params->wpa_ie + params->wpa_ie_len);
    record.proto = params->wpa_proto.word();
    record.pairwise = uint32_t(params->pairwise_suite);
    record.group = uint32_t(params->group_suite);
    record.key_mgmt = uint32_t(params->key_mgmt_suite);
    sent().assocs.push_back(record);
    return 0;
}

int record_deauth(void*, const uint8_t* address, uint16_t reason) {
    sent().deauths.emplace_back(text(address, 6), reason);
    return 0;
}

int record_action(void*, unsigned int, unsigned int, const uint8_t*, const uint8_t*,
                  const uint8_t*, const uint8_t* frame, size_t length, int) {
    sent().actions.emplace_back(frame, frame + length);
    return 0;
}

OsTime frozen{1000, 0};

int frozen_clock(OsTime* now) {
    *now = frozen;
    return 0;
}

class SmeRequests : public ::testing::Test {
protected:
    void SetUp() override {
        sent() = Recorder{};
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        own_ops = iface->driver;
        ops = *own_ops;
        ops.auth_send = record_auth;
        ops.start_association = record_assoc;
        ops.send_deauth = record_deauth;
        ops.action_frame_send = record_action;
        iface->driver = &ops;
        iface->drv_flags |= DriverFlag::Sme;
        wpa_bss_flush(iface);
        record_events();
    }
    void TearDown() override {
        radio_work_remove_all(iface, nullptr, 0);
        eloop_remove_timeouts(sme_obss_scan_tick, iface, nullptr);
        iface->driver = own_ops;
    }

    BssEntry* bss(uint8_t last, int freq, uint16_t caps, const Bytes& extra) {
        ScanResultPtr result = scan_result(last, freq, -40, element(0, "Net") + RATES + extra);
        result->caps = caps;
        wpa_bss_update_scan_res(iface, result.get(), frozen);
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }

    // Lets the radio start its queued works (they start from a 0-second timeout).
    void run_works() {
        while (eloop_has_timeout(radio_work_run_next, iface->radio, nullptr)) {
            eloop_remove_timeouts(radio_work_run_next, iface->radio, nullptr);
            radio_work_run_next(iface->radio, nullptr);
        }
    }

    // The pending timer's remaining time in whole seconds, or -1 without one.
    int64_t remaining(EloopTimeoutHandler handler) {
        OsTime left{};
        if (!eloop_take_timeout(handler, iface, nullptr, &left)) return -1;
        eloop_add_timeout(unsigned(left.sec), unsigned(left.usec), handler, iface, nullptr);
        return left.sec;
    }

    // An accepted Authentication answer from the address.
    void answer_auth(const uint8_t* from) {
        driver_event::Auth auth{};
        memcpy(auth.peer, from, 6);
        memcpy(auth.bssid, from, 6);
        auth.auth_transaction = 2;
        sme_on_auth(iface, &auth);
    }

    TestClock clock{frozen_clock, &frozen, OsTime{1000, 0}};
    SuppRun run;
    SuppIface* iface = nullptr;
    const DriverOps* own_ops = nullptr;
    DriverOps ops{};
};

TEST_F(SmeRequests, AuthenticationAndAssociationPerSecurityKind) {
    constexpr uint32_t NONE = 0x1, WEP40 = 0x2, WEP104 = 0x4, TKIP = 0x8, CCMP = 0x10;
    constexpr uint32_t WPA = 0x1, RSN = 0x2;
    constexpr uint32_t AKM_EAP = 0x1, AKM_PSK = 0x2, AKM_NONE = 0x4;
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        uint16_t caps;
        Bytes ies;
        int auth_alg; // -1: no attempt
        int wep_slot; // the key the Authentication request carries, -1 none
        const char* wep_key;
        uint8_t own_element; // first byte of the own WPA/RSN element, 0 none
        uint32_t proto, pairwise, group, key_mgmt;
    };
    const Case cases[] = {
        {"open", {"key_mgmt NONE"}, ESS, {}, AUTH_ALG_OPEN, -1, "", 0, 0, NONE, NONE, AKM_NONE},
        {"WEP-40 shared key",
         {"key_mgmt NONE", "wep_key0 \"abcde\"", "auth_alg SHARED"},
         ESS | PRIVACY, {}, AUTH_ALG_SHARED_KEY, 0, "abcde", 0, 0, WEP40, WEP40, AKM_NONE},
        // The key in slot 2 alone: its length sets both ciphers, wep_tx_keyidx names it.
        {"WEP-40 in slot 2",
         {"key_mgmt NONE", "wep_key2 \"vwxyz\"", "wep_tx_keyidx 2"},
         ESS | PRIVACY, {}, AUTH_ALG_OPEN, 2, "vwxyz", 0, 0, WEP40, WEP40, AKM_NONE},
        // The test driver has no WEP-104: the network is never tried.
        {"WEP-104 the driver lacks",
         {"key_mgmt NONE", "wep_key0 \"abcdefghijklm\""},
         ESS | PRIVACY, {}, -1, -1, "", 0, 0, WEP104, WEP104, AKM_NONE},
        {"WPA-PSK/TKIP",
         {"proto WPA", "key_mgmt WPA-PSK", "pairwise TKIP", "group TKIP", PSK},
         ESS | PRIVACY, WPA_TKIP, AUTH_ALG_OPEN, -1, "", 0xdd, WPA, TKIP, TKIP, AKM_PSK},
        {"WPA2-PSK/CCMP",
         {"proto RSN", "key_mgmt WPA-PSK", "pairwise CCMP", "group CCMP", PSK},
         ESS | PRIVACY, RSN_PSK, AUTH_ALG_OPEN, -1, "", 0x30, RSN, CCMP, CCMP, AKM_PSK},
        // Both protocols offered: RSN wins.
        {"WPA and RSN offered",
         {"proto WPA RSN", "key_mgmt WPA-PSK", PSK},
         ESS | PRIVACY, WPA_TKIP + RSN_PSK, AUTH_ALG_OPEN, -1, "", 0x30, RSN, CCMP, CCMP,
         AKM_PSK},
        {"802.1X",
         {"proto RSN", "key_mgmt WPA-EAP", "eap MD5", "identity \"alice\"", "password \"pw\""},
         ESS | PRIVACY, RSN_EAP, AUTH_ALG_OPEN, -1, "", 0x30, RSN, CCMP, CCMP, AKM_EAP},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sent() = Recorder{};
        std::vector<std::string> settings = c.settings;
        settings.insert(settings.begin(), "ssid \"Net\"");
        NetworkBlock* network = wifi_test::add_network(iface, settings);
        ASSERT_NE(network, nullptr);
        BssEntry* entry = bss(last, 2437, c.caps, c.ies);
        ASSERT_NE(entry, nullptr);
        const std::string bssid = text(entry->bssid, 6);

        supp_associate(iface, entry, network);
        run_works();
        if (c.auth_alg < 0) {
            EXPECT_TRUE(sent().auths.empty());
        } else {
            ASSERT_EQ(sent().auths.size(), 1u);
        }
        if (c.auth_alg >= 0) {
        const AuthRecord& auth = sent().auths[0];
        EXPECT_EQ(auth.freq, 2437);
        EXPECT_EQ(auth.bssid, bssid);
        EXPECT_EQ(auth.ssid, "Net");
        EXPECT_EQ(auth.auth_alg, c.auth_alg);
        for (int slot = 0; slot < 4; ++slot)
            EXPECT_EQ(auth.wep_key[slot], slot == c.wep_slot ? c.wep_key : "") << slot;
        if (c.wep_slot >= 0) {
            EXPECT_EQ(auth.wep_tx_keyidx, c.wep_slot);
        }
        EXPECT_EQ(iface->wpa_state, WpaState::Authenticating);

        answer_auth(entry->bssid);
        ASSERT_EQ(sent().assocs.size(), 1u);
        const AssocRecord& assoc = sent().assocs[0];
        EXPECT_EQ(assoc.bssid, bssid);
        EXPECT_EQ(assoc.ssid, "Net");
        EXPECT_EQ(assoc.freq, 2437);
        EXPECT_EQ(assoc.proto, c.proto);
        EXPECT_EQ(assoc.pairwise, c.pairwise);
        EXPECT_EQ(assoc.group, c.group);
        EXPECT_EQ(assoc.key_mgmt, c.key_mgmt);
        // The own WPA/RSN element leads the request's elements; without WPA there is none.
        bool has_security_element = false;
        for (size_t at = 0; at + 1 < assoc.own_ies.size(); at += 2 + assoc.own_ies[at + 1])
            has_security_element |= assoc.own_ies[at] == 0x30 || assoc.own_ies[at] == 0xdd;
        if (c.own_element) {
            ASSERT_FALSE(assoc.own_ies.empty());
            EXPECT_EQ(assoc.own_ies[0], c.own_element);
        } else {
            EXPECT_FALSE(has_security_element);
        }
        EXPECT_EQ(iface->wpa_state, WpaState::Associating);
        }

        radio_work_remove_all(iface, nullptr, 0);
        supp_mark_disassoc(iface);
        blacklist_clear(iface);
        ASSERT_EQ(SuppRun::command(iface, "REMOVE_NETWORK all"), "OK\n");
        ++last;
    }
}

TEST_F(SmeRequests, ACipherTheNetworkDoesNotAllowStartsNoAuthentication) {
    NetworkBlock* network = wifi_test::add_network(
        iface, {"ssid \"Net\"", "proto RSN", "key_mgmt WPA-PSK", "pairwise CCMP", PSK});
    ASSERT_NE(network, nullptr);
    BssEntry* entry = bss(1, 2437, ESS | PRIVACY, RSN_TKIP);
    supp_associate(iface, entry, network);
    run_works();
    EXPECT_TRUE(sent().auths.empty());
    bool refused = false;
    for (const auto& event : recorded_events())
        refused |= event.level == MSG_WARNING && event.text == "WPA: Failed to select WPA/RSN";
    EXPECT_TRUE(refused);
    EXPECT_NE(iface->wpa_state, WpaState::Authenticating);
}

TEST_F(SmeRequests, FiveSecondTimersGuardAuthenticationAndAssociation) {
    NetworkBlock* network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
    ASSERT_NE(network, nullptr);
    BssEntry* entry = bss(1, 2437, ESS, {});
    const std::string bssid = text(entry->bssid, 6);

    // Authentication: an answer from another address leaves the timer; its expiry
    // deauthenticates from the pending BSSID and counts a failure.
    supp_associate(iface, entry, network);
    run_works();
    ASSERT_EQ(sent().auths.size(), 1u);
    EXPECT_EQ(remaining(sme_auth_timeout), SME_AUTH_TIMEOUT_SECONDS);
    answer_auth(AP);
    EXPECT_TRUE(sent().assocs.empty());
    EXPECT_EQ(remaining(sme_auth_timeout), SME_AUTH_TIMEOUT_SECONDS);
    ASSERT_EQ(eloop_remove_timeouts(sme_auth_timeout, iface, nullptr), 1);
    frozen.sec += SME_AUTH_TIMEOUT_SECONDS;
    sme_auth_timeout(iface, nullptr);
    EXPECT_TRUE(wifi_test::event_seen("SME: Authentication timeout"));
    ASSERT_EQ(sent().deauths.size(), 1u);
    EXPECT_EQ(sent().deauths[0], std::make_pair(bssid, WLAN_REASON_DEAUTH_LEAVING));
    EXPECT_EQ(iface->wpa_state, WpaState::Disconnected);
    // Counted once: one more makes two.
    EXPECT_EQ(blacklist_add(iface, entry->bssid), 2);

    // Association: the accepted authentication arms its timer and disarms the first.
    radio_work_remove_all(iface, nullptr, 0);
    blacklist_clear(iface);
    sent() = Recorder{};
    recorded_events().clear();
    supp_associate(iface, entry, network);
    run_works();
    answer_auth(entry->bssid);
    ASSERT_EQ(sent().assocs.size(), 1u);
    EXPECT_EQ(remaining(sme_auth_timeout), -1);
    EXPECT_EQ(remaining(sme_assoc_timeout), SME_ASSOC_TIMEOUT_SECONDS);
    ASSERT_EQ(eloop_remove_timeouts(sme_assoc_timeout, iface, nullptr), 1);
    frozen.sec += SME_ASSOC_TIMEOUT_SECONDS;
    sme_assoc_timeout(iface, nullptr);
    EXPECT_TRUE(wifi_test::event_seen("SME: Association timeout"));
    ASSERT_EQ(sent().deauths.size(), 1u);
    EXPECT_EQ(sent().deauths[0].first, bssid);
    EXPECT_EQ(iface->wpa_state, WpaState::Disconnected);

    // A timer that fires after its step ended changes nothing.
    sent() = Recorder{};
    sme_auth_timeout(iface, nullptr);
    sme_assoc_timeout(iface, nullptr);
    EXPECT_TRUE(sent().deauths.empty());
}

// The 802.11g mode of the test driver with all 2.4 GHz channels and 40 MHz capability, for
// the time of a test.
class ElevenG {
public:
    explicit ElevenG(SuppIface* iface) {
        for (uint16_t i = 0; i < iface->num_hw_modes; ++i)
            if (iface->hw_modes[i].mode == HwModeType::Ieee80211g) mode = &iface->hw_modes[i];
        if (!mode) return;
        saved = *mode;
        for (int channel = 1; channel <= 14; ++channel) {
            HwChannel each{};
            each.chan = uint16_t(channel);
            each.freq = channel == 14 ? 2484 : 2407 + 5 * channel;
            channels.push_back(each);
        }
        mode->channels = channels.data();
        mode->num_channels = int(channels.size());
        mode->ht_capab = uint16_t(mode->ht_capab | 0x0002);
    }
    ~ElevenG() {
        if (mode) *mode = saved;
    }
    ElevenG(const ElevenG&) = delete;
    ElevenG& operator=(const ElevenG&) = delete;
    bool ready() const { return mode != nullptr; }

private:
    HwMode* mode = nullptr;
    HwMode saved{};
    std::vector<HwChannel> channels;
};

// HT Capabilities (26 bytes) with the capability word, and OBSS Scan Parameters (14 bytes)
// with the trigger interval.
Bytes ht_capabilities(uint16_t capabilities) {
    Bytes bytes(2 + 26, 0);
    bytes[0] = 45;
    bytes[1] = 26;
    bytes[2] = uint8_t(capabilities & 0xff);
    bytes[3] = uint8_t(capabilities >> 8);
    return bytes;
}
Bytes obss_parameters(uint16_t interval) {
    Bytes bytes(2 + 14, 0);
    bytes[0] = 74;
    bytes[1] = 14;
    bytes[6] = uint8_t(interval & 0xff);
    bytes[7] = uint8_t(interval >> 8);
    return bytes;
}

TEST_F(SmeRequests, OverlappingBssScansAndTheCoexistenceReport) {
    ElevenG modes(iface);
    ASSERT_TRUE(modes.ready());
    NetworkBlock* network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
    ASSERT_NE(network, nullptr);
    // The access point on channel 6 asks for scans every 5 s; the floor is 10 s.
    BssEntry* current = bss(6, 2437, ESS, ht_capabilities(0x0002) + obss_parameters(5));
    ASSERT_NE(current, nullptr);
    iface->current_ssid = network;
    iface->current_bss = current;
    iface->assoc_freq = 2437;
    memcpy(iface->bssid, current->bssid, 6);
    // Reaching COMPLETED schedules the scans.
    supp_state_set(iface, WpaState::Completed);
    EXPECT_EQ(remaining(sme_obss_scan_tick), 10);

    // No secondary channel known: 2407 to 2467 MHz, so channels 1 to 13 (each within 9 MHz),
    // not 14 at 2484 MHz.
    ASSERT_EQ(eloop_remove_timeouts(sme_obss_scan_tick, iface, nullptr), 1);
    radio_work_remove_all(iface, nullptr, 0);
    sme_obss_scan_tick(iface, nullptr);
    RadioWork* scan = radio_work_find(iface, "scan");
    ASSERT_NE(scan, nullptr);
    std::vector<int> freqs;
    for (const int* f = static_cast<const ScanParams*>(scan->ctx)->freqs; f && *f; ++f)
        freqs.push_back(*f);
    std::vector<int> expected;
    for (int channel = 1; channel <= 13; ++channel)
        expected.push_back(2407 + 5 * channel);
    EXPECT_EQ(freqs, expected);
    EXPECT_EQ(remaining(sme_obss_scan_tick), 10);

    // The results: two legacy BSSes on channel 6 and an intolerant HT one on channel 1, a
    // tolerant HT one on channel 11 left out. Channels in table order, the width request set.
    bss(7, 2437, ESS, {});
    bss(8, 2437, ESS, {});
    bss(9, 2412, ESS, ht_capabilities(0x4000));
    bss(10, 2462, ESS, ht_capabilities(0x0002));
    EXPECT_EQ(sme_proc_obss_scan(iface, nullptr), 1);
    ASSERT_EQ(sent().actions.size(), 1u);
    // Public action 20/40 coexistence; the element with the width request (0x04); the
    // intolerant channel report of operating class 0 with channels 6 and 1.
    EXPECT_EQ(sent().actions[0], (Bytes{4, 0, 72, 1, 0x04, 73, 3, 0, 6, 1}));
    // Only a scan the duty started is taken.
    EXPECT_EQ(sme_proc_obss_scan(iface, nullptr), 0);
    sme_obss_schedule(iface, 0);
    EXPECT_EQ(remaining(sme_obss_scan_tick), -1);
}

} // namespace

} // namespace sme_requests_test
