/*
 * Writes the resolver's question and reads a datagram as its answer, working on caller-owned
 * buffers without any state of its own. dns_answer_read first matches header and question with the
 * bytes that dns_query_build produced, then walks the records with a cursor that dns_name_expand
 * moves past each owner name. A failed check ends the reading with 0, so a record is looked at
 * only after everything before it was accepted.
 */
#include "net/dns/dns_message.h"

#include "core/big_endian.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr uint16_t TYPE_A = 1;
constexpr uint16_t TYPE_CNAME = 5;
constexpr uint16_t CLASS_IN = 1;
constexpr uint16_t FLAG_RECURSION_DESIRED = 0x0100;
constexpr uint16_t FLAG_RESPONSE = 0x8000;
// Bits 11 to 14 hold the opcode and bits 0 to 3 the RCODE, so one test against 0 covers both.
constexpr uint16_t OPCODE_AND_RCODE = 0x780F;
constexpr int LABEL_MAX = 63;

} // namespace

int dns_query_build(const char* name, uint16_t id, uint8_t* buffer, int size) {
    // Counting stops at 500, and since six more bytes must fit in 500, the longest accepted name
    // has 494 characters.
    int name_length = int(strnlen(name, DNS_QUESTION_MAX));
    // The encoded name is one byte longer than the text, then the zero byte, type, class.
    int length = DNS_HEADER + name_length + 6;
    if (name_length == 0 || name_length + 6 > DNS_QUESTION_MAX || length > size) return 0;
    uint8_t* question = buffer + DNS_HEADER;
    // Copy the text behind a one-byte gap, then walk it from the end, turning each point
    // into the length of the label behind it.
    memcpy(question + 1, name, size_t(name_length));
    // For "a.bc" the walk counts c and b, writes 2 over the point, counts a, and leaves 1 for the
    // first byte: 1 a 2 b c.
    int label = 0;
    for (int n = name_length; n >= 1; --n) {
        if (question[n] == '.') {
            // A zero count means that the name ends in a point or has two in a row.
            if (label == 0 || label > LABEL_MAX) return 0;
            question[n] = uint8_t(label);
            label = 0;
        } else {
            ++label;
        }
    }
    // The first label has no point before it, so it is checked here; a leading point gives 0.
    if (label == 0 || label > LABEL_MAX) return 0;
    question[0] = uint8_t(label);
    uint8_t* tail = question + name_length + 1;
    tail[0] = 0;
    put16(tail + 1, TYPE_A);
    put16(tail + 3, CLASS_IN);
    put16(buffer, id);
    put16(buffer + 2, FLAG_RECURSION_DESIRED);
    put16(buffer + 4, 1);
    put16(buffer + 6, 0);
    put16(buffer + 8, 0);
    put16(buffer + 10, 0);
    return length;
}

// On failure *output is left as it was, but *cursor may already stand behind a pointer, so callers
// must drop both.
int dns_name_expand(const uint8_t** cursor, const uint8_t* start, const uint8_t* end,
                    char** output, char* output_end) {
    const uint8_t* at = *cursor;
    const uint8_t** advance = cursor; // the caller's cursor stops behind the first pointer
    char* out = *output;
    for (;;) {
        if (at < start || at >= end) return -1;
        uint8_t length = *at;
        if (length == 0) {
            if (advance) *advance = at + 1;
            if (out >= output_end) return -1;
            *out++ = '\0';
            break;
        }
        if (length >= 0xC0) {
            if (end - at < 2) return -1;
            // The low 14 bits count from the start of the message: C0 0C leads to offset 12, the
            // question's name.
            const uint8_t* target = start + (get16(at) & 0x3FFF);
            // Only backwards, so every chain of pointers ends.
            if (target >= at) return -1;
            if (advance) *advance = at + 2;
            advance = nullptr;
            at = target;
            continue;
        }
        // Also refuses first bytes 0x40 to 0xBF, which are neither a label length nor a pointer.
        if (length > LABEL_MAX || end - at - 1 < length) return -1;
        // Asks for room for the label, a point and the terminator, even for a last label without a
        // point. It also ends a circle in which labels lead back to the same pointer, as each
        // round adds at least one character.
        if (out + length + 1 >= output_end) return -1;
        memcpy(out, at + 1, length);
        out += length;
        at += 1 + length;
        // Written only when something follows, so the text does not end in a point after its last
        // label.
        if (at < end && *at != 0) *out++ = '.';
    }
    int written = int(out - *output);
    *output = out;
    return written;
}

int dns_answer_read(const uint8_t* answer, int length, const uint8_t* query, int query_length,
                    const char* name, uint32_t* address, uint32_t* ttl) {
    if (length < DNS_HEADER || query_length < DNS_HEADER) return 0;
    const uint8_t* end = answer + length;
    if (get16(answer) != get16(query)) return 0;
    uint16_t flags = get16(answer + 2);
    if (!(flags & FLAG_RESPONSE) || (flags & OPCODE_AND_RCODE) != 0) return 0;
    int answers = get16(answer + 6);
    if (answers == 0) return 0;
    int question_length = query_length - DNS_HEADER;
    if (length - DNS_HEADER < question_length ||
        memcmp(answer + DNS_HEADER, query + DNS_HEADER, size_t(question_length)) != 0)
        return 0;
    // Only the one question sent may stand before the answers.
    if (get16(answer + 4) != 1) return 0;

    const uint8_t* at = answer + DNS_HEADER + question_length;
    char owner[DNS_NAME_MAX];
    char* out = owner;
    if (dns_name_expand(&at, answer, end, &out, owner + sizeof owner) < 0) return 0;
    if (strcmp(owner, name) != 0) return 0;
    for (int record = 0; record < answers; ++record) {
        // Type, class, TTL and data length take 2 + 2 + 4 + 2 bytes.
        if (end - at < 10) return 0;
        uint16_t type = get16(at);
        uint16_t record_class = get16(at + 2);
        uint32_t record_ttl = get32(at + 4);
        int data_length = get16(at + 8);
        at += 10;
        if (end - at < data_length || record_class != CLASS_IN) return 0;
        if (type == TYPE_A) {
            if (data_length != 4) return 0;
            memcpy(address, at, 4);
            *ttl = record_ttl > DNS_TTL_MAX ? DNS_TTL_MAX : record_ttl;
            return 1;
        }
        // Other types are not skipped: an AAAA record before the A record refuses the whole
        // answer, as does a CNAME with nothing after it.
        if (type != TYPE_CNAME || record + 1 >= answers) return 0;
        // The canonical name, then the next record's owner, which must be that name.
        const uint8_t* data = at;
        char canonical[DNS_NAME_MAX];
        out = canonical;
        // The end is that of the record's data, so the name cannot run on into the next record.
        if (dns_name_expand(&data, answer, at + data_length, &out, canonical + sizeof canonical) <
            0)
            return 0;
        at += data_length;
        out = owner;
        if (dns_name_expand(&at, answer, end, &out, owner + sizeof owner) < 0) return 0;
        // DNS names compare without regard to case, and a server may spell the two differently.
        if (strcasecmp(owner, canonical) != 0) return 0;
    }
    return 0;
}
