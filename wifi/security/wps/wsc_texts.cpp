/*
 * Converts WPS identifiers between text and the byte layouts of the protocol, and makes and checks
 * PINs. The readers parse into local storage and fill the caller's array only once the whole parse
 * has succeeded, so a refused text leaves it as it was. The writers compare the length snprintf
 * reports with the buffer size, so a cut-off text counts as a failure. Generating and checking a
 * PIN go through the same checksum routine and therefore agree. Nothing here keeps state between
 * calls.
 */
#include "wifi/security/wps/wsc_texts.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The WPS UUID namespace, 526480f8-c99b-4be5-a655-58ed5f5d6084.
constexpr uint8_t UUID_NAMESPACE[WSC_UUID_LEN] = {0x52, 0x64, 0x80, 0xf8, 0xc9, 0x9b,
                                                  0x4b, 0xe5, 0xa6, 0x55, 0x58, 0xed,
                                                  0x5f, 0x5d, 0x60, 0x84};

} // namespace

int uuid_from_text(const char* text, uint8_t out[WSC_UUID_LEN]) {
    static constexpr int GROUP_BYTES[] = {4, 2, 2, 2, 6};
    uint8_t bytes[WSC_UUID_LEN];
    size_t position = 0;
    size_t count = 0;
    for (size_t group = 0; group < 5; group++) {
        if (group > 0) {
            if (text[position] != '-')
                return -1;
            position++;
        }
        // Each pass takes two digits, so a hyphen inside a group fails as a bad pair:
        // "526480f-8c..." stops at "f-".
        for (int i = 0; i < GROUP_BYTES[group]; i++) {
            int value = hex_byte_parse(text + position);
            if (value < 0)
                return -1;
            bytes[count++] = uint8_t(value);
            position += 2;
        }
    }
    memcpy(out, bytes, WSC_UUID_LEN);
    return 0;
}

int uuid_to_text(const uint8_t uuid[WSC_UUID_LEN], char* buffer, size_t size) {
    int length = snprintf(buffer, size,
                          "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                          uuid[0], uuid[1], uuid[2], uuid[3], uuid[4], uuid[5], uuid[6], uuid[7],
                          uuid[8], uuid[9], uuid[10], uuid[11], uuid[12], uuid[13], uuid[14],
                          uuid[15]);
    // snprintf's length leaves out the terminator, so 36 characters need a size of at least 37.
    if (length < 0 || size_t(length) >= size)
        return -1;
    return 0;
}

int uuid_is_zero(const uint8_t uuid[WSC_UUID_LEN]) {
    for (size_t i = 0; i < WSC_UUID_LEN; i++)
        if (uuid[i] != 0)
            return 0;
    return 1;
}

int uuid_from_mac(const uint8_t mac[6], uint8_t out[WSC_UUID_LEN]) {
    const uint8_t* addresses[] = {UUID_NAMESPACE, mac};
    const size_t lengths[] = {WSC_UUID_LEN, 6};
    uint8_t digest[20];
    if (crypt_sha1_vec(2, addresses, lengths, digest) != 0)
        return -1;
    // SHA-1 gives 20 bytes; the UUID keeps the first 16, then has its version and variant bits
    // overwritten.
    memcpy(out, digest, WSC_UUID_LEN);
    out[6] = uint8_t((out[6] & 0x0F) | 0x50); // version 5, name-based with SHA-1
    out[8] = uint8_t((out[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return 0;
}

int wsc_devtype_from_text(const char* text, uint8_t out[WSC_DEV_TYPE_LEN]) {
    // strtoul stops at the first character that is no digit: "10-0050F204-5" gives 10, and
    // "x-0050F204-1" gives 0 and is still accepted.
    unsigned long category = strtoul(text, nullptr, 10);
    const char* hyphen = strchr(text, '-');
    if (hyphen == nullptr)
        return -1;
    const char* oui = hyphen + 1;
    uint8_t word[4];
    for (int i = 0; i < 4; i++) {
        int value = hex_byte_parse(oui + 2 * i);
        if (value < 0)
            return -1;
        word[i] = uint8_t(value);
    }
    // Four good hex pairs prove that eight characters stand before this one, so the index reaches
    // the terminator at worst.
    if (oui[8] != '-')
        return -1;
    unsigned long subcategory = strtoul(oui + 9, nullptr, 10);
    out[0] = uint8_t(category >> 8);
    out[1] = uint8_t(category);
    memcpy(out + 2, word, 4);
    out[6] = uint8_t(subcategory >> 8);
    out[7] = uint8_t(subcategory);
    return 0;
}

char* wsc_devtype_to_text(const uint8_t type[WSC_DEV_TYPE_LEN], char* buffer, size_t size) {
    unsigned category = unsigned(type[0]) << 8 | type[1];
    unsigned long word = (unsigned long)type[2] << 24 | (unsigned long)type[3] << 16 |
                         (unsigned long)type[4] << 8 | type[5];
    unsigned subcategory = unsigned(type[6]) << 8 | type[7];
    int length = snprintf(buffer, size, "%u-%08lX-%u", category, word, subcategory);
    if (length < 0 || size_t(length) >= size)
        return nullptr;
    return buffer;
}

unsigned wsc_pin_checksum(unsigned long seven_digits) {
    unsigned long sum = 0;
    while (seven_digits != 0) {
        // Weights alternate 3, 1 from the rightmost digit: 1234567 gives 21+6+15+4+9+2+3 = 60.
        sum += 3 * (seven_digits % 10);
        seven_digits /= 10;
        sum += seven_digits % 10;
        seven_digits /= 10;
    }
    // The outer remainder turns a 10 into 0 when the sum is already a multiple of ten, as with 60;
    // a sum of 57 gives 3.
    return unsigned((10 - sum % 10) % 10);
}

int wsc_pin_checksum_ok(unsigned long pin) {
    return pin % 10 == wsc_pin_checksum(pin / 10) ? 1 : 0;
}

int wsc_pin_generate(unsigned* out) {
    uint8_t bytes[4];
    if (entropy_get_bytes(bytes, sizeof bytes) != 0)
        return -1;
    uint32_t value = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 |
                     uint32_t(bytes[2]) << 8 | bytes[3];
    // Seven digits at most remain, so adding the checksum digit gives no more than 99,999,999,
    // which fits in 32 bits. A small value has leading zeros that only show when it is printed
    // eight digits wide.
    value %= 10000000;
    *out = value * 10 + wsc_pin_checksum(value);
    return 0;
}

int wsc_pin_text_valid(const char* text) {
    size_t digits = 0;
    for (const char* p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return 0;
        digits++;
    }
    // The checksum plays no part here: "12345671" is accepted, though wsc_pin_checksum_ok refuses
    // its value.
    return digits == 4 || digits == 8 ? 1 : 0;
}
