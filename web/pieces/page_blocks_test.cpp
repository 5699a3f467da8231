/*
 * Checks the page blocks by comparing the HTML they write with expected text. A fixture supplies
 * an English request, each test sets the page number it needs, and the output is read back from
 * the writer. The expected addresses come from the real page table, so renumbering or renaming a
 * page there breaks these tests too. The IPsec test also works with a real file below the board
 * path.
 */
#include "web/pieces/page_blocks.h"

#include "board/board_path.h"
#include "web/forms/testing/form_test_support.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// GoogleTest builds a new fixture for every test, so page numbers set in one test don't reach
// another. The language is set after the reset and supplies the "_en" in the expected addresses.
class Blocks : public ::testing::Test {
protected:
    void SetUp() override {
        http_request_reset(&request);
        web_request_set_language(&request, "en");
    }
    // Takes the length from the writer instead of searching for a terminator, so the comparison
    // covers exactly what was written.
    std::string written(PageWriter& out) { return std::string(out.data(), out.length()); }
    WebRequest request;
};

using form_test::count;

TEST_F(Blocks, SubmitRowsPostThePageTheirButtonsAndCloseThePageForm) {
    // The rows cover the four combinations of with and without next and keep; the third also has a
    // back page. Where keep is NO_PAGE, the hidden page is 39, the request's own.
    struct {
        int back, next, keep;
        const char* page;    // the hidden page field
        const char* buttons; // the submit buttons, in order
    } cases[] = {
        {NO_PAGE, NO_PAGE, NO_PAGE, "value=\"39\"", "<input type=submit value=\"Save\"><br>"},
        {NO_PAGE, NO_PAGE, 43, "value=\"43\"",
         "<input type=submit name=\"S_K_P\" value=\"Save\"><br>"},
        {35, 40, NO_PAGE, "value=\"39\"",
         "<input type=submit value=\"Save\">\n<input type=hidden name=\"next\" value=\"40\">\n"
         "<input type=submit name=\"S_S_P\" value=\"Continue\"><br>"},
        {NO_PAGE, 45, 43, "value=\"43\"",
         "<input type=submit name=\"S_K_P\" value=\"Save\">\n<input type=hidden name=\"next\" "
         "value=\"45\">\n<input type=submit name=\"S_S_P\" value=\"Continue\"><br>"},
    };
    for (const auto& test : cases) {
        request.page_index = 39;
        PageWriter out(request);
        // Opens a form and a table by hand, as a real page would. The function under test closes
        // both, so the counts of tags below balance only with this start.
        out.raw("<FORM ACTION=\"/cgibin/configure_en\" METHOD=GET><TABLE><tbody><tr><td>x");
        config_submit_row(request, out, test.back, test.next, test.keep);
        std::string page = written(out);
        SCOPED_TRACE(page);
        EXPECT_NE(page.find(std::string("<input type=hidden name=\"page\" ") + test.page),
                  std::string::npos);
        EXPECT_NE(page.find(test.buttons), std::string::npos);
        EXPECT_NE(page.find("<input type=reset value=\"Cancel\">"), std::string::npos);
        // The page's form ends before the reload and back forms begin: forms never nest.
        size_t page_form_end = page.find("</FORM>");
        EXPECT_LT(page_form_end, page.find("<FORM ACTION=\"/config/tcp_en.html\""));
        EXPECT_EQ(count(page, "<FORM"), count(page, "</FORM>"));
        // The HTML mixes upper and lower case, so both spellings are added up before openings and
        // endings are compared.
        EXPECT_EQ(count(page, "<TABLE") + count(page, "<table"),
                  count(page, "</TABLE>") + count(page, "</table>"));
        // Comparing two truth values checks both directions: the button is there with a back page
        // and absent without one.
        EXPECT_EQ(page.find("Back") != std::string::npos, test.back != NO_PAGE);
        if (test.back != NO_PAGE) {
            EXPECT_NE(page.find("<FORM ACTION=\"/config/general_en.html\" METHOD=GET>\n"
                                "<input type=submit value=\"Back\"></FORM>"),
                      std::string::npos);
        }
        // The end comes from the page footer, which config_submit_row adds after the buttons.
        EXPECT_TRUE(page.ends_with("</body></html>\r\n\r\n"));
    }
}

TEST_F(Blocks, ButtonsAndMenuLinks) {
    // Page 33 is status/jobs, the address the reload button must request.
    request.page_index = 33;
    PageWriter out(request);
    reload_button(request, out);
    clear_history_button(request, out);
    page_button_form(request, out, 98, "Go", "now");
    info_menu_link(out, 128, "DNS", true);
    // One comparison of the whole output also fixes the order, the newlines and the missing
    // language suffix of the menu link.
    EXPECT_EQ(written(out),
              "<FORM ACTION=\"/status/jobs_en.html\" METHOD=GET>\n<INPUT TYPE=SUBMIT "
              "VALUE=\"Reload Page\"></FORM>\n"
              "<FORM ACTION=\"/cgibin/clrhistory_en\" METHOD=GET>\n<INPUT TYPE=SUBMIT "
              "VALUE=\"Clean up history\"></FORM>\n"
              "<FORM ACTION=\"/action/restart_en.html\" METHOD=GET>\n<input type=submit "
              "name=\"now\" value=\"Go\"></FORM>\n"
              "<LI><A HREF=\"/info/dns.html\">DNS</A>\n");
}

TEST_F(Blocks, IpsecFileRowUploadsAMissingFileAndDeletesAnExistingOne) {
    std::string directory = board::path("/etc/ipsec");
    // The results of mkdir are ignored, because the directories may remain from an earlier run.
    mkdir(board::path("/etc").c_str(), 0755);
    mkdir(directory.c_str(), 0755);
    std::string file = board::path("/etc/ipsec/psk.txt");
    // Removes a leftover file, since the first round needs it missing.
    unlink(file.c_str());
    // The order matters: the first round sees no file, the second creates it before writing the
    // row.
    for (bool exists : {false, true}) {
        // An empty file is enough, as the row looks only at whether it exists.
        if (exists) fclose(fopen(file.c_str(), "w"));
        PageWriter out(request);
        ipsec_file_row(request, out, IpsecFile::PskTxt);
        std::string row = written(out);
        SCOPED_TRACE(row);
        EXPECT_TRUE(row.starts_with("\n<tr><td>Pre-Shared Key file</td><td colspan=2><form "));
        EXPECT_TRUE(row.ends_with("</form></td></tr>"));
        if (exists) {
            // The hidden value must be the device path, not the board path used to create the
            // file.
            EXPECT_NE(row.find("<form action=\"/cgibin/ipsec_files_en\">\n<input type=hidden "
                               "name=\"delete\" value=\"/etc/ipsec/psk.txt\"><input "
                               "type=submit value=\"Delete\">"),
                      std::string::npos);
        } else {
            EXPECT_NE(row.find("enctype=\"multipart/form-data\" method=post>\n<input type=file "
                               "name=\"psk_txt\" size=\"40\">\n<input type=submit "
                               "value=\"Load\">"),
                      std::string::npos);
        }
    }
    unlink(file.c_str());
}

TEST_F(Blocks, ProgramTextsWithOneValue) {
    // Besides plain replacement, the rows cover an entity after the value, a doubled percent sign,
    // more conversions than values, a text without conversions and a lone "%" at the end.
    struct {
        const char* text;
        const char* value;
        const char* expected;
    } cases[] = {
        {"%ld pages", "1234", "1234 pages"},
        {"Update in progress: %d&#37; done. Please wait...", "42",
         "Update in progress: 42&#37; done. Please wait..."},
        {"<a href=\"%s\">home</a>", "/home_de.html", "<a href=\"/home_de.html\">home</a>"},
        {"100%% of %d and %d", "7", "100% of 7 and %d"},
        {"no value", "7", "no value"},
        {"ends with %", "7", "ends with %"},
    };
    for (const auto& test : cases) {
        char buffer[128];
        // This writer works on a plain buffer and needs no request.
        PageWriter out(buffer, sizeof buffer);
        text_with_value(out, test.text, test.value);
        EXPECT_EQ(written(out), test.expected);
    }
    char buffer[128];
    PageWriter out(buffer, sizeof buffer);
    // The "s" after the second conversion is ordinary text: "%ds" with "5" gives "5s".
    text_with_values(out, "found %d network(s).  Please wait %ds, 100%%", {"3", "5"});
    EXPECT_EQ(written(out), "found 3 network(s).  Please wait 5s, 100%");
}

} // namespace
