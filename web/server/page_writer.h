// The one writer of page output: every page generator writes its answer through it into the
// request's page area. Markup that the code itself holds goes in as it stands; any text
// that comes from outside (settings, request headers, names, printer and network texts)
// goes through text() or attr(), which write it HTML-escaped. Nothing is ever written past
// the page area: bound to a request, the writer sends what it holds on the connection
// (response_flush) when the next piece would not fit, otherwise it cuts the output and
// remembers that it did.
#pragma once

#include "core/text_writer.h"

#include <cstdarg>
#include <cstddef>

class WebRequest;

class PageWriter {
public:
    // Writes into buffer[0..size), without a connection to flush to.
    PageWriter(char* buffer, size_t size);
    // Writes into the request's page area, from its output start on.
    explicit PageWriter(WebRequest& request);
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Markup and texts of the program itself.
    void raw(const char* text);
    // The format and its text arguments must come from the program itself; outside text is
    // written with text() or attr().
    [[gnu::format(printf, 2, 3)]] void format(const char* format, ...);
    void vformat(const char* format, va_list arguments);

    // Outside text, with &, <, >, " and ' written as entities; at most length bytes of it
    // when given. Safe inside element content and inside quoted attribute values.
    void text(const char* text, size_t length = size_t(-1));
    void attr(const char* text) { this->text(text); }
    // Outside text that may hold any bytes (file names, paths from a query), escaped like
    // text(), with control characters and bytes that are no part of a valid UTF-8 sequence
    // written as "\xNN", so the page stays valid UTF-8 whatever the name holds.
    void name(const char* text);

    // Sends what was written since the last flush on the request's connection and starts
    // over at the output start (nothing without a request).
    void flush();

    // Bytes written since the start or the last flush.
    size_t length() const { return m_out.length(); }
    const char* data() const { return m_buffer; }
    // True when something did not fit and was cut off.
    bool overflowed() const { return m_overflowed || m_out.truncated(); }

private:
    // Makes room for count more bytes by flushing, when that helps.
    void reserve(size_t count);

    char* m_buffer;
    size_t m_size;
    WebRequest* m_request = nullptr;
    TextWriter m_out;
    bool m_overflowed = false;
};
