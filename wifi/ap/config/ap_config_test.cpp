// The access point's configuration: PSK file lines, the PSK lookup, the access list modes and
// its search, the consistency check, VLAN validity and the security policy.
#include "wifi/ap/config/ap_config.h"

#include "wifi/helpers/text/hex_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace ap_config_test {

namespace {

// Lets Config release the whole record through apconf_free, also when an assertion leaves a test
// early. Strings that the tests put into it must therefore come from strdup.
struct ConfigFree {
    void operator()(ApConfig* conf) const { apconf_free(conf); }
};
using Config = std::unique_ptr<ApConfig, ConfigFree>;

// IEEE 802.11 PSK mapping vector: passphrase "password", SSID "IEEE".
const std::string PASSWORD_IEEE_PSK =
    "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e";

// The buffer has one character more than the digits, for the terminator, and is then cut back: 32
// bytes use 65 characters and return 64.
std::string hex(const uint8_t* bytes, size_t n) {
    std::string text(2 * n + 1, '\0');
    hex_to_text(text.data(), text.size(), bytes, n);
    text.resize(2 * n);
    return text;
}

// Keeps a temporary file on disk for the life of the object. apconf_psk_setup opens it by path, so
// the object must still exist at that call.
class PskFile {
public:
    explicit PskFile(const std::string& text) {
        // A writable array, because mkstemp replaces the X characters in place; the path is taken
        // only after that.
        char name[] = "/tmp/ap_psk_XXXXXX";
        int fd = mkstemp(name);
        path = name;
        if (fd >= 0) {
            // EXPECT and not ASSERT, since a fatal assertion returns from the function, which a
            // constructor does not allow.
            EXPECT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
            close(fd);
        }
    }
    ~PskFile() { unlink(path.c_str()); }
    std::string path;
};

// The SSID is part of the passphrase-to-PSK computation, so it has to be exactly these four bytes
// for PASSWORD_IEEE_PSK to come out. ssid_len gives the length, as no terminator is copied.
Config ieee_config() {
    Config conf(apconf_new_defaults());
    ApBssConfig* bss = conf->bss[0];
    memcpy(bss->ssid, "IEEE", 4);
    bss->ssid_len = 4;
    bss->ssid_set = 1;
    return conf;
}

// Collects the entries in list order, which is also the order of lookup. The pointers are borrowed
// and last only as long as the configuration.
std::vector<const ApPskEntry*> entries(const ApBssConfig* bss) {
    std::vector<const ApPskEntry*> list;
    for (const ApPskEntry* entry = bss->wpa_psk; entry; entry = entry->next)
        list.push_back(entry);
    return list;
}

// Each row gives the text of a file, the expected result and the entries left afterwards. The rows
// sit on both sides of the length limits: 7 characters are too few, 63 are a passphrase, and 64
// must be hex digits.
TEST(ApPskFile, LinesAndTheirEntries) {
    // 64 hex digits, the text form of a 32-byte PSK, so the key read back can be compared with the
    // text of the line.
    const std::string hex64 = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    const std::string passphrase63(63, 'p');
    struct Case {
        const char* name;
        std::string text;
        int result;
        size_t count;      // entries after reading
        bool first_group;  // the first entry is a group one
        std::string first_psk; // hex, or empty to skip the check
    } cases[] = {
        {"group passphrase", "00:00:00:00:00:00 password\n", 0, 1, true, PASSWORD_IEEE_PSK},
        {"station psk", "02:11:22:33:44:55 " + hex64 + "\n", 0, 1, false, hex64},
        {"63 characters are a passphrase", "02:11:22:33:44:55 " + passphrase63, 0, 1, false, ""},
        {"address only", "02:11:22:33:44:55\n", -1, 0, false, ""},
        {"address and blank", "02:11:22:33:44:55 \n", -1, 0, false, ""},
        {"64 characters not hex", "02:11:22:33:44:55 " + std::string(64, 'x'), -1, 0, false, ""},
        {"passphrase of 7", "02:11:22:33:44:55 1234567", -1, 0, false, ""},
        {"bad address", "02:11:22:33:44:zz password", -1, 0, false, ""},
        {"comments, empty lines", "# first\n\n#" + std::string(300, 'c') + "\n00:00:00:00:00:00 password\n",
         0, 1, true, PASSWORD_IEEE_PSK},
        {"overlong line", "00:00:00:00:00:00 " + std::string(120, 'a') + "\n", -1, 0, false, ""},
        {"good entries before a bad line stay", "00:00:00:00:00:00 password\nnonsense\n", -1, 1,
         true, PASSWORD_IEEE_PSK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PskFile file(c.text);
        // A fresh configuration for each row, so that entries from one file cannot count towards
        // the next.
        Config conf = ieee_config();
        ApBssConfig* bss = conf->bss[0];
        // Copied because apbssconf_free frees this field.
        bss->wpa_psk_file = strdup(file.path.c_str());
        EXPECT_EQ(apconf_psk_setup(bss), c.result);
        std::vector<const ApPskEntry*> list = entries(bss);
        // Fatal, so that list[0] below is not read when the list is shorter than expected.
        ASSERT_EQ(list.size(), c.count);
        if (c.count) {
            // Tells the all-zero address, which makes a group entry, from a station's own address.
            EXPECT_EQ(list[0]->group, c.first_group ? 1 : 0);
            if (!c.first_psk.empty()) {
                EXPECT_EQ(hex(list[0]->psk, 32), c.first_psk);
            }
        }
    }
}

// The passphrase's entry is made first and the file's entry is put in front of it, so a key for
// one station is offered before the key shared by all.
TEST(ApPskFile, FileEntriesComeBeforeThePassphrase) {
    PskFile file("02:11:22:33:44:55 otherpassword\n");
    Config conf = ieee_config();
    ApBssConfig* bss = conf->bss[0];
    bss->wpa_passphrase = strdup("password");
    bss->wpa_psk_file = strdup(file.path.c_str());
    ASSERT_EQ(apconf_psk_setup(bss), 0);
    std::vector<const ApPskEntry*> list = entries(bss);
    // Both sources must have contributed, or the indexes below would not be valid.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->group, 0);
    // The passphrase becomes a group entry, open to any station, and sits last.
    EXPECT_EQ(list[1]->group, 1);
    EXPECT_EQ(hex(list[1]->psk, 32), PASSWORD_IEEE_PSK);
}

// The two stations differ only in their last address byte, and there is no passphrase, so no group
// entry can match in their place.
TEST(ApPskFile, LookupByStationOrDeviceAddress) {
    PskFile file("02:11:22:33:44:01 stationone\n02:11:22:33:44:02 stationtwo\n");
    Config conf = ieee_config();
    ApBssConfig* bss = conf->bss[0];
    bss->wpa_psk_file = strdup(file.path.c_str());
    ASSERT_EQ(apconf_psk_setup(bss), 0);
    const uint8_t one[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x01};
    const uint8_t two[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x02};
    const uint8_t zero[6] = {};
    // Kept as a pointer into the list: it serves below both for comparison and as the previous key
    // from which the lookup continues.
    const uint8_t* first = apconf_psk_get(bss, one, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    // An all-zero device address is no device address: the station address decides.
    EXPECT_EQ(apconf_psk_get(bss, one, zero, nullptr), first);
    EXPECT_NE(apconf_psk_get(bss, two, nullptr, nullptr), first);
    // Continuing after the first key finds nothing, because the other entry belongs to the other
    // station.
    EXPECT_EQ(apconf_psk_get(bss, one, nullptr, first), nullptr);
    // A device address other than zero matches the entries' device addresses instead.
    EXPECT_EQ(apconf_psk_get(bss, one, two, nullptr), nullptr);
}

// The addresses differ in the last byte alone, so their sorted order is the order of that number.
ApMacAclEntry acl_entry(uint8_t last) {
    ApMacAclEntry entry{};
    const uint8_t addr[6] = {0x02, 0x00, 0x00, 0x00, 0x00, last};
    memcpy(entry.addr, addr, 6);
    return entry;
}

// The rows cover each mode without lists, then a listed, a denied and an unlisted address with
// them. Every row also goes through apacl_allowed_address, which has to turn a pending verdict
// into a rejection.
TEST(ApAcl, ModesAndLists) {
    // Lives on the stack and only borrows the vectors' memory for its lists, so it must not be
    // given to apbssconf_free.
    ApBssConfig conf{};
    apbssconf_defaults(&conf);
    ApBss bss{};
    bss.conf = &conf;
    // Out of order on purpose, so that the search below depends on the sort.
    std::vector<ApMacAclEntry> accept{acl_entry(9), acl_entry(3), acl_entry(7), acl_entry(1),
                                      acl_entry(5)};
    std::vector<ApMacAclEntry> deny{acl_entry(4)};
    const uint8_t stranger[6] = {0x02, 0, 0, 0, 0, 0x42};
    const uint8_t listed[6] = {0x02, 0, 0, 0, 0, 7};
    const uint8_t denied[6] = {0x02, 0, 0, 0, 0, 4};
    const uint8_t unlisted[6] = {0x02, 0, 0, 0, 0, 2};
    struct Case {
        int mode;
        bool lists;
        const uint8_t* addr;
        int expected;
    } cases[] = {
        {ACCEPT_UNLESS_DENIED, false, stranger, AP_ACL_ACCEPT},
        {DENY_UNLESS_ACCEPTED, false, stranger, AP_ACL_REJECT},
        {USE_EXTERNAL_RADIUS_AUTH, false, stranger, AP_ACL_PENDING},
        {DENY_UNLESS_ACCEPTED, true, listed, AP_ACL_ACCEPT},
        {ACCEPT_UNLESS_DENIED, true, denied, AP_ACL_REJECT},
        {DENY_UNLESS_ACCEPTED, true, unlisted, AP_ACL_REJECT},
    };
    // Has to happen before the first apacl_check, which searches by halves. The deny list has one
    // entry and needs no sorting.
    apconf_maclist_sort(accept.data(), int(accept.size()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        uint8_t addr[6];
        memcpy(addr, c.addr, 6);
        conf.macaddr_acl = c.mode;
        // Null with a count of 0 stands for no list, which the search must accept.
        conf.accept_mac = c.lists ? accept.data() : nullptr;
        conf.num_accept_mac = c.lists ? int(accept.size()) : 0;
        conf.deny_mac = c.lists ? deny.data() : nullptr;
        conf.num_deny_mac = c.lists ? int(deny.size()) : 0;
        EXPECT_EQ(apacl_check(&bss, addr, nullptr), c.expected);
        // With no external list a pending verdict rejects.
        EXPECT_EQ(apacl_allowed_address(&bss, addr, nullptr, 0, nullptr),
                  c.expected == AP_ACL_ACCEPT ? AP_ACL_ACCEPT : AP_ACL_REJECT);
    }
    // Every entry of the sorted list is found by halves, and one between them is not.
    for (uint8_t last : {1, 3, 5, 7, 9}) {
        // Five entries reach every position, including both ends, where a wrong bound in the
        // search would show.
        ApMacAclEntry probe = acl_entry(last);
        EXPECT_EQ(apconf_maclist_find(accept.data(), 5, probe.addr, nullptr), 1) << int(last);
    }
    // 6 lies between two entries: the search compares with 5, moves right to 7, and then the range
    // is empty.
    ApMacAclEntry absent = acl_entry(6);
    EXPECT_EQ(apconf_maclist_find(accept.data(), 5, absent.addr, nullptr), 0);
    conf.accept_mac = conf.deny_mac = nullptr;
    conf.num_accept_mac = conf.num_deny_mac = 0;
}

// Each row changes the defaults just enough to break one rule. The full column shows when the rule
// applies: WPA without a passphrase fails the full check and passes the other one.
TEST(ApConfigCheck, FindsTheInconsistencies) {
    struct Case {
        const char* name;
        void (*change)(ApConfig* conf);
        int full;
        int expected;
    } cases[] = {
        {"defaults", [](ApConfig*) {}, 1, 0},
        {"WPA with a static WEP key",
         [](ApConfig* c) {
             c->bss[0]->wpa = WpaProto::Rsn;
             // With a passphrase present, the WEP key is the only thing wrong with this row.
             c->bss[0]->wpa_passphrase = strdup("password");
             c->bss[0]->wep_keys_set = 1;
         },
         0, -1},
        {"CWmax below CWmin in a TX queue", [](ApConfig* c) { c->tx_queue[2].cwmax = 1; }, 0, -1},
        {"CWmax below CWmin in a WMM set", [](ApConfig* c) { c->wmm_ac_params[3].cwmax = 1; }, 0, -1},
        {"802.11d without country", [](ApConfig* c) { c->ieee80211d = 1; }, 1, -1},
        {"802.11h without 802.11d", [](ApConfig* c) { c->ieee80211h = 1; }, 1, -1},
        {"power constraint without 802.11d", [](ApConfig* c) { c->local_pwr_constraint = 3; }, 1, -1},
        {"spectrum management without constraint",
         [](ApConfig* c) {
             // 802.11d and a country are set so that the earlier rules pass and the missing power
             // constraint is what fails.
             c->ieee80211d = 1;
             memcpy(c->country, "DE ", 3);
             c->spectrum_mgmt_required = 1;
         },
         1, -1},
        {"WPA-PSK without passphrase", [](ApConfig* c) { c->bss[0]->wpa = WpaProto::Rsn; }, 1, -1},
        {"WPA-PSK without passphrase, not full", [](ApConfig* c) { c->bss[0]->wpa = WpaProto::Rsn; }, 0, 0},
        {"802.1X without EAP server", [](ApConfig* c) { c->bss[0]->ieee802_1x = 1; }, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New defaults for each row, as the changes stay in the record.
        Config conf(apconf_new_defaults());
        // The changes are lambdas without captures, which is what lets the table hold them as
        // plain function pointers.
        c.change(conf.get());
        EXPECT_EQ(apconf_check(conf.get(), c.full), c.expected);
    }
}

// WPS being switched off is an adjustment and not an error, so the check must return 0 in every
// row and only the state tells the rows apart.
TEST(ApConfigCheck, FullCheckTurnsWpsOffWhereItCannotRun) {
    struct Case {
        const char* name;
        void (*change)(ApBssConfig* bss);
        int wps_state;
    } cases[] = {
        {"open", [](ApBssConfig*) {}, 2},
        {"hidden SSID", [](ApBssConfig* b) { b->ignore_broadcast_ssid = 1; }, 0},
        {"WPA2-PSK CCMP",
         [](ApBssConfig* b) {
             // The RSN cipher is set directly because apbssconf_security_derive is not called
             // here, and the check reads that field itself.
             b->wpa = WpaProto::Rsn;
             b->rsn_pairwise = WpaCipher::Ccmp;
             // Needed so that the full check passes; without a key source it would return -1
             // before WPS is looked at.
             b->wpa_passphrase = strdup("password");
         },
         2},
        {"WPA TKIP only",
         [](ApBssConfig* b) {
             // Only the older protocol is on, so the missing RSN bit is enough to switch WPS off.
             b->wpa = WpaProto::Wpa;
             b->wpa_passphrase = strdup("password");
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config conf(apconf_new_defaults());
        // Set before the row's change, so that the value 2 afterwards means the check left it
        // alone.
        conf->bss[0]->wps_state = 2;
        c.change(conf->bss[0]);
        EXPECT_EQ(apconf_check(conf.get(), 1), 0);
        EXPECT_EQ(conf->bss[0]->wps_state, c.wps_state);
    }
}

// The descriptions give notempty, the untagged id and the tagged ids, in that order. 4095 is tried
// in both places, as it is the first id above the allowed range.
TEST(ApConfig, VlanValidity) {
    // Its contents do not matter: apconf_vlan_valid only asks whether a list exists.
    ApVlan vlan{};
    struct Case {
        ApVlanDesc desc;
        const ApVlan* list;
        int expected;
    } cases[] = {
        {{0, 5, {}}, &vlan, 0},        // empty
        {{1, 5, {}}, &vlan, 1},        // untagged
        {{1, 4095, {}}, &vlan, 0},     // untagged out of range
        {{1, 0, {7}}, &vlan, 1},       // tagged only
        {{1, 0, {-1}}, &vlan, 0},      // negative tagged
        {{1, 0, {4095}}, &vlan, 0},    // tagged out of range
        {{1, 0, {}}, &vlan, 0},        // neither
        {{1, 5, {}}, nullptr, 0},      // no VLANs configured
    };
    for (const Case& c : cases)
        EXPECT_EQ(apconf_vlan_valid(c.list, &c.desc), c.expected) << c.desc.untagged;
}

// A row sets only what differs from the defaults, so an expected value may come from there: TKIP
// in the WPA-PSK row is the default pairwise cipher carried into the group cipher.
TEST(ApConfig, SecurityPolicyAndCiphers) {
    struct Case {
        const char* name;
        void (*change)(ApBssConfig* bss);
        int policy;
        WpaCipherSet group;
        WpaKeyMgmtSet key_mgmt;
    } cases[] = {
        {"WPA with 802.1X",
         [](ApBssConfig* b) {
             // rsn_pairwise stays empty, so this row also covers the copy from wpa_pairwise. The
             // key management expected is still the default, because the WPA branches do not
             // change it.
             b->wpa = WpaProto::Rsn;
             b->ieee802_1x = 1;
             b->wpa_pairwise = WpaCipher::Ccmp;
         },
         SECURITY_WPA, WpaCipher::Ccmp, WpaKeyMgmt::Psk},
        {"WPA-PSK TKIP", [](ApBssConfig* b) { b->wpa = WpaProto::Wpa; }, SECURITY_WPA_PSK,
         WpaCipher::Tkip, WpaKeyMgmt::Psk},
        {"802.1X with 13-byte keys",
         [](ApBssConfig* b) {
             b->ieee802_1x = 1;
             // 13 is the shortest length that counts as WEP-104.
             b->default_wep_key_len = 13;
         },
         SECURITY_IEEE_802_1X, WpaCipher::Wep104, WpaKeyMgmt::Ieee8021xNoWpa},
        {"static WEP of 5 bytes",
         [](ApBssConfig* b) {
             b->wep_keys_set = 1;
             // Slot 0 is the one that the cipher is derived from.
             b->wep_key_len[0] = 5;
         },
         SECURITY_STATIC_WEP, WpaCipher::Wep40, WpaKeyMgmt::None},
        {"plaintext", [](ApBssConfig*) {}, SECURITY_PLAINTEXT, WpaCipher::None, WpaKeyMgmt::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Config conf(apconf_new_defaults());
        c.change(conf->bss[0]);
        // Full, because otherwise the 802.1X row would keep the cipher None, and the WEP and
        // plaintext rows would keep the default key management.
        apbssconf_security_derive(conf->bss[0], 1);
        EXPECT_EQ(conf->bss[0]->security_policy, c.policy);
        EXPECT_EQ(conf->bss[0]->wpa_group, c.group);
        EXPECT_EQ(conf->bss[0]->wpa_key_mgmt, c.key_mgmt);
    }
}

} // namespace

} // namespace ap_config_test
