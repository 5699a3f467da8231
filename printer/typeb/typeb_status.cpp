/*
 * Picks fields out of a printer's semicolon-separated status text and turns them into flag bits, a
 * packed word, names, capacities and a card number. The lookups chain small helpers: field cuts
 * out a value, entry takes one item of its comma list, and hex_number reads its digits. These work
 * on views into the caller's text and copy nothing. A missing field comes out as an empty view and
 * then as a negative number, which the later functions have to allow for.
 */
#include "printer/typeb/typeb_status.h"

#include "core/text_codecs.h"
#include "printer/port/peripheral_io.h"

#include <cstring>
#include <string_view>

namespace {

// The value of a field: from after "NAME:" to the next ';' or the end; empty when missing.
std::string_view field(std::string_view text, const char* name) {
    size_t at = text.find(name);
    if (at == std::string_view::npos) return {};
    std::string_view value = text.substr(at + strlen(name));
    return value.substr(0, value.find(';'));
}

// A hex number of at most `digits` digits at the start of the value; -1 when none.
int hex_number(std::string_view value, size_t digits) {
    int number = -1;
    for (size_t n = 0; n < value.size() && n < digits; ++n) {
        int digit = hex_digit(value[n]);
        if (digit < 0) break;
        // The -1 start value doubles as the "no digit yet" mark, so the first digit replaces it
        // instead of being added to it. "0A" gives 10, and "4;" stops at 4.
        number = (number < 0 ? 0 : number * 16) + digit;
    }
    return number;
}

// Entry n (0 first) of a comma-separated value.
std::string_view entry(std::string_view value, int n) {
    for (int index = 0; index < n; ++index) {
        size_t comma = value.find(',');
        if (comma == std::string_view::npos) return {};
        // Dropping one item and its comma per round leaves entry n in front: for "0205,0603" and n
        // = 1 that is "0603".
        value.remove_prefix(comma + 1);
    }
    return value.substr(0, value.find(','));
}

const char* const INPUT_NAMES[] = {
    "Unknown",           "Auto sheet feeder", "Sheet feeder bin 1", "Sheet feeder bin 1",
    "Sheet feeder bin 2", "Sheet feeder bin 2", "Sheet feeder bin 3", "Sheet feeder bin 3",
    "Manual feed front", "Manual feed rear",  "Manual",             "Tractor front",
    "Tractor rear",      "Tractor",           "Roll",
};

const char* const STATUS_NAMES[] = {
    "error", "self printing", "busy", "waiting", "idle", "pause", "reserved", "cleaning",
    "factory defaults", "motor excitation", "shutdown",
};

} // namespace

TypeBStatus typeb_status_parse(const char* text, size_t length) {
    // strnlen ends the text at a NUL, so length may be the size of a larger buffer.
    std::string_view all(text, strnlen(text, length));
    TypeBStatus status;
    status.st = hex_number(field(all, "ST:"), 2);
    status.er = hex_number(field(all, "ER:"), 2);
    std::string_view wr = field(all, "WR:");
    status.wr_first = hex_number(entry(wr, 0), 2);
    status.wr_second = hex_number(entry(wr, 1), 2);
    return status;
}

uint32_t typeb_status_flags(const TypeBStatus& s) {
    uint32_t flags = 0;
    // A missing ER is -1 and so differs from 1: ST 0 without an ER field counts as offline.
    if (s.st == 5 || (s.st == 0 && s.er != 1)) flags |= PRT_OFFLINE;
    if (s.er == 4) flags |= PRT_PAPER_JAM;
    if (s.er == 2) flags |= PRT_COVER_OPEN;
    if (s.er == 6) flags |= PRT_PAPER_EMPTY;
    if (s.wr_first == 0 && s.wr_second == 1) flags |= PRT_PAPER_LOW;
    return flags;
}

uint32_t typeb_status_summary(const TypeBStatus& s) {
    // ST 4, ER 6 and WR 0,1 pack to 0x00010604. The unsigned result keeps the shift by 24 well
    // defined for 255.
    auto byte = [](int value) { return uint32_t(value < 0 ? 255 : value & 0xFF); };
    return byte(s.st) | byte(s.er) << 8 | byte(s.wr_second) << 16 | byte(s.wr_first) << 24;
}

const char* typeb_status_name(const TypeBStatus& s) {
    if (s.st < 0) return "unknown";
    // Two hex digits can reach 255, far past the table, hence the bound.
    if (s.st < int(sizeof STATUS_NAMES / sizeof STATUS_NAMES[0])) return STATUS_NAMES[s.st];
    return "unexpected";
}

int typeb_input_index(const char* text, size_t length, int n) {
    std::string_view value = entry(field(std::string_view(text, strnlen(text, length)), "IG:"), n);
    if (value.size() < 2) return -1;
    return hex_number(value, 2);
}

int typeb_input_capacity(const char* text, size_t length, int n) {
    std::string_view value = entry(field(std::string_view(text, strnlen(text, length)), "IG:"), n);
    // Four characters are needed because the capacity follows the two index digits: "0205" is
    // index 2 with capacity 5000.
    if (value.size() < 4) return -2;
    int number = hex_number(value.substr(2), 2);
    return number < 0 ? -2 : number * 1000;
}

const char* typeb_input_name(int index) {
    if (index < 0 || index >= int(sizeof INPUT_NAMES / sizeof INPUT_NAMES[0])) return "Unknown";
    return INPUT_NAMES[index];
}

bool typeb_card_number(const char* text, size_t length, uint32_t* number) {
    std::string_view value = field(std::string_view(text, strnlen(text, length)), "CD:");
    if (value.size() < 11 + 8 || value[0] != '0' || (value[1] != '1' && value[1] != '2'))
        return false;
    uint32_t result = 0;
    // Each of the eight characters must be a hex digit; otherwise number stays unchanged.
    for (size_t n = 11; n < 19; ++n) {
        int digit = hex_digit(value[n]);
        if (digit < 0) return false;
        result = result << 4 | uint32_t(digit);
    }
    *number = result;
    return true;
}

// The bits are tested independently, so several flags can result: 0x82 gives offline and paper
// low.
uint32_t typeb_error_state_flags(uint8_t state) {
    uint32_t flags = 0;
    if (state & 0x02) flags |= PRT_OFFLINE;
    if (state & 0x04) flags |= PRT_PAPER_JAM;
    if (state & 0x08) flags |= PRT_COVER_OPEN;
    if (state & 0x40) flags |= PRT_PAPER_EMPTY;
    if (state & 0x80) flags |= PRT_PAPER_LOW;
    return flags;
}
