// The value of one hexadecimal digit: the one reader of hex digits for every floor, from the
// board's text wires (simair's answers) up to core's codecs.
#pragma once

// The value of a hexadecimal digit (0-9, a-f, A-F): 0-15, -1 for any other character.
inline int hex_digit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
