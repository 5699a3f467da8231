// RSN pre-authentication over a veth pair in a network namespace of the test's own, with the
// test as the authenticator on the other end (EAP-MS-CHAPv2 computed from the RFCs'
// functions), under the clock seam: the new PMKSA entry and its PMKID, frames from another
// source, a run without key material, and the timeout of a silent target.
#include "wifi/security/pmksa/rsn_preauth.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/eap/eap_peer_settings.h"
#include "wifi/security/eap/eap_registry.h"
#include "wifi/security/eap/mschap.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/security/pmksa/pmksa_cache.h"
#include "wifi/testing/test_hex.h"
#include "wifi/testing/test_netns.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace rsn_preauth_test {

namespace {

using wifi_test::Bytes;
using wifi_test::hex;
using wifi_test::KeysmHarness;
using wifi_test::shell;
using wifi_test::to_hex;

const Bytes STATION = hex("02000000aa01");
const Bytes AP = hex("02000000aa02");
const Bytes STRANGER = hex("02000000aa03");
constexpr int WAIT_MS = 20000;

OsTime fake_now{7000, 0};
int fake_clock(OsTime* now) {
    *now = fake_now;
    return 0;
}

void stop(void*, void*) {
    eloop_request_stop();
}

std::string mac_text(const Bytes& address) {
    char text[18];
    snprintf(text, sizeof(text), "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
             address[2], address[3], address[4], address[5]);
    return text;
}

class RsnPreauth : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(wifi_test::enter_own_netns(&why)) << why;
        ASSERT_EQ(shell("ip link add pa0 address " + mac_text(STATION) +
                        " type veth peer name pa1 address " + mac_text(AP)),
                  0);
        ASSERT_EQ(shell("ip link set pa0 up && ip link set pa1 up"), 0);
        ASSERT_EQ(crypt_lib_start(), 0);
        fake_now = OsTime{7000, 0};
        os_clock_set_source(fake_clock);
        eloop_setup();
        wifi_test::HarnessConfig config;
        config.akm = WpaKeyMgmt::Ieee8021x;
        config.own_addr = STATION;
        config.bssid = hex("02000000aa09");
        station = std::make_unique<KeysmHarness>(config);
        station->state = WpaState::Completed;
        wpa_keysm_set_ifnames(station->sm, "pa0", nullptr);
        settings.identity = reinterpret_cast<uint8_t*>(strdup("alice"));
        settings.identity_len = 5;
        settings.password = reinterpret_cast<uint8_t*>(strdup("secret"));
        settings.password_len = 6;
        settings.fragment_size = 1398;
        eap_peer_methods_register();
        tap = socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_RSN_PREAUTH));
        ASSERT_GE(tap, 0);
        sockaddr_ll local{};
        local.sll_family = AF_PACKET;
        local.sll_protocol = htons(ETH_P_RSN_PREAUTH);
        local.sll_ifindex = int(if_nametoindex("pa1"));
        ASSERT_EQ(bind(tap, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    }
    void TearDown() override {
        station.reset();
        eapmeth_unregister_all();
        free(settings.identity);
        free(settings.password);
        if (tap >= 0) close(tap);
        eloop_teardown();
        os_clock_set_source(nullptr);
    }

    WpaKeyMachine* sm() { return station->sm; }

    // An EAP packet to the station from the source, in an EAPOL frame of ethertype 0x88C7.
    void send_eap(const Bytes& source, const Bytes& packet) {
        Bytes frame = STATION;
        frame.insert(frame.end(), source.begin(), source.end());
        frame.insert(frame.end(),
                     {0x88, 0xC7, 2, 0, uint8_t(packet.size() >> 8), uint8_t(packet.size())});
        frame.insert(frame.end(), packet.begin(), packet.end());
        ASSERT_EQ(send(tap, frame.data(), frame.size(), 0), ssize_t(frame.size()));
        // The station's loop takes the frame once it is there.
        pollfd ready = {sm()->preauth.sock, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, WAIT_MS), 1);
        pump();
    }

    // The next EAPOL frame of the station (without its Ethernet header), sent to the AP; an
    // empty one when none comes within the time.
    Bytes receive(int wait_ms = WAIT_MS) {
        pollfd ready = {tap, POLLIN, 0};
        if (poll(&ready, 1, wait_ms) != 1) return {};
        uint8_t frame[2048];
        ssize_t n = recv(tap, frame, sizeof(frame), 0);
        if (n < 14 || memcmp(frame, AP.data(), 6) != 0 || memcmp(frame + 6, STATION.data(), 6))
            return {};
        return Bytes(frame + 14, frame + n);
    }

    // Runs what the loop has due now.
    void pump() {
        eloop_add_timeout(0, 0, stop, nullptr, nullptr);
        eloop_main();
    }
    void run_seconds(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            fake_now.sec += 1;
            pump();
        }
    }
    // The station's first EAPOL-Start comes a moment after the start: the clock moves a
    // second at a time until it is there.
    Bytes first_start() {
        for (int i = 0; i < 10; ++i) {
            Bytes frame = receive(0);
            if (!frame.empty()) return frame;
            run_seconds(1);
        }
        return receive();
    }

    unsigned frames_received() {
        char text[2048];
        eapolsupp_mib_text(sm()->preauth.eapol, text, sizeof(text));
        unsigned n = 0;
        sscanf(strstr(text, "dot1xSuppEapolFramesRx="), "dot1xSuppEapolFramesRx=%u", &n);
        return n;
    }

    std::unique_ptr<KeysmHarness> station;
    EapPeerSettings settings{};
    int tap = -1;
};

Bytes eap(uint8_t code, uint8_t id, uint8_t type, const Bytes& payload = {}) {
    return wifi_test::joined({code, id, 0, uint8_t(5 + payload.size()), type}, payload);
}

TEST_F(RsnPreauth, MschapV2GivesAPmksaEntryForTheAp) {
    ASSERT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), 0);
    EXPECT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), -1) << "one at a time";
    char status[1024];
    EXPECT_EQ(std::string(status, size_t(rsnpreauth_status_text(sm(), status, sizeof(status), 0)))
                  .rfind("Pre-authentication EAPOL state machines:\nSupplicant PAE state=", 0),
              0u);
    // The supplicant starts towards the AP.
    Bytes frame = first_start();
    ASSERT_EQ(frame.size(), 4u);
    EXPECT_EQ(frame[1], 1) << "EAPOL-Start";

    // Frames from any other source are not the AP's.
    send_eap(STRANGER, eap(1, 1, EAP_TYPE_IDENTITY));
    EXPECT_EQ(frames_received(), 0u);
    send_eap(AP, eap(1, 1, EAP_TYPE_IDENTITY));
    EXPECT_EQ(frames_received(), 1u);
    frame = receive();
    ASSERT_GE(frame.size(), 9u);
    EXPECT_EQ(Bytes(frame.begin() + 4, frame.end()),
              Bytes({2, 1, 0, 10, EAP_TYPE_IDENTITY, 'a', 'l', 'i', 'c', 'e'}));

    // MS-CHAPv2: the challenge, the peer's response, the authenticator's, and success.
    const Bytes challenge(16, 0x3C);
    Bytes payload = {1, 7, 0, 26, 16};
    payload.insert(payload.end(), challenge.begin(), challenge.end());
    payload.insert(payload.end(), {'a', 'p', '0', '0', '1'});
    send_eap(AP, eap(1, 2, EAP_TYPE_MSCHAPV2, payload));
    frame = receive();
    ASSERT_GE(frame.size(), 4u + 59);
    const Bytes peer_challenge(frame.begin() + 4 + 10, frame.begin() + 4 + 26);
    const Bytes nt(frame.begin() + 4 + 34, frame.begin() + 4 + 58);
    uint8_t auth[20], hash[16], hash_hash[16], master[16];
    const Bytes user = {'a', 'l', 'i', 'c', 'e'}, password = {'s', 'e', 'c', 'r', 'e', 't'};
    ASSERT_EQ(mschap_authenticator_response(password.data(), password.size(), nt.data(),
                                            peer_challenge.data(), challenge.data(), user.data(),
                                            user.size(), auth),
              0);
    std::string text = "S=" + to_hex(auth, sizeof(auth));
    for (char& c : text)
        c = char(toupper(c));
    payload = {3, 7, 0, uint8_t(4 + text.size())};
    payload.insert(payload.end(), text.begin(), text.end());
    send_eap(AP, eap(1, 3, EAP_TYPE_MSCHAPV2, payload));
    frame = receive();
    ASSERT_EQ(frame.size(), 4u + 6);
    send_eap(AP, {3, 3, 0, 4});
    pump(); // the outcome is taken from the loop

    EXPECT_TRUE(station->has_event("RSN: pre-authentication with " + mac_text(AP) +
                                   " completed successfully"));
    EXPECT_EQ(rsnpreauth_status_text(sm(), status, sizeof(status), 0), 0) << "no longer runs";
    // The PMK is the MSK's first 32 bytes: the server's MS-MPPE-Recv-Key, then its Send-Key.
    mschap_nt_password_hash(password.data(), password.size(), hash);
    mschap_hash_nt_password_hash(hash, hash_hash);
    mschap_master_key(hash_hash, nt.data(), master);
    uint8_t pmk[32];
    mschap_asymmetric_start_key(master, pmk, 16, false, true);
    mschap_asymmetric_start_key(master, pmk + 16, 16, true, true);
    Bytes name = {'P', 'M', 'K', ' ', 'N', 'a', 'm', 'e'};
    name.insert(name.end(), AP.begin(), AP.end());
    name.insert(name.end(), STATION.begin(), STATION.end());
    uint8_t pmkid[20];
    crypt_hmac_sha1(pmk, sizeof(pmk), name.data(), name.size(), pmkid);
    ASSERT_EQ(station->pmkid_calls.size(), 1u);
    EXPECT_EQ(station->pmkid_calls[0], "add " + to_hex(AP) + " " + to_hex(pmkid, 16));
    PmkCacheEntry* entry = pmksa_cache_find(sm()->pmksa, AP.data(), nullptr, nullptr);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(to_hex(entry->pmk, entry->pmk_length), to_hex(pmk, sizeof(pmk)));
}

TEST_F(RsnPreauth, NoKeyMaterialIsAFailure) {
    ASSERT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), 0);
    ASSERT_FALSE(first_start().empty());
    send_eap(AP, eap(1, 1, EAP_TYPE_IDENTITY));
    ASSERT_FALSE(receive().empty());
    send_eap(AP, eap(1, 2, EAP_TYPE_MD5, {4, 1, 2, 3, 4}));
    ASSERT_FALSE(receive().empty());
    send_eap(AP, {3, 2, 0, 4});
    pump();
    EXPECT_TRUE(station->has_event(
        "RSN: failed to get master session key from pre-auth EAPOL state machines"));
    EXPECT_TRUE(station->has_event("RSN: pre-authentication with " + mac_text(AP) + " failed"));
    EXPECT_TRUE(station->pmkid_calls.empty());
    EXPECT_EQ(sm()->preauth.sock, -1) << "the socket is closed";
}

TEST_F(RsnPreauth, ASilentTargetTimesOutAfterSixtySeconds) {
    ASSERT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), 0);
    const int64_t started = fake_now.sec;
    ASSERT_FALSE(first_start().empty());
    // The AP asks for the identity, takes the answer and is heard no more.
    send_eap(AP, eap(1, 1, EAP_TYPE_IDENTITY));
    ASSERT_FALSE(receive().empty());
    run_seconds(int(started + 59 - fake_now.sec));
    EXPECT_FALSE(station->has_event("timed out"));
    EXPECT_NE(sm()->preauth.eapol, nullptr);
    run_seconds(1);
    EXPECT_TRUE(station->has_event("RSN: pre-authentication with " + mac_text(AP) + " timed out"));
    EXPECT_EQ(sm()->preauth.eapol, nullptr);
    EXPECT_EQ(sm()->preauth.sock, -1);
    // A start on an interface that does not exist fails and leaves nothing open.
    wpa_keysm_set_ifnames(sm(), "none0", nullptr);
    EXPECT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), -2);
    EXPECT_EQ(sm()->preauth.eapol, nullptr);
}

TEST_F(RsnPreauth, AnApThatNeverAnswersIsGivenUpAfterSixStarts) {
    // IEEE 802.1X takes a port without an authenticator for authorized after maxStart
    // EAPOL-Starts (6, every 5 seconds here): no key material, so the run fails.
    ASSERT_EQ(rsnpreauth_start(sm(), AP.data(), &settings), 0);
    const int64_t started = fake_now.sec;
    int starts = 0;
    while (sm()->preauth.eapol && fake_now.sec - started < 60) {
        run_seconds(1);
        for (Bytes frame = receive(0); !frame.empty(); frame = receive(0))
            starts += frame[1] == 1;
    }
    EXPECT_EQ(starts, 6);
    EXPECT_LT(fake_now.sec - started, 60);
    EXPECT_TRUE(station->has_event("RSN: pre-authentication with " + mac_text(AP) + " failed"));
    EXPECT_FALSE(station->has_event("timed out"));
}

} // namespace

} // namespace rsn_preauth_test
