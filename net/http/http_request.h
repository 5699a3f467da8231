// The HTTP message layer: the request record with its connection stream, the request
// parser, and the writers of status and header lines and of big-endian numbers. The web
// server uses it through its WebRequest (web/server/web_request.h); the IPP server embeds it and
// brings a path resolver of its own. The body readers are in net/http/http_body.h.
#pragma once

#include "net/http/http_tables.h"
#include "net/stream/conn_stream.h"

#include <cstddef>
#include <cstdint>

constexpr int HTTP_JOB_TEXT_SIZE = 64;
constexpr int HTTP_HEADER_TEXT_SIZE = 128;
constexpr int HTTP_BOUNDARY_SIZE = 80;
constexpr int HTTP_TARGET_SIZE = 128;
constexpr int PAGE_NAME_SIZE = 64;

// What the connection does once the response has left: nothing, restart or factory reset
// (the shutdown modes).
constexpr int32_t ACTION_NONE = 4;
constexpr int32_t ACTION_RESTART = 2;
constexpr int32_t ACTION_FACTORY_RESET = 3;

// The page index of a target that is not a page.
constexpr int32_t PAGE_NOT_FOUND = 156;

class HttpRequest {
public:
    HttpRequest(); // http_context_init
    virtual ~HttpRequest(); // wipes the credentials
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // The path resolver, called by the parser for GET and POST (and OPTIONS with a path)
    // with the method and the path of the target: 1 to go on with the headers, 0 to stop
    // parsing (the resolver has taken the connection). The base accepts every target.
    virtual int resolve_target(int method, const char* path);

    // Where the number writers (http_put_u8, http_put_u16, http_put_u32) put their bytes: the
    // base collects them in the stream's temporary response file; a request that builds its
    // answer in memory takes them there.
    virtual void put_bytes(const void* bytes, size_t length);

    ConnStream stream; // line_mode 1: CR LF lines with folds
    int32_t content_length = -1;
    int32_t headers_end = 0; // the stream's byte count after the empty line
    int32_t chunk_remaining = 0;
    int64_t body_consumed = 0;
    int32_t content_type = KEYWORD_NONE; // KEYWORD_MULTIPART for any multipart type
    int32_t transfer_coding = KEYWORD_NONE;
    char boundary[HTTP_BOUNDARY_SIZE] = {}; // "--" and the boundary parameter
    int32_t status = STATUS_OK;             // the status index of an answer the caller builds
    // The Basic credentials as read with the headers; http_authenticated checks them once.
    char credentials[HTTP_HEADER_TEXT_SIZE] = {};
    uint8_t authenticated = 0; // the credentials carry the device password (once checked)
    bool credentials_checked = false;
    int32_t method = HEADER_NONE;
    bool http_1_1 = false;        // the request line named HTTP/1.1 or a later version
    bool expect_continue = false; // "Expect: 100-continue": not yet answered
    char job_name[HTTP_JOB_TEXT_SIZE] = {};
    char job_user[HTTP_JOB_TEXT_SIZE] = {};
    char job_host[HTTP_JOB_TEXT_SIZE] = {};
    int32_t job_pages = 0;
    // Header values as read, each with the blank that followed the colon.
    char referer[HTTP_HEADER_TEXT_SIZE] = {};
    char origin[HTTP_HEADER_TEXT_SIZE] = {};
    // The host of the Host header, without its port ("" without the header).
    char host[HTTP_HEADER_TEXT_SIZE] = {};
    // "Sec-Fetch-Site: cross-site": a page of another site made the browser send it.
    bool fetch_cross_site = false;
    // An Access-Control-Allow-Origin value the page header adds (no CR or LF in it).
    char allowed_origin[HTTP_HEADER_TEXT_SIZE] = {};
    bool first_chunk = true;
    int32_t action = ACTION_NONE;
    int32_t page_index = PAGE_NOT_FOUND;
    char page_name[PAGE_NAME_SIZE] = {};
    char* output_start = nullptr; // where page text begins in the response buffer
};

// Puts the record back to its constructed state: an empty stream without socket, line
// mode 1, and the defaults below.
void http_context_init(HttpRequest* request);

// Body and job defaults: no content type or coding, Content-Length -1, counters 0, first
// chunk, status 200, no credentials (wiped), no 100-continue expected, empty job texts.
void http_context_defaults(HttpRequest* request);

// Reads a token of at most 63 characters and looks it up: the header index, HEADER_NONE
// when no token could be read (the end of the headers or of the stream), HEADER_UNKNOWN
// for a word not in the table.
int http_read_header_name(HttpRequest* request);

// Parses the request line and the headers. The method must be GET, POST or OPTIONS, else
// the parse ends at once (method is then the index read). The target's path is handed to
// resolve_target (default_target stands in for an empty path when given); headers are read
// up to the empty line, whose end is recorded in headers_end. An OPTIONS request with an
// Upgrade header naming TLS on a plain connection is answered "101 Switching Protocols",
// the connection turns to TLS, the OPTIONS request is answered "200 OK" over it, and the
// next request is parsed in its place. An HTTP/1.1
// request with "Expect: 100-continue" is marked for http_continue.
void http_request_parse(HttpRequest* request, const char* default_target);

// Answers "Expect: 100-continue" with "HTTP/1.1 100 Continue" and the empty line, straight
// on the connection, once: the client then sends its body. The body readers call it at
// their first read; a page that reads the stream itself, or answers before the body, calls
// it first. A request answered without its body being read gets none.
void http_continue(HttpRequest* request);

// Writers into the stream's temporary response file (stream_temp_flush sends them).
// "HTTP/1.1 <status>\r\n"; an index outside the table writes an empty text.
void http_status_line(HttpRequest* request, int status);
// "<name>: <keyword>\r\n", or "<name>: <number>\r\n" for Content-Length; indices outside
// the tables write empty texts.
void http_header_line(HttpRequest* request, int header, int value);
void http_headers_end(HttpRequest* request);
// One, two or four bytes of the value, big-endian, through the request's put_bytes.
void http_put_u8(HttpRequest* request, uint32_t value);
void http_put_u16(HttpRequest* request, uint32_t value);
void http_put_u32(HttpRequest* request, uint32_t value);

// Sends length bytes of page text from the output start on the connection; the caller then
// writes from the output start again. The stream_write result.
int response_flush(HttpRequest* request, size_t length);
