/*
 * Appends reusable pieces of HTML to the caller's writer, which keeps the output in call order.
 * Several pieces rely on tags the caller has opened or close them on its behalf, so a page has to
 * know which form and table are open when it calls. Labels are looked up in the request's
 * language, and links to pages are made from page numbers. The last functions put values into
 * texts with printf-like conversions, without using printf.
 */
#include "web/pieces/page_blocks.h"

#include "board/board_path.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_table.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <sys/stat.h>

#include <cstring>

namespace {

constexpr int BLOCK_URL_SIZE = 96;

constexpr const char* CLEAR_HISTORY = "cgibin/clrhistory";
constexpr const char* IPSEC_FILES = "cgibin/ipsec_files";

// Writes only the opening tag; the caller adds the buttons and the closing FORM tag.
void form_to_page(const WebRequest& request, PageWriter& out, int page) {
    char url[BLOCK_URL_SIZE];
    page_url(url, sizeof url, page, request.language);
    out.raw("<FORM ACTION=\"");
    out.attr(url);
    out.raw("\" METHOD=GET>\n");
}

void hidden_number(PageWriter& out, const char* name, int value) {
    out.format("<input type=hidden name=\"%s\" value=\"%d\">\n", name, value);
}

// The label is a text number, looked up per request. The path is the device's own path, which
// board::path turns into the one to open.
struct IpsecFileFacts {
    int label;
    const char* field; // the upload's file field
    const char* path;
};

IpsecFileFacts ipsec_file_facts(IpsecFile file) {
    switch (file) {
    case IpsecFile::SetkeyConf:
        return {texts::SETKEY_LABEL, "setkey_conf", "/etc/ipsec/setkey.conf"};
    case IpsecFile::RacoonConf:
        return {texts::RACOON_LABEL, "racoon_conf", "/etc/ipsec/racoon.conf"};
    // Shares the default branch, so a value outside the enum still gives a complete set of facts.
    case IpsecFile::PskTxt:
    default:
        return {texts::PSK_LABEL, "psk_txt", "/etc/ipsec/psk.txt"};
    }
}

// The submit and reset buttons of an upload table.
void upload_buttons(const WebRequest& request, PageWriter& out, const char* button_name,
                    const char* button_text) {
    // The cell spans three columns because both callers open a three-column table for it.
    out.format("<tr>\n<td colspan=\"3\" align=\"center\"><input type=\"submit\" name=\"%s\" "
               "value=\"%s\"><INPUT TYPE=RESET VALUE=\"%s\"></td>\n</tr>\n",
               button_name, button_text, page_text(request, texts::CANCEL));
}

} // namespace

void info_menu_link(PageWriter& out, int page, const char* text, bool list_item) {
    // The name comes from the page table without a language suffix: page 128 gives
    // "/info/dns.html", where form_to_page would add the language.
    out.format("%s<A HREF=\"/%s\">%s</A>\n", list_item ? "<LI>" : "", page_entry(page).name, text);
}

void reload_button(const WebRequest& request, PageWriter& out) {
    form_to_page(request, out, request.page_index);
    out.format("<INPUT TYPE=SUBMIT VALUE=\"%s\">%s", page_text(request, texts::RELOAD_PAGE),
               "</FORM>\n");
}

void clear_history_button(const WebRequest& request, PageWriter& out) {
    out.format("<FORM ACTION=\"/%s_%s\" METHOD=GET>\n", CLEAR_HISTORY, request.language);
    out.format("<INPUT TYPE=SUBMIT VALUE=\"%s\">%s", page_text(request, texts::CLEAN_UP_HISTORY),
               "</FORM>\n");
}

void page_button_form(const WebRequest& request, PageWriter& out, int page, const char* value,
                      const char* name) {
    form_to_page(request, out, page);
    out.raw("<input type=submit ");
    if (name) out.format("name=\"%s\" ", name);
    out.format("value=\"%s\">%s", value, "</FORM>\n");
}

void config_submit_row(const WebRequest& request, PageWriter& out, int back, int next, int keep,
                       const char* cancel_script) {
    config_submit_buttons(request, out, back, next, keep, cancel_script);
    page_footer(out);
}

// Expects the page's form and table to be open and closes both. With next 45 and keep 43 it writes
// a hidden page 43, "Save" named S_K_P, a hidden next 45 and "Continue" named S_S_P.
void config_submit_buttons(const WebRequest& request, PageWriter& out, int back, int next, int keep,
                           const char* cancel_script) {
    const char* save = page_text(request, texts::SAVE);
    out.format("%s<hr>\n%s<tr><th align=right valign=baseline>", HTML_TABLE_END, HTML_TABLE_OPEN);
    hidden_number(out, "page", keep != NO_PAGE ? keep : request.page_index);
    if (next == NO_PAGE) {
        // A browser sends a submit button's name only when that button was pressed, so S_K_P
        // reaches the receiver only through "Save".
        if (keep == NO_PAGE)
            out.format("<input type=submit value=\"%s\"><br><br></th>\n", save);
        else
            out.format("<input type=submit name=\"%s\" value=\"%s\"><br><br></th>\n", "S_K_P",
                       save);
    } else {
        if (keep == NO_PAGE)
            out.format("<input type=submit value=\"%s\">\n", save);
        else
            out.format("<input type=submit name=\"%s\" value=\"%s\">\n", "S_K_P", save);
        // The hidden next is sent with either button; only the name S_S_P shows that "Continue"
        // was pressed.
        hidden_number(out, "next", next);
        out.format("<input type=submit name=\"%s\" value=\"%s\"><br><br></th>\n", "S_S_P",
                   page_text(request, texts::CONTINUE));
    }
    out.format("<th width=250 align=left valign=baseline><input type=reset value=\"%s\"",
               page_text(request, texts::CANCEL));
    // The reset tag is still open here so that the script can become its attribute. The script is
    // written as it is between double quotes and therefore can't contain any.
    if (cancel_script) out.format(" onclick=\"%s\"", cancel_script);
    out.format("></th></tr>\n%s</FORM>\n", HTML_TABLE_END);
    // The reload and back buttons are forms of their own, after the page's form.
    out.format("%s<tr><TH WIDTH=250 ALIGN=RIGHT VALIGN=BASELINE>", HTML_TABLE_OPEN);
    reload_button(request, out);
    if (back != NO_PAGE) {
        out.raw("</TH><TH VALIGN=BASELINE ALIGN=LEFT>");
        page_button_form(request, out, back, page_text(request, texts::BACK), nullptr);
    }
    out.format("</TH></tr>\n%s", HTML_TABLE_END);
}

void file_upload_rows(const WebRequest& request, PageWriter& out, const char* label,
                      const char* file_field, const char* button_name, const char* button_text) {
    out.format("<hr/><br>%s&nbsp;<input type=\"file\" name=\"%s\" size=\"40\">\n<br><table>\n"
               "<tbody>\n<tr>\n<td width=\"30\"></td><td width=\"220\"></td><td></td>\n</tr>\n",
               label, file_field);
    upload_buttons(request, out, button_name, button_text);
    out.raw("</tbody>\n</table>\n");
}

void pkcs12_upload_rows(const WebRequest& request, PageWriter& out, const char* label,
                        const char* file_field, const char* button_name, const char* button_text) {
    // The empty cells set the column widths. The rows go into the caller's open table.
    out.raw("<tr><th width=130></th><th width=130></th></tr>\n");
    out.format("<tr><td>%s</td><td><input type=\"file\" name=\"%s\" size=\"40\"></td></tr>\n",
               label, file_field);
    out.format("<tr><td>%s</td><td><input name=\"%s\" type=password size=\"40\" maxlength=64>"
               "</td></tr>\n",
               page_text(request, texts::PASSWORD), "PrivateKeyPWD");
    // Ends the caller's tbody and table, so the caller must not close them again; the buttons get
    // a new table, which is closed below.
    out.raw("</tbody></table>\n<hr>\n<table>\n<tbody>\n<tr>\n<td width=30></td><td width=220>"
            "</td><td></td>\n</tr>\n");
    upload_buttons(request, out, button_name, button_text);
    out.raw("</tbody>\n</table>\n");
}

void ipsec_file_row(const WebRequest& request, PageWriter& out, IpsecFile file) {
    IpsecFileFacts facts = ipsec_file_facts(file);
    out.format("\n<tr><td>%s</td><td colspan=2>", page_text(request, facts.label));
    struct stat status;
    // Existence alone decides, not the content: an empty file already gets the delete form. A stat
    // that fails for any reason counts as no file.
    if (stat(board::path(facts.path).c_str(), &status) != 0) {
        // A browser sends a file's content only with a POST form of this encoding.
        out.format("<form action=\"/%s_%s\" enctype=\"%s\" method=post>\n", IPSEC_FILES,
                   request.language, "multipart/form-data");
        out.format("<input type=file name=\"%s\" size=\"40\">\n", facts.field);
        out.format("<input type=submit value=\"%s\">&nbsp;<input type=reset value=\"%s\">",
                   page_text(request, texts::LOAD), page_text(request, texts::CANCEL));
    } else {
        out.format("<form action=\"/%s_%s\">\n", IPSEC_FILES, request.language);
        // Sends the device path rather than the result of board::path. The form names no method,
        // so the browser uses GET and the path travels in the query.
        out.format("<input type=hidden name=\"delete\" value=\"%s\">", facts.path);
        out.format("<input type=submit value=\"%s\">", page_text(request, texts::DELETE));
    }
    out.raw("</form></td></tr>");
}

void text_with_value(PageWriter& out, const char* text, const char* value) {
    text_with_values(out, text, {value});
}

void text_with_values(PageWriter& out, const char* text,
                      std::initializer_list<const char*> values) {
    // The second element stays zero, so each single character can be passed to raw() as a string.
    char piece[2] = {};
    const char* const* next = values.begin();
    for (const char* c = text; *c; ++c) {
        // Tested before the conversions and even when no values are left: "100%% of %d and %d"
        // with the single value "7" becomes "100% of 7 and %d".
        if (*c == '%' && c[1] == '%') {
            out.raw("%");
            ++c;
            continue;
        }
        if (*c == '%' && next != values.end()) {
            const char* conversion = c + 1;
            // One "l" is skipped, so "%ld" works like "%d". Forms with a width, such as "%5d", are
            // not recognised: they are copied unchanged and use up no value.
            if (*conversion == 'l') ++conversion;
            if (*conversion == 'd' || *conversion == 'u' || *conversion == 's') {
                out.raw(*next++);
                // Leaves c on the conversion letter; the loop's own step then moves past it.
                c = conversion;
                continue;
            }
        }
        piece[0] = *c;
        out.raw(piece);
    }
}
