/*
 * Renders the device's plain-text pages into memory buffers and checks them line by line: the
 * status page, the contact block, the Wi-Fi section and the numbered service sections. The text
 * depends on global state at the moment of the call, so a test first sets param_block,
 * edition_flags, the printer hooks or the task name and then renders. status() and contact() use
 * the functions that are given no facts, while written() takes a PageFacts filled in by the test,
 * which fixes values such as the version tag or the IPv6 addresses.
 */
#include "printer/pages/page_texts.h"

#include "core/product_constants.h"
#include "core/texts.h"
#include "printer/pages/printer_language.h"
#include "printer/testing/page_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace printer_test;

namespace {

class PageTexts : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        uint8_t address[4] = {192, 0, 2, 10};
        memcpy(&param_block.ip_addr, address, 4);
        param_block.bonjour = 1;
        param_block.ip_bootp = 0;
    }

    // A negative result is reported and then becomes an empty string. Converted to size_t
    // unchecked, it would ask resize for an enormous length and end the test with an exception.
    static std::string status(int language, size_t size = 8192) {
        std::string buffer(size, '\0');
        int length = statuspage_text(buffer.data(), buffer.size(), language);
        EXPECT_GE(length, 0);
        buffer.resize(length < 0 ? 0 : size_t(length));
        return buffer;
    }

    // The language is needed twice: page_layout turns it into the columns of the TextPage, and
    // write_statuspage chooses the content by it. Both must get the same value or the column
    // checks mean nothing.
    static std::string written(int language, const PageFacts& facts) {
        char buffer[8192];
        TextPage out(buffer, sizeof buffer, page_layout(language));
        write_statuspage(out, language, facts);
        EXPECT_FALSE(out.cut());
        return std::string(buffer, out.length());
    }

    static std::string contact(int language, PageLabels labels) {
        char buffer[2048];
        int length = contact_block_text(buffer, sizeof buffer, language, labels);
        EXPECT_GE(length, 0);
        return std::string(buffer, length < 0 ? 0 : size_t(length));
    }

    // Runs the function as the task of the given name.
    void as_task(const char* name, std::function<void()> function) {
        // The function is kept behind a unique_ptr because the task receives its address, which
        // must not move when bodies grows. Callers capture their locals by reference, so the task
        // has to have run by the time this method returns. A failed ASSERT leaves only this
        // method; the caller goes on with its strings still empty.
        bodies.push_back(std::make_unique<std::function<void()>>(std::move(function)));
        ASSERT_GE(spawn(bodies.back().get(), name), 0);
        kernel_test::run_ready();
    }
};

TEST_F(PageTexts, LayoutByPrinterLanguage) {
    // Each row is one layout. With LANGUAGE_TEXT the colon stands at 27 and the value at 33, with
    // the label languages at 23 and 25. The last row shows that the label family flag overrides
    // the language: plain text then gets the narrow columns and no Bonjour section, but a contact
    // block of 3 lines, not the single line of ZPL.
    struct Case {
        int language;
        bool label_family;
        size_t colon;   // position of a label line's colon
        size_t value;   // where its value begins
        size_t rule;    // "-" under the title
        bool bonjour;   // the Bonjour section is there
        size_t contact; // lines of the contact block before its empty line
    };
    const Case cases[] = {
        {LANGUAGE_TEXT, false, 27, 33, 63, true, 8},
        {LANGUAGE_POSTSCRIPT, false, 27, 33, 63, true, 8},
        {LANGUAGE_DATAMAX, false, 23, 25, 47, true, 8},
        {LANGUAGE_ZPL, false, 23, 25, 47, false, 1},
        {LANGUAGE_TEXT, true, 23, 25, 47, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "language " << c.language << " label " << c.label_family);
        // Assigned for both values, so no row inherits the flag from the row before it.
        edition_flags[EDITION_LABEL_FAMILY] = c.label_family;
        std::string page = status(c.language);
        std::string model = label_line(page, "Print server model");
        // Must stop the test here: substr(c.value) below throws on a line shorter than the value
        // column.
        ASSERT_FALSE(model.empty()) << page;
        EXPECT_EQ(model.find(':'), c.colon);
        EXPECT_EQ(model.substr(c.value), "PS-1101 USB Print Server");
        EXPECT_TRUE(has_line(page, std::string(c.rule, '-'))) << page;
        // The line ends on both sides restrict the match to a heading alone on its line; a label
        // line such as "Bonjour name" does not count.
        EXPECT_EQ(page.find("\nBonjour\n") != std::string::npos, c.bonjour) << page;
        EXPECT_EQ(page.substr(page.size() - 2), "\n\f") << "a printed page is ejected";
        EXPECT_EQ(page.find('\r'), std::string::npos);

        std::vector<std::string> block = lines_of(contact(c.language, PageLabels::Localised));
        // The block ends with an empty line, which lines_of returns as one more entry: 8 lines of
        // content give 9 entries.
        ASSERT_EQ(block.size(), c.contact + 1);
        EXPECT_EQ(block.back(), "");
    }
}

TEST_F(PageTexts, StatusPageLines) {
    param_block.ip_set_by = 3;
    param_block.ip_dhcp = 1;
    param_block.ip_zconf = 0;
    uint8_t mask[4] = {255, 255, 255, 0};
    memcpy(&param_block.ip_mask, mask, 4);
    std::string page = status(LANGUAGE_TEXT);
    std::vector<std::string> lines = lines_of(page);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Status Page PS-1101 USB Print Server");
    // The title, its rule and an empty line take the indices 0 to 2, so the first heading is at 3.
    EXPECT_EQ(lines[3], "General Status");
    expect_values(page, {
                            {"Serial number", "30320260700042"},
                            {"System version", "10.4.17"},
                            {"Software version", "10_4.179"},
                            {"Hardware version", "2.0"},
                            {"Hardware address", "02:00:5e:10:00:01"},
                            {"Service Information", "/303/168034321/-/0/0.0/0.0"},
                            {"IP address", "192.000.002.010 (assigned via DHCP)"},
                            {"Subnet mask", "255.255.255.000"},
                            {"Gateway", "000.000.000.000"},
                            {"BOOTP", "OFF"},
                            {"DHCP", "ON"},
                            {"ZeroConf", "OFF"},
                            {"IPv6", "OFF"},
                            {"Bonjour", "ON"},
                        });
    EXPECT_TRUE(has_line(page, " (developer version)"));
    EXPECT_TRUE(label_line(page, "Wireless").empty()) << "no Wi-Fi hardware";

    // Label languages name the address's origin in English.
    EXPECT_EQ(label_line(status(LANGUAGE_ZPL), "IP address").substr(25),
              "192.000.002.010 (via DHCP)");
}

TEST_F(PageTexts, MailPagesEndLinesWithCrLfAndNoFormFeed) {
    std::string page, block;
    // The calls are the same as elsewhere; only the name of the running task differs. It alone
    // makes the text functions choose CR LF line ends and leave out the form feed.
    as_task("EMail", [&] {
        page = status(LANGUAGE_TEXT);
        block = contact(LANGUAGE_TEXT, PageLabels::Localised);
    });
    for (const std::string& text : {page, block}) {
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.find('\f'), std::string::npos);
        // Visits each LF and requires a CR directly before it. The check at > 0 comes first so
        // that an LF at the very start fails the assertion without reading index -1.
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
            ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "bare LF at " << at << " in\n" << text;
    }
    // Without a form feed the page ends in an empty line, hence two CR LF pairs.
    EXPECT_EQ(page.substr(page.size() - 4), "\r\n\r\n");
}

TEST_F(PageTexts, SoftwareVersionIsThePartAfterTheLastDash) {
    PageFacts facts;
    // A tag without a dash has no version part, so the whole "Software version" line is missing,
    // while the developer line stays. With "a-b-c9" only "c9" is left.
    facts.version_tag = "10_4";
    std::string page = written(LANGUAGE_TEXT, facts);
    EXPECT_TRUE(label_line(page, "Software version").empty()) << page;
    EXPECT_TRUE(has_line(page, " (developer version)"));

    facts.version_tag = "a-b-c9";
    EXPECT_EQ(label_line(written(LANGUAGE_TEXT, facts), "Software version").substr(33), "c9");
}

TEST_F(PageTexts, FurtherIpv6AddressesAndBonjourNamesLineUp) {
    param_block.ipv6 = 1;
    PageFacts facts;
    // The first address stands beside the label. The second gets a line of its own, indented by 33
    // spaces to the value column of the text layout.
    facts.ipv6_count = 2;
    strcpy(facts.ipv6[0], "fe80::1");
    strcpy(facts.ipv6[1], "2001:db8::10");
    std::string page = written(LANGUAGE_TEXT, facts);
    EXPECT_EQ(label_line(page, "IPv6 addresses").substr(33), "fe80::1");
    EXPECT_TRUE(has_line(page, std::string(33, ' ') + "2001:db8::10")) << page;
    EXPECT_EQ(page.find("Bonjour name"), std::string::npos) << "no names while none exist";

    // Names need both the flag in the facts and the Bonjour setting. SetUp has the setting on, so
    // above only the flag was missing; below the setting is cleared while the facts still hold a
    // name.
    facts.bonjour_names = true;
    strcpy(facts.bonjour[0], "PS-5E1001");
    EXPECT_EQ(label_line(written(LANGUAGE_TEXT, facts), "Bonjour name").substr(33), "PS-5E1001");
    param_block.bonjour = 0;
    EXPECT_EQ(written(LANGUAGE_TEXT, facts).find("Bonjour name"), std::string::npos);
}

TEST_F(PageTexts, BonjourNamesOfSeveralPortsComeFromTheResponder) {
    use_ports(2);
    param_block.bonjour = 1;
    PrinterHooks hooks;
    // The page is rendered by status(), not written(), because the names have to come through this
    // hook and not from prepared facts. With two ports the label also carries the port, as in
    // "Bonjour name USB1", and is still padded to the colon at 27.
    hooks.bonjour_instance_name = [](int port) -> const char* {
        return port == 0 ? "first printer" : "second printer";
    };
    printer_hooks_set(hooks);
    std::string page = status(LANGUAGE_TEXT);
    std::string first = label_line(page, "Bonjour name USB1");
    ASSERT_FALSE(first.empty()) << page;
    EXPECT_EQ(first.find(':'), 27u);
    EXPECT_EQ(first.substr(33), "first printer");
    EXPECT_NE(page.find("second printer"), std::string::npos);
}

TEST_F(PageTexts, LocalisedLabelsExceptTheFixedEnglishOnes) {
    param_block.language = "de";
    // Setting param_block.language is followed by language_init() before the new language is used.
    // text_by_id then returns German in this test too, so the expected labels are looked up and
    // not spelled out.
    language_init();
    std::string page = status(LANGUAGE_TEXT);
    EXPECT_TRUE(has_line(page, "Allgemeiner Status")) << page;
    EXPECT_NE(label_line(page, text_by_id(82)), "");
    EXPECT_NE(label_line(page, "Service Information"), "") << "a fixed English label";
    EXPECT_EQ(label_line(page, "BOOTP").substr(33), "AUS");

    // The PageLabels argument decides here, not the selected language: German is still active, yet
    // the block says "Phone".
    std::string english = contact(LANGUAGE_TEXT, PageLabels::English);
    EXPECT_NE(english.find("Phone: " + std::string(PRODUCT_CONSTANTS.phone)), std::string::npos);
    std::string german = contact(LANGUAGE_TEXT, PageLabels::Localised);
    EXPECT_NE(german.find(std::string(text_by_id(453)) + ": " + PRODUCT_CONSTANTS.phone),
              std::string::npos)
        << german;
}

TEST_F(PageTexts, LabelPrinterContactBlockNamesTheMakerOfTheAttachedPrinter) {
    edition_flags[EDITION_LABEL_FAMILY] = 1;
    std::string own = contact(LANGUAGE_TEXT, PageLabels::English);
    EXPECT_EQ(label_line(own, "IP address").substr(25), "192.0.2.10");
    EXPECT_EQ(label_line(own, "Hardware address").substr(25), "02:00:5e:10:00:01");
    EXPECT_TRUE(has_line(own, PRODUCT_CONSTANTS.label_maker_line)) << own;
    // Set in addition to the label family flag: the block keeps its label form but names
    // maker_line in place of label_maker_line.
    edition_flags[EDITION_FOREIGN_PRINTER] = 1;
    EXPECT_TRUE(
        has_line(contact(LANGUAGE_TEXT, PageLabels::English), PRODUCT_CONSTANTS.maker_line));
}

TEST_F(PageTexts, WifiSection) {
    WifiFacts wifi;
    strcpy(wifi.wpa_state, "COMPLETED");
    strcpy(wifi.ssid, "office");
    strcpy(wifi.bssid, "02:11:22:33:44:55");
    strcpy(wifi.usb_ids, "0bda / 8179");
    wifi.associated = true;
    wifi.level = -40;
    wifi.noise = -90;
    // Only zero against nonzero matters for this row: 6 prints as "ON".
    param_block.wifi_encrypt = 6;
    char buffer[1024];
    TextPage out(buffer, sizeof buffer);
    write_wifi_section(out, wifi, WifiDetails::With);
    std::string text(buffer, out.length());
    EXPECT_EQ(lines_of(text)[0], "Wireless");
    expect_values(text, {
                            {"Mode", "COMPLETED"},
                            {"Network name", "office"},
                            {"Current network name", "office"},
                            {"Encryption", "ON"},
                            {"Level", "-40 (-90)"},
                            {"BSSID", "02:11:22:33:44:55"},
                            {"Manufacturer", "0bda / 8179"},
                        });

    // Two causes are tested at once: Level disappears because the adapter is not associated, BSSID
    // because the details are left out. The buffer can be reused since text holds its own copy.
    wifi.associated = false;
    TextPage plain(buffer, sizeof buffer);
    write_wifi_section(plain, wifi, WifiDetails::Without);
    text.assign(buffer, plain.length());
    EXPECT_TRUE(label_line(text, "Level").empty());
    EXPECT_TRUE(label_line(text, "BSSID").empty());
}

TEST_F(PageTexts, ServiceSections) {
    char buffer[2048];
    for (int n = 0; n < SERVICE_SECTIONS; ++n) {
        SCOPED_TRACE(n);
        int length = servicepage_section(buffer, sizeof buffer, n);
        // A section with nothing to say returns 0 and leaves an empty string, which is no failure.
        // The strlen check proves that it is terminated in that case too.
        ASSERT_GE(length, 0);
        EXPECT_LE(length, SERVICE_SECTION_MAX);
        EXPECT_EQ(strlen(buffer), size_t(length));
        bool filled = n == 0 || n == 17; // wired, no Wi-Fi and no mail client yet
        EXPECT_EQ(length > 0, filled) << buffer;
    }
    int length = servicepage_section(buffer, sizeof buffer, 0);
    std::string zero(buffer, size_t(length));
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the maker line.
    EXPECT_EQ(zero.rfind(PRODUCT_CONSTANTS.maker_line, 0), 0u) << "the contact block first";
    EXPECT_TRUE(has_line(zero, "Service Page PS-1101 USB Print Server")) << zero;
    EXPECT_TRUE(has_line(zero, "General Status"));
    EXPECT_NE(label_line(zero, "Print server model"), "");

    servicepage_section(buffer, sizeof buffer, 17);
    EXPECT_NE(strstr(buffer, "MII controller register"), nullptr);

    PrinterHooks hooks;
    hooks.mail_status_section = [](char* out, size_t size, int kind) {
        return snprintf(out, size, "Mail kind %d\n", kind);
    };
    printer_hooks_set(hooks);
    servicepage_section(buffer, sizeof buffer, 2);
    EXPECT_STREQ(buffer, "Mail kind 0\n") << "the text form";

    // A cut section reports PAGE_TEXT_CUT, not its length, but the buffer keeps what fits: 39
    // characters and the terminator in 40 bytes.
    EXPECT_EQ(servicepage_section(buffer, 40, 0), PAGE_TEXT_CUT) << "a buffer too small";
    EXPECT_EQ(strlen(buffer), 39u);
}

TEST_F(PageTexts, TextsThatDoNotFitAreKnownAndStayInTheirBuffer) {
    // 0 leaves no room even for a terminator and 1 room for nothing else. 400 lies between the two
    // texts: the English contact block fits, the status page does not.
    const size_t sizes[] = {0, 1, 50, 400};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        // The 16 extra bytes lie behind the size that is passed on. A write past the end changes a
        // '#' and is found below.
        std::string buffer(size + 16, '#');
        EXPECT_EQ(statuspage_text(buffer.data(), size, LANGUAGE_TEXT), PAGE_TEXT_CUT);
        EXPECT_EQ(contact_block_text(buffer.data(), size, LANGUAGE_TEXT, PageLabels::English),
                  size >= 400 ? int(contact(LANGUAGE_TEXT, PageLabels::English).size())
                              : PAGE_TEXT_CUT);
        EXPECT_EQ(buffer.substr(size), std::string(16, '#')) << "nothing past the buffer";
        if (size > 0) {
            EXPECT_LT(strlen(buffer.c_str()), size);
        }
    }
}

} // namespace
