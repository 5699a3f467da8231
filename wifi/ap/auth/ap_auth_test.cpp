// The authenticators joined to a BSS on the recording driver: a WPA2-PSK station associates
// and runs the 4-way handshake through the 802.1X receive path and the driver's EAPOL and key
// operations, a wrong passphrase ends in a deauthentication, and association requests with
// elements the BSS cannot take get their statuses.
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"

#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/eap_server_methods.h"
#include "wifi/ap/eapol_auth/eapol_auth.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wpa_auth/testing/wpa_auth_peer.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"
#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace ap_auth_test {

namespace {

using namespace ap_test;

const char PASSPHRASE[] = "printsrv passphrase";
const Bytes RSN_CCMP_PSK = wifi_test::hex("30140100000fac040100000fac040100000fac020000");

void record_ap_event(SuppIface*, int, EventKind, const char* text, size_t length) {
    events().emplace_back(text, length);
}

// A WPA2-PSK BSS with a station that brings its key machine.
class PskBss {
public:
    // WPA2 with CCMP, or WPA with TKIP.
    explicit PskBss(bool wpa_tkip = false, bool tx_status = false) : tkip(wpa_tkip) {
        entropy_set_system_source(wpa_auth_test::counting_source);
        if (tx_status) h.iface->drv_flags = h.iface->drv_flags | DriverFlag::EapolTxStatus;
        ApBssConfig* conf = h.bss_conf;
        conf->wpa = tkip ? WpaProto::Wpa : WpaProto::Rsn;
        conf->wpa_key_mgmt = WpaKeyMgmt::Psk;
        conf->wpa_pairwise = tkip ? WpaCipher::Tkip : WpaCipher::Ccmp;
        conf->rsn_pairwise = conf->wpa_pairwise;
        conf->wpa_passphrase = strdup(PASSPHRASE);
        apbssconf_security_derive(conf, 1);
        setup_result = h.setup();
        entropy_mark_ready();
    }
    ~PskBss() {
        keysm.reset();
        entropy_set_system_source(nullptr);
    }

    // The station's key machine with the PMK of the passphrase, then its association.
    void associate(const Bytes& sta, const char* passphrase, const Bytes& element = RSN_CCMP_PSK) {
        uint8_t pmk[32];
        std::string ssid = h.name();
        crypt_pbkdf2_sha1(passphrase, reinterpret_cast<const uint8_t*>(ssid.data()), ssid.size(),
                          4096, pmk, sizeof(pmk));
        wifi_test::HarnessConfig config;
        if (tkip) {
            config.proto = WpaProto::Wpa;
            config.pairwise = WpaCipher::Tkip;
            config.group = WpaCipher::Tkip;
        }
        config.pmk = Bytes(pmk, pmk + 32);
        config.own_addr = sta;
        config.bssid = own();
        keysm = std::make_unique<wifi_test::KeysmHarness>(config);
        event_msg_set_sink(record_ap_event); // the access point's events stay with the test
        station = sta;
        h.connect(sta, cat({ssid_element(h.name()), rates_element(), element}));
    }

    // Carries EAPOL frames both ways (through the driver and the 802.1X receive path) and runs
    // the station machine's zero timeouts until nothing moves.
    void pump() {
        for (int round = 0; round < 50; ++round) {
            bool moved = false;
            while (delivered < h.drv.eapol.size()) {
                EapolSent frame = h.drv.eapol[delivered++];
                if (frame.addr == station && !silent) {
                    keysm->receive(frame.frame);
                    moved = true;
                }
            }
            while (taken < keysm->sent.size()) {
                const Bytes frame = keysm->sent[taken++].frame;
                ap8021x_receive(h.bss, station.data(), frame.data(), frame.size());
                moved = true;
            }
            ApStation* sta = apsta_find(h.bss, station.data());
            OsTime remaining;
            if (sta && sta->wpa_sm &&
                eloop_take_timeout(wpa_sm_call_step, h.bss->wpa_auth, sta->wpa_sm, &remaining)) {
                wpa_sm_call_step(h.bss->wpa_auth, sta->wpa_sm);
                moved = true;
            }
            if (!moved) return;
        }
    }

    // Runs the station machine's retransmission timeout: false when none is armed.
    bool retransmit() {
        ApStation* sta = apsta_find(h.bss, station.data());
        return sta && sta->wpa_sm && fire(wpa_send_eapol_timeout, h.bss->wpa_auth, sta->wpa_sm);
    }

    Bytes ap_key(bool group) const {
        for (auto it = h.drv.keys.rbegin(); it != h.drv.keys.rend(); ++it)
            if (it->alg != KeyAlg::None && (group ? it->addr.empty() : it->addr == station))
                return it->key;
        return {};
    }
    Bytes station_key(bool group) const {
        for (auto it = keysm->installs.rbegin(); it != keysm->installs.rend(); ++it)
            if (group ? it->address.empty() || it->address == Bytes(6, 0xff)
                      : it->address == own())
                return it->key;
        return {};
    }

    // The status code of the last (Re)Association Response.
    int assoc_status() const {
        std::vector<SentFrame> sent = h.drv.frames_of(WLAN_FC_STYPE_ASSOC_RESP);
        if (sent.empty()) return -1;
        const Bytes& frame = sent.back().data;
        return frame[24 + 2] | frame[24 + 3] << 8;
    }

    ApHarness h;
    bool tkip;
    int setup_result = -1;
    std::unique_ptr<wifi_test::KeysmHarness> keysm;
    Bytes station;
    size_t delivered = 0;
    size_t taken = 0;
    bool silent = false;
};

TEST(ApAuth, Wpa2PskStationConnectsWithMatchingKeys) {
    PskBss bss;
    ASSERT_EQ(bss.setup_result, 0);
    ASSERT_NE(bss.h.bss->wpa_auth, nullptr);
    EXPECT_EQ(bss.h.drv.privacy, 1);
    bss.associate(mac(2), PASSPHRASE);
    EXPECT_EQ(bss.assoc_status(), 0);
    EXPECT_FALSE(event_seen("AP-STA-CONNECTED"));
    bss.pump();
    EXPECT_EQ(bss.keysm->state, WpaState::Completed);
    EXPECT_TRUE(event_seen("AP-STA-CONNECTED 02:11:22:33:44:02"));
    ApStation* sta = apsta_find(bss.h.bss, mac(2).data());
    ASSERT_NE(sta, nullptr);
    EXPECT_TRUE(sta->flags & STA_AUTHORIZED);
    EXPECT_EQ(bss.h.drv.eapol.size(), 2u); // 1/4 and 3/4
    EXPECT_FALSE(bss.ap_key(false).empty());
    EXPECT_EQ(bss.station_key(false), bss.ap_key(false));
    EXPECT_EQ(bss.station_key(true), bss.ap_key(true));
    // The MIB lines of the station carry the authenticator's.
    char text[512];
    EXPECT_GT(wpa_auth_sta_mib_text(sta->wpa_sm, text, sizeof(text)), 0);
    EXPECT_NE(std::string(text).find("dot11RSNAStatsSelectedPairwiseCipher=00-0f-ac-4"),
              std::string::npos);
}

// Whether the driver was left with the station authorized, replaying its station calls.
bool driver_authorized(const Recorder& drv, const Bytes& station) {
    bool authorized = false;
    size_t added = 0, flags = 0, removed = 0;
    for (const std::string& call : drv.calls) {
        if (call == "sta_add_or_update" && drv.added[added++].addr == station)
            authorized = drv.added[added - 1].flags & DRV_STA_AUTHORIZED;
        if (call == "sta_flags_set" && drv.flags[flags++].addr == station) {
            const FlagsSet& set = drv.flags[flags - 1];
            authorized = (set.flags_or & DRV_STA_AUTHORIZED) ||
                         (authorized && (set.flags_and & DRV_STA_AUTHORIZED));
        }
        if (call == "sta_delete" && drv.removed[removed++] == station) authorized = false;
    }
    return authorized;
}

TEST(ApAuth, ANewAssociationOrAuthenticationWaitsForTheNextHandshake) {
    enum class Frame { Reassociation, DriverReassociation, Authentication };
    struct Case {
        const char* name;
        Frame frame;
        bool answered; // the station runs the new handshake
    } cases[] = {
        {"reassociation, new handshake", Frame::Reassociation, true},
        {"reassociation in its name, nobody answers", Frame::Reassociation, false},
        {"reassociation the driver reports", Frame::DriverReassociation, true},
        {"authentication in its name", Frame::Authentication, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PskBss bss;
        ASSERT_EQ(bss.setup_result, 0);
        const Bytes station = mac(8);
        bss.associate(station, PASSPHRASE);
        bss.pump();
        ApStation* sta = apsta_find(bss.h.bss, station.data());
        ASSERT_NE(sta, nullptr);
        ASSERT_TRUE(sta->flags & STA_AUTHORIZED);
        EXPECT_TRUE(driver_authorized(bss.h.drv, station)); // the handshake told the driver

        events().clear();
        size_t added = bss.h.drv.added.size();
        const Bytes ies = cat({ssid_element(bss.h.name()), rates_element(), RSN_CCMP_PSK});
        if (c.frame == Frame::Reassociation) {
            bss.h.rx(assoc_frame(station, ies, true, 10, 0x0421, 0, 0x30));
            std::vector<SentFrame> answers = bss.h.drv.frames_of(WLAN_FC_STYPE_REASSOC_RESP);
            ASSERT_EQ(answers.size(), 1u);
            EXPECT_EQ(answers[0].data[26], 0); // status 0
            ASSERT_EQ(bss.h.drv.added.size(), added + 1);
            EXPECT_FALSE(bss.h.drv.added.back().flags & DRV_STA_AUTHORIZED);
            bss.h.ack_last(WLAN_FC_STYPE_REASSOC_RESP);
        } else if (c.frame == Frame::DriverReassociation) {
            EXPECT_EQ(apevent_sta_assoc(bss.h.bss, station.data(), ies.data(), ies.size(), 1), 0);
        } else {
            bss.h.rx(auth_frame(station, WLAN_AUTH_OPEN, 1, 0, 0x30));
            bss.h.ack_last(WLAN_FC_STYPE_AUTH);
        }
        sta = apsta_find(bss.h.bss, station.data());
        ASSERT_NE(sta, nullptr);
        EXPECT_FALSE(sta->flags & STA_AUTHORIZED);
        EXPECT_FALSE(driver_authorized(bss.h.drv, station));
        EXPECT_TRUE(event_seen("AP-STA-DISCONNECTED 02:11:22:33:44:08"));

        bss.silent = !c.answered;
        bss.pump();
        while (!c.answered && bss.retransmit())
            bss.pump();
        sta = apsta_find(bss.h.bss, station.data());
        EXPECT_EQ(event_seen("AP-STA-CONNECTED 02:11:22:33:44:08"), c.answered);
        EXPECT_EQ(driver_authorized(bss.h.drv, station), c.answered);
        if (c.answered) {
            ASSERT_NE(sta, nullptr);
            EXPECT_TRUE(sta->flags & STA_AUTHORIZED);
            EXPECT_EQ(bss.station_key(false), bss.ap_key(false));
        } else if (sta) {
            EXPECT_FALSE(sta->flags & STA_AUTHORIZED);
        }
    }
}

// The transmit status of an EAPOL-Key frame as the driver reports it: the data frame with its
// 802.11 header and the LLC/SNAP header of EAPOL.
int report_tx_status(ApHarness& h, ApStation* sta, const Bytes& eapol, int ack) {
    Bytes frame(24, 0);
    const Bytes llc = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    frame.insert(frame.end(), llc.begin(), llc.end());
    frame.insert(frame.end(), eapol.begin(), eapol.end());
    return ap8021x_tx_status(h.bss, sta, frame.data(), frame.size(), ack);
}

TEST(ApAuth, TransmitStatusOfTheFirstMessageSetsTheRetransmission) {
    for (int ack : {0, 1}) {
        SCOPED_TRACE(ack ? "acknowledged" : "lost");
        PskBss bss(false, true);
        ASSERT_EQ(bss.setup_result, 0);
        bss.associate(mac(6), PASSPHRASE);
        ASSERT_EQ(bss.h.drv.eapol.size(), 1u);
        ApStation* sta = apsta_find(bss.h.bss, mac(6).data());
        ASSERT_NE(sta, nullptr);
        report_tx_status(bss.h, sta, bss.h.drv.eapol[0].frame, ack);
        OsTime after{};
        ASSERT_TRUE(fire(wpa_send_eapol_timeout, bss.h.bss->wpa_auth, sta->wpa_sm, &after));
        EXPECT_EQ(after.sec * 1000 + after.usec / 1000, ack ? 1000 : 100);
        EXPECT_EQ(bss.h.drv.eapol.size(), 2u); // 1/4 again
    }
}

TEST(ApAuth, TwoTkipMicFailureReportsStartCountermeasures) {
    PskBss bss(true);
    ASSERT_EQ(bss.setup_result, 0);
    bss.associate(mac(5), PASSPHRASE, wpa_auth_test::WPA_TKIP_PSK);
    bss.pump();
    ASSERT_EQ(bss.keysm->state, WpaState::Completed);
    wpa_keysm_send_key_request(bss.keysm->sm, 1, 1);
    bss.pump();
    EXPECT_EQ(bss.h.bss->tkip_countermeasures, 0);
    advance(10);
    wpa_keysm_send_key_request(bss.keysm->sm, 1, 1);
    bss.pump();
    EXPECT_EQ(bss.h.bss->tkip_countermeasures, 1);
    EXPECT_EQ(bss.h.drv.countermeasures, 1);
    EXPECT_EQ(bss.h.bss->wpa_auth->dot11RSNATKIPCounterMeasuresInvoked, 1u);
    EXPECT_EQ(apsta_find(bss.h.bss, mac(5).data()), nullptr); // every station is sent away
}

TEST(ApAuth, WrongPassphraseEndsInDeauthentication) {
    PskBss bss;
    ASSERT_EQ(bss.setup_result, 0);
    bss.associate(mac(3), "another passphrase");
    bss.pump();
    while (bss.retransmit())
        bss.pump();
    EXPECT_EQ(bss.h.drv.eapol.size(), 4u); // four 1/4s
    EXPECT_EQ(events_starting("AP-STA-POSSIBLE-PSK-MISMATCH 02:11:22:33:44:03"), 4);
    ASSERT_FALSE(bss.h.drv.deauths.empty());
    EXPECT_EQ(bss.h.drv.deauths.back().reason, 2);
    EXPECT_FALSE(event_seen("AP-STA-CONNECTED"));
}

TEST(ApAuth, AssociationStatusesForElementsTheBssCannotTake) {
    struct Case {
        const char* name;
        Bytes element;
        int status;
    } cases[] = {
        {"group TKIP", wifi_test::hex("30140100000fac020100000fac040100000fac020000"), 41},
        {"pairwise TKIP", wifi_test::hex("30140100000fac040100000fac020100000fac020000"), 42},
        {"802.1X", wifi_test::hex("30140100000fac040100000fac040100000fac010000"), 43},
    };
    PskBss bss;
    ASSERT_EQ(bss.setup_result, 0);
    uint8_t last = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bss.associate(mac(last++), PASSPHRASE, c.element);
        EXPECT_EQ(bss.assoc_status(), c.status);
    }
}

void stop_loop(void*, void*) {
    eloop_request_stop();
}

// Runs what is due now on the event loop.
void run_due() {
    eloop_add_timeout(0, 0, stop_loop, nullptr, nullptr);
    eloop_main();
}

TEST(ApAuth, EapFailureSendsFailureThenDeauthenticatesWithReason23) {
    ASSERT_EQ(eapsrv_identity_register(), 0); // as the supplicant's start does
    ApHarness h;
    h.bss_conf->ieee802_1x = 1;
    h.bss_conf->eap_server = 1;
    apbssconf_security_derive(h.bss_conf, 1);
    ASSERT_EQ(h.setup(), 0);
    ASSERT_NE(h.bss->eapol_auth, nullptr);
    h.connect(mac(4));
    run_due();
    ASSERT_FALSE(h.drv.eapol.empty());
    const Bytes request = h.drv.eapol.back().frame;
    ASSERT_GE(request.size(), 9u);
    EXPECT_EQ(request[1], 0);           // EAP packet
    EXPECT_EQ(request[4], 1);           // Request
    EXPECT_EQ(request[8], 1);           // Identity
    const uint8_t id = request[5];
    Bytes response = {2, 0, 0, 11, 2, id, 0, 11, 1, 'n', 'o', 'b', 'o', 'd', 'y'};
    ap8021x_receive(h.bss, mac(4).data(), response.data(), response.size());
    run_due();
    const Bytes failure = h.drv.eapol.back().frame;
    ASSERT_GE(failure.size(), 8u);
    EXPECT_EQ(failure[4], 4); // Failure
    EXPECT_EQ(failure[5], id);
    ASSERT_FALSE(h.drv.deauths.empty());
    EXPECT_EQ(h.drv.deauths.back().reason, 23);
    // The Failure left before the Deauthentication.
    int last_eapol = -1, deauth = -1;
    for (size_t i = 0; i < h.drv.calls.size(); ++i) {
        if (h.drv.calls[i] == "ap_eapol_send") last_eapol = int(i);
        if (h.drv.calls[i] == "sta_deauth_send") deauth = int(i);
    }
    EXPECT_LT(last_eapol, deauth);
}

TEST(ApAuth, EarlyEapolFrameWaitsForTheAssociationAcknowledgement) {
    ASSERT_EQ(eapsrv_identity_register(), 0);
    for (bool late : {false, true}) {
        SCOPED_TRACE(late ? "late acknowledgement" : "acknowledged at once");
        ApHarness h;
        h.bss_conf->ieee802_1x = 1;
        h.bss_conf->eap_server = 1;
        apbssconf_security_derive(h.bss_conf, 1);
        ASSERT_EQ(h.setup(), 0);
        const Bytes sta_addr = mac(7);
        h.rx(auth_frame(sta_addr, WLAN_AUTH_OPEN, 1));
        h.ack_last(WLAN_FC_STYPE_AUTH);
        const Bytes start = {2, 1, 0, 0}; // EAPOL-Start
        ap8021x_receive(h.bss, sta_addr.data(), start.data(), start.size());
        ApStation* sta = apsta_find(h.bss, sta_addr.data());
        ASSERT_NE(sta, nullptr);
        EXPECT_NE(sta->pending_eapol_rx, nullptr);
        EXPECT_EQ(sta->eapol_sm, nullptr);
        h.rx(assoc_frame(sta_addr, cat({ssid_element(h.name()), rates_element()})));
        if (late) advance(1);
        h.ack_last(WLAN_FC_STYPE_ASSOC_RESP);
        EXPECT_EQ(sta->pending_eapol_rx, nullptr);
        ASSERT_NE(sta->eapol_sm, nullptr);
        EXPECT_EQ(sta->eapol_sm->dot1xAuthEapolStartFramesRx, late ? 0u : 1u);
    }
}

TEST(ApAuth, DriverGetsTheSecuritySettingsAtTheStartAndTheirEnd) {
    ASSERT_EQ(eapsrv_identity_register(), 0);
    struct Case {
        const char* what;
        WpaProtoSet proto;
        WpaKeyMgmtSet key_mgmt;
        int ieee802_1x;
        WpaCipherSet expected_pairwise;
    };
    const Case cases[] = {
        {"WPA2-PSK", WpaProto::Rsn, WpaKeyMgmt::Psk, 0, WpaCipher::Ccmp},
        {"WPA-PSK", WpaProto::Wpa, WpaKeyMgmt::Psk, 0, WpaCipher::Tkip},
        {"WPA-PSK and WPA2-PSK", WpaProto::Wpa | WpaProto::Rsn, WpaKeyMgmt::Psk, 0,
         WpaCipher::Tkip | WpaCipher::Ccmp},
        {"WPA2-EAP", WpaProto::Rsn, WpaKeyMgmt::Ieee8021x, 1, WpaCipher::Ccmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ApHarness h;
        ApBssConfig* conf = h.bss_conf;
        conf->wpa = c.proto;
        conf->wpa_key_mgmt = c.key_mgmt;
        conf->wpa_pairwise = WpaCipher::Tkip;
        conf->rsn_pairwise = WpaCipher::Ccmp;
        conf->ieee802_1x = c.ieee802_1x;
        conf->eap_server = c.ieee802_1x;
        if (!c.ieee802_1x) conf->wpa_passphrase = strdup(PASSPHRASE);
        apbssconf_security_derive(conf, 1);
        ASSERT_EQ(h.setup(), 0);
        ASSERT_EQ(h.drv.security.size(), 1u);
        const BssSecurityParams& start = h.drv.security[0];
        EXPECT_EQ(start.enabled, 1);
        EXPECT_EQ(start.wpa, c.proto);
        EXPECT_EQ(start.ieee802_1x, c.ieee802_1x);
        EXPECT_EQ(start.wpa_key_mgmt, c.key_mgmt);
        EXPECT_EQ(start.wpa_pairwise, c.expected_pairwise);
        // The end: the name and "off", nothing else.
        ap8021x_deinit(h.bss);
        ASSERT_EQ(h.drv.security.size(), 2u);
        EXPECT_EQ(h.drv.security[1].enabled, 0);
        EXPECT_TRUE(h.drv.security[1].wpa_pairwise.empty());
    }
}

TEST(ApAuth, CachedPmksaGivesTheSessionItsIdentity) {
    ASSERT_EQ(eapsrv_identity_register(), 0);
    ApHarness h;
    ApBssConfig* conf = h.bss_conf;
    conf->wpa = WpaProto::Rsn;
    conf->wpa_key_mgmt = WpaKeyMgmt::Ieee8021x;
    conf->rsn_pairwise = WpaCipher::Ccmp;
    conf->ieee802_1x = 1;
    conf->eap_server = 1;
    apbssconf_security_derive(conf, 1);
    ASSERT_EQ(h.setup(), 0);
    // An earlier EAP run of the station left its PMK with the identity it used.
    const Bytes station = mac(9);
    const uint8_t pmk[32] = {1, 2, 3};
    ApPmksaEntry* entry = ap_pmksa_add(h.bss->wpa_auth->pmksa, pmk, sizeof pmk, nullptr, nullptr,
                                       0, own().data(), station.data(), 0, nullptr,
                                       WpaKeyMgmt::Ieee8021x);
    ASSERT_NE(entry, nullptr);
    const std::string identity = "alice";
    entry->identity = static_cast<uint8_t*>(malloc(identity.size()));
    ASSERT_NE(entry->identity, nullptr);
    memcpy(entry->identity, identity.data(), identity.size());
    entry->identity_len = identity.size();
    entry->eap_type_authsrv = 13; // TLS
    // It comes back naming that PMKID: no EAP, the session is the cached one.
    Bytes rsn = wifi_test::hex("30260100000fac040100000fac040100000fac0100000100");
    rsn.insert(rsn.end(), entry->pmkid, entry->pmkid + 16);
    h.connect(station, cat({ssid_element(h.name()), rates_element(), rsn}));
    ApStation* sta = apsta_find(h.bss, station.data());
    ASSERT_NE(sta, nullptr);
    ASSERT_NE(sta->eapol_sm, nullptr);
    EXPECT_EQ(sta->eapol_sm->be_auth_state, BE_AUTH_SUCCESS);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(sta->eapol_sm->identity),
                          sta->eapol_sm->identity_len),
              identity);
    EXPECT_EQ(sta->eapol_sm->eap_type_authsrv, 13);
}

TEST(ApAuth, DynamicWepStartsWithABroadcastKey) {
    ApHarness h;
    h.bss_conf->ieee802_1x = 1;
    h.bss_conf->eap_server = 1;
    h.bss_conf->default_wep_key_len = 13;
    apbssconf_security_derive(h.bss_conf, 1);
    ASSERT_EQ(h.setup(), 0);
    // The four slots cleared, then a random 13-byte transmit key at index 1.
    ASSERT_GE(h.drv.keys.size(), 5u);
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(h.drv.keys[size_t(index)].alg, KeyAlg::None);
    const KeyInstalled& key = h.drv.keys.back();
    EXPECT_EQ(key.alg, KeyAlg::Wep);
    EXPECT_TRUE(key.addr.empty());
    EXPECT_EQ(key.index, 1);
    EXPECT_EQ(key.key.size(), 13u);
    EXPECT_EQ(h.bss->eapol_auth->default_wep_key_idx, 1);
}

} // namespace

} // namespace ap_auth_test
