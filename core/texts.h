// Localised texts: every text shown to people (web pages, status pages, mails, SNMP display
// strings) by id, in the current language, as UTF-8 or converted to Latin-1 or HP Roman-8
// for output to a printer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/text_table.h"

// The forms text_by_id can give.
enum TextMode {
    TEXT_UTF8 = 0,   // the text itself
    TEXT_LATIN1 = 1, // converted into the conversion buffer
    TEXT_ROMAN8 = 2, // converted into the conversion buffer
};

// Size of the one conversion buffer, the terminator included.
constexpr size_t TEXT_CONVERSION_SIZE = 1024;

// The text of id in the current language (the English text where the language has none;
// "idOverrun" for an id outside the table). Mode TEXT_LATIN1 or TEXT_ROMAN8 converts it
// into the conversion buffer, at most max_characters characters when that is above 0; the
// result then stays valid until the next conversion. Other modes return the UTF-8 text
// (max_characters is not applied).
const char* text_by_id(int id, int mode = TEXT_UTF8, int max_characters = -1);

// Converts a UTF-8 text into the conversion buffer as Latin-1 (TEXT_LATIN1) or HP Roman-8
// (TEXT_ROMAN8), at most max_characters characters when that is above 0 and never more
// than the buffer holds. A character beyond U+07FF gives "?" and ends the text; a byte that
// starts no character ends it. The result stays valid until the next conversion.
const char* text_convert(const char* utf8, int mode, int max_characters);

// "Bidirectional" and "Unidirectional" in the current language.
const char* text_bidirectional();
const char* text_unidirectional();

// Maps the language code rows to the columns and makes the parameter `language` the current
// language (English when it names no column). Called by main after the printer ports.
void language_init();

// Selects the language of the first mapped code row whose code equals the first two
// characters of code. Returns the code of the language current before, nullptr when that
// language has no code row (before language_init). An unknown or unmapped code (also
// nullptr) leaves the language unchanged.
const char* language_select(const char* code);

// The code of the current language, or "" before language_init.
const char* language_code();

// The column index of the current language (0 = English).
int language_current();

// The code of a column ("en", "de" ... "kr"); "" outside 0..LANGUAGE_COUNT-1.
const char* language_column_code(int column);

// 1 when the first two characters of the text are one of the ten column codes, else 0.
int language_code_valid(const char* text);

// The first position in text where pattern occurs, letters A-Z compared without regard to
// case and every other byte exactly; nullptr when it does not occur; text for an empty
// pattern.
const char* find_nocase(const char* text, const char* pattern);

// The length in bytes of a zero-terminated text of 16-bit characters, without the
// terminator.
size_t ucs2_bytes(const uint16_t* text);
