// The reader of one mail, fed in chunks as it arrives: the mail's header (From, Date,
// Subject, Content-Type, Content-Transfer-Encoding), the MIME part headers, a stack of up
// to three multipart boundaries, and the decoding of each part its handler uses. It knows
// nothing of commands: the handler says at each part whether and how it is used.
#pragma once

#include "services/mail/mail_context.h"
#include "services/mail_body/mail_decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

// Content types and transfer encodings as the mail commands know them.
enum MailContentType : int {
    CONTENT_NONE = 23,
    CONTENT_TEXT = 27,
    CONTENT_APPLICATION = 28,
    CONTENT_MULTIPART = 29,
    CONTENT_IMAGE = 30,
};
enum MailEncoding : int {
    ENCODING_NONE = 23,
    ENCODING_7BIT = 32,
    ENCODING_8BIT = 33,
    ENCODING_BASE64 = 34,
    ENCODING_QUOTED_PRINTABLE = 35,
};

constexpr int BOUNDARY_LEVELS = 3;

// How a part is used.
struct PartUse {
    bool use = false;    // decode it and hand its data over
    bool crlf = false;   // its line ends stay CR LF (else LF)
    bool escapes = true; // "=XX" is decoded also outside quoted-printable parts
};

class MailPartHandler {
public:
    virtual ~MailPartHandler() = default;
    // The mail's own header has been read; its texts are in the context.
    virtual void header_end() = 0;
    // A part (or the body of a single-part mail) begins.
    virtual PartUse part_start(int type, int encoding) = 0;
    // Decoded data of a used part.
    virtual void part_data(const uint8_t* data, size_t length) = 0;
    // A used part ends; decoded is false when it could not be decoded (no memory).
    virtual void part_end(bool decoded) = 0;
};

class MailParser {
public:
    // The header texts go to context (date, from, subject, attachment name).
    MailParser(MailContext* context, MailPartHandler* handler);
    ~MailParser();
    MailParser(const MailParser&) = delete;
    MailParser& operator=(const MailParser&) = delete;

    // The next bytes of the mail (its transport's dot-stuffing already undone).
    void feed(const uint8_t* data, size_t length);
    // The mail has ended: a used part gets what its decoder still holds and ends; a header
    // without its empty line counts as ended.
    void finish();

    bool header_done() const { return m_header_done; }
    int content_type() const { return m_type; }

private:
    enum class Phase { MailHeader, PartHeader, Skip, Body, Done };

    void line_byte(uint8_t byte);
    void line_complete();
    void header_line(const std::string& line);
    void header_end();
    void start_part();
    void skip_line(const std::string& line);
    void end_body(bool decoded);

    MailContext* m_context;
    MailPartHandler* m_handler;
    Phase m_phase = Phase::MailHeader;
    std::string m_line;
    std::string m_pending; // a header line that a continuation line may still extend
    bool m_header_done = false;
    // The part being read.
    int m_type = CONTENT_TEXT;
    int m_encoding = ENCODING_NONE;
    std::string m_boundaries[BOUNDARY_LEVELS];
    int m_top = -1;
    std::unique_ptr<MailDecoder> m_decoder;
};

// The type keyword of a Content-Type value, and the encoding of a
// Content-Transfer-Encoding value.
int mail_content_type(const char* value);
int mail_encoding(const char* value);

// A parameter of a header value ("name", "boundary"), without regard to case, unquoted;
// false when absent.
bool mail_header_parameter(const char* value, const char* key, std::string* out);
