/*
 * Reads a mail in chunks and drives the handler through its header and parts. Outside a body,
 * line_byte() gathers lines and line_complete() sends them to header_line() or skip_line(); inside
 * one, the bytes go to a decoder that returns control at the boundary. m_phase decides which path
 * a byte takes, and m_boundaries with m_top holds the open multiparts, innermost on top. The
 * header texts are in the context before the handler hears of the header or part they belong to.
 * finish() must follow the last feed(), or a body that runs to the end of the mail is never
 * closed.
 */
#include "services/mail_body/mail_parser.h"

#include "services/mail_body/mail_text.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// A header line with its continuation lines; longer lines are cut.
constexpr size_t HEADER_LINE_MAX = 1024;
constexpr size_t NAME_MAX_LENGTH = 126;
constexpr size_t BOUNDARY_MIN = 2;
constexpr size_t BOUNDARY_MAX = 127;

bool named(const std::string& name, const char* wanted) {
    return strcasecmp(name.c_str(), wanted) == 0;
}

void store(char* field, const std::string& value) {
    snprintf(field, MAIL_TEXT_SIZE, "%s", value.c_str());
}

// The address of a From value: between the first "<" and the last ">", else the whole.
std::string address_of(const std::string& value) {
    size_t open = value.find('<');
    size_t close = value.rfind('>');
    // Requiring the ">" to come after the "<" keeps the length from wrapping below zero; "> <"
    // therefore returns the whole value.
    if (open != std::string::npos && close != std::string::npos && close > open)
        return mail_trimmed(value.substr(open + 1, close - open - 1));
    return value;
}

// Accepts 2 to 127 printable characters without blanks or quotes. A refused boundary is not
// pushed, so its multipart is skipped.
bool boundary_ok(const std::string& boundary) {
    if (boundary.size() < BOUNDARY_MIN || boundary.size() > BOUNDARY_MAX) return false;
    for (char c : boundary)
        if (c < '!' || c > '~' || c == '"') return false;
    return true;
}

} // namespace

int mail_content_type(const char* value) {
    while (mail_blank(*value)) ++value;
    size_t length = strcspn(value, "/; \t");
    struct {
        const char* name;
        int type;
    } static const TYPES[] = {{"text", CONTENT_TEXT},
                              {"application", CONTENT_APPLICATION},
                              {"multipart", CONTENT_MULTIPART},
                              {"image", CONTENT_IMAGE}};
    // Comparing the length as well keeps a longer word that merely starts with "text" from
    // matching; "text/plain" gives length 4 and does match.
    for (const auto& type : TYPES)
        if (length == strlen(type.name) && strncasecmp(value, type.name, length) == 0)
            return type.type;
    return CONTENT_NONE;
}

int mail_encoding(const char* value) {
    std::string text = mail_trimmed(value);
    struct {
        const char* name;
        int encoding;
    } static const ENCODINGS[] = {{"7bit", ENCODING_7BIT},
                                  {"8bit", ENCODING_8BIT},
                                  {"base64", ENCODING_BASE64},
                                  {"quoted-printable", ENCODING_QUOTED_PRINTABLE}};
    for (const auto& encoding : ENCODINGS)
        if (named(text, encoding.name)) return encoding.encoding;
    return ENCODING_NONE;
}

bool mail_header_parameter(const char* value, const char* key, std::string* out) {
    // Parameters start after the first ";", so the type itself is never taken for a name. Neither
    // value nor key may be null, and out is written only on a match.
    const char* c = strchr(value, ';');
    while (c && *c) {
        while (*c == ';' || mail_blank(*c)) ++c;
        const char* equals = strchr(c, '=');
        if (!equals) return false;
        std::string name = mail_trimmed(std::string(c, size_t(equals - c)));
        c = equals + 1;
        while (mail_blank(*c)) ++c;
        std::string text;
        if (*c == '"') {
            const char* end = strchr(c + 1, '"');
            // A missing closing quote makes the value run to the end of the header.
            if (!end) end = c + strlen(c);
            text.assign(c + 1, size_t(end - c - 1));
            c = *end ? end + 1 : end;
        } else {
            // Unquoted values end at a blank or ";", so "=" may occur in them, as it may in quoted
            // ones.
            size_t length = strcspn(c, "; \t");
            text.assign(c, length);
            c += length;
        }
        if (named(name, key)) {
            *out = text;
            return true;
        }
        c = strchr(c, ';');
    }
    return false;
}

MailParser::MailParser(MailContext* context, MailPartHandler* handler)
    : m_context(context), m_handler(handler) {}

MailParser::~MailParser() = default;

void MailParser::feed(const uint8_t* data, size_t length) {
    size_t i = 0;
    while (i < length && m_phase != Phase::Done) {
        if (m_phase == Phase::Body) {
            i += m_decoder->feed(data + i, length - i);
            if (m_decoder->ended()) {
                // The rest of the boundary line follows.
                m_line = m_decoder->boundary_start();
                end_body(true);
                m_phase = Phase::Skip;
            }
            continue;
        }
        line_byte(data[i++]);
    }
}

void MailParser::line_byte(uint8_t byte) {
    if (byte == '\n') {
        line_complete();
        // Cleared only after line_complete(), which reads the line and may already have switched
        // to the body.
        m_line.clear();
    } else if (byte != '\r' && m_line.size() < HEADER_LINE_MAX) {
        m_line += char(byte);
    }
}

void MailParser::line_complete() {
    if (m_phase == Phase::Skip) {
        skip_line(m_line);
        return;
    }
    // A line of blanks alone is a continuation too; just a truly empty line ends a header.
    bool continuation = !m_line.empty() && mail_blank(m_line[0]);
    if (continuation && !m_pending.empty()) {
        // A continuation keeps its leading blanks. One that would pass the limit is dropped whole,
        // not cut.
        if (m_pending.size() + m_line.size() <= HEADER_LINE_MAX) m_pending += m_line;
        return;
    }
    // The new line is no continuation, so the pending header is complete and can be read. This
    // comes before start_part(), which depends on its type and encoding.
    if (!m_pending.empty()) header_line(m_pending);
    m_pending.clear();
    if (!m_line.empty()) {
        m_pending = m_line;
        return;
    }
    if (m_phase == Phase::MailHeader)
        header_end();
    else
        start_part();
}

void MailParser::header_line(const std::string& line) {
    size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    std::string name = mail_trimmed(line.substr(0, colon));
    std::string value = mail_trimmed(line.substr(colon + 1));
    // These names count only in the mail's own header, so a part header cannot replace the sender
    // or subject.
    if (m_phase == Phase::MailHeader) {
        if (named(name, "From")) return store(m_context->from, address_of(value));
        if (named(name, "Date")) return store(m_context->date, value);
        if (named(name, "Subject")) return store(m_context->subject, value);
    }
    if (named(name, "Content-Transfer-Encoding")) {
        m_encoding = mail_encoding(value.c_str());
        return;
    }
    if (!named(name, "Content-Type")) return;
    m_type = mail_content_type(value.c_str());
    std::string parameter;
    if ((m_type == CONTENT_APPLICATION || m_type == CONTENT_IMAGE) &&
        mail_header_parameter(value.c_str(), "name", &parameter)) {
        store(m_context->attachment, parameter.substr(0, NAME_MAX_LENGTH));
    }
    // Boundaries deeper than the stack holds are ignored: their parts are skipped whole.
    if (m_type == CONTENT_MULTIPART && m_top + 1 < BOUNDARY_LEVELS &&
        mail_header_parameter(value.c_str(), "boundary", &parameter) && boundary_ok(parameter))
        m_boundaries[++m_top] = parameter;
}

void MailParser::header_end() {
    m_header_done = true;
    m_handler->header_end();
    if (m_type == CONTENT_MULTIPART) {
        // The preamble up to the first boundary is skipped.
        m_phase = m_top >= 0 ? Phase::Skip : Phase::Done;
        return;
    }
    start_part();
}

void MailParser::start_part() {
    if (m_type == CONTENT_MULTIPART) {
        // Its own preamble when its boundary was taken, else its whole content.
        m_phase = Phase::Skip;
        return;
    }
    // A body outside any multipart is the last thing in the mail; otherwise the search for the
    // next boundary goes on.
    Phase after = m_top < 0 ? Phase::Done : Phase::Skip;
    PartUse use = m_handler->part_start(m_type, m_encoding);
    if (!use.use) {
        m_phase = after;
        return;
    }
    DecoderSettings settings;
    settings.base64 = m_encoding == ENCODING_BASE64;
    settings.crlf = use.crlf;
    settings.escapes = use.escapes;
    // Only the innermost boundary can end this part.
    if (m_top >= 0) settings.boundary = m_boundaries[m_top];
    m_decoder.reset(new (std::nothrow) MailDecoder(
        settings, [this](const uint8_t* data, size_t length) { m_handler->part_data(data, length); }));
    if (!m_decoder) {
        // The handler has accepted the part, so it must still get its end, here with decoded
        // false.
        m_handler->part_end(false);
        m_phase = after;
        return;
    }
    m_phase = Phase::Body;
}

void MailParser::skip_line(const std::string& line) {
    if (m_top < 0) {
        m_phase = Phase::Done;
        return;
    }
    // "--" and the boundary must open the line. With XYZ, "--XYZ" starts a part and "--XYZ--"
    // closes the multipart.
    const std::string& boundary = m_boundaries[m_top];
    if (line.size() < boundary.size() + 2 || line.compare(0, 2, "--") != 0 ||
        line.compare(2, boundary.size(), boundary) != 0)
        return;
    std::string rest = line.substr(boundary.size() + 2);
    if (rest.compare(0, 2, "--") == 0) {
        // The closing boundary: back to the enclosing multipart, or the end of the mail.
        if (--m_top < 0) m_phase = Phase::Done;
        return;
    }
    // More text after the boundary means a different, longer one that shares its start, such as
    // "--XYZ2".
    if (!mail_trimmed(rest).empty()) return;
    // A part without Content-Type is plain text.
    m_type = CONTENT_TEXT;
    // Type and encoding are reset so that a base64 part does not make the next one, without
    // headers of its own, decode as base64.
    m_encoding = ENCODING_NONE;
    m_pending.clear();
    m_phase = Phase::PartHeader;
}

void MailParser::end_body(bool decoded) {
    // The decoder goes first, so no data can follow part_end().
    m_decoder.reset();
    m_handler->part_end(decoded);
}

void MailParser::finish() {
    if (m_phase == Phase::MailHeader || m_phase == Phase::PartHeader) {
        // A last line without its LF still counts as a header line.
        if (!m_line.empty()) line_complete();
        m_line.clear();
        if (m_phase == Phase::MailHeader || m_phase == Phase::PartHeader) {
            // A header without its empty line ends here.
            if (!m_pending.empty()) header_line(m_pending);
            m_pending.clear();
            if (m_phase == Phase::MailHeader) header_end();
        }
    }
    // Tested after the header step because header_end() may just have opened an empty body, which
    // has to be closed as well.
    if (m_phase == Phase::Body) {
        m_decoder->finish();
        end_body(true);
    }
    m_phase = Phase::Done;
}
