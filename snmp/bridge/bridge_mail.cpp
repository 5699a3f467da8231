/*
 * Composes the printer bridge's status and counter mails and hands them to a registered sender.
 * status_mail_send() and counter_mails_check() decide whether a mail is due for destination 1 or
 * 2; the compose functions then write subject and body into heap buffers, and send() passes these
 * on with the configured address. The settings come from param_block and the printer's data from
 * the alert and counter tables. A counter's last_mailed value is the one thing changed in those
 * tables, and it marks where the next count of pages starts.
 */
#include "snmp/bridge/bridge_mail.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "core/text_codecs.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "core/ticks.h"
#include "net/clients/time_clock.h"
#include "printer/port/ports.h"
#include "printer/port/printer_texts.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/bridge/snmp_bridge_link.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

BridgeMailSender mail_sender = nullptr;

constexpr size_t TEXT_SIZE = 2048;
constexpr int VALUE_COLUMN = 25;

namespace text_id {
constexpr int DATE_AND_TIME = 88;
constexpr int MANUFACTURER = 96;
constexpr int PRINTER_MODEL = 104;
constexpr int PRINTER_PORT_LINE = 105;
} // namespace text_id

// A printer text on one line: CR and LF become blanks.
std::string one_line(const char* text) {
    // A null text becomes an empty line. Each break character becomes its own blank, so CR LF
    // gives two; a break left in a subject would end the mail's header line early.
    std::string line = text ? text : "";
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

void line(TextWriter& out, const char* label, const char* value) {
    // The padding puts values at column 25: a label of 5 characters plus the colon gets 19 blanks.
    // A label of 24 or more would give a width of 0 or less, so at least one blank is kept.
    int width = VALUE_COLUMN - int(strlen(label)) - 1;
    out.format("%s:%*c%s\r\n", label, width > 0 ? width : 1, ' ', value);
}

void body_head(TextWriter& out, int port) {
    if (port_count() > 1)
        line(out, text_by_id(text_id::PRINTER_PORT_LINE), port_display_name(port));
    // The temporary strings live until the call has returned, which is long enough because line()
    // writes the text out at once.
    line(out, text_by_id(text_id::PRINTER_MODEL), one_line(port_model(port).c_str()).c_str());
    line(out, text_by_id(text_id::MANUFACTURER), one_line(port_manufacturer(port).c_str()).c_str());
    char now[80];
    time_format(now, sizeof now, ticks_now(), "%FT%T%z %Z");
    line(out, text_by_id(text_id::DATE_AND_TIME), now);
}

void model_prefix(TextWriter& out, int port) {
    std::string model = one_line(port_model(port).c_str());
    if (!model.empty()) out.format("%s, ", model.c_str());
}

void send(int j, const char* subject, const char* body) {
    // The address may change while the dialogue waits: a copy goes out.
    std::string address = j == 1 ? param_block.nf_mail_addr1 : param_block.nf_mail_addr2;
    if (address.empty() || !mail_sender) return;
    mail_sender(address.c_str(), subject, body);
}

bool mail_on(int j) {
    return j == 1 ? param_block.nf_mail_pr1 != 0 : param_block.nf_mail_pr2 != 0;
}

// The two buffers take 4096 bytes, which is much for a task's stack, so they come from the heap.
// With nothrow, a lack of memory makes the object false and the mail is skipped instead of an
// exception being thrown.
struct MailTexts {
    std::unique_ptr<char[]> subject{new (std::nothrow) char[TEXT_SIZE]};
    std::unique_ptr<char[]> body{new (std::nothrow) char[TEXT_SIZE]};
    explicit operator bool() const { return subject && body; }
};

} // namespace

void bridge_mail_sender_set(BridgeMailSender sender) {
    mail_sender = sender;
}

// Uses port and entry as table indexes without checking them, so the caller must pass valid ones;
// any j other than 1 means destination 2.
void status_mail_compose(int port, int j, int entry, char* subject, size_t subject_size, char* body,
                         size_t body_size) {
    const PrinterAlertEntry& alert = printer_alert_table[port][entry];
    const char* list = j == 1 ? param_block.nf[port].mail_list1 : param_block.nf[port].mail_list2;
    TextWriter head(subject, subject_size);
    // A subject set for the entry replaces the built one entirely. Otherwise the subject names
    // every active alert on the destination's list, while the body shows just the entry that
    // changed.
    if (!alert.subject.empty()) {
        head.append(one_line(alert.subject.c_str()).c_str());
    } else {
        model_prefix(head, port);
        head.append(text_by_id(printer_text::PRINTER_PORT));
        if (port_count() > 1)
            head.format(" %d: ", port + 1);
        else
            head.append(": ");
        bool any = false;
        for (int e = 1; e < PRINTER_ALERTS; ++e) {
            const PrinterAlertEntry& row = printer_alert_table[port][e];
            // Row 0 is left out by the loop's start, and rows with a negative entry number are
            // passed over here.
            if (row.entry < 0 || !row.active || !num_in_list(list, e)) continue;
            std::string name = one_line(row.name.c_str());
            // The list ends before it would overflow the subject.
            if (strlen(subject) + name.size() + 2 >= subject_size) break;
            // The 2 in the test above covers the comma and the closing NUL. With 2040 of 2048
            // bytes used, a name of 5 characters still goes in and one of 6 ends the list.
            head.format("%s%s", any ? "," : "", name.c_str());
            any = true;
        }
        // Reached, for example, when the alert that changed has just cleared and no other listed
        // one is active.
        if (!any) head.append("OK");
    }
    TextWriter out(body, body_size);
    body_head(out, port);
    out.format("%s:\r\n", text_by_id(printer_text::STATUS));
    out.format("  (%c) %s\r\n", alert.active ? 'X' : ' ', one_line(alert.name.c_str()).c_str());
}

void counter_mail_compose(int port, int entry, char* subject, size_t subject_size, char* body,
                          size_t body_size) {
    const PrinterCounterEntry& counter = qamp_counter_table[port][entry];
    std::string name = one_line(counter.name.c_str());
    std::string unit = one_line(counter.unit.c_str());
    TextWriter head(subject, subject_size);
    if (!counter.subject.empty()) {
        head.append(one_line(counter.subject.c_str()).c_str());
    } else {
        model_prefix(head, port);
        head.format("%s: %lu %s", name.c_str(), static_cast<unsigned long>(counter.value),
                    unit.c_str());
    }
    TextWriter out(body, body_size);
    body_head(out, port);
    // Same alignment as line(), repeated here because the value is a number followed by its unit.
    int width = VALUE_COLUMN - int(name.size()) - 1;
    out.format("%s:%*c%lu %s\r\n", name.c_str(), width > 0 ? width : 1, ' ',
               static_cast<unsigned long>(counter.value), unit.c_str());
}

void status_mail_send(int port, int j, int entry) {
    // The range check comes first, as entry becomes a table index in status_mail_compose(); port
    // is not checked and must be valid.
    if (entry < 0 || entry >= PRINTER_ALERTS || !mail_on(j)) return;
    const char* list = j == 1 ? param_block.nf[port].mail_list1 : param_block.nf[port].mail_list2;
    if (!num_in_list(list, entry)) return;
    MailTexts texts;
    if (!texts) return;
    status_mail_compose(port, j, entry, texts.subject.get(), TEXT_SIZE, texts.body.get(),
                        TEXT_SIZE);
    send(j, texts.subject.get(), texts.body.get());
}

// Checks neither the entry nor the destination's switch: counter_mails_check() has done both
// before it calls.
void counter_mail_send(int port, int j, int entry) {
    MailTexts texts;
    if (!texts) return;
    counter_mail_compose(port, entry, texts.subject.get(), TEXT_SIZE, texts.body.get(), TEXT_SIZE);
    send(j, texts.subject.get(), texts.body.get());
}

void counter_mails_check(int port, int entry) {
    if (entry < 0 || entry >= PRINTER_COUNTERS) return;
    PrinterCounterEntry& counter = qamp_counter_table[port][entry];
    const NotifyParams& notify = param_block.nf[port];
    // Both destinations compare with the value of the last mail; it moves on once.
    uint32_t grown = counter.value - counter.last_mailed;
    // The growth is an unsigned difference, so it stays right when the counter wraps: from
    // 4294967290 to 10 is 16 pages.
    bool mailed = false;
    for (int j = 1; j <= 2; ++j) {
        bool on = j == 1 ? notify.mAccPCnt1 : notify.mAccPCnt2;
        int index = j == 1 ? notify.mAccPCntIdx1 : notify.mAccPCntIdx2;
        // With last_mailed at 1000 and 100 pages set, values up to 1099 send nothing and 1100
        // sends a mail.
        uint32_t pages = j == 1 ? notify.mAccPCntCnt1 : notify.mAccPCntCnt2;
        // A page count of 0 sends no count mails.
        if (!mail_on(j) || !on || index != entry || pages == 0 || grown < pages) continue;
        counter_mail_send(port, j, entry);
        mailed = true;
    }
    // Updated after the loop, or the second destination would see no growth once the first had its
    // mail. The value is shared, so a mail to either one restarts the count for both.
    if (mailed) counter.last_mailed = counter.value;
}
