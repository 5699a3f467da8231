/*
 * Turns command and configuration text into byte values, classifies bytes and walks through
 * tokens. text_value_parse picks the form from the first characters and returns a heap block the
 * caller frees; ssid_parse_text isolates one argument in a private copy, hands it to that parser
 * and keeps the result if its size fits an SSID. The token functions hold no state of their own:
 * the caller's position pointer carries it, and text_split_token builds on str_next_token by
 * writing NULs into the text.
 */
#include "wifi/helpers/text/text_value.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"

#include <cstdlib>
#include <cstring>

namespace {

// The quoted content of text, which begins with '"': from after that quote up to the last
// quote, which must be the text's last character. nullptr when malformed.
const char* quoted_content(const char* text, size_t* length) {
    // The search starts behind the opening quote, so a text that is one lone quote finds no
    // closing one and is refused.
    const char* closing = strrchr(text + 1, '"');
    if (!closing || closing[1] != '\0') return nullptr;
    *length = size_t(closing - (text + 1));
    return text + 1;
}

} // namespace

char* text_value_parse(const char* text, size_t* length) {
    if (text[0] == '"' || (text[0] == 'P' && text[1] == '"')) {
        bool decode = text[0] == 'P';
        size_t content_length;
        const char* content = quoted_content(decode ? text + 1 : text, &content_length);
        if (!content) return nullptr;
        char* value = static_cast<char*>(malloc(content_length + 1));
        if (!value) return nullptr;
        if (!decode) {
            memcpy(value, content, content_length);
            value[content_length] = '\0';
            *length = content_length;
            return value;
        }
        // text_unescape_printf reads up to a NUL, so the content is copied without its closing
        // quote, which would otherwise be decoded as part of the value.
        char* raw = strndup(content, content_length);
        if (!raw) {
            free(value);
            return nullptr;
        }
        // An escape consumes at least as many characters as it yields, so the decoded bytes and
        // the NUL fit: P"a\tb" has 4 content characters, a 5-byte block and 3 decoded bytes.
        size_t decoded =
            text_unescape_printf(reinterpret_cast<uint8_t*>(value), content_length + 1, raw);
        free(raw);
        value[decoded] = '\0';
        *length = decoded;
        return value;
    }
    // Other text is read as hex. Empty text passes too, as a one-byte block holding the NUL with
    // length 0.
    size_t hex_length = strlen(text);
    if (hex_length % 2) return nullptr;
    char* value = static_cast<char*>(malloc(hex_length / 2 + 1));
    if (!value) return nullptr;
    if (hex_parse_bytes(text, reinterpret_cast<uint8_t*>(value), hex_length / 2) < 0) {
        free(value);
        return nullptr;
    }
    value[hex_length / 2] = '\0';
    *length = hex_length / 2;
    return value;
}

int ssid_parse_text(const char* text, uint8_t* ssid, size_t* length) {
    *length = 0;
    char* copy = strdup(text);
    if (!copy) return -1;
    if (copy[0] == '"') {
        // This takes the first quote after the opening one, whereas text_value_parse looks for the
        // last: "a"b" gives the SSID a.
        char* closing = strchr(copy + 1, '"');
        if (closing) closing[1] = '\0';
    } else {
        // The P"..." form lands here too, so a blank inside it has to be written as an escape such
        // as \x20.
        copy[strcspn(copy, " \t")] = '\0';
    }
    size_t value_length = 0;
    char* value = text_value_parse(copy, &value_length);
    free(copy);
    int result = -1;
    if (value && value_length > 0 && value_length <= 32) {
        memcpy(ssid, value, value_length);
        *length = value_length;
        result = 0;
    }
    free(value);
    return result;
}

bool text_has_line_break(const char* text) {
    return strpbrk(text, "\n\r") != nullptr;
}

bool bytes_have_nonprintable(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] < 32 || bytes[i] > 126) return true;
    return false;
}

bool bytes_have_control_char(const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] < 32 || bytes[i] == 127) return true;
    return false;
}

bool char_is_control(uint8_t c) {
    return c >= 1 && c <= 31;
}

char* bytes_to_cstring(const uint8_t* bytes, size_t n) {
    if (!bytes) return nullptr;
    char* text = static_cast<char*>(malloc(n + 1));
    if (!text) return nullptr;
    memcpy(text, bytes, n);
    text[n] = '\0';
    return text;
}

size_t bytes_concat_bounded(uint8_t* out, size_t n, const uint8_t* a, size_t a_length,
                            const uint8_t* b, size_t b_length) {
    memset(out, 0, n);
    // first is at most n, so n - first below cannot wrap around.
    size_t first = a_length < n ? a_length : n;
    if (first) memcpy(out, a, first);
    size_t second = b_length < n - first ? b_length : n - first;
    if (second) memcpy(out + first, b, second);
    return first + second;
}

bool str_has_prefix(const char* text, const char* prefix) {
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

const char* str_next_token(const char* text, const char* delimiters, const char** position) {
    // At the end *position stays on the terminator instead of going back to nullptr, so further
    // calls keep returning nullptr and do not start over.
    const char* start = *position ? *position : text;
    start += strspn(start, delimiters);
    if (*start == '\0') {
        *position = start;
        return nullptr;
    }
    *position = start + strcspn(start, delimiters);
    return start;
}

char* text_split_token(char* text, const char* delimiters, char** position) {
    const char* end = *position;
    char* token = const_cast<char*>(str_next_token(text, delimiters, &end));
    *position = const_cast<char*>(end);
    // A token that ends at the terminator leaves *position there; stepping past it would make the
    // next call read beyond the text.
    if (token && **position != '\0') {
        **position = '\0';
        ++*position;
    }
    return token;
}
