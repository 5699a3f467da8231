/*
 * Turns one line of blank-separated words into an AirAssocLine: a kind, a peer address and,
 * depending on the kind, a code, a frequency or element bytes. The FORMS table ties each first
 * word to its kind and exact word count; one function only looks a word up there, the other parses
 * the whole line against it. A failed parse may leave the output partly filled, so it is to be
 * used only after true.
 */
#include "wifi/testing/air_assoc_reader.h"

#include "wifi/helpers/text/hex_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Has to be at least the largest count in FORMS, now the 6 of "assoc", or split would refuse that
// form.
constexpr size_t MAX_WORDS = 6;

struct Form {
    const char* word;
    AirAssocKind kind;
    size_t words; // with the first
};

constexpr Form FORMS[] = {
    {"auth", AirAssocKind::Auth, 4},
    {"auth-timeout", AirAssocKind::AuthTimeout, 2},
    {"assoc", AirAssocKind::Assoc, 6},
    {"assoc-reject", AirAssocKind::AssocReject, 4},
    {"assoc-timeout", AirAssocKind::AssocTimeout, 2},
    {"deauth", AirAssocKind::Deauth, 3},
    {"disassoc", AirAssocKind::Disassoc, 3},
};

// Splits at single blanks; false for more words than the forms have, or empty ones.
bool split(const char* line, size_t length, std::string* words, size_t* count) {
    *count = 0;
    size_t start = 0;
    // Running to length itself closes the last word. A leading, trailing or doubled blank gives an
    // empty word and is refused, as is an empty line.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length && line[i] != ' ') continue;
        if (i == start || *count == MAX_WORDS) return false;
        words[(*count)++].assign(line + start, i - start);
        start = i + 1;
    }
    return true;
}

bool read_number(const std::string& text, long low, long high, long* value) {
    // The first character must be a digit because strtol would also take blanks or a sign.
    if (text.empty() || text.size() > 10 || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(text.c_str(), &end, 10);
    if (*end || errno || number < low || number > high) return false;
    *value = number;
    return true;
}

bool read_hex(const std::string& text, std::vector<uint8_t>* bytes) {
    bytes->clear();
    // A lone dash stands for no bytes, since split allows no empty word.
    if (text == "-") return true;
    if (text.size() % 2) return false;
    bytes->resize(text.size() / 2);
    return hex_parse_bytes(text.c_str(), bytes->data(), bytes->size()) == 0;
}

} // namespace

bool air_assoc_line_word(const char* word, size_t length) {
    for (const Form& form : FORMS)
        if (strlen(form.word) == length && memcmp(form.word, word, length) == 0) return true;
    return false;
}

bool air_assoc_line_parse(const char* line, size_t length, AirAssocLine* out) {
    std::string words[MAX_WORDS];
    size_t count = 0;
    if (!split(line, length, words, &count)) return false;
    const Form* form = nullptr;
    for (const Form& each : FORMS)
        if (words[0] == each.word) form = &each;
    if (!form || count != form->words || words[1].size() != 17 ||
        mac_addr_parse(words[1].c_str(), out->peer) < 0)
        return false;
    out->kind = form->kind;
    long number = 0;
    switch (form->kind) {
    case AirAssocKind::Auth:
    case AirAssocKind::AssocReject:
        if (!read_number(words[2], 0, 0xffff, &number) || !read_hex(words[3], &out->ies))
            return false;
        out->code = uint16_t(number);
        return true;
    case AirAssocKind::Assoc:
        if (!read_number(words[2], 1, 100000, &number) || !read_hex(words[3], &out->req_ies) ||
            !read_hex(words[4], &out->ies) || !read_hex(words[5], &out->beacon_ies))
            return false;
        out->freq = int(number);
        return true;
    case AirAssocKind::Deauth:
    case AirAssocKind::Disassoc:
        if (!read_number(words[2], 0, 0xffff, &number)) return false;
        out->code = uint16_t(number);
        return true;
    // The two timeout forms carry nothing beyond the address.
    default:
        return true;
    }
}
