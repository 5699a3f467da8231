/*
 * Turns pieces of a control command's text into numbers, addresses and option values. Two readers
 * consume digits at the head of the text and report where they stopped; the whole-value forms add
 * the check that a blank or the end follows. The option readers first locate the key, then hand
 * the position after it to those forms, so a missing option and a malformed one stay distinct. No
 * state is kept between calls, and only the blank cutter writes into the text it is given.
 */
#include "wifi/supplicant/cmd_parse/ctrl_arg_parse.h"

#include "wifi/helpers/text/hex_text.h"

#include <climits>
#include <cstring>

bool ctrl_read_decimal(const char* text, int* value, const char** end) {
    const char* position = text;
    bool negative = *position == '-';
    if (negative) position++;
    if (*position < '0' || *position > '9') return false;
    // Accumulate towards the negative side, which holds INT_MIN as well.
    long long magnitude = 0;
    while (*position >= '0' && *position <= '9') {
        magnitude = magnitude * 10 + (*position - '0');
        // Tested after each digit, so a long run of digits is refused before the accumulator can
        // overflow. The bound is one above INT_MAX: 2147483648 passes here for the sake of
        // INT_MIN, and the check after the loop refuses it without a minus sign.
        if (magnitude > static_cast<long long>(INT_MAX) + 1) return false;
        position++;
    }
    if (!negative && magnitude > INT_MAX) return false;
    *value = static_cast<int>(negative ? -magnitude : magnitude);
    if (end) *end = position;
    return true;
}

bool ctrl_decimal_value(const char* text, int* value) {
    const char* end = nullptr;
    int read = 0;
    // Reads into a local first, so "12x" fails without touching the caller's value.
    if (!ctrl_read_decimal(text, &read, &end) || !ctrl_value_end(*end)) return false;
    *value = read;
    return true;
}

bool ctrl_read_hex(const char* text, uint64_t limit, uint64_t* value, const char** end) {
    const char* position = text;
    if (hex_digit(*position) < 0) return false;
    uint64_t result = 0;
    for (int digit; (digit = hex_digit(*position)) >= 0; position++) {
        // Both checks compare before computing, so nothing wraps even at a limit of UINT64_MAX.
        // With limit 20, "15" gets past this one (1 is not above 20 / 16), becomes 16, and then
        // fails because 5 exceeds the remaining 4.
        if (result > limit / 16) return false;
        result *= 16;
        if (static_cast<uint64_t>(digit) > limit - result) return false;
        result += static_cast<uint64_t>(digit);
    }
    *value = result;
    if (end) *end = position;
    return true;
}

bool ctrl_hex_value(const char* text, uint64_t limit, uint64_t* value) {
    const char* end = nullptr;
    uint64_t read = 0;
    if (!ctrl_read_hex(text, limit, &read, &end) || !ctrl_value_end(*end)) return false;
    *value = read;
    return true;
}

int ctrl_leading_count(const char* argument, int* value) {
    *value = 0;
    if (!argument) return 0;
    while (*argument == ' ')
        argument++;
    // Text that starts with something else, "-5" included, counts as no count given and leaves 0,
    // whereas "30x" is an error.
    if (*argument < '0' || *argument > '9') return 0;
    return ctrl_decimal_value(argument, value) ? 0 : -1;
}

const char* ctrl_option_after(const char* text, const char* key, const char* stop) {
    size_t key_length = strlen(key);
    size_t length = stop ? static_cast<size_t>(stop - text) : strlen(text);
    // A plain substring search, so a key also matches inside a longer word unless it carries its
    // own leading blank. The stop bounds the key alone, not the value behind it.
    const void* found = memmem(text, length, key, key_length);
    return found ? static_cast<const char*>(found) + key_length : nullptr;
}

int ctrl_addr_value(const char* text, uint8_t address[6]) {
    // Six hex pairs and five colons make 17 characters; the length test comes first so that index
    // 17 is within the text or its NUL.
    if (strnlen(text, 17) < 17 || !ctrl_value_end(text[17])) return -1;
    return mac_addr_parse(text, address);
}

int ctrl_addr_then_rest(char* argument, uint8_t address[6], char** rest) {
    if (!argument || ctrl_addr_value(argument, address) != 0) return -1;
    *rest = argument[17] == ' ' ? argument + 18 : nullptr;
    return 0;
}

char* ctrl_cut_at_blank(char* text) {
    char* blank = strchr(text, ' ');
    if (!blank) return nullptr;
    *blank = '\0';
    return blank + 1;
}

OptionRead ctrl_option_decimal(const char* text, const char* key, int* value, const char* stop) {
    const char* position = ctrl_option_after(text, key, stop);
    if (!position) return OptionRead::Absent;
    return ctrl_decimal_value(position, value) ? OptionRead::Taken : OptionRead::Bad;
}

OptionRead ctrl_option_hex(const char* text, const char* key, uint64_t limit, uint64_t* value,
                           const char* stop) {
    const char* position = ctrl_option_after(text, key, stop);
    if (!position) return OptionRead::Absent;
    return ctrl_hex_value(position, limit, value) ? OptionRead::Taken : OptionRead::Bad;
}

OptionRead ctrl_option_addr(const char* text, const char* key, uint8_t address[6],
                            const char* stop) {
    const char* position = ctrl_option_after(text, key, stop);
    if (!position) return OptionRead::Absent;
    return ctrl_addr_value(position, address) == 0 ? OptionRead::Taken : OptionRead::Bad;
}

int ctrl_blank_separated_numbers(const char* text, int* values, size_t most, size_t* count) {
    *count = 0;
    if (!text) return 0;
    for (;;) {
        while (*text == ' ')
            text++;
        if (*text == '\0') return 0;
        // Tested only once another value is present, so "1 2 " fits a most of 2 while "1 2 3"
        // fails, with the first two already stored.
        if (*count == most) return -1;
        const char* end = nullptr;
        if (!ctrl_read_decimal(text, &values[*count], &end) || !ctrl_value_end(*end)) return -1;
        ++*count;
        text = end;
    }
}
