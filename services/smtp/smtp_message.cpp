/*
 * Lays out a mail as text and then turns it into the byte stream that follows the DATA command.
 * smtp_message_build computes a buffer size from the parts and fills it through TextWriter, either
 * as headers, body and signature or as a multipart message with a base64 attachment.
 * smtp_data_build takes such a finished text and applies dot-stuffing and line-end repair, so it
 * has to run last, on the whole message. Both report a failed allocation by returning false.
 */
#include "services/smtp/smtp_message.h"

#include "core/text_codecs.h"
#include "core/text_writer.h"

#include <cstring>
#include <new>

namespace {

// The value is fixed, which suits the attachment because base64 text contains no "-" and so cannot
// form a delimiter line.
constexpr const char* BOUNDARY = "------------000706060801030302000901";
// Room for the fixed texts of the layout, with margin.
constexpr size_t LAYOUT_ROOM = 1024;
constexpr size_t BASE64_LINE = 60;

bool signature_shown(const char* signature) {
    return signature && *signature && strcmp(signature, " ") != 0;
}

size_t text_length(const char* text) {
    return text ? strlen(text) : 0;
}

// What base64_encode writes for n bytes: 4 characters a group, a CR LF after every 60,
// and the terminator.
size_t base64_room(size_t n) {
    // For 1000 bytes this gives 334 groups or 1336 characters, then 22 line breaks of 2 characters
    // and the terminator, 1381 in all.
    size_t characters = (n + 2) / 3 * 4;
    return characters + characters / BASE64_LINE * 2 + 1;
}

void head(TextWriter& out, const SmtpMessageParts& parts) {
    int local = int(strlen(parts.sender_local));
    out.format("To: %s\r\n", parts.recipient);
    out.format("From: %.*s <%.*s@%s>\r\n", local, parts.sender_local, local, parts.sender_local,
               parts.sender_domain);
    out.format("Subject: %s\r\n", parts.subject);
    out.format("Date: %s\r\n", parts.date);
    out.append("MIME-Version: 1.0\r\n");
    // With an attachment, the Content-Type line after this block describes the first part; without
    // one, it belongs to the mail's own headers. Its empty line ends the headers in both cases.
    if (parts.attachment) {
        out.format("Content-Type: multipart/mixed;\r\n boundary=\"%s\"\r\n\r\n", BOUNDARY);
        out.format("This is a multi-part message in MIME format.\r\n\r\n--%s\r\n", BOUNDARY);
    }
    out.append("Content-Type: text/plain;\r\n charset=utf-8\r\n\r\n");
}

void signature(TextWriter& out, const SmtpMessageParts& parts) {
    if (signature_shown(parts.signature)) out.format("--\r\n%s\r\n", parts.signature);
}

void attachment_head(TextWriter& out, const SmtpMessageParts& parts) {
    out.format("--%s\r\n", BOUNDARY);
    out.format("Content-Type: text/plain;\r\n name=%s\r\n charset=utf-8\r\n", parts.attachment);
    out.append("Content-Transfer-Encoding: base64\r\n");
    out.format("Content-Disposition: inline;\r\n filename=\"%s\"\r\n\r\n", parts.attachment);
}

} // namespace

// Taking a length lets this form see a NUL inside the text, which the C string form below would
// take as the end.
bool smtp_address_ok(const char* text, size_t length) {
    if (!text || length == 0) return false;
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '<' || c == '>')
            return false;
    }
    return true;
}

bool smtp_address_ok(const char* text) {
    return text && smtp_address_ok(text, strlen(text));
}

bool smtp_message_build(const SmtpMessageParts& parts, SmtpMessage* message) {
    // The attachment is text: it ends at its first NUL.
    size_t body_length = parts.attachment ? strnlen(parts.body, parts.body_length)
                                          : parts.body_length;
    // The sender's local part counts twice because head writes it as display name and as address;
    // the attachment name counts twice for name and filename. Whoever adds a field to the layout
    // has to add it here too.
    size_t size = LAYOUT_ROOM + text_length(parts.recipient) + 2 * text_length(parts.sender_local) +
                  text_length(parts.sender_domain) + text_length(parts.subject) +
                  text_length(parts.date) + text_length(parts.signature) +
                  2 * text_length(parts.attachment) +
                  (parts.attachment ? base64_room(body_length) : body_length);
    message->text.reset(new (std::nothrow) char[size]);
    message->length = 0;
    if (!message->text) return false;
    char* buffer = message->text.get();

    TextWriter out(buffer, size);
    head(out, parts);
    if (!parts.attachment) {
        size_t length = out.length();
        // The plain body is copied by its length, so a NUL inside it does not cut it short. A
        // second writer then continues behind the copied bytes.
        memcpy(buffer + length, parts.body, body_length);
        buffer[length + body_length] = '\0';
        TextWriter rest(buffer + length + body_length, size - length - body_length);
        signature(rest, parts);
        message->length = length + body_length + rest.length();
        return !out.truncated() && !rest.truncated();
    }
    signature(out, parts);
    attachment_head(out, parts);
    size_t length = out.length();
    // base64_encode reads a terminated text; the body is copied only when it has no NUL
    // where the attachment ends.
    std::unique_ptr<char[]> copy;
    const char* text = parts.body;
    // Equal lengths mean that strnlen met no NUL within the counted bytes, so a terminator cannot
    // be relied on.
    if (body_length == parts.body_length) {
        copy.reset(new (std::nothrow) char[body_length + 1]);
        if (!copy) return false;
        memcpy(copy.get(), parts.body, body_length);
        copy[body_length] = '\0';
        text = copy.get();
    }
    length += size_t(base64_encode(text, buffer + length, int(size - length)));
    TextWriter rest(buffer + length, size - length);
    // The leading CR LF ends the last base64 line, which is usually shorter than 60 characters and
    // has no line break yet.
    rest.format("\r\n--%s--\r\n", BOUNDARY);
    message->length = length + rest.length();
    return !out.truncated() && !rest.truncated();
}

bool smtp_data_build(const char* text, size_t length, SmtpMessage* data) {
    // Two passes: what the transparency adds, then the copy.
    size_t extra = 0;
    // The conditions here must stay the same as in the copying loop, or the buffer no longer fits.
    // For "bare\n.lf\n" the 9 characters gain 3, two CRs and one dot, and with the 7 of
    // SMTP_DATA_END the data is 19 bytes long.
    for (size_t i = 0; i < length; ++i) {
        if (text[i] == '.' && (i == 0 || text[i - 1] == '\n')) ++extra;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++extra;
    }
    size_t end = strlen(SMTP_DATA_END);
    data->text.reset(new (std::nothrow) char[length + extra + end]);
    data->length = 0;
    if (!data->text) return false;
    char* out = data->text.get();
    for (size_t i = 0; i < length; ++i) {
        bool line_start = i == 0 || text[i - 1] == '\n';
        if (text[i] == '.' && line_start) *out++ = '.';
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) *out++ = '\r';
        *out++ = text[i];
    }
    // The end begins with its own CR LF, so the closing dot stands alone on its line even if the
    // message lacks a final line break. No NUL follows; the length has to be used.
    memcpy(out, SMTP_DATA_END, end);
    data->length = length + extra + end;
    return true;
}
