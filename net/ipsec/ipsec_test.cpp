// The IPsec set-up: the setkey and racoon files written from the settings, the start in
// test mode, and running the policy tool (a script in the test's board root).
#include "net/ipsec/ipsec.h"
#include "net/ipsec/ipsec_conf.h"
#include "net/ipsec/setkey.h"

#include "core/params_test_fixture.h"
#include "core/task.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using params_test::board_file;
using params_test::write_file;

// Gives each test a board directory without left-over output and a device with a known address and
// printer ports. The static helpers put settings into the block, run a writer into memory and read
// files back from the board directory.
class IpsecTest : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ParamsTest::SetUp();
        std::filesystem::create_directories(board_file("/var/tmp"));
        std::filesystem::create_directories(board_file("/etc/ipsec"));
        std::filesystem::create_directories(board_file("/flash"));
        // A left-over "/var/warmstart" would turn a cold start into a warm one, and a left-over
        // tool or log would change what the tool tests see.
        for (const char* file : {"/var/setkey.conf", "/var/racoon.conf", "/etc/psk.txt",
                                 "/var/warmstart", "/flash/setkey", "/flash/setkey.log"})
            std::filesystem::remove(board_file(file));
        // The expected policy lines carry this address as the local side, so it is fixed here.
        inet_pton(AF_INET, "192.168.1.20", &param_block.ip_addr);
        for (int n = 0; n < LP_COUNT; ++n)
            param_block.lp[n].tcp_port = uint16_t(9100 + n);
    }

    // Sets a value in the block as the stored settings would, hidden or not.
    static void set(const char* name, const char* value) {
        ParamKey key = param_lookup_any(name);
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and is reported as failed.
        ASSERT_TRUE(key) << name;
        ASSERT_EQ(param_parse(key, value), 0) << name << "=" << value;
    }

    // Values are applied in list order and a later one replaces an earlier one, so tests set
    // RULE_ONE first and then their own changes.
    static void set_all(const std::vector<std::pair<const char*, const char*>>& values) {
        for (const auto& [name, value] : values)
            set(name, value);
    }

    static std::string setkey_text() {
        char* text = nullptr;
        size_t size = 0;
        FILE* file = open_memstream(&text, &size);
        ipsec_setkey_conf_write(file, "/var/setkey.conf");
        // open_memstream brings text and size up to date on a flush or close, so both are read
        // after fclose. The buffer belongs to the caller and is freed below.
        fclose(file);
        std::string result(text, size);
        free(text);
        return result;
    }

    // Returns the configuration first and the key file second. One call writes both, so two memory
    // streams are open at the same time.
    static std::pair<std::string, std::string> racoon_texts() {
        char* racoon = nullptr;
        char* psk = nullptr;
        size_t racoon_size = 0, psk_size = 0;
        FILE* racoon_file = open_memstream(&racoon, &racoon_size);
        FILE* psk_file = open_memstream(&psk, &psk_size);
        ipsec_racoon_conf_write(racoon_file, psk_file, "/var/racoon.conf");
        fclose(racoon_file);
        fclose(psk_file);
        std::pair<std::string, std::string> result{std::string(racoon, racoon_size),
                                                   std::string(psk, psk_size)};
        free(racoon);
        free(psk);
        return result;
    }

    // A policy tool that records its arguments and prints a dump.
    static void install_tool() {
        // The script appends its arguments to this log, one line for each run, and prints "dump
        // <of>" with its first argument. Tests can so check both the command lines and the
        // captured output.
        std::string log = board_file("/flash/setkey.log");
        write_file(board_file("/flash/setkey"),
                   "#!/bin/sh\necho \"$*\" >> '" + log + "'\necho 'dump <of> '\"$1\"\n");
        std::filesystem::permissions(board_file("/flash/setkey"),
                                     std::filesystem::perms::owner_all);
    }

    static std::string read_text(const char* device_path) {
        auto bytes = params_test::read_file(board_file(device_path));
        return std::string(bytes.begin(), bytes.end());
    }
};

size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    // The search moves on by one character after a match, so overlapping matches would count too.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The rule used by most cases: rule 1 from address template 4 with service template 2 and
// SA template 1 (a pre-shared key, IKE template 1).
const std::vector<std::pair<const char*, const char*>> RULE_ONE = {
    {"ipsec_rule1_enabled", "on"},
    {"ipsec_rule1_iaddr_tmpl", "4"},
    {"ipsec_rule1_iserv_tmpl", "2"},
    {"ipsec_rule1_ipsec_tmpl", "1"},
    {"ipsec_rule1_action", "2"},
    {"iaddr_tmpl4_name", "peer"},
    {"iaddr_tmpl4_ip_remote", "10.1.1.1"},
    {"iserv_tmpl2_name", "print"},
    {"ipsec_tmpl1_name", "sa"},
    {"ipsec_tmpl1_psk", "secret"},
    {"ipsec_tmpl1_certificate", "0"},
    {"ipsec_tmpl1_key_exchange", "1"},
};

// Compares the whole text, so any additional line fails the test. It also fixes the default action
// of the untouched settings as "none" for both families.
TEST_F(IpsecTest, WithoutRulesOnlyTheFlushesAndTheDefaultPolicies) {
    EXPECT_EQ(setkey_text(), "# setkey configuration file /var/setkey.conf\n\n"
                             "# Flush the SAD and SPD\nflush;\nspdflush;\n\n"
                             "spdadd 0.0.0.0/0 0.0.0.0/0 any -P in none;\n"
                             "spdadd 0.0.0.0/0 0.0.0.0/0 any -P out none;\n"
                             "spdadd ::/0 ::/0 any -P in none;\n"
                             "spdadd ::/0 ::/0 any -P out none;\n");
}

// Each case lays its own values over RULE_ONE and looks for pieces of the resulting policy file.
// An expected string of several lines also proves that they follow each other directly, which is
// how the order of services, hosts, networks and defaults is checked.
TEST_F(IpsecTest, PolicyFileCases) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> values;
        std::vector<std::string> in_order; // lines that follow each other in this order
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {"ALL before IPP, no bypass after ALL",
         {{"iserv_tmpl2_services", "IPP,ALL"}, {"ipsec_def_action", "1"}},
         {"spdadd 10.1.1.1 192.168.1.20 any -P in ipsec esp/transport//require;\n"
          "spdadd 192.168.1.20 10.1.1.1 any -P out ipsec esp/transport//require;\n"
          "spdadd 10.1.1.1 192.168.1.20[631] 6 -P in ipsec esp/transport//require;\n"
          "spdadd 192.168.1.20[631] 10.1.1.1 6 -P out ipsec esp/transport//require;\n"
          "spdadd 0.0.0.0/0 0.0.0.0/0 any -P in discard;\n"},
         {"[443]", "any -P in none"}},
        {"the HTTPS bypass without ALL under drop-all",
         {{"iserv_tmpl2_services", "IPP"}, {"ipsec_def_action", "1"}},
         {"spdadd 192.168.1.20[631] 10.1.1.1 6 -P out ipsec esp/transport//require;\n"
          "spdadd 10.1.1.1 192.168.1.20[443] 6 -P in none;\n"
          "spdadd 192.168.1.20[443] 10.1.1.1 6 -P out none;\n"},
         {}},
        {"the FTP bypass instead of HTTPS",
         {{"iserv_tmpl2_services", "LPR"}, {"ipsec_def_action", "1"}, {"ipsec_ftp", "on"}},
         {"spdadd 10.1.1.1 192.168.1.20 any -P in none;\n"
          "spdadd 192.168.1.20 10.1.1.1 any -P out none;\n"},
         {"[443]"}},
        {"AH behind ESP",
         {{"iserv_tmpl2_services", "SNMP"}, {"ipsec_key_exchange1_with_ah", "on"}},
         {"spdadd 10.1.1.1 192.168.1.20[161] 17 -P in ipsec esp/transport//require "
          "ah/transport//require;\n"},
         {}},
        {"a discard of 0.0.0.0/0 drops the IPv4 defaults only",
         {{"iserv_tmpl2_services", "ICMP"},
          {"ipsec_rule1_action", "1"},
          {"iaddr_tmpl4_ip_remote", "0.0.0.0/0"}},
         {"spdadd 0.0.0.0/0 192.168.1.20 1 -P in discard;\n"
          "spdadd 192.168.1.20 0.0.0.0/0 1 -P out discard;\n"
          "spdadd ::/0 ::/0 any -P in none;\n"},
         {"spdadd 0.0.0.0/0 0.0.0.0/0"}},
        {"an IPv6 /64 is a host, written before an IPv4 network of rule 2",
         {{"iserv_tmpl2_services", "HTTP"},
          {"iaddr_tmpl4_ip_remote", ""},
          {"iaddr_tmpl4_ip6_local", "fd00::20"},
          {"iaddr_tmpl4_ip6_remote", "fd00::/64"},
          {"ipsec_rule2_enabled", "on"},
          {"ipsec_rule2_iaddr_tmpl", "5"},
          {"ipsec_rule2_iserv_tmpl", "2"},
          {"ipsec_rule2_action", "0"},
          {"iaddr_tmpl5_name", "net"},
          {"iaddr_tmpl5_ip_remote", "10.0.0.0/8"}},
         {"spdadd fd00::/64 fd00::20[80] 6 -P in ipsec esp/transport//require;\n"
          "spdadd fd00::20[80] fd00::/64 6 -P out ipsec esp/transport//require;\n"
          "spdadd 10.0.0.0/8 192.168.1.20[80] 6 -P in none;\n"},
         {}},
        {"bypasses for DHCP and Bonjour",
         {{"ipsec_rule1_enabled", "off"}, {"ipsec_dhcp", "on"}, {"ipsec_bonjour", "on"}},
         {"spdadd 255.255.255.255 192.168.1.20[67] 17 -P in none;\n"
          "spdadd 192.168.1.20[67] 255.255.255.255 17 -P out none;\n"
          "spdadd 224.0.0.1 192.168.1.20[5353] 17 -P in none;\n"
          "spdadd 192.168.1.20[5353] 224.0.0.1 17 -P out none;\n"
          "spdadd 224.0.0.251 192.168.1.20[5353] 17 -P in none;\n"},
         {"[137]", "[427]"}},
        {"unknown names are ignored, a name twice counts twice",
         {{"iserv_tmpl2_services", "SNTP,ipp,SNTP"}},
         {"spdadd 10.1.1.1 192.168.1.20[123] 17 -P in ipsec esp/transport//require;\n"},
         {"[631]"}},
    };
    for (const Case& test : cases) {
        // Starts each case from the defaults, so that no value of the case before carries over;
        // the address is then set again for the expected lines.
        params_defaults_reset();
        inet_pton(AF_INET, "192.168.1.20", &param_block.ip_addr);
        set_all(RULE_ONE);
        set_all(test.values);
        std::string text = setkey_text();
        for (const std::string& lines : test.in_order)
            EXPECT_NE(text.find(lines), std::string::npos) << test.name << "\n" << text;
        // A part that must be absent is looked for in the whole text, so "[443]" rules out both
        // directions.
        for (const std::string& part : test.absent)
            EXPECT_EQ(text.find(part), std::string::npos) << test.name << ": " << part;
    }
    set_all(RULE_ONE);
    set("iserv_tmpl2_services", "SNTP,ipp,SNTP");
    // Finding the line in the table case shows only that it is there; counting the inbound lines
    // shows that the repeated name writes its policy twice.
    EXPECT_EQ(count_of(setkey_text(), "[123] 17 -P in"), 2u);
}

// Eight printers with one line for each direction make 16 lines for a family, and the rule has a
// remote address in both, hence 32. The default policies do not add to the count, as they say
// "any" where these say "6".
TEST_F(IpsecTest, SocketprintingWritesSixteenLinesPerFamily) {
    set_all(RULE_ONE);
    set_all({{"iserv_tmpl2_services", "Socketprinting"},
             {"iaddr_tmpl4_ip6_local", "fd00::20"},
             {"iaddr_tmpl4_ip6_remote", "fd00::1"}});
    std::string text = setkey_text();
    EXPECT_EQ(count_of(text, " 6 -P "), 32u);
    // Port 9107 belongs to the last of the eight printers and 9100 to the first, so the two
    // searches cover both ends of the loop, one in each family.
    EXPECT_NE(text.find("spdadd 10.1.1.1 192.168.1.20[9107] 6 -P in ipsec"), std::string::npos);
    EXPECT_NE(text.find("spdadd fd00::20[9100] fd00::1 6 -P out ipsec"), std::string::npos);
}

TEST_F(IpsecTest, AnIncompleteRuleIsSwitchedOffAndWritesNothing) {
    param_unhide("_enabled");
    set_all(RULE_ONE);
    // Template number 0 means that no address template is chosen, which makes the enabled rule
    // incomplete.
    set_all({{"iserv_tmpl2_services", "IPP"}, {"ipsec_rule1_iaddr_tmpl", "0"}});
    std::string text = setkey_text();
    EXPECT_EQ(text.find("[631]"), std::string::npos);
    // Writing the policy text is what changed the setting, so this has to come after setkey_text.
    EXPECT_EQ(value_of("ipsec_rule1_enabled"), "off");
    // The racoon writer leaves the rule out as well: only its header line remains and no key is
    // written.
    auto [racoon, psk] = racoon_texts();
    EXPECT_EQ(racoon, "# racoon configuration file /var/racoon.conf\n\n");
    EXPECT_EQ(psk, "");
}

// A network peer gets two sections, the anonymous one and one under its address without the
// prefix. The lifetimes sit on both sides of the 600-second limit: 599 for phase 1 must be left
// out, 600 for phase 2 must be written.
TEST_F(IpsecTest, RacoonNetworkPeerAndLifetimes) {
    set_all(RULE_ONE);
    set_all({{"iserv_tmpl2_services", "IPP"},
             {"iaddr_tmpl4_ip_remote", "10.0.0.0/8"},
             {"ipsec_key_exchange1_lifetime_ph1", "599"},
             {"ipsec_key_exchange1_lifetime_ph2", "600"},
             {"ipsec_key_exchange1_pfs_group", "2"}});
    auto [racoon, psk] = racoon_texts();
    // The proposal follows "passive on" directly, which shows that no phase 1 lifetime line came
    // between them.
    EXPECT_NE(racoon.find("path pre_shared_key \"/etc/psk.txt\";\n\nremote anonymous {\n"
                          "        exchange_mode main;\n        generate_policy on;\n"
                          "        passive on;\n        proposal {\n"),
              std::string::npos)
        << racoon;
    EXPECT_NE(racoon.find("remote 10.0.0.0 {\n"), std::string::npos);
    EXPECT_NE(racoon.find("                authentication_method pre_shared_key;\n"),
              std::string::npos);
    // PFS group 2 counts from 1 and so comes out as modp1024, the second name in the table.
    EXPECT_NE(racoon.find("sainfo anonymous {\n        pfs_group modp1024;\n"
                          "        lifetime time 600 sec;\n"),
              std::string::npos);
    // The sainfo line keeps the "/8" that the remote block's name has lost.
    EXPECT_NE(racoon.find("sainfo address 192.168.1.20[631] 6 address 10.0.0.0/8 6 {\n"),
              std::string::npos);
    EXPECT_EQ(racoon.find("lifetime time 599"), std::string::npos);
    // The key line also takes the address without its prefix, and there is just one, since the
    // anonymous section adds none.
    EXPECT_EQ(psk, "10.0.0.0    secret\n");

    // A certificate template: the certificate lines, no key.
    set_all({{"ipsec_tmpl1_certificate", "1"},
             {"ipsec_tmpl1_verify", "on"},
             {"ipsec_key_exchange1_lifetime_ph1", "600"}});
    // Writes both texts again from the changed settings. The phase 1 lifetime is now 600 and so
    // appears, directly ahead of the certificate lines.
    std::tie(racoon, psk) = racoon_texts();
    EXPECT_NE(racoon.find("path certificate \"/flash\";\n"), std::string::npos);
    EXPECT_NE(racoon.find("        lifetime time 600 sec;\n        certificate_type x509 "
                          "\"cert_srv.pem\" \"cert_pkey.pem\";\n        verify_cert on;\n"),
              std::string::npos);
    EXPECT_EQ(psk, "");
}

// Runs ipsec_start twice with the same two settings on; only the file "/var/warmstart" differs
// between the calls.
TEST_F(IpsecTest, TestModeSwitchesIpsecOffAtAColdStartOnly) {
    param_unhide("ipsec");
    set("ipsec", "on");
    set("ipsec_testmode", "on");
    // SetUp removed the warm start file, so this call is a cold start: it must switch the setting
    // off and return before a task is created.
    ipsec_start();
    EXPECT_EQ(value_of("ipsec"), "off");
    EXPECT_LT(task_find("ipsecd"), 0);
    EXPECT_FALSE(params_test::exists(board_file("/var/setkey.conf")));

    set("ipsec", "on");
    // The file alone makes the next start a warm one, so test mode leaves ipsec on and the task is
    // created.
    write_file(board_file("/var/warmstart"), "");
    ipsec_start();
    EXPECT_GE(task_find("ipsecd"), 0);
    // Takes the created task out of the table again, so that it does not stay behind for the next
    // test.
    task_table_reset();
}

// Goes through a whole run with generated files, then switches to uploaded ones. The tool's log is
// compared at the end of the first half, so the order of the calls before it matters.
TEST_F(IpsecTest, TheToolLoadsTheFilesAndDumps) {
    install_tool();
    set_all(RULE_ONE);
    set("iserv_tmpl2_services", "IPP");
    set("ipsec_config", "0");
    EXPECT_EQ(start_setkey(), 0);
    EXPECT_EQ(start_racoon(), 0);
    EXPECT_NE(read_text("/var/setkey.conf").find("[631]"), std::string::npos);
    EXPECT_EQ(read_text("/etc/psk.txt"), "10.1.1.1    secret\n");
    // Only the permission bits are compared; the file type is masked off.
    EXPECT_EQ(params_test::file_mode(board_file("/etc/psk.txt")) & 0777, 0600u);
    EXPECT_STREQ(racoon_command_line(), "racoon -F -f /var/racoon.conf -l /var/tmp/racoon.log");
    // With no daemon running this amounts to the flush, which shows up as "-F -FP" in the log.
    stop_racoon();
    char dump[16];
    // The line "dump <of> -DP" has 13 characters and a newline, 14 in all, which fits the 16 bytes
    // with the closing zero.
    EXPECT_EQ(call_setkey(dump, sizeof dump, "-DP"), 14);
    EXPECT_STREQ(dump, "dump <of> -DP\n");
    // Three runs and no more: the load, the flush and the dump. start_racoon ran between the first
    // two and left no entry, as it does not call the tool.
    EXPECT_EQ(read_text("/flash/setkey.log"), "-f /var/setkey.conf\n-F -FP\n-DP\n");

    // The uploaded files are linked in place of the generated ones.
    set("ipsec_config", "1");
    write_file(board_file("/etc/ipsec/setkey.conf"), "flush;\n");
    // The generated file of the first half still lies at this path, so this also checks that it is
    // removed before the link is made.
    EXPECT_EQ(start_setkey(), 0);
    // Reading follows the link, so the uploaded text comes back.
    EXPECT_EQ(read_text("/var/setkey.conf"), "flush;\n");
    EXPECT_TRUE(std::filesystem::is_symlink(board_file("/var/setkey.conf")));
    // This test uploads no racoon file, and the call succeeds all the same, because symlink does
    // not need its target to exist. is_symlink below looks at the link itself.
    EXPECT_EQ(start_racoon(), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(board_file("/var/racoon.conf")));
}

// SetUp removed "/flash/setkey" and this test installs no script, so there is no tool to run.
TEST_F(IpsecTest, AMissingToolCountsAsFailed) {
    // The buffer starts with content, so the check for an empty string proves that the failed call
    // cleared it.
    char dump[64] = "x";
    EXPECT_EQ(call_setkey(dump, sizeof dump, "-D"), 0);
    EXPECT_STREQ(dump, "");
    // The two functions report failure differently: call_setkey returns 0 bytes, setkey_run a
    // status other than 0.
    EXPECT_NE(setkey_run("test", "-F", nullptr), 0);
}

} // namespace
