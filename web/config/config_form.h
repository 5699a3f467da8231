// The layout every configuration page shares, written once: the page head with the title
// block, the form that goes to cgibin/configure in the request's language, the table of
// rows, and the kinds of rows (text and password fields, checkboxes, selects, group
// markers). Every field is named after its setting and shows the setting's current value
// as the parameter table lists it: IPv4 addresses zero-padded, secrets never (a stored one
// shows as "*****"). The page ends with config_submit_row (web/pieces/page_blocks.h).
#pragma once

#include <initializer_list>

class PageWriter;
class WebRequest;

// How the form is sent: forms that carry a password field use POST, so secrets stay out
// of URLs, browser histories and logs.
enum class FormMethod { Get, Post };

struct ConfigPage {
    const char* area;               // the heading on the right (a program text)
    const char* subtitle = nullptr; // the grey line on the right, or none (outside text)
    FormMethod method = FormMethod::Get;
    std::initializer_list<int> widths; // the table's column widths
};

// Writes the page head, the title block ("Configuration" and the area), the notice of the
// fields a form applier refused (when the request carries one), the form and the table's
// opening with its row of column widths: config_page_head, then config_form_begin.
void config_page_begin(WebRequest& request, PageWriter& out, const ConfigPage& page);
void config_page_head(WebRequest& request, PageWriter& out, const ConfigPage& page);
void config_form_begin(WebRequest& request, PageWriter& out, const ConfigPage& page);

// Opens a table with a row of column widths (a page's second table closes the first).
void config_table_begin(PageWriter& out, std::initializer_list<int> widths);

// True when an on/off setting is on (the value of a field comes from setting_value_text,
// web/forms/form_fields.h).
bool config_on(const char* key);

// An input field of the setting, showing its value: text, or a password field that shows
// "*****" when a secret is stored.
void config_input(PageWriter& out, const char* key, int size, int maxlength);
void config_password_input(PageWriter& out, const char* key, int size, int maxlength);

// The checkbox of an on/off setting (html_checkbox: a checked box sends "off" and "on").
void config_checkbox(PageWriter& out, const char* key);

// A grey row across the table's columns with a heading (a program text).
void config_heading_row(PageWriter& out, const char* text, int columns);

// A row: the label (a program text) and the field.
void config_text_row(PageWriter& out, const char* label, const char* key, int size, int maxlength);
void config_password_row(PageWriter& out, const char* label, const char* key, int size,
                         int maxlength);
void config_checkbox_row(PageWriter& out, const char* label, const char* key);

// A select of a setting and its options: with a value, or without one (the browser sends
// the option's text, which is then the setting's text form). The labels are program texts.
void config_select_begin(PageWriter& out, const char* key);
void config_option(PageWriter& out, int value, bool selected, const char* label);
void config_text_option(PageWriter& out, bool selected, const char* label);
void config_select_end(PageWriter& out);

// A hidden field with the value "on" that opens or closes a group of fields the applier
// collects before it stores them ("nf1_trap_mask_begin", "nf1_trap_mask_end").
void config_group_marker(PageWriter& out, const char* name);

// A key of an indexed group: prefix, number and suffix ("lp", 3, "_job_start"), into
// buffer.
const char* config_key(char* buffer, int size, const char* prefix, int number, const char* suffix);
