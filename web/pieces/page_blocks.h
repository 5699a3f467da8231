// Small blocks many pages end or are built with: the menu links of the information pages,
// the reload, history and page buttons, the rows that close a configuration form, the
// upload rows of the certificate and IPsec file pages, and program texts that carry one
// value.
#pragma once

#include <initializer_list>

class PageWriter;
class WebRequest;

// A page index that stands for "no page" in config_submit_row.
constexpr int NO_PAGE = 156;

// The opening and the end of the pages' plain tables.
inline constexpr const char* HTML_TABLE_OPEN =
    "<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n";
inline constexpr const char* HTML_TABLE_END = "</tbody></TABLE>\n";

// "<LI>" when list_item is set, then a link to "/" and the page's name with the text (a
// program text) as its content, and a newline.
void info_menu_link(PageWriter& out, int page, const char* text, bool list_item);

// A form that requests the request's own page again: the button "Reload Page".
void reload_button(const WebRequest& request, PageWriter& out);

// A form that requests cgibin/clrhistory in the request's language: "Clean up history".
void clear_history_button(const WebRequest& request, PageWriter& out);

// A form that requests page in the request's language, with one submit button of the value,
// named when name is given.
void page_button_form(const WebRequest& request, PageWriter& out, int page, const char* value,
                      const char* name);

// The end of every configuration page, which the page's own form encloses: closes the
// page's table, then the hidden "page" (keep, or the request's own page when keep is
// NO_PAGE) and the buttons: "Save" alone; "Save" named S_K_P with a keep page; with a next
// page its hidden "next" and "Continue" named S_S_P, beside a plain "Save" or, with a keep
// page too, one named S_K_P; and "Cancel". Then it closes the page's form and adds the
// reload button, the "Back" button to the back page (unless NO_PAGE) and the page's end. A
// cancel script (the program's own) runs when "Cancel" is pressed.
void config_submit_row(const WebRequest& request, PageWriter& out, int back, int next, int keep,
                       const char* cancel_script = nullptr);
// The same without the page's end, for a page that adds a form of its own after it.
void config_submit_buttons(const WebRequest& request, PageWriter& out, int back, int next, int keep,
                           const char* cancel_script = nullptr);

// Rows of an upload form (the caller's form): the label and a file field, then a table with
// the submit button (name and text) and "Cancel".
void file_upload_rows(const WebRequest& request, PageWriter& out, const char* label,
                      const char* file_field, const char* button_name, const char* button_text);

// Rows of the PKCS#12 upload inside the caller's open table: the file field with its label,
// the password "PrivateKeyPWD", then the table's end and a table with the submit button and
// "Cancel".
void pkcs12_upload_rows(const WebRequest& request, PageWriter& out, const char* label,
                        const char* file_field, const char* button_name, const char* button_text);

// The IPsec files of config/ipsec_files.html.
enum class IpsecFile { SetkeyConf, RacoonConf, PskTxt };
// The row of one IPsec file: its label, then an upload form to cgibin/ipsec_files when the
// file does not exist, or a form that asks to delete it when it does.
void ipsec_file_row(const WebRequest& request, PageWriter& out, IpsecFile file);

// A program text whose first conversion (%d, %ld, %u or %s) stands for a value: writes the
// text with the value (a program text too) in its place; "%%" is written as "%".
void text_with_value(PageWriter& out, const char* text, const char* value);
// The same for a text with several conversions: each takes the next value in order.
void text_with_values(PageWriter& out, const char* text, std::initializer_list<const char*> values);
