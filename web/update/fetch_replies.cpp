/*
 * Judges the head of an HTTP reply byte by byte and finds where its body begins, and reads the
 * port out of a PASV reply. ReplyHead keeps the status bytes, the byte count and the match length
 * between calls, so a piece may end anywhere. Its first decision is final: later calls return it
 * without reading.
 */
#include "web/update/fetch_replies.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char HEAD_END[] = "\r\n\r\n";
constexpr const char* ACCEPTED_STATUS[] = {"HTTP/1.0 200", "HTTP/1.1 200"};

} // namespace

ReplyHead::State ReplyHead::feed(const uint8_t* data, size_t length, size_t* body_start) {
    for (size_t i = 0; i < length && m_state == State::More; ++i) {
        char c = char(data[i]);
        if (m_status_length < sizeof m_status) {
            m_status[m_status_length++] = c;
            if (m_status_length == sizeof m_status) {
                bool accepted = false;
                for (const char* status : ACCEPTED_STATUS)
                    accepted = accepted || memcmp(m_status, status, sizeof m_status) == 0;
                if (!accepted) m_state = State::Refused;
            }
        }
        if (++m_total > HEAD_LIMIT) {
            m_state = State::Refused;
            break;
        }
        // A byte that breaks the match can still start a new one: after "\r\n\r" another "\r"
        // leaves one byte matched.
        if (c == HEAD_END[m_matched])
            ++m_matched;
        else
            m_matched = c == HEAD_END[0] ? 1 : 0;
        if (m_matched == 4 && m_state == State::More) {
            // A head that ends before its status line is complete is no reply to take.
            if (m_status_length < sizeof m_status) {
                m_state = State::Refused;
                break;
            }
            m_state = State::Accepted;
            // When the head ends with the piece, this offset equals the piece's length and no body
            // byte follows.
            if (body_start) *body_start = i + 1;
        }
    }
    return m_state;
}

int pasv_port(const char* text) {
    const char* open = text ? strchr(text, '(') : nullptr;
    if (!open) return -1;
    int numbers[6];
    if (sscanf(open, "(%d,%d,%d,%d,%d,%d)", &numbers[0], &numbers[1], &numbers[2], &numbers[3],
               &numbers[4], &numbers[5]) != 6)
        return -1;
    for (int number : numbers)
        if (number < 0 || number > 255) return -1;
    int port = numbers[4] * 256 + numbers[5];
    return port > 0 ? port : -1;
}
