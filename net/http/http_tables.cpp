/*
 * Translates header names, keywords and status lines between their text and the indices the parser
 * and writers use. An entry's position is its index, so the arrays must keep the order of the
 * constants they are used with. Lookups ignore case and compare whole words; the reverse functions
 * give an empty string, not null, for an index out of range, so their result can go straight into
 * a format.
 */
#include "net/http/http_tables.h"

#include <strings.h>

namespace {

// The methods share this table, so the parser reads the first word of a request line with the same
// lookup as a header name. An entry too few would leave a null pointer at the end for find to
// compare.
constexpr const char* HEADERS[HEADER_COUNT] = {
    "GET",
    "POST",
    "OPTIONS",
    "Cache-Control",
    "Connection",
    "Date",
    "Pragma",
    "Trailer",
    "Transfer-Encoding",
    "Upgrade",
    "Via",
    "Warning",
    "Accept",
    "Accept-Charset",
    "Accept-Encoding",
    "Accept-Language",
    "Authorization",
    "Expect",
    "From",
    "Host",
    "If-Match",
    "If-Modified-Since",
    "If-None-Match",
    "If-Range",
    "If-Unmodified-Since",
    "Max-Forwards",
    "Proxy-Authorization",
    "Range",
    "Referer",
    "TE",
    "User-Agent",
    "Origin",
    "Allow",
    "Access-Control-Allow-Origin",
    "Content-Encoding",
    "Content-Language",
    "Content-Length",
    "Content-Location",
    "Content-MD5",
    "Content-Range",
    "Content-Type",
    "Content-Disposition",
    "Expires",
    "Last-Modified",
    "Accept-Ranges",
    "Age",
    "ETag",
    "Location",
    "Proxy-Authenticate",
    "Retry-After",
    "Server",
    "Vary",
    "WWW-Authenticate",
    "ORV-User",
    "ORV-Jobname",
    "ORV-Machine",
    "ORV-Printer",
    "ORV-Pages",
};

constexpr const char* KEYWORDS[KEYWORD_NONE] = {
    "keep-alive", "close",           "upgrade",  "multipart", "multipart/form-data",
    "text/html",  "application/ipp", "no-cache", "chunked",   "Basic",
    "Digest",     "TLS/1.0",         "TLS/1.1",  "TLS/1.2",   "SSL/3.0",
    "SSL/2.0",
};

// The array takes its size from its entries, so the compiler notices no missing or misplaced line.
// Index 2, for example, gives "200 OK".
constexpr const char* STATUS_LINES[] = {
    "100 Continue",        "101 Switching Protocols", "200 OK",
    "400 Bad Request",     "401 Unauthorized",        "403 Forbidden",
    "404 Not Found",       "405 Method Not Allowed",  "500 Internal Server Error",
    "501 Not Implemented", "503 Service Unavailable", "505 HTTP Version Not Supported",
};
constexpr int STATUS_COUNT = sizeof STATUS_LINES / sizeof STATUS_LINES[0];

// N is deduced from the array, so the search covers exactly the table it is given.
template <int N> int find(const char* const (&table)[N], const char* word) {
    for (int index = 0; index < N; ++index)
        if (strcasecmp(table[index], word) == 0) return index;
    return -1;
}

} // namespace

void http_tables_init() {}

int http_header_lookup(const char* word) {
    if (!word || !*word) return HEADER_NONE;
    int index = find(HEADERS, word);
    // This name has an index but no entry in HEADERS, so it is compared separately once the table
    // has missed.
    if (index < 0 && strcasecmp(word, "Sec-Fetch-Site") == 0) return HEADER_SEC_FETCH_SITE;
    return index < 0 ? HEADER_UNKNOWN : index;
}

// A miss gives -1, not KEYWORD_NONE: a Content-Type that is not in the table thus differs from an
// absent one.
int keyword_lookup(const char* word) {
    return word ? find(KEYWORDS, word) : -1;
}

const char* http_header_name(int index) {
    return index >= 0 && index < HEADER_COUNT ? HEADERS[index] : "";
}

const char* http_keyword_text(int index) {
    return index >= 0 && index < KEYWORD_NONE ? KEYWORDS[index] : "";
}

const char* http_status_text(int index) {
    return index >= 0 && index < STATUS_COUNT ? STATUS_LINES[index] : "";
}
