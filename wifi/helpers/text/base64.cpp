/*
 * Turns bytes into line-broken Base64 and back. The encoder sizes its buffer once and sends each
 * character through a small helper that tracks the line position. The decoder goes over the text
 * twice, first to count the usable characters and size the block, then to collect groups of four
 * six-bit values. Both set *length only on success.
 */
#include "wifi/helpers/text/base64.h"

#include "core/text_codecs.h"

#include <cstdlib>

namespace {

constexpr const char* ALPHABET = BASE64_ALPHABET;
constexpr size_t LINE_LENGTH = 72;

// The value of a Base64 character ('=' reads as 0), or -1 outside the alphabet.
int character_value(char c) {
    return c == '=' ? 0 : base64_digit(static_cast<unsigned char>(c));
}

} // namespace

char* b64_encode(const uint8_t* bytes, size_t n, size_t* length) {
    // Four characters per three bytes, plus 4 for rounding up, then the line feeds and the NUL.
    // For n = 54 that is 76, 77, 78, of which 74 are used.
    size_t size = n * 4 / 3 + 4;
    size += size / LINE_LENGTH;
    size++;
    // Checked after the arithmetic, which is fine because unsigned overflow wraps; above SIZE_MAX
    // / 4 the product n * 4 has wrapped.
    if (size < n || n > SIZE_MAX / 4) return nullptr;
    char* text = static_cast<char*>(malloc(size));
    if (!text) return nullptr;
    size_t position = 0;
    size_t line = 0;
    auto put = [&](char c) {
        text[position++] = c;
        if (++line >= LINE_LENGTH) {
            text[position++] = '\n';
            line = 0;
        }
    };
    size_t i = 0;
    for (; n - i >= 3; i += 3) {
        put(ALPHABET[bytes[i] >> 2]);
        put(ALPHABET[(bytes[i] & 0x03) << 4 | bytes[i + 1] >> 4]);
        put(ALPHABET[(bytes[i + 1] & 0x0f) << 2 | bytes[i + 2] >> 6]);
        put(ALPHABET[bytes[i + 2] & 0x3f]);
    }
    // One byte fills two characters, the second padded with zero bits: 'a' (0x61) gives 24 and 16,
    // "YQ==".
    if (n - i == 1) {
        put(ALPHABET[bytes[i] >> 2]);
        put(ALPHABET[(bytes[i] & 0x03) << 4]);
        put('=');
        put('=');
    } else if (n - i == 2) {
        put(ALPHABET[bytes[i] >> 2]);
        put(ALPHABET[(bytes[i] & 0x03) << 4 | bytes[i + 1] >> 4]);
        put(ALPHABET[(bytes[i + 1] & 0x0f) << 2]);
        put('=');
    }
    // A full last line already got its line feed in put, and line is 0 again, so no second one
    // follows.
    if (line) text[position++] = '\n';
    text[position] = '\0';
    *length = position;
    return text;
}

uint8_t* b64_decode(const char* text, size_t text_length, size_t* length) {
    size_t count = 0;
    for (size_t i = 0; i < text_length; ++i)
        if (character_value(text[i]) >= 0) ++count;
    if (count == 0 || count % 4) return nullptr;
    auto* bytes = static_cast<uint8_t*>(malloc(count / 4 * 3));
    if (!bytes) return nullptr;
    size_t position = 0;
    int group[4];
    int filled = 0;
    int fills = 0;
    for (size_t i = 0; i < text_length; ++i) {
        int value = character_value(text[i]);
        if (value < 0) continue;
        if (text[i] == '=') ++fills;
        group[filled++] = value;
        if (filled < 4) continue;
        filled = 0;
        bytes[position++] = uint8_t(group[0] << 2 | group[1] >> 4);
        bytes[position++] = uint8_t(group[1] << 4 | group[2] >> 2);
        bytes[position++] = uint8_t(group[2] << 6 | group[3]);
        if (fills == 0) continue;
        if (fills > 2) {
            free(bytes);
            return nullptr;
        }
        // The group was written as three bytes, so the fill bytes are taken back: "YWI=" keeps 2
        // of 3.
        position -= size_t(fills);
        break;
    }
    *length = position;
    return bytes;
}
