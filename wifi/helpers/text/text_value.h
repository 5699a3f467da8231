// Configuration values and SSIDs in their text forms, byte-class tests, and tokenising.
#pragma once

#include <cstddef>
#include <cstdint>

// A configuration value in one of three forms:
//  "text"     the value runs to the last double quote, which must end the text (quotes
//             inside stay part of the value; no escapes);
//  P"text"    the same quoting, the content decoded by text_unescape_printf;
//  hex        an even number of hex digits (empty text: empty value).
// A new heap block (free with free()) with a NUL behind the value, and its length; nullptr
// for an unterminated quote, characters after the closing quote, an odd hex length, a
// non-hex digit or no memory.
char* text_value_parse(const char* text, size_t* length);

// An SSID from a command argument: a quoted text is cut after its closing quote, anything
// else at the first blank, then parsed by text_value_parse. 0 when a non-empty SSID of at
// most 32 bytes was stored; otherwise -1 and *length 0.
int ssid_parse_text(const char* text, uint8_t* ssid, size_t* length);

// True when the text holds a line feed or a carriage return.
bool text_has_line_break(const char* text);

// True when a byte lies outside 32..126.
bool bytes_have_nonprintable(const uint8_t* bytes, size_t n);

// True when a byte is 0..31 or 127.
bool bytes_have_control_char(const uint8_t* bytes, size_t n);

// True for 1..31.
bool char_is_control(uint8_t c);

// A new NUL-terminated copy of n bytes (free with free()); nullptr for nullptr or no memory.
char* bytes_to_cstring(const uint8_t* bytes, size_t n);

// Zeroes n bytes of out and copies a, then b, cut at n. The bytes written.
size_t bytes_concat_bounded(uint8_t* out, size_t n, const uint8_t* a, size_t a_length,
                            const uint8_t* b, size_t b_length);

// True when the text starts with the prefix.
bool str_has_prefix(const char* text, const char* prefix);

// The next token of text after skipping delimiters, with *position (nullptr at the start)
// moved to the delimiter or end after it; the text is unchanged. nullptr at the end.
const char* str_next_token(const char* text, const char* delimiters, const char** position);

// str_next_token, then, when not at the end, a NUL over the delimiter and *position past it.
char* text_split_token(char* text, const char* delimiters, char** position);
