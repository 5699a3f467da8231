/*
 * Resets the request record and writes the parts of a response. Status lines, header lines and, by
 * default, the binary numbers collect in the stream's temporary file and leave only when it is
 * flushed. http_continue and response_flush bypass that file and write to the connection at once,
 * so the order of calls decides what the client sees first.
 */
#include "net/http/http_request.h"

#include "net/stream/stream_text.h"

#include <openssl/crypto.h>

#include <cstdio>

HttpRequest::HttpRequest() {
    stream.line_mode = 1;
}

HttpRequest::~HttpRequest() {
    // OPENSSL_cleanse is used because a compiler may drop a plain memset on memory that is about
    // to die.
    OPENSSL_cleanse(credentials, sizeof credentials);
}

int HttpRequest::resolve_target(int, const char*) {
    return 1;
}

void HttpRequest::put_bytes(const void* bytes, size_t length) {
    stream_temp_write(&stream, bytes, int(length));
}

void http_context_init(HttpRequest* request) {
    stream_init(&request->stream);
    request->stream.line_mode = 1;
    http_context_defaults(request);
}

// The boundary, action and page fields are not reset here, nor are the method, referer, origin and
// host, which the parser sets or empties with the request line.
void http_context_defaults(HttpRequest* request) {
    request->content_type = KEYWORD_NONE;
    request->transfer_coding = KEYWORD_NONE;
    request->content_length = -1;
    request->headers_end = 0;
    request->chunk_remaining = 0;
    request->body_consumed = 0;
    request->first_chunk = true;
    request->status = STATUS_OK;
    OPENSSL_cleanse(request->credentials, sizeof request->credentials);
    request->authenticated = 0;
    request->credentials_checked = false;
    request->expect_continue = false;
    request->job_name[0] = request->job_user[0] = request->job_host[0] = '\0';
    request->job_pages = 0;
}

int http_read_header_name(HttpRequest* request) {
    char word[64];
    // HEADER_NONE ends the parser's header loop, so it must stay distinct from the result for an
    // unknown name, whose line is merely skipped.
    if (!stream_read_token(&request->stream, word, sizeof word)) return HEADER_NONE;
    return http_header_lookup(word);
}

void http_continue(HttpRequest* request) {
    if (!request->expect_continue) return;
    // Cleared before the write, so neither a later body read nor a failed write leads to a second
    // answer.
    request->expect_continue = false;
    char line[32];
    int length =
        snprintf(line, sizeof line, "HTTP/1.1 %s\r\n\r\n", http_status_text(STATUS_CONTINUE));
    stream_write(&request->stream, line, length);
}

void http_status_line(HttpRequest* request, int status) {
    stream_temp_printf(&request->stream, "HTTP/1.1 %s\r\n", http_status_text(status));
}

void http_header_line(HttpRequest* request, int header, int value) {
    // Content-Length alone takes value as a number; for other headers it is an index into the
    // keyword table.
    if (header == HEADER_CONTENT_LENGTH)
        stream_temp_printf(&request->stream, "%s: %d\r\n", http_header_name(header), value);
    else
        stream_temp_printf(&request->stream, "%s: %s\r\n", http_header_name(header),
                           http_keyword_text(value));
}

void http_headers_end(HttpRequest* request) {
    stream_temp_write(&request->stream, "\r\n", 2);
}

namespace {

// Takes at most 4 bytes, the size of data. For 0x0203 in two bytes the shifts are 8 and 0, giving
// 02 and then 03; higher bits of a larger value are dropped.
void put_big_endian(HttpRequest* request, uint32_t value, int bytes) {
    uint8_t data[4];
    for (int i = 0; i < bytes; ++i)
        data[i] = uint8_t(value >> (8 * (bytes - 1 - i)));
    request->put_bytes(data, size_t(bytes));
}

} // namespace

void http_put_u8(HttpRequest* request, uint32_t value) {
    put_big_endian(request, value, 1);
}

void http_put_u16(HttpRequest* request, uint32_t value) {
    put_big_endian(request, value, 2);
}

void http_put_u32(HttpRequest* request, uint32_t value) {
    put_big_endian(request, value, 4);
}

int response_flush(HttpRequest* request, size_t length) {
    if (!request->output_start || length == 0) return 0;
    return stream_write(&request->stream, request->output_start, int(length));
}
