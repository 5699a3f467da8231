/*
 * Compares the markup of the checkbox writers with the text a browser would get. Each PageWriter
 * writes into a local buffer, so the output can be read without a connection. The value-box test
 * runs one fixed set of alerts against several stored lists, to show that codes match whole and
 * that a missing last comma does no harm.
 */
#include "web/pieces/page_inputs.h"

#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageInputs, CheckboxesSendOffWhenCleared) {
    WebRequest request;
    http_request_reset(&request);
    web_request_set_language(&request, "de");
    char buffer[4096];
    PageWriter out(buffer, sizeof buffer);
    html_checkbox(out, "ipv6", true);
    html_checkbox(out, "bonjour", false);
    // The cleared box has two blanks before VALUE because the empty CHECKED text stands between
    // them.
    EXPECT_EQ(std::string(out.data()), "<INPUT TYPE=HIDDEN NAME=\"ipv6\" VALUE=\"off\">\n"
                                       "<INPUT NAME=\"ipv6\" TYPE=CHECKBOX CHECKED VALUE=\"on\">\n"
                                       "<INPUT NAME=\"bonjour\" TYPE=CHECKBOX  VALUE=\"on\">\n");
    PageWriter boxes(buffer, sizeof buffer);
    // As int16_t, 0x8001 is negative and is sign-extended to int, yet bits 0x8000 and 0x1 must
    // still be found.
    html_event_mask_boxes(boxes, request, "nf1_trap_mask1", int16_t(0x8001));
    std::string page(boxes.data());
    // rfind with position 0 matches only at the very start, so this also proves that 0x8000 is the
    // first box.
    EXPECT_EQ(page.rfind("<input type=checkbox name=\"nf1_trap_mask1\" checked value=32768>", 0),
              0u)
        << page;
    EXPECT_NE(page.find("checked value=1>"), std::string::npos);
    EXPECT_NE(page.find(" value=128>"), std::string::npos);
    EXPECT_EQ(page.find("checked value=128>"), std::string::npos);
}

TEST(PageInputs, ValueBoxesCheckTheCodesOfTheList) {
    // The empty last element has code 0 and ends the list.
    const PrinterAlertChoice alerts[] = {{3, "Head <open>"}, {12, "Ribbon out"}, {1, "Low"}, {}};
    const struct {
        const char* list;
        const char* checked; // the codes checked, each followed by a comma
    } cases[] = {{"", ""},        {"12,", "12,"}, {"1,3,", "3,1,"},
                 {"112,31,", ""}, {"3", "3,"},    {"1,13,31", "1,"}};
    for (const auto& test : cases) {
        char buffer[1024];
        PageWriter out(buffer, sizeof buffer);
        html_value_checkboxes(out, "nf2_trap_list1", test.list, alerts);
        std::string page(out.data());
        EXPECT_NE(page.find("value=3>Head &lt;open&gt; <BR>\n"), std::string::npos) << page;
        std::string checked;
        // The codes are collected in the order of alerts, not of the list, so "1,3," yields
        // "3,1,".
        for (const char* code : {"3", "12", "1"})
            if (page.find(std::string("checked value=") + code + ">") != std::string::npos)
                checked += std::string(code) + ",";
        EXPECT_EQ(checked, test.checked) << test.list;
    }
}

} // namespace
