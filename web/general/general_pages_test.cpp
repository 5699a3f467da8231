/*
 * Runs the page generators directly on a prepared request and searches the text they leave in the
 * page area. The fixture's address and port feed the expected refresh links, while the flash state
 * and the info strings are globals that the tests change. They are put back after each test so
 * that one test cannot colour the next.
 */
#include "web/general/general_pages.h"

#include "core/flash_stream.h"
#include "core/param_block.h"
#include "web/server/web_request.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace {

class GeneralPages : public ::testing::Test {
protected:
    void SetUp() override {
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.http_port = 80;
        http_request_reset(&request);
        web_request_set_language(&request, "en");
    }
    void TearDown() override {
        flash_state_set(FLASH_IDLE);
        flash_progress_set(0);
        param_block.info_txt = param_block.info_url = "";
    }
    // The returned length alone bounds the text, so a generator that answers on the connection and
    // returns 0 gives an empty string here.
    std::string page(int (*generator)(WebRequest&), int index) {
        request.page_index = index;
        int length = generator(request);
        return std::string(request.output_start, size_t(length));
    }
    WebRequest request;
};

TEST_F(GeneralPages, UpdatePageFollowsTheFlashWriter) {
    struct {
        int state;
        const char* refresh; // nullptr: none
        const char* shown;
    } cases[] = {
        {FLASH_IDLE, nullptr, "<INPUT TYPE=FILE NAME=\"binfile\">"},
        {FLASH_FAILED, nullptr, "<TR><TD>Software version <TD>10.4.17</TD></TR>"},
        {FLASH_COLLECTING, nullptr, "<H2>Verifying update file starting. Please wait...</H2>"},
        {FLASH_WRITING, "content=\"1; url=http://192.0.2.10:80/action/update1_en.html\"",
         "<H2> Update in progress: 42&#37; done. Please wait...</H2>"},
        {FLASH_WRITTEN, "content=\"25; url=http://192.0.2.10:80/status/general_en.html\"",
         "<H2>Print server is restarting.</H2>"},
    };
    // Set once for all rows, but just the FLASH_WRITING row expects the 42 to appear, followed by
    // the escaped percent sign.
    flash_progress_set(42);
    for (const auto& test : cases) {
        flash_state_set(test.state);
        std::string shown = page(update_page, 101);
        SCOPED_TRACE(shown);
        EXPECT_NE(shown.find(test.shown), std::string::npos) << test.state;
        // A row without a refresh must not contain the word at all; otherwise the browser would
        // reload a page that is waiting for the user or for the upload.
        if (test.refresh)
            EXPECT_NE(shown.find(test.refresh), std::string::npos);
        else
            EXPECT_EQ(shown.find("Refresh"), std::string::npos);
    }
}

TEST_F(GeneralPages, FormsAndHomePageTexts) {
    std::string form = page(print_file_form, 103);
    EXPECT_NE(form.find("<FORM ACTION=\"/cgibin/print_file_en\" ENCTYPE=\"multipart/form-data\" "
                        "METHOD=POST>"),
              std::string::npos);
    EXPECT_NE(form.find("<OPTION VALUE=\"0\" SELECTED>lp1</OPTION>\n<OPTION VALUE=\"1\">lp2"),
              std::string::npos);
    EXPECT_NE(page(load_params_form, 104).find("NAME=\"parameters\" ACCEPT=\"text/*\""),
              std::string::npos);

    // The angle brackets and quotes check the escaping: a raw quote in info_url would end the href
    // attribute early, so it must arrive as an entity in the link and in the visible text.
    param_block.info_txt = "Room <7>";
    param_block.info_url = "printer.example/\"x\"";
    std::string home = page(home_page, 3);
    EXPECT_NE(home.find("<hr><br><b>Room &lt;7&gt;</b>&nbsp;<a href=\"http://printer.example/"
                        "&quot;x&quot;\" target=\"_blank\">printer.example/&quot;x&quot;</a>\n"),
              std::string::npos)
        << home;
    std::string manuals = page(manuals_page, 21);
    EXPECT_NE(manuals.find("<a href=\"/home_en.html\" target=\"_blank\">homepage</a>"),
              std::string::npos);
}

TEST_F(GeneralPages, ActionsAnswerThenActOnlyForTheirOwnSite) {
    snprintf(request.local_address, sizeof request.local_address, "192.0.2.10");
    snprintf(request.referer, sizeof request.referer, " http://192.0.2.10/action/restart_en.html");
    std::string answer = page(action_restart, 105);
    EXPECT_NE(answer.find("<H1>Print server is restarting.</H1>"), std::string::npos);
    EXPECT_NE(answer.find("content=\"5; url=http://192.0.2.10/status/general_en.html\""),
              std::string::npos)
        << answer;
    EXPECT_EQ(request.action, ACTION_RESTART);

    // Cleared so that the last check proves the refused call set nothing. The referer from the
    // first half still names the device, so it is the foreign origin that brings the 403.
    request.action = ACTION_NONE;
    snprintf(request.origin, sizeof request.origin, " http://evil.example");
    answer = page(action_default, 108);
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 403 Forbidden")) << answer;
    EXPECT_EQ(request.action, ACTION_NONE);
}

} // namespace
