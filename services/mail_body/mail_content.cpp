/*
 * Routes the decoded parts of one mail to where its command wants them: a print job, a channel of
 * the printer port, the parameters or the firmware writer. header_end hands the object to the
 * execute callback. After that part_start picks a sink from the command, the content type and what
 * is open or unlocked, part_data feeds that sink and part_end finishes it. Trouble with printing,
 * streaming or decoding sets the record's error flag. close ends whatever is still open.
 */
#include "services/mail_body/mail_content.h"

#include "core/param_block.h"
#include "net/stream/print_pump_image.h"
#include "printer/port/ports.h"
#include "services/banner_page.h"

#include <cstring>
#include <string>

namespace {

// Stream and firmware handling differ from printing here: a stream goes to this port whatever
// logical printer the record names.
constexpr int PHYSICAL_PORT = 0;
constexpr int32_t STREAM_WRITE_TICKS = 6000;
constexpr uint8_t FORM_FEED = 0x0C;
constexpr size_t USER_MAX = 31;
constexpr size_t HOST_MAX = 63;

bool text_part(int type) {
    return type == CONTENT_TEXT;
}

bool attachment_part(int type) {
    return type == CONTENT_APPLICATION || type == CONTENT_IMAGE;
}

} // namespace

MailContent::MailContent(MailContext* context, MailRecord* record,
                         std::function<void(MailContent&)> execute)
    : m_context(context), m_record(record), m_execute(std::move(execute)) {}

// Covers a mail that breaks off before its last part ended.
MailContent::~MailContent() {
    close();
}

void MailContent::header_end() {
    if (m_execute) m_execute(*this);
}

// The sender is split at its first "@": with the "@" at index 40, the user is characters 0-30 and
// the host starts at 41. Without an "@" the host is empty and the user is the first 31 characters.
bool MailContent::open_print_job() {
    std::string from = m_context->from;
    size_t at = from.find('@');
    std::string user = from.substr(0, std::min(at, USER_MAX));
    std::string host = at == std::string::npos ? std::string() : from.substr(at + 1, HOST_MAX);
    JobTicket ticket;
    ticket.logical_printer = m_record->printer;
    ticket.kind = JOB_KIND_EMAIL;
    ticket.name = m_context->subject;
    ticket.user = user.c_str();
    ticket.host = host.c_str();
    m_job.reset(new (std::nothrow) ServiceJob(ticket));
    // Only noted here; print() builds the page when data arrives, so a mail that never reaches
    // print() produces no banner.
    m_banner = param_block.lp[m_record->printer].banner;
    if (m_job && m_job->has_record() &&
        m_job->claim(0, ClaimPolicy{ClaimRetry::Once, nullptr, nullptr}) == ClaimResult::Claimed)
        return true;
    m_job.reset();
    m_record->error = true;
    return false;
}

bool MailContent::open_stream_channel() {
    PeripheralIO* port = port_active(PHYSICAL_PORT);
    int handle = port ? port->open_channel(HANDLE_WRITE, STREAM_SELECTOR) : -1;
    // A channel without a socket is of no use here: its handle is closed again and the record
    // marked as failed.
    if (handle >= 0 && port->channel_socket(handle)) {
        m_channel = handle;
        return true;
    }
    if (handle >= 0) port->close_channel(handle);
    m_record->error = true;
    return false;
}

// May run more than once, as the destructor calls it too: each resource is marked as gone once it
// has been ended.
void MailContent::close() {
    if (m_job) {
        m_job->end();
        m_job.reset();
    }
    if (m_channel >= 0) {
        PeripheralIO* port = port_active(PHYSICAL_PORT);
        if (port) port->close_channel(m_channel);
        m_channel = -1;
    }
    firmware_end();
}

// Starts every part with no sink and an empty line splitter, so nothing carries over from the part
// before. A part that finds no sink is reported as unused.
PartUse MailContent::part_start(int type, int encoding) {
    PartUse use;
    m_sink = Sink::None;
    m_lines = LineSplitter();
    switch (m_record->command) {
    case CMD_PRINT:
        if (text_part(type) && m_job) m_sink = Sink::Print;
        break;
    case CMD_PRINT_ATTACHMENT:
        if (attachment_part(type) && m_job) m_sink = Sink::Print;
        break;
    case CMD_STREAM:
        if (text_part(type) && m_channel >= 0) m_sink = Sink::Stream;
        break;
    case CMD_STREAM_ATTACHMENT:
        if (attachment_part(type) && m_channel >= 0) m_sink = Sink::Stream;
        break;
    case CMD_SET_PARAMETERS:
        // Without an accepted password the part starts in Password, and text_line moves on to
        // Parameters within the same part.
        if (text_part(type)) m_sink = m_record->password_ok ? Sink::Parameters : Sink::Password;
        break;
    case CMD_UPDATE:
        if (text_part(type) && !m_record->password_ok) m_sink = Sink::Password;
        // Needs the password from an earlier text part; an application part that comes before it
        // gets no sink.
        if (type == CONTENT_APPLICATION && m_record->password_ok) m_sink = Sink::Firmware;
        break;
    default:
        break;
    }
    use.use = m_sink != Sink::None;
    // Print and stream data keep their CR LF; everything else reads LF lines.
    use.crlf = m_record->command == CMD_PRINT || m_record->command == CMD_STREAM;
    // The protected commands decode escapes only where the part says it is
    // quoted-printable: a parameter line "name=AB" keeps its value.
    bool protected_command =
        m_record->command == CMD_SET_PARAMETERS || m_record->command == CMD_UPDATE;
    use.escapes = !protected_command || encoding == ENCODING_QUOTED_PRINTABLE;
    return use;
}

void MailContent::part_data(const uint8_t* data, size_t length) {
    switch (m_sink) {
    case Sink::Print:
        print(data, length);
        break;
    case Sink::Stream:
        stream(data, length);
        break;
    case Sink::Parameters:
    case Sink::Password:
        m_lines.feed(data, length, [this](const std::string& line) { return text_line(line); });
        break;
    case Sink::Firmware:
        firmware(data, length);
        break;
    case Sink::None:
        break;
    }
}

void MailContent::part_end(bool decoded) {
    if (!decoded) m_record->error = true;
    // Has to run while m_sink is still set, because text_line uses it to tell a password line from
    // a parameter line.
    if (m_sink == Sink::Parameters || m_sink == Sink::Password)
        m_lines.finish([this](const std::string& line) { return text_line(line); });
    // Ejects the last page of a text mail. Attachments get no form feed, and neither does a part
    // that failed to decode.
    if (m_sink == Sink::Print && decoded && m_record->command == CMD_PRINT && m_job) {
        uint8_t form_feed = FORM_FEED;
        print(&form_feed, 1);
    }
    if (m_sink == Sink::Firmware) firmware_end();
    m_sink = Sink::None;
}

void MailContent::print(const uint8_t* data, size_t length) {
    if (!m_job) return;
    if (m_banner) {
        // Before the first data of the job.
        m_banner = false;
        DataBlock banner;
        banner_page_build(&banner, param_block.lp[m_record->printer].mode, m_context->attachment,
                          0, m_context->from, m_context->date);
        if (banner.data) m_job->write(&banner);
    }
    // Dropping the job makes later print() calls return at once and keeps part_start from choosing
    // Print again.
    if (!m_job->write_bytes(data, length)) {
        m_record->error = true;
        m_job->end();
        m_job.reset();
    }
}

void MailContent::stream(const uint8_t* data, size_t length) {
    PeripheralIO* port = port_active(PHYSICAL_PORT);
    DataBlock block;
    if (!port || data_block_alloc(&block, int32_t(length)) < 0) {
        m_record->error = true;
        return;
    }
    memcpy(block.data, data, length);
    block.length = int32_t(length);
    // The block is released here only when the write fails; after a success it is not touched
    // again.
    if (!port->write(m_channel, &block, STREAM_WRITE_TICKS)) {
        data_block_release(&block);
        m_record->error = true;
    }
}

// A line of a text part of "set parameters" or "update ps".
bool MailContent::text_line(const std::string& line) {
    // Blank lines before the password are skipped. An accepted password is kept in the record, so
    // it also counts for the parts that follow.
    if (m_sink == Sink::Password) {
        // The first line that is not empty must be the password line.
        if (line.find_first_not_of(" \t") == std::string::npos) return true;
        if (!mail_password_line(line, m_context->from)) return false;
        m_record->password_ok = true;
        // An update needs nothing more from the text; its image comes in a part of its own.
        if (m_record->command != CMD_SET_PARAMETERS) return false;
        m_sink = Sink::Parameters;
        return true;
    }
    // A line that starts with "." or "-" ends the parameters.
    if (!line.empty() && (line[0] == '.' || line[0] == '-')) return false;
    // One stored setting is enough to set the flag, and later lines that store nothing do not
    // clear it.
    if (mail_parameter_line(line)) m_context->params_changed = true;
    return true;
}

// The image is opened on the first data, and m_firmware_fed stays set afterwards. So there is one
// attempt per object: after a failed open, a refused write or the end of the part, further data is
// dropped.
void MailContent::firmware(const uint8_t* data, size_t length) {
    if (!m_firmware_fed) {
        m_firmware_fed = true;
        int opened = image_feed_open(nullptr);
        if (opened != 0) {
            m_firmware_result = UPDATE_OPEN_FAILED;
            return;
        }
        m_firmware_open = true;
    }
    if (!m_firmware_open) return;
    int status = image_feed_write(data, length);
    if (status != 0) {
        // The writer refused the image: the rest of the part goes nowhere.
        m_firmware_result = image_feed_close();
        m_firmware_open = false;
    }
}

// Does nothing when no image is open, which keeps the result of an earlier failed open or refused
// write from being overwritten.
void MailContent::firmware_end() {
    if (!m_firmware_open) return;
    m_firmware_open = false;
    m_firmware_result = image_feed_close();
}
