// Three-digit reply codes of line protocols (SMTP, POP3 greetings, FTP-style servers) as
// the mail and update clients read them.
#pragma once

#include "core/data_block.h"
#include "net/socket/net_socket.h"
#include "net/tls/tls.h"

#include <cstdint>

// Reads reply lines (through the session when one is given) until a final reply line and
// returns its three-digit code; -1 on a timeout, a closed peer or an error. Continuation
// lines carry "-" after the code; lines end with CR LF. work holds the last chunk read and
// is the caller's to release.
int read_reply_code(NetSocket* socket, DataBlock* work, int32_t timeout, TlsSession* session);

// Writes the command once (without waiting) and reads the reply with a timeout of 1000
// ticks: its code when it is code1 or code2, else -1.
int send_command_expect(NetSocket* socket, const char* text, int length, DataBlock* work, int code1,
                        int code2);

// The scanner behind read_reply_code, fed chunk by chunk.
class ReplyCodeScanner {
public:
    // Feeds bytes; true once a final reply line's code is known (code()).
    bool feed(const uint8_t* data, int length);
    int code() const { return m_value; }

private:
    enum class State { InCode, AfterCr, LineStart, SkipLine };
    State m_state = State::InCode;
    int m_value = 0;
    int m_digits = 0;
};
