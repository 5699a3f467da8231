// The key machine's configuration, stored elements, texts, EAPOL-Key Requests and the checks
// of its receive path before any handshake step.
#include "wifi/security/keysm/wpa_keysm.h"

#include "wifi/security/keysm/testing/keysm_harness.h"
#include "wifi/security/wpa/eapol_key.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wpa_keysm_test {

using namespace wifi_test;

namespace {

const Bytes AA = hex("020000000001");
const Bytes SPA = hex("020000000002");
// These 22 bytes must equal what the machine builds for this configuration. The last two are the
// RSN capabilities, which the status text test replaces.
const Bytes RSN_IE = hex("30140100000fac040100000fac040100000fac020000");

// The common starting point, WPA2-PSK with CCMP. Fields not set here keep the harness defaults,
// and a test that needs another cipher changes its own copy.
HarnessConfig wpa2_psk() {
    HarnessConfig config;
    config.pmk = Bytes(32, 0x11);
    config.own_addr = SPA;
    config.bssid = AA;
    return config;
}

// Builds the string from the returned length, so the tests also see whether that length is right.
std::string mib(WpaKeyMachine* sm) {
    char text[2048];
    int length = wpa_keysm_mib_text(sm, text, sizeof(text));
    return std::string(text, size_t(length));
}

TEST(WpaKeysm, ParametersAndTheirLimits) {
    KeysmHarness station(wpa2_psk());
    struct Case {
        WpaParam param;
        unsigned value;
        int result;
    } cases[] = {
        {WpaParam::PmkLifetime, 0, -1},         {WpaParam::PmkLifetime, 3600, 0},
        {WpaParam::PmkReauthThreshold, 0, -1},  {WpaParam::PmkReauthThreshold, 101, -1},
        {WpaParam::PmkReauthThreshold, 100, 0}, {WpaParam::SaTimeout, 0, -1},
        {WpaParam::SaTimeout, 30, 0},
    };
    // Zero is refused for all three parameters, and the reauthentication threshold is a
    // percentage, so 100 passes and 101 does not.
    for (const Case& c : cases)
        EXPECT_EQ(wpa_keysm_set_param(station.sm, c.param, c.value), c.result)
            << int(c.param) << " " << c.value;
    // Taken after the loop, so it shows the last accepted values and serves as the reference for
    // the ignored codes below.
    const std::string before = mib(station.sm);
    EXPECT_NE(before.find("dot11RSNAConfigPMKLifetime=3600\n"), std::string::npos);
    EXPECT_NE(before.find("dot11RSNAConfigPMKReauthThreshold=100\n"), std::string::npos);
    // Both a known parameter without effect on this text and the unknown code 42 are answered with
    // success, so a caller cannot tell from the result that a code was ignored.
    EXPECT_EQ(wpa_keysm_set_param(station.sm, WpaParam::MgmtGroup, 0x20), 0);
    EXPECT_EQ(wpa_keysm_set_param(station.sm, WpaParam(42), 7), 0);
    EXPECT_EQ(mib(station.sm), before) << "ignored codes change nothing";
    EXPECT_EQ(wpa_keysm_set_param(nullptr, WpaParam::Proto, 2), -1);
}

// The public functions accept a null machine, each with its own neutral result: 0 where nothing
// was handled or written, -1 where the caller needs an answer.
TEST(WpaKeysm, MissingMachineIsHarmless) {
    uint8_t buffer[64];
    size_t length = sizeof(buffer);
    wpa_keysm_destroy(nullptr);
    wpa_keysm_on_assoc(nullptr, AA.data());
    wpa_keysm_on_disassoc(nullptr);
    wpa_keysm_send_key_request(nullptr, 1, 1);
    // The buffer is uninitialised, which is fine as the function returns before it reads the
    // frame.
    EXPECT_EQ(wpa_keysm_rx_eapol_key(nullptr, AA.data(), buffer, sizeof(buffer)), 0);
    EXPECT_EQ(wpa_keysm_make_own_ie(nullptr, buffer, &length), -1);
    EXPECT_EQ(wpa_keysm_set_own_ie(nullptr, buffer, 4), -1);
    EXPECT_EQ(wpa_keysm_status_text(nullptr, reinterpret_cast<char*>(buffer), 64, 0), 0);
    EXPECT_EQ(wpa_keysm_mgmt_protection_on(nullptr), 0);
}

TEST(WpaKeysm, OwnElement) {
    KeysmHarness station(wpa2_psk());
    WpaIeInfo info;
    ASSERT_EQ(wpa_keysm_parse_own_ie(station.sm, &info), 0) << "made by the harness";
    EXPECT_EQ(info.key_mgmt, WpaKeyMgmtSet(WpaKeyMgmt::Psk));

    // A stored element is kept by make_own_ie, which only writes the buffer.
    const uint8_t broken[] = {0x30, 0x02, 0x02, 0x00};
    // Storing does not parse: this element has the right length byte but version 2 in its body,
    // and is still accepted here.
    ASSERT_EQ(wpa_keysm_set_own_ie(station.sm, broken, sizeof(broken)), 0);
    uint8_t buffer[40];
    size_t length = sizeof(buffer);
    ASSERT_EQ(wpa_keysm_make_own_ie(station.sm, buffer, &length), 0);
    // The buffer receives an element built from the parameters, not the broken one that is stored.
    EXPECT_EQ(Bytes(buffer, buffer + length), RSN_IE);
    // Shows that the broken element is still the stored one. The result -2 means it could not be
    // parsed, as opposed to -1 below, where nothing is stored.
    EXPECT_EQ(wpa_keysm_parse_own_ie(station.sm, &info), -2);
    // A null element of length 0 removes the stored one.
    ASSERT_EQ(wpa_keysm_set_own_ie(station.sm, nullptr, 0), 0);
    EXPECT_EQ(wpa_keysm_parse_own_ie(station.sm, &info), -1);
    // One byte less than the 22 the element needs. The length is both the room given and the size
    // returned, so it has to be set again before each call.
    length = 21;
    EXPECT_EQ(wpa_keysm_make_own_ie(station.sm, buffer, &length), -1);
}

TEST(WpaKeysm, StatusTextAndManagementFrameProtection) {
    KeysmHarness station(wpa2_psk());
    char text[256];
    const std::string base = "pairwise_cipher=CCMP\ngroup_cipher=CCMP\nkey_mgmt=WPA2-PSK\n";
    // The result counts the characters without the terminating zero.
    ASSERT_EQ(wpa_keysm_status_text(station.sm, text, sizeof(text), 0), int(base.size()));
    EXPECT_EQ(text, base);
    EXPECT_EQ(wpa_keysm_mgmt_protection_on(station.sm), 0);

    // The capabilities are little-endian: "8000" is 0x0080, protection capable, and "c000" is
    // 0x00c0, capable and required. The line appears when both sides take part, so it is missing
    // when the station's setting is 0 or the access point offers nothing.
    struct Case {
        const char* capabilities;
        int mfp;
        const char* pmf;
    } cases[] = {{"8000", 1, "pmf=1\n"}, {"c000", 1, "pmf=2\n"}, {"8000", 0, ""}, {"0000", 1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities);
        Bytes element = RSN_IE;
        // Two capability bytes go and two come back, so the element's length byte stays correct.
        element.resize(element.size() - 2);
        Bytes capabilities = hex(c.capabilities);
        element.insert(element.end(), capabilities.begin(), capabilities.end());
        wpa_keysm_set_ap_rsn_ie(station.sm, element.data(), element.size());
        wpa_keysm_set_param(station.sm, WpaParam::Mfp, unsigned(c.mfp));
        int length = wpa_keysm_status_text(station.sm, text, sizeof(text), 0);
        EXPECT_EQ(std::string(text, size_t(length)), base + c.pmf);
        // Protection must be reported as on exactly in the cases where a pmf line is expected.
        EXPECT_EQ(wpa_keysm_mgmt_protection_on(station.sm), *c.pmf ? 1 : 0);
        // A line that does not fit is left out; a first line that does not fit gives 0.
        EXPECT_EQ(wpa_keysm_status_text(station.sm, text, base.size() + 1, 0), int(base.size()));
    }
    // Ten bytes cannot hold even the pairwise_cipher line, so nothing is written.
    EXPECT_EQ(wpa_keysm_status_text(station.sm, text, 10, 0), 0);
}

TEST(WpaKeysm, MibText) {
    KeysmHarness station(wpa2_psk());
    const std::string text = mib(station.sm);
    // Each line is looked up by itself, which leaves their order open and makes a failure name the
    // missing line. These are the defaults of a machine with no handshake behind it.
    for (const char* line :
         {"dot11RSNAOptionImplemented=TRUE\n", "dot11RSNAEnabled=TRUE\n",
          "dot11RSNAPreauthenticationEnabled=TRUE\n", "dot11RSNAConfigVersion=1\n",
          "dot11RSNAConfigPairwiseKeysSupported=5\n", "dot11RSNAConfigGroupCipherSize=128\n",
          "dot11RSNAConfigPMKLifetime=43200\n", "dot11RSNAConfigPMKReauthThreshold=70\n",
          "dot11RSNAConfigSATimeout=60\n", "dot11RSNAConfigNumberOfPTKSAReplayCounters=1\n",
          "dot11RSNAAuthenticationSuiteSelected=00-0f-ac-2\n",
          "dot11RSNAPairwiseCipherSelected=00-0f-ac-4\n",
          "dot11RSNAGroupCipherSelected=00-0f-ac-4\n", "dot11RSNAPMKIDUsed=\n",
          "dot11RSNAAuthenticationSuiteRequested=00-0f-ac-2\n",
          "dot11RSNAConfigNumberOfGTKSAReplayCounters=0\n", "dot11RSNA4WayHandshakeFailures=0\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    // Searching backwards from position 0 can match just at the start, so this checks that the
    // text begins with the line.
    EXPECT_EQ(text.rfind("dot11RSNAOptionImplemented=TRUE\n", 0), 0u);

    // WPA with TKIP: the WPA forms, and RSNA off.
    wpa_keysm_set_param(station.sm, WpaParam::Proto, 0x1);
    // Pairwise and group are both changed to TKIP, as the text reports them separately. The group
    // size below then doubles from 128 to 256 bits.
    wpa_keysm_set_param(station.sm, WpaParam::Pairwise, 0x8);
    wpa_keysm_set_param(station.sm, WpaParam::Group, 0x8);
    const std::string wpa = mib(station.sm);
    EXPECT_NE(wpa.find("dot11RSNAEnabled=FALSE\n"), std::string::npos);
    EXPECT_NE(wpa.find("dot11RSNAConfigGroupCipherSize=256\n"), std::string::npos);
    EXPECT_NE(wpa.find("dot11RSNAAuthenticationSuiteSelected=00-50-f2-2\n"), std::string::npos);
    EXPECT_NE(wpa.find("dot11RSNAPairwiseCipherSelected=00-50-f2-2\n"), std::string::npos);

    // The first block alone when the second does not fit; nothing when the first does not.
    char small[400];
    int length = wpa_keysm_mib_text(station.sm, small, sizeof(small));
    EXPECT_GT(length, 0);
    // The lines with the selected suites belong to the second block, so not finding the word shows
    // that the block was left out whole and not cut off.
    EXPECT_EQ(std::string(small, size_t(length)).find("Selected"), std::string::npos);
    EXPECT_EQ(wpa_keysm_mib_text(station.sm, small, 40), 0);

    // A handshake that fails in 4WAY_HANDSHAKE is counted at disassociation.
    station.state = WpaState::FourWayHandshake;
    // The failure count was 0 in the text above. It rises here because the state is still
    // FourWayHandshake when the association ends.
    wpa_keysm_on_disassoc(station.sm);
    EXPECT_NE(mib(station.sm).find("dot11RSNA4WayHandshakeFailures=1\n"), std::string::npos);
}

// An EAPOL-Key frame for the receive checks: 95 body bytes and the key data.
Bytes key_frame(uint16_t key_info, const Bytes& key_data = {}, uint8_t descriptor = 2) {
    // The vector starts out zeroed, so the nonce, IV and MIC are 0 unless a test sets them.
    Bytes frame(4 + 95 + key_data.size());
    frame[0] = 2;
    frame[1] = 3;
    // The header's length leaves out its own 4 bytes, giving 95 for a frame without key data.
    put_be16(frame.data() + 2, uint16_t(frame.size() - 4));
    frame[4] = descriptor;
    put_be16(frame.data() + 5, key_info);
    frame[4 + 12] = 1; // replay counter 1
    // The key data length is the last fixed field, at body bytes 93 and 94, so the key data starts
    // at frame byte 99.
    put_be16(frame.data() + 4 + 93, uint16_t(key_data.size()));
    std::copy(key_data.begin(), key_data.end(), frame.begin() + 99);
    return frame;
}

// The cases follow the order of the checks in wpa_keysm_rx_eapol_key. Each frame is valid up to
// the check it is meant for, so the expected event also shows that the earlier ones let it
// through. The base value 0x8a is Ack 0x80, Pairwise 0x8 and version 2.
TEST(WpaKeysmRx, ChecksBeforeAnyHandshakeStep) {
    struct Case {
        const char* name;
        Bytes frame;
        int result;
        const char* event;
    } cases[] = {
        {"too short", Bytes(98, 0), 0, ""},
        {"not EAPOL-Key",
         [] {
             Bytes f = key_frame(0x8a);
             // Turns the packet type from 3, EAPOL-Key, into another one, which is left to others
             // with result 0 and no event.
             f[1] = 0;
             return f;
         }(),
         0, ""},
        {"body longer than the frame",
         [] {
             Bytes f = key_frame(0x8a);
             // Claims 200 body bytes where 95 follow the header.
             put_be16(f.data() + 2, 200);
             return f;
         }(),
         0, ""},
        {"unknown descriptor", key_frame(0x8a, {}, 1), 0, ""},
        {"key data overflow",
         [] {
             Bytes f = key_frame(0x8a, Bytes(4));
             // Four bytes of key data are there and five are claimed, the smallest possible
             // overflow.
             put_be16(f.data() + 4 + 93, 5);
             return f;
         }(),
         -1, "WPA: Invalid EAPOL-Key frame - key_data overflow (5 > 4)"},
        {"version 3", key_frame(0x8b), -1, "WPA: Unsupported EAPOL-Key descriptor version 3"},
        {"version 1 with CCMP", key_frame(0x89), -1,
         "WPA: CCMP is used, but EAPOL-Key descriptor version (1) is not 2"},
        {"no ack", key_frame(0x0a), -1, "WPA: No Ack bit in key_info"},
        {"request", key_frame(0x88a), -1, "WPA: EAPOL-Key with Request bit - dropped"},
        {"pairwise with a key index", key_frame(0x9a), -1,
         "WPA: Ignored EAPOL-Key (Pairwise) with non-zero key index"},
        {"group without mic", key_frame(0x82), 1,
         "WPA: EAPOL-Key (Group) without Mic bit - dropped"},
        {"mic without keys", key_frame(0x18a), -1,
         "WPA: Could not verify EAPOL-Key MIC - dropping packet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new machine for each case, so that no keys, replay counter or events carry over from
        // the one before.
        KeysmHarness station(wpa2_psk());
        EXPECT_EQ(station.receive(c.frame), c.result);
        // The cases with an empty text are those answered with 0; for them the result alone is
        // checked.
        if (*c.event) {
            EXPECT_TRUE(station.has_event(c.event));
        }
        // A frame refused at this stage must cause neither a reply nor a disconnection.
        EXPECT_TRUE(station.sent.empty());
        EXPECT_TRUE(station.deauths.empty());
    }
}

TEST(WpaKeysmRx, CcmpGroupKeyOfAnotherVersionIsAllowedForNonCcmpGroups) {
    HarnessConfig config = wpa2_psk();
    // The pairwise cipher stays CCMP. With a CCMP group the same frame would already be dropped by
    // the version check.
    config.group = WpaCipher::Tkip;
    KeysmHarness station(config);
    // Version 1 group frame: let through the version check (then dropped for its MIC).
    EXPECT_EQ(station.receive(key_frame(0x381)), -1);
    // Both events are needed: the first shows that the exception was taken, the second that the
    // frame went on to the MIC check, where a machine without keys has nothing to verify it with.
    EXPECT_TRUE(station.has_event(
        "WPA: Backwards compatibility: allow invalid version for non-CCMP group keys"));
    EXPECT_TRUE(station.has_event("WPA: Could not verify EAPOL-Key MIC"));
}

TEST(WpaKeysm, KeyRequests) {
    KeysmHarness station(wpa2_psk());
    wpa_keysm_send_key_request(station.sm, 1, 1);
    ASSERT_EQ(station.sent.size(), 1u);
    const Bytes& first = station.last_sent();
    EXPECT_EQ(station.sent[0].destination, AA);
    EXPECT_EQ(get_be16(first.data() + 5), 0xc0a) << "Request, Error, Pairwise, version 2";
    // Bytes 9 to 16 are the replay counter, which starts at 0 for requests.
    EXPECT_EQ(Bytes(first.begin() + 9, first.begin() + 17), Bytes(8, 0));
    EXPECT_TRUE(station.has_event(
        "WPA: Sending EAPOL-Key Request (error=1 pairwise=1 ptk_set=0 len=99)", 3));

    // With keys: MIC and Secure, and the next counter.
    uint8_t kck[16] = {1}, kek[16] = {2};
    // Gives the machine keys without a handshake, which is enough for the next request to be sent
    // with a MIC.
    wpa_keysm_set_kck_kek(station.sm, kck, 16, kek, 16);
    wpa_keysm_send_key_request(station.sm, 0, 1);
    ASSERT_EQ(station.sent.size(), 2u);
    const Bytes& second = station.last_sent();
    // Request 0x800, Secure 0x200, MIC 0x100, Pairwise 0x8 and version 2; the error bit 0x400 is
    // gone.
    EXPECT_EQ(get_be16(second.data() + 5), 0xb0a);
    EXPECT_EQ(second[16], 1);
    Bytes zeroed = second;
    // The MIC occupies frame bytes 81 to 96 and was computed while they were zero, so they are
    // cleared in a copy before it is recomputed.
    std::fill(zeroed.begin() + 81, zeroed.begin() + 97, 0);
    uint8_t mic[16];
    ASSERT_EQ(rsn_eapol_key_mic(kck, 16, WpaKeyMgmt::Psk, 2, zeroed.data(), zeroed.size(), mic), 0);
    EXPECT_EQ(Bytes(mic, mic + 16), Bytes(second.begin() + 81, second.begin() + 97));

    // Descriptor version 3 (PSK with SHA-256) has no MIC here: nothing is sent.
    wpa_keysm_set_param(station.sm, WpaParam::KeyMgmt, 0x100);
    wpa_keysm_send_key_request(station.sm, 0, 1);
    // The count is still 2: when the MIC cannot be made, send_key_frame frees the frame without
    // sending it.
    EXPECT_EQ(station.sent.size(), 2u);
    EXPECT_TRUE(
        station.has_event("WPA: Failed to generate EAPOL-Key version 3 key_mgmt 0x100 MIC", 5));
}

TEST(WpaKeysm, ReplayCounterFromTheDriver) {
    KeysmHarness station(wpa2_psk());
    uint8_t counter[8] = {0, 0, 0, 0, 0, 0, 0, 9};
    // Sets the last accepted counter from outside, so the replay check applies from the first
    // frame on.
    wpa_keysm_set_replay_counter(station.sm, counter);
    Bytes frame = key_frame(0x8a); // replay counter 1
    // The frame is an otherwise acceptable message 1/4, and its counter of 1 is below the stored
    // 9.
    EXPECT_EQ(station.receive(frame), -1);
    EXPECT_TRUE(station.has_event("Replay Counter did not increase"));
    uint8_t ip[12];
    // No handshake has brought an address, so there is none to give out.
    EXPECT_EQ(wpa_keysm_get_p2p_ip_alloc(station.sm, ip), -1);
}

} // namespace

} // namespace wpa_keysm_test
