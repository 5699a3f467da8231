/*
 * Reads a POP3 mail from the connection's stream, undoes the dot-stuffing and feeds the parser.
 * DotStuffReader keeps its state between calls, so a line end or the closing "." line may be split
 * across blocks.
 */
#include "services/mail_body/mail_body.h"

namespace {

constexpr size_t PIECE = 1024;

} // namespace

size_t DotStuffReader::feed(const uint8_t* data, size_t length, const Output& out) {
    uint8_t piece[PIECE];
    size_t used = 0;
    auto put = [&](uint8_t byte) {
        if (used == sizeof piece) {
            out(piece, used);
            used = 0;
        }
        // The flush comes before the store, so a full piece goes out only when another byte
        // follows.
        piece[used++] = byte;
    };
    size_t taken = 0;
    while (taken < length && m_state != State::Ended) {
        uint8_t byte = data[taken++];
        switch (m_state) {
        case State::LineStart:
            if (byte == '.') {
                m_state = State::Dot;
                break;
            }
            [[fallthrough]];
        case State::InLine:
            put(byte);
            m_state = byte == '\n' ? State::LineStart : State::InLine;
            break;
        case State::Dot:
            if (byte == '\r') {
                m_state = State::DotCr;
                break;
            }
            // The dot itself is never put: "..a" at a line start comes out as ".a".
            put(byte);
            m_state = byte == '\n' ? State::LineStart : State::InLine;
            break;
        case State::DotCr:
            if (byte == '\n') {
                m_state = State::Ended;
                break;
            }
            // A lone CR after the dot did not end the mail, so the CR held back is passed on
            // before this byte.
            put('\r');
            put(byte);
            m_state = byte == '\n' ? State::LineStart : State::InLine;
            break;
        case State::Ended:
            break;
        }
    }
    if (used > 0) out(piece, used);
    return taken;
}

int mail_body_process(MailConnection* connection, MailParser* parser) {
    DotStuffReader reader;
    ConnStream* stream = &connection->stream;
    stream->timeout = POP3_REPLY_TICKS;
    auto to_parser = [parser](const uint8_t* data, size_t length) { parser->feed(data, length); };
    while (!reader.ended()) {
        DataBlock block;
        if (!mail_connected(connection) || !stream_peek(stream, &block, Take::No)) break;
        size_t taken = reader.feed(block.data, size_t(block.length), to_parser);
        // Skips only what the reader took; bytes after the closing line stay in the stream for the
        // next reply.
        stream_skip(stream, int(taken));
    }
    parser->finish();
    return reader.ended() ? 1 : 0;
}
