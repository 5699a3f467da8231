/*
 * Generates configuration pages through the form test fixture and checks the HTML they return. A
 * test sets up a product, stored parameters or fields of param_block, calls a page function with
 * its page index, and looks for fragments of the markup. Some tests also submit a form and look at
 * the answer or at what was stored. The fragments are compared literally, so a change of case,
 * spacing or attribute order in the layout functions shows up here.
 */
#include "web/config/config_pages.h"

#include "web/forms/testing/form_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using form_test::count;
using form_test::has;

class ConfigPages : public form_test::FormTest {
protected:
    // A device with the hardware project and the printer ports (one letter each).
    void device(int hw_project, const std::string& ports) {
        // The number of ports comes from the length of the string: "UU" gives printer_ports=2 and
        // device_types=UU. params_init() follows once the product text is in place, so a test can
        // call device() again to change the hardware midway.
        set_product("product_name=PS\ndefault_name=PS-1\nhw_project=" + std::to_string(hw_project) +
                    "\nprinter_ports=" + std::to_string(ports.size()) + "\ndevice_types=" + ports +
                    "\nnetwork_type=0\n");
        params_init();
    }
};

struct PageCase {
    const char* name;
    int (*generator)(WebRequest&);
    int index;
};
// The index is passed to the generator and is also expected back in the hidden "page" field. The
// logical printer pages share one function and differ only by index: 85 shows printer 1 and 87
// printer 3, so 92 stands for printer 8.
constexpr PageCase PAGES[] = {
    {"general", config_general_page, 35},
    {"pprinter", config_pprinter_page, 38},
    {"tcp", config_tcp_page, 39},
    {"ipv6", config_ipv6_page, 40},
    {"dns", config_dns_page, 65},
    {"ntp", config_ntp_page, 67},
    {"bonjour", config_bonjour_page, 69},
    {"protection", config_protection_page, 82},
    {"lprinter", config_lprinter_page, 84},
    {"lprinter8", config_lprinter_page, 92},
    {"thinprint", config_thinprint_page, 93},
    {"lrs", config_lrs_page, 95},
    {"update2", dynamic_update_page, 102},
    {"nat", nat_page, 126},
};

// Puts one recognisable text into the secrets, then searches the pages of the table for it, so a
// page that writes a stored secret in clear fails here.
TEST_F(ConfigPages, EveryPageIsOneFormToConfigureAndNoSecretIsEverWritten) {
    device(303, "UU");
    const char* secret = "S3cretMark";
    for (const char* key : {"passwd", "nf_smtp_pwd", "nf_pop3_passwd", "eap_auth_pwd"})
        ASSERT_EQ(params_set(key, secret), PARAMS_STORED) << key;
    param_block.lrs_key = secret; // a hidden row: only the block holds it
    param_block.wifi_psk = secret;
    for (const PageCase& test : PAGES) {
        std::string shown = page(test.generator, test.index);
        SCOPED_TRACE(test.name);
        EXPECT_FALSE(has(shown, secret)) << shown;
        // The status text is 15 characters long, so only the start of the answer is compared.
        EXPECT_EQ(shown.compare(0, 15, "HTTP/1.0 200 OK"), 0);
        // The two pages expected to use POST; a page that gains a password field and changes its
        // method has to be added here.
        bool post = !strcmp(test.name, "protection") || !strcmp(test.name, "lrs");
        EXPECT_EQ(count(shown, "<FORM ACTION=\"/cgibin/configure_en\" METHOD="), 1u);
        EXPECT_TRUE(has(shown, post ? "METHOD=POST>" : "configure_en\" METHOD=GET>"));
        EXPECT_TRUE(has(shown, "<input type=hidden name=\"page\" value=\"" +
                                   std::to_string(test.index) + "\">"));
        EXPECT_TRUE(shown.ends_with("</body></html>\r\n\r\n"));
    }
    std::string protection = page(config_protection_page, 82);
    EXPECT_TRUE(has(protection, "<INPUT TYPE=PASSWORD NAME=\"passwd\" VALUE=\"*****\" SIZE=16 "
                                "MAXLENGTH=16>"));
    EXPECT_TRUE(has(page(config_lrs_page, 95), "NAME=\"lrs_key\" VALUE=\"*****\""));
    // A key of a single space counts as none: the field is empty instead of showing the asterisks.
    param_block.lrs_key = " ";
    EXPECT_TRUE(has(page(config_lrs_page, 95), "NAME=\"lrs_key\" VALUE=\"\""));
}

TEST_F(ConfigPages, TcpPageShowsAddressesZeroPaddedAndWhoSetTheAddress) {
    // Each part is padded to three digits, so 0 becomes 000 and 10 becomes 010.
    param_block.ip_addr = inet_addr("192.168.0.10");
    param_block.ip_set_by = 3;
    std::string shown = page(config_tcp_page, 39);
    EXPECT_TRUE(has(shown, "<INPUT NAME=\"ip_addr\" VALUE=\"192.168.000.010\" SIZE=15 "
                           "MAXLENGTH=15>&nbsp;(assigned via DHCP)\n"))
        << shown;
    // With 0 the field ends without a remark; the newline in the expected text proves that nothing
    // follows it.
    param_block.ip_set_by = 0;
    shown = page(config_tcp_page, 39);
    EXPECT_TRUE(has(shown, "VALUE=\"192.168.000.010\" SIZE=15 MAXLENGTH=15>\n"));
    // The padded form is read back as the same address.
    submit("ip_addr=192.168.000.010&page=39");
    // The address equals the one in param_block, so nothing is stored. Read as octal, 010 would be
    // 8 and the address would have changed.
    EXPECT_EQ(stored("ip_addr"), "<none>");
}

TEST_F(ConfigPages, CheckboxesAndSelectsShowTheStoredState) {
    ASSERT_EQ(params_set("time_zone", "CET/CEST (EU)"), PARAMS_STORED);
    std::string ntp = page(config_ntp_page, 67);
    // These counts follow the time zone list and must be adjusted when a zone or group is added or
    // removed.
    EXPECT_EQ(count(ntp, "<optgroup label="), 37u);
    EXPECT_EQ(count(ntp, "<option label="), 188u);
    EXPECT_EQ(count(ntp, " selected>"), 1u);
    EXPECT_TRUE(has(ntp, "<option label=\"CET/CEST (EU)\" selected>CET/CEST (EU)\n")) << ntp;
    // A zone that is not in the list can be stored, but then no option is marked.
    ASSERT_EQ(params_set("time_zone", "Nowhere"), PARAMS_STORED);
    EXPECT_EQ(count(page(config_ntp_page, 67), " selected>"), 0u);

    std::string dns = page(config_dns_page, 65);
    // A cleared checkbox sends nothing itself, so the hidden field in front of it supplies the
    // "off".
    EXPECT_TRUE(has(dns, "<INPUT TYPE=HIDDEN NAME=\"dns\" VALUE=\"off\">\n<INPUT NAME=\"dns\" "
                         "TYPE=CHECKBOX CHECKED VALUE=\"on\">"));
    ASSERT_EQ(params_set("language", "fr"), PARAMS_STORED);
    EXPECT_TRUE(has(page(config_general_page, 35), "<OPTION VALUE=\"fr\" SELECTED>Français"));
}

// Switches between three devices and checks which rows appear. With one port the labels carry no
// port name and a logical printer offers no choice of port; with two ports both appear.
TEST_F(ConfigPages, PortRowsFollowThePortsAndTheHardware) {
    device(303, "U");
    std::string bonjour = page(config_bonjour_page, 69);
    EXPECT_TRUE(has(bonjour, "<TR><TD>Bonjour name<TD><INPUT NAME=\"pp1_rdzv_name\"")) << bonjour;
    std::string pprinter = page(config_pprinter_page, 38);
    EXPECT_FALSE(has(pprinter, "<B>USB1</B>"));
    EXPECT_TRUE(has(pprinter, "NAME=\"pp1_port_mode\""));
    EXPECT_FALSE(has(page(config_lprinter_page, 85), "lp1_prt_port"));
    EXPECT_FALSE(has(page(config_general_page, 35), "epson_monitor"));

    device(303, "UU");
    bonjour = page(config_bonjour_page, 69);
    EXPECT_TRUE(has(bonjour, "<TR><TD>Bonjour name USB2<TD><INPUT NAME=\"pp2_rdzv_name\""));
    EXPECT_TRUE(has(page(config_pprinter_page, 38), "<B>USB2</B>"));
    // Index 87 is the third logical printer, as 85 is the first.
    std::string lprinter = page(config_lprinter_page, 87);
    EXPECT_TRUE(has(lprinter, "Logical Printer 3"));
    EXPECT_TRUE(has(lprinter, "<SELECT NAME=\"lp3_prt_port\" SIZE=1>"));
    EXPECT_TRUE(has(page(config_general_page, 35), "epson_monitor"));
    // With Bonjour off, the page leaves out the name rows of the ports.
    param_block.bonjour = 0;
    EXPECT_FALSE(has(page(config_bonjour_page, 69), "rdzv_name"));

    // The label-printer hardware: its edition shows the four text rows of a logical printer.
    device(298, "U");
    lprinter = page(config_lprinter_page, 85);
    EXPECT_TRUE(has(lprinter, "lp1_replace"));
    EXPECT_FALSE(has(lprinter, "lp1_hexdump"));
    std::string general = page(config_general_page, 35);
    EXPECT_FALSE(has(general, "sp_mode"));
    EXPECT_FALSE(has(general, "epson_monitor"));
    EXPECT_TRUE(has(page(config_pprinter_page, 38), "pp1_ecp"));
}

TEST_F(ConfigPages, LinkModesOnlyWhileTheWiredInterfaceIsUsed) {
    device(303, "U");
    params_wifi_visibility(WIFI_STATE_WIRED);
    std::string general = page(config_general_page, 35);
    // The space before the closing bracket belongs to the expected text: config_option() writes it
    // even when the option is not selected.
    EXPECT_TRUE(has(general, "<OPTION VALUE=\"4\" >100BaseTX FULL")) << general;
    params_wifi_visibility(WIFI_STATE_ACTIVE);
    EXPECT_FALSE(has(page(config_general_page, 35), "eth_conf"));
}

TEST_F(ConfigPages, RefusedFieldsOfAKeptPageAreNamedOnIt) {
    // The server name of 300 characters is too long and gets refused. The answer is the same page
    // again, with the notice written by config_page_head().
    std::string shown = submit("page=67&sntp_server=" + std::string(300, 's') + "&S_K_P=on");
    EXPECT_TRUE(has(shown, "At least one of the parameters is invalid:</H3>\n<P>sntp_server</P>"))
        << shown;
    // The refused field must still be on the form, so that the user can correct it there.
    EXPECT_TRUE(has(shown, "NAME=\"sntp_server\""));
}

} // namespace
