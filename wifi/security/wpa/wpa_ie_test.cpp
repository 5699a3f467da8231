// The station's own element and the key data parser.
#include "wifi/security/wpa/wpa_ie.h"

#include "wifi/security/wpa/wpa_common.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

namespace wpa_ie_test {

using wifi_test::hex;
using wifi_test::to_hex;

namespace {

// Checks the element writer against exact bytes and the key data parser against hand-built input.
// The writer's cases run from a table, and each successful result is also fed to the element
// parser, so writer and parser must agree on selectors and layout. The key data tests cover one
// GTK followed by padding, a long run of mixed elements, and inputs at the edges of the length
// rules. The PMKID text here serves both as input and as the expected output.
const char* PMKID = "00112233445566778899aabbccddeeff";

// The room values sit on the boundary: 22, 40 and 24 bytes are just enough for the three forms,
// and 21, 39 and 23 must fail. The other failures have enough room but name a cipher or AKM that
// the writer refuses.
TEST(WpaOwnIe, Forms) {
    std::vector<uint8_t> pmkid = hex(PMKID);
    struct Case {
        const char* name;
        OwnIeParams params;
        size_t room;
        const char* expected; // empty: -1
    } cases[] = {
        {"rsn psk ccmp",
         {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::Psk},
         22,
         "30140100000fac040100000fac040100000fac020000"},
        {"rsn with pmkid",
         {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Tkip, WpaKeyMgmt::Ieee8021x, pmkid.data()},
         40,
         "30260100000fac020100000fac040100000fac0100000100"
         "00112233445566778899aabbccddeeff"},
        {"rsn with pmkid, one byte short",
         {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Tkip, WpaKeyMgmt::Ieee8021x, pmkid.data()},
         39,
         ""},
        {"rsn too small",
         {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::Psk},
         21,
         ""},
        {"wpa psk tkip",
         {WpaProto::Wpa, WpaCipher::Tkip, WpaCipher::Tkip, WpaKeyMgmt::Psk},
         24,
         "dd160050f20101000050f20201000050f20201000050f202"},
        {"wpa too small",
         {WpaProto::Wpa, WpaCipher::Tkip, WpaCipher::Tkip, WpaKeyMgmt::Psk},
         23,
         ""},
        {"wep group", {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Wep40, WpaKeyMgmt::Psk}, 22, ""},
        {"gtk-not-used pairwise",
         {WpaProto::Rsn, WpaCipher::GtkNotUsed, WpaCipher::Ccmp, WpaKeyMgmt::Psk},
         22,
         ""},
        {"rsn suite b 192",
         {WpaProto::Rsn, WpaCipher::Gcmp256, WpaCipher::Gcmp256, WpaKeyMgmt::Ieee8021xSuiteB192},
         22,
         "30140100000fac090100000fac090100000fac0c0000"},
        {"akm without selector",
         {WpaProto::Rsn, WpaCipher::Ccmp, WpaCipher::Ccmp, WpaKeyMgmt::PskSha256},
         22,
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The buffer has exactly the room under test, so the size passed to the writer is also the
        // real end of the memory.
        std::vector<uint8_t> buffer(c.room);
        int length = wpaie_make_own(c.params, buffer.data(), buffer.size());
        // No bytes are compared for a failing case; only the result counts.
        if (!*c.expected) {
            EXPECT_EQ(length, -1);
            continue;
        }
        // Stops the test before a negative length could be cast to size_t below.
        ASSERT_GT(length, 0);
        EXPECT_EQ(to_hex(buffer.data(), size_t(length)), c.expected);
        // The element reads back as what it says.
        WpaIeInfo info;
        ASSERT_EQ(wpaie_parse_any(buffer.data(), size_t(length), &info), 0);
        EXPECT_EQ(info.pairwise_cipher, c.params.pairwise_cipher);
        EXPECT_EQ(info.group_cipher, c.params.group_cipher);
        EXPECT_EQ(info.key_mgmt, c.params.key_mgmt);
    }
}

// The KDE's length byte 0x16 is 22: a 4-byte selector, then the 18 bytes that the parser reports
// as the GTK.
TEST(KdeParse, GtkThenPadding) {
    // GTK KDE (key id 1, 16-byte GTK), then padding: the walk stops at dd 00.
    std::vector<uint8_t> data = hex("dd16000fac010100 000102030405060708090a0b0c0d0e0f"
                                    "dd00 0000");
    KeyDataElements kde;
    ASSERT_EQ(kde_parse(data.data(), data.size(), &kde), 0);
    ASSERT_NE(kde.gtk, nullptr);
    EXPECT_EQ(kde.gtk_length, 18u);
    EXPECT_EQ(to_hex(kde.gtk, kde.gtk_length), "0100000102030405060708090a0b0c0d0e0f");
}

// Everything is in one buffer, so a wrong step over one element would also spoil those after it.
TEST(KdeParse, ElementsAndEncapsulations) {
    std::vector<uint8_t> data = hex(
        // RSN element
        "30140100000fac040100000fac040100000fac020000"
        // WPA element
        "dd160050f20101000050f20201000050f20201000050f202"
        // PMKID KDE
        "dd14000fac04 00112233445566778899aabbccddeeff"
        // MAC address KDE
        "dd0a000fac03 020000000001"
        // IP address allocation KDE
        "dd10506f9a05 c0a83102 ffffff00 c0a83101"
        // AID 0xc005 -> 5, QoS info
        "c50205c0 2e010f"
        // WMM parameter element
        "dd180050f2020101 8000 03a4000027a4000042435e0062322f00"
        // Timeout interval, key lifetime
        "3805 02 10270000");
    KeyDataElements kde;
    ASSERT_EQ(kde_parse(data.data(), data.size(), &kde), 0);
    EXPECT_EQ(kde.rsn_ie_length, 22u);
    EXPECT_EQ(kde.wpa_ie_length, 24u);
    ASSERT_NE(kde.pmkid, nullptr);
    EXPECT_EQ(to_hex(kde.pmkid, 16), PMKID);
    // The length byte 0x0a is 10, less the 4-byte selector.
    EXPECT_EQ(kde.mac_addr_length, 6u);
    ASSERT_NE(kde.ip_addr_alloc, nullptr);
    EXPECT_EQ(to_hex(kde.ip_addr_alloc, 12), "c0a83102ffffff00c0a83101");
    // The bytes 05 c0 are little-endian 0xc005; the two top bits are not part of the reported
    // value.
    EXPECT_EQ(kde.aid, 5);
    EXPECT_EQ(kde.qosinfo, 0x0f);
    // The whole payload of 0x18 bytes, since this pointer starts at the OUI and not behind it.
    EXPECT_EQ(kde.wmm_length, 24u);
    EXPECT_NE(kde.key_lifetime, nullptr);
    // The timeout element has type 2, so only the key lifetime is set and the other interval stays
    // null.
    EXPECT_EQ(kde.reassoc_deadline, nullptr);
    EXPECT_EQ(kde.gtk, nullptr);
}

// Separates input that is an error from input that is skipped or ends the walk. Only a length past
// the end gives -1: 0x20 claims 32 bytes where 22 follow. A PMKID or GTK encapsulation of the
// wrong size is passed over with result 0, and a PMKID behind a too short vendor element is not
// reached.
TEST(KdeParse, Limits) {
    struct Case {
        const char* name;
        const char* data;
        int result;
        bool pmkid, gtk;
    } cases[] = {
        {"gtk length past the end", "dd20000fac010100 000102030405060708090a0b0c0d0e0f", -1, false,
         false},
        {"pmkid kde of length 19 is ignored", "dd13000fac04 00112233445566778899aabbccddee", 0,
         false, false},
        {"gtk kde of length 6 is ignored", "dd06000fac010100", 0, false, false},
        {"short vendor element ends the walk",
         "dd0200 00 dd14000fac04 "
         "00112233445566778899aabbccddeeff",
         0, false, false},
        {"one byte left is not walked", "dd", 0, false, false},
        {"empty", "", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> data = hex(c.data);
        // A fresh result for each case, so that no pointer from the case before can satisfy the
        // checks.
        KeyDataElements kde;
        EXPECT_EQ(kde_parse(data.data(), data.size(), &kde), c.result);
        EXPECT_EQ(kde.pmkid != nullptr, c.pmkid);
        EXPECT_EQ(kde.gtk != nullptr, c.gtk);
    }
}

} // namespace

} // namespace wpa_ie_test
