/*
 * Picks the final line and its code out of a text reply that may span several lines, and sends
 * commands that expect one of two codes. The scanner keeps its state between feeds, so a reply may
 * be split at any byte. read_reply_code refills the caller's work block until the scanner is done
 * and leaves the bytes behind the reply in it, so successive replies of a connection need the same
 * block.
 */
#include "net/stream/reply_code.h"

#include "net/socket/sock_io.h"

#include <cstdio>

// A line too long for the buffer is cut without notice, always leaving room for the terminator.
void ReplyCodeScanner::keep(uint8_t byte) {
    if (m_line_length + 1 < sizeof m_line) {
        m_line[m_line_length++] = char(byte);
        m_line[m_line_length] = '\0';
    }
}

// Returns the bytes used, line end included, and stops there. For "250-a\r\n250 ok\r\n" the dash
// skips the first line and the second yields code 250 with the line "250 ok".
int ReplyCodeScanner::feed(const uint8_t* data, int length) {
    int i = 0;
    for (; i < length && m_state != State::Done; ++i) {
        uint8_t byte = data[i];
        // Three digits and anything but "-" (a blank, or the line end of a bare code) begin
        // the final line.
        if (m_state == State::InCode && m_digits == 3) {
            if (byte == '-') {
                m_state = State::SkipLine;
                continue;
            }
            // The digits were only counted into m_value, so they are rebuilt, leading zeros
            // included. The current byte then goes on to the FinalLine case, which lets a bare
            // "220\r\n" end correctly.
            char digits[4];
            snprintf(digits, sizeof digits, "%03d", m_value);
            for (int d = 0; d < 3; ++d)
                keep(uint8_t(digits[d]));
            m_state = State::FinalLine;
        }
        switch (m_state) {
        case State::FinalLine:
            if (byte == '\r')
                m_state = State::FinalCr;
            else if (byte == '\n')
                m_state = State::Done;
            else
                keep(byte);
            continue;
        case State::FinalCr:
            // CR LF ends the line; a stray CR inside it ends it as well.
            m_state = State::Done;
            continue;
        default:
            break;
        }
        if (byte == '\r') {
            m_state = State::AfterCr;
            continue;
        }
        switch (m_state) {
        case State::AfterCr:
            m_state = byte == '\n' ? State::LineStart : State::SkipLine;
            break;
        case State::LineStart:
            if (byte >= '0' && byte <= '9') {
                m_value = byte - '0';
                m_digits = 1;
                m_state = State::InCode;
            } else {
                m_state = byte == '\n' ? State::LineStart : State::SkipLine;
            }
            break;
        case State::InCode:
            if (byte >= '0' && byte <= '9') {
                m_value = m_value * 10 + (byte - '0');
                ++m_digits;
            } else {
                m_state = byte == '\n' ? State::LineStart : State::SkipLine;
            }
            break;
        case State::SkipLine:
            if (byte == '\n') m_state = State::LineStart;
            break;
        default:
            break;
        }
    }
    return i;
}

int read_reply_code(NetSocket* socket, DataBlock* work, int32_t timeout, TlsSession* session,
                    char* line, size_t size) {
    ReplyCodeScanner scanner;
    for (;;) {
        // What the reply before left in work comes first.
        if (work->length > 0) {
            int taken = scanner.feed(work->data, work->length);
            work->data += taken;
            work->length -= taken;
            if (scanner.done()) break;
        }
        // Reached only with every byte scanned, so no part of a later reply is dropped.
        data_block_release(work);
        work->length = 0;
        // The timeout applies to each read, not to the reply as a whole.
        int result = session ? tls_read(session, work, timeout, nullptr)
                             : sock_read_chunk(socket, work, timeout, nullptr);
        // 0 cannot come from a wait without caller's bits inside a task; outside one
        // nothing would ever arrive.
        if (result <= 0) return -1;
    }
    if (line && size > 0) snprintf(line, size, "%s", scanner.line());
    return scanner.code();
}

int send_command_expect(NetSocket* socket, const char* text, int length, DataBlock* work, int code1,
                        int code2, char* line, size_t size) {
    if (sock_write_all(socket, text, length, WriteMode::NoWait) < 0) return -1;
    int code = read_reply_code(socket, work, 1000, nullptr, line, size);
    // A wrong code and a failed read both give -1, but after a wrong code line holds the reply's
    // text.
    return code == code1 || code == code2 ? code : -1;
}
