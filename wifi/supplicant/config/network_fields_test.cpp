/*
 * Checks the network field table through the calls that set, get and hide one field by its row
 * name. Tests that need a network take it from new_network inside a configuration of their own,
 * then compare result codes and the text read back with expected values. ROWS fixes the names and
 * their order, while sample_for supplies a value for a row to the round-trip and hidden-key tests.
 * The last test goes past the texts to the psk bytes and the psk_set flag.
 */
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace network_fields_test {

namespace {

using wifi_test::Config;
using wifi_test::take;

// The network belongs to the configuration. The defaults need their own call because adding gives
// a zeroed record, and several expected texts depend on them: a refused group value, for one, must
// leave the default CCMP TKIP behind.
NetworkBlock* new_network(SuppConfig* config) {
    NetworkBlock* network = supp_config_network_add(config);
    supp_config_network_defaults(network);
    return network;
}

// The table's rows, in their order: the control protocol and the file format name them.
const char* const ROWS[] = {"ssid",
                            "scan_ssid",
                            "bssid",
                            "bssid_blacklist",
                            "bssid_whitelist",
                            "psk",
                            "mem_only_psk",
                            "proto",
                            "key_mgmt",
                            "bg_scan_period",
                            "pairwise",
                            "group",
                            "auth_alg",
                            "scan_freq",
                            "freq_list",
                            "max_oper_chwidth",
                            "eap",
                            "identity",
                            "anonymous_identity",
                            "password",
                            "ca_cert",
                            "ca_path",
                            "client_cert",
                            "private_key",
                            "private_key_passwd",
                            "dh_file",
                            "subject_match",
                            "altsubject_match",
                            "domain_suffix_match",
                            "domain_match",
                            "ca_cert2",
                            "ca_path2",
                            "client_cert2",
                            "private_key2",
                            "private_key2_passwd",
                            "dh_file2",
                            "subject_match2",
                            "altsubject_match2",
                            "domain_suffix_match2",
                            "domain_match2",
                            "phase1",
                            "phase2",
                            "pcsc",
                            "pin",
                            "engine_id",
                            "key_id",
                            "cert_id",
                            "ca_cert_id",
                            "pin2",
                            "engine2_id",
                            "key2_id",
                            "cert2_id",
                            "ca_cert2_id",
                            "engine",
                            "engine2",
                            "eapol_flags",
                            "sim_num",
                            "openssl_ciphers",
                            "erp",
                            "wep_key0",
                            "wep_key1",
                            "wep_key2",
                            "wep_key3",
                            "wep_tx_keyidx",
                            "priority",
                            "eap_workaround",
                            "pac_file",
                            "fragment_size",
                            "ocsp",
                            "mode",
                            "proactive_key_caching",
                            "disabled",
                            "id_str",
                            "peerkey",
                            "mixed_cell",
                            "frequency",
                            "fixed_freq",
                            "wpa_ptk_rekey",
                            "group_rekey",
                            "bgscan",
                            "ignore_broadcast_ssid",
                            "go_p2p_dev_addr",
                            "p2p_client_list",
                            "psk_list",
                            "ap_max_inactivity",
                            "dtim_period",
                            "beacon_int",
                            "mac_addr",
                            "pbss",
                            "wps_disabled"};

// Renaming, moving, adding or dropping a row fails here until ROWS is changed in the same way.
TEST(NetworkFields, TableHasItsNinetyRowsInOrder) {
    ASSERT_EQ(supp_network_field_count(), std::size(ROWS));
    // The literal catches an edit that changes the table and ROWS alike, which the comparison
    // above would let through.
    EXPECT_EQ(std::size(ROWS), 90u);
    for (size_t i = 0; i < std::size(ROWS); ++i)
        EXPECT_STREQ(supp_network_field_name(i), ROWS[i]) << "row " << i;
    EXPECT_EQ(supp_network_field_name(std::size(ROWS)), nullptr);
}

// A value each row takes, and how its writer gives it back (the value itself when empty).
struct Sample {
    const char* row;
    // The text handed to the setter, in the syntax of the row's parser: quoted text, bare hex
    // digits, addresses, tokens or a number.
    const char* value;
    // Empty stands for the value itself, so a row whose expected text is really empty cannot be
    // listed here.
    const char* written;
};
// Rows that need a value in a form of their own. Three read back differently: WPA2 is written as
// RSN, OPEN comes before SHARED whatever the input order, and 0x96c becomes 9 * 256 + 6 * 16 + 12
// = 2412. The anonymous_identity 00414243 stays hex because its first byte is 0, outside the range
// 32..126 that may be quoted. The WEP keys cover lengths of 5, 13 and 16 bytes.
const Sample SAMPLES[] = {
    {"ssid", "\"Office\"", ""},
    {"bssid", "02:00:00:00:01:00", ""},
    {"bssid_blacklist", "02:00:00:00:01:00 02:00:00:00:02:00/ff:ff:ff:00:00:00", ""},
    {"bssid_whitelist", "02:00:00:00:03:00", ""},
    {"psk", "\"secret passphrase\"", ""},
    {"proto", "WPA2", "RSN"},
    {"key_mgmt", "WPA-PSK IEEE8021X", ""},
    {"pairwise", "CCMP", ""},
    {"group", "CCMP TKIP", ""},
    {"auth_alg", "SHARED OPEN", "OPEN SHARED"},
    {"scan_freq", "2412 2437", ""},
    {"freq_list", "5180", ""},
    {"identity", "\"user\"", ""},
    {"anonymous_identity", "00414243", ""},
    {"password", "hash:00112233445566778899aabbccddeeff", ""},
    {"wep_key0", "\"abcde\"", ""},
    {"wep_key1", "0102030405", ""},
    {"wep_key2", "\"0123456789abc\"", ""},
    {"wep_key3", "0102030405060708090a0b0c0d0e0f10", ""},
    {"frequency", "0x96c", "2412"},
    {"go_p2p_dev_addr", "02:00:00:00:04:00", ""},
    {"p2p_client_list", "02:00:00:00:05:00 02:00:00:00:06:00", ""},
};

// Returns the value to set and, through written, the text to expect back. SAMPLES is searched
// first, so an entry there overrides the general rules below. A row found in neither list is
// treated as an integer row; a new text row therefore has to be added to text_rows or SAMPLES.
std::string sample_for(const char* row, std::string* written) {
    for (const Sample& sample : SAMPLES) {
        if (std::string(sample.row) != row) continue;
        *written = *sample.written ? sample.written : sample.value;
        return sample.value;
    }
    // Every other text row takes a quoted text, every other integer row a small number.
    std::string text_rows = " ca_cert ca_path client_cert private_key private_key_passwd dh_file "
                            "subject_match altsubject_match domain_suffix_match domain_match "
                            "ca_cert2 ca_path2 client_cert2 private_key2 private_key2_passwd "
                            "dh_file2 subject_match2 altsubject_match2 domain_suffix_match2 "
                            "domain_match2 phase1 phase2 pcsc pin engine_id key_id cert_id "
                            "ca_cert_id pin2 engine2_id key2_id cert2_id ca_cert2_id "
                            "openssl_ciphers pac_file id_str bgscan ";
    // The spaces around the name limit the search to whole names. Without them the integer row
    // engine would be found inside engine_id and be given a quoted text instead of a number.
    if (text_rows.find(" " + std::string(row) + " ") != std::string::npos) {
        *written = "\"value of " + std::string(row) + "\"";
        return *written;
    }
    *written = "1";
    return "1";
}

// Feeds the text read from each row to its parser again and reads once more. Both reads must give
// the expected text, which shows that a writer's form is one its own parser understands.
TEST(NetworkFields, EveryRowWrittenReadsBackAndSetsAgainAsUnchanged) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    for (size_t i = 0; i < supp_network_field_count(); ++i) {
        const char* row = supp_network_field_name(i);
        // psk_list has a parser but no writer, so there is no text to read back. eap refuses even
        // PEAP while no methods are registered, as a case further down shows.
        if (std::string(row) == "psk_list" || std::string(row) == "eap") continue;
        SCOPED_TRACE(row);
        // A network of its own for each row keeps the other fields at their defaults, so no row
        // can change the outcome of a later one.
        NetworkBlock* network = new_network(config.get());
        std::string written;
        std::string value = sample_for(row, &written);
        // The result is not required to be 0: a sample may equal the default, as 1 does for
        // sim_num, and the setter then answers 1 for unchanged.
        int first = supp_config_network_set(network, row, value.c_str(), 0);
        EXPECT_GE(first, 0);
        std::string read = take(supp_config_network_get(network, row));
        EXPECT_EQ(read, written);
        // What the writer gives is a value the parser takes back unchanged.
        int again = supp_config_network_set(network, row, read.c_str(), 0);
        EXPECT_GE(again, 0);
        EXPECT_EQ(take(supp_config_network_get(network, row)), written);
    }
}

// The keys are set one after the other on a single network. Since each must read as nullptr before
// its own turn, the test also shows that setting one key leaves the later ones unset.
TEST(NetworkFields, KeyRowsHideTheirValue) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    NetworkBlock* network = new_network(config.get());
    const char* keys[] = {"psk",      "password", "private_key_passwd", "private_key2_passwd",
                          "pin",      "pin2",     "wep_key0",           "wep_key1",
                          "wep_key2", "wep_key3"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        // An unset key gives nullptr rather than a star, so the hidden form still tells whether a
        // key is present.
        EXPECT_EQ(supp_config_network_get_hidden(network, key), nullptr);
        std::string written;
        std::string value = sample_for(key, &written);
        // Exactly 0 is required, because the key was unset and the sample is a change. The reads
        // below would mean nothing without a stored key, so a failure ends the test.
        ASSERT_EQ(supp_config_network_set(network, key, value.c_str(), 0), 0);
        EXPECT_EQ(take(supp_config_network_get_hidden(network, key)), "*");
        // The plain getter still gives the whole key: hiding depends on the getter called, not on
        // what is stored.
        EXPECT_EQ(take(supp_config_network_get(network, key)), written);
    }
    ASSERT_EQ(supp_config_network_set(network, "ssid", "\"Net\"", 0), 0);
    EXPECT_EQ(take(supp_config_network_get_hidden(network, "ssid")), "\"Net\"");
    EXPECT_EQ(supp_config_network_get_hidden(network, "no_such_row"), nullptr);
}

// The parsers' rules: results and what a refused value leaves behind.
TEST(NetworkFields, ParserResultsAndWhatStays) {
    struct Case {
        const char* name;
        // Each of these must be accepted as a change, so a value equal to the default cannot be
        // used.
        std::vector<std::pair<const char*, const char*>> before; // rows set first
        const char* row;
        const char* value;
        int result;
        // "<null>" stands for a getter that returned nullptr, which differs from the empty text
        // expected of eap.
        const char* read; // the row's text afterwards
    };
    // A refusal does not mean that the field is untouched. scan_ssid has the limit 1, so 5 answers
    // -1 and still stores 1; key_mgmt keeps WPA-PSK from a list that ends in an unknown token, and
    // an empty key_mgmt replaces the default with nothing. A refused address, ssid or quoted text
    // leaves the old value. Nor does 0 mean that the whole text was used: group drops the WEP
    // ciphers, scan_freq stops at x because it counts as zero, and p2p_client_list passes over a
    // bad entry that follows a good one.
    const Case cases[] = {
        {"integer above its limit stores the limit", {}, "scan_ssid", "5", -1, "1"},
        {"a zero minimum is no limit", {}, "scan_ssid", "-3", 0, "-3"},
        {"hex integer", {}, "frequency", "0x96c", 0, "2412"},
        {"octal integer", {}, "priority", "010", 0, "8"},
        {"characters after the number", {{"priority", "4"}}, "priority", "5x", -1, "4"},
        {"an empty integer", {{"priority", "4"}}, "priority", "", -1, "4"},
        {"same integer", {{"priority", "4"}}, "priority", "4", 1, "4"},
        {"token set keeps what it read", {}, "key_mgmt", "WPA-PSK BOGUS", -1, "WPA-PSK"},
        {"no token at all", {}, "key_mgmt", "", -1, "<null>"},
        {"same token set", {{"proto", "RSN"}}, "proto", "WPA2", 1, "RSN"},
        {"group drops WEP", {}, "group", "WEP40 CCMP", 0, "CCMP"},
        {"group of WEP only", {}, "group", "WEP104 WEP40", 0, "<null>"},
        {"group NONE", {}, "group", "NONE", -1, "CCMP TKIP"},
        {"group GTK_NOT_USED reads back", {}, "group", "GTK_NOT_USED", 0, "GTK_NOT_USED"},
        {"GTK_NOT_USED after the ciphers", {}, "group", "GTK_NOT_USED CCMP", 0,
         "CCMP GTK_NOT_USED"},
        {"pairwise WEP", {}, "pairwise", "WEP40", -1, "CCMP TKIP"},
        {"pairwise unchanged", {}, "pairwise", "TKIP CCMP", 1, "CCMP TKIP"},
        {"passphrase of 7", {}, "psk", "\"1234567\"", -1, "<null>"},
        {"passphrase of 63",
         {},
         "psk",
         "\"123456789012345678901234567890123456789012345678901234567890123\"",
         0,
         "\"123456789012345678901234567890123456789012345678901234567890123\""},
        {"passphrase with a control character", {}, "psk", "\"12345\t678\"", -1, "<null>"},
        {"64 hex and one more",
         {},
         "psk",
         "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff0",
         -1,
         "<null>"},
        {"64 hex",
         {{"psk", "\"a passphrase\""}},
         "psk",
         "00112233445566778899AABBCCDDEEFF00112233445566778899aabbccddeeff",
         0,
         "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"},
        {"same passphrase",
         {{"psk", "\"a passphrase\""}},
         "psk",
         "\"a passphrase\"",
         1,
         "\"a passphrase\""},
        {"ssid with a zero byte", {}, "ssid", "0041", 0, "0041"},
        {"ssid of 33 bytes",
         {{"ssid", "\"x\""}},
         "ssid",
         "\"123456789012345678901234567890123\"",
         -1,
         "\"x\""},
        {"same ssid", {{"ssid", "\"x\""}}, "ssid", "\"x\"", 1, "\"x\""},
        {"NULL unsets a text", {{"id_str", "\"a\""}}, "id_str", "NULL", 0, "<null>"},
        {"NULL on an unset text", {}, "id_str", "NULL", 1, "<null>"},
        {"unterminated quote", {{"id_str", "\"a\""}}, "id_str", "\"abc", -1, "\"a\""},
        {"odd hex", {{"id_str", "\"a\""}}, "id_str", "414", -1, "\"a\""},
        {"bssid any", {{"bssid", "02:00:00:00:01:00"}}, "bssid", "any", 0, "<null>"},
        {"bad bssid",
         {{"bssid", "02:00:00:00:01:00"}},
         "bssid",
         "02:00:00",
         -1,
         "02:00:00:00:01:00"},
        {"bad list entry keeps the list",
         {{"bssid_blacklist", "02:00:00:00:01:00"}},
         "bssid_blacklist",
         "02:00:00:00:02:00 zz",
         -1,
         "02:00:00:00:01:00"},
        {"empty list",
         {{"bssid_blacklist", "02:00:00:00:01:00"}},
         "bssid_blacklist",
         "",
         0,
         "<null>"},
        {"frequency list ends at a zero", {}, "scan_freq", "2412 x 2437", 0, "2412"},
        {"client list skips a later bad entry",
         {},
         "p2p_client_list",
         "02:00:00:00:05:00 bad 02:00:00:00:06:00",
         0,
         "02:00:00:00:05:00 02:00:00:00:06:00"},
        {"client list refuses a bad first entry", {}, "p2p_client_list", "bad", -1, "<null>"},
        {"wep key of 17 bytes", {}, "wep_key0", "\"12345678901234567\"", -1, "<null>"},
        {"plain password replaces a hash",
         {{"password", "hash:00112233445566778899aabbccddeeff"}},
         "password",
         "\"pw\"",
         0,
         "\"pw\""},
        {"same hash",
         {{"password", "hash:00112233445566778899aabbccddeeff"}},
         "password",
         "hash:00112233445566778899aabbccddeeff",
         1,
         "hash:00112233445566778899aabbccddeeff"},
        {"short hash", {}, "password", "hash:0011", -1, "<null>"},
        {"eap without registered methods", {}, "eap", "PEAP", -1, ""},
        {"psk_list entry",
         {},
         "psk_list",
         "P2P-02:00:00:00:07:00-00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff",
         0,
         "<null>"},
        {"psk_list with a tail",
         {},
         "psk_list",
         "02:00:00:00:07:00-00112233445566778899aabbccddeeff00112233445566778899aabbccddeeffx",
         -1,
         "<null>"},
        {"unknown row", {}, "no_such_row", "1", -1, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new configuration for each case puts the defaults back, so the order of the cases has
        // no effect.
        Config config(supp_config_new_empty(nullptr, nullptr));
        NetworkBlock* network = new_network(config.get());
        // A failed setup ends the whole test, later cases included, since ASSERT returns from the
        // test body.
        for (const auto& [row, value] : c.before)
            ASSERT_EQ(supp_config_network_set(network, row, value, 0), 0) << row;
        // EXPECT lets the read below run even when the code is wrong, so a failure shows both the
        // answer and what stayed in the field.
        EXPECT_EQ(supp_config_network_set(network, c.row, c.value, 0), c.result);
        EXPECT_EQ(take(supp_config_network_get(network, c.row)), c.read);
    }
}

// Storing a passphrase leaves the PSK unset, deriving fills the bytes and sets psk_set, and a new
// passphrase takes the flag away again. Without that last step the bytes of the old passphrase
// would go on counting as the network's key.
TEST(NetworkFields, PassphraseClearsTheDerivedPskAndHexKeyDropsThePassphrase) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    NetworkBlock* network = new_network(config.get());
    // The SSID is the salt, and supp_config_derive_psk returns without doing anything when it is
    // missing.
    ASSERT_EQ(supp_config_network_set(network, "ssid", "\"IEEE\"", 0), 0);
    ASSERT_EQ(supp_config_network_set(network, "psk", "\"password\"", 0), 0);
    EXPECT_FALSE(network->psk_set);
    supp_config_derive_psk(network);
    // The derivation returns no result, so the flag is the sign that it worked and is checked
    // before the bytes.
    ASSERT_TRUE(network->psk_set);
    // The IEEE 802.11i test vector: pass phrase "password", SSID "IEEE".
    const uint8_t expected[] = {0xf4, 0x2c, 0x6f, 0xc5, 0x2d, 0xf0, 0xeb, 0xef, 0x9e, 0xbb, 0x4b,
                                0x90, 0xb3, 0x8a, 0x5f, 0x90, 0x2e, 0x83, 0xfe, 0x1b, 0x13, 0x5a,
                                0x70, 0xe2, 0x3a, 0xed, 0x76, 0x2e, 0x97, 0x10, 0xa1, 0x2e};
    EXPECT_EQ(memcmp(network->psk, expected, sizeof expected), 0);
    // The passphrase has to differ from the first one, since an equal one would answer 1 for
    // unchanged.
    ASSERT_EQ(supp_config_network_set(network, "psk", "\"another one\"", 0), 0);
    EXPECT_FALSE(network->psk_set);
}

} // namespace

} // namespace network_fields_test
