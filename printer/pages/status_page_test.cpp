/*
 * Runs the page task against test ports and checks both what a status or service page sends and
 * what it leaves behind. A test arranges param_block and the port, starts statuspage_print_task
 * through press or press_and_end, and then reads the bytes the port received. The page changes
 * settings of lp[0] while it prints, so the tests also compare that row before and after. Stalling
 * a port holds the task half-way through, which gives a test the moment to change a setting from
 * outside.
 */
#include "printer/pages/status_page.h"

#include "core/product_constants.h"
#include "core/texts.h"
#include "printer/pages/printer_language.h"
#include "printer/testing/page_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace printer_test;

namespace {

const std::string STX = "\x02";

// Overlapping matches count too, because the search resumes one character after the last hit: "aa"
// in "aaa" gives 2.
size_t count_of(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A text without any LF passes, so the tests check the page's content separately. The test for
// position 0 comes first and keeps text[at - 1] inside the string.
bool every_lf_after_cr(const std::string& text) {
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1))
        if (at == 0 || text[at - 1] != '\r') return false;
    return true;
}

class StatusPagePrint : public PageTest {
protected:
    void SetUp() override {
        PageTest::SetUp();
        param_block.pp[0].critical_error = 0xC301;
        param_block.sp_mode = LANGUAGE_AUTO;
    }

    // Starts the page task as the button does; it runs until it ends or waits.
    int press(intptr_t port = -1, intptr_t mode = PAGE_MODE_STATUS) {
        // A port of -1 leaves the choice to the task; the first test relies on that when its page
        // has to come out on port 1.
        int task = task_create(statuspage_print_task, PAGE_TASK_STACK, port, mode, "SPg3");
        EXPECT_GE(task, 0);
        kernel_test::run_ready();
        return task;
    }
    // For pages that run through in one go. A page expected to stall, or a port that something
    // else owns, needs press instead, since this also expects port 0 to end without an owner (-1).
    void press_and_end(intptr_t port = -1, intptr_t mode = PAGE_MODE_STATUS) {
        int task = press(port, mode);
        EXPECT_EQ(task_entry(task)->state, TaskState::Free) << "the page task ends";
        EXPECT_EQ(port_states[0].owner_task, -1);
    }

    void command_set(int n, const char* text) { strcpy(port(n).command_set, text); }
};

TEST_F(StatusPagePrint, TextPageOnTheFirstConnectedPortWithTheSettingsGivenBack) {
    use_ports(2);
    param_block.pp[1].critical_error = 0xC301;
    port(0).connected = 0;
    // Either setting would spoil the page if it applied: a hex dump could not begin with the maker
    // line. The page therefore has to print without them and still leave both at 1.
    param_block.lp[0].hexdump = 1;
    param_block.lp[0].banner = 1;
    press_and_end();

    EXPECT_EQ(port(0).received, "");
    const std::string& page = port(1).received;
    ASSERT_FALSE(page.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the page.
    EXPECT_EQ(page.rfind(PRODUCT_CONSTANTS.maker_line, 0), 0u) << "not hex-dumped: " << page;
    EXPECT_NE(page.find("\r\nStatus Page PS-1101 USB Print Server\r\n"), std::string::npos);
    EXPECT_TRUE(every_lf_after_cr(page));
    EXPECT_EQ(page.back(), '\f');

    const LogicalPrinterParams& row = param_block.lp[0];
    EXPECT_EQ(row.prt_port, 0) << "bound to the port only for the page";
    EXPECT_EQ(row.hexdump, 1);
    EXPECT_EQ(row.banner, 1);
    // The page switches crlf on for itself to get the CR before each LF, so 0 here means that it
    // was put back.
    EXPECT_EQ(row.crlf, 0);
}

TEST_F(StatusPagePrint, PageInThePrintersLanguage) {
    struct Case {
        const char* command_set;
        uint8_t sp_mode;
        std::string starts_with;
        std::string also;
    };
    // With LANGUAGE_AUTO the command set decides, and PostScript wins although PCL is named first.
    // Another sp_mode overrides the printer: a ZPL printer set to LANGUAGE_POSTSCRIPT gets
    // PostScript. The 47 dashes are the rule length of NARROW_LAYOUT. The literal after \x1d is
    // split so that the digits of "68eps" are not read as part of the hex escape.
    const Case cases[] = {
        {"PCL", LANGUAGE_AUTO, PRODUCT_CONSTANTS.maker_line, "\r\n"},
        {"PCL,PostScript", LANGUAGE_AUTO, "%!PS\n/Courier findfont", "(Status Page PS-1101"},
        {"ZPL", LANGUAGE_AUTO, "^XA", std::string(47, '-') + "^FS"},
        {"DPL", LANGUAGE_AUTO, STX + "M1500", std::string(47, '-')},
        {"ESCPAGES-03", LANGUAGE_AUTO,
         "\x1d"
         "68eps{I@",
         "Status Page"},
        {"ZPL", LANGUAGE_POSTSCRIPT, "%!PS\n", "(General Status"},
        {"PCL,PostScript", LANGUAGE_TEXT, PRODUCT_CONSTANTS.maker_line, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.command_set << " sp_mode " << int(c.sp_mode));
        // The port keeps adding to received, so without this the prefix test would look at the
        // page of the row before.
        port().received.clear();
        command_set(0, c.command_set);
        param_block.sp_mode = c.sp_mode;
        press_and_end();
        const std::string& page = port().received;
        EXPECT_EQ(page.rfind(c.starts_with, 0), 0u) << page.substr(0, 200);
        EXPECT_NE(page.find(c.also), std::string::npos) << page;
        // One sum covers the five flags that a page language may switch on; with flags of 0 or 1
        // it is 0 only when all five are off.
        EXPECT_EQ(lprinter_label_flags[0].datamax + lprinter_label_flags[0].zpl +
                      lprinter_label_flags[0].esc_page + param_block.lp[0].ascii_ps +
                      param_block.lp[0].crlf,
                  0)
            << "every flag given back";
    }
}

// Each row stops the page for a different reason. In all three the task has to end instead of
// waiting for the printer, send nothing and leave lp[0] as it was.
TEST_F(StatusPagePrint, NoPageForABusyCriticalOrMissingPrinter) {
    struct Case {
        const char* what;
        std::function<void(TestPort&)> arrange;
    };
    const Case cases[] = {
        {"no printer connected", [](TestPort& printer) { printer.connected = 0; }},
        {"a raw job holds the port", [](TestPort&) { port_states[0].owner_task = 7; }},
        {"critical status", [](TestPort& printer) { printer.status = PRT_MISC_ERROR; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_ports(1);
        param_block.pp[0].critical_error = 0xC301;
        param_block.lp[0].hexdump = 1;
        c.arrange(port());
        // press_and_end would not do here: in the second row the port still belongs to task 7 when
        // the page task ends.
        int task = press();
        EXPECT_EQ(task_entry(task)->state, TaskState::Free) << "the page task ends";
        EXPECT_EQ(port().received, "");
        EXPECT_EQ(param_block.lp[0].hexdump, 1);
        EXPECT_EQ(param_block.lp[0].crlf, 0);
        // Owner 7 is only a number written by the test, so no job will free the port. Left in
        // place, it could keep the critical-status row from testing the status at all.
        port_states[0].owner_task = -1;
    }
}

// While the printer stalls, lp[0] is bound to port 1 and has crlf on, both set by the page. A
// value changed from outside in that time has to stay, while the page still gives back the hexdump
// and port binding that it altered itself.
TEST_F(StatusPagePrint, SettingsChangedWhileThePagePrintsAreKept) {
    use_ports(2);
    param_block.pp[1].critical_error = 0xC301;
    port(0).connected = 0;
    param_block.lp[0].hexdump = 1;
    port(1).stalled = true;
    int task = press();
    ASSERT_NE(task_entry(task)->state, TaskState::Free) << "the page waits for the printer";
    EXPECT_EQ(param_block.lp[0].prt_port, 1);
    EXPECT_EQ(param_block.lp[0].crlf, 1);

    // Meanwhile the web interface switches the line ends off.
    param_block.lp[0].crlf = 0;
    port(1).unstall();
    // unstall only lets the port accept data again; the waiting task finishes once the kernel
    // runs, so the results can be checked only after this call.
    kernel_test::run_ready();
    EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    EXPECT_EQ(param_block.lp[0].crlf, 0) << "the new setting stays";
    EXPECT_EQ(param_block.lp[0].hexdump, 1) << "what the page set goes back";
    EXPECT_EQ(param_block.lp[0].prt_port, 0);
}

// With "fr" selected the page still comes out in English, so the language is switched while the
// text is built. It must be back before the task first waits, because other tasks then run with
// the same selected language.
TEST_F(StatusPagePrint, PageInEnglishWithoutChangingTheLanguageOfOthers) {
    param_block.language = "fr";
    language_init();
    port().stalled = true;
    int task = press();
    ASSERT_NE(task_entry(task)->state, TaskState::Free);
    EXPECT_STREQ(language_code(), "fr") << "back before the page waits";

    // A page that put "fr" back only at its end would undo this selection.
    language_select("de"); // changed meanwhile
    port().unstall();
    kernel_test::run_ready();
    EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    EXPECT_STREQ(language_code(), "de") << "the change is kept";
    EXPECT_NE(port().received.find("General Status"), std::string::npos) << port().received;

    // German and English pages keep their language.
    port().received.clear();
    press_and_end();
    EXPECT_NE(port().received.find("Allgemeiner Status"), std::string::npos);
}

TEST_F(StatusPagePrint, LabelPrinterHardwarePrintsOnePagePerLabelLanguageItLacks) {
    struct Case {
        const char* command_set;
        size_t datamax_pages;
        size_t zpl_pages;
    };
    // A printer that names DPL or ZPL gets the one page in that language. PCL names neither, so
    // both are tried, giving 1 and 1. ESC/POS gets no label page but still one ordinary status
    // page.
    const Case cases[] = {
        {"PCL", 1, 1},
        {"DPL", 1, 0},
        {"ZPL", 0, 1},
        {"ESC/POS", 0, 0},
    };
    edition_flags[EDITION_LABEL_FAMILY] = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command_set);
        port().received.clear();
        command_set(0, c.command_set);
        press_and_end();
        const std::string& pages = port().received;
        EXPECT_EQ(count_of(pages, STX + "M1500"), c.datamax_pages);
        EXPECT_EQ(count_of(pages, "^XA\r\n^JMA"), c.zpl_pages);
        // The order can be compared only when both pages are there, as find gives npos for a
        // missing one.
        if (c.datamax_pages && c.zpl_pages) {
            EXPECT_LT(pages.find(STX + "M1500"), pages.find("^XA")) << "Datamax first";
        }
        // The title must appear once per page: PCL gives 1 + 1 = 2, and ESC/POS gives 0 + 0,
        // raised to 1 for its ordinary page.
        EXPECT_EQ(count_of(pages, "Status Page"),
                  std::max<size_t>(1, c.datamax_pages + c.zpl_pages));
        EXPECT_EQ(param_block.sp_mode, LANGUAGE_AUTO) << "sp_mode is given back";
    }
}

TEST_F(StatusPagePrint, ServicePageWithItsSectionsAndTheListing) {
    param_block.passwd = "secret1";
    param_block.lp[0].hexdump = 1;
    press_and_end(-1, PAGE_MODE_SERVICE);
    const std::string& page = port().received;
    EXPECT_EQ(page.rfind(PRODUCT_CONSTANTS.maker_line, 0), 0u) << page.substr(0, 200);
    EXPECT_NE(page.find("Service Page PS-1101 USB Print Server"), std::string::npos);
    EXPECT_NE(page.find("MII controller register"), std::string::npos);
    EXPECT_LT(page.find("MII controller register"), page.find("# General Parameters"));
    // The two checks belong together: the listing shows the masked line, and the real value
    // appears nowhere else on the page.
    EXPECT_NE(page.find("passwd = *****\r\n"), std::string::npos);
    EXPECT_EQ(page.find("secret1"), std::string::npos);
    // The page itself prints with hexdump off and crlf on, yet the listing has to show the stored
    // settings, which are the other way round.
    EXPECT_NE(page.find("lp1_hexdump = on\r\n"), std::string::npos) << "its own settings";
    EXPECT_NE(page.find("lp1_crlf = off\r\n"), std::string::npos);
    EXPECT_TRUE(every_lf_after_cr(page));
    EXPECT_EQ(page.back(), '\f');
    // Together with the check of the last character, this shows that the sections and the listing
    // are ejected once, at the very end.
    EXPECT_EQ(count_of(page, "\f"), 1u);
    EXPECT_EQ(param_block.lp[0].hexdump, 1);
    EXPECT_EQ(param_block.lp[0].crlf, 0);

    port().received.clear();
    edition_flags[EDITION_LABEL_FAMILY] = 1;
    press_and_end(-1, PAGE_MODE_SERVICE);
    EXPECT_EQ(port().received, "") << "no service page on label printers";
}

} // namespace
