// WPS on the station in a supplicant run on the test driver, on a clock the test moves: the
// temporary network of each start, the walk timeout and the re-enable after success, the
// credential callback (accepted, merged, refused and ignored credentials and what is saved
// for the print server), phase1 texts that would add words, and the AP table with the
// push-button overlap.
#include "wifi/supplicant/wps/wsc_sta.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_wsc.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/wps/wsc_assoc.h"
#include "wifi/supplicant/wps/wsc_scan.h"
#include "wifi/supplicant/wps/wsc_sta_internal.h"
#include "wifi/supplicant/wps/wsc_sta_start.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace wsc_sta_test {

namespace {

using wifi_test::add_network;
using wifi_test::event_seen;
using wifi_test::record_events;
using wifi_test::recorded_events;
using wifi_test::SuppRun;
using wifi_test::TestClock;
using wifi_test::operator+;

// The time test_clock hands out. The tests move it by writing to it, a second at a time in
// advance() or to a chosen moment in the PIN run test, so no test waits for real time.
OsTime now_time{1000, 0};

int test_clock(OsTime* now) {
    *now = now_time;
    return 0;
}

// Builds a credential with counted texts: the lengths leave out the terminating zero, and the
// texts must fit the arrays because nothing here checks them. The record starts zeroed, so a key
// shorter than its array also reads as a C string, which CredentialCallback uses when it compares
// passphrases.
WscCredential credential(const char* ssid, uint16_t auth, uint16_t encr, const std::string& key) {
    WscCredential cred{};
    cred.ssid_len = uint32_t(strlen(ssid));
    memcpy(cred.ssid, ssid, cred.ssid_len);
    cred.auth_type = auth;
    cred.encr_type = encr;
    cred.key_len = uint32_t(key.size());
    memcpy(cred.key, key.data(), key.size());
    return cred;
}

class WscStation : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->wps, nullptr);
        home = add_network(iface, {"ssid \"Home\"", "psk \"home passphrase\""});
        ASSERT_NE(home, nullptr);
        record_events();
        // Takes out a record that an earlier test may have left for the print server, so that a
        // later -1 from wsc_cred_copy_saved means that this test saved nothing.
        WscCredential drop;
        wsc_cred_copy_saved(&drop);
    }

    // Moves the clock second by second, running what falls due.
    void advance(int seconds) {
        // One second per round, so timers fire at their own second and a timer set by another one
        // still gets its turn. The zero timeout added after the clock has moved asks the loop to
        // stop; without it eloop_main would go on waiting for events.
        for (int i = 0; i < seconds; ++i) {
            now_time.sec += 1;
            eloop_add_timeout(0, 0, [](void*, void*) { eloop_request_stop(); }, nullptr, nullptr);
            eloop_main();
        }
    }

    // The pointers belong to the interface's configuration and are good only until the next start,
    // cancel or timeout removes the network, so the tests ask again after each such step.
    std::vector<NetworkBlock*> wps_networks() {
        std::vector<NetworkBlock*> found;
        for (NetworkBlock* n = iface->conf->ssid; n; n = n->next)
            if (wsc_network_is_wps(n)) found.push_back(n);
        return found;
    }

    // The WPS network made current, as after association.
    NetworkBlock* associate_wps() {
        // Sets by hand the two fields that the tests need from an association. Any number of WPS
        // networks other than one gives nullptr, so the callers' check catches both a missing
        // network and a leftover one.
        auto wps = wps_networks();
        if (wps.size() != 1) return nullptr;
        iface->current_ssid = wps[0];
        iface->key_mgmt = WpaKeyMgmtSet(WpaKeyMgmt::Wps);
        return wps[0];
    }

    // Searching backwards from position 0 can match only at the very start of the text, so the
    // comparison adds 1 for each event that begins with the given words and 0 for the rest.
    int count_events(const std::string& start) {
        int n = 0;
        for (const auto& event : recorded_events())
            n += event.text.rfind(start, 0) == 0;
        return n;
    }

    // Must stay above run: members are built in this order and destroyed in reverse, so the test
    // clock is in place before the supplicant starts and remains until it is gone.
    TestClock clock{test_clock, &now_time, OsTime{1000, 0}};
    SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* home = nullptr;
};

TEST_F(WscStation, StartsMakeTheTemporaryNetwork) {
    // Each row gives the exact phase1 text expected, including the order of its words. An enrollee
    // PIN start adds the device password id, a registrar start does not, and the new settings pass
    // through as the command gave them, still in hex.
    const struct {
        const char* command;
        const char* identity;
        const char* phase1;
    } cases[] = {
        {"WPS_PBC", EAPWSC_ID_ENROLLEE, "pbc=1"},
        {"WPS_PIN any 12345670", EAPWSC_ID_ENROLLEE, "pin=12345670 dev_pw_id=0"},
        {"WPS_REG 02:00:00:00:01:00 12345670", EAPWSC_ID_REGISTRAR, "pin=12345670"},
        {"WPS_REG 02:00:00:00:01:00 12345670 4e6574 WPA2PSK CCMP 6b6579",
         EAPWSC_ID_REGISTRAR,
         "pin=12345670 new_ssid=4e6574 new_auth=WPA2PSK new_encr=CCMP new_key=6b6579"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(SuppRun::command(iface, c.command), "FAIL\n") << c.command;
        auto wps = wps_networks();
        ASSERT_EQ(wps.size(), 1u) << "a new start clears the last: " << c.command;
        NetworkBlock* network = wps[0];
        EXPECT_EQ(network->temporary, 1) << c.command;
        // The identity is a byte array with a length and need not end in a zero, so it is compared
        // through a string of that length; phase1 is compared as a C string.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(network->eap.identity),
                              network->eap.identity_len),
                  c.identity)
            << c.command;
        ASSERT_NE(network->eap.phase1, nullptr) << c.command;
        EXPECT_STREQ(network->eap.phase1, c.phase1) << c.command;
        EXPECT_EQ(network->disabled, NETWORK_ENABLED) << c.command;
        EXPECT_EQ(home->disabled, NETWORK_DISABLED) << "parked: " << c.command;
        // Disabled alone would look like a network the user switched off. The second field tells
        // the two apart, and it must hold after each of the four starts, although the later ones
        // find the network already parked by the one before.
        EXPECT_EQ(home->disabled_for_connect, 1) << c.command;
        EXPECT_EQ(wsc_sta_searching(iface), 1) << c.command;
    }
    // Cancel while scanning (or disconnected) removes the temporary network.
    advance(1);
    ASSERT_TRUE(iface->wpa_state == WpaState::Scanning ||
                iface->wpa_state == WpaState::Disconnected)
        << int(iface->wpa_state);
    EXPECT_EQ(SuppRun::command(iface, "WPS_CANCEL"), "OK\n");
    EXPECT_TRUE(wps_networks().empty());
    // A single cancel has to undo the parking even though four starts in a row came before it.
    EXPECT_EQ(home->disabled, NETWORK_ENABLED);
    EXPECT_EQ(wsc_sta_searching(iface), 0);
}

TEST_F(WscStation, WalkTimesOutAfter120Seconds) {
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    // Checks both sides of the limit: after 119 seconds the run is untouched, and the 120th brings
    // the event, removes the temporary network and enables the parked one. A timer one second
    // early or late fails here.
    advance(119);
    EXPECT_FALSE(event_seen("WPS-TIMEOUT"));
    EXPECT_EQ(wps_networks().size(), 1u);
    advance(1);
    EXPECT_TRUE(event_seen("WPS-TIMEOUT Requested operation timed out"));
    EXPECT_TRUE(wps_networks().empty());
    EXPECT_EQ(home->disabled, NETWORK_ENABLED);
}

TEST_F(WscStation, SuccessGivesTheOtherNetworksBackAfter10Seconds) {
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    ASSERT_NE(associate_wps(), nullptr);
    WscEventData data{};
    wsc_sta_event(iface, WSC_EV_SUCCESS, &data);
    EXPECT_TRUE(event_seen("WPS-SUCCESS "));
    EXPECT_EQ(iface->wps_success, 1);
    // The pending state is 1 from the success event until the timer has enabled the other
    // networks. Nine seconds on they are still parked; the tenth second enables them and brings
    // the state back to 0.
    EXPECT_EQ(wsc_sta_reenable_pending(iface), 1);
    advance(9);
    EXPECT_EQ(home->disabled, NETWORK_DISABLED);
    advance(1);
    EXPECT_EQ(home->disabled, NETWORK_ENABLED);
    EXPECT_EQ(wsc_sta_reenable_pending(iface), 0);
}

TEST_F(WscStation, FailureClearsAfter100Milliseconds) {
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    WscEventData data{};
    data.fail.msg = 8;
    data.fail.config_error = 18;
    data.fail.error_indication = 2;
    wsc_sta_event(iface, WSC_EV_FAIL, &data);
    // The three numbers come from data.fail, with error_indication shown as the reason. The
    // expected text stops at the bracket, so the wording inside it is left open.
    EXPECT_TRUE(event_seen("WPS-FAIL msg=8 config_error=18 reason=2 ("));
    // The clock moves in whole seconds, so this one step takes in the 100 ms delay. Clearing is
    // left to a timer, and the event itself is checked before the clock moves.
    advance(1);
    EXPECT_TRUE(wps_networks().empty());
}

// What the credential callback makes of one credential, and what the print server gets.
TEST_F(WscStation, CredentialCallback) {
    const std::string hex_key(64, 'a');
    // Only the last of the 64 characters is not a hex digit, so the whole key has to be checked
    // before it is refused.
    const std::string not_hex_key = std::string(63, 'a') + "g";
    // The result and the announcement are separate: a malformed key gives -1, while the Enterprise
    // and Shared types give 0 yet are ignored without an event or a saved record. The value 0x0022
    // carries both Personal types and must end as RSN alone, not as a mixed network.
    const struct {
        const char* name;
        WscCredential cred;
        int result;
        bool announced; // the event, and the record saved for the print server
        const char* network; // "key_mgmt proto pairwise", or nullptr: the WPS network stays
    } cases[] = {
        {"WPA2 passphrase", credential("Net", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "passphrase"), 0,
         true, "PSK RSN CCMP"},
        {"both Personal types", credential("Net", 0x0022, WSC_ENCR_AES, "passphrase"), 0, true,
         "PSK RSN CCMP"},
        {"WPA with TKIP", credential("Net", WSC_AUTH_WPA_PSK, WSC_ENCR_TKIP, "passphrase"), 0,
         true, "PSK WPA TKIP"},
        {"8-character passphrase", credential("Net", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "12345678"),
         0, true, "PSK RSN CCMP"},
        {"64 hex digits", credential("Net", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, hex_key), 0, true,
         "PSK RSN CCMP"},
        {"open", credential("Net", WSC_AUTH_OPEN, WSC_ENCR_NONE, ""), 0, true, "NONE - CCMP TKIP"},
        {"64 characters, not hex",
         credential("Net", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, not_hex_key), -1, false, nullptr},
        {"Enterprise", credential("Net", WSC_AUTH_WPA2, WSC_ENCR_AES, "passphrase"), 0, false,
         nullptr},
        {"Shared", credential("Net", WSC_AUTH_SHARED, WSC_ENCR_WEP, "12345"), 0, false, nullptr},
    };
    for (const auto& c : cases) {
        // Refused and ignored cases leave their WPS network behind, so each round begins by
        // clearing it. The event list is emptied too, or the WPS-CRED-RECEIVED of an earlier case
        // would make a refused credential look announced.
        wsc_sta_clear(iface);
        recorded_events().clear();
        ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
        NetworkBlock* wps = associate_wps();
        ASSERT_NE(wps, nullptr) << c.name;
        EXPECT_EQ(wsc_sta_credential(iface, &c.cred), c.result) << c.name;
        EXPECT_EQ(event_seen("WPS-CRED-RECEIVED "), c.announced) << c.name;
        WscCredential saved{};
        // This also takes the record out, so what one accepted case saved does not answer for the
        // refused case after it.
        EXPECT_EQ(wsc_cred_copy_saved(&saved), c.announced ? 0 : -1) << c.name;
        if (c.announced) {
            EXPECT_EQ(saved.key_len, c.cred.key_len) << c.name;
        }
        if (!c.network) {
            EXPECT_EQ(wps_networks().size(), 1u) << c.name;
            continue;
        }
        ASSERT_TRUE(wps_networks().empty()) << c.name;
        // The same block must change from the temporary WPS network into the ordinary one.
        // Comparing the pointer taken before the call shows that the connection in use was kept
        // and not replaced by a new entry.
        EXPECT_EQ(iface->current_ssid, wps) << "turned, not added: " << c.name;
        EXPECT_EQ(wps->temporary, 0) << c.name;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(wps->ssid), wps->ssid_len), "Net");
        // Puts the network's settings into the table's short form. A dash stands for neither
        // protocol set, as in the open case. WPA is looked at first, so a network with both
        // protocols would read as WPA; no row expects that.
        std::string text = wps->key_mgmt.has(WpaKeyMgmt::Psk) ? "PSK" : "NONE";
        text += wps->proto.has(WpaProto::Wpa) ? " WPA" : wps->proto.has(WpaProto::Rsn) ? " RSN"
                                                                                        : " -";
        text += wps->pairwise_cipher.has(WpaCipher::Ccmp) ? " CCMP" : "";
        text += wps->pairwise_cipher.has(WpaCipher::Tkip) ? " TKIP" : "";
        EXPECT_EQ(text, c.network) << c.name;
        // A 64-digit key is taken as the ready key, so psk_set is 1 and there is no passphrase.
        // Shorter keys stay as the passphrase text, and the open case, with length 0, checks
        // neither.
        if (c.cred.key_len == 64) {
            EXPECT_EQ(wps->psk_set, 1) << c.name;
            EXPECT_EQ(wps->passphrase, nullptr) << c.name;
        } else if (c.cred.key_len) {
            EXPECT_STREQ(wps->passphrase, reinterpret_cast<const char*>(c.cred.key)) << c.name;
        }
        // The network is an ordinary one by now and shares its SSID with the later cases, so it is
        // removed before the next round. The current pointer is dropped first, so that it does not
        // outlive the block.
        iface->current_ssid = nullptr;
        SuppRun::command(iface, "REMOVE_NETWORK " + std::to_string(wps->id));
    }
}

// The credential of a Wi-Fi Direct group's enrolment is announced and taken into the
// group's network, but not handed to the print server: it would store the group as its own
// network and restart out of it.
TEST_F(WscStation, GroupCredentialIsNotHandedOver) {
    // Calls the start directly to pass WscP2pGroup::Yes. The first case of CredentialCallback
    // shows that a WPA2 passphrase credential is otherwise saved; here the event must still appear
    // while the copy gives -1.
    ASSERT_EQ(wsc_sta_start_pushbutton(iface, nullptr, WscP2pGroup::Yes), 0);
    NetworkBlock* group = associate_wps();
    ASSERT_NE(group, nullptr);
    const WscCredential cred = credential("DIRECT-ab-Phone", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES,
                                          "passphrase");
    EXPECT_EQ(wsc_sta_credential(iface, &cred), 0);
    EXPECT_TRUE(event_seen("WPS-CRED-RECEIVED "));
    WscCredential saved{};
    EXPECT_EQ(wsc_cred_copy_saved(&saved), -1);
    EXPECT_EQ(group->p2p_group, 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(group->ssid), group->ssid_len),
              "DIRECT-ab-Phone");
    EXPECT_TRUE(group->key_mgmt.has(WpaKeyMgmt::Psk));
}

// With "wps_cred_processing" 1 every credential is saved and announced with its raw
// attribute, and nothing else happens; the saved record keeps no pointer into the message.
TEST_F(WscStation, CredentialProcessingOneOnlyAnnounces) {
    ASSERT_EQ(SuppRun::command(iface, "SET wps_cred_processing 1"), "OK\n");
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    ASSERT_NE(associate_wps(), nullptr);
    // An Enterprise credential is chosen on purpose: CredentialCallback shows it ignored under the
    // default processing, so the event and the saved record here prove that this setting skips
    // that filter. The WPS network is still there at the end because nothing is made of the
    // credential.
    WscCredential cred = credential("Net", WSC_AUTH_WPA2, WSC_ENCR_AES, "passphrase");
    const uint8_t attr[] = {0x10, 0x0e, 0x00, 0x01, 0x41};
    cred.cred_attr = attr;
    cred.cred_attr_len = sizeof attr;
    EXPECT_EQ(wsc_sta_credential(iface, &cred), 0);
    // The event shows the five raw bytes of attr as lower-case hex, two digits each, with no
    // separators.
    EXPECT_TRUE(event_seen("WPS-CRED-RECEIVED 100e000141"));
    WscCredential saved{};
    ASSERT_EQ(wsc_cred_copy_saved(&saved), 0);
    // The attribute lies in memory owned by whoever makes the call, here the test's own array, so
    // both the pointer and its length must be cleared in the copy that is kept for later.
    EXPECT_EQ(saved.cred_attr, nullptr);
    EXPECT_EQ(saved.cred_attr_len, 0u);
    EXPECT_EQ(wps_networks().size(), 1u);
}

// WPA and WPA2 of one passphrase in one M8: one network with both, two events, and the
// print server's copy holds the second. The network that stays is the current one, on which
// the exchange still runs: removing it would end the exchange inside its own message. An
// older network equal to the WPA2 one goes.
TEST_F(WscStation, TwoCredentialsOfOneNetworkMerge) {
    // Gives the older network the same settings as the WPA2 credential alone would produce, so
    // that it counts as a duplicate once that credential arrives.
    ASSERT_NE(add_network(iface, {"ssid \"Net\"", "psk \"passphrase\"", "key_mgmt WPA-PSK",
                                  "auth_alg OPEN", "proto RSN", "pairwise CCMP"}),
              nullptr);
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    NetworkBlock* current = associate_wps();
    ASSERT_NE(current, nullptr);
    const WscCredential wpa = credential("Net", WSC_AUTH_WPA_PSK, WSC_ENCR_TKIP, "passphrase");
    const WscCredential wpa2 = credential("Net", WSC_AUTH_WPA2_PSK, WSC_ENCR_AES, "passphrase");
    // The order matters for the last check. Both calls announce their credential, but only one
    // record is kept for the print server, so the WPA2 one, coming second, replaces the first.
    ASSERT_EQ(wsc_sta_credential(iface, &wpa), 0);
    ASSERT_EQ(wsc_sta_credential(iface, &wpa2), 0);
    EXPECT_EQ(count_events("WPS-CRED-RECEIVED "), 2);
    int named = 0;
    NetworkBlock* merged = nullptr;
    // Counts the networks called Net whatever their origin: the older one, the one turned from the
    // WPS network, or one added by the second credential. Exactly one may remain, and it must be
    // the block that was current before the first call, now with both protocols and both ciphers.
    for (NetworkBlock* n = iface->conf->ssid; n; n = n->next) {
        if (n->ssid_len == 3 && memcmp(n->ssid, "Net", 3) == 0) {
            ++named;
            merged = n;
        }
    }
    ASSERT_EQ(named, 1);
    EXPECT_EQ(merged, current);
    EXPECT_EQ(iface->current_ssid, current);
    EXPECT_TRUE(merged->proto.has(WpaProto::Wpa) && merged->proto.has(WpaProto::Rsn));
    EXPECT_TRUE(merged->pairwise_cipher.has(WpaCipher::Tkip) &&
                merged->pairwise_cipher.has(WpaCipher::Ccmp));
    WscCredential saved{};
    ASSERT_EQ(wsc_cred_copy_saved(&saved), 0);
    EXPECT_EQ(saved.auth_type, WSC_AUTH_WPA2_PSK);
}

// Texts formatted into phase1 may not bring words of their own.
TEST_F(WscStation, Phase1TextsThatWouldAddWordsAreRefused) {
    // The words of phase1 are separated by blanks, so this PIN would turn into "pin=1234
    // new_key=00 dev_pw_id=0", with a setting nobody asked for. The calls after it try a quote and
    // a line break in the same place.
    EXPECT_EQ(wsc_sta_start_pin(iface, nullptr, "1234 new_key=00", WscP2pGroup::No, 0), -1);
    EXPECT_EQ(wsc_sta_start_pin(iface, nullptr, "1234\"", WscP2pGroup::No, 0), -1);
    const uint8_t ap[6] = {2, 0, 0, 0, 1, 0};
    EXPECT_EQ(wsc_sta_start_registrar(iface, ap, "1234\npkhash=00", nullptr), -1);
    // Each row spoils one text only, a blank in the SSID or a quote in the key, so each field is
    // shown to be checked by itself.
    const struct {
        const char* ssid;
        const char* key;
    } settings[] = {{"4e6574 pkhash=00", "6b6579"}, {"4e6574", "6b\"6579"}};
    for (const auto& s : settings) {
        WscNewApSettings new_settings{s.ssid, "WPA2PSK", "CCMP", s.key};
        EXPECT_EQ(wsc_sta_start_registrar(iface, ap, "1234", &new_settings), -1) << s.ssid;
    }
    // A refusal must leave no half-made network behind. The plain 1234 is then accepted, which
    // shows that the added characters caused the refusals and not the short PIN; the result is 0
    // because the PIN was given.
    EXPECT_TRUE(wps_networks().empty());
    EXPECT_EQ(wsc_sta_start_pin(iface, nullptr, "1234", WscP2pGroup::No, 0), 0);
}

// A WPS vendor element: configured, a selected registrar with the password id (-1: no
// selected registrar), the UUID-E of bytes u, Version2 and the authorised addresses.
std::vector<uint8_t> wps_element(int password_id, uint8_t u,
                                 const std::vector<std::vector<uint8_t>>& authorized = {}) {
    // The vendor prefix must come first; after it each attribute is a two-byte type, a two-byte
    // length with the high byte first, and the value. The lengths are written by hand, so changing
    // a value's size means changing its length too.
    std::vector<uint8_t> body = {0x00, 0x50, 0xf2, 0x04, 0x10, 0x4a, 0, 1, 0x10,
                                 0x10, 0x44, 0, 1, 2};
    // With -1 the attributes are left out altogether, not set to zero. Only the low byte of the
    // password id is written, which is enough for the ids 0 and 4 used here.
    if (password_id >= 0) {
        const std::vector<uint8_t> selected = {0x10, 0x41, 0, 1, 1, 0x10, 0x12, 0, 2, 0,
                                               uint8_t(password_id)};
        body.insert(body.end(), selected.begin(), selected.end());
    }
    const std::vector<uint8_t> uuid_head = {0x10, 0x47, 0, 16};
    body.insert(body.end(), uuid_head.begin(), uuid_head.end());
    body.insert(body.end(), 16, u);
    std::vector<uint8_t> ext = {0x00, 0x37, 0x2a, 0x00, 1, 0x20};
    if (!authorized.empty()) {
        ext.push_back(0x01);
        ext.push_back(uint8_t(6 * authorized.size()));
        for (const auto& mac : authorized)
            ext.insert(ext.end(), mac.begin(), mac.end());
    }
    // Built only when ext is complete, since it holds its length: 6 bytes without addresses, 6 + 2
    // + 6 = 14 with one. The length has to fit the single low byte.
    const std::vector<uint8_t> ext_head = {0x10, 0x49, 0, uint8_t(ext.size())};
    body.insert(body.end(), ext_head.begin(), ext_head.end());
    body.insert(body.end(), ext.begin(), ext.end());
    return wifi_test::element(221, std::string(body.begin(), body.end()));
}

// Access points seen by one scan: the BSS table and the WPS AP table take them.
class WscStationScan : public WscStation {
protected:
    // Feeds the same results to both tables, because the match and overlap checks take a BSS entry
    // but also depend on the AP table. The results stay the caller's. The list of plain pointers
    // exists because ScanResults wants non-const ones, and it lasts only for this call.
    void see(const std::vector<const ScanResult*>& seen) {
        OsTime now;
        os_clock_now(&now);
        wpa_bss_update_start(iface);
        for (const ScanResult* result : seen)
            wpa_bss_update_scan_res(iface, result, now);
        wpa_bss_update_end(iface, nullptr, 1);
        std::vector<ScanResult*> list;
        for (const ScanResult* result : seen)
            list.push_back(const_cast<ScanResult*>(result));
        ScanResults results{list.data(), list.size(), now};
        wsc_sta_update_ap_table(iface, &results);
    }
    // The argument is the last byte of the address, the same number that scan_result was given. It
    // looks the entry up afresh on each call, so it follows the table after another scan.
    BssEntry* bss(uint8_t last) {
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }
};

TEST_F(WscStationScan, PushButtonOverlapNeedsAnotherDevice) {
    ASSERT_EQ(SuppRun::command(iface, "WPS_PBC"), "OK\n");
    NetworkBlock* wps = wps_networks().at(0);
    const auto ssid = wifi_test::element(0, "AP");
    // The first two access points share the UUID byte 0xaa and so count as one device on two
    // bands. The third has another UUID but no selected registrar, so it must not count as a
    // rival.
    auto first = wifi_test::scan_result(1, 2412, -40, ssid + wps_element(4, 0xaa));
    auto same_device_5ghz = wifi_test::scan_result(3, 5180, -50, ssid + wps_element(4, 0xaa));
    auto no_registrar = wifi_test::scan_result(4, 2437, -30, ssid + wps_element(-1, 0xcc));
    see({first.get(), same_device_5ghz.get(), no_registrar.get()});
    EXPECT_EQ(iface->num_wps_ap, 3u);
    // The match result has three values: 1 when the access point fits the run, 0 when the network
    // is a WPS one but this access point does not fit, and -1 when the network has nothing to do
    // with WPS.
    EXPECT_EQ(wsc_sta_bss_match(iface, wps, bss(1)), 1);
    EXPECT_EQ(wsc_sta_bss_match(iface, wps, bss(4)), 0) << "no push-button registrar";
    EXPECT_EQ(wsc_sta_bss_match(iface, home, bss(1)), -1) << "not a WPS network";
    EXPECT_EQ(wsc_sta_pbc_overlap_check(iface, bss(1), wps), 0) << "one device on two bands";
    auto second = wifi_test::scan_result(2, 2462, -60, ssid + wps_element(4, 0xbb));
    see({first.get(), second.get()});
    // The first scan left addresses 1, 3 and 4. The second updates 1 and adds 2, which makes 4
    // entries: those missing from a scan are not dropped by it.
    EXPECT_EQ(iface->num_wps_ap, 4u) << "an entry per new BSSID, kept ones updated";
    EXPECT_EQ(wsc_sta_pbc_overlap_check(iface, bss(1), wps), 1);
    EXPECT_TRUE(event_seen("WPS: PBC overlap detected: 02:00:00:00:00:01 and 02:00:00:00:00:02"));
    EXPECT_EQ(wsc_sta_pbc_overlap_check(iface, bss(1), home), 0) << "only for push button";
}

TEST_F(WscStationScan, PinRunWaitsForAnAccessPointThatListsItself) {
    ASSERT_EQ(wsc_sta_start_pin(iface, nullptr, "12345670", WscP2pGroup::No, 0), 0);
    NetworkBlock* wps = wps_networks().at(0);
    const auto ssid = wifi_test::element(0, "AP");
    const std::vector<uint8_t> other = {0x02, 0x99, 0, 0, 0, 1};
    const std::vector<uint8_t> own(iface->own_addr, iface->own_addr + 6);
    const std::vector<uint8_t> broadcast(6, 0xff);
    // The three differ in the address they authorise: a stranger's, this station's own and
    // broadcast. The last two match at once, while the first is the one that has to wait.
    auto elsewhere = wifi_test::scan_result(1, 2412, -40, ssid + wps_element(0, 1, {other}));
    auto listing = wifi_test::scan_result(2, 2412, -40, ssid + wps_element(0, 2, {own}));
    auto any = wifi_test::scan_result(3, 2412, -40, ssid + wps_element(0, 3, {broadcast}));
    see({elsewhere.get(), listing.get(), any.get()});
    EXPECT_EQ(wsc_sta_bss_match(iface, wps, bss(2)), 1);
    EXPECT_EQ(wsc_sta_bss_match(iface, wps, bss(3)), 1);
    // An access point that does not list this station is accepted only when both limits are met.
    // Three scans after 4 seconds are too soon, two scans after 5 seconds too few, and three scans
    // after 5 seconds give 1.
    const struct {
        int scans;
        int seconds;
        int match;
    } steps[] = {{0, 0, 0}, {3, 4, 0}, {2, 5, 0}, {3, 5, 1}};
    for (const auto& step : steps) {
        iface->scan_runs = step.scans;
        // Sets the clock relative to the start of the PIN run without calling advance(), which
        // would run the due timers and with them scans that could disturb the count set above.
        now_time = iface->wps_pin_start_time;
        now_time.sec += step.seconds;
        EXPECT_EQ(wsc_sta_bss_match(iface, wps, bss(1)), step.match)
            << step.scans << " scans, " << step.seconds << " s";
    }
}

} // namespace

} // namespace wsc_sta_test
