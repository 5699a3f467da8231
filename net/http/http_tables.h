// The lookup tables of HTTP that the request parser and the response writers share: the
// header names (with the three methods at their head), the keywords of header values, and
// the status lines. Lookups ignore letter case.
#pragma once

// Header names and methods, by their index in the header table.
enum HttpHeader : int {
    HTTP_GET = 0,
    HTTP_POST = 1,
    HTTP_OPTIONS = 2,
    HEADER_CONNECTION = 4,
    HEADER_PRAGMA = 6,
    HEADER_TRANSFER_ENCODING = 8,
    HEADER_UPGRADE = 9,
    HEADER_AUTHORIZATION = 16,
    HEADER_EXPECT = 17,
    HEADER_HOST = 19,
    HEADER_REFERER = 28,
    HEADER_ORIGIN = 31,
    HEADER_ALLOW_ORIGIN = 33,
    HEADER_CONTENT_LENGTH = 36,
    HEADER_CONTENT_TYPE = 40,
    HEADER_CONTENT_DISPOSITION = 41,
    HEADER_ORV_USER = 53,
    HEADER_ORV_JOBNAME = 54,
    HEADER_ORV_MACHINE = 55,
    HEADER_ORV_PRINTER = 56,
    HEADER_ORV_PAGES = 57,
    HEADER_COUNT = 58,
    HEADER_NONE = 58,    // no token could be read: the empty line, or the end of the stream
    HEADER_UNKNOWN = 59, // a word that is not in the table
    // Beyond the table: the fetch metadata a browser sends with every request.
    HEADER_SEC_FETCH_SITE = 60,
};

// Keywords of header values, by their index in the keyword table.
enum HttpKeyword : int {
    KEYWORD_KEEP_ALIVE = 0,
    KEYWORD_CLOSE = 1,
    KEYWORD_UPGRADE = 2,
    KEYWORD_MULTIPART = 3,
    KEYWORD_FORM_DATA = 4, // "multipart/form-data", stored as KEYWORD_MULTIPART
    KEYWORD_TEXT_HTML = 5,
    KEYWORD_IPP = 6,
    KEYWORD_NO_CACHE = 7,
    KEYWORD_CHUNKED = 8,
    KEYWORD_BASIC = 9,
    KEYWORD_DIGEST = 10,
    KEYWORD_TLS_1_0 = 11,
    KEYWORD_TLS_1_1 = 12,
    KEYWORD_TLS_1_2 = 13,
    KEYWORD_SSL_3_0 = 14,
    KEYWORD_SSL_2_0 = 15,
    KEYWORD_NONE = 16,
};

// Status lines, by their index in the status table.
enum HttpStatus : int {
    STATUS_CONTINUE = 0,
    STATUS_SWITCHING = 1,
    STATUS_OK = 2,
    STATUS_BAD_REQUEST = 3,
    STATUS_UNAUTHORIZED = 4,
    STATUS_FORBIDDEN = 5,
    STATUS_NOT_FOUND = 6,
    STATUS_NOT_ALLOWED = 7,
    STATUS_SERVER_ERROR = 8,
    STATUS_NOT_IMPLEMENTED = 9,
    STATUS_UNAVAILABLE = 10,
    STATUS_VERSION = 11,
};

// Web start-up of the tables. They are constant, so nothing is left to build; the call
// stays as the start-up step the other modules know.
void http_tables_init();

// The header index of a word (0-57, or HEADER_SEC_FETCH_SITE), or HEADER_UNKNOWN;
// HEADER_NONE for an empty word.
int http_header_lookup(const char* word);

// The keyword index of a word (0-15), or -1.
int keyword_lookup(const char* word);

// The texts of an index: "" outside the table.
const char* http_header_name(int index);
const char* http_keyword_text(int index);
const char* http_status_text(int index);
