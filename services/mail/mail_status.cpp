/*
 * Renders the state of both mail sides into a caller's buffer as plain text or as an HTML table.
 * mail_status_section picks the form by kind, and both forms read the global mail_context at the
 * moment of the call, so nothing is kept between calls. The two differ when POP3 is off: the text
 * form stops after "not active", while the HTML form still shows the SMTP rows.
 */
#include "services/mail/mail_status.h"

#include "core/param_block.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "services/mail/mail_context.h"

#include <algorithm>

namespace {

constexpr int HTML_KIND = 2;
constexpr int NO_KIND = 1;

namespace text_id {
constexpr int POP3_STATUS = 434;
constexpr int MAILS_FETCHED = 435;
constexpr int LAST_POP3_ERROR = 436;
constexpr int POP3_TLS = 437;
constexpr int NEXT_CHECK = 438;
constexpr int SECONDS = 439;
constexpr int NOT_ACTIVE = 440;
constexpr int SMTP_STATUS = 441;
constexpr int MAILS_SENT = 442;
constexpr int LAST_SMTP_ERROR = 443;
constexpr int SMTP_TLS = 444;
} // namespace text_id

// Clamped at 0 because next_poll may already have passed: a poll due at second 100, asked for at
// second 105, gives 0 and not -5.
int64_t seconds_to_next_poll(const MailContext& context) {
    return std::max<int64_t>(0, context.next_poll - mail_uptime_seconds());
}

void text_form(TextWriter& out, const MailContext& context) {
    out.append("Mail\n");
    if (!param_block.nf_pop3) {
        out.append("  not active\n");
        return;
    }
    const MailSide& pop3 = context.pop3_side;
    const MailSide& smtp = context.smtp_side;
    // "%*c" with a blank prints as many blanks as its width says. Label and first width add up to
    // 27 characters in each line, here 12 + 15 and below 15 + 12, which puts the colons in one
    // column. A changed label needs its width changed too.
    out.format("  MAIL state%*c:%*c%s\n", 15, ' ', 5, ' ', mail_code_text(pop3.state));
    out.format("  Emails popped%*c:%*c%d\n", 12, ' ', 5, ' ', pop3.count);
    out.format("  MAIL last error%*c:%*c%s\n", 10, ' ', 5, ' ', mail_code_text(pop3.error));
    out.format("  Next pop in%*c:%*c%d second(s)\n\n", 14, ' ', 5, ' ',
               int(seconds_to_next_poll(context)));
    out.format("  SMTP state%*c:%*c%s\n", 15, ' ', 5, ' ', mail_code_text(smtp.state));
    out.format("  Replies sent%*c:%*c%d\n", 13, ' ', 5, ' ', smtp.count);
    out.format("  SMTP last error%*c:%*c%s\n", 10, ' ', 5, ' ', mail_code_text(smtp.error));
}

void row(TextWriter& out, int label, const char* value) {
    out.format("<TR><TD>%s<TD>%s</TR>\n", text_by_id(label), value);
}

void row(TextWriter& out, int label, int value) {
    out.format("<TR><TD>%s<TD>%d</TR>\n", text_by_id(label), value);
}

void html_form(TextWriter& out, const MailContext& context) {
    out.append("<BR>\n<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    const MailSide& pop3 = context.pop3_side;
    const MailSide& smtp = context.smtp_side;
    if (param_block.nf_pop3) {
        row(out, text_id::POP3_STATUS, mail_code_text(pop3.state));
        row(out, text_id::MAILS_FETCHED, pop3.count);
        row(out, text_id::LAST_POP3_ERROR, mail_code_text(pop3.error));
        // An empty tls_info means there is no session to describe, so the row is left out instead
        // of shown blank.
        if (!pop3.tls_info.empty()) row(out, text_id::POP3_TLS, pop3.tls_info.c_str());
        out.format("<TR><TD>%s<TD>%d (%s)</TR>\n", text_by_id(text_id::NEXT_CHECK),
                   int(seconds_to_next_poll(context)), text_by_id(text_id::SECONDS));
    } else {
        row(out, text_id::POP3_STATUS, text_by_id(text_id::NOT_ACTIVE));
    }
    // Outside the nf_pop3 branch, so these rows appear whether or not polling is on.
    row(out, text_id::SMTP_STATUS, mail_code_text(smtp.state));
    row(out, text_id::MAILS_SENT, smtp.count);
    row(out, text_id::LAST_SMTP_ERROR, mail_code_text(smtp.error));
    if (!smtp.tls_info.empty()) row(out, text_id::SMTP_TLS, smtp.tls_info.c_str());
    out.append("</tbody></TABLE>\n<HR>");
}

} // namespace

int mail_status_section(char* buffer, size_t size, int kind) {
    TextWriter out(buffer, size);
    if (kind == HTML_KIND)
        html_form(out, mail_context);
    else if (kind != NO_KIND)
        text_form(out, mail_context);
    // NO_KIND reaches this point with nothing written and gives 0.
    return int(out.length());
}
