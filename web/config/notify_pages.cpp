// The mail and notification pages (declared in web/config/config_pages.h): the texts::SMTP and
// texts::POP3 clients, the mail recipients with their accounting mails and printer events, the trap
// destinations, and cgibin/pop3now.
#include "web/config/config_pages.h"

#include "core/events.h"
#include "core/product_params.h"
#include "core/task.h"
#include "printer/port/ports.h"
#include "services/smtp/smtp_send.h"
#include "web/config/config_form.h"
#include "web/forms/form_fields.h"
#include "web/mib/printer_choices.h"
#include "web/pieces/error_pages.h"
#include "web/pieces/page_blocks.h"
#include "web/pieces/page_inputs.h"
#include "web/pieces/page_skeleton.h"
#include "web/pieces/page_texts.h"
#include "web/server/page_writer.h"
#include "web/server/request_origin.h"
#include "web/server/web_request.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Page indexes. The pages of a family follow each other without gaps, and page_group and
// port_links rely on that when they turn an index into a group or a port into an index.
enum NotifyPage : int {
    PAGE_MAIL = 66,
    PAGE_NOTIFY = 68,
    PAGE_MAILNF = 70, // 71-75: mailnf1-5
    PAGE_SNMP = 76,   // 77-81: snmp1-5
};

// Room for the longest keys built here, such as nf1_mail_list_begin.
constexpr int NOTIFY_KEY_SIZE = 40;
// Leaves room for the longest entry the fields accept, 255 characters, and its terminating zero.
constexpr int NOTIFY_VALUE_SIZE = 300;
constexpr int PORT_KIND_SERIAL = 1;

// The text is copied into a string before the local buffer goes out of scope, so a caller may keep
// the result or use it within one expression.
std::string stored(const char* key) {
    char value[NOTIFY_VALUE_SIZE];
    setting_value_text(key, value, sizeof value);
    return value;
}

// The attributes go into the tag as they stand, so callers pass finished markup. The key and the
// stored value pass through attr because they sit between quotes.
void input(PageWriter& out, const char* key, const char* attributes) {
    out.raw("<INPUT NAME=\"");
    out.attr(key);
    out.raw("\" VALUE=\"");
    out.attr(stored(key).c_str());
    out.format("\" %s>", attributes);
}

// The page shows five stars for a stored password and an empty field for none, so the password
// itself is not sent to the browser.
void password(PageWriter& out, const char* key) {
    out.raw("<INPUT TYPE=PASSWORD NAME=\"");
    out.attr(key);
    out.format("\" VALUE=\"%s\" SIZE=18 MAXLENGTH=255>", stored(key).empty() ? "" : "*****");
}

// The group of a family page and the port it belongs to (group N is port N-1).
int page_group(WebRequest& request, int base) {
    int offset = request.page_index - base;
    // The two families count differently. Trap pages 76 and 77 both show group 1, 78 shows group 2
    // and 81 group 5. Mail page 70 already shows group 1, so 71 shows group 2 and 75 group 6.
    if (base == PAGE_SNMP) return offset <= 1 ? 1 : offset;
    return offset + 1;
}

// A count below 1 is treated as one port, so callers can rely on at least port 0.
int printer_ports() {
    int count = int(product.printer_ports);
    return count < 1 ? 1 : count;
}

// The mail page and the mail notification page both call this, so the same nf_smtp settings can be
// edited in either place. It expects a table of four columns to be open and leaves it open for the
// caller to end.
void smtp_rows(WebRequest& request, PageWriter& out) {
    config_heading_row(out, page_text(request, texts::SMTP), 4);
    out.format("<TR><TD>%s</TD><TD>", page_text(request, texts::SERVER_NAME));
    input(out, "nf_smtp_srv", "SIZE=18 MAXLENGTH=255");
    out.format("</TD><TD>%s</TD><TD>", page_text(request, texts::SERVER_PORT));
    input(out, "nf_smtp_port", "ALIGN=RIGHT SIZE=4 MAXLENGTH=5");
    out.raw(" TLS ");
    config_checkbox(out, "nf_smtp_ssl");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD COLSPAN=3>", page_text(request, texts::SENDER_NAME));
    input(out, "nf_smtp_sndr", "SIZE=18 MAXLENGTH=255");
    // The configured signature, or the one outgoing mails carry without it.
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD COLSPAN=3>"
               "<TEXTAREA NAME=nf_smtp_sign ROWS=3 COLS=36 MAXLENGTH=128>",
               page_text(request, texts::SIGNATURE));
    out.text(mail_signature());
    out.format("</TEXTAREA></TD></TR>\n<TR><TD COLSPAN=2>%s</TD><TD>%s</TD><TD>",
               page_text(request, texts::SMTP_AUTHENTICATION), page_text(request, texts::USE_POP3));
    config_checkbox(out, "nf_smtp_asp3");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD>", page_text(request, texts::USER_NAME));
    input(out, "nf_smtp_user", "SIZE=18 MAXLENGTH=255");
    out.format("</TD><TD>%s</TD><TD>", page_text(request, texts::PASSWORD));
    password(out, "nf_smtp_pwd");
    out.raw("</TD></TR>\n");
}

// The two recipients' header row.
void recipient_header(WebRequest& request, PageWriter& out) {
    const char* recipient = page_text(request, texts::RECIPIENT);
    out.format("<TR BGCOLOR=\"#C0C0C0\"><TD></TD><TD>%s 1</TD><TD>%s 2</TD></TR>\n", recipient,
               recipient);
}

// Links to the family's page of every port but serial ones, and the heading of this page's
// port; nothing on a device with one printer port. Only ports with a page of the family get
// a link (the families end at group 6 and 5).
void port_links(WebRequest& request, PageWriter& out, int base, int group) {
    int ports = printer_ports();
    // With one port the second recipient header is left out too; both callers have already written
    // one further up, and the rows that follow simply continue under it.
    if (ports <= 1) return;
    out.raw("<TR><TD COLSPAN=3><HR>");
    // Empty until a link has been written, so the gap appears only between links and a skipped
    // port leaves none behind.
    const char* separator = "";
    int last_page = base == PAGE_MAILNF ? PAGE_MAILNF + 5 : PAGE_SNMP + 5;
    for (int port = 0; port < ports; ++port) {
        if (port_kind_code(port) == PORT_KIND_SERIAL) continue;
        // Port 0 is mail page 70 but trap page 77, since trap page 76 is the family's base page
        // and shows port 0 as well.
        int page = base == PAGE_MAILNF ? PAGE_MAILNF + port : PAGE_SNMP + port + 1;
        // Without this limit mail port 6 would give index 76, which is the trap family's base
        // page. Trap port 5 would give 82, one past the last trap page.
        if (page > last_page) continue;
        out.raw(separator);
        nav_link(request, out, page, port_display_name(port), false, request.language);
        separator = "&nbsp &nbsp &nbsp";
    }
    out.format("</TD></TR>\n<TR><TD COLSPAN=3><B>%s ", page_text(request, texts::NOTIFICATION_FOR));
    // Groups count from 1 and ports from 0. The heading names the port of the page being shown,
    // even when that port has no link above.
    out.text(port_display_name(group - 1));
    out.raw("</B></TD></TR>\n");
    recipient_header(request, out);
}

// A hidden field that is sent with every submit. A browser leaves out boxes that are not ticked,
// so with all of them clear the markers are the only trace of the group in the form data. For
// group 1 and the suffix _mailing_begin the name is nf1_mailing_begin.
void group_marker(PageWriter& out, int group, const char* suffix) {
    char key[NOTIFY_KEY_SIZE];
    out.raw("<INPUT TYPE=HIDDEN NAME=\"");
    out.attr(config_key(key, sizeof key, "nf", group, suffix));
    out.raw("\" VALUE=\"on\">");
}

// The printer-event boxes of one recipient: the mask boxes, or for a label printer the
// boxes of its own alert codes (html_value_checkboxes).
void event_boxes(WebRequest& request, PageWriter& out, int group, bool label_printer,
                 const char* mask_suffix, const char* list_suffix) {
    char key[NOTIFY_KEY_SIZE];
    if (label_printer) {
        config_key(key, sizeof key, "nf", group, list_suffix);
        // The boxes of a label printer come from the alert entries of its port, and the stored
        // value stays a text. The other branch reads its setting as a number.
        html_value_checkboxes(out, key, stored(key).c_str(), printer_alert_entries(group - 1));
    } else {
        config_key(key, sizeof key, "nf", group, mask_suffix);
        // An empty setting reads as 0, a mask with no bit set.
        html_event_mask_boxes(out, request, key, atoi(stored(key).c_str()));
    }
}

// The "Printer errors" row: both recipients' boxes between the group's markers.
void printer_errors_row(WebRequest& request, PageWriter& out, int group, bool mail) {
    bool label_printer = printer_is_label_printer(group - 1);
    // The stem of the marker names depends on both the kind of message and the kind of printer. A
    // mail page for a printer that is not a label printer uses _mailing, although its boxes are
    // stored under _mail_mask1 and _mail_mask2.
    const char* kind = mail ? (label_printer ? "_mail_list" : "_mailing")
                            : (label_printer ? "_trap_list" : "_trap_mask");
    std::string begin = std::string(kind) + "_begin";
    std::string end = std::string(kind) + "_end";
    const char* mask1 = mail ? "_mail_mask1" : "_trap_mask1";
    const char* mask2 = mail ? "_mail_mask2" : "_trap_mask2";
    const char* list1 = mail ? "_mail_list1" : "_trap_list1";
    const char* list2 = mail ? "_mail_list2" : "_trap_list2";
    out.format("<TR><TD>%s", page_text(request, texts::PRINTER_ERRORS));
    // Browsers send fields in the order they stand in the page. The begin marker must therefore
    // come before the first recipient's boxes and the end marker after the second's.
    group_marker(out, group, begin.c_str());
    out.raw("</TD><TD>");
    event_boxes(request, out, group, label_printer, mask1, list1);
    out.raw("</TD><TD>");
    event_boxes(request, out, group, label_printer, mask2, list2);
    group_marker(out, group, end.c_str());
    out.raw("</TD></TR>\n");
}

// The page counter of group N for one recipient (1 or 2).
void page_counter_cell(WebRequest& request, PageWriter& out, int group, int recipient) {
    char key[NOTIFY_KEY_SIZE];
    char suffix[24];
    out.raw("<TD><TABLE><TR><TD>");
    // The suffix and key buffers are reused for each setting of the cell, so the order of building
    // a key and writing its field matters throughout.
    snprintf(suffix, sizeof suffix, "_mAccPCnt%d", recipient);
    config_checkbox(out, config_key(key, sizeof key, "nf", group, suffix));
    out.raw("</TD>");
    // The unit is printed last but settled earlier: it starts as the general page interval text
    // and gives way to the chosen counter's own unit if that counter has one.
    const char* unit = page_text(request, texts::PAGE_INTERVAL);
    if (printer_is_label_printer(group - 1)) {
        snprintf(suffix, sizeof suffix, "_mAccPCntIdx%d", recipient);
        config_key(key, sizeof key, "nf", group, suffix);
        // The stored choice counts from 1. An empty setting reads as 0, which matches no option,
        // so nothing is marked and the general unit stays.
        int chosen = atoi(stored(key).c_str());
        const PrinterCounterChoice* choices = printer_counter_choices(group - 1);
        bool any = false;
        // Looks for at least one defined counter first, so that no empty select is written.
        for (int n = 0; n < PRINTER_COUNTER_CHOICES; ++n)
            any = any || choices[n].defined;
        if (any) {
            // The suffix still ends in the Idx setting's name here, so group 1 and recipient 1
            // give nf1_mAccPCntIdx1. The select has to be written before the suffix is reused for
            // the time field.
            out.format("<td><select name=\"nf%d%s\"size=1>", group, suffix);
            for (int n = 0; n < PRINTER_COUNTER_CHOICES; ++n) {
                if (!choices[n].defined) continue;
                // The value is the place in the table plus one, not a running number. If only
                // entries 0 and 2 are defined, the options are 1 and 3, so a stored choice keeps
                // its meaning when other counters are undefined.
                out.format("<option value=%d %s>", n + 1, chosen == n + 1 ? "selected" : "");
                out.text(choices[n].name);
                if (chosen == n + 1 && choices[n].unit[0]) unit = choices[n].unit;
            }
            out.raw("</select></td>");
        }
    } else {
        out.format("<TD>%s</TD>", page_text(request, texts::PAGE_COUNTER));
    }
    out.raw("</TR><TR><TD>");
    snprintf(suffix, sizeof suffix, "_mAccPCntTime%d", recipient);
    input(out, config_key(key, sizeof key, "nf", group, suffix), "SIZE=4 MAXLENGTH=4");
    out.format("</TD><TD>%s</TD></TR><TR><TD>", page_text(request, texts::COUNTER_TIME_INTERVAL));
    snprintf(suffix, sizeof suffix, "_mAccPCntCnt%d", recipient);
    input(out, config_key(key, sizeof key, "nf", group, suffix), "SIZE=4 MAXLENGTH=4");
    out.format("</TD><TD>");
    out.text(unit);
    out.raw("</TD></TR></TABLE></TD>");
}

// These keys carry the recipient's number and no group: recipient 1 uses nf_mAccHist1. The job
// history settings are therefore common to all ports, unlike the page counters.
void job_history_cell(WebRequest& request, PageWriter& out, int recipient) {
    char key[NOTIFY_KEY_SIZE];
    out.raw("<TD><TABLE><TR><TD>");
    config_checkbox(out, config_key(key, sizeof key, "nf_mAccHist", recipient, ""));
    out.format("</TD><TD>%s</TD></TR><TR><TD>", page_text(request, texts::JOB_HISTORY_MAIL));
    input(out, config_key(key, sizeof key, "nf_mAccHistTime", recipient, ""),
          "ALIGN=RIGHT SIZE=4 MAXLENGTH=4");
    out.format("</TD><TD>%s</TD></TR><TR><TD>", page_text(request, texts::TIME_INTERVAL));
    input(out, config_key(key, sizeof key, "nf_mAccHistCnt", recipient, ""), "SIZE=4 MAXLENGTH=2");
    out.format("</TD><TD>%s</TD></TR></TABLE></TD>", page_text(request, texts::JOBS));
}

// Two cells of the recipients' checkboxes.
void recipients_checkbox_row(WebRequest& request, PageWriter& out, int label, const char* key1,
                             const char* key2) {
    out.format("<TR><TD>%s</TD><TD>", page_text(request, label));
    config_checkbox(out, key1);
    out.raw("</TD><TD>");
    config_checkbox(out, key2);
    out.raw("</TD></TR>\n");
}

// Two cells of the recipients' inputs.
void recipients_input_row(WebRequest& request, PageWriter& out, int label, const char* key1,
                          const char* key2, const char* attributes) {
    out.format("<TR><TD>%s</TD>", page_text(request, label));
    for (const char* key : {key1, key2}) {
        out.raw("<TD>");
        input(out, key, attributes);
        out.raw("</TD>");
    }
    out.raw("</TR>\n");
}

} // namespace

// Both mail clients are set up in one form, as two tables with the same column widths, and saved
// together.
int config_mail_page(WebRequest& request) {
    PageWriter out(request);
    // The passwords are sent with the form: it is posted.
    config_page_begin(
        request, out,
        {page_text(request, texts::MAIL), nullptr, FormMethod::Post, {120, 150, 120, 150}});
    smtp_rows(request, out);
    out.format("%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {120, 150, 120, 150});
    config_heading_row(out, page_text(request, texts::POP3), 4);
    out.format("<TR><TD>%s</TD><TD COLSPAN=3>", page_text(request, texts::POP3));
    config_checkbox(out, "nf_pop3");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD>", page_text(request, texts::SERVER_NAME));
    input(out, "nf_pop3_srv", "SIZE=18 MAXLENGTH=255");
    out.format("</TD><TD>%s</TD><TD>", page_text(request, texts::SERVER_PORT));
    input(out, "nf_pop3_port", "ALIGN=RIGHT SIZE=4 MAXLENGTH=5");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD>", page_text(request, texts::USER_NAME));
    input(out, "nf_pop3_user", "SIZE=18 MAXLENGTH=255");
    out.format("</TD><TD>%s</TD><TD>", page_text(request, texts::PASSWORD));
    password(out, "nf_pop3_passwd");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD>", page_text(request, texts::SECURITY));
    int security = atoi(stored("nf_pop3_secure").c_str());
    out.raw("<SELECT NAME=\"nf_pop3_secure\" SIZE=1>\n");
    // The place in this list is the stored value: 0 is off, 1 is APOP and 2 is SSL. The order must
    // not change, and any other stored number marks no option.
    const char* modes[] = {page_text(request, texts::OFF), "APOP", "SSL"};
    for (int value = 0; value < 3; ++value)
        out.format("<OPTION VALUE=\"%d\" %s>%s\n", value, security == value ? "SELECTED" : "",
                   modes[value]);
    out.format("</SELECT></TD><TD>%s</TD><TD>", page_text(request, texts::DELETE_READ));
    config_checkbox(out, "nf_pop3_mdel");
    out.format("</TD></TR>\n<TR><TD>%s</TD><TD>", page_text(request, texts::CHECK_EVERY));
    input(out, "nf_pop3_poll", "ALIGN=RIGHT SIZE=4 MAXLENGTH=4");
    out.format(" %s</TD><TD>%s</TD><TD>", page_text(request, texts::MINUTES),
               page_text(request, texts::IGNORE_EXCEEDING));
    input(out, "nf_pop3_limit", "SIZE=4 MAXLENGTH=4");
    out.raw(" Kbyte</TD></TR>\n");
    // The buttons and the footer are separate calls here because a second form goes between them.
    // HTML forms cannot be nested, so that form has to follow the settings form.
    config_submit_buttons(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    // This button is a form of its own and sends none of the fields above, so edits that have not
    // been submitted are lost when it is pressed. The request's language is part of the address.
    out.format("<FORM ACTION=\"/%s_%s\" METHOD=GET>\n<BR><INPUT TYPE=SUBMIT VALUE=\"%s\"></FORM>\n",
               "cgibin/pop3now", request.language, page_text(request, texts::CHECK_NOW));
    page_footer(out);
    return int(out.length());
}

// Starts a mail check and answers with the mail page. The outcome of the check is not shown, since
// the page is drawn right after the event is posted.
int pop3now_action(WebRequest& request) {
    // This has to come before the event is posted, because the request has an effect beyond
    // showing a page.
    if (cross_site_request(request)) return http_403(request, "Cross-site request refused");
    int task = task_find("EMail");
    // A negative result means there is no such task; the event is then left out and the page is
    // shown all the same.
    if (task >= 0) task_post(task, EV_MAIL);
    // The request arrived under the action's own index, so it is given the mail page's index
    // before that page is built. The query is emptied in place so that the action's arguments are
    // not taken for the page's.
    request.page_index = PAGE_MAIL;
    if (request.query) request.query[0] = '\0';
    return config_mail_page(request);
}

// An entry page without settings of its own. Its links lead to the base page of each family, and
// both of those show group 1.
int config_notify_page(WebRequest& request) {
    PageWriter out(request);
    config_page_begin(
        request, out,
        {page_text(request, texts::NOTIFICATION), nullptr, FormMethod::Get, {130, 130}});
    out.raw("<TR><TD>");
    nav_link(request, out, PAGE_MAILNF, page_text(request, texts::EMAIL_NOTIFICATION), true,
             request.language);
    out.raw("</TD></TR>\n<TR><TD>");
    nav_link(request, out, PAGE_SNMP, page_text(request, texts::TRAP_NOTIFICATION), true,
             request.language);
    out.raw("</TD></TR>\n");
    config_submit_row(request, out, NO_PAGE, NO_PAGE, NO_PAGE);
    return int(out.length());
}

int config_mailnf_page(WebRequest& request) {
    // The page index alone decides which port is shown; the function is the same for the whole
    // family.
    int group = page_group(request, PAGE_MAILNF);
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::NOTIFICATION),
                       page_text(request, texts::EMAIL_NOTIFICATION),
                       FormMethod::Post,
                       {120, 150, 120, 150}});
    smtp_rows(request, out);
    // Ends the four-column SMTP table, since the recipients need three columns: a label and one
    // for each recipient.
    out.format("%s<HR>\n", HTML_TABLE_END);
    config_table_begin(out, {150, 250, 250});
    config_heading_row(out, page_text(request, texts::NOTIFICATION), 3);
    recipient_header(request, out);
    recipients_checkbox_row(request, out, texts::EMAIL_ACTIVE, "nf_mail_pr1", "nf_mail_pr2");
    recipients_input_row(request, out, texts::MAIL_RECIPIENT, "nf_mail_addr1", "nf_mail_addr2",
                         "WIDTH=63");
    out.format("<TR><TD>%s</TD>", page_text(request, texts::ACCOUNTING));
    job_history_cell(request, out, 1);
    job_history_cell(request, out, 2);
    out.raw("</TR>\n");
    // Divides the page: the settings above are common to all ports, those below belong to this
    // page's group.
    port_links(request, out, PAGE_MAILNF, group);
    // With one port this row directly follows the job history row, which already has the label, so
    // the cell stays empty. With several ports the links and a new heading lie between them and
    // the label is repeated.
    out.format("<TR><TD>%s</TD>", printer_ports() > 1 ? page_text(request, texts::ACCOUNTING) : "");
    page_counter_cell(request, out, group, 1);
    page_counter_cell(request, out, group, 2);
    out.raw("</TR>\n");
    printer_errors_row(request, out, group, true);
    config_submit_row(request, out, PAGE_NOTIFY, NO_PAGE, NO_PAGE);
    return int(out.length());
}

// The trap page follows the mail notification page in structure, but it has no SMTP rows and no
// accounting. Destinations and communities are common to all ports; only the printer errors depend
// on the group.
int config_snmp_page(WebRequest& request) {
    int group = page_group(request, PAGE_SNMP);
    PageWriter out(request);
    config_page_begin(request, out,
                      {page_text(request, texts::NOTIFICATION),
                       page_text(request, texts::TRAP_NOTIFICATION),
                       FormMethod::Get,
                       {150, 290, 290}});
    recipient_header(request, out);
    recipients_input_row(request, out, texts::IP_ADDRESS, "nf_trap_ip1", "nf_trap_ip2",
                         "SIZE=15 MAXLENGTH=255");
    recipients_input_row(request, out, texts::TRAP_COMMUNITY, "nf_trap_com1", "nf_trap_com2",
                         "SIZE=15 MAXLENGTH=15");
    recipients_checkbox_row(request, out, texts::AUTHENTICATION_TRAPS, "nf_trap_aut1",
                            "nf_trap_aut2");
    recipients_checkbox_row(request, out, texts::PRINTER_TRAPS, "nf_trap_pr1", "nf_trap_pr2");
    port_links(request, out, PAGE_SNMP, group);
    // The last argument picks the trap keys instead of the mail keys; the boxes are built the same
    // way.
    printer_errors_row(request, out, group, false);
    config_submit_row(request, out, PAGE_NOTIFY, NO_PAGE, NO_PAGE);
    return int(out.length());
}
