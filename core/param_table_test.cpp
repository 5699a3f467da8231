/*
 * Checks the parameter table through its public calls: row sanity, defaults, name lookup, hiding,
 * parsing and the text listing. Most tests resolve a name to a key, parse or set a value in the
 * shared param_block, then read it back with value_of or search the text from params_list. Since
 * the block, the hidden flags, product and edition_flags are global, a test changes them before
 * the call that depends on them. Where a port layout matters, set_product comes first and
 * params_init second.
 */
#include "core/param_table.h"

#include "core/param_internal.h"
#include "core/params_test_fixture.h"

#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

// Adds two helpers to the shared parameter fixture: one turns a listing into a string, the other
// searches it, so tests can state expected lines literally.
class ParamTableTest : public params_test::ParamsTest {
protected:
    // The listing as one text (large enough for every key at its longest).
    static std::string listing(ParamListing kind = ParamListing::Ordinary, int lp_index = -1,
                               const LogicalPrinterParams* lp_record = nullptr) {
        // The string is zero-filled to its full size so params_list can write into it directly.
        // The resize below then cuts it to the returned length, dropping the terminator and the
        // unused zeros, which would otherwise count as part of the text.
        std::string buffer(65536, '\0');
        int length = params_list(buffer.data(), buffer.size(), kind, lp_index, lp_record);
        buffer.resize(size_t(length));
        return buffer;
    }
    // Plain substring search, so callers put "\n" before a key to tie it to the start of a line:
    // "tp_port = " alone would also match inside "http_port = ".
    static bool contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

TEST_F(ParamTableTest, TableHas226KeysAnd17SectionsWithUsableRows) {
    int keys = 0;
    int sections = 0;
    // Names must be unique only within a group. The suffix "_name" occurs in several, as in
    // "iaddr_tmpl8_name" and "iserv_tmpl4_name", so the group is part of the set's key.
    std::set<std::pair<int, std::string>> names;
    for (const ParamDef& row : param_table) {
        ASSERT_NE(row.name, nullptr);
        if (row.type == ParamType::Section || row.type == ParamType::FirstSection) {
            ++sections;
            EXPECT_EQ(row.name[0], '#') << row.name;
            continue;
        }
        ++keys;
        EXPECT_TRUE(names.insert({int(row.group), row.name}).second) << "duplicate " << row.name;
        // Both sides are booleans: a row starts with '_' exactly when it belongs to a group. Full
        // names are built as prefix, index, suffix, for example "lp" + "3" + "_tcp_port".
        EXPECT_EQ(row.group != ParamGroup::None, row.name[0] == '_') << row.name;
        EXPECT_LE(row.minimum, row.maximum) << row.name;
        ParamValue value;
        // The default only has to be readable in the form its type demands. The row's limits are
        // left out here, so this does not show that a default lies between minimum and maximum.
        EXPECT_EQ(param_value_convert(row, row.default_text, &value, RangeCheck::No), 0)
            << "default of " << row.name;
    }
    // With the update fetch's anonymous FTP password (dyn_ftp_passwd), the second read
    // community and the second trap destination.
    EXPECT_EQ(keys, 226);
    // 226 keys and 17 titles make the 243 rows of PARAM_ROWS. Adding a row means raising that
    // constant and one of these two counts.
    EXPECT_EQ(sections, 17);
    // The first title has its own type because Section puts an empty line before the title, and
    // the listing must start with the title itself.
    EXPECT_EQ(param_table[0].type, ParamType::FirstSection);
}

// Expected values are in listing form, so hex is padded to eight digits and secrets show as the
// mask. One row serves a whole group, yet records can differ: lp1 has port 9100 and lp8 has 9107,
// which is 9100 plus the 0-based index.
TEST_F(ParamTableTest, DefaultsBeforeStart) {
    struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"tp_port", "4000"},
        {"language", "en"},
        {"sp_mode", "Auto"},
        {"hp_ens", "00000003"},
        {"tp_bandwidthval", "256000"},
        {"eap_auth_inner", "0"}, // "---": no phase-1 setting
        {"nat_local", "192.168.156.156"},
        {"nat_remote", "192.168.156.157"},
        {"sntp_server", "pool.ntp.org"},
        {"lrs_key", "*****"},         // " ", listed as a secret
        {"read_community2", "*****"}, // "quorbest"
        {"lp1_tcp_port", "9100"},
        {"lp8_tcp_port", "9107"},
        {"lp1_crlf", "off"},
        {"lp2_crlf", "on"},
        {"lp3_ascii_ps", "on"},
        {"lp4_banner", "on"},
        {"lp5_hexdump", "on"},
        {"lp1_prt_port", "1"},
        {"lp1_mode", "ASCII"},
        {"pp8_critical_error", "0000c301"},
        {"pp1_parity", "none"},
        {"nat1_src", "80"},
        {"nat13_dst", "49125"},
        {"nat12_udp", "on"},
        {"nat11_udp", "off"},
        {"nat14_src", "0"},
        {"nat14_tcp", "off"},
        {"ip1_sender", "*"},
        {"ip2_sender", ""},
        {"iaddr_tmpl1_name", "All IP addresses"},
        {"iaddr_tmpl2_ip6_local", ""},
        {"iaddr_tmpl3_ip6_remote", "::/0"},
        {"iserv_tmpl1_services", "ALL"},
        {"ipsec_key_exchange1_pfs_group", "0"},
        {"ipsec_key_exchange1_auth_algo_ph2", "hmac_md5,hmac_sha1"},
        {"ipsec_key_exchange3_pfs_group", "1"},
        {"ipsec_key_exchange3_encryption_algo_ph2", "aes"},
        {"ipsec_key_exchange4_modes", "main"},
        {"tr_laa", "00:00:00:00:00:00"},
        {"ip_addr", "000.000.000.000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(value_of(c.name), c.value) << c.name;
}

// Comparing addresses proves both the record and the member. Names count from 1 and the block from
// 0, so "lp3_tcp_port" must give lp[2]; index 0 and the index just past a group's end must give no
// key.
TEST_F(ParamTableTest, IndexedNamesFindTheirRecord) {
    struct {
        const char* name;
        void* field; // nullptr: not found
    } cases[] = {
        {"lp3_tcp_port", &param_block.lp[2].tcp_port},
        {"lp1_tcp_port", &param_block.lp[0].tcp_port},
        {"lp9_tcp_port", nullptr},
        {"lp0_tcp_port", nullptr},
        {"pp2_tcp_port", nullptr},
        {"_tcp_port", nullptr},
        {"tcp_port", nullptr},
        {"pp8_rdzv_name", &param_block.pp[7].rdzv_name},
        {"nf8_trap_list2", &param_block.nf[7].trap_list2},
        {"nf_trap_com1", &param_block.nf_trap_com1},
        {"ip1_sender", &param_block.ip[0].sender},
        {"ip9_sender", nullptr},
        {"nat24_src", &param_block.nat[23].src},
        {"nat25_src", nullptr},
        {"nat0_src", nullptr},
        {"nat1_dst", &param_block.nat[0].dst},
        {"ipsec_rule4_enabled", &param_block.ipsec_rule[3].enabled},
        {"ipsec_rule5_enabled", nullptr},
        {"iaddr_tmpl8_name", &param_block.iaddr_tmpl[7].name},
        {"iserv_tmpl4_name", &param_block.iserv_tmpl[3].name},
        {"iserv_tmpl5_name", nullptr},
        {"ipsec_tmpl2_name", &param_block.ipsec_tmpl[1].name},
        {"ipsec_tmpl2_key_exchange", &param_block.ipsec_tmpl[1].key_exchange},
        {"ipsec_key_exchange4_with_ah", &param_block.ipsec_key_exchange[3].with_ah},
        {"nf_smtp_srv", &param_block.nf_smtp_srv.name},
        {"sntp_server", &param_block.sntp_server.name},
        {"lp_redirect", &param_block.lp_redirect},
        {"", nullptr},
    };
    // Many of these rows are hidden until the hardware shows them; visibility is tested
    // separately.
    for (const auto& c : cases) {
        ParamKey key = param_lookup_any(c.name);
        if (!c.field) {
            EXPECT_FALSE(key) << c.name;
            continue;
        }
        // Stops the test on an empty key, whose row is null, before param_field is asked for its
        // place.
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(param_field(key), c.field) << c.name;
    }
}

TEST_F(ParamTableTest, HiddenKeysAreNeitherFoundNorListed) {
    EXPECT_FALSE(param_lookup("http_port"));
    EXPECT_TRUE(param_lookup_any("http_port"));
    EXPECT_FALSE(contains(listing(), "http_port"));
    EXPECT_FALSE(contains(listing(ParamListing::Extended), "http_port"));

    // The key must be visible to begin with, otherwise the failed lookup after param_hide would
    // prove nothing.
    ASSERT_TRUE(param_lookup("tp_port"));
    param_hide("tp_port");
    EXPECT_FALSE(param_lookup("tp_port"));
    EXPECT_FALSE(contains(listing(), "\ntp_port = "));
    param_unhide("tp_port");
    EXPECT_TRUE(param_lookup("tp_port"));

    // A suffix hides the whole group; a title hides only its line.
    param_hide("_tcp_port");
    // The hidden flag belongs to the row, not to a record, so hiding the suffix removes the key
    // for each index at once.
    EXPECT_FALSE(param_lookup("lp4_tcp_port"));
    param_hide("# DNS Parameters");
    std::string text = listing();
    EXPECT_FALSE(contains(text, "# DNS Parameters"));
    EXPECT_TRUE(contains(text, "dns_domain = "));
    param_hide("");
    param_hide("no_such_key");
}

TEST_F(ParamTableTest, EveryTypeRoundTripsThroughItsTextForm) {
    // Port numbers are accepted from 1 up to this count, so "2" for lp2_prt_port is valid only
    // with at least two ports.
    product.printer_ports = 2;
    for (const char* name : {"_prt_port", "_mode", "tr_laa"})
        param_unhide(name);
    struct {
        const char* name;
        const char* input;
        const char* listed;
    } cases[] = {
        {"sys_location", "Room 12, 2nd floor", "Room 12, 2nd floor"},
        {"sys_location", "", ""},
        {"lp2_prt_port", "2", "2"},
        {"lp2_prt_port", "1", "1"},
        {"bonjour", "off", "off"},
        {"bonjour", "on", "on"},
        {"tp_port", "65535", "65535"},
        {"tp_port", "0", "0"},
        {"lp1_mode", "PostScript", "PostScript"},
        {"lp1_mode", "Quillet", "Quillet"},
        {"debug_flags", "1f", "0000001f"},
        {"debug_flags", "0xFFFFFFFF", "ffffffff"},
        {"ip_gate", "10.0.0.1", "010.000.000.001"},
        {"ip_gate", "010.000.000.001", "010.000.000.001"},
        {"ip_gate", "", "000.000.000.000"},
        {"tr_laa", "0:1:aB:ff:10:9", "00:01:ab:ff:10:09"},
        {"sntp_tzone", "-12", "-12"},
        {"sntp_tzone", "12", "12"},
        {"tp_bandwidthval", "1000000", "1000000"},
        {"passwd", "sixteen-chars-ok", "*****"},
    };
    for (const auto& c : cases) {
        // This lookup skips hidden rows, which is why the rows named above are unhidden first.
        ParamKey key = param_lookup(c.name);
        ASSERT_TRUE(key) << c.name;
        ASSERT_EQ(param_parse(key, c.input), 0) << c.name << " = " << c.input;
        std::string listed = value_of(c.name);
        EXPECT_EQ(listed, c.listed) << c.name << " = " << c.input;
        // A secret is listed as "*****", and that text is refused by the parser, so there is no
        // way back from its listing form.
        if (key.row->flags & PF_SECRET) continue;
        ParamValue again;
        // Feeds the listed form back in and expects the stored value. For ip_gate this means
        // padded octets must be read as decimal: "010" has to give 10, where an octal reading
        // would give 8.
        ASSERT_EQ(param_value_parse(*key.row, listed.c_str(), &again), 0) << listed;
        EXPECT_TRUE(param_value_equal(key, again)) << c.name << " = " << listed;
    }
}

TEST_F(ParamTableTest, InvalidValuesAreRefusedAndNothingIsStored) {
    // With two ports set, "3" and "12" for lp2_prt_port are well-formed numbers that fail only
    // because they exceed the port count.
    product.printer_ports = 2;
    for (const char* name : {"_prt_port", "_mode", "tr_laa", "sp_mode"})
        param_unhide(name);
    // One character more than the 16-character password that the round-trip test accepts, so the
    // pair pins the limit from both sides.
    std::string seventeen(17, 'p');
    std::string long_job(257, 'j');
    struct {
        const char* name;
        // Holds a std::string because two of the inputs are built at run time; the rest convert
        // from literals.
        std::string input;
    } cases[] = {
        {"tp_port", "70000"}, // does not fit 16 bits: refused, not wrapped to 4464
        {"tp_port", "65536"},
        {"tp_port", "-1"},
        {"tp_port", "12abc"},
        {"tp_port", ""},
        {"zebra_port", "4200"},
        {"zebra_port", "4243"},
        {"tp_bandwidthval", "1599"},
        {"tp_bandwidthval", "1000001"},
        {"sntp_tzone", "-13"},
        {"sntp_tzone", "99999999999"},
        {"sntp_update", "3f"},
        {"sntp_update", "401"},
        {"hp_ens", "100000000"},
        {"hp_ens", "xyz"},
        {"ip_gate", "10.0.0.300"}, // an octet above 255: refused, not wrapped to 44
        {"ip_gate", "10.0.0"},
        {"ip_gate", "1.2.3.4.5"},
        {"ip_gate", "a.b.c.d"},
        {"ip_gate", "10.0.0.1 "},
        {"tr_laa", "100:0:0:0:0:0"},
        {"tr_laa", "00:11:22:33:44"},
        {"tr_laa", "00:11:22:33:44:gg"},
        {"bonjour", "On"},
        {"bonjour", "1"},
        {"passwd", "*****"},
        {"passwd", seventeen},
        {"language", "xx"},
        {"language", "e"},
        {"lp1_job_start", long_job},
        {"lp2_prt_port", "3"}, // only two ports
        {"lp2_prt_port", "0"},
        {"lp2_prt_port", "12"},
        {"lp2_prt_port", "x"},
        {"lp1_mode", "Auto"}, // shorter than the row's five characters
        {"lp1_mode", "postscript"},
        {"sp_mode", "Text"},
        {"ipv6_addr", ":"},
        // Control characters: a line break would be a setting of its own in the listing.
        {"sys_location", "Room 42\r\npasswd = mallory"},
        {"sys_contact", "a\nb"},
        {"sys_name", "tab\there"},
        {"passwd", "pw\x7f"},
        {"nf_smtp_sign", "a\x01b"},
        {"wifi_name", "\x1b[2J"},
    };
    for (const auto& c : cases) {
        ParamKey key = param_lookup_any(c.name);
        ASSERT_TRUE(key) << c.name;
        // The listing form before the attempt, compared with the same form afterwards. As a
        // refused text leaves the field alone, the cases can run one after another on the same
        // block without a reset.
        char before[600];
        param_value_text(key, before, sizeof before);
        EXPECT_EQ(param_parse(key, c.input.c_str()), -1) << c.name << " = " << c.input;
        EXPECT_EQ(value_of(c.name), before) << c.name << " = " << c.input;
    }
}

TEST_F(ParamTableTest, LabelModesOnlyOutsideTheLabelPrinterFamily) {
    param_unhide("sp_mode");
    ParamKey key = param_lookup("sp_mode");
    ASSERT_TRUE(key);
    EXPECT_EQ(param_parse(key, "DATAMAX"), 0);
    EXPECT_EQ(param_parse(key, "Bravill-Z"), 0);
    // The key and its row stay the same; only the flag changes. The next parse must already follow
    // it, so the family is looked at when a value is parsed, not when the key is looked up.
    edition_flags[EDITION_LABEL_FAMILY] = 1;
    EXPECT_EQ(edition_is_plain(), 0);
    EXPECT_EQ(param_parse(key, "DATAMAX"), -1);
    // Only the two label modes depend on the family. "Auto" also shows that limits are per row:
    // sp_mode takes four characters, while lp1_mode refuses the same word as too short.
    EXPECT_EQ(param_parse(key, "Auto"), 0);
}

TEST_F(ParamTableTest, TextsAreCopiesOwnedByTheStore) {
    ParamKey key = param_lookup("sys_contact");
    char text[] = "first";
    ASSERT_EQ(param_parse(key, text), 0);
    // Overwrites the source in place; a block that had kept the caller's pointer would now read
    // "other". The word is as long as "first", so it fits the array.
    strcpy(text, "other");
    EXPECT_STREQ(param_block.sys_contact, "first");
    ASSERT_EQ(param_parse(key, "second"), 0); // the first copy is freed (ASan would see a leak)
    EXPECT_STREQ(param_block.sys_contact, "second");
}

TEST_F(ParamTableTest, ListingShowsVisibleKeysBySectionAndPort) {
    // One letter per port: port 1 is "U" and port 2 is "C". The layout has to be set before
    // params_init, and the pp and nf lines expected below follow from it.
    set_product("device_types=UC\n");
    params_init();
    param_unhide("_ecp");
    param_text_set(&param_block.passwd, "secret");
    std::string text = listing();
    // rfind with position 0 can match only at the very start, so this is a starts-with test: no
    // empty line may come before the first title.
    EXPECT_EQ(text.rfind("# General Parameters\ninfo_txt = \n", 0), 0u) << text.substr(0, 80);
    EXPECT_TRUE(contains(text, "\n\n# TCP/IP Parameters\nip_addr = 000.000.000.000\n"));
    EXPECT_TRUE(contains(text, "\ntp_port = 4000\n"));
    EXPECT_TRUE(contains(text, "\nlp3_tcp_port = 9102\n"));
    EXPECT_TRUE(contains(text, "\npp1_rdzv_name = \npp2_rdzv_name = \n"));
    // The block has eight pp records, but only those of the two existing ports are listed. Sender
    // entries do not follow the port count, so ip8 still appears below.
    EXPECT_FALSE(contains(text, "pp3_"));
    EXPECT_TRUE(contains(text, "\nnf2_mail_mask1 = 0\n"));
    EXPECT_FALSE(contains(text, "nf3_"));
    EXPECT_TRUE(contains(text, "\nip8_sender = \n"));
    // _ecp is for parallel ports only: port 2 ("C"), not port 1 ("U").
    EXPECT_TRUE(contains(text, "\npp2_ecp = off\n"));
    EXPECT_FALSE(contains(text, "pp1_ecp"));
    EXPECT_TRUE(contains(text, "\npasswd = *****\n"));
    EXPECT_TRUE(contains(text, "\nread_community2 = *****\n"));
    EXPECT_FALSE(contains(text, "secret"));
    EXPECT_FALSE(contains(text, "quorbest"));
    EXPECT_TRUE(contains(text, "\nnf_smtp_pwd = \n")); // an empty secret shows nothing
    EXPECT_FALSE(contains(text, "idelay")); // hidden-file keys are in the extended listing
    EXPECT_FALSE(contains(text, "lrs_key"));

    // The extended listing is not a superset of the ordinary one: it holds the hidden-file keys
    // alone, without the ordinary keys or any section titles.
    std::string extended = listing(ParamListing::Extended);
    EXPECT_TRUE(contains(extended, "idelay = 120\n"));
    EXPECT_TRUE(contains(extended, "group = \n"));
    EXPECT_TRUE(contains(extended, "debug_flags = 00000001\n"));
    EXPECT_FALSE(contains(extended, "\ntp_port = "));
    EXPECT_FALSE(contains(extended, "# "));
}

TEST_F(ParamTableTest, SecretIpsecKeysAreMaskedInEveryListing) {
    param_unhide("_psk");
    param_unhide("lrs_key");
    // Set directly in the block, so the real text is there to leak and the checks below can show
    // that it does not.
    param_text_set(&param_block.ipsec_tmpl[0].psk, "preshared");
    param_text_set(&param_block.lrs_key, "aes-key");
    std::string text = listing();
    EXPECT_TRUE(contains(text, "ipsec_tmpl1_psk = *****\n"));
    EXPECT_TRUE(contains(text, "lrs_key = *****\n"));
    EXPECT_FALSE(contains(text, "preshared"));
    EXPECT_FALSE(contains(text, "aes-key"));
    // Because the mask is refused as a value, reading a listing back in cannot replace a stored
    // key with five asterisks.
    EXPECT_EQ(param_parse(param_lookup("lrs_key"), "*****"), -1);
}

TEST_F(ParamTableTest, ListingTakesOneLogicalPrinterFromARecord) {
    // A copy of the second printer's record, matching lp_index 1 below, which is 0-based and is
    // listed as "lp2". Its text pointers are shared with the block; the listing takes the record
    // as const and only reads through them.
    LogicalPrinterParams record = param_block.lp[1];
    record.tcp_port = 1234;
    record.prt_name = "draft";
    std::string text = listing(ParamListing::Ordinary, 1, &record);
    EXPECT_TRUE(contains(text, "\nlp2_tcp_port = 1234\n"));
    EXPECT_TRUE(contains(text, "\nlp2_prt_name = draft\n"));
    // The other printers still come from the block, so lp3 keeps its default of 9100 + 2.
    EXPECT_TRUE(contains(text, "\nlp3_tcp_port = 9102\n"));
}

TEST_F(ParamTableTest, SignatureListsWithEscapedLineBreaks) {
    // param_parse refuses control characters, so a signature with line breaks is put into the
    // block with param_text_set.
    param_text_set(&param_block.nf_smtp_sign, "Best regards\r\nPrint room");
    // The breaks must come out as the two-character sequences \r and \n, since a real one would
    // split the value and start a new line in the listing.
    EXPECT_TRUE(contains(listing(), "\nnf_smtp_sign = Best regards\\r\\nPrint room\n"));
    // The block still holds "Best regards", so this shows that the signature from the hook takes
    // precedence over the stored one.
    params_hooks_set({.mail_signature = [] { return "from the mailer\n"; }});
    EXPECT_TRUE(contains(listing(), "\nnf_smtp_sign = from the mailer\\n\n"));
}

TEST_F(ParamTableTest, ListingNeverRunsPastItsBuffer) {
    // Every text at its longest: more than the 20480 bytes callers used to provide.
    set_product("device_types=UUUUCCCC\n");
    // Eight device letters give eight ports, which brings the largest set of per-port lines into
    // the listing.
    params_init();
    for (const ParamDef& row : param_table) {
        // Hidden rows are skipped because they are not listed and would add nothing to the length.
        if (row.type != ParamType::Text || param_is_hidden(row)) continue;
        // For a text row, maximum is a length in characters, so this is the longest value the row
        // allows.
        std::string longest(size_t(row.maximum), 'w');
        for (int index = 0; index < param_group_info(row.group).count; ++index)
            param_text_set(static_cast<const char**>(param_field(ParamKey{&row, index})),
                           longest.c_str());
    }
    std::string full = listing();
    // The cut below is exercised only if the full text is longer than the small buffer, so the
    // test stops here if it is not.
    ASSERT_GT(full.size(), 20480u);

    // The last 16 bytes lie beyond the size passed to params_list and act as guards: any '#' that
    // changes there shows a write past the end.
    std::vector<char> buffer(20480 + 16, '#');
    int length = params_list(buffer.data(), 20480, ParamListing::Ordinary);
    // Of 20480 bytes one is kept for the terminator, so 20479 characters remain. The returned
    // length is what was written, not what the whole listing would need.
    EXPECT_EQ(length, 20479);
    EXPECT_EQ(buffer[20479], '\0');
    // A cut listing must be an exact prefix of the full one, with nothing dropped or reordered
    // before the cut.
    EXPECT_EQ(std::string(buffer.data(), 20479), full.substr(0, 20479));
    for (size_t i = 20480; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], '#');
}

} // namespace
