/*
 * Turns DNS names in wire form into dotted text and uses that text to tell whether two Bonjour
 * queries ask for the same service. The match compares the type and version bytes first, then the
 * whole queries, and expands the names when the bytes differ. Expanding puts a fixed 39-byte
 * prefix before the name, so that compression pointers count from a message start, and hands the
 * joined buffer to the walk. No state is kept between calls.
 */
#include "wifi/p2p/p2p_sd_dns.h"

#include <cstdlib>
#include <cstring>

namespace {

// What a DNS message carries before the question that a query's pointers may name: the
// 12-byte header, a question for _tcp.local (PTR, IN) and one for _udp.local.
constexpr uint8_t NAME_PREFIX[] = {
    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    // header
    0x04, '_',  't',  'c',  'p',  0x05, 'l',  'o',  'c',  'a',  'l',  0x00, // _tcp.local at 12
    0x00, 0x0c, 0x00, 0x01,                                                 // PTR, IN
    0x04, '_',  'u',  'd',  'p',  0xc0, 0x11,                               // _udp.local at 28
    0x00, 0x0c, 0x00, 0x01,                                                 // PTR, IN
};
static_assert(sizeof NAME_PREFIX == 39);

constexpr uint8_t POINTER_BITS = 0xc0;
constexpr uint8_t LABEL_MAX = 63;

} // namespace

int p2psup_dns_name_walk(const uint8_t* message, size_t message_length, size_t start,
                         char* out, size_t size) {
    if (size == 0) return -2;
    size_t position = start;
    size_t written = 0;
    for (;;) {
        if (position >= message_length) return -1;
        uint8_t length = message[position];
        if ((length & POINTER_BITS) == POINTER_BITS) {
            if (position + 1 >= message_length) return -1;
            // The low 6 bits and the next byte form a 14-bit offset from the message start: c0 1c
            // gives 28.
            size_t target = size_t(length & ~POINTER_BITS) << 8 | message[position + 1];
            // Only backward pointers: every jump lowers the position, so the walk ends.
            if (target >= position) return -1;
            position = target;
            continue;
        }
        if (length > LABEL_MAX) return -1;
        if (length == 0) break;
        ++position;
        if (length > message_length - position) return -1;
        // A pointer back to a label already copied repeats it, and each pass adds text, so this
        // check ends such a name with -2.
        if (written + length + 2 > size) return -2; // the label, its dot and the NUL
        memcpy(out + written, message + position, length);
        written += length;
        out[written++] = '.';
        position += length;
    }
    if (written == 0) {
        if (size < 2) return -2;
        out[written++] = '.';
    } else {
        --written; // the trailing dot
    }
    out[written] = '\0';
    return 0;
}

int p2psup_dns_name_uncompress(char* out, size_t size, const uint8_t* name, size_t length) {
    size_t total = sizeof NAME_PREFIX + length;
    auto* message = static_cast<uint8_t*>(malloc(total));
    if (!message) return -1;
    memcpy(message, NAME_PREFIX, sizeof NAME_PREFIX);
    if (length) memcpy(message + sizeof NAME_PREFIX, name, length);
    // The name starts at offset 39 (0x27): smaller pointers reach the prefix, larger ones the
    // name's own earlier labels.
    int result = p2psup_dns_name_walk(message, total, sizeof NAME_PREFIX, out, size);
    free(message);
    return result;
}

bool p2psup_bonjour_query_match(const uint8_t* a, size_t a_length, const uint8_t* b,
                                size_t b_length) {
    constexpr size_t TYPE_AND_VERSION = 3;
    // The comparison below reads the last 3 bytes of both queries, so shorter ones must leave
    // here.
    if (a_length <= 2 || b_length <= 2) return false;
    if (memcmp(a + a_length - TYPE_AND_VERSION, b + b_length - TYPE_AND_VERSION,
               TYPE_AND_VERSION) != 0)
        return false;
    // Equal bytes match without being parsed, so an invalid name still matches itself.
    if (a_length == b_length && memcmp(a, b, a_length) == 0) return true;
    char a_text[P2P_SD_DNS_NAME_MAX];
    char b_text[P2P_SD_DNS_NAME_MAX];
    if (p2psup_dns_name_uncompress(a_text, sizeof a_text, a, a_length - TYPE_AND_VERSION) != 0 ||
        p2psup_dns_name_uncompress(b_text, sizeof b_text, b, b_length - TYPE_AND_VERSION) != 0)
        return false;
    return strcmp(a_text, b_text) == 0;
}
