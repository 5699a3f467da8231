// The WPA/RSN vocabulary: element parsers, selectors, key derivations, names, cipher lists
// and cipher choice. Key derivations are checked against values computed with Python's hmac
// and hashlib from the definitions in IEEE 802.11.
#include "wifi/security/wpa/wpa_common.h"

#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wpa_common_test {

using wifi_test::hex;
using wifi_test::to_hex;

namespace {

// A WPA2-PSK CCMP element: group CCMP, one pairwise CCMP, one AKM PSK, capabilities 0x000c.
const char* RSN_PSK = "30 14 0100 000fac04 0100 000fac04 0100 000fac02 0c00";
// Lower case and unspaced because it is compared with to_hex output as well as spliced into
// element texts.
const char* PMKID1 = "00112233445566778899aabbccddeeff";

// Drives the three element kinds through wpaie_parse_any, so the choice of parser is tested along
// with the parsing. Rows that stop after the version show the defaults: CCMP and 802.1X for RSN,
// TKIP and 802.1X for WPA. The failing rows cut or miscount one field at a time; for example a
// PMKID count of 2 needs 32 bytes where 16 follow, which gives -9.
TEST(WpaIeParse, RsnAndWpaCases) {
    struct Case {
        const char* name;
        std::string element;
        int result;
        // Raw mask words. Protocols: 0x1 WPA, 0x2 RSN, 0x8 OSEN. Ciphers: 0x8 TKIP, 0x10 CCMP, so
        // the row listing CCMP, TKIP and an unknown suite expects 0x18. Capabilities are
        // little-endian in the element: bytes 80 00 expect 0x0080.
        uint32_t proto, pairwise, group, akm, capabilities, num_pmkid;
    } cases[] = {
        {"rsn psk", RSN_PSK, 0, 0x2, 0x10, 0x10, 0x2, 0x000c, 0},
        {"only the version: defaults", "30 02 0100", 0, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"five bytes", "30 03 0100 00", -3, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"three bytes", "30 01 01", -1, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"version 2", "30 02 0200", -2, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"length byte disagrees", "30 07 0100 000fac04", -2, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"group wep-40", "30 06 0100 000fac01", -1, 0x2, 0x10, 0x0, 0x1, 0, 0},
        {"group wep-104", "30 06 0100 000fac05", -1, 0x2, 0x10, 0x0, 0x1, 0, 0},
        {"group unknown", "30 06 0100 000fac63", -1, 0x2, 0x10, 0x0, 0x1, 0, 0},
        {"group only", "30 06 0100 000fac02", 0, 0x2, 0x10, 0x8, 0x1, 0, 0},
        {"cut pairwise count", "30 07 0100 000fac04 01", -5, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"pairwise count 0", "30 08 0100 000fac04 0000", -4, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"pairwise count too big", "30 0c 0100 000fac04 0200 000fac04", -4, 0x2, 0x10, 0x10, 0x1, 0,
         0},
        {"two pairwise, unknown adds nothing",
         "30 14 0100 000fac04 0300 000fac04 000fac02 000fac63", 0, 0x2, 0x18, 0x10, 0x1, 0, 0},
        {"cut akm count", "30 0d 0100 000fac04 0100 000fac04 01", -7, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"akm count 0", "30 0e 0100 000fac04 0100 000fac04 0000", -6, 0x2, 0x10, 0x10, 0x1, 0, 0},
        {"suite b akms", "30 16 0100 000fac04 0100 000fac04 0200 000fac0b 000fac0c", 0, 0x2, 0x10,
         0x10, 0x30000, 0, 0},
        {"one pmkid",
         std::string("30 26 0100 000fac04 0100 000fac04 0100 000fac02 0000 0100 ") + PMKID1, 0, 0x2,
         0x10, 0x10, 0x2, 0, 1},
        {"pmkid count beyond the element",
         std::string("30 26 0100 000fac04 0100 000fac04 0100 000fac02 0000 0200 ") + PMKID1, -9,
         0x2, 0x10, 0x10, 0x2, 0, 0},
        {"pmkid count with no bytes after it",
         "30 16 0100 000fac04 0100 000fac04 0100 000fac02 0000 0100", -9, 0x2, 0x10, 0x10, 0x2, 0,
         0},
        {"trailing group management cipher ignored",
         "30 1a 0100 000fac04 0100 000fac04 0100 000fac02 8000 0000 000fac06", 0, 0x2, 0x10, 0x10,
         0x2, 0x0080, 0},
        {"osen", "dd 16 506f9a12 000fac04 0100 000fac04 0100 506f9a01 0000", 0, 0x8, 0x10, 0x10,
         0x8000, 0, 0},
        {"wpa psk tkip", "dd 16 0050f201 0100 0050f202 0100 0050f202 0100 0050f202", 0, 0x1, 0x8,
         0x8, 0x2, 0, 0},
        {"wpa defaults", "dd 06 0050f201 0100", 0, 0x1, 0x8, 0x8, 0x1, 0, 0},
        {"wpa version 2", "dd 06 0050f201 0200", -2, 0x1, 0x8, 0x8, 0x1, 0, 0},
        {"wpa cut group", "dd 08 0050f201 0100 0050", -3, 0x1, 0x8, 0x8, 0x1, 0, 0},
        {"wpa cut pairwise count", "dd 0b 0050f201 0100 0050f204 01", -5, 0x1, 0x8, 0x10, 0x1, 0,
         0},
        {"wpa none akm with caps", "dd 18 0050f201 0100 0050f204 0100 0050f204 0100 0050f200 0300",
         0, 0x1, 0x10, 0x10, 0x10, 3, 0},
        {"empty", "", -1, 0x1, 0x8, 0x8, 0x1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must outlive the checks below, since info.pmkid points into these bytes.
        std::vector<uint8_t> element = hex(c.element);
        WpaIeInfo info;
        // The parser gets exactly the element: it reads nothing behind it.
        ASSERT_EQ(wpaie_parse_any(element.data(), element.size(), &info), c.result);
        // On a failing row only the return code is compared; the field values listed there are not
        // checked.
        if (c.result != 0) continue;
        EXPECT_EQ(info.proto.word(), c.proto);
        EXPECT_EQ(info.pairwise_cipher.word(), c.pairwise);
        EXPECT_EQ(info.group_cipher.word(), c.group);
        EXPECT_EQ(info.key_mgmt.word(), c.akm);
        EXPECT_EQ(info.capabilities, c.capabilities);
        EXPECT_EQ(info.num_pmkid, c.num_pmkid);
        // Without a PMKID there is nothing to dereference. The one row that has any holds a single
        // PMKID, so comparing 16 bytes covers it.
        if (c.num_pmkid) {
            EXPECT_EQ(to_hex(info.pmkid, 16), PMKID1);
        }
    }
}

TEST(WpaIeParse, EqualityNeedsBothAndSameBytes) {
    std::vector<uint8_t> a = hex(RSN_PSK), b = hex(RSN_PSK);
    EXPECT_EQ(wpaie_equal(a.data(), a.size(), b.data(), b.size()), 0);
    // Only the last byte changes, so a comparison that stopped early would still report equality.
    b.back() ^= 1;
    EXPECT_EQ(wpaie_equal(a.data(), a.size(), b.data(), b.size()), -1);
    // The shorter length leaves out the changed byte: the 21 bytes compared match the start of a,
    // and only the lengths, 22 and 21, differ.
    EXPECT_EQ(wpaie_equal(a.data(), a.size(), b.data(), b.size() - 1), -1);
    // Both lengths are 0 here, so the null pointer alone has to cause the -1.
    EXPECT_EQ(wpaie_equal(nullptr, 0, b.data(), 0), -1);
}

// The two directions are not inverses: BIP has a selector to write but reads back as an empty set.
// When one selector is asked for a set of several ciphers, the strongest decides.
TEST(WpaSuites, SelectorsBothWays) {
    const uint8_t bip[] = {0x00, 0x0f, 0xac, 0x06}, gcmp[] = {0x00, 0x0f, 0xac, 0x08},
                  wpa_ccmp[] = {0x00, 0x50, 0xf2, 0x04}, wpa_gcmp[] = {0x00, 0x50, 0xf2, 0x08};
    EXPECT_TRUE(rsn_selector_to_cipher(bip).empty()) << "BIP is written, not parsed";
    EXPECT_EQ(rsn_selector_to_cipher(gcmp), WpaCipherSet(WpaCipher::Gcmp));
    EXPECT_EQ(wpa_selector_to_cipher(wpa_ccmp), WpaCipherSet(WpaCipher::Ccmp));
    // Type 8 means GCMP only under the RSN OUI; the same type under the WPA OUI is unknown.
    EXPECT_TRUE(wpa_selector_to_cipher(wpa_gcmp).empty());

    const WpaProtoSet rsn = WpaProto::Rsn, wpa = WpaProto::Wpa;
    EXPECT_EQ(rsn_cipher_to_selector(rsn, WpaCipher::Ccmp | WpaCipher::Tkip), 0x000FAC04u);
    EXPECT_EQ(rsn_cipher_to_selector(wpa, WpaCipher::Ccmp | WpaCipher::Tkip), 0x0050F204u);
    // RSN together with WPA is not exactly RSN, so TKIP takes the WPA form.
    EXPECT_EQ(rsn_cipher_to_selector(rsn | wpa, WpaCipher::Tkip), 0x0050F202u);
    // GCMP has no WPA form and keeps its RSN selector even when the protocol is WPA.
    EXPECT_EQ(rsn_cipher_to_selector(wpa, WpaCipher::Gcmp), 0x000FAC08u);
    EXPECT_EQ(rsn_cipher_to_selector(rsn, WpaCipher::AesCmac128), 0x000FAC06u);
    EXPECT_EQ(rsn_cipher_to_selector(rsn, WpaCipher::Wep40), 0u);

    // Room for six selectors of 4 bytes, as many as the RSN writer can produce.
    uint8_t out[24];
    // The output follows strength, not the order in which the set was built: CCMP-256 (type 0a)
    // comes before TKIP (type 02).
    ASSERT_EQ(rsn_write_cipher_selectors(out, WpaCipher::Tkip | WpaCipher::Ccmp256), 2);
    EXPECT_EQ(to_hex(out, 8), "000fac0a000fac02");
    // GCMP is dropped because the WPA writer has no selector for it, and the returned count leaves
    // it out too.
    ASSERT_EQ(wpa_write_cipher_selectors(out, WpaCipher::None | WpaCipher::Gcmp), 1);
    EXPECT_EQ(to_hex(out, 4), "0050f200");
}

// Checks the key length, sequence-counter length, driver algorithm and name of a cipher together,
// since they have to agree. TKIP needs 32 bytes: a 16-byte encryption key and two 8-byte Michael
// keys. The management ciphers have a key and an algorithm but no sequence-counter length and no
// name.
TEST(WpaSuites, CipherTable) {
    struct Case {
        WpaCipher cipher;
        size_t key_length, rsc_length;
        KeyAlg alg;
        const char* name;
    } cases[] = {
        {WpaCipher::None, 0, 0, KeyAlg::None, "NONE"},
        {WpaCipher::Tkip, 32, 6, KeyAlg::Tkip, "TKIP"},
        {WpaCipher::Ccmp, 16, 6, KeyAlg::Ccmp, "CCMP"},
        {WpaCipher::AesCmac128, 16, 0, KeyAlg::Bip, "UNKNOWN"},
        {WpaCipher::Gcmp256, 32, 6, KeyAlg::Gcmp256, "GCMP-256"},
        {WpaCipher::Ccmp256, 32, 6, KeyAlg::Ccmp256, "CCMP-256"},
        {WpaCipher::BipCmac256, 32, 0, KeyAlg::BipCmac256, "UNKNOWN"},
        {WpaCipher::GtkNotUsed, 0, 0, KeyAlg::None, "GTK_NOT_USED"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rsn_cipher_key_length(c.cipher), c.key_length);
        EXPECT_EQ(rsn_cipher_rsc_length(c.cipher), c.rsc_length);
        EXPECT_EQ(rsn_cipher_to_key_alg(c.cipher), c.alg);
        EXPECT_STREQ(rsn_cipher_name(c.cipher), c.name);
    }
    // CCMP with TKIP is the one pair that has a name; another pair such as CCMP with GCMP reads as
    // unknown.
    EXPECT_STREQ(rsn_cipher_name(WpaCipher::Ccmp | WpaCipher::Tkip), "CCMP+TKIP");
    EXPECT_STREQ(rsn_cipher_name(WpaCipher::Ccmp | WpaCipher::Gcmp), "UNKNOWN");
    // GTK_NOT_USED is accepted for the group and refused for pairwise use.
    EXPECT_TRUE(rsn_cipher_valid_group(WpaCipher::GtkNotUsed));
    EXPECT_FALSE(rsn_cipher_valid_pairwise(WpaCipher::GtkNotUsed));
    EXPECT_FALSE(rsn_cipher_valid_pairwise(WpaCipher::None));
    EXPECT_EQ(rsn_mic_length(WpaKeyMgmt::Ieee8021xSuiteB192), 24u);
    EXPECT_EQ(rsn_mic_length(WpaKeyMgmt::Psk), 16u);
}

TEST(WpaSuites, AkmNames) {
    const WpaProtoSet rsn = WpaProto::Rsn, wpa = WpaProto::Wpa;
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Ieee8021x, rsn | wpa), "WPA2+WPA/IEEE 802.1X/EAP");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Ieee8021x, rsn), "WPA2/IEEE 802.1X/EAP");
    // Without the RSN bit the name falls back to the WPA wording, even though the protocol is
    // OSEN.
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Ieee8021x, WpaProto::Osen), "WPA/IEEE 802.1X/EAP");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Psk, rsn | wpa), "WPA2-PSK+WPA-PSK");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Psk, rsn), "WPA2-PSK");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Psk, wpa), "WPA-PSK");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Ieee8021xNoWpa, rsn), "IEEE 802.1X (no WPA)");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Ieee8021xSuiteB192, rsn), "WPA2-EAP-SUITE-B-192");
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::PskSha256, rsn), "UNKNOWN");
    // Two AKMs that have names on their own have none as a set.
    EXPECT_STREQ(rsn_akm_name(WpaKeyMgmt::Psk | WpaKeyMgmt::Ieee8021x, rsn), "UNKNOWN");
}

// Parsing and writing are not symmetric: the parser accepts WEP40, WEP104 and GTK_NOT_USED, which
// the writer leaves out.
TEST(WpaSuites, CipherListTexts) {
    EXPECT_EQ(rsn_parse_cipher_list("CCMP  TKIP"), 0x18);
    EXPECT_STREQ(rsn_cipher_name(WpaCipherSet::from_word(0x18)), "CCMP+TKIP");
    // Leading and trailing blanks and tabs are skipped. The sum is 0x4000 GTK_NOT_USED, 0x200
    // CCMP-256, 0x100 GCMP-256, 0x4 WEP104, 0x2 WEP40 and 0x1 NONE.
    EXPECT_EQ(rsn_parse_cipher_list("\tGCMP-256 CCMP-256 GTK_NOT_USED WEP40 WEP104 NONE \t"),
              0x4307);
    EXPECT_EQ(rsn_parse_cipher_list(""), 0);
    EXPECT_EQ(rsn_parse_cipher_list("  \t "), 0);
    // A name has to match whole: WEP is only the start of WEP40, and CCMPX runs past CCMP.
    EXPECT_EQ(rsn_parse_cipher_list("CCMP WEP"), -1);
    EXPECT_EQ(rsn_parse_cipher_list("CCMPX"), -1);

    char text[50];
    // The count excludes the terminator: 8 + 1 + 4 + 1 + 4 = 18.
    EXPECT_EQ(rsn_write_cipher_list(text, text + sizeof(text), WpaCipherSet::from_word(0x218), " "),
              18);
    EXPECT_STREQ(text, "CCMP-256 CCMP TKIP");
    EXPECT_EQ(
        rsn_write_cipher_list(text, text + sizeof(text), WpaCipherSet::from_word(0x4007), " "), 4)
        << "WEP and GTK_NOT_USED are never written";
    EXPECT_STREQ(text, "NONE");
    // "CCMP, TKIP" is 10 characters and needs 11 with the terminator, so 9 bytes fail and 11 are
    // just enough.
    EXPECT_EQ(rsn_write_cipher_list(text, text + 9, WpaCipher::Ccmp | WpaCipher::Tkip, ", "), -1);
    EXPECT_EQ(rsn_write_cipher_list(text, text + 11, WpaCipher::Ccmp | WpaCipher::Tkip, ", "), 10);
}

TEST(WpaSuites, CipherChoice) {
    EXPECT_EQ(rsn_choose_pairwise_cipher(WpaCipher::Tkip | WpaCipher::Gcmp, AllowNone::No),
              int(WpaCipher::Gcmp));
    // NONE is refused unless the caller allows it, and -1 is distinct from any cipher bit.
    EXPECT_EQ(rsn_choose_pairwise_cipher(WpaCipher::None, AllowNone::No), -1);
    EXPECT_EQ(rsn_choose_pairwise_cipher(WpaCipher::None, AllowNone::Yes), int(WpaCipher::None));
    // For the group, GTK_NOT_USED ranks above TKIP.
    EXPECT_EQ(rsn_choose_group_cipher(WpaCipher::Tkip | WpaCipher::GtkNotUsed),
              int(WpaCipher::GtkNotUsed));
    EXPECT_EQ(rsn_choose_group_cipher(WpaCipher::Wep40 | WpaCipher::Wep104), -1);

    const WpaProtoSet rsn = WpaProto::Rsn, wpa = WpaProto::Wpa;
    // The group cipher has to be one that the stations of all enabled protocols can decrypt, so
    // with TKIP among the WPA pairwise ciphers the answer below drops to TKIP. With RSN alone, a
    // lone pairwise cipher is used for the group too.
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn, {}, WpaCipher::Gcmp | WpaCipher::Ccmp),
              WpaCipherSet(WpaCipher::Ccmp));
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn, {}, WpaCipher::Gcmp256),
              WpaCipherSet(WpaCipher::Gcmp256));
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn, {}, WpaCipher::Gcmp), WpaCipherSet(WpaCipher::Gcmp));
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn, {}, WpaCipher::Ccmp256),
              WpaCipherSet(WpaCipher::Ccmp256));
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn | wpa, WpaCipher::Tkip, WpaCipher::Ccmp),
              WpaCipherSet(WpaCipher::Tkip));
    // The WPA pairwise set counts only with WPA among the protocols.
    EXPECT_EQ(rsn_choose_ap_group_cipher(rsn, WpaCipher::Tkip, WpaCipher::Ccmp),
              WpaCipherSet(WpaCipher::Ccmp));
}

const char* PMK = "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af";
const char* AA = "a0a1a2a3a4a5";
const char* SPA = "b0b1b2b3b4b5";

// The station and the access point pass their own values in different positions and must still
// reach the same keys, so the derivation sorts the addresses and the nonces itself.
TEST(WpaKeys, PtkIsTheSameWithArgumentsSwapped) {
    std::vector<uint8_t> pmk = hex(PMK), aa = hex(AA), spa = hex(SPA);
    std::vector<uint8_t> anonce(32), snonce(32);
    for (int i = 0; i < 32; ++i) {
        // The nonces run e0..ff and c0..df, so the smaller nonce is the station's while the
        // smaller address is the access point's. Sorting the nonces by the order of the addresses
        // would therefore give wrong keys.
        anonce[i] = uint8_t(0xe0 + i);
        snonce[i] = uint8_t(0xc0 + i);
    }
    // The cipher only decides how much PRF output is used, 48 bytes for CCMP and 64 for TKIP, so
    // KCK, KEK and the first 16 TK bytes are the same in both rows.
    struct Case {
        WpaCipher cipher;
        const char* kck;
        const char* kek;
        const char* tk;
    } cases[] = {
        {WpaCipher::Ccmp, "e677aae82af1fb9a25e93e22ad77022e", "d90489e672adcc6ae148d0afafb92b69",
         "36606222ae74d4d2d1db3ac91f6c2809"},
        {WpaCipher::Tkip, "e677aae82af1fb9a25e93e22ad77022e", "d90489e672adcc6ae148d0afafb92b69",
         "36606222ae74d4d2d1db3ac91f6c28097a94bafb0d956d7f15883dfb558653aa"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rsn_cipher_name(c.cipher));
        PtkKeys one, two;
        ASSERT_EQ(rsn_derive_ptk(pmk.data(), pmk.size(), "Pairwise key expansion", spa.data(),
                                 aa.data(), snonce.data(), anonce.data(), &one, WpaKeyMgmt::Psk,
                                 c.cipher),
                  0);
        ASSERT_EQ(rsn_derive_ptk(pmk.data(), pmk.size(), "Pairwise key expansion", aa.data(),
                                 spa.data(), anonce.data(), snonce.data(), &two, WpaKeyMgmt::Psk,
                                 c.cipher),
                  0);
        EXPECT_EQ(to_hex(one.kck, one.kck_length), c.kck);
        EXPECT_EQ(to_hex(one.kek, one.kek_length), c.kek);
        EXPECT_EQ(to_hex(one.tk, one.tk_length), c.tk);
        // Compares the whole structs, including array bytes beyond the stated lengths such as
        // kck[16] to kck[23], so the derivation must set those bytes as well.
        EXPECT_EQ(memcmp(&one, &two, sizeof(one)), 0);
    }
    // Only the split is checked here: 24 + 32 + 32 = 88 bytes.
    PtkKeys suite_b;
    ASSERT_EQ(rsn_derive_ptk(pmk.data(), pmk.size(), "Pairwise key expansion", aa.data(),
                             spa.data(), anonce.data(), snonce.data(), &suite_b,
                             WpaKeyMgmt::Ieee8021xSuiteB192, WpaCipher::Gcmp256),
              0);
    EXPECT_EQ(suite_b.kck_length, 24u);
    EXPECT_EQ(suite_b.kek_length, 32u);
    EXPECT_EQ(suite_b.tk_length, 32u);
}

// Here the address order is fixed, authenticator first, with no sorting as in the PTK.
TEST(WpaKeys, Pmkid) {
    std::vector<uint8_t> pmk = hex(PMK), aa = hex(AA), spa = hex(SPA);
    uint8_t pmkid[16];
    ASSERT_EQ(rsn_compute_pmkid(pmk.data(), pmk.size(), aa.data(), spa.data(), pmkid), 0);
    EXPECT_EQ(to_hex(pmkid, 16), "c818d1f76e5fcd6948b052add25fee51");
}

TEST(WpaKeys, EapolKeyMicByVersion) {
    // Header with body length 0x5f, then descriptor type 2, Key Information 0x010a (MIC, pairwise,
    // version 2) and replay counter 1. 4 + 95 gives the 99 bytes to which the frame is padded, and
    // the padding also supplies the zero MIC field that the calculation requires.
    std::vector<uint8_t> frame = hex("0203005f02010a0000000000000000000100");
    frame.resize(99, 0);
    std::vector<uint8_t> kck = hex("000102030405060708090a0b0c0d0e0f");
    uint8_t mic[24];
    // The version argument picks the algorithm: the same frame is used for 1 and 2 although its
    // Key Information says 2.
    ASSERT_EQ(
        rsn_eapol_key_mic(kck.data(), 16, WpaKeyMgmt::Psk, 1, frame.data(), frame.size(), mic), 0);
    EXPECT_EQ(to_hex(mic, 16), "08e17b811f0246c6c14c8eb818de39cd");
    ASSERT_EQ(
        rsn_eapol_key_mic(kck.data(), 16, WpaKeyMgmt::Psk, 2, frame.data(), frame.size(), mic), 0);
    EXPECT_EQ(to_hex(mic, 16), "db4119a944d6b4b94cf09297255a4c4f");
    // Versions 0 and 3 are not supported: nothing is written.
    for (int version : {0, 3}) {
        // A fill pattern makes a stray write visible: 24 untouched bytes of 0x77 print as 48
        // sevens.
        memset(mic, 0x77, sizeof(mic));
        EXPECT_EQ(rsn_eapol_key_mic(kck.data(), 16, WpaKeyMgmt::Psk, version, frame.data(),
                                    frame.size(), mic),
                  -1);
        EXPECT_EQ(to_hex(mic, 24), std::string(48, '7'));
    }
}

} // namespace

} // namespace wpa_common_test
