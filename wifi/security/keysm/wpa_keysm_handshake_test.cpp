// The key machine through whole handshakes with an authenticator model: the keys it installs
// equal the model's, and replays, bad MICs, forged messages 1/4, element mismatches, early
// group messages, retransmissions and 802.1X without an MSK go as they must.
#include "wifi/security/keysm/wpa_keysm.h"

#include "wifi/crypto/entropy.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/testing/auth_model.h"
#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>

namespace wpa_keysm_handshake_test {

using namespace wifi_test;

namespace {

const Bytes AA = hex("020000000001");
const Bytes SPA = hex("020000000002");
const Bytes PMK = hex("0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af");
const Bytes RSN_IE = hex("30140100000fac040100000fac040100000fac020000");
const Bytes WPA_IE = hex("dd160050f20101000050f20201000050f20201000050f202");
const Bytes BROADCAST = hex("ffffffffffff");

int fixed_nonce(uint8_t* buffer, size_t length) {
    static uint8_t next = 0x40;
    for (size_t i = 0; i < length; ++i)
        buffer[i] = uint8_t(next + i);
    next = uint8_t(next + 0x20);
    return 0;
}

class Handshake : public ::testing::Test {
protected:
    void SetUp() override { entropy_set_system_source(fixed_nonce); }
    void TearDown() override { entropy_set_system_source(nullptr); }

    static HarnessConfig wpa2_psk() {
        HarnessConfig config;
        config.pmk = PMK;
        config.own_addr = SPA;
        config.bssid = AA;
        return config;
    }
    static AuthModelConfig wpa2_model() {
        AuthModelConfig config;
        config.pmk = PMK;
        config.aa = AA;
        config.spa = SPA;
        config.ap_ie = RSN_IE;
        return config;
    }

    // 1/4 to 4/4; the model checks 2/4 and 4/4.
    static void four_way(KeysmHarness& station, AuthModel& ap) {
        const size_t sent = station.sent.size();
        ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
        ASSERT_EQ(station.sent.size(), sent + 1);
        ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent())) << "MIC of 2/4";
        ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
        ASSERT_EQ(station.sent.size(), sent + 2);
        ASSERT_TRUE(ap.take_message_4_of_4(station.last_sent())) << "MIC of 4/4";
    }
};

TEST_F(Handshake, Wpa2PskCcmpWithTheGtkIn3of4) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    four_way(station, ap);

    EXPECT_EQ(station.sent[0].destination, AA);
    EXPECT_EQ(station.sent[0].ethertype, 0x888E);
    EXPECT_EQ(ap.station_ie(), RSN_IE) << "2/4 carries the own RSN element";
    ASSERT_EQ(station.installs.size(), 2u);
    const InstalledKey& ptk = station.installs[0];
    EXPECT_EQ(ptk.alg, KeyAlg::Ccmp);
    EXPECT_EQ(ptk.address, AA);
    EXPECT_EQ(ptk.index, 0);
    EXPECT_EQ(ptk.set_tx, 1);
    EXPECT_EQ(ptk.seq, Bytes(6, 0));
    EXPECT_EQ(ptk.key, ap.station_tk());
    const InstalledKey& gtk = station.installs[1];
    EXPECT_EQ(gtk.alg, KeyAlg::Ccmp);
    EXPECT_EQ(gtk.address, BROADCAST);
    EXPECT_EQ(gtk.index, ap.gtk_index());
    EXPECT_EQ(gtk.set_tx, 0);
    EXPECT_EQ(gtk.seq, Bytes(ap.gtk_rsc().begin(), ap.gtk_rsc().begin() + 6));
    EXPECT_EQ(gtk.key, ap.station_gtk());

    EXPECT_EQ(station.states,
              (std::vector<WpaState>{WpaState::FourWayHandshake, WpaState::FourWayHandshake,
                                     WpaState::GroupHandshake, WpaState::Completed}));
    EXPECT_TRUE(station.has_event("WPA: Key negotiation completed with 02:00:00:00:00:01 "
                                  "[PTK=CCMP GTK=CCMP]",
                                  3));
    EXPECT_TRUE(station.deauths.empty());
    EXPECT_EQ(station.rekey_offloads.size(), 1u);
}

TEST_F(Handshake, WpaTkipWithVersion1GroupHandshake) {
    HarnessConfig config = wpa2_psk();
    config.proto = WpaProto::Wpa;
    config.pairwise = WpaCipher::Tkip;
    config.group = WpaCipher::Tkip;
    KeysmHarness station(config);
    AuthModelConfig model = wpa2_model();
    model.rsn = false;
    model.tkip = model.group_tkip = true;
    model.version = 1;
    model.ap_ie = WPA_IE;
    AuthModel ap(model);
    four_way(station, ap);
    EXPECT_EQ(ap.station_ie(), WPA_IE);
    ASSERT_EQ(station.installs.size(), 1u) << "WPA: no GTK before the group handshake";
    EXPECT_EQ(station.installs[0].alg, KeyAlg::Tkip);
    EXPECT_EQ(station.installs[0].key, ap.station_tk());
    EXPECT_EQ(station.state, WpaState::GroupHandshake);

    ap.new_group_key(2);
    ASSERT_EQ(station.receive(ap.group_message_1_of_2()), 1);
    ASSERT_EQ(station.sent.size(), 3u);
    EXPECT_TRUE(ap.take_group_message_2_of_2(station.last_sent()));
    ASSERT_EQ(station.installs.size(), 2u);
    const InstalledKey& gtk = station.installs[1];
    EXPECT_EQ(gtk.alg, KeyAlg::Tkip);
    EXPECT_EQ(gtk.index, 2);
    EXPECT_EQ(gtk.key, ap.station_gtk());
    EXPECT_EQ(gtk.seq, Bytes(ap.gtk_rsc().begin(), ap.gtk_rsc().begin() + 6));
    EXPECT_EQ(station.state, WpaState::Completed);
    EXPECT_TRUE(station.has_event("[PTK=TKIP GTK=TKIP]", 3));
    EXPECT_TRUE(station.deauths.empty());
}

TEST_F(Handshake, WpaCcmpVersion2GroupKeyIsUnwrapped) {
    HarnessConfig config = wpa2_psk();
    config.proto = WpaProto::Wpa;
    KeysmHarness station(config);
    AuthModelConfig model = wpa2_model();
    model.rsn = false;
    model.ap_ie = hex("dd160050f20101000050f20401000050f20401000050f202");
    AuthModel ap(model);
    four_way(station, ap);
    ASSERT_EQ(station.receive(ap.group_message_1_of_2()), 1);
    ASSERT_EQ(station.installs.size(), 2u);
    EXPECT_EQ(station.installs[1].key, ap.station_gtk());
    EXPECT_EQ(station.state, WpaState::Completed);
}

TEST_F(Handshake, GroupRekeyWhileCompleted) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    four_way(station, ap);
    ap.new_group_key(2);
    ASSERT_EQ(station.receive(ap.group_message_1_of_2()), 1);
    EXPECT_TRUE(ap.take_group_message_2_of_2(station.last_sent()));
    ASSERT_EQ(station.installs.size(), 3u);
    EXPECT_EQ(station.installs[2].index, 2);
    EXPECT_EQ(station.installs[2].key, ap.station_gtk());
    EXPECT_TRUE(
        station.has_event("WPA: Group rekeying completed with 02:00:00:00:00:01 [GTK=CCMP]", 3));
    EXPECT_EQ(station.state, WpaState::Completed);
    EXPECT_EQ(station.states.back(), WpaState::Completed);
}

TEST_F(Handshake, RepeatedMessagesAreAnsweredButNothingIsInstalledAgain) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    four_way(station, ap);
    ASSERT_EQ(station.installs.size(), 2u);

    // A retransmitted 3/4 (new replay counter, good MIC): 4/4 again, no key again.
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    EXPECT_EQ(station.sent.size(), 3u);
    EXPECT_TRUE(ap.take_message_4_of_4(station.last_sent()));
    // A retransmitted group message with the GTK in use: 2/2 again, no key again.
    ASSERT_EQ(station.receive(ap.group_message_1_of_2()), 1);
    EXPECT_EQ(station.sent.size(), 4u);
    EXPECT_TRUE(ap.take_group_message_2_of_2(station.last_sent()));
    EXPECT_EQ(station.installs.size(), 2u);
    EXPECT_TRUE(station.deauths.empty());
    EXPECT_EQ(station.state, WpaState::Completed);
}

TEST_F(Handshake, ReplayedCounterIsDropped) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    Bytes three = ap.message_3_of_4();
    ASSERT_EQ(station.receive(three), 1);
    const size_t sent = station.sent.size(), installs = station.installs.size();
    EXPECT_EQ(station.receive(three), -1);
    EXPECT_TRUE(
        station.has_event("WPA: EAPOL-Key Replay Counter did not increase - dropping packet", 4));
    EXPECT_EQ(station.sent.size(), sent);
    EXPECT_EQ(station.installs.size(), installs);
    EXPECT_TRUE(station.deauths.empty());
}

TEST_F(Handshake, BadMicIsDroppedWithoutChange) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    Bytes three = ap.message_3_of_4();
    three[4 + 77] ^= 0x01;
    EXPECT_EQ(station.receive(three), -1);
    EXPECT_TRUE(station.has_event("WPA: Invalid EAPOL-Key MIC when using TPTK - ignoring TPTK", 4));
    EXPECT_TRUE(station.has_event("WPA: Could not verify EAPOL-Key MIC - dropping packet", 4));
    EXPECT_EQ(station.sent.size(), 1u);
    EXPECT_TRUE(station.installs.empty());
    EXPECT_TRUE(station.deauths.empty());
    // The good frame still completes the handshake: the bad one changed nothing.
    ap.set_replay_counter(5);
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    EXPECT_EQ(station.state, WpaState::Completed);
}

TEST_F(Handshake, ElementMismatchEndsWithReason17) {
    KeysmHarness station(wpa2_psk());
    Bytes beacon = RSN_IE;
    beacon.back() ^= 0x01; // one byte of the capabilities
    ASSERT_EQ(wpa_keysm_set_ap_rsn_ie(station.sm, beacon.data(), beacon.size()), 0);
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    EXPECT_EQ(station.deauths, std::vector<uint16_t>{17});
    EXPECT_TRUE(station.has_event("WPA: IE in 3/4 msg does not match with IE in Beacon/ProbeResp "
                                  "(src=02:00:00:00:00:01)",
                                  4));
    EXPECT_EQ(station.sent.size(), 1u) << "no 4/4";
    EXPECT_TRUE(station.installs.empty());
}

TEST_F(Handshake, GroupMessageBefore3of4Deauthenticates) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    ASSERT_EQ(station.receive(ap.group_message_1_of_2()), 1);
    EXPECT_TRUE(station.has_event(
        "WPA: Group Key Handshake started prior to completion of 4-way handshake", 3));
    EXPECT_EQ(station.deauths, std::vector<uint16_t>{1});
    EXPECT_TRUE(station.installs.empty());
    EXPECT_EQ(station.sent.size(), 1u);
}

TEST_F(Handshake, SnonceIsRenewedOnlyAfter4of4) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    const Bytes first = ap.snonce();
    // A second 1/4 before 3/4 (a new ANonce): the same SNonce.
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    EXPECT_EQ(ap.snonce(), first);
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    ASSERT_TRUE(ap.take_message_4_of_4(station.last_sent()));
    EXPECT_EQ(station.installs.size(), 2u);
    // After 4/4 a new handshake (a PTK rekey) takes a fresh SNonce and installs the new keys.
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    EXPECT_NE(ap.snonce(), first);
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    ASSERT_EQ(station.installs.size(), 3u) << "the new PTK; the GTK in use is not reinstalled";
    EXPECT_EQ(station.installs[2].key, ap.station_tk());
}

// Messages 1/4 in the access point's name from somebody without the PMK: a random ANonce,
// no MIC, the replay counter of the real message 1/4 (or past the last one). The station
// answers each (it cannot tell them apart), and the real message 3/4 still completes the
// handshake with the keys of its own ANonce, however many came before or after the real
// message 1/4, and when the access point repeated its message 1/4 among them.
TEST_F(Handshake, ForgedMessages1ChangeNothingARealMessage3Needs) {
    AuthModelConfig stranger = wpa2_model();
    stranger.pmk = hex("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
    struct Case {
        const char* name;
        size_t before; // forged messages before the real message 1/4
        size_t after;  // and after it
        bool repeated; // the access point sends its message 1/4 again after them
    } cases[] = {
        {"one forged message", 0, 1, false},
        {"eight", 0, 8, false},
        {"twenty", 0, 20, false},
        {"before and after", 5, 20, false},
        {"the real message again after twenty", 0, 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeysmHarness station(wpa2_psk());
        AuthModel ap(wpa2_model());
        AuthModel forger(stranger);
        auto forge = [&](size_t count) {
            for (size_t i = 0; i < count; ++i) {
                forger.set_replay_counter(0); // the real message 1/4's counter
                ASSERT_EQ(station.receive(forger.message_1_of_4()), 1);
            }
        };
        forge(c.before);
        const Bytes real = ap.message_1_of_4();
        ASSERT_EQ(station.receive(real), 1);
        ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
        forge(c.after);
        if (c.repeated) {
            ASSERT_EQ(station.receive(real), 1);
            ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
        }
        EXPECT_EQ(station.sent.size(), 1 + c.before + c.after + (c.repeated ? 1 : 0))
            << "each message 1/4 is answered";
        ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
        ASSERT_TRUE(ap.take_message_4_of_4(station.last_sent()));
        ASSERT_EQ(station.installs.size(), 2u);
        EXPECT_EQ(station.installs[0].key, ap.station_tk());
        EXPECT_EQ(station.installs[1].key, ap.station_gtk());
        EXPECT_EQ(station.state, WpaState::Completed);
        EXPECT_TRUE(station.deauths.empty());
        EXPECT_FALSE(station.has_event("WPA: Invalid EAPOL-Key MIC"));
    }
}

// After the handshake a forged message 1/4 leaves the connection COMPLETED with its keys: a
// retransmitted message 3/4 is still answered without installing anything, and a real PTK
// rekey that follows installs its new keys.
TEST_F(Handshake, ForgedMessage1AfterCompletionKeepsTheConnection) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    four_way(station, ap);
    const size_t states = station.states.size();
    AuthModelConfig stranger = wpa2_model();
    stranger.pmk = Bytes(32, 0x5a);
    AuthModel forger(stranger);
    forger.set_replay_counter(2); // past the real message 3/4's counter
    ASSERT_EQ(station.receive(forger.message_1_of_4()), 1);
    EXPECT_EQ(station.state, WpaState::Completed);
    EXPECT_EQ(station.states.size(), states) << "no state change";

    ap.set_replay_counter(3);
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    EXPECT_TRUE(ap.take_message_4_of_4(station.last_sent()));
    EXPECT_EQ(station.installs.size(), 2u) << "no key installed again";
    EXPECT_TRUE(station.deauths.empty());
    EXPECT_EQ(station.state, WpaState::Completed);

    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    ASSERT_TRUE(ap.take_message_2_of_4(station.last_sent()));
    ASSERT_EQ(station.receive(ap.message_3_of_4()), 1);
    ASSERT_TRUE(ap.take_message_4_of_4(station.last_sent()));
    ASSERT_EQ(station.installs.size(), 3u);
    EXPECT_EQ(station.installs[2].key, ap.station_tk());
    EXPECT_EQ(station.state, WpaState::Completed);
    EXPECT_TRUE(station.deauths.empty());
}

TEST_F(Handshake, Ieee8021xWithoutMsk) {
    // No PMKSA entry matches the PMKID of 1/4 and the EAPOL side has no MSK: EAPOL-Start.
    HarnessConfig config = wpa2_psk();
    config.akm = WpaKeyMgmt::Ieee8021x;
    config.pmk.clear();
    KeysmHarness station(config);
    // An EAPOL supplicant that has not authenticated: it holds no MSK.
    EapolSuppMachine* eapol = eapolsupp_create(new EapolSuppHooks);
    ASSERT_NE(eapol, nullptr);
    wpa_keysm_attach_eapol(station.sm, eapol);
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4(hex("00112233445566778899aabbccddeeff"))), 1);
    EXPECT_TRUE(station.has_event("WPA: Failed to get master session key from EAPOL state "
                                  "machines - key handshake aborted",
                                  4));
    ASSERT_EQ(station.sent.size(), 1u);
    EXPECT_EQ(station.sent[0].destination, AA);
    EXPECT_EQ(station.sent[0].frame, hex("01010000")) << "an EAPOL-Start, not 2/4";
    EXPECT_TRUE(station.deauths.empty());

    // Without a PMKID in 1/4 there is nothing to fall back on: the attempt fails.
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    EXPECT_EQ(station.deauths, std::vector<uint16_t>{1});
    EXPECT_EQ(station.sent.size(), 1u);
    wpa_keysm_attach_eapol(station.sm, nullptr);
    eapolsupp_destroy(eapol);
}

// A Wi-Fi Direct group owner gives the station its IPv4 address in an IP Address Allocation
// KDE of message 3/4 (client address, netmask, group owner address): the key machine keeps it
// until the next association; a message 3/4 without one, or with one too short, gives none.
TEST_F(Handshake, IpAddressAllocationOf3of4) {
    struct Case {
        const char* name;
        const char* kdes;
        const char* allocation; // "" for none
    } cases[] = {
        {"with the KDE", "dd10506f9a05c0a83102ffffff00c0a83101", "c0a83102ffffff00c0a83101"},
        {"without it", "", ""},
        {"one byte short", "dd0f506f9a05c0a83102ffffff00c0a831", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeysmHarness station(wpa2_psk());
        AuthModel ap(wpa2_model());
        ap.set_message_3_kdes(hex(c.kdes));
        four_way(station, ap);
        EXPECT_EQ(station.state, WpaState::Completed);
        uint8_t allocation[12] = {};
        const int result = wpa_keysm_get_p2p_ip_alloc(station.sm, allocation);
        EXPECT_EQ(result == 0 ? to_hex(allocation, sizeof allocation) : "", c.allocation);
        wpa_keysm_on_assoc(station.sm, AA.data());
        EXPECT_EQ(wpa_keysm_get_p2p_ip_alloc(station.sm, allocation), -1);
    }
}

TEST_F(Handshake, RscRelaxation) {
    struct Case {
        const char* rsc;
        int relaxation;
        const char* installed;
    } cases[] = {
        {"0000000000010000", 1, "000000000000"}, // byte 5 set, byte 0 clear
        {"0100000000000001", 1, "000000000000"}, // byte 7 set
        {"0100000000010000", 1, "010000000001"},
        {"0000000000010000", 0, "000000000001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rsc);
        KeysmHarness station(wpa2_psk());
        WpaKeyNetConfig net;
        net.rsc_relaxation = c.relaxation;
        wpa_keysm_set_net_config(station.sm, &net);
        AuthModel ap(wpa2_model());
        ap.set_gtk_rsc(hex(c.rsc));
        four_way(station, ap);
        ASSERT_EQ(station.installs.size(), 2u);
        EXPECT_EQ(to_hex(station.installs[1].seq), c.installed);
        EXPECT_EQ(station.has_event("is likely bogus, using 0", 4),
                  std::string(c.installed) == "000000000000");
    }
}

TEST_F(Handshake, NoNetworkLeavesMessage1Unanswered) {
    KeysmHarness station(wpa2_psk());
    station.has_network = false;
    AuthModel ap(wpa2_model());
    ASSERT_EQ(station.receive(ap.message_1_of_4()), 1);
    EXPECT_TRUE(station.has_event("WPA: No SSID info found (msg 1 of 4)", 4));
    EXPECT_TRUE(station.sent.empty());
    EXPECT_TRUE(station.deauths.empty());
}

TEST_F(Handshake, DisassociationClearsTheKeys) {
    KeysmHarness station(wpa2_psk());
    AuthModel ap(wpa2_model());
    four_way(station, ap);
    wpa_keysm_on_disassoc(station.sm);
    wpa_keysm_on_assoc(station.sm, AA.data());
    // The old PTK is gone: a group message cannot be verified.
    EXPECT_EQ(station.receive(ap.group_message_1_of_2()), -1);
    EXPECT_TRUE(station.has_event("WPA: Could not verify EAPOL-Key MIC - dropping packet"));
    // The new association installs the same GTK again: the driver dropped its keys.
    wpa_keysm_set_pmk(station.sm, PMK.data(), PMK.size(), nullptr, nullptr);
    ap.set_replay_counter(10);
    four_way(station, ap);
    ASSERT_EQ(station.installs.size(), 4u);
    EXPECT_EQ(station.installs[3].key, station.installs[1].key);
    EXPECT_EQ(station.state, WpaState::Completed);
}

} // namespace

} // namespace wpa_keysm_handshake_test
