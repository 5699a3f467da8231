// Escaped text: bytes (SSIDs, peer strings) as printable text and back, the single-quote
// escaping of configuration texts, and bounded formatting.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Bytes as printable text: '"' and '\' get a backslash, ESC, LF, CR and TAB become \e, \n, \r
// and \t, bytes 32..126 stay, every other byte becomes "\xhh". Stops before a byte when
// fewer than 5 bytes of the buffer remain; always NUL-terminated (size > 0). Returns the
// length.
size_t text_escape_printf(char* out, size_t size, const uint8_t* bytes, size_t n);

// The inverse: \\, \", \n, \r, \t, \e, \x with one or two hex digits (none: nothing), and a
// backslash with one to three octal digits give their byte; a backslash before any other
// character is dropped. Output stops when only the terminator's byte is left; NUL-terminated
// when room remains. Returns the decoded length.
size_t text_unescape_printf(uint8_t* out, size_t size, const char* text);

// text_escape_printf of an SSID into one static buffer that the next call overwrites; an
// empty text for nullptr.
const char* ssid_to_text(const uint8_t* ssid, size_t length);

// A copy with a backslash before every single quote and every backslash (length 0: the
// whole NUL-terminated text). The output length, or 0 when it does not fit or an argument
// is missing.
size_t text_escape_quotes(const char* text, size_t length, char* out, size_t size);

// Skips one leading single quote; a backslash takes the next character literally; an
// unescaped single quote ends the text. The length, or 0 when the output is full or the text
// ends in a lone backslash.
size_t text_unescape_quotes(const char* text, char* out, size_t size);

// vsnprintf into the buffer: the characters written (at most size - 1), 0 for size 0 or a
// formatting error.
size_t text_format_bounded(char* out, size_t size, const char* format, va_list arguments);
