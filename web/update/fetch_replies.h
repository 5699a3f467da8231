// The readers of what the servers of the automatic update fetch answer: the head of an HTTP
// reply, taken in whatever pieces the connection delivers it, and the port of a PASV reply.
// (FTP replies are read by the line protocols' reply reader, net/stream/reply_code.h.)
#pragma once

#include <cstddef>
#include <cstdint>

// The head of an HTTP reply, fed piece by piece until its end ("\r\n\r\n", wherever the
// pieces split it). Only a reply whose status line begins with "HTTP/1.0 200" or
// "HTTP/1.1 200" is accepted; a head longer than HEAD_LIMIT bytes is refused.
class ReplyHead {
public:
    static constexpr size_t HEAD_LIMIT = 16384;
    enum class State { More, Accepted, Refused };

    // Feeds the next piece. When the head ends inside it, the state is Accepted and
    // *body_start is the offset in this piece where the body begins.
    State feed(const uint8_t* data, size_t length, size_t* body_start);
    State state() const { return m_state; }

private:
    State m_state = State::More;
    char m_status[12] = {};
    size_t m_status_length = 0;
    size_t m_total = 0;
    int m_matched = 0; // bytes of "\r\n\r\n" matched so far
};

// The data port of a PASV reply's text: the numbers "(h1,h2,h3,h4,p1,p2)" from its '(' on,
// each 0-255, give the port p1 * 256 + p2. The address is not used: the data connection goes
// to the control connection's peer. -1 for a text without them or a port of 0.
int pasv_port(const char* text);
