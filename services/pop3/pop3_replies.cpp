/*
 * Reads single reply lines by moving a cursor over NUL-terminated text, and makes the digest for
 * APOP. The line readers share one helper for numbers and one for the end of the line. A reader
 * can have stored its first number when it returns false, so the outputs count only after true.
 */
#include "services/pop3/pop3_replies.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr size_t TIMESTAMP_MIN = 8;
constexpr size_t UID_MAX = 70;

// Skips blanks, then reads a non-negative decimal number that fits an int.
bool number(const char** cursor, int* value) {
    // Works on a copy, so the cursor and the value change only on success.
    const char* c = *cursor;
    while (*c == ' ' || *c == '\t') ++c;
    if (*c < '0' || *c > '9') return false;
    long result = 0;
    while (*c >= '0' && *c <= '9') {
        result = result * 10 + (*c++ - '0');
        if (result > INT_MAX) return false;
    }
    *value = int(result);
    *cursor = c;
    return true;
}

bool at_end(const char* c) {
    while (*c == ' ' || *c == '\t') ++c;
    return *c == '\0';
}

} // namespace

bool pop3_apop_timestamp(const char* greeting, std::string* timestamp) {
    const char* open = strrchr(greeting, '<');
    const char* close = strrchr(greeting, '>');
    if (!open || !close || close < open) return false;
    size_t length = size_t(close - open) + 1;
    if (length < TIMESTAMP_MIN) return false;
    timestamp->assign(open, length);
    return true;
}

bool pop3_stat_parse(const char* reply, int* count, int* size) {
    if (strncmp(reply, "+OK", 3) != 0) return false;
    const char* c = reply + 3;
    // Text behind the second number is accepted, as in "+OK 2 320 octets"; at_end is not asked
    // here, unlike for LIST lines.
    return number(&c, count) && number(&c, size);
}

bool pop3_list_line(const char* line, int* number_out, int* size) {
    const char* c = line;
    return number(&c, number_out) && number(&c, size) && at_end(c);
}

bool pop3_uidl_line(const char* line, int* number_out, char* uid, size_t size) {
    const char* c = line;
    // The blank is required, so "12abc" is not read as mail 12 with the id "abc".
    if (!number(&c, number_out) || (*c != ' ' && *c != '\t')) return false;
    while (*c == ' ' || *c == '\t') ++c;
    size_t length = 0;
    while (c[length] >= '!' && c[length] <= '~') ++length;
    // The length has to stay below size to leave room for the NUL, and at_end refuses an id with a
    // blank inside, such as "a b".
    if (length == 0 || length > UID_MAX || length >= size || !at_end(c + length)) return false;
    memcpy(uid, c, length);
    uid[length] = '\0';
    return true;
}

bool pop3_apop_digest(const std::string& timestamp, const char* secret, char digest[33]) {
    std::string text = timestamp + secret;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    bool ok = EVP_Digest(text.data(), text.size(), md, &length, EVP_md5(), nullptr) == 1 &&
              length == 16;
    // The secret does not stay in memory longer than needed.
    std::fill(text.begin(), text.end(), '\0');
    if (!ok) return false;
    static const char HEX[] = "0123456789abcdef";
    for (unsigned int i = 0; i < 16; ++i) {
        // The high half of the byte comes first: 0xC4 becomes "c4".
        digest[2 * i] = HEX[md[i] >> 4];
        digest[2 * i + 1] = HEX[md[i] & 0xF];
    }
    digest[32] = '\0';
    return true;
}
