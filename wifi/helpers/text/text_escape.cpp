/*
 * Converts bytes to printable text and back, in buffers the caller supplies and without
 * allocating. The printf pair are inverses: with enough room, text_unescape_printf restores the
 * bytes that text_escape_printf wrote, reading hex pairs through hex_digit. ssid_to_text runs the
 * escape into one static buffer, so its result is shared by its callers, across threads too. The
 * quotes pair is a separate format in which just the single quote and the backslash are special,
 * and 0 doubles as its failure result.
 */
#include "wifi/helpers/text/text_escape.h"

#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <cstring>

size_t text_escape_printf(char* out, size_t size, const uint8_t* bytes, size_t n) {
    if (size == 0) return 0;
    static const char DIGITS[] = "0123456789abcdef";
    size_t position = 0;
    // Five bytes are the longest form, "\xhh", plus the terminator, so one test per round covers
    // each branch and the final NUL. Shorter forms stop early too: with size 6, 'A' and '"' take 3
    // bytes, and the 3 left are not enough to start another byte.
    for (size_t i = 0; i < n && size - position >= 5; ++i) {
        uint8_t byte = bytes[i];
        char escape = 0;
        switch (byte) {
        case '"':
            escape = '"';
            break;
        case '\\':
            escape = '\\';
            break;
        case 27:
            escape = 'e';
            break;
        case '\n':
            escape = 'n';
            break;
        case '\r':
            escape = 'r';
            break;
        case '\t':
            escape = 't';
            break;
        default:
            break;
        }
        if (escape) {
            out[position++] = '\\';
            out[position++] = escape;
        } else if (byte >= 32 && byte <= 126) {
            out[position++] = char(byte);
        } else {
            out[position++] = '\\';
            out[position++] = 'x';
            out[position++] = DIGITS[byte >> 4];
            out[position++] = DIGITS[byte & 0xf];
        }
    }
    out[position] = '\0';
    return position;
}

namespace {

bool is_octal(char c) {
    return c >= '0' && c <= '7';
}

} // namespace

size_t text_unescape_printf(uint8_t* out, size_t size, const char* text) {
    size_t length = 0;
    const char* position = text;
    // A round stores at most one byte and one byte is held back for the NUL, so this single test
    // bounds the cases below. With size 0 nothing is written.
    while (*position && length + 1 < size) {
        if (*position != '\\') {
            out[length++] = uint8_t(*position++);
            continue;
        }
        ++position;
        char c = *position;
        switch (c) {
        case '\\':
            out[length++] = '\\';
            ++position;
            break;
        case '"':
            out[length++] = '"';
            ++position;
            break;
        case 'n':
            out[length++] = '\n';
            ++position;
            break;
        case 'r':
            out[length++] = '\r';
            ++position;
            break;
        case 't':
            out[length++] = '\t';
            ++position;
            break;
        case 'e':
            out[length++] = 27;
            ++position;
            break;
        case 'x': {
            ++position;
            int high = hex_digit(position[0]);
            if (high < 0) break; // "\x" with no digit gives nothing
            // Reading position[1] is valid because position[0] was a digit and so not the
            // terminator. "\x4q" gives 0x04 and leaves the 'q' for the next round.
            int low = hex_digit(position[1]);
            if (low < 0) {
                out[length++] = uint8_t(high);
                position += 1;
            } else {
                out[length++] = uint8_t(high << 4 | low);
                position += 2;
            }
            break;
        }
        default:
            if (is_octal(c)) {
                int value = *position++ - '0';
                if (is_octal(*position)) {
                    value = value * 8 + (*position++ - '0');
                    if (is_octal(*position)) value = value * 8 + (*position++ - '0');
                }
                // Three octal digits reach 511; the cast keeps the low eight bits, so \777 gives
                // 0xff.
                out[length++] = uint8_t(value);
            }
            // Any other character: the backslash is dropped and the character is kept by
            // the next round (a lone backslash at the end gives nothing).
            break;
        }
    }
    if (length < size) out[length] = '\0';
    return length;
}

const char* ssid_to_text(const uint8_t* ssid, size_t length) {
    // 32 SSID bytes at four characters each, plus the NUL: 129. Longer input is cut by the size
    // test of the escape.
    static char text[32 * 4 + 1];
    if (!ssid) {
        text[0] = '\0';
        return text;
    }
    text_escape_printf(text, sizeof text, ssid, length);
    return text;
}

size_t text_escape_quotes(const char* text, size_t length, char* out, size_t size) {
    if (!text || !out || size == 0) return 0;
    if (length == 0) length = strlen(text);
    size_t position = 0;
    for (size_t i = 0; i < length; ++i) {
        bool escape = text[i] == '\'' || text[i] == '\\';
        // The terminator is not counted here: output that fills the buffer exactly is returned
        // without a NUL, so callers must go by the length.
        if (position + (escape ? 2 : 1) > size) return 0;
        if (escape) out[position++] = '\\';
        out[position++] = text[i];
    }
    if (position < size) out[position] = '\0';
    return position;
}

size_t text_unescape_quotes(const char* text, char* out, size_t size) {
    if (size == 0) return 0;
    const char* position = text;
    if (*position == '\'') ++position;
    size_t length = 0;
    while (*position && *position != '\'') {
        if (*position == '\\') {
            ++position;
            if (*position == '\0') return 0; // a lone backslash at the end
        }
        // A failure leaves out without a terminator. An empty text also returns 0, so the result
        // alone does not tell the two apart.
        if (length + 1 >= size) return 0;
        out[length++] = *position++;
    }
    out[length] = '\0';
    return length;
}

size_t text_format_bounded(char* out, size_t size, const char* format, va_list arguments) {
    if (size == 0) return 0;
    int length = vsnprintf(out, size, format, arguments);
    if (length < 0) return 0;
    // vsnprintf reports the length the whole text needs, not what was stored: 20 characters into
    // size 8 leave 7 and the NUL, so 7 is returned.
    return size_t(length) < size ? size_t(length) : size - 1;
}
