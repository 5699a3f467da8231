// The small readers that the control commands' parsers share: numbers, hex values, options
// found inside an argument, and a peer address at the head of an argument.
//
// A value stands alone: it runs to the next blank or to the end of the text, and a value that
// is not wholly a number refuses the request (where the C library would have read "x" as 0).
#pragma once

#include <cstddef>
#include <cstdint>

// True for the end of the text or a blank: where a value may end.
inline bool ctrl_value_end(char c) {
    return c == '\0' || c == ' ';
}

// A decimal int at the head of the text: an optional '-' and at least one digit, within the
// range of int. *end (when given) is set past the digits. false, value untouched, when there is
// no digit or the number does not fit.
bool ctrl_read_decimal(const char* text, int* value, const char** end = nullptr);

// A decimal int that makes up the whole value (it ends at a blank or the end of the text).
bool ctrl_decimal_value(const char* text, int* value);

// Hex digits (at least one, no "0x") at the head of the text, whose value is at most the limit.
// *end (when given) is set past the digits. false, value untouched, otherwise.
bool ctrl_read_hex(const char* text, uint64_t limit, uint64_t* value, const char** end = nullptr);

// A hex value of at most the limit that makes up the whole value (ends at a blank or the end).
bool ctrl_hex_value(const char* text, uint64_t limit, uint64_t* value);

// An optional count of seconds at the head of an argument (leading blanks skipped): 0 when the
// argument is absent or does not begin with a digit; otherwise the digits must make up the whole
// value and fit an int. 0, or -1.
int ctrl_leading_count(const char* argument, int* value);

// The first occurrence of the key in the text before stop (nullptr: the whole text), as the
// position right after the key; nullptr when it does not occur.
const char* ctrl_option_after(const char* text, const char* key, const char* stop = nullptr);

// Whether the key occurs in the text before stop (nullptr: the whole text).
inline bool ctrl_has_option(const char* text, const char* key, const char* stop = nullptr) {
    return ctrl_option_after(text, key, stop) != nullptr;
}

// How an option searched for in a text was read.
enum class OptionRead { Absent, Taken, Bad };

// The decimal value (a whole value) right after the first occurrence of the key before stop
// (nullptr: anywhere).
OptionRead ctrl_option_decimal(const char* text, const char* key, int* value,
                               const char* stop = nullptr);

// The hex value of at most the limit (a whole value) right after the first occurrence of the
// key before stop.
OptionRead ctrl_option_hex(const char* text, const char* key, uint64_t limit, uint64_t* value,
                           const char* stop = nullptr);

// The address (a whole value) right after the first occurrence of the key before stop.
OptionRead ctrl_option_addr(const char* text, const char* key, uint8_t address[6],
                            const char* stop = nullptr);

// Up to `most` decimal numbers separated by blanks (runs of blanks, leading and trailing ones
// too). 0 with *count of them (0 for a nullptr or empty text), or -1 for a value that is not a
// number or one number too many.
int ctrl_blank_separated_numbers(const char* text, int* values, size_t most, size_t* count);

// A MAC address that is a whole value: six hex pairs joined by ':', then a blank or the end.
// 0, or -1.
int ctrl_addr_value(const char* text, uint8_t address[6]);

// A MAC address at the head of an argument, followed by the end or by a blank and more text.
// *rest is the text after that blank, or nullptr when the argument ends with the address.
// 0, or -1 (also for a nullptr argument).
int ctrl_addr_then_rest(char* argument, uint8_t address[6], char** rest);

// Cuts the text at its first blank: the blank becomes a NUL and the text after it is returned;
// nullptr when the text holds no blank.
char* ctrl_cut_at_blank(char* text);
