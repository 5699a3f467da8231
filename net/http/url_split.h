// Splitting a URL into scheme, host, port and path: for the request target of the HTTP
// parser and for the address of the automatic update fetch.
#pragma once

constexpr int URL_COPY_SIZE = 256;

// A split URL. The parts point into the record's own copy of the text.
struct SplitUrl {
    const char* text = nullptr;    // the given text; nullptr when the URL is not usable
    char copy[URL_COPY_SIZE] = {}; // at most 255 characters of the text, cut into the parts
    int length = 0;
    const char* scheme = nullptr; // with its colon: "http:", "ftp:" or the text before "//"
    const char* host = nullptr;
    int port = 0;
    const char* path = nullptr; // after the first '/' behind the host; nullptr without one
};

// Splits text: the scheme is the text before "//" ("http:" when "//" starts the text or is
// missing); the host follows "//" (or starts the text) up to '/', which begins the path;
// a ':' in the host gives the port, else 80 for "http:" and 21 for "ftp:". Any other scheme
// without a port makes the URL unusable (text, scheme, host and path nullptr, port 0).
// Returns result.
SplitUrl* url_split(SplitUrl* result, const char* text);
