/*
 * Converts between plain text and base64, decodes URL escapes and searches comma-separated
 * numbers. The functions keep no state between calls and treat a null text as empty. Both base64
 * directions write into a caller's buffer and hold back one byte for the terminator, while URL
 * decoding overwrites its own input.
 */
#include "core/text_codecs.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int BASE64_LINE = 60;

} // namespace

int base64_digit(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int base64_encode(const char* text, char* buffer, int n) {
    if (n <= 0) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(text ? text : "");
    int out = 0;
    int line = 0;
    while (*in && n - 1 - out >= 4) {
        uint32_t group = uint32_t(in[0]) << 16;
        int count = 1;
        // Each byte is read only after the one before it proved not to be the terminator, so a
        // short last group never reads past the text.
        if (in[1]) {
            group |= uint32_t(in[1]) << 8;
            ++count;
            if (in[2]) {
                group |= in[2];
                ++count;
            }
        }
        in += count;
        buffer[out++] = BASE64_ALPHABET[group >> 18 & 0x3F];
        buffer[out++] = BASE64_ALPHABET[group >> 12 & 0x3F];
        buffer[out++] = count > 1 ? BASE64_ALPHABET[group >> 6 & 0x3F] : '=';
        buffer[out++] = count > 2 ? BASE64_ALPHABET[group & 0x3F] : '=';
        line += 4;
        // When the line end does not fit, fewer than four characters are left too, so the loop
        // ends without starting an overlong line.
        if (line == BASE64_LINE && n - 1 - out >= 2) {
            buffer[out++] = '\r';
            buffer[out++] = '\n';
            line = 0;
        }
    }
    buffer[out] = '\0';
    return out;
}

int base64_decode(const char* text, char* buffer, int size) {
    if (size <= 0) return 0;
    int out = 0;
    uint32_t bits = 0;
    int held = 0;
    buffer[0] = '\0';
    for (const char* c = text ? text : ""; out < size - 1; ++c) {
        int value = base64_digit(static_cast<unsigned char>(*c));
        if (value < 0) break;
        bits = (bits << 6 | uint32_t(value)) & 0xFFFFFF;
        held += 6;
        // Two digits give the first byte: "YW" is 24 and 22, so 12 bits hold 1558, and shifting
        // out the 4 spare bits leaves 97, 'a'.
        if (held >= 8) {
            held -= 8;
            buffer[out++] = char(bits >> held & 0xFF);
            buffer[out] = '\0';
        }
    }
    return out;
}

void url_decode(char* text) {
    if (!text) return;
    // The write position never overtakes the read position, because three characters of an escape
    // shrink to one.
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (*in == '+') {
            *out++ = ' ';
        } else if (*in == '%') {
            if (!in[1] || !in[2]) break; // nothing complete follows: the text ends here
            int high = hex_digit(static_cast<unsigned char>(in[1]));
            int low = hex_digit(static_cast<unsigned char>(in[2]));
            *out++ = char((high < 0 ? 0 : high) << 4 | (low < 0 ? 0 : low));
            in += 2;
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
}

int num_in_list(const char* list, int n) {
    if (!list) return 0;
    for (const char* item = list; *item;) {
        char* end = nullptr;
        long value = strtol(item, &end, 10);
        // The end check keeps an item without digits, which strtol also reports as 0, from
        // matching n = 0.
        if (end != item && value == n) return 1;
        const char* comma = strchr(item, ',');
        if (!comma) break;
        item = comma + 1;
    }
    return 0;
}
