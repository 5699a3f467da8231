/*
 * Writes the HTML pieces that make up a configuration page straight into the page writer, in the
 * order of the calls. config_page_begin() leaves the form and its table open, and the row
 * functions append to that table. Nothing is kept between calls: input fields and checkboxes read
 * their setting at the moment they are written. Keys and values go through attr(), whereas labels
 * and headings are inserted as they are, so they must be program texts.
 */
#include "web/config/config_form.h"

#include "web/forms/configure.h"
#include "web/forms/form_fields.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_inputs.h"
#include "web/pieces/page_skeleton.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int TEXT_CONFIGURATION = 61;
constexpr int FIELD_VALUE_SIZE = 300;
constexpr const char* CONFIGURE = "cgibin/configure";

// The type is placed directly behind "<INPUT", so it is either empty or begins with a space. A
// value is limited to FIELD_VALUE_SIZE bytes; maxlength only limits what the browser lets the user
// type.
void input(PageWriter& out, const char* type, const char* key, int size, int maxlength) {
    char value[FIELD_VALUE_SIZE];
    setting_value_text(key, value, sizeof value);
    out.format("<INPUT%s NAME=\"", type);
    out.attr(key);
    out.raw("\" VALUE=\"");
    out.attr(value);
    out.format("\" SIZE=%d MAXLENGTH=%d>", size, maxlength);
}

// The row and cells are left open, since HTML ends them at the next cell or row; the caller writes
// the field right behind.
void label_cell(PageWriter& out, const char* label) {
    out.format("<TR><TD>%s<TD>", label);
}

} // namespace

void config_heading_row(PageWriter& out, const char* text, int columns) {
    out.format("<TR><TD COLSPAN=%d BGCOLOR=\"#C0C0C0\"><B>%s</B></TD></TR>\n", columns, text);
}

void config_page_begin(WebRequest& request, PageWriter& out, const ConfigPage& page) {
    config_page_head(request, out, page);
    config_form_begin(request, out, page);
}

void config_page_head(WebRequest& request, PageWriter& out, const ConfigPage& page) {
    page_header(request, out, NO_REFRESH, nullptr, false);
    html_title_block(out, request, page_text(request, TEXT_CONFIGURATION), page.area,
                     request.local_address, page.subtitle);
    refused_fields_notice(request, out, request.refused_fields);
}

void config_form_begin(WebRequest& request, PageWriter& out, const ConfigPage& page) {
    // For the language "en" the action becomes "/cgibin/configure_en".
    out.format("<FORM ACTION=\"/%s_%s\" METHOD=%s>\n", CONFIGURE, request.language,
               page.method == FormMethod::Post ? "POST" : "GET");
    config_table_begin(out, page.widths);
}

void config_table_begin(PageWriter& out, std::initializer_list<int> widths) {
    out.raw(HTML_TABLE_OPEN);
    out.raw("<TR>");
    for (int width : widths)
        out.format("<TH WIDTH=%d>", width);
    out.raw("</TR>\n");
}

// Only the exact text "on" counts; an empty or different value reads as off.
bool config_on(const char* key) {
    char value[8];
    setting_value_text(key, value, sizeof value);
    return strcmp(value, "on") == 0;
}

void config_input(PageWriter& out, const char* key, int size, int maxlength) {
    input(out, "", key, size, maxlength);
}

void config_password_input(PageWriter& out, const char* key, int size, int maxlength) {
    input(out, " TYPE=PASSWORD", key, size, maxlength);
}

void config_checkbox(PageWriter& out, const char* key) {
    html_checkbox(out, key, config_on(key));
}

void config_text_row(PageWriter& out, const char* label, const char* key, int size, int maxlength) {
    label_cell(out, label);
    config_input(out, key, size, maxlength);
    out.raw("\n");
}

void config_password_row(PageWriter& out, const char* label, const char* key, int size,
                         int maxlength) {
    label_cell(out, label);
    config_password_input(out, key, size, maxlength);
    out.raw("\n");
}

void config_checkbox_row(PageWriter& out, const char* label, const char* key) {
    label_cell(out, label);
    config_checkbox(out, key);
}

void config_select_begin(PageWriter& out, const char* key) {
    out.raw("<SELECT NAME=\"");
    out.attr(key);
    out.raw("\" SIZE=1>\n");
}

// The caller decides which option is selected; nothing here checks that it is only one.
void config_option(PageWriter& out, int value, bool selected, const char* label) {
    out.format("<OPTION VALUE=\"%d\" %s>%s\n", value, selected ? "SELECTED" : "", label);
}

void config_text_option(PageWriter& out, bool selected, const char* label) {
    out.format("<OPTION %s>%s\n", selected ? "SELECTED" : "", label);
}

void config_select_end(PageWriter& out) {
    out.raw("</SELECT>\n");
}

// Browsers send fields in the order of the page, so the opening marker has to be written before
// the fields of its group and the closing one after them.
void config_group_marker(PageWriter& out, const char* name) {
    out.raw("<TR><TD COLSPAN=2><INPUT TYPE=HIDDEN NAME=\"");
    out.attr(name);
    out.raw("\" VALUE=\"on\"></TD></TR>\n");
}

// Returns the buffer so that a call can stand directly as an argument; the next call with the same
// buffer overwrites the key. A key that does not fit is cut: "lp3_job_start" needs 14 bytes with
// its end.
const char* config_key(char* buffer, int size, const char* prefix, int number, const char* suffix) {
    snprintf(buffer, size_t(size), "%s%d%s", prefix, number, suffix);
    return buffer;
}
