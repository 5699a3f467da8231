// The message an SMTP dialogue sends after DATA, and the checks and transparency that keep
// outside texts from changing the dialogue: an address enters a command only as one
// addr-spec, and no line of a message can end its data early.
#pragma once

#include <cstddef>
#include <memory>

// What a message is made of. With an attachment name the body travels as a base64
// attachment (taken as text: up to its first NUL) and the text part holds only the
// signature.
struct SmtpMessageParts {
    const char* recipient = "";
    const char* sender_local = "";
    const char* sender_domain = "";
    const char* subject = "";
    const char* date = ""; // "%a, %d %b %Y %X %z (%Z)", empty while the clock is not set
    const char* body = "";
    size_t body_length = 0;
    const char* attachment = nullptr;
    const char* signature = ""; // none when empty or a single blank
};

struct SmtpMessage {
    std::unique_ptr<char[]> text;
    size_t length = 0;
};

// What ends the data after the message.
constexpr const char* SMTP_DATA_END = "\r\n\r\n.\r\n";

// Builds the message (headers, the plain or multipart layout and the signature) in a buffer
// sized for it. False when the buffer cannot be allocated.
bool smtp_message_build(const SmtpMessageParts& parts, SmtpMessage* message);

// True when the text can stand in a command as one addr-spec: not empty, and no CR, LF,
// NUL, blank, tab or angle bracket in it.
bool smtp_address_ok(const char* text);
bool smtp_address_ok(const char* text, size_t length);

// The data as it goes after DATA, ready for one write: the message with SMTP
// transparency (every line that begins with "." gets one more in front, and a LF without
// its CR gets one, so no text can end the data early), followed by SMTP_DATA_END. False
// when the buffer cannot be allocated.
bool smtp_data_build(const char* text, size_t length, SmtpMessage* data);
