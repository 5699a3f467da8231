/*
 * Carries out the command in a mail's subject line and answers the sender by mail.
 * mail_command_execute() comes first: it parses the subject into the record, then answers a
 * request at once, opens a print job or stream channel for the content, or just sets flags.
 * mail_command_finish() relies on the command, ack and over_limit left in that record, together
 * with password_ok and the state of the content, to choose the closing mail. Both send through
 * mail_reply(), which addresses the sender held in the context.
 */
#include "services/pop3/mail_commands.h"

#include "core/flash_writer.h"
#include "core/param_block.h"
#include "core/param_table.h"
#include "core/product_params.h"
#include "core/text_writer.h"
#include "printer/job/job_history.h"
#include "printer/pages/page_texts.h"
#include "printer/pages/printer_language.h"
#include "printer/port/ports.h"
#include "services/mail/mail_pagecounter.h"
#include "services/pop3/mail_subject.h"
#include "services/smtp/smtp_send.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr const char* PASSWORD_REPLY =
    "Sorry, your mail doesn't contain the required password string\r\n"
    "        \"password: <password>\" in the first line of the text body\r\n"
    "        or is not recognized as pure ascii mail.\r\n";
// Leaves room for "Re: " in front of a subject of MAIL_TEXT_SIZE; snprintf cuts anything longer.
constexpr int SUBJECT_SIZE = MAIL_TEXT_SIZE + 8;

// Appends the sections one behind the other, each getting the space that is left. The loop ends
// early once there is room for no more than the terminator, so a full buffer yields a shortened
// page rather than an error.
size_t service_page(char* buffer, size_t size) {
    size_t length = 0;
    for (int section = 0; section < SERVICE_SECTIONS && length + 1 < size; ++section)
        length += written_length(servicepage_section(buffer + length, size - length, section),
                                 buffer + length, size - length);
    return length;
}

// The hidden variant is the ordinary list with the extended one appended, and the second part is
// left out when the first has filled the buffer.
size_t parameter_listing(char* buffer, size_t size, bool hidden) {
    size_t length = written_length(params_list(buffer, size, ParamListing::Ordinary), buffer, size);
    if (!hidden || length + 1 >= size) return length;
    return length +
           written_length(params_list(buffer + length, size - length, ParamListing::Extended),
                          buffer + length, size - length);
}

// Builds and sends the answer of a request command.
void answer(MailContext* context, const MailRecord& record) {
    // Allocated without exceptions, so a shortage of memory is recorded as an error in the context
    // and no answer is sent. The block is freed on return, after mail_reply() has finished with
    // it.
    std::unique_ptr<char[]> block(new (std::nothrow) char[MAIL_ANSWER_SIZE]);
    if (!block) {
        context->pop3_side.error = MAIL_MEMORY_FAULT;
        return;
    }
    char* buffer = block.get();
    buffer[0] = '\0';
    size_t length = 0;
    char attachment[2 * MAIL_TEXT_SIZE];
    // Stays null except for the job history, whose table goes out under a file name.
    const char* attachment_name = nullptr;
    switch (record.command) {
    case CMD_STATUSPAGE:
        length = written_length(statuspage_text(buffer, MAIL_ANSWER_SIZE, LANGUAGE_TEXT), buffer,
                                MAIL_ANSWER_SIZE);
        break;
    case CMD_SERVICEPAGE:
        length = service_page(buffer, MAIL_ANSWER_SIZE);
        break;
    case CMD_HIDDEN:
    case CMD_PARAMETERS:
        length = parameter_listing(buffer, MAIL_ANSWER_SIZE, record.command == CMD_HIDDEN);
        break;
    case CMD_JOBHISTORY: {
        int32_t last_id = 0;
        length = size_t(job_history_table(buffer, MAIL_ANSWER_SIZE, JOB_HISTORY_TEXT, &last_id,
                                          JOB_HISTORY_NO_RECIPIENT));
        // The table call has to come first because it supplies last_id: with the name PS-5E1001
        // and a last id of 42 the file is jobhistory_PS-5E1001_lastId_42.txt.
        snprintf(attachment, sizeof attachment, "jobhistory_%s_lastId_%d.txt",
                 product.default_name, int(last_id));
        attachment_name = attachment;
        break;
    }
    case CMD_PAGECOUNTER:
        length = size_t(mail_pagecounter_text(buffer, MAIL_ANSWER_SIZE,
                                              param_block.lp[record.printer].prt_port));
        break;
    default:
        break;
    }
    // The job history and page counter lengths are taken as returned, without written_length(), so
    // this bound keeps the mail inside the block for them as well.
    mail_reply(context, buffer, std::min(length, MAIL_ANSWER_SIZE - 1), attachment_name);
}

// The limit counts units of 1024 bytes, and zero or less means no limit. With a limit of 100, a
// mail of 102400 bytes passes and one of 102401 does not. The product is formed in 64 bits so that
// a large limit cannot overflow.
bool over_limit(const MailRecord& record) {
    int limit = param_block.nf_pop3_limit;
    return limit > 0 && int64_t(record.size) > int64_t(limit) * 1024;
}

} // namespace

// Kept as an array, not a pointer, because the length sent is taken with sizeof. The commands and
// the password rule described here have to be kept in step with the switch and the check below;
// CMD_HIDDEN is handled there but has no entry in this text.
const char MAIL_HELP_TEXT[] =
    "The command in the subject line seems to contain a syntax error.\r\n"
    "\r\n"
    "Syntax of the subject line:\r\n"
    "    cmd: <command> [<port>] [ack] <comment>\r\n"
    "\r\n"
    "    <port>     the logical printer lp1 to lp8 (optional, lp1 when none is given)\r\n"
    "    ack        asks for an acknowledgement once the mail has been processed\r\n"
    "    <comment>  any text, for yourself\r\n"
    "\r\n"
    "Commands:\r\n"
    "    help              this text\r\n"
    "    get statuspage    answers with the status page\r\n"
    "    get servicepage   answers with the service page\r\n"
    "    get parameters    answers with the list of parameters\r\n"
    "    get jobhistory    answers with the job history as an attachment\r\n"
    "    get pagecounter   answers with the page counter of the printer at <port>\r\n"
    "    set parameters    sets the parameters in the text body, one \"name = value\"\r\n"
    "                      a line, with the same syntax as a parameter file for FTP\r\n"
    "    print             prints the text body of the mail\r\n"
    "    printa            prints the attachment of the mail\r\n"
    "    print attachment  the same as printa\r\n"
    "    update ps         updates the print server with the firmware file attached\r\n"
    "    clean mailqueue   deletes all mails in the mailbox that have not been\r\n"
    "                      processed yet\r\n"
    "    qamp stream       sends the text body to the printer's stream channel\r\n"
    "    qamp streama      sends the attachment to the printer's stream channel\r\n"
    "\r\n"
    "Examples:\r\n"
    "    cmd: get statuspage\r\n"
    "    cmd: print lp2 ack my letter\r\n"
    "\r\n"
    "Notes:\r\n"
    "  - Use a mailbox of its own for the print server: every mail in it is taken as a\r\n"
    "    command, and mails are deleted from it once they have been processed.\r\n"
    "  - Send attachments and firmware files base64 encoded.\r\n"
    "  - Parameter changes and firmware updates are acknowledged automatically.\r\n"
    "  - When the print server is protected by a password, \"set parameters\" and\r\n"
    "    \"update ps\" need the line\r\n"
    "        password: <password>\r\n"
    "    as the first line of the text body.\r\n";

// Passes on the result of smtp_send(); the callers here ignore it, so a reply that cannot be sent
// does not change how the mail is handled.
int mail_reply(MailContext* context, const char* body, size_t length, const char* attachment) {
    char subject[SUBJECT_SIZE];
    snprintf(subject, sizeof subject, "Re: %s", context->subject);
    return smtp_send(context, context->from, subject, body, length, attachment);
}

void mail_command_execute(MailContext* context, MailRecord* record, MailContent& content) {
    SubjectCommand parsed = mail_subject_parse(context->subject);
    // Stored before the switch because answer() and over_limit() work from the record, and
    // mail_command_finish() reads the same fields later.
    record->command = parsed.command;
    record->ack = parsed.ack;
    record->printer = parsed.printer;
    switch (record->command) {
    case CMD_STATUSPAGE:
    case CMD_SERVICEPAGE:
    case CMD_HIDDEN:
    case CMD_PARAMETERS:
    case CMD_JOBHISTORY:
    case CMD_PAGECOUNTER:
        answer(context, *record);
        break;
    case CMD_PRINT:
    case CMD_PRINT_ATTACHMENT:
    case CMD_STREAM:
    case CMD_STREAM_ATTACHMENT:
        if (over_limit(*record)) {
            // Neither a job nor a channel is opened. The acknowledgement is forced so that the
            // sender learns of the refusal even without having asked for one.
            record->over_limit = true;
            record->ack = true;
        } else if (record->command <= CMD_PRINT_ATTACHMENT) {
            // The comparison depends on the order of the enum: both print commands must stay at or
            // below CMD_PRINT_ATTACHMENT and both stream commands above it.
            content.open_print_job();
        } else {
            content.open_stream_channel();
        }
        break;
    case CMD_SET_PARAMETERS:
        // Nothing to open or answer here; a missing password is reported by mail_command_finish().
        break;
    case CMD_UPDATE:
        // Forced because mail_command_finish() reports the update result only when ack is set.
        record->ack = true;
        // A flashed image stops the daemon only after this poll has deleted the mail.
        flash_stop_hold(true);
        break;
    case CMD_REPLY:
        // Gets no acknowledgement even if its subject asks for one, so a reply landing in this
        // mailbox does not set off another mail.
        record->ack = false;
        break;
    case CMD_CLEAN:
        // Just a request left in the context; no mail is deleted at this point.
        context->clean_mailqueue = true;
        break;
    default:
        // Unknown commands end up here along with help itself, and are recorded as help. A
        // requested ack is kept, so the sender then gets an acknowledgement besides this text.
        record->command = CMD_HELP;
        mail_reply(context, MAIL_HELP_TEXT, sizeof MAIL_HELP_TEXT - 1);
        break;
    }
}

void mail_command_finish(MailContext* context, MailRecord* record, const MailContent& content,
                         bool complete) {
    bool protected_command =
        record->command == CMD_SET_PARAMETERS || record->command == CMD_UPDATE;
    // Checked ahead of ack, so the sender hears about a missing password without having asked for
    // an acknowledgement.
    if (protected_command && !record->password_ok) {
        mail_reply(context, PASSWORD_REPLY, strlen(PASSWORD_REPLY));
        return;
    }
    if (!record->ack) return;
    char text[256];
    if (record->command == CMD_UPDATE) {
        // The firmware result decides the text here, not complete; a mail that fed no firmware is
        // reported as UPDATE_NO_FIRMWARE.
        std::string result = mail_update_result(
            content.firmware_fed() ? content.firmware_result() : UPDATE_NO_FIRMWARE);
        mail_reply(context, result.c_str(), result.size());
    } else if (record->over_limit) {
        // The fixed text and two integers fit well within 256 bytes, so the returned length is
        // what the buffer holds. A limit of 100 is shown as 102400 bytes.
        int length = snprintf(text, sizeof text,
                              "\r\nMail size of %dbytes exceeded your limit of %dbytes!\r\n"
                              "Mail has been deleted.\r\n",
                              record->size, int(param_block.nf_pop3_limit) * 1024);
        mail_reply(context, text, size_t(length));
    } else {
        const char* done = complete ? "Your mail has been successfully processed.\r\n"
                                    : "Your mail could not be successfully processed.\r\n";
        mail_reply(context, done, strlen(done));
    }
    // Cleared once sent, so another call with this record does not acknowledge the mail twice.
    record->ack = false;
}
