// The transport of one mail: a RETR answer of the POP3 server is read to its terminating
// "." line, its dot-stuffing undone, and handed to the mail parser.
#pragma once

#include "services/mail/mail_connection.h"
#include "services/mail_body/mail_parser.h"

#include <cstddef>
#include <cstdint>
#include <functional>

// The dot-stuffing of a POP3 multi-line answer: a line that begins with "." loses that
// dot; the line "." ends the answer.
class DotStuffReader {
public:
    using Output = std::function<void(const uint8_t* data, size_t length)>;
    // Passes the bytes on as the mail has them and returns how many it took: all of them,
    // or those up to and including the terminating line once it is seen (ended() then).
    size_t feed(const uint8_t* data, size_t length, const Output& out);
    bool ended() const { return m_state == State::Ended; }

private:
    enum class State { LineStart, InLine, Dot, DotCr, Ended };
    State m_state = State::LineStart;
};

// Reads the rest of the RETR answer (after its "+OK" line) from the connection into the
// parser, and finishes the parser at its end. 1 when the mail was read to its end, 0 when
// the connection failed first (the parser is finished all the same).
int mail_body_process(MailConnection* connection, MailParser* parser);
