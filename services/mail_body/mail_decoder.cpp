/*
 * Turns the raw bytes of one mail part into its content and finds the boundary line that ends it.
 * feed() passes bytes singly to take_base64() or take_text(), as the settings say; both write
 * through emit() into a fixed buffer, which goes to the callback when it is full and at the end of
 * feed() and finish(). Line state, a partial base64 group and a half-matched boundary live in
 * members, so a chunk may stop anywhere. finish() settles what is still held and belongs after the
 * last feed().
 */
#include "services/mail_body/mail_decoder.h"

#include "core/text_codecs.h"

#include <utility>

namespace {

// Quoted-printable digits: 0-9 and the capitals A-F only.
int qp_digit(uint8_t c) {
    return c >= 'a' && c <= 'f' ? -1 : hex_digit(c);
}

} // namespace

MailDecoder::MailDecoder(const DecoderSettings& settings, Output out)
    : m_settings(settings), m_out(std::move(out)) {
    // Without a boundary the pattern stays empty, which makes take_text() treat a leading "-" as
    // plain text.
    if (!m_settings.boundary.empty()) {
        m_pattern.assign(2, '-');
        m_pattern.append(m_settings.boundary);
    }
}

void MailDecoder::flush_output() {
    if (m_used > 0) m_out(m_buffer, m_used);
    m_used = 0;
}

void MailDecoder::emit(uint8_t byte) {
    if (m_used == sizeof m_buffer) flush_output();
    m_buffer[m_used++] = byte;
}

void MailDecoder::emit_line_end() {
    if (m_settings.crlf) emit('\r');
    emit('\n');
}

// "bA" holds the digits 27 and 0: 27 << 6 is 1728, and 1728 >> 4 is 108, the letter "l". A single
// leftover character has only 6 bits and gives nothing.
void MailDecoder::flush_quad() {
    // Two characters give one byte, three give two.
    if (m_quad_count >= 2) emit(uint8_t(m_quad >> (m_quad_count == 2 ? 4 : 10)));
    if (m_quad_count == 3) emit(uint8_t(m_quad >> 2));
    m_quad = 0;
    m_quad_count = 0;
}

bool MailDecoder::take_base64(uint8_t byte) {
    if (byte == '-') {
        // The boundary line that follows the data.
        flush_quad();
        // Just one "-" has been consumed here, so the reader of the rest of the line must get
        // exactly that one back.
        m_boundary_start.assign(1, '-');
        return false;
    }
    int value = base64_digit(byte);
    // Line ends and "=" padding have no digit value and are passed over, so a group may span two
    // lines.
    if (value < 0) return true;
    m_quad = m_quad << 6 | uint32_t(value);
    if (++m_quad_count == 4) {
        emit(uint8_t(m_quad >> 16));
        emit(uint8_t(m_quad >> 8));
        emit(uint8_t(m_quad));
        m_quad = 0;
        m_quad_count = 0;
    }
    return true;
}

// One byte through the line-state machine; false when it completed a boundary.
bool MailDecoder::take_text(uint8_t byte) {
    for (;;) {
        switch (m_state) {
        case State::LineStart:
            if (byte == '-' && !m_pattern.empty()) {
                m_matched = 1;
                m_state = State::Boundary;
                return true;
            }
            // A line end is written only once the next line proves not to be a boundary; until
            // then it may still belong to the boundary line.
            if (m_held_line_end) emit_line_end();
            m_held_line_end = false;
            m_state = State::InLine;
            continue;
        case State::InLine:
            if (byte == '\r') {
                m_state = State::AfterCr;
            } else if (byte == '\n') {
                m_held_line_end = true;
                m_state = State::LineStart;
            } else if (byte == '=' && m_settings.escapes) {
                m_state = State::Escape;
            } else {
                emit(byte);
            }
            return true;
        case State::AfterCr:
            if (byte == '\n') {
                m_held_line_end = true;
                m_state = State::LineStart;
                return true;
            }
            // A CR without LF is content. The current byte is then looked at again as ordinary
            // text, so a second CR can still start a line end.
            emit('\r');
            m_state = State::InLine;
            continue;
        case State::Escape:
            if (qp_digit(byte) >= 0) {
                m_escape = byte;
                m_state = State::EscapeDigit;
                return true;
            }
            if (byte == '\r') {
                m_state = State::EscapeCr;
                return true;
            }
            if (byte == '\n') {
                // A soft line break: the next line continues this one.
                m_state = State::LineStart;
                return true;
            }
            emit('=');
            m_state = State::InLine;
            continue;
        case State::EscapeDigit:
            m_state = State::InLine;
            if (qp_digit(byte) >= 0) {
                // The decoded byte goes straight to the output, so "=3D" gives "=" without
                // starting another escape.
                emit(uint8_t(qp_digit(m_escape) << 4 | qp_digit(byte)));
                return true;
            }
            // Not an escape after all: for "=3d" the "=3" is written as it stood and "d" goes
            // round again as text.
            emit('=');
            emit(m_escape);
            continue;
        case State::EscapeCr:
            if (byte == '\n') {
                m_state = State::LineStart;
                return true;
            }
            emit('=');
            m_state = State::AfterCr;
            continue;
        case State::Boundary:
            if (byte == uint8_t(m_pattern[m_matched])) {
                if (++m_matched < m_pattern.size()) return true;
                // The line end before the boundary belongs to it.
                m_held_line_end = false;
                m_boundary_start = m_pattern;
                return false;
            }
            // The line only began like a boundary. The matched bytes equal the start of the
            // pattern, so they are replayed from there and need no copy of their own.
            if (m_held_line_end) emit_line_end();
            m_held_line_end = false;
            for (size_t i = 0; i < m_matched; ++i)
                emit(uint8_t(m_pattern[i]));
            m_state = State::InLine;
            continue;
        }
    }
}

size_t MailDecoder::feed(const uint8_t* data, size_t length) {
    size_t taken = 0;
    while (taken < length && !m_ended) {
        uint8_t byte = data[taken++];
        bool goes_on = m_settings.base64 ? take_base64(byte) : take_text(byte);
        if (!goes_on) m_ended = true;
    }
    flush_output();
    return taken;
}

void MailDecoder::finish() {
    if (m_ended) return;
    m_ended = true;
    if (m_settings.base64) {
        flush_quad();
    } else {
        switch (m_state) {
        case State::AfterCr:
            emit('\r');
            break;
        case State::Escape:
            emit('=');
            break;
        case State::EscapeDigit:
            emit('=');
            emit(m_escape);
            break;
        case State::EscapeCr:
            emit('=');
            emit('\r');
            break;
        case State::Boundary:
            if (m_held_line_end) emit_line_end();
            m_held_line_end = false;
            for (size_t i = 0; i < m_matched; ++i)
                emit(uint8_t(m_pattern[i]));
            break;
        default:
            break;
        }
        // Reached with a held line end when the mail stopped right after a line: "two" CR LF gives
        // "two" with crlf set, else "two" LF.
        if (m_held_line_end && !m_settings.crlf) emit_line_end();
    }
    flush_output();
}
