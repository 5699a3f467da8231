#include "net/stream/reply_code.h"

#include "net/socket/sock_io.h"

bool ReplyCodeScanner::feed(const uint8_t* data, int length) {
    for (int i = 0; i < length; ++i) {
        uint8_t byte = data[i];
        // Three digits and anything but "-" (a blank, or the CR of a bare code) end a
        // final reply line.
        if (m_state == State::InCode && m_digits == 3) {
            if (byte != '-') return true;
            m_state = State::SkipLine;
            continue;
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
                m_state = State::SkipLine;
            }
            break;
        case State::InCode:
            if (byte >= '0' && byte <= '9') {
                m_value = m_value * 10 + (byte - '0');
                ++m_digits;
            } else {
                m_state = State::SkipLine;
            }
            break;
        case State::SkipLine:
            break;
        }
    }
    return false;
}

int read_reply_code(NetSocket* socket, DataBlock* work, int32_t timeout, TlsSession* session) {
    ReplyCodeScanner scanner;
    for (;;) {
        data_block_release(work);
        int result = session ? tls_read(session, work, timeout, nullptr)
                             : sock_read_chunk(socket, work, timeout, nullptr);
        // 0 cannot come from a wait without caller's bits inside a task; outside one
        // nothing would ever arrive.
        if (result <= 0) return -1;
        if (scanner.feed(work->data, work->length)) return scanner.code();
    }
}

int send_command_expect(NetSocket* socket, const char* text, int length, DataBlock* work, int code1,
                        int code2) {
    if (sock_write_all(socket, text, length, WriteMode::NoWait) < 0) return -1;
    int code = read_reply_code(socket, work, 1000, nullptr);
    return code == code1 || code == code2 ? code : -1;
}
