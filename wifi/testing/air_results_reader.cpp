/*
 * Turns one text line into either a scan result or a closing verdict. Both entry points first
 * split the line into words, and the small readers then convert one word each and return false on
 * the first thing they refuse. Nothing is allocated for the result until every word has passed, so
 * a refused line leaves the caller nothing to free.
 */
#include "wifi/testing/air_results_reader.h"

#include "wifi/helpers/text/hex_text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Only the space separates words, and a run of spaces yields no empty word. Reading is bounded by
// length, so the line needs no terminating NUL.
std::vector<std::string> words_of(const char* line, size_t length) {
    std::vector<std::string> words;
    size_t position = 0;
    while (position < length) {
        while (position < length && line[position] == ' ')
            ++position;
        size_t start = position;
        while (position < length && line[position] != ' ')
            ++position;
        if (position > start) words.emplace_back(line + start, position - start);
    }
    return words;
}

bool read_number(const std::string& text, long long low, long long high, long long* value) {
    // Twenty characters fit the longest 64-bit value, -9223372036854775808.
    if (text.empty() || text.size() > 20) return false;
    char* end = nullptr;
    errno = 0;
    long long number = strtoll(text.c_str(), &end, 10);
    if (*end || errno || number < low || number > high) return false;
    *value = number;
    return true;
}

bool read_unsigned64(const std::string& text, uint64_t* value) {
    // The first character must be a digit because strtoull accepts a minus sign and would turn
    // "-1" into 18446744073709551615.
    if (text.empty() || text.size() > 20 || text[0] < '0' || text[0] > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long long number = strtoull(text.c_str(), &end, 10);
    if (*end || errno) return false;
    *value = number;
    return true;
}

bool read_hex16(const std::string& text, uint16_t* value) {
    if (text.empty() || text.size() > 4) return false;
    char* end = nullptr;
    unsigned long number = strtoul(text.c_str(), &end, 16);
    if (*end) return false;
    *value = uint16_t(number);
    return true;
}

// Hex elements, or "-" for none.
bool read_elements(const std::string& text, std::vector<uint8_t>* bytes, bool* present) {
    bytes->clear();
    *present = text != "-";
    if (!*present) return true;
    // Two digits make one byte, so "dd04" gives two bytes and "dd0" is refused.
    if (text.size() % 2) return false;
    bytes->resize(text.size() / 2);
    return hex_parse_bytes(text.c_str(), bytes->data(), bytes->size()) == 0;
}

} // namespace

ScanResult* air_results_line_parse(const char* line, size_t length) {
    std::vector<std::string> w = words_of(line, length);
    if (w.size() < 10 || w.size() > 11 || w[0] != "bss") return nullptr;
    if (w.size() == 11 && w[10] != "associated") return nullptr;
    uint8_t bssid[6];
    long long freq = 0, dbm = 0, age = 0, beacon_int = 0;
    uint64_t tsf = 0;
    uint16_t caps = 0;
    std::vector<uint8_t> probe, beacon;
    bool has_probe = false, has_beacon = false;
    if (w[1].size() != 17 || mac_addr_parse(w[1].c_str(), bssid) < 0 ||
        !read_number(w[2], 1, INT_MAX, &freq) || !read_number(w[3], INT_MIN, INT_MAX, &dbm) ||
        !read_unsigned64(w[4], &tsf) || !read_number(w[5], 0, UINT32_MAX, &age) ||
        !read_number(w[6], 0, UINT16_MAX, &beacon_int) || !read_hex16(w[7], &caps) ||
        !read_elements(w[8], &probe, &has_probe) || !read_elements(w[9], &beacon, &has_beacon))
        return nullptr;
    // The Probe Response elements, or the only set heard, come first.
    const std::vector<uint8_t>& first = has_probe ? probe : beacon;
    // With only Beacon elements heard, they are already the first set. Leaving second null then
    // keeps them from being copied and counted twice. With "-" for both, first is the empty beacon
    // vector and both lengths are 0.
    const std::vector<uint8_t>* second = has_probe && has_beacon ? &beacon : nullptr;
    size_t second_length = second ? second->size() : 0;
    // Record and elements share one block, so a single free() releases them; calloc leaves fields
    // not set below at zero.
    auto* result =
        static_cast<ScanResult*>(calloc(1, sizeof(ScanResult) + first.size() + second_length));
    if (!result) return nullptr;
    result->flags = SCAN_LEVEL_DBM | SCAN_NOISE_INVALID | (w.size() == 11 ? SCAN_ASSOCIATED : 0);
    memcpy(result->bssid, bssid, 6);
    result->freq = int32_t(freq);
    result->level = int32_t(dbm);
    result->tsf = tsf;
    result->age = uint32_t(age);
    result->beacon_int = uint16_t(beacon_int);
    result->caps = caps;
    result->ie_len = first.size();
    result->beacon_ie_len = second_length;
    auto* elements = reinterpret_cast<uint8_t*>(result + 1);
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!first.empty()) memcpy(elements, first.data(), first.size());
    if (second_length) memcpy(elements + first.size(), second->data(), second_length);
    return result;
}

// Writes *next only for a valid "next N": "next 5" stores 5 and returns 0, while "next -1" returns
// -1 and leaves it untouched.
int air_results_closing_parse(const char* line, size_t length, size_t* next) {
    std::vector<std::string> w = words_of(line, length);
    if (w.size() == 1 && w[0] == "end") return 1;
    long long value = 0;
    if (w.size() == 2 && w[0] == "next" && read_number(w[1], 0, INT_MAX, &value)) {
        *next = size_t(value);
        return 0;
    }
    return -1;
}
