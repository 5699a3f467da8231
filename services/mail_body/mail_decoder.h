// The decoder of one used part of a mail: base64, or the line-state machine that every
// other part passes (quoted-printable escapes and soft line breaks, line ends, and the
// boundary line that ends the part). Its state survives from one chunk to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum class PartEnd {
    Open,     // the part goes on
    Boundary, // a boundary line begins: the rest of it follows the part
};

struct DecoderSettings {
    bool base64 = false;
    bool crlf = false;    // line ends stay CR LF (else they become LF)
    bool escapes = true;  // "=" and two hexadecimal digits give that byte
    std::string boundary; // "--" followed by this at a line start ends the part; "" none
};

class MailDecoder {
public:
    // out receives the decoded bytes.
    using Output = std::function<void(const uint8_t* data, size_t length)>;

    MailDecoder(const DecoderSettings& settings, Output out);

    // Decodes bytes until the part ends. Returns the bytes taken: all of them while the part
    // goes on; at a boundary, the bytes up to and including what began the boundary line
    // (base64: its first "-"; otherwise "--" and the boundary), with ended() telling so.
    size_t feed(const uint8_t* data, size_t length);
    bool ended() const { return m_ended; }
    // What of the boundary line the decoder took (for the reader of the rest of the line).
    const std::string& boundary_start() const { return m_boundary_start; }

    // The part ends at the end of the mail: a partial base64 group gives its bytes, and what
    // the line-state machine holds is written. A last line end is dropped where line ends
    // stay CR LF (print and stream text end where the mail ends, as at a "." line).
    void finish();

private:
    enum class State { InLine, LineStart, AfterCr, Escape, EscapeDigit, EscapeCr, Boundary };

    void emit(uint8_t byte);
    void emit_line_end();
    void flush_quad();
    bool take_base64(uint8_t byte);
    bool take_text(uint8_t byte);
    void flush_output();

    DecoderSettings m_settings;
    Output m_out;
    State m_state = State::LineStart;
    bool m_held_line_end = false;
    uint8_t m_escape = 0;
    size_t m_matched = 0; // of "--" + boundary
    std::string m_pattern;
    uint32_t m_quad = 0;
    int m_quad_count = 0;
    bool m_ended = false;
    std::string m_boundary_start;
    uint8_t m_buffer[2048];
    size_t m_used = 0;
};
