/*
 * Checks the global settings table from outside, by setting "name=value" lines on a new
 * configuration and reading them back as text, as struct fields or as a full dump. The expected
 * row order is written out once and compared with the table, and the other tests rely on names
 * alone. A helper turns a failed read into a marker string, so that "no text form" and "not set"
 * can be compared like values. Most tests keep one configuration through their steps, so later
 * checks there depend on earlier sets, while the table of parser cases starts afresh for each
 * line.
 */
#include "wifi/helpers/byte_buffer.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace global_fields_test {

namespace {

using wifi_test::Config;

// The expected names in table order. A row added to, removed from or moved in the settings table
// needs the same change here.
const char* const ROWS[] = {"ctrl_interface",
                            "no_ctrl_interface",
                            "ctrl_interface_group",
                            "eapol_version",
                            "ap_scan",
                            "bgscan",
                            "disable_scan_offload",
                            "fast_reauth",
                            "opensc_engine_path",
                            "pkcs11_engine_path",
                            "pkcs11_module_path",
                            "openssl_ciphers",
                            "pcsc_reader",
                            "pcsc_pin",
                            "external_sim",
                            "driver_param",
                            "dot11RSNAConfigPMKLifetime",
                            "dot11RSNAConfigPMKReauthThreshold",
                            "dot11RSNAConfigSATimeout",
                            "load_dynamic_eap",
                            "uuid",
                            "device_name",
                            "manufacturer",
                            "model_name",
                            "model_number",
                            "serial_number",
                            "device_type",
                            "os_version",
                            "config_methods",
                            "wps_cred_processing",
                            "wps_vendor_ext_m1",
                            "sec_device_type",
                            "p2p_listen_reg_class",
                            "p2p_listen_channel",
                            "p2p_oper_reg_class",
                            "p2p_oper_channel",
                            "p2p_go_intent",
                            "p2p_ssid_postfix",
                            "persistent_reconnect",
                            "p2p_intra_bss",
                            "p2p_group_idle",
                            "p2p_go_freq_change_policy",
                            "p2p_passphrase_len",
                            "p2p_pref_chan",
                            "p2p_no_go_freq",
                            "p2p_add_cli_chan",
                            "p2p_optimize_listen_chan",
                            "p2p_go_ht40",
                            "p2p_go_vht",
                            "p2p_disabled",
                            "p2p_go_ctwindow",
                            "p2p_no_group_iface",
                            "p2p_ignore_shared_freq",
                            "ip_addr_go",
                            "ip_addr_mask",
                            "ip_addr_start",
                            "ip_addr_end",
                            "p2p_cli_probe",
                            "country",
                            "bss_max_count",
                            "bss_expiration_age",
                            "bss_expiration_scan_count",
                            "filter_ssids",
                            "filter_rssi",
                            "max_num_sta",
                            "disassoc_low_ack",
                            "interworking",
                            "hessid",
                            "access_network_type",
                            "pbc_in_m1",
                            "autoscan",
                            "wps_nfc_dev_pw_id",
                            "wps_nfc_dh_pubkey",
                            "wps_nfc_dh_privkey",
                            "wps_nfc_dev_pw",
                            "ext_password_backend",
                            "p2p_go_max_inactivity",
                            "auto_interworking",
                            "okc",
                            "pmf",
                            "sae_groups",
                            "dtim_period",
                            "beacon_int",
                            "ap_vendor_elements",
                            "ignore_old_scan_res",
                            "freq_list",
                            "scan_cur_freq",
                            "sched_scan_interval",
                            "tdls_external_control",
                            "osu_dir",
                            "wowlan_triggers",
                            "p2p_search_delay",
                            "mac_addr",
                            "rand_addr_lifetime",
                            "preassoc_mac_addr",
                            "key_mgmt_offload",
                            "passive_scan",
                            "reassoc_same_bss_optim",
                            "wps_priority",
                            "wpa_rsc_relaxation",
                            "sched_scan_plans",
                            "gas_address3",
                            "ftm_responder",
                            "ftm_initiator"};

// Returns "<fail>" for a negative length, which keeps a failed read distinct from an empty value:
// after "device_name=" the result is "", not "<fail>". The string is built from the returned
// length, so a wrong length shows up in the comparison.
std::string get(const SuppConfig* config, const char* name) {
    char buffer[256];
    int length = supp_config_global_get(name, config, buffer, sizeof buffer);
    return length < 0 ? "<fail>" : std::string(buffer, size_t(length));
}

TEST(GlobalFields, TableHasItsRowsInOrder) {
    // This has to be an ASSERT: with differing counts the loop below could ask the table for a row
    // it does not have.
    ASSERT_EQ(supp_global_field_count(), std::size(ROWS));
    // The literal count makes a change of size deliberate, even when the table and the list above
    // are edited together.
    EXPECT_EQ(std::size(ROWS), 104u);
    for (size_t i = 0; i < std::size(ROWS); ++i)
        EXPECT_STREQ(supp_global_field_name(i), ROWS[i]) << "row " << i;
}

TEST(GlobalFields, NewConfigurationHasTheDefaults) {
    Config config(supp_config_new_empty("/var/wifi", nullptr));
    // Defaults are compared as text, which also shows how unset values read: driver_param has no
    // text yet and fails, while an unset address still prints as 0.0.0.0.
    const std::pair<const char*, const char*> defaults[] = {{"eapol_version", "1"},
                                                            {"ap_scan", "1"},
                                                            {"fast_reauth", "1"},
                                                            {"p2p_go_intent", "7"},
                                                            {"p2p_intra_bss", "1"},
                                                            {"p2p_go_freq_change_policy", "2"},
                                                            {"bss_max_count", "200"},
                                                            {"bss_expiration_age", "180"},
                                                            {"bss_expiration_scan_count", "2"},
                                                            {"max_num_sta", "128"},
                                                            {"access_network_type", "15"},
                                                            {"p2p_go_max_inactivity", "300"},
                                                            {"p2p_search_delay", "500"},
                                                            {"rand_addr_lifetime", "60"},
                                                            {"key_mgmt_offload", "1"},
                                                            {"wpa_rsc_relaxation", "1"},
                                                            {"ctrl_interface", "/var/wifi"},
                                                            {"okc", "0"},
                                                            {"driver_param", "<fail>"},
                                                            {"ip_addr_go", "0.0.0.0"}};
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(get(config.get(), name), value) << name;
    // The access category parameters are not rows of the table, so they are checked in the struct
    // itself.
    EXPECT_EQ(config->wmm_ac_params[WMM_AC_VI].txop_limit, 93);
    EXPECT_EQ(config->wmm_ac_params[WMM_AC_VO].cwmax, 3);
    EXPECT_EQ(config->wmm_ac_params[WMM_AC_BK].aifs, 7);
}

// Every row with a text form reads back what was set.
TEST(GlobalFields, RowsWithATextFormReadBack) {
    // Rows that need a particular text rather than a plain number, or that cannot be read until
    // they are set. The generic loop further down skips the names listed here.
    const std::pair<const char*, const char*> texts[] = {
        {"ctrl_interface", "DIR=/var/run GROUP=wheel"},
        {"ctrl_interface_group", "0"},
        {"opensc_engine_path", "/usr/lib/opensc.so"},
        {"pkcs11_engine_path", "/e"},
        {"pkcs11_module_path", "/m"},
        {"openssl_ciphers", "DEFAULT"},
        {"pcsc_reader", "r"},
        {"driver_param", "capa=0"},
        {"device_name", "PS-5E1001"},
        {"manufacturer", "Maker"},
        {"model_name", "Model"},
        {"model_number", "1"},
        {"serial_number", "2"},
        {"config_methods", "virtual_push_button"},
        {"p2p_ssid_postfix", "-x"},
        {"autoscan", "periodic:10"},
        {"ext_password_backend", "test"},
        {"osu_dir", "/o"},
        {"wowlan_triggers", "any"},
        {"sched_scan_plans", "10:5 60"},
        {"ip_addr_go", "192.168.49.1"},
        {"ip_addr_mask", "255.255.255.0"},
        {"ip_addr_start", "192.168.49.2"},
        {"ip_addr_end", "192.168.49.100"}};
    // No control interface is passed in, so the value read for ctrl_interface can only come from
    // the line set below.
    Config config(supp_config_new_empty(nullptr, nullptr));
    for (const auto& [name, value] : texts) {
        std::string line = std::string(name) + "=" + value;
        EXPECT_EQ(supp_config_global_set(config.get(), line.c_str(), 0), 0) << name;
        EXPECT_EQ(get(config.get(), name), value) << name;
    }
    // Covers the remaining rows with a small number each, so a new numeric row is tested without
    // being added to the list above.
    for (size_t i = 0; i < supp_global_field_count(); ++i) {
        std::string name = supp_global_field_name(i);
        bool text = false;
        for (const auto& entry : texts)
            text |= name == entry.first;
        // A row that fails to read before it is set is taken to have no text form and is passed
        // over silently. A row that becomes readable only once it is set, as driver_param does,
        // therefore has to be in the list above to be tested at all.
        if (text || get(config.get(), name.c_str()) == "<fail>") continue;
        // The value must be one the row accepts unchanged, since the result is compared exactly.
        // For p2p_passphrase_len that is 8, the shortest passphrase a network block allows.
        std::string value = name == "p2p_passphrase_len"  ? "8"
                            : name == "wps_nfc_dev_pw_id" ? "16"
                                                          : "1";
        std::string line = name + "=" + value;
        EXPECT_EQ(supp_config_global_set(config.get(), line.c_str(), 0), 0) << name;
        EXPECT_EQ(get(config.get(), name.c_str()), value) << name;
    }
    // The PIN of a smart card never shows.
    ASSERT_EQ(supp_config_global_set(config.get(), "pcsc_pin=1234", 0), 0);
    // The read gives a fixed mask, so only the struct field can prove that the real PIN was
    // stored.
    EXPECT_EQ(get(config.get(), "pcsc_pin"), "*");
    EXPECT_STREQ(config->pcsc_pin, "1234");
}

// Pins three separate outcomes of each line: the return code, the value left behind and the change
// flags. They do not follow from one another, because a rejected line can still alter the value or
// raise a flag.
TEST(GlobalFields, ParsersResultsAndChangeFlags) {
    struct Case {
        const char* line;
        int result;
        const char* name; // read back afterwards
        const char* read;
        // The complete expected mask, compared for equality, so an extra flag fails the case just
        // as a missing one does.
        unsigned changed;
    };
    // Out-of-range numbers return -1 yet are clamped: eapol_version=3 leaves 2 and
    // filter_rssi=-101 leaves -100. Malformed ones such as ap_scan=2x keep the old value. Flags
    // are raised even on failure, as with the 33-character device_name. A result of 0 with
    // "<fail>" as the text means that the line was accepted but the row cannot be read, as for
    // uuid, or that the value was removed, as no_ctrl_interface does to ctrl_interface. The
    // wmm_ac_ names are accepted although they are not table rows; those cases read ap_scan merely
    // to show it is untouched.
    const Case cases[] = {
        {"eapol_version=3", -1, "eapol_version", "2", 0},
        {"eapol_version=0", -1, "eapol_version", "1", 0},
        {"filter_rssi=-101", -1, "filter_rssi", "-100", 0},
        {"filter_rssi=10", 0, "filter_rssi", "10", 0},
        {"ap_scan=0x2", 0, "ap_scan", "2", 0},
        {"ap_scan=2x", -1, "ap_scan", "1", 0},
        {"device_name=123456789012345678901234567890123", -1, "device_name", "<fail>",
         CFG_CHANGED_DEVICE_NAME},
        {"device_name=PS-5E1001", 0, "device_name", "PS-5E1001", CFG_CHANGED_DEVICE_NAME},
        {"device_name=", 0, "device_name", "", CFG_CHANGED_DEVICE_NAME},
        {"uuid=12345678-9abc-def0-1234-56789abcdef0", 0, "uuid", "<fail>", CFG_CHANGED_UUID},
        {"uuid=12345678-9abc", -1, "uuid", "<fail>", CFG_CHANGED_UUID},
        {"device_type=1-0050F204-1", 0, "device_type", "<fail>", CFG_CHANGED_DEVICE_TYPE},
        {"device_type=1-0050F2041", -1, "device_type", "<fail>", CFG_CHANGED_DEVICE_TYPE},
        {"os_version=01020304ff", 0, "os_version", "<fail>", CFG_CHANGED_OS_VERSION},
        {"os_version=0102", -1, "os_version", "<fail>", CFG_CHANGED_OS_VERSION},
        {"country=D", -1, "country", "<fail>", CFG_CHANGED_COUNTRY},
        {"p2p_pref_chan=81:1,81", -1, "p2p_pref_chan", "<fail>", CFG_CHANGED_P2P_PREF_CHAN},
        {"ip_addr_go=fe80::1", -1, "ip_addr_go", "0.0.0.0", 0},
        {"wps_nfc_dev_pw=0a0b", 0, "wps_nfc_dev_pw", "<fail>", CFG_CHANGED_NFC_PASSWORD_TOKEN},
        {"wps_nfc_dev_pw=0a0", -1, "wps_nfc_dev_pw", "<fail>", CFG_CHANGED_NFC_PASSWORD_TOKEN},
        {"wps_vendor_ext_m1=0", -1, "wps_vendor_ext_m1", "<fail>", CFG_CHANGED_VENDOR_EXTENSION},
        {"hessid=02-00-00-00-00-01", 0, "hessid", "<fail>", 0},
        {"load_dynamic_eap=/any/thing", 0, "load_dynamic_eap", "<fail>", 0},
        {"no_ctrl_interface=", 0, "ctrl_interface", "<fail>", 0},
        {"driver_param=a\rb", -1, "driver_param", "<fail>", 0},
        {"bgscan=\"simple:30:-65:300\"", 0, "bgscan", "<fail>", 0},
        {"bgscan=\"x", -1, "bgscan", "<fail>", 0},
        {"wmm_ac_be_aifs=2", 0, "ap_scan", "1", 0},
        {"wmm_ac_be_aifs=0", -1, "ap_scan", "1", 0},
        {"wmm_ac_xx_aifs=2", -1, "ap_scan", "1", 0},
        {"no_such_setting=1", -1, "ap_scan", "1", 0},
        {"ap_scan", -1, "ap_scan", "1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case needs its own configuration, because change flags and values left by an
        // earlier line would otherwise show up in the next one.
        Config config(supp_config_new_empty("/var/wifi", nullptr));
        EXPECT_EQ(supp_config_global_set(config.get(), c.line, 0), c.result);
        EXPECT_EQ(get(config.get(), c.name), c.read);
        EXPECT_EQ(config->changed_parameters, c.changed);
    }
}

// Looks at the stored form directly, for rows whose text cannot be read back or would hide details
// such as element counts, byte order and null lists.
TEST(GlobalFields, ParsedValuesLandInTheirFields) {
    Config config(supp_config_new_empty(nullptr, nullptr));
    SuppConfig* c = config.get();
    ASSERT_EQ(supp_config_global_set(c, "country=DEU", 0), 0);
    // Only the first two letters of "DEU" are kept. The explicit length means the check does not
    // depend on a terminator after them.
    EXPECT_EQ(std::string(c->country, 2), "DE");
    ASSERT_EQ(supp_config_global_set(c, "p2p_pref_chan=81:1,115:36", 0), 0);
    ASSERT_EQ(c->num_p2p_pref_chan, 2u);
    // Entries are "class:channel" pairs in the order written, so index 1 is the second pair,
    // 115:36.
    EXPECT_EQ(c->p2p_pref_chan[1].op_class, 115);
    EXPECT_EQ(c->p2p_pref_chan[1].chan, 36);
    EXPECT_EQ(supp_config_global_set(c, "p2p_pref_chan=81", 0), -1);
    // A rejected list leaves the earlier one in place: the count is still 2 after "81" fails for
    // lack of a channel.
    EXPECT_EQ(c->num_p2p_pref_chan, 2u);
    ASSERT_EQ(supp_config_global_set(c, "wmm_ac_be_aifs=2", 0), 0);
    EXPECT_EQ(c->wmm_ac_params[WMM_AC_BE].aifs, 2);
    // Each accepted line appends an entry instead of replacing the last one, so this fills the
    // array to its limit and the next line has to fail.
    for (int i = 0; i < MAX_SEC_DEVICE_TYPES; ++i)
        ASSERT_EQ(supp_config_global_set(c, "sec_device_type=1-0050F204-2", 0), 0);
    EXPECT_EQ(supp_config_global_set(c, "sec_device_type=1-0050F204-3", 0), -1);
    ASSERT_EQ(supp_config_global_set(c, "device_type=1-0050F204-1", 0), 0);
    // The text 1-0050F204-1 becomes eight bytes: the category as 00 01, the four hex bytes 00 50
    // f2 04 as written, then the subcategory as 00 01. Both numbers are stored high byte first.
    const uint8_t printer[] = {0x00, 0x01, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    EXPECT_EQ(memcmp(c->device_type, printer, sizeof printer), 0);
    // An empty sae_groups gives an allocated list that holds just its terminating zero, unlike an
    // empty freq_list below, which gives a null pointer. Code that reads either list has to keep
    // the two apart.
    ASSERT_EQ(supp_config_global_set(c, "sae_groups=", 0), 0);
    ASSERT_NE(c->sae_groups, nullptr);
    EXPECT_EQ(c->sae_groups[0], 0);
    ASSERT_EQ(supp_config_global_set(c, "freq_list=2412 2437 0 5180", 0), 0);
    EXPECT_EQ(c->freq_list[1], 2437);
    // A zero written inside the list is stored like any other entry, so a reader that stops at the
    // first zero sees only 2412 and 2437.
    EXPECT_EQ(c->freq_list[2], 0);
    ASSERT_EQ(supp_config_global_set(c, "freq_list=", 0), 0);
    EXPECT_EQ(c->freq_list, nullptr);
    // Five hex digits make two whole bytes and the odd last digit is dropped. A single digit,
    // tried in the parser cases above, makes no byte and is rejected.
    ASSERT_EQ(supp_config_global_set(c, "wps_vendor_ext_m1=00112", 0), 0);
    EXPECT_EQ(c->wps_vendor_ext_m1->used, 2u);
    ASSERT_EQ(supp_config_global_set(c, "p2p_no_go_freq=2412-2462,5180", 0), 0);
    // A range counts as one entry, so 2412-2462 and 5180 make two.
    EXPECT_EQ(c->p2p_no_go_freq.count, 2u);
    // Checked before the set as well, so that the 1 below is known to come from the
    // wps_nfc_dev_pw_id line.
    EXPECT_EQ(c->wps_nfc_pw_from_config, 0);
    ASSERT_EQ(supp_config_global_set(c, "wps_nfc_dev_pw_id=16", 0), 0);
    EXPECT_EQ(c->wps_nfc_pw_from_config, 1);
}

TEST(GlobalFields, DumpListsEveryRowWithATextFormAndFailsWhenFull) {
    Config config(supp_config_new_empty("/var/wifi", nullptr));
    // The PIN is set first so that its row has something to print and the dump can be checked for
    // the mask.
    ASSERT_EQ(supp_config_global_set(config.get(), "pcsc_pin=1234", 0), 0);
    char buffer[4096];
    int length = supp_config_globals_dump(config.get(), buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    // The text is copied out here because the calls at the end write into the same buffer again.
    std::string dump(buffer, size_t(length));
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // prefix. It also shows that an unset ctrl_interface_group is printed as "null" and not left
    // out.
    EXPECT_EQ(
        dump.rfind("ctrl_interface=/var/wifi\nctrl_interface_group=null\neapol_version=1\n", 0),
        0u);
    // The newlines on both sides make this match a whole line, not the tail of a longer name or
    // the start of a longer value.
    EXPECT_NE(dump.find("\npcsc_pin=*\n"), std::string::npos);
    EXPECT_NE(dump.find("\nip_addr_go=0.0.0.0\n"), std::string::npos);
    EXPECT_EQ(dump.find("uuid="), std::string::npos);
    // The last 16 characters are exactly "ftm_initiator=0" and its newline, which proves that the
    // dump ran through to the final row.
    EXPECT_EQ(dump.substr(dump.size() - 16), "ftm_initiator=0\n");
    // A buffer of exactly the text length fails because the terminator needs one more byte; with
    // length + 1 the same dump succeeds. The returned length does not count that terminator.
    EXPECT_EQ(supp_config_globals_dump(config.get(), buffer, size_t(length)), -1);
    EXPECT_EQ(supp_config_globals_dump(config.get(), buffer, size_t(length) + 1), length);
}

} // namespace

} // namespace global_fields_test
