#include "core/ucs2.h"

namespace {

constexpr size_t SMALLEST_BUFFER = 6;
constexpr size_t CUT_MARK = 3; // "+++"

size_t utf8_length(uint16_t unit) {
    return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

char* put_utf8(char* out, uint16_t unit) {
    if (unit < 0x80) {
        *out++ = char(unit);
    } else if (unit < 0x800) {
        *out++ = char(0xC0 | unit >> 6);
        *out++ = char(0x80 | (unit & 0x3F));
    } else {
        *out++ = char(0xE0 | unit >> 12);
        *out++ = char(0x80 | (unit >> 6 & 0x3F));
        *out++ = char(0x80 | (unit & 0x3F));
    }
    return out;
}

size_t bytes_of(const uint16_t* text, size_t from, size_t to) {
    size_t bytes = 0;
    for (size_t i = from; i < to; ++i)
        bytes += utf8_length(text[i]);
    return bytes;
}

bool continuation(uint8_t byte) {
    return (byte & 0xC0) == 0x80;
}

// One character of UTF-8 at text: its unit, and how many bytes it takes. A sequence that
// breaks off counts as far as it was well-formed (at least one byte).
struct Decoded {
    uint16_t unit;
    size_t length;
};

Decoded decode(const uint8_t* text) {
    uint8_t lead = text[0];
    if (lead < 0x80) return {lead, 1};
    // The range the second byte must lie in, and the sequence's length.
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;  // overlong
        if (lead == 0xED) high = 0x9F; // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90; // overlong
        if (lead == 0xF4) high = 0x8F; // beyond U+10FFFF
    } else {
        return {UCS2_REPLACEMENT, 1};
    }
    if (text[1] < low || text[1] > high) return {UCS2_REPLACEMENT, 1};
    for (size_t i = 2; i < length; ++i)
        if (!continuation(text[i])) return {UCS2_REPLACEMENT, i};
    if (length == 4) return {UCS2_REPLACEMENT, 4}; // beyond 16 bits
    if (length == 2) return {uint16_t((lead & 0x1F) << 6 | (text[1] & 0x3F)), 2};
    return {uint16_t((lead & 0x0F) << 12 | (text[1] & 0x3F) << 6 | (text[2] & 0x3F)), 3};
}

} // namespace

size_t ucs2_to_utf8(const uint16_t* text, char* buffer, size_t size) {
    if (!buffer || size < SMALLEST_BUFFER) return 0;
    size_t count = 0;
    while (count < UCS2_TO_UTF8_UNITS && text[count] != 0)
        ++count;

    char* out = buffer;
    size_t total = bytes_of(text, 0, count);
    if (total + 1 <= size) {
        for (size_t i = 0; i < count; ++i)
            out = put_utf8(out, text[i]);
        *out = '\0';
        return total + 1;
    }

    // The middle is left out. Where the units alone are too many, the cut falls where one
    // byte per unit puts it; units of 2 or 3 bytes then take away more, alternately from the
    // end of the head and the start of the tail, until head, mark and NUL fit.
    size_t head = (count + 1) / 2;
    size_t tail = count - head;
    size_t all = count + 1;
    if (all > size) {
        size_t half = all / 2;
        size_t cut = (all - size + 4) / 2;
        head = half - cut;
        tail = count - (half + cut);
    }
    size_t room = size - CUT_MARK - 1;
    size_t head_bytes = bytes_of(text, 0, head);
    size_t tail_bytes = bytes_of(text, count - tail, count);
    while (head_bytes + tail_bytes > room) {
        if (head > tail) {
            --head;
            head_bytes -= utf8_length(text[head]);
        } else {
            tail_bytes -= utf8_length(text[count - tail]);
            --tail;
        }
    }
    for (size_t i = 0; i < head; ++i)
        out = put_utf8(out, text[i]);
    for (size_t i = 0; i < CUT_MARK; ++i)
        *out++ = '+';
    for (size_t i = count - tail; i < count; ++i)
        out = put_utf8(out, text[i]);
    *out = '\0';
    return size_t(out - buffer) + 1;
}

size_t utf8_to_ucs2(const char* text, uint16_t* units, size_t capacity) {
    if (!units || capacity == 0) return 0;
    auto* in = reinterpret_cast<const uint8_t*>(text);
    size_t written = 0;
    while (*in && written + 1 < capacity) {
        Decoded character = decode(in);
        units[written++] = character.unit;
        in += character.length;
    }
    units[written] = 0;
    return written;
}
