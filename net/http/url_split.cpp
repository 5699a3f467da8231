/*
 * Cuts a URL in place: the text is copied into the record, separators become terminators, and host
 * and path point into that copy, so they live only as long as the record.
 */
#include "net/http/url_split.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>

SplitUrl* url_split(SplitUrl* result, const char* text) {
    *result = SplitUrl{};
    if (!text) return result;
    result->text = text;
    size_t length = strnlen(text, URL_COPY_SIZE - 1);
    memcpy(result->copy, text, length);
    result->copy[length] = '\0';
    result->length = int(length);

    char* copy = result->copy;
    char* host = copy;
    result->scheme = "http:";
    if (char* slashes = strstr(copy, "//")) {
        if (slashes != copy) {
            *slashes = '\0';
            result->scheme = copy;
        }
        host = slashes + 2;
    }
    // The path goes before the port is looked for, so a ':' in the path is not taken for one.
    if (char* slash = strchr(host, '/')) {
        *slash = '\0';
        result->path = slash + 1;
    }
    result->host = host;
    if (char* colon = strchr(host, ':')) {
        *colon = '\0';
        long port = strtol(colon + 1, nullptr, 10);
        // A port out of range becomes 0, but the URL stays usable.
        result->port = port < 0 || port > 65535 ? 0 : int(port);
    } else if (strcasecmp(result->scheme, "ftp:") == 0) {
        result->port = 21;
    } else if (strcasecmp(result->scheme, "http:") == 0) {
        result->port = 80;
    } else {
        result->text = nullptr;
        result->scheme = nullptr;
        result->host = nullptr;
        result->path = nullptr;
        result->port = 0;
    }
    return result;
}
