// The nl80211 back-end's commands as it builds them, read back under a policy of the test's
// own, and its answers to the kernel's errors: joins, keys, scans and the small operations.
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/drivers/driver_capa_text.h"
#include "wifi/drivers/nl80211/nl80211_suites.h"
#include "wifi/drivers/nl80211/testing/unit_driver.h"
#include "wifi/helpers/eloop.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace nl80211_ops_test {

namespace {

using nl80211_test::kernel_message;
using nl80211_test::SentCommand;
using nl80211_test::UnitDriver;

// The peer in all these tests. The 0x02 in the first byte marks a locally administered unicast
// address.
const uint8_t AP[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t SSID[] = {'p', 'r', 'i', 'n', 't'};

// The test's own reading of the attributes this file checks.
struct Parsed {
    // The entries point into the bytes of the command, so that command must outlive the Parsed
    // made from it.
    nlattr* tb[NL80211_ATTR_MAX + 1];
    explicit Parsed(SentCommand* command) {
        // The table is filled on first use and shared afterwards. Types not listed stay
        // unspecified and pass unchecked. For the listed ones libnl asks for at least the type's
        // size, so a list of several suites also passes as NLA_U32, and u32() then reads its first
        // entry.
        static nla_policy policy[NL80211_ATTR_MAX + 1];
        static bool ready = false;
        if (!ready) {
            for (int attr : {NL80211_ATTR_AUTH_TYPE, NL80211_ATTR_WPA_VERSIONS,
                             NL80211_ATTR_CIPHER_SUITES_PAIRWISE, NL80211_ATTR_CIPHER_SUITE_GROUP,
                             NL80211_ATTR_AKM_SUITES, NL80211_ATTR_WIPHY_FREQ, NL80211_ATTR_KEY_CIPHER,
                             NL80211_ATTR_KEY_TYPE, NL80211_ATTR_SCAN_FLAGS, NL80211_ATTR_IFTYPE})
                policy[attr].type = NLA_U32;
            for (int attr : {NL80211_ATTR_CONTROL_PORT_ETHERTYPE, NL80211_ATTR_REASON_CODE})
                policy[attr].type = NLA_U16;
            policy[NL80211_ATTR_KEY_IDX].type = NLA_U8;
            for (int attr : {NL80211_ATTR_KEY_DEFAULT_TYPES, NL80211_ATTR_KEYS, NL80211_ATTR_KEY,
                             NL80211_ATTR_SCAN_FREQUENCIES, NL80211_ATTR_SCAN_SSIDS})
                policy[attr].type = NLA_NESTED;
            ready = true;
        }
        auto* header = reinterpret_cast<nlmsghdr*>(command->bytes.data());
        // A fatal assertion cannot be used here, because it returns from the function and a
        // constructor does not allow that. A parse that fails is recorded and the test goes on.
        EXPECT_EQ(genlmsg_parse(header, 0, tb, NL80211_ATTR_MAX, policy), 0);
    }
    nlattr* operator[](int type) const { return tb[type]; }
    // A missing attribute gives a marker value instead of a crash, so a table row can expect
    // absence with a plain comparison. NONE in SecurityAttributes must stay equal to this marker.
    uint32_t u32(int type) const { return tb[type] ? nla_get_u32(tb[type]) : 0xDEADBEEF; }
};

// A plain open-system request for AP on 2437 MHz with no keys and no security suites; each test
// changes only the fields it is about. The pointers refer to constants of this file, so the result
// can be copied freely.
AssocParams connect_params() {
    AssocParams params{};
    params.bssid = AP;
    params.ssid = SSID;
    params.ssid_len = sizeof(SSID);
    params.freq.freq = 2437;
    params.bg_scan_period = -1;
    params.auth_alg = AUTH_ALG_OPEN;
    return params;
}

// Runs the connect path once for each set of algorithms and checks two separate outcomes: whether
// a CONNECT goes out at all, and whether it names an authentication type.
TEST(Nl80211Connect, AuthTypeOfTheRequestedAlgorithms) {
    // One algorithm gives its own type. Open, shared and LEAP in combination give no type, though
    // the command is still sent. FT does not count towards such a combination: shared with FT is
    // sent as shared key. An empty set, or SAE alone, fails before anything is sent.
    const struct {
        uint32_t algorithms;
        int sent_type; // -1: no attribute
        bool sent;
    } cases[] = {
        {AUTH_ALG_OPEN, NL80211_AUTHTYPE_OPEN_SYSTEM, true},
        {AUTH_ALG_SHARED, NL80211_AUTHTYPE_SHARED_KEY, true},
        {AUTH_ALG_LEAP, NL80211_AUTHTYPE_NETWORK_EAP, true},
        {AUTH_ALG_FT, NL80211_AUTHTYPE_FT, true},
        {AUTH_ALG_OPEN | AUTH_ALG_SHARED, -1, true},
        {AUTH_ALG_OPEN | AUTH_ALG_SHARED | AUTH_ALG_LEAP, -1, true},
        {AUTH_ALG_SHARED | AUTH_ALG_FT, NL80211_AUTHTYPE_SHARED_KEY, true},
        {0, -1, false},
        {AUTH_ALG_SAE, -1, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.algorithms);
        // The false argument selects the path where a single CONNECT does the whole job; the SME
        // path, with separate AUTHENTICATE and ASSOCIATE commands, is what true selects.
        UnitDriver unit(false);
        AssocParams params = connect_params();
        params.auth_alg = row.algorithms;
        int result = driver_nl80211_ops.start_association(unit.bss, &params);
        auto connects = unit.sent(NL80211_CMD_CONNECT);
        if (!row.sent) {
            EXPECT_EQ(result, -1);
            EXPECT_TRUE(connects.empty());
            continue;
        }
        EXPECT_EQ(result, 0);
        // Fatal, because the next line indexes the list.
        ASSERT_EQ(connects.size(), 1u);
        Parsed attrs(connects[0]);
        if (row.sent_type < 0)
            EXPECT_EQ(attrs[NL80211_ATTR_AUTH_TYPE], nullptr);
        else
            EXPECT_EQ(attrs.u32(NL80211_ATTR_AUTH_TYPE), uint32_t(row.sent_type));
        // These two are checked in every row that sends, since neither the frequency nor the
        // control port flag may depend on the algorithm.
        EXPECT_EQ(attrs.u32(NL80211_ATTR_WIPHY_FREQ), 2437u);
        EXPECT_NE(attrs[NL80211_ATTR_CONTROL_PORT], nullptr);
    }
}

// Checks that protocol, ciphers and key management reach the kernel as the right suite numbers,
// and that a value with no suite leaves its attribute out instead of sending zero.
TEST(Nl80211Connect, SecurityAttributes) {
    // The value Parsed::u32 returns for a missing attribute, so a NONE in a row means that the
    // attribute must be absent.
    constexpr uint32_t NONE = 0xDEADBEEF;
    // Versions is a bit set: 1 for WPA, 2 for RSN, and 3 in the row that allows both. Suites are
    // an OUI followed by a type, so TKIP as a cipher and PSK as key management are both
    // 0x000FAC02, told apart by the attribute they travel in. The WPA row expects the same OUI as
    // the RSN rows.
    const struct {
        const char* name;
        WpaProtoSet proto;
        WpaCipher pairwise;
        WpaCipher group;
        WpaKeyMgmt akm;
        bool group_not_used_capa;
        uint32_t versions, pairwise_suite, group_suite, akm_suite, ethertype;
    } cases[] = {
        {"wpa2-psk", WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::Psk, false, 2,
         0x000FAC04, 0x000FAC04, 0x000FAC02, NONE},
        {"wpa-psk-tkip", WpaProto::Wpa, WpaCipher::Tkip, WpaCipher::Tkip, WpaKeyMgmt::Psk, false, 1,
         0x000FAC02, 0x000FAC02, 0x000FAC02, NONE},
        {"both", WpaProto::Wpa | WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Tkip,
         WpaKeyMgmt::Ieee8021x, false, 3, 0x000FAC04, 0x000FAC02, 0x000FAC01, NONE},
        {"ft-psk", WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::FtPsk, false, 2,
         0x000FAC04, 0x000FAC04, 0x000FAC04, NONE},
        {"cckm", WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::Cckm, false, 2,
         0x000FAC04, 0x000FAC04, 0x00409600, NONE},
        {"suite-b", WpaProto::Rsn, WpaCipher::Gcmp, WpaCipher::Gcmp, WpaKeyMgmt::Ieee8021xSuiteB,
         false, 2, 0x000FAC08, 0x000FAC08, 0x000FAC0B, NONE},
        {"group-not-used-unknown", WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::GtkNotUsed,
         WpaKeyMgmt::Psk, false, 2, 0x000FAC04, NONE, 0x000FAC02, NONE},
        {"group-not-used-known", WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::GtkNotUsed,
         WpaKeyMgmt::Psk, true, 2, 0x000FAC04, 0x000FAC07, 0x000FAC02, NONE},
        {"wps-none", {}, WpaCipher::None, WpaCipher::None, WpaKeyMgmt::Wps, false, NONE, NONE,
         NONE, NONE, NONE},
        {"8021x-dynamic-wep", {}, WpaCipher::Wep104, WpaCipher::Wep104, WpaKeyMgmt::Ieee8021xNoWpa,
         false, NONE, 0x000FAC05, 0x000FAC05, NONE, 0x888E},
        {"8021x-no-cipher", {}, WpaCipher::None, WpaCipher::None, WpaKeyMgmt::Ieee8021xNoWpa, false,
         NONE, NONE, NONE, NONE, 0x888E},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // ASSOCIATE and CONNECT are built for different kinds of driver but must carry the same
        // security attributes, so each row runs through both.
        for (bool sme : {false, true}) {
            UnitDriver unit(sme);
            // An unused group cipher may be named only to a driver that knows the suite. With the
            // bit the row expects 0x000FAC07; without it the group attribute is left out and the
            // association still goes ahead.
            if (row.group_not_used_capa) unit.drv->capa.enc |= DriverEnc::GroupCipherNotUsed;
            AssocParams params = connect_params();
            params.wpa_proto = row.proto;
            params.pairwise_suite = row.pairwise;
            params.group_suite = row.group;
            params.key_mgmt_suite = row.akm;
            ASSERT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
            auto sent = unit.sent(sme ? NL80211_CMD_ASSOCIATE : NL80211_CMD_CONNECT);
            ASSERT_EQ(sent.size(), 1u);
            Parsed attrs(sent[0]);
            EXPECT_EQ(attrs.u32(NL80211_ATTR_WPA_VERSIONS), row.versions);
            EXPECT_EQ(attrs.u32(NL80211_ATTR_CIPHER_SUITES_PAIRWISE), row.pairwise_suite);
            EXPECT_EQ(attrs.u32(NL80211_ATTR_CIPHER_SUITE_GROUP), row.group_suite);
            EXPECT_EQ(attrs.u32(NL80211_ATTR_AKM_SUITES), row.akm_suite);
            // Only the two rows with 802.1X and no WPA expect these attributes: the EAPOL
            // ethertype 0x888E, and the flag that keeps those frames unencrypted. They must appear
            // together or not at all.
            if (row.ethertype == NONE) {
                EXPECT_EQ(attrs[NL80211_ATTR_CONTROL_PORT_ETHERTYPE], nullptr);
                EXPECT_EQ(attrs[NL80211_ATTR_CONTROL_PORT_NO_ENCRYPT], nullptr);
            } else {
                ASSERT_NE(attrs[NL80211_ATTR_CONTROL_PORT_ETHERTYPE], nullptr);
                EXPECT_EQ(nla_get_u16(attrs[NL80211_ATTR_CONTROL_PORT_ETHERTYPE]), row.ethertype);
                EXPECT_NE(attrs[NL80211_ATTR_CONTROL_PORT_NO_ENCRYPT], nullptr);
            }
        }
    }
}

// A kernel that still holds a connection answers CONNECT with -EALREADY. The driver must drop that
// connection, try again, and hide the disconnection it caused from the upper layer.
TEST(Nl80211Connect, AlreadyConnectedDisconnectsAndConnectsOnce) {
    UnitDriver unit(false);
    // Answers are used in order, one for each CONNECT: the first is refused and the second
    // accepted.
    unit.answer(NL80211_CMD_CONNECT, {-EALREADY, 0});
    AssocParams params = connect_params();
    EXPECT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
    // The total is checked as well as the order, so a further retry or a stray command fails the
    // test.
    ASSERT_EQ(unit.sent().size(), 3u);
    EXPECT_EQ(unit.sent()[0].cmd, NL80211_CMD_CONNECT);
    EXPECT_EQ(unit.sent()[1].cmd, NL80211_CMD_DISCONNECT);
    EXPECT_EQ(unit.sent()[2].cmd, NL80211_CMD_CONNECT);
    // Reason 2 is the standard code for an authentication that is no longer valid.
    EXPECT_EQ(nla_get_u16(unit.sent()[1].attr(NL80211_ATTR_REASON_CODE)), 2);
    // Set by the driver's own disconnect, so that the event the kernel sends back for it can be
    // recognised.
    EXPECT_TRUE(unit.drv->ignore_next_local_disconnect);
    // The echo of our own disconnection raises nothing; one from the access point does.
    nl_msg* echo = kernel_message(NL80211_CMD_DISCONNECT);
    nla_put_u32(echo, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    nla_put_u16(echo, NL80211_ATTR_REASON_CODE, 2);
    deliver(unit, echo);
    EXPECT_TRUE(unit.events().empty());
    nl_msg* from_ap = kernel_message(NL80211_CMD_DISCONNECT);
    nla_put_u32(from_ap, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    nla_put_u16(from_ap, NL80211_ATTR_REASON_CODE, 7);
    // This flag and the different reason code set the second event apart from the echo. It has to
    // be reported with reason 7 and as not locally generated.
    nla_put_flag(from_ap, NL80211_ATTR_DISCONNECTED_BY_AP);
    deliver(unit, from_ap);
    ASSERT_EQ(unit.events().size(), 1u);
    EXPECT_EQ(unit.events()[0].event, DriverEvent::DEAUTH);
    EXPECT_EQ(unit.events()[0].data.deauth_info.reason_code, 7);
    EXPECT_EQ(unit.events()[0].data.deauth_info.locally_generated, 0);
}

// If the disconnect fails as well, there is no point in a second CONNECT: the call returns -1
// after one attempt, which keeps the recovery from looping.
TEST(Nl80211Connect, AlreadyConnectedAndTheDisconnectFailsGivesUp) {
    UnitDriver unit(false);
    unit.answer(NL80211_CMD_CONNECT, {-EALREADY});
    unit.answer(NL80211_CMD_DISCONNECT, {-ENOTCONN});
    AssocParams params = connect_params();
    EXPECT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), -1);
    EXPECT_EQ(unit.sent(NL80211_CMD_CONNECT).size(), 1u);
}

// Follows one install_key call through its two messages: NEW_KEY, which hands over the key, and
// SET_KEY, which makes it a default and is sent only for some keys.
TEST(Nl80211Keys, InstallKeyAttributesAndDefaults) {
    const uint8_t KEY[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const uint8_t SEQ[6] = {1, 0, 0, 0, 0, 0};
    // A unicast address puts a MAC in the message; the broadcast address leaves it out and marks
    // the key as a multicast default. A peer's key with set_tx 0 is a group key received from that
    // peer: it is typed as such, except for WEP, and gets no SET_KEY.
    const struct {
        const char* name;
        KeyAlg alg;
        const uint8_t* addr;
        int index;
        int set_tx;
        bool mac, default_multicast, key_type_group;
        int set_key_types; // -1: no SET_KEY, else the default type flag
    } cases[] = {
        {"pairwise", KeyAlg::Ccmp, AP, 0, 1, true, false, false, NL80211_KEY_DEFAULT_TYPE_UNICAST},
        {"group-broadcast", KeyAlg::Ccmp, BROADCAST, 1, 1, false, true, false,
         NL80211_KEY_DEFAULT_TYPE_MULTICAST},
        {"group-of-peer", KeyAlg::Tkip, AP, 2, 0, true, false, true, -1},
        {"wep-group-of-peer", KeyAlg::Wep, AP, 2, 0, true, false, false, -1},
        {"igtk", KeyAlg::Bip, BROADCAST, 4, 1, false, true, false, NL80211_KEY_DEFAULT_TYPE_MULTICAST},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        UnitDriver unit;
        // The key goes to "lo" because install_key looks up a name other than the BSS's own, and
        // the loopback interface exists on any Linux machine.
        ASSERT_EQ(driver_nl80211_ops.install_key("lo", unit.bss, row.alg, row.addr, row.index,
                                                 row.set_tx, SEQ, sizeof SEQ, KEY, 16),
                  0);
        auto keys = unit.sent(NL80211_CMD_NEW_KEY);
        ASSERT_EQ(keys.size(), 1u);
        Parsed attrs(keys[0]);
        EXPECT_EQ(attrs[NL80211_ATTR_MAC] != nullptr, row.mac);
        EXPECT_EQ(attrs[NL80211_ATTR_KEY_DEFAULT_TYPES] != nullptr, row.default_multicast);
        if (row.default_multicast) {
            // The parser writes one entry more than the highest type it is given, so an array of
            // NUM entries goes with a limit of NUM - 1.
            nlattr* types[NUM_NL80211_KEY_DEFAULT_TYPES];
            ASSERT_EQ(nla_parse_nested(types, NUM_NL80211_KEY_DEFAULT_TYPES - 1,
                                       attrs[NL80211_ATTR_KEY_DEFAULT_TYPES], nullptr),
                      0);
            EXPECT_NE(types[NL80211_KEY_DEFAULT_TYPE_MULTICAST], nullptr);
        }
        EXPECT_EQ(attrs[NL80211_ATTR_KEY_TYPE] != nullptr, row.key_type_group);
        if (row.key_type_group) {
            EXPECT_EQ(attrs.u32(NL80211_ATTR_KEY_TYPE), uint32_t(NL80211_KEYTYPE_GROUP));
        }
        EXPECT_NE(attrs[NL80211_ATTR_KEY_SEQ], nullptr);
        EXPECT_EQ(nla_get_u8(attrs[NL80211_ATTR_KEY_IDX]), row.index);
        // Key bytes do not stay in the message.
        EXPECT_TRUE(keys[0]->cleared_after_sending());
        auto set_keys = unit.sent(NL80211_CMD_SET_KEY);
        // A key that is not made a default ends here; the checks below need a SET_KEY message.
        if (row.set_key_types < 0) {
            EXPECT_TRUE(set_keys.empty());
            continue;
        }
        ASSERT_EQ(set_keys.size(), 1u);
        Parsed set(set_keys[0]);
        // The integrity group key, algorithm Bip at index 4, protects management frames and has
        // its own default attribute. The other algorithms share the ordinary one.
        EXPECT_NE(set[row.alg == KeyAlg::Bip ? NL80211_ATTR_KEY_DEFAULT_MGMT : NL80211_ATTR_KEY_DEFAULT],
                  nullptr);
        nlattr* types[NUM_NL80211_KEY_DEFAULT_TYPES];
        ASSERT_NE(set[NL80211_ATTR_KEY_DEFAULT_TYPES], nullptr);
        ASSERT_EQ(nla_parse_nested(types, NUM_NL80211_KEY_DEFAULT_TYPES - 1,
                                   set[NL80211_ATTR_KEY_DEFAULT_TYPES], nullptr),
                  0);
        EXPECT_NE(types[row.set_key_types], nullptr);
    }
}

// Covers the two ways an interface is addressed, for both installing a key and reading its
// sequence number.
TEST(Nl80211Keys, KeysGoToTheBssByItsIndexAndToOtherInterfacesByName) {
    // The unit's BSS is "wlan0" with an index no interface of the machine has: a key for it
    // goes there without a lookup by name; another interface's (lo, index 1) by its name.
    const uint8_t KEY[16] = {};
    const struct {
        const char* ifname;
        uint32_t ifindex;
    } cases[] = {{"wlan0", uint32_t(nl80211_test::UNIT_IFINDEX)}, {"lo", 1}};
    for (const auto& row : cases) {
        SCOPED_TRACE(row.ifname);
        UnitDriver unit;
        // Guards the premise of the first row: if the unit's BSS had another name, that row would
        // go through the name lookup and test something else.
        ASSERT_STREQ(unit.bss->ifname, "wlan0");
        ASSERT_EQ(driver_nl80211_ops.install_key(row.ifname, unit.bss, KeyAlg::Ccmp, AP, 0, 1,
                                                 nullptr, 0, KEY, sizeof KEY),
                  0);
        auto keys = unit.sent(NL80211_CMD_NEW_KEY);
        ASSERT_EQ(keys.size(), 1u);
        EXPECT_EQ(Parsed(keys[0]).u32(NL80211_ATTR_IFINDEX), row.ifindex);
        uint8_t seq[6];
        // The result and seq are not looked at, because no reply has been set up; only the index
        // in the request matters here.
        driver_nl80211_ops.key_seqnum_get(row.ifname, unit.bss, AP, 0, seq);
        auto gets = unit.sent(NL80211_CMD_GET_KEY);
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(Parsed(gets[0]).u32(NL80211_ATTR_IFINDEX), row.ifindex);
    }
}

// Algorithm None asks for a deletion. The aim is that the key is gone, so answers saying that the
// key or the link does not exist count as success, while another error such as -EINVAL comes back
// unchanged.
TEST(Nl80211Keys, DeletesTheKernelDoesNotHaveSucceedAndUnknownAlgorithmsFail) {
    const struct {
        int answer;
        int result;
    } deletes[] = {{0, 0}, {-ENOENT, 0}, {-ENOLINK, 0}, {-EINVAL, -EINVAL}};
    for (const auto& row : deletes) {
        SCOPED_TRACE(row.answer);
        UnitDriver unit;
        unit.answer(NL80211_CMD_DEL_KEY, {row.answer});
        EXPECT_EQ(driver_nl80211_ops.install_key("lo", unit.bss, KeyAlg::None, AP, 0, 0, nullptr, 0,
                                                 nullptr, 0),
                  row.result);
    }
    UnitDriver unit;
    const uint8_t PMK[32] = {};
    // This unit's driver does not take a PMK, so the call must fail before a message is built:
    // nothing is sent, and the key does not leave the process.
    EXPECT_LT(driver_nl80211_ops.install_key("lo", unit.bss, KeyAlg::Pmk, nullptr, 0, 0, nullptr, 0,
                                             PMK, 32),
              0);
    EXPECT_TRUE(unit.sent().empty());
}

// Each block uses its own UnitDriver, so the messages looked at belong to that one request.
// Together they cover the commands that embed key material in different ways.
TEST(Nl80211Keys, KeyCarryingMessagesAreClearedOnceSent) {
    const uint8_t WEP[5] = {0x11, 0x22, 0x33, 0x44, 0x55};
    const uint8_t KEK[16] = {7}, KCK[16] = {8}, REPLAY[8] = {9};
    // CONNECT and JOIN_IBSS with static WEP keys, AUTHENTICATE with the transmit key,
    // rekey offload.
    {
        UnitDriver unit(false);
        AssocParams params = connect_params();
        params.wep_key[0] = WEP;
        params.wep_key_len[0] = 5;
        ASSERT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
        ASSERT_EQ(unit.sent(NL80211_CMD_CONNECT).size(), 1u);
        EXPECT_TRUE(unit.sent(NL80211_CMD_CONNECT)[0]->cleared_after_sending());
        // The attribute is still found although the message was wiped, because the recorded bytes
        // are those that were sent. It proves that the message checked above did hold a key.
        EXPECT_NE(Parsed(unit.sent(NL80211_CMD_CONNECT)[0])[NL80211_ATTR_KEYS], nullptr);
    }
    {
        UnitDriver unit;
        AssocParams params = connect_params();
        params.mode = ASSOC_MODE_IBSS;
        params.wep_key[1] = WEP;
        params.wep_key_len[1] = 5;
        // The transmit index points at the slot filled just above, slot 1 and not 0, so a join
        // that looked only at the first slot would carry no key.
        params.wep_tx_keyidx = 1;
        ASSERT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
        ASSERT_EQ(unit.sent(NL80211_CMD_JOIN_IBSS).size(), 1u);
        EXPECT_TRUE(unit.sent(NL80211_CMD_JOIN_IBSS)[0]->cleared_after_sending());
    }
    {
        UnitDriver unit;
        AuthParams params{};
        params.bssid = AP;
        params.freq = 2412;
        params.ssid = SSID;
        params.ssid_len = sizeof SSID;
        params.auth_alg = AUTH_ALG_SHARED;
        params.wep_key[0] = WEP;
        params.wep_key_len[0] = 5;
        ASSERT_EQ(driver_nl80211_ops.auth_send(unit.bss, &params), 0);
        ASSERT_EQ(unit.sent(NL80211_CMD_AUTHENTICATE).size(), 1u);
        EXPECT_TRUE(unit.sent(NL80211_CMD_AUTHENTICATE)[0]->cleared_after_sending());
        // Shared-key authentication puts the WEP key into two messages, the AUTHENTICATE itself
        // and the NEW_KEY that installs it, and both have to be wiped.
        EXPECT_TRUE(unit.sent(NL80211_CMD_NEW_KEY)[0]->cleared_after_sending());
    }
    {
        UnitDriver unit;
        driver_nl80211_ops.rekey_offload_set(unit.bss, KEK, 16, KCK, 16, REPLAY);
        ASSERT_EQ(unit.sent(NL80211_CMD_SET_REKEY_OFFLOAD).size(), 1u);
        EXPECT_TRUE(unit.sent(NL80211_CMD_SET_REKEY_OFFLOAD)[0]->cleared_after_sending());
    }
    // A message without keys stays as it was.
    UnitDriver unit;
    AssocParams params = connect_params();
    ASSERT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
    EXPECT_FALSE(unit.sent(NL80211_CMD_ASSOCIATE)[0]->cleared_after_sending());
}

// One -EOPNOTSUPP is remembered for the driver, so the second identical call sends nothing and the
// count stays at one.
TEST(Nl80211Keys, RekeyOffloadStopsForGoodOnNotSupported) {
    UnitDriver unit;
    const uint8_t KEK[16] = {}, KCK[16] = {}, REPLAY[8] = {};
    unit.answer(NL80211_CMD_SET_REKEY_OFFLOAD, {-EOPNOTSUPP});
    driver_nl80211_ops.rekey_offload_set(unit.bss, KEK, 16, KCK, 16, REPLAY);
    driver_nl80211_ops.rekey_offload_set(unit.bss, KEK, 16, KCK, 16, REPLAY);
    EXPECT_EQ(unit.sent(NL80211_CMD_SET_REKEY_OFFLOAD).size(), 1u);
}

// An open-system request on 2437 MHz. The elements are only pointed to, so the caller's array must
// live until auth_send has returned; null with length 0 is a request without elements.
AuthParams auth_params(const uint8_t* ie, size_t ie_len) {
    AuthParams params{};
    params.bssid = AP;
    params.freq = 2437;
    params.ssid = SSID;
    params.ssid_len = sizeof SSID;
    params.auth_alg = AUTH_ALG_OPEN;
    params.ie = ie;
    params.ie_len = ie_len;
    return params;
}

// Follows the whole recovery when the kernel has no entry for the BSS: save the request, scan its
// one channel, retry when the scan ends, and report a timeout if the retry fails too.
TEST(Nl80211Auth, UnknownBssIsScannedForOnceThenTimedOut) {
    UnitDriver unit;
    const uint8_t IE[] = {0xdd, 0x03, 0x00, 0x50, 0xf2};
    // One refusal for the first attempt and one for the retry.
    unit.answer(NL80211_CMD_AUTHENTICATE, {-ENOENT, -ENOENT});
    AuthParams params = auth_params(IE, sizeof IE);
    // The call succeeds although the kernel refused, because the authentication is still under
    // way: the scan and the retry follow.
    EXPECT_EQ(driver_nl80211_ops.auth_send(unit.bss, &params), 0);
    auto scans = unit.sent(NL80211_CMD_TRIGGER_SCAN);
    ASSERT_EQ(scans.size(), 1u);
    nlattr* freqs = scans[0]->attr(NL80211_ATTR_SCAN_FREQUENCIES);
    ASSERT_NE(freqs, nullptr);
    std::vector<uint32_t> scanned;
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, freqs, remaining) scanned.push_back(nla_get_u32(entry));
    // Scanning just the requested frequency keeps the delay short; a full scan would visit
    // channels where this BSS cannot be.
    EXPECT_EQ(scanned, std::vector<uint32_t>{2437});
    EXPECT_TRUE(unit.drv->scan_for_auth);
    // The elements must have been saved, since the retry runs after auth_send has returned and the
    // caller's buffer may be gone.
    EXPECT_EQ(unit.drv->auth_retry.ie_len, sizeof IE);
    // The scan's end retries, not reports; the retry's failure is the authentication's timeout.
    nl_msg* done = kernel_message(NL80211_CMD_NEW_SCAN_RESULTS);
    nla_put_u32(done, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    deliver(unit, done);
    // The scan served the authentication and nobody asked for it, so its end must not look like
    // scan results to the upper layer.
    EXPECT_EQ(unit.find(DriverEvent::SCAN_RESULTS), nullptr);
    EXPECT_EQ(unit.sent(NL80211_CMD_AUTHENTICATE).size(), 2u);
    const nl80211_test::Reported* timeout = unit.find(DriverEvent::AUTH_TIMED_OUT);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(0, memcmp(timeout->data.timeout_event.addr, AP, 6));
    // The saved parameters are gone, and nothing is left of them.
    const AuthRetryParams zero{};
    // Comparing the whole record with zeros also covers the pointer to the saved elements, so
    // neither a dangling pointer nor an old length can remain.
    EXPECT_EQ(0, memcmp(&unit.drv->auth_retry, &zero, sizeof zero));
    // Still one scan: the retry's -ENOENT must not start another, or an absent access point would
    // keep the driver scanning without end.
    EXPECT_EQ(unit.sent(NL80211_CMD_TRIGGER_SCAN).size(), 1u);
}

// Two requests fail in a row with no scan end between them. The saved copy must be that of the
// second, or the retry would send the elements of a request the caller has given up.
TEST(Nl80211Auth, ASecondUnknownBssReplacesTheSavedParameters) {
    UnitDriver unit;
    const uint8_t FIRST[] = {0xdd, 0x01, 0xaa};
    const uint8_t SECOND[] = {0xdd, 0x02, 0xbb, 0xcc};
    unit.answer(NL80211_CMD_AUTHENTICATE, {-ENOENT, -ENOENT});
    AuthParams params = auth_params(FIRST, sizeof FIRST);
    ASSERT_EQ(driver_nl80211_ops.auth_send(unit.bss, &params), 0);
    params = auth_params(SECOND, sizeof SECOND);
    ASSERT_EQ(driver_nl80211_ops.auth_send(unit.bss, &params), 0);
    // The lengths differ, 3 and 4 bytes, so a stale length shows here, and the fatal check keeps
    // the comparison below inside the buffer.
    ASSERT_EQ(unit.drv->auth_retry.ie_len, sizeof SECOND);
    EXPECT_EQ(0, memcmp(unit.drv->auth_retry.ie, SECOND, sizeof SECOND));
}

// Here the kernel still holds an old authentication. The driver ends it, sends the request again
// within the same call, and expects one deauthentication event of its own making.
TEST(Nl80211Auth, AlreadyAuthenticatedDeauthenticatesAndSendsAgain) {
    UnitDriver unit;
    unit.answer(NL80211_CMD_AUTHENTICATE, {-EALREADY, 0});
    AuthParams params = auth_params(nullptr, 0);
    EXPECT_EQ(driver_nl80211_ops.auth_send(unit.bss, &params), 0);
    ASSERT_EQ(unit.sent(NL80211_CMD_DEAUTHENTICATE).size(), 1u);
    EXPECT_EQ(unit.sent(NL80211_CMD_AUTHENTICATE).size(), 2u);
    EXPECT_TRUE(unit.drv->ignore_deauth_event);
    // The deauthentication's echo is taken for ours.
    std::vector<uint8_t> frame =
        nl80211_test::mgmt_frame(0x00C0, AP, unit.bss->addr, AP, {0x02, 0x00});
    // The frame above has frame control 0x00C0, a deauthentication, with our own address as its
    // source and reason 2 in little-endian order.
    nl_msg* echo = kernel_message(NL80211_CMD_DEAUTHENTICATE);
    nla_put_u32(echo, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    nla_put(echo, NL80211_ATTR_FRAME, int(frame.size()), frame.data());
    deliver(unit, echo);
    EXPECT_EQ(unit.find(DriverEvent::DEAUTH), nullptr);
    // The mark is used up by one event. Left set, it would swallow the next deauthentication,
    // which could be a real one from the access point.
    EXPECT_FALSE(unit.drv->ignore_deauth_event);
}

// Until the driver has seen the kernel announce the end of a scan, it waits a short time;
// afterwards it can rely on the event and allows a longer one.
TEST(Nl80211Scan, TimeoutIsTenSecondsUntilTheKernelReportsScanEnds) {
    UnitDriver unit;
    ScanParams params{};
    // Takes the pending timer out of the event loop and returns its remaining time rounded up to
    // whole seconds, so 9 s and 999000 us count as 10. Because the timer is removed, the second
    // reading can only find the one armed by the second scan.
    auto armed = [&]() -> long {
        OsTime remaining{};
        EXPECT_EQ(eloop_take_timeout(nl80211_scan_timeout, unit.drv, unit.drv->ctx, &remaining), 1);
        return long(remaining.sec + (remaining.usec > 0 ? 1 : 0));
    };
    ASSERT_EQ(driver_nl80211_ops.scan_start(unit.bss, &params), 0);
    long first = armed();
    // A range and not an exact value, since some time passes between arming and reading.
    EXPECT_GT(first, 5);
    EXPECT_LE(first, 10);
    nl_msg* done = kernel_message(NL80211_CMD_NEW_SCAN_RESULTS);
    nla_put_u32(done, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    // This first scan end is what changes the timeout: 10 seconds before it, 30 after it.
    deliver(unit, done);
    ASSERT_EQ(driver_nl80211_ops.scan_start(unit.bss, &params), 0);
    long later = armed();
    EXPECT_GT(later, 25);
    EXPECT_LE(later, 30);
}

// When the timer fires, the driver asks the kernel to abort. If that is accepted, the kernel will
// announce the end itself, so reporting now would report it twice. If abort is not supported, the
// driver reports results on its own so that the caller does not wait for ever.
TEST(Nl80211Scan, TimeoutAbortsOrReportsResultsWithoutARecord) {
    for (int abort_answer : {0, -EOPNOTSUPP}) {
        SCOPED_TRACE(abort_answer);
            UnitDriver unit;
        unit.answer(NL80211_CMD_ABORT_SCAN, {abort_answer});
        nl80211_scan_timeout(unit.drv, unit.drv->ctx);
        EXPECT_EQ(unit.sent(NL80211_CMD_ABORT_SCAN).size(), 1u);
        const nl80211_test::Reported* results = unit.find(DriverEvent::SCAN_RESULTS);
        if (abort_answer == 0) {
            EXPECT_EQ(results, nullptr);
        } else {
            ASSERT_NE(results, nullptr);
            // The event carries no data because no kernel message lies behind it.
            EXPECT_FALSE(results->has_data);
        }
        }
}

// Checks the translation of a full scan request, and the change of owner of the filter list.
TEST(Nl80211Scan, RequestAttributesAndTheFilterSsidsTakenOver) {
    UnitDriver unit;
    // The low-priority flag is passed on only to a driver known to support it, so the capability
    // is set by hand.
    unit.drv->have_low_prio_scan = true;
    ScanParams params{};
    params.ssids[0] = {SSID, sizeof SSID};
    // A zero-length SSID is the wildcard and must be sent as an empty entry, not skipped; the
    // lengths checked below are therefore 5 and 0.
    params.ssids[1] = {nullptr, 0};
    params.num_ssids = 2;
    // The list ends with a zero, which must not reach the kernel as a frequency.
    int freqs[] = {2412, 5180, 0};
    params.freqs = freqs;
    // Allocated with calloc because the driver takes the list over and releases it with free.
    auto* filters = static_cast<ScanFilterSsid*>(calloc(1, sizeof(ScanFilterSsid)));
    memcpy(filters->ssid, SSID, sizeof SSID);
    filters->ssid_len = sizeof SSID;
    params.filter_ssids = filters;
    params.num_filter_ssids = 1;
    params.flags = ScanFlag::OnlyNew | ScanFlag::LowPriority | ScanFlag::P2pProbe;
    ASSERT_EQ(driver_nl80211_ops.scan_start(unit.bss, &params), 0);
    // The caller's pointer is cleared as the driver takes the list, so that the two cannot both
    // free it.
    EXPECT_EQ(params.filter_ssids, nullptr);
    EXPECT_EQ(unit.drv->filter_ssids, filters);
    SentCommand* scan = unit.sent(NL80211_CMD_TRIGGER_SCAN)[0];
    Parsed attrs(scan);
    EXPECT_EQ(attrs.u32(NL80211_ATTR_SCAN_FLAGS),
              uint32_t(NL80211_SCAN_FLAG_FLUSH | NL80211_SCAN_FLAG_LOW_PRIORITY));
    // The P2P flag has no bit in the scan flags; it appears as this separate attribute, which
    // keeps the probes off the CCK rates.
    EXPECT_NE(attrs[NL80211_ATTR_TX_NO_CCK_RATE], nullptr);
    std::vector<size_t> ssid_lengths;
    nlattr* entry;
    int remaining;
    nla_for_each_nested(entry, attrs[NL80211_ATTR_SCAN_SSIDS], remaining)
        ssid_lengths.push_back(size_t(nla_len(entry)));
    EXPECT_EQ(ssid_lengths, (std::vector<size_t>{sizeof SSID, 0}));
    std::vector<uint32_t> scanned;
    nla_for_each_nested(entry, attrs[NL80211_ATTR_SCAN_FREQUENCIES], remaining)
        scanned.push_back(nla_get_u32(entry));
    EXPECT_EQ(scanned, (std::vector<uint32_t>{2412, 5180}));
}

// Some drivers cannot scan in AP mode. The first trigger is refused, the driver switches to
// station mode and the second is accepted; the end of the scan has to bring AP mode back.
TEST(Nl80211Scan, AccessPointScansInStationModeAndComesBack) {
    UnitDriver unit;
    unit.drv->started_for_ap = true;
    unit.drv->nlmode = NL80211_IFTYPE_AP;
    unit.answer(NL80211_CMD_TRIGGER_SCAN, {-EOPNOTSUPP, 0});
    ScanParams params{};
    ASSERT_EQ(driver_nl80211_ops.scan_start(unit.bss, &params), 0);
    EXPECT_EQ(unit.drv->nlmode, NL80211_IFTYPE_STATION);
    // Holds the mode to return to while the scan runs; UNSPECIFIED, checked further down, means
    // nothing is waiting to be restored.
    EXPECT_EQ(unit.drv->ap_scan_as_station, NL80211_IFTYPE_AP);
    nl_msg* done = kernel_message(NL80211_CMD_NEW_SCAN_RESULTS);
    nla_put_u32(done, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    deliver(unit, done);
    EXPECT_EQ(unit.drv->nlmode, NL80211_IFTYPE_AP);
    EXPECT_EQ(unit.drv->ap_scan_as_station, NL80211_IFTYPE_UNSPECIFIED);
    ASSERT_NE(unit.find(DriverEvent::SCAN_RESULTS), nullptr);
}

// A GET_SCAN reply for one BSS.
nl_msg* bss_reply(const uint8_t* bssid, const std::vector<uint8_t>& ies, uint32_t age,
                  bool associated, int freq = 2437) {
    // Builds the message by hand so that a test can choose address, elements, age and association
    // one by one. Signal and both timestamps are the same in each reply.
    nl_msg* msg = kernel_message(NL80211_CMD_NEW_SCAN_RESULTS);
    nlattr* bss = nla_nest_start(msg, NL80211_ATTR_BSS);
    nla_put(msg, NL80211_BSS_BSSID, 6, bssid);
    nla_put_u32(msg, NL80211_BSS_FREQUENCY, uint32_t(freq));
    // In hundredths of a dBm: -5500 stands for -55 dBm. The attribute is unsigned, so the negative
    // value travels as its bit pattern.
    nla_put_u32(msg, NL80211_BSS_SIGNAL_MBM, uint32_t(-5500));
    nla_put_u32(msg, NL80211_BSS_SEEN_MS_AGO, age);
    nla_put_u64(msg, NL80211_BSS_TSF, 1000);
    // Different from the 1000 above, so the result shows which of the two timestamps was taken.
    nla_put_u64(msg, NL80211_BSS_BEACON_TSF, 2000);
    // Without elements the attribute is left out altogether, which gives an entry with no SSID
    // element.
    if (!ies.empty()) nla_put(msg, NL80211_BSS_INFORMATION_ELEMENTS, int(ies.size()), ies.data());
    if (associated) nla_put_u32(msg, NL80211_BSS_STATUS, NL80211_BSS_STATUS_ASSOCIATED);
    nla_nest_end(msg, bss);
    return msg;
}

// Feeds one scan dump through the merging of duplicates, the noise lookup, the check for a stale
// association and the SSID filter.
TEST(Nl80211ScanResults, DuplicatesFiltersNoiseAndTheStaleAssociation) {
    const uint8_t OTHER[6] = {0x02, 0x99, 0, 0, 0, 1};
    // An SSID element: identifier 0, length 5, then the five letters.
    const std::vector<uint8_t> PRINT = {0, 5, 'p', 'r', 'i', 'n', 't'};
    const std::vector<uint8_t> LONGER = {0, 6, 'p', 'r', 'i', 'n', 't', 's'};
    UnitDriver unit;
    // Six replies become four results. The AP pair keeps the associated entry although it is
    // older, 300 ms against 100. The first OTHER pair keeps the newer, 200 against 500. The longer
    // SSID and the entry without one stay separate.
    unit.replies(NL80211_CMD_GET_SCAN, [&](std::vector<nl_msg*>* replies) {
        replies->push_back(bss_reply(AP, PRINT, 300, true));     // associated, older
        replies->push_back(bss_reply(AP, PRINT, 100, false));    // newer, not associated: loses
        replies->push_back(bss_reply(OTHER, PRINT, 500, false));
        replies->push_back(bss_reply(OTHER, PRINT, 200, false)); // newer: wins
        replies->push_back(bss_reply(OTHER, LONGER, 50, false)); // another SSID: kept apart
        replies->push_back(bss_reply(OTHER, {}, 10, false));     // no SSID element
    });
    unit.replies(NL80211_CMD_GET_SURVEY, [](std::vector<nl_msg*>* replies) {
        nl_msg* msg = kernel_message(NL80211_CMD_NEW_SURVEY_RESULTS);
        nlattr* survey = nla_nest_start(msg, NL80211_ATTR_SURVEY_INFO);
        nla_put_u32(msg, NL80211_SURVEY_INFO_FREQUENCY, 2437);
        // The noise is a signed value in an unsigned byte: -92 is sent as 164 and must be read
        // back as negative. The survey's frequency matches that of the replies, which is how the
        // two are joined.
        nla_put_u8(msg, NL80211_SURVEY_INFO_NOISE, uint8_t(-92));
        nla_nest_end(msg, survey);
        replies->push_back(msg);
    });
    ScanResults* results = driver_nl80211_ops.scan_results_fetch(unit.bss);
    ASSERT_NE(results, nullptr);
    ASSERT_EQ(results->num, 4u);
    EXPECT_EQ(results->res[0]->age, 300u);
    EXPECT_TRUE(results->res[0]->flags & SCAN_ASSOCIATED);
    EXPECT_EQ(results->res[1]->age, 200u);
    EXPECT_EQ(results->res[2]->age, 50u);
    EXPECT_EQ(results->res[0]->level, -55);
    EXPECT_EQ(results->res[0]->tsf, 2000u);
    EXPECT_EQ(results->res[0]->noise, -92);
    EXPECT_FALSE(results->res[0]->flags & SCAN_NOISE_INVALID);
    EXPECT_TRUE(results->res[0]->flags & SCAN_LEVEL_DBM);
    // The kernel keeps an association the driver does not: it is ended in the kernel only.
    auto deauths = unit.sent(NL80211_CMD_DEAUTHENTICATE);
    // The dump marks AP as associated while this unit has no association, so one deauthentication
    // is sent. Its local flag means that no frame goes out over the air.
    ASSERT_EQ(deauths.size(), 1u);
    EXPECT_NE(deauths[0]->attr(NL80211_ATTR_LOCAL_STATE_CHANGE), nullptr);
    EXPECT_EQ(0, memcmp(nla_data(deauths[0]->attr(NL80211_ATTR_MAC)), AP, 6));
    scan_results_free(results);

    // With filter SSIDs, entries without an SSID element and other SSIDs are dropped.
    unit.drv->filter_ssids = static_cast<ScanFilterSsid*>(calloc(1, sizeof(ScanFilterSsid)));
    memcpy(unit.drv->filter_ssids->ssid, "print", 5);
    unit.drv->filter_ssids->ssid_len = 5;
    unit.drv->num_filter_ssids = 1;
    results = driver_nl80211_ops.scan_results_fetch(unit.bss);
    ASSERT_NE(results, nullptr);
    // The same six replies are merged again, and two remain: the AP entry and the OTHER entry with
    // the exact SSID. The match covers the full length, so the longer name does not pass on its
    // first five letters.
    EXPECT_EQ(results->num, 2u);
    scan_results_free(results);
}

// Each row applies one parameter string to a fresh unit and checks all the switches, so a word
// that changes a flag it should leave alone is noticed too. The empty string shows the starting
// state.
TEST(Nl80211Small, ApplyParamsWords) {
    const struct {
        const char* text;
        bool sme, force_connect, p2p_concurrent, bss_selection, offchannel, use_monitor;
    } cases[] = {
        {"", true, false, false, false, true, false},
        {"force_connect_cmd=1", false, true, false, false, true, false},
        {"use_p2p_group_interface=1 use_monitor=1", true, false, true, false, true, true},
        {"force_bss_selection=1 no_offchannel_tx=1", true, false, false, true, false, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        UnitDriver unit;
        // Set beforehand so that the last row can show it being removed; on a unit without the
        // flag its absence would prove nothing.
        unit.drv->capa.flags |= DriverFlag::OffchannelTx;
        EXPECT_EQ(driver_nl80211_ops.apply_params(unit.bss, row.text), 0);
        const BitSet<DriverFlag> flags = unit.drv->capa.flags;
        EXPECT_EQ(flags.has(DriverFlag::Sme), row.sme);
        EXPECT_EQ(unit.drv->force_connect_cmd, row.force_connect);
        EXPECT_EQ(flags.has(DriverFlag::P2pConcurrent), row.p2p_concurrent);
        // One word turns on two flags, and both are compared with the same column.
        EXPECT_EQ(flags.has(DriverFlag::P2pMgmtAndNonP2p), row.p2p_concurrent);
        EXPECT_EQ(flags.has(DriverFlag::BssSelection), row.bss_selection);
        EXPECT_EQ(flags.has(DriverFlag::OffchannelTx), row.offchannel);
        // The two are opposites: without off-channel transmission the driver has to fall back on
        // remain-on-channel.
        EXPECT_EQ(unit.drv->use_roc_for_offchannel_tx, !row.offchannel);
        EXPECT_EQ(unit.drv->use_monitor, row.use_monitor);
    }
}

// The text is built from whole pieces, and one that does not fit is left out instead of being cut
// in the middle.
TEST(Nl80211Small, StatusTextWritesWholePiecesOnly) {
    UnitDriver unit;
    unit.drv->associated = true;
    unit.drv->scan_state = ScanState::SchedScanResults;
    char tiny[10];
    // The first line, ifindex=7777 with its newline, needs 13 characters, so nothing fits into 10
    // and the length is 0.
    EXPECT_EQ(driver_nl80211_ops.status_text(unit.bss, tiny, sizeof tiny), 0);
    char text[4096];
    int length = driver_nl80211_ops.status_text(unit.bss, text, sizeof text);
    ASSERT_GT(length, 0);
    std::string status(text, size_t(length));
    // A search from the end limited to position 0 tests for a prefix, so this also fixes the order
    // of the first two lines.
    EXPECT_EQ(status.rfind("ifindex=7777\nifname=wlan0\n", 0), 0u) << status;
    EXPECT_NE(status.find("scan_state=SCHED_SCAN_RESULTS\n"), std::string::npos);
    EXPECT_NE(status.find("associated=1\n"), std::string::npos);
    EXPECT_NE(status.find("capa.flags=0x20\n"), std::string::npos);
    EXPECT_NE(status.find("capa.max_sched_scan_plan_iterations=0\n"), std::string::npos);
    // A buffer that ends inside the driver part keeps the BSS part and nothing after it.
    char partial[120];
    length = driver_nl80211_ops.status_text(unit.bss, partial, sizeof partial);
    std::string cut(partial, size_t(length));
    EXPECT_EQ(cut.find("phyname="), std::string::npos);
    // The BSS part contains the frequency and fits into 120 bytes, while the driver part, which
    // holds phyname, does not.
    EXPECT_NE(cut.find("freq=0\n"), std::string::npos);
}

// Before an association both queries fail with -1. Sending the request is not enough to change
// that; the test first delivers the access point's answer.
TEST(Nl80211Small, QueriesFollowTheAssociation) {
    UnitDriver unit;
    uint8_t bssid[6];
    uint8_t ssid[32];
    EXPECT_EQ(driver_nl80211_ops.query_bssid(unit.bss, bssid), -1);
    EXPECT_EQ(driver_nl80211_ops.query_ssid(unit.bss, ssid), -1);
    AssocParams params = connect_params();
    ASSERT_EQ(driver_nl80211_ops.start_association(unit.bss, &params), 0);
    std::vector<uint8_t> frame =
        nl80211_test::mgmt_frame(0x0010, unit.bss->addr, AP, AP, {0x11, 0x04, 0x00, 0x00, 0x01, 0xc0});
    // The frame above is an association response, frame control 0x0010, from AP to us. Its body
    // holds the capabilities, status 0 for success, and association id 1 with the two top bits
    // set.
    nl_msg* assoc = kernel_message(NL80211_CMD_ASSOCIATE);
    nla_put_u32(assoc, NL80211_ATTR_IFINDEX, nl80211_test::UNIT_IFINDEX);
    nla_put(assoc, NL80211_ATTR_FRAME, int(frame.size()), frame.data());
    deliver(unit, assoc);
    ASSERT_NE(unit.find(DriverEvent::ASSOC), nullptr);
    // The message carries no frequency attribute, so the value has to come from what the driver
    // itself knows about the association.
    EXPECT_EQ(unit.find(DriverEvent::ASSOC)->data.assoc_info.freq, 2437u);
    EXPECT_EQ(driver_nl80211_ops.query_bssid(unit.bss, bssid), 0);
    EXPECT_EQ(0, memcmp(bssid, AP, 6));
    // The return value is the length, 5 here; the SSID is not terminated, so callers must use it.
    EXPECT_EQ(driver_nl80211_ops.query_ssid(unit.bss, ssid), int(sizeof SSID));
    EXPECT_EQ(0, memcmp(ssid, SSID, sizeof SSID));
}

// The list holds pairs of an interface index and the reason it was entered, with -1 as a wildcard
// in lookups and removals.
TEST(Nl80211Modes, InterfaceIndexList) {
    UnitDriver unit;
    Nl80211Driver* drv = unit.drv;
    // Added twice on purpose: the same pair must take one slot, which the count below confirms.
    nl80211_if_index_add(drv, 5, -1);
    nl80211_if_index_add(drv, 5, -1);
    int pairs = 0;
    for (int i = 0; i < drv->num_if_indices; ++i)
        pairs += drv->if_indices[i] == 5;
    EXPECT_EQ(pairs, 1);
    // Sixteen more pairs, all with reason 5, bring the total to 17. That is more than the built-in
    // arrays hold, so the list has to move to allocated memory and keep its earlier entries.
    for (int index = 100; index < 116; ++index)
        nl80211_if_index_add(drv, index, 5);
    EXPECT_EQ(drv->num_if_indices, 17);
    EXPECT_NE(drv->if_indices, drv->default_if_indices);
    EXPECT_TRUE(nl80211_if_index_have(drv, 5, -1));
    for (int index = 100; index < 116; ++index)
        EXPECT_TRUE(nl80211_if_index_have(drv, index, 5)) << index;
    // Index 100 is listed, but for reason 5, so asking for reason 6 finds nothing.
    EXPECT_FALSE(nl80211_if_index_have(drv, 100, 6));
    // Any index with reason 5 matches, yet one call removes one pair, the first found: 100 goes
    // and 101 stays.
    nl80211_if_index_remove(drv, -1, 5);
    EXPECT_FALSE(nl80211_if_index_have(drv, 100, -1));
    EXPECT_TRUE(nl80211_if_index_have(drv, 101, -1));
}

TEST(Nl80211Modes, WdsStationInterfaceNamesAreCutToFifteen) {
    UnitDriver unit;
    // Fourteen characters leave room for one more, because an interface name has at most 15 plus
    // the terminator. Of the suffix the driver appends, only the dot remains.
    os_strcpy_bounded(unit.bss->ifname, "wlan0-longname", sizeof unit.bss->ifname);
    char name[NL80211_IFNAME_SIZE];
    const uint8_t STATION[6] = {2, 0, 0, 0, 0, 9};
    driver_nl80211_ops.wds_sta_set(unit.bss, STATION, 123, 0, nullptr, name);
    EXPECT_STREQ(name, "wlan0-longname.");
    EXPECT_EQ(strlen(name), 15u);
}

} // namespace

} // namespace nl80211_ops_test
