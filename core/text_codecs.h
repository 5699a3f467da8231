// Text codecs that several floors share: hexadecimal digits, base64 (the mails, HTTP Basic
// credentials), URL decoding (queries and forms) and lists of decimal numbers (the label
// printer's entry lists).
#pragma once

#include "board/hex_digit.h" // hex_digit

// The standard base64 alphabet (RFC 4648): the digit of each value 0-63.
inline constexpr char BASE64_ALPHABET[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit of the standard alphabet (RFC 4648): 0-63, -1 for any other
// character ('=' among them).
int base64_digit(unsigned char c);

// RFC 4648 base64 of a NUL-terminated text into buffer[0..n): a CR LF after every 60
// output characters (also after a last group that completes a line); stops when fewer than
// four characters of room are left. The output is NUL-terminated; returns its length.
int base64_encode(const char* text, char* buffer, int n);

// RFC 4648 base64 decoding up to the first character outside the alphabet ('=' and the
// end of the text included), at most size - 1 bytes; the output is NUL-terminated. Returns
// the byte count.
int base64_decode(const char* text, char* buffer, int size);

// In place: '+' becomes a blank and "%" with two following characters one byte (each
// character counts 0-9 for a digit, 10-15 for a-f or A-F, 0 for anything else). A '%' with
// fewer than two characters behind it ends the text there.
void url_decode(char* text);

// 1 when the decimal number n occurs in a text of decimal numbers separated by commas.
int num_in_list(const char* list, int n);
