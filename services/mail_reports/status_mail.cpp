/*
 * Mails a printer's status to each recipient whose mask selects a bit that changed since the last
 * round. status_mail_request records the newest status in port_mails and starts a task for the
 * port if none runs; status_mail_build takes that record, has status_mail_texts compose subject
 * and body, sends, and repeats while new requests have come in. The task works from the record
 * alone, so several changes during one send collapse into the latest.
 */
#include "services/mail_reports/status_mail.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "core/task.h"
#include "core/text_writer.h"
#include "core/texts.h"
#include "core/ticks.h"
#include "net/clients/time_clock.h"
#include "printer/port/ports.h"
#include "printer/port/printer_texts.h"
#include "services/smtp/smtp_send.h"
#include "snmp/mib/printer_values.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace {

constexpr size_t TEXT_SIZE = 2048;
constexpr int VALUE_COLUMN = 25;

namespace text_id {
constexpr int PAPER_LOW = 39;
constexpr int DATE_AND_TIME = 88;
constexpr int MANUFACTURER = 96;
constexpr int PRINTER_MODEL = 104;
constexpr int PRINTER_MEMORY = 112;
constexpr int PRINTER_PAGE_COUNTER = 465;
} // namespace text_id

// The bits a mail reports, with their texts.
struct ReportedBit {
    uint32_t bit;
    int text;
};
// The order here is the order of the lines in the mail.
constexpr ReportedBit REPORTED[] = {
    {PRT_PAPER_JAM, printer_text::PAPER_JAM},       {PRT_PAPER_EMPTY, printer_text::PAPER_EMPTY},
    {PRT_TONER_LOW, printer_text::TONER_LOW},       {PRT_COVER_OPEN, printer_text::COVER_OPEN},
    {PRT_TONER_EMPTY, printer_text::TONER_EMPTY},   {PRT_CASSETTE, printer_text::CASSETTE},
    {PRT_WARMING_UP, printer_text::WARMING_UP},     {PRT_OFFLINE, printer_text::OFFLINE},
    {PRT_ENGINE_ERROR, printer_text::ENGINE_ERROR}, {PRT_NO_SELECT, printer_text::NO_SELECT},
    {PRT_PAPER_LOW, text_id::PAPER_LOW},            {PRT_SERVICE_CALL, printer_text::SERVICE_CALL},
    {PRT_MISC_ERROR, printer_text::MISC_ERROR},
};

// pending tells that latest has not been taken up yet. last_mailed moves once per round, after
// both recipients were handled, so both are compared with the same status.
struct PortMail {
    uint32_t last_mailed = 0;
    uint32_t latest = 0;
    bool pending = false;
    int task = -1;
};
PortMail port_mails[PORT_SLOTS];

// A finished task's slot may since hold another one, so the state alone is not enough: a slot with
// a different name counts as not alive.
bool task_alive(int id) {
    const Task* task = task_entry(id);
    return task && task->state != TaskState::Free && task->name &&
           strcmp(task->name, "mail") == 0;
}

void line(TextWriter& out, const char* label, const char* value) {
    // Pads so that values start at column 25: "Printer model" has 13 characters, so 25 - 13 - 1 =
    // 11 blanks follow the colon. A label too long for that still gets one blank.
    int width = VALUE_COLUMN - int(strlen(label)) - 1;
    out.format("%s:%*c%s\r\n", label, width > 0 ? width : 1, ' ', value);
}

// Two printer families each have their own source for the memory size. For others, or when the
// read fails, the text is empty and the mail shows the label alone.
std::string memory_text(int port) {
    const PeripheralIO* printer = port_active(port);
    int32_t kbytes = 0;
    bool read = false;
    if (printer && printer->family == FAMILY_HP) read = printer_memory_kb(port, &kbytes);
    if (printer && printer->family == FAMILY_TESSARO) read = printer_oem_counter(port, &kbytes);
    return read ? std::to_string(kbytes) + " KByte" : std::string();
}

std::string page_count_text(int port) {
    const PeripheralIO* printer = port_active(port);
    int32_t pages = 0;
    if (printer && printer->kind == PORT_OBJECT_DOT4 && printer_page_count(port, &pages))
        return std::to_string(pages);
    return std::string();
}

// status comes unmasked, so the list also shows bits outside the recipient's mask, unlike the
// subject.
void body_text(TextWriter& out, int port, uint32_t status) {
    if (port_count() > 1) line(out, text_by_id(printer_text::PRINTER_PORT), port_display_name(port));
    std::string model = port_model(port);
    line(out, text_by_id(text_id::PRINTER_MODEL), model.c_str());
    line(out, text_by_id(text_id::MANUFACTURER), port_manufacturer(port).c_str());
    line(out, text_by_id(text_id::PRINTER_MEMORY), memory_text(port).c_str());
    line(out, text_by_id(text_id::PRINTER_PAGE_COUNTER), page_count_text(port).c_str());
    char now[80];
    time_format(now, sizeof now, ticks_now(), "%FT%T%z %Z");
    line(out, text_by_id(text_id::DATE_AND_TIME), now);
    out.format("%s:\r\n", text_by_id(printer_text::STATUS));
    for (const ReportedBit& reported : REPORTED)
        out.format("  (%c) %s\r\n", (status & reported.bit) ? 'X' : ' ',
                   text_by_id(reported.text));
}

} // namespace

bool status_mail_texts(int recipient, int port, uint32_t last_mailed, uint32_t status,
                       char* subject, size_t subject_size, char* body, size_t body_size) {
    const NotifyParams& masks = param_block.nf[port];
    uint32_t mask = recipient == 0 ? masks.mail_mask1 : masks.mail_mask2;
    // Keeps the changed bits that the mask selects: from 0101 to 0110 the difference is 0011, and
    // a mask of 0010 leaves 0010, so a mail is due. On false, neither buffer has been written.
    if (!((last_mailed ^ status) & mask)) return false;
    TextWriter head(subject, subject_size);
    std::string model = port_model(port);
    if (!model.empty()) head.format("%s, ", model.c_str());
    head.append(text_by_id(printer_text::PRINTER_PORT));
    if (port_count() > 1)
        head.format(" %d: ", port + 1);
    else
        head.append(": ");
    char flags[TEXT_SIZE];
    // "OK" means that no bit of this mask is set; others may be.
    if (port_status_flags_text(status & mask, flags, sizeof flags))
        head.append(flags);
    else
        head.append("OK");
    TextWriter out(body, body_size);
    body_text(out, port, status);
    return true;
}

void status_mail_request(int port, uint32_t status) {
    if (port < 0 || port >= PORT_SLOTS) return;
    PortMail& mail = port_mails[port];
    // Recorded before the task check, so that a running task finds the change when it next tests
    // pending.
    mail.latest = status;
    mail.pending = true;
    if (task_alive(mail.task)) return;
    // A task that cannot be created leaves the change pending for the next request.
    mail.task = task_create(status_mail_build, STATUS_MAIL_STACK, port, intptr_t(status), "mail");
}

// The status argument is not used: the task reads latest, which may be newer.
void status_mail_build(intptr_t port_argument, intptr_t) {
    int port = int(port_argument);
    PortMail& mail = port_mails[port];
    while (mail.pending) {
        // Cleared before latest is read and the sends begin: a request that arrives during a send
        // sets it again and causes another round. Clearing it afterwards would lose that change.
        mail.pending = false;
        uint32_t status = mail.latest;
        std::unique_ptr<char[]> subject(new (std::nothrow) char[TEXT_SIZE]);
        std::unique_ptr<char[]> body(new (std::nothrow) char[TEXT_SIZE]);
        const bool on[2] = {param_block.nf_mail_pr1 != 0, param_block.nf_mail_pr2 != 0};
        const char* addresses[2] = {param_block.nf_mail_addr1, param_block.nf_mail_addr2};
        for (int recipient = 0; recipient < 2 && subject && body; ++recipient) {
            if (!on[recipient] || !*addresses[recipient]) continue;
            if (!status_mail_texts(recipient, port, mail.last_mailed, status, subject.get(),
                                   TEXT_SIZE, body.get(), TEXT_SIZE))
                continue;
            // The address may change while the dialogue waits: a copy goes out.
            std::string address = addresses[recipient];
            smtp_send(&mail_context, address.c_str(), subject.get(), body.get(),
                      strlen(body.get()));
        }
        // Without memory the change is dropped, and still counts as mailed.
        mail.last_mailed = status;
    }
    // Has to come before task_exit, which ends the task; the next request then starts a new one.
    mail.task = -1;
    task_exit();
}

uint32_t status_mail_last(int port) {
    return port >= 0 && port < PORT_SLOTS ? port_mails[port].last_mailed : 0;
}

bool status_mail_running(int port) {
    return port >= 0 && port < PORT_SLOTS && task_alive(port_mails[port].task);
}

// Clears the records only; it does not stop a running task.
void status_mail_reset() {
    for (PortMail& mail : port_mails)
        mail = PortMail();
}
