// The request parser of the HTTP message layer (declared in net/http/http_request.h).
#include "net/http/http_request.h"

#include "net/http/url_split.h"
#include "net/stream/stream_text.h"

#include <openssl/crypto.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// A decimal header value as atoi reads it, held within 0..INT32_MAX.
int32_t header_number(const char* text) {
    long long value = strtoll(text, nullptr, 10);
    if (value < 0) return 0;
    return value > INT32_MAX ? INT32_MAX : int32_t(value);
}

void copy_text(char* target, size_t size, const char* text) {
    snprintf(target, size, "%s", text);
}

void read_boundary(HttpRequest* request) {
    ConnStream* stream = &request->stream;
    if (!stream_find_char(stream, '=')) return;
    char word[78];
    if (!stream_read_word(stream, word, sizeof word, WordMode::Word)) return;
    // A quoted parameter (RFC 2046) names the same boundary as the bare one.
    char* start = word;
    size_t length = strlen(word);
    if (length >= 2 && word[0] == '"' && word[length - 1] == '"') {
        word[length - 1] = '\0';
        ++start;
    }
    snprintf(request->boundary, sizeof request->boundary, "--%s", start);
}

// Referer and Origin: the rest of the line with its continuation lines, the blank after the
// colon kept. The line end is consumed.
void read_line_value(HttpRequest* request, char* target) {
    ConnStream* stream = &request->stream;
    if (stream_peekc(stream) == ':') stream_getc(stream);
    char line[HTTP_HEADER_TEXT_SIZE];
    if (!stream_read_line(stream, line, sizeof line, Fold::Yes)) return;
    copy_text(target, HTTP_HEADER_TEXT_SIZE, line);
}

// Host: the host part of the value (an IPv6 literal with its brackets), without the port.
void read_host(HttpRequest* request) {
    ConnStream* stream = &request->stream;
    if (stream_peekc(stream) == ':') stream_getc(stream);
    char value[HTTP_HEADER_TEXT_SIZE];
    if (!stream_read_word(stream, value, sizeof value, WordMode::Word)) return;
    char* end = value[0] == '[' ? strchr(value, ']') : strchr(value, ':');
    if (end) end[value[0] == '[' ? 1 : 0] = '\0';
    copy_text(request->host, sizeof request->host, value);
}

void read_job_text(HttpRequest* request, char* target) {
    char value[HTTP_HEADER_TEXT_SIZE];
    stream_read_value(&request->stream, value, sizeof value);
    char* text = value;
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t'))
        text[--length] = '\0';
    if (*text) copy_text(target, HTTP_JOB_TEXT_SIZE, text);
}

// One header line after its name; false when the line end is already consumed.
bool read_header(HttpRequest* request, int header, int* upgrade) {
    ConnStream* stream = &request->stream;
    char word[HTTP_HEADER_TEXT_SIZE];
    switch (header) {
    case HEADER_CONTENT_LENGTH:
        if (stream_read_token(stream, word, 64)) request->content_length = header_number(word);
        break;
    case HEADER_CONTENT_TYPE:
        if (stream_read_token(stream, word, 64)) {
            int type = keyword_lookup(word);
            if (type == KEYWORD_MULTIPART || type == KEYWORD_FORM_DATA) {
                request->content_type = KEYWORD_MULTIPART;
                read_boundary(request);
            } else {
                request->content_type = type;
            }
        }
        break;
    case HEADER_AUTHORIZATION:
        // Checked when a page needs them (http_authenticated), so that only a request that
        // needs the password counts as a guess.
        if (stream_read_token(stream, word, 64) && keyword_lookup(word) == KEYWORD_BASIC &&
            stream_read_word(stream, word, sizeof word, WordMode::Word))
            copy_text(request->credentials, sizeof request->credentials, word);
        OPENSSL_cleanse(word, sizeof word);
        break;
    case HEADER_EXPECT:
        if (request->http_1_1 && stream_read_token(stream, word, 64) &&
            strcasecmp(word, "100-continue") == 0)
            request->expect_continue = true;
        break;
    case HEADER_TRANSFER_ENCODING:
        if (stream_read_token(stream, word, 64)) request->transfer_coding = keyword_lookup(word);
        break;
    case HEADER_REFERER:
        read_line_value(request, request->referer);
        return false;
    case HEADER_ORIGIN:
        read_line_value(request, request->origin);
        return false;
    case HEADER_HOST:
        read_host(request);
        break;
    case HEADER_SEC_FETCH_SITE:
        if (stream_read_token(stream, word, 64))
            request->fetch_cross_site = strcasecmp(word, "cross-site") == 0;
        break;
    case HEADER_UPGRADE:
        if (stream_read_token(stream, word, 64)) {
            int keyword = keyword_lookup(word);
            *upgrade = keyword == KEYWORD_TLS_1_0 || keyword == KEYWORD_TLS_1_1 ? KEYWORD_TLS_1_2
                                                                                : keyword;
        }
        break;
    case HEADER_ORV_JOBNAME:
        read_job_text(request, request->job_name);
        break;
    case HEADER_ORV_USER:
        read_job_text(request, request->job_user);
        break;
    case HEADER_ORV_MACHINE:
        read_job_text(request, request->job_host);
        break;
    case HEADER_ORV_PAGES:
        if (stream_read_token(stream, word, 64)) request->job_pages = header_number(word);
        break;
    default:
        break;
    }
    return true;
}

// The request line up to its version: false when the parse ends there.
bool read_request_line(HttpRequest* request, const char* default_target) {
    ConnStream* stream = &request->stream;
    request->method = http_read_header_name(request);
    if (request->method >= HEADER_COUNT) return false;
    request->referer[0] = request->origin[0] = request->allowed_origin[0] = '\0';
    request->host[0] = '\0';
    request->fetch_cross_site = false;

    char target[HTTP_TARGET_SIZE] = {};
    stream_read_target(stream, target, sizeof target);
    SplitUrl url;
    url_split(&url, target);
    const char* path = url.path;
    if ((!path || !*path) && default_target) path = default_target;

    switch (request->method) {
    case HTTP_GET:
    case HTTP_POST:
        if (!path) return false;
        return request->resolve_target(request->method, path) != 0;
    case HTTP_OPTIONS:
        if (path) return request->resolve_target(request->method, path) != 0;
        return target[0] == '*';
    default:
        return false; // a header name in the place of the method
    }
}

// The version, the last word of the request line (a query the resolver left comes before
// it): true for "HTTP/1.1" and later versions. HTTP/1.0 clients know no interim answers.
bool read_version(HttpRequest* request) {
    char version[16] = {};
    char word[16];
    while (stream_read_word(&request->stream, word, sizeof word, WordMode::Word))
        memcpy(version, word, sizeof version);
    int major = 0;
    int minor = 0;
    if (sscanf(version, "HTTP/%d.%d", &major, &minor) != 2) return false;
    return major > 1 || (major == 1 && minor >= 1);
}

void switch_to_tls(HttpRequest* request) {
    http_status_line(request, STATUS_SWITCHING);
    http_header_line(request, HEADER_CONNECTION, KEYWORD_UPGRADE);
    http_header_line(request, HEADER_UPGRADE, KEYWORD_TLS_1_2);
    http_headers_end(request);
    stream_temp_flush(&request->stream, 0);
    if (!stream_start_tls(&request->stream, TlsSide::Server)) {
        // The peer speaks TLS from here on: nothing plain may answer it.
        request->stream.ended = true;
        return;
    }
    // The OPTIONS request itself is answered once the handshake is done (RFC 2817 3.3):
    // clients wait for that answer before they send their next request.
    http_status_line(request, STATUS_OK);
    http_header_line(request, HEADER_CONTENT_LENGTH, 0);
    http_headers_end(request);
    stream_temp_flush(&request->stream, 0);
    http_request_parse(request, nullptr);
}

} // namespace

void http_request_parse(HttpRequest* request, const char* default_target) {
    ConnStream* stream = &request->stream;
    if (!read_request_line(request, default_target)) return;
    request->http_1_1 = read_version(request);
    stream_skip_line(stream, Fold::No);

    int upgrade = KEYWORD_NONE;
    for (;;) {
        // The empty line ends the headers: nothing behind it (the body) can continue it, so
        // it is not looked at.
        if (stream_at_eol(stream)) break;
        int header = http_read_header_name(request);
        if (header == HEADER_NONE) break;
        if (read_header(request, header, &upgrade)) stream_skip_line(stream, Fold::Yes);
    }
    stream_skip_line(stream, Fold::No);
    request->headers_end = stream->bytes_read;

    if (request->method == HTTP_OPTIONS && upgrade == KEYWORD_TLS_1_2 && !stream->tls)
        switch_to_tls(request);
}
