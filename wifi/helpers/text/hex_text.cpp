/*
 * Reads and writes hex strings and MAC addresses, and adds random addresses, a byte counter and an
 * NTP timestamp. The text readers all rest on hex_byte_parse; the strict and the masked address
 * readers also share the colon parser. They store bytes as they go, so after -1 the output may be
 * partly overwritten. The random address functions draw from os_random_fill and then fix the same
 * two bits.
 */
#include "wifi/helpers/text/hex_text.h"

#include "wifi/helpers/os_services.h"

#include <cctype>
#include <cstdio>
#include <cstring>

int hex_byte_parse(const char* text) {
    int high = hex_digit(text[0]);
    // Returning here keeps the second character unread, so a text that ends at text[0] is not read
    // past its NUL.
    if (high < 0) return -1;
    int low = hex_digit(text[1]);
    if (low < 0) return -1;
    return high << 4 | low;
}

int hex_parse_bytes(const char* text, uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int value = hex_byte_parse(text + 2 * i);
        if (value < 0) return -1;
        out[i] = uint8_t(value);
    }
    return 0;
}

size_t hex_to_text(char* out, size_t size, const uint8_t* bytes, size_t n) {
    if (size == 0) return 0;
    static const char DIGITS[] = "0123456789abcdef";
    size_t position = 0;
    // The strict comparison leaves room for the NUL: size 5 takes two pairs, size 4 only one.
    for (size_t i = 0; i < n && position + 2 < size; ++i) {
        out[position++] = DIGITS[bytes[i] >> 4];
        out[position++] = DIGITS[bytes[i] & 0xf];
    }
    out[position] = '\0';
    out[size - 1] = '\0';
    return position;
}

namespace {

// Six pairs with ':' between them; the position after the sixth pair, or nullptr.
const char* parse_colon_pairs(const char* text, uint8_t* address) {
    for (int i = 0; i < 6; ++i) {
        int value = hex_byte_parse(text);
        if (value < 0) return nullptr;
        address[i] = uint8_t(value);
        text += 2;
        // The test also steps over the ':'. After the sixth pair it is skipped, so the result
        // points at whatever follows the address.
        if (i < 5 && *text++ != ':') return nullptr;
    }
    return text;
}

} // namespace

int mac_addr_parse(const char* text, uint8_t* address) {
    return parse_colon_pairs(text, address) ? 0 : -1;
}

int mac_addr_mask_parse(const char* text, uint8_t* address, uint8_t* mask, MaskAllowed allowed) {
    const char* rest = parse_colon_pairs(text, address);
    if (!rest) return -1;
    // The cast matters because isspace is undefined for negative char values.
    if (*rest == '\0' || isspace(static_cast<unsigned char>(*rest))) {
        memset(mask, 0xff, 6);
        return 0;
    }
    if (allowed == MaskAllowed::Yes && *rest == '/')
        return parse_colon_pairs(rest + 1, mask) ? 0 : -1;
    return -1;
}

int mac_addr_parse_relaxed(const char* text, uint8_t* address) {
    const char* position = text;
    for (int i = 0; i < 6; ++i) {
        // Separators are optional and may repeat, so "0011.2233.4455" is accepted and returns 14.
        while (*position == ':' || *position == '.' || *position == '-')
            ++position;
        int value = hex_byte_parse(position);
        if (value < 0) return -1;
        address[i] = uint8_t(value);
        position += 2;
    }
    return int(position - text);
}

int mac_mask_to_text(char* out, size_t size, const uint8_t* address, const uint8_t* mask) {
    static const uint8_t ALL_ONES[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    int length;
    if (memcmp(mask, ALL_ONES, 6) == 0)
        length = snprintf(out, size, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1],
                          address[2], address[3], address[4], address[5]);
    else
        length = snprintf(out, size, "%02x:%02x:%02x:%02x:%02x:%02x/%02x:%02x:%02x:%02x:%02x:%02x",
                          address[0], address[1], address[2], address[3], address[4], address[5],
                          mask[0], mask[1], mask[2], mask[3], mask[4], mask[5]);
    // snprintf reports the length it needed, so a cut text shows up here. The plain form needs a
    // buffer of 18 bytes, the masked one 36.
    if (length < 0 || size_t(length) >= size) return -1;
    return length;
}

namespace {

void make_local_unicast(uint8_t* address) {
    // Bit 0 of the first byte marks a group address and is cleared; bit 1 marks a locally
    // administered one and is set. A first byte of 0x01 becomes 0x02.
    address[0] &= 0xfe;
    address[0] |= 0x02;
}

} // namespace

int mac_addr_random(uint8_t* address) {
    if (os_random_fill(address, 6) < 0) return -1;
    make_local_unicast(address);
    return 0;
}

int mac_addr_random_keep_oui(uint8_t* address) {
    if (os_random_fill(address + 3, 3) < 0) return -1;
    make_local_unicast(address);
    return 0;
}

void bytes_increment_be(uint8_t* bytes, size_t n) {
    // The carry moves left only while a byte wraps to 0: 00 ff becomes 01 00, and ff ff becomes 00
    // 00.
    for (size_t i = n; i-- > 0;)
        if (++bytes[i] != 0) break;
}

void ntp_timestamp_now(uint8_t* out) {
    constexpr uint32_t SECONDS_1900_TO_1970 = 2208988800u;
    OsTime now;
    os_wallclock_now(&now);
    uint32_t seconds = uint32_t(now.sec) + SECONDS_1900_TO_1970;
    // The product below may pass 2^32, but the subtractions bring it back. For 999,999 it is
    // 4,294,995,705, less 31,249 and 1,953 gives 4,294,962,503, so wrapping arithmetic ends at the
    // right value.
    uint32_t usec = uint32_t(now.usec);
    // 2^32 / 10^6 = 4294.967296 ~ 4295 - 1/32 - 1/512.
    uint32_t fraction = usec * 4295u - usec / 32 - usec / 512;
    for (int i = 0; i < 4; ++i) {
        out[i] = uint8_t(seconds >> (24 - 8 * i));
        out[4 + i] = uint8_t(fraction >> (24 - 8 * i));
    }
}
