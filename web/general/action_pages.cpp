// The action pages: the restart and factory-reset confirmations and actions, the download
// area with its firmware-update, print-file and parameter-file forms (declared in
// web/general/general_pages.h).
#include "web/general/general_pages.h"

#include "core/flash_stream.h"
#include "core/version.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <cstdio>

namespace {

constexpr const char* MULTIPART = "multipart/form-data";
// Has to agree with the constant of the same name in web/forms/upload_print_file.cpp; a larger
// number here would offer printers that the upload answers with 400.
constexpr int LOGICAL_PRINTERS = 8;

// Page numbers for the links of the download area. 103 is also the page upload_print_file
// refreshes to after a successful print, so the two must change together.
enum Page : int {
    UPDATE2 = 102,
    PRINT_FILE_FORM = 103,
    LOAD_PARAMS_FORM = 104,
};

// The confirmation of an action: a form that requests the action's page.
int confirm_page(WebRequest& request, int title, const char* target, int question, int button) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::ACTIONS), page_text(request, title),
                     request.local_address, nullptr);
    // The language is appended to the target: "cgibin/restart" with the language "en" gives
    // "/cgibin/restart_en".
    out.format("<FORM ACTION=\"/%s_%s\" METHOD=GET>\n", target, request.language);
    out.format("<B>%s.</B><HR>\n", page_text(request, question));
    out.format("<INPUT TYPE=SUBMIT VALUE=\"%s\">%s", page_text(request, button), "</FORM>\n");
    page_footer(out);
    return int(out.length());
}

// An action's answer: its text, with a refresh to status/general; the action itself runs
// once the answer has left.
int action_page(WebRequest& request, int32_t action, int text) {
    // Comes before request.action is set, so a refused request leaves no action behind. The
    // confirmation forms use GET, which means a plain link can request an action; this check is
    // what stops one on another site's page.
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    request.action = action;
    PageWriter out(request);
    page_header(request, out, PAGE_STATUS_GENERAL, nullptr, false);
    out.format("<H1>%s</H1>\n", page_text(request, text));
    page_footer(out);
    return int(out.length());
}

// The head of an upload form of the download area.
void upload_form_head(WebRequest& request, PageWriter& out, int extra, const char* target) {
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::ACTIONS),
                     page_text(request, texts::DOWNLOAD_AREA), request.local_address,
                     page_text(request, extra));
    // The form and the table stay open when this returns. The caller adds its rows and
    // upload_form_end closes both.
    out.format("<FORM ACTION=\"/%s_%s\" ENCTYPE=\"%s\" METHOD=POST>\n", target, request.language,
               MULTIPART);
    out.raw(HTML_TABLE_OPEN);
}

// The end of an upload form: the table's end, the buttons and the page's end.
void upload_form_end(const WebRequest& request, PageWriter& out, int submit) {
    // Closes a cell and a row first, so the caller must leave its last <TD> open, as the file
    // inputs do.
    out.format("</TD></TR>\n%s<HR>\n", HTML_TABLE_END);
    out.format("<INPUT TYPE=SUBMIT VALUE=\"%s\"><INPUT TYPE=RESET VALUE=\"%s\">%s",
               page_text(request, submit), page_text(request, texts::CANCEL), "</FORM>\n");
    // The footer is written here, so a caller returns the length straight away and must not add a
    // footer of its own.
    page_footer(out);
}

} // namespace

// Showing this page restarts nothing: request.action stays untouched until the form's button
// requests the action's own page.
int restart_confirm_page(WebRequest& request) {
    return confirm_page(request, texts::RESTART, "cgibin/restart", texts::RESTART_QUESTION,
                        texts::RESTART_BUTTON);
}

int default_confirm_page(WebRequest& request) {
    return confirm_page(request, texts::DEFAULT_SETTINGS, "cgibin/default", texts::DEFAULT_QUESTION,
                        texts::DEFAULT_BUTTON);
}

int action_restart(WebRequest& request) {
    return action_page(request, ACTION_RESTART, texts::RESTARTING);
}

int action_default(WebRequest& request) {
    return action_page(request, ACTION_FACTORY_RESET, texts::PARAMETERS_RESET);
}

// All four links share one table cell, opened before the first and closed after the last. There is
// no form here, so the page writes its own table end and footer instead of using upload_form_end.
int download_area_page(WebRequest& request) {
    PageWriter out(request);
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, texts::ACTIONS),
                     page_text(request, texts::DOWNLOAD_AREA), request.local_address, nullptr);
    out.format("%s<TR><TD ALIGN=LEFT>", HTML_TABLE_OPEN);
    nav_link(request, out, PAGE_UPDATE1, page_text(request, texts::STANDARD_UPDATE), true,
             request.language);
    nav_link(request, out, UPDATE2, page_text(request, texts::DYNAMIC_UPDATE), true,
             request.language);
    nav_link(request, out, PRINT_FILE_FORM, page_text(request, texts::FILE_PRINTING), true,
             request.language);
    nav_link(request, out, LOAD_PARAMS_FORM, page_text(request, texts::PARAMETER_DOWNLOAD), true,
             request.language);
    out.format("</TD></TR>\n%s<HR>", HTML_TABLE_END);
    page_footer(out);
    return int(out.length());
}

// Serves both as the form that starts an update and as the progress display, depending on the
// flash writer's state. upload_firmware also returns this page once the image has been taken.
int update_page(WebRequest& request) {
    // Read once, so that the refresh target in the head and the text in the body belong to the
    // same state even if the writer moves on while the page is built.
    int state = flash_state();
    // While the flash is being written the browser is sent to PAGE_UPDATE1 again and so follows
    // the progress; once it is written it goes to the status page. In the other states a refresh
    // would only disturb the user, for instance while choosing a file.
    int refresh = state == FLASH_WRITING   ? PAGE_UPDATE1
                  : state == FLASH_WRITTEN ? PAGE_STATUS_GENERAL
                                           : NO_REFRESH;
    PageWriter out(request);
    page_header(request, out, refresh, nullptr, false);
    html_title_block(out, request, page_text(request, texts::ACTIONS),
                     page_text(request, texts::DOWNLOAD_AREA), request.local_address,
                     page_text(request, texts::STANDARD_UPDATE));
    switch (state) {
    case FLASH_WRITING: {
        char percent[16];
        // The longest int takes 11 characters with its sign, so it fits into percent with its
        // terminator.
        snprintf(percent, sizeof percent, "%d", flash_progress() > 100 ? 100 : flash_progress());
        out.raw("<H2> ");
        text_with_value(out, page_text(request, texts::UPDATE_PROGRESS), percent);
        out.raw("</H2> ");
        break;
    }
    case FLASH_WRITTEN:
        out.format("<H2>%s</H2>\n", page_text(request, texts::RESTARTING));
        break;
    case FLASH_COLLECTING:
        out.format("<H2>%s</H2>\n", page_text(request, texts::VERIFYING));
        break;
    // Any state not named above, such as FLASH_IDLE, offers the upload form.
    default:
        out.format("<FORM ACTION=\"/cgibin/update_%s\" ENCTYPE=\"%s\" METHOD=POST>\n",
                   request.language, MULTIPART);
        out.raw(HTML_TABLE_OPEN);
        out.format("<TR><TD>%s <TD>%d.%d.%d</TD></TR>\n",
                   page_text(request, texts::SOFTWARE_VERSION), version_major(SOFTWARE_RELEASE),
                   version_minor(SOFTWARE_RELEASE), version_build(SOFTWARE_RELEASE));
        // The cell is left open for upload_form_end. upload_firmware itself compares no part name
        // and uses the first part, so a field placed before this input would be taken for the
        // image.
        out.format("<TR><TD>%s <TD><INPUT TYPE=FILE NAME=\"binfile\">",
                   page_text(request, texts::FIRMWARE_FILE));
        upload_form_end(request, out, texts::DOWNLOAD);
        // Returns here instead of breaking, because upload_form_end has already written the footer
        // that follows the switch.
        return int(out.length());
    }
    page_footer(out);
    return int(out.length());
}

int print_file_form(WebRequest& request) {
    PageWriter out(request);
    upload_form_head(request, out, texts::FILE_PRINTING, "cgibin/print_file");
    // This field has to stay ahead of the file input: browsers send the fields in document order,
    // and upload_print_file expects "lprt" as the first part.
    out.format("<TR><TD>%s<TD><SELECT NAME=\"lprt\">\n",
               page_text(request, texts::LOGICAL_PRINTER));
    // Values count from 0 and labels from 1: the first option sends "0" and reads lp1, the last
    // sends "7" and reads lp8. The value is the single digit that read_printer_number accepts.
    for (int n = 0; n < LOGICAL_PRINTERS; ++n)
        out.format("<OPTION VALUE=\"%d\"%s>lp%d</OPTION>\n", n, n == 0 ? " SELECTED" : "", n + 1);
    out.raw("</SELECT></TD></TR>\n");
    // The handler asks for a part of exactly this name, so renaming the field here alone would
    // make each print upload answer 400.
    out.format("<TR><TD>%s<TD><INPUT TYPE=FILE NAME=\"print_data\">",
               page_text(request, texts::PRINT_FILE));
    upload_form_end(request, out, texts::PRINT);
    return int(out.length());
}

int load_params_form(WebRequest& request) {
    PageWriter out(request);
    upload_form_head(request, out, texts::PARAMETER_DOWNLOAD, "cgibin/load_params");
    // The name has to match the part upload_params asks for. ACCEPT only guides the browser's file
    // dialog, so the handler still has to cope with files of another kind.
    out.format("<TR><TD>%s<TD><INPUT TYPE=FILE NAME=\"parameters\" ACCEPT=\"text/*\">",
               page_text(request, texts::PARAMETER_FILE));
    upload_form_end(request, out, texts::DOWNLOAD);
    return int(out.length());
}
