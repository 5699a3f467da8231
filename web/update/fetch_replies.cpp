#include "web/update/fetch_replies.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char HEAD_END[] = "\r\n\r\n";
constexpr const char* ACCEPTED_STATUS[] = {"HTTP/1.0 200", "HTTP/1.1 200"};

bool digits3(const std::string& line) {
    return line.size() >= 3 && line[0] >= '0' && line[0] <= '9' && line[1] >= '0' &&
           line[1] <= '9' && line[2] >= '0' && line[2] <= '9';
}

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
            if (body_start) *body_start = i + 1;
        }
    }
    return m_state;
}

void FtpReplies::feed(const uint8_t* data, size_t length) {
    m_pending.append(reinterpret_cast<const char*>(data), length);
}

bool FtpReplies::next_line(std::string* line) {
    size_t end = m_pending.find('\n');
    if (end == std::string::npos) {
        // A line that never ends is cut, so the pending bytes stay bounded.
        if (m_pending.size() > LINE_LIMIT * 2) m_pending.erase(LINE_LIMIT);
        return false;
    }
    size_t text_end = end > 0 && m_pending[end - 1] == '\r' ? end - 1 : end;
    line->assign(m_pending, 0, text_end < LINE_LIMIT ? text_end : LINE_LIMIT);
    m_pending.erase(0, end + 1);
    return true;
}

bool FtpReplies::next(FtpReply* reply) {
    std::string line;
    while (next_line(&line)) {
        if (!digits3(line)) continue; // the text lines of a multi-line reply
        int code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
        bool continued = line.size() > 3 && line[3] == '-';
        if (m_open_code == 0 && continued) {
            m_open_code = code;
            continue;
        }
        if (m_open_code != 0 && (code != m_open_code || continued)) continue;
        m_open_code = 0;
        reply->code = code;
        reply->text = line.size() > 4 ? line.substr(4) : std::string();
        return true;
    }
    return false;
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
