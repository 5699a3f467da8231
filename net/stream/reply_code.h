// Three-digit reply codes of line protocols (SMTP, FTP) as the mail clients and the update
// fetch read them: one reader for every client that waits for a server's reply.
#pragma once

#include "core/data_block.h"
#include "net/socket/net_socket.h"
#include "net/tls/tls.h"

#include <cstddef>
#include <cstdint>

// Room for a reply line kept as text (RFC 5321 and RFC 959 lines are at most 512 bytes with
// their line end).
constexpr size_t REPLY_LINE_SIZE = 512;

// Reads reply lines (through the session when one is given) until a final reply line has
// ended and returns its three-digit code; -1 on a timeout, a closed peer or an error.
// Continuation lines carry "-" after the code. With line given, the final line without its
// line end goes there, cut to size - 1 bytes. work holds the last chunk read, less what
// the reply took: a dialogue passes the same work to each call, so that a reply which came
// in the same chunk as the one before is read from there first. It is the caller's to
// release.
int read_reply_code(NetSocket* socket, DataBlock* work, int32_t timeout, TlsSession* session,
                    char* line = nullptr, size_t size = 0);

// Writes the command once (without waiting) and reads the reply with a timeout of 1000
// ticks: its code when it is code1 or code2, else -1. line and size as for read_reply_code.
int send_command_expect(NetSocket* socket, const char* text, int length, DataBlock* work, int code1,
                        int code2, char* line = nullptr, size_t size = 0);

// The scanner behind read_reply_code, fed chunk by chunk. A line that begins with three
// digits and anything but "-" is the final line; its code counts once the line has ended
// (CR LF, or a bare LF), so that no rest of it is left to be taken for the next reply.
class ReplyCodeScanner {
public:
    // Feeds bytes up to the end of the final line: the count taken (all of them until it
    // has ended). done() tells when it has; code() and line() are its.
    int feed(const uint8_t* data, int length);
    bool done() const { return m_state == State::Done; }
    int code() const { return m_value; }
    // The final line without its line end, cut to REPLY_LINE_SIZE - 1 bytes.
    const char* line() const { return m_line; }

private:
    enum class State { InCode, AfterCr, LineStart, SkipLine, FinalLine, FinalCr, Done };
    void keep(uint8_t byte);

    State m_state = State::InCode;
    int m_value = 0;
    int m_digits = 0;
    char m_line[REPLY_LINE_SIZE] = {};
    size_t m_line_length = 0;
};
