#include "core/texts.h"

#include "core/param_block.h"

#include <cstring>

namespace {

constexpr const TextColumn* COLUMNS[LANGUAGE_COUNT] = {
    &TEXTS_EN, &TEXTS_DE, &TEXTS_FR, &TEXTS_ES, &TEXTS_IT,
    &TEXTS_PT, &TEXTS_JP, &TEXTS_CN, &TEXTS_ZH, &TEXTS_KR,
};
constexpr const char* COLUMN_CODES[LANGUAGE_COUNT] = {"en", "de", "fr", "es", "it",
                                                      "pt", "jp", "cn", "zh", "kr"};

// The language codes other modules speak; only the rows whose code is a column code can be
// selected. "ja" is not one: the Japanese column goes by "jp".
struct CodeRow {
    int column;
    const char* code;
};
CodeRow code_rows[] = {
    {-1, ""},   {-1, "en"}, {-1, "fr"}, {-1, "de"}, {-1, "es"}, {-1, "it"}, {-1, "sv"},
    {-1, "da"}, {-1, "no"}, {-1, "nl"}, {-1, "fi"}, {-1, "ja"}, {-1, "pt"}, {-1, "pl"},
    {-1, "tr"}, {-1, "??"}, {-1, "zh"}, {-1, "cn"}, {-1, "ru"}, {-1, "cs"}, {-1, "hu"},
    {-1, "kr"}, {-1, "th"}, {-1, "iw"}, {-1, "??"}, {-1, "en"}, {-1, "??"}, {-1, "jp"},
};

int current_column = 0;
char conversion[TEXT_CONVERSION_SIZE];

// HP Roman-8 for Latin-1 0xA0..0xFF. The characters Roman-8 lacks give 0xFF, except the
// soft hyphen (0xF6, Roman-8's dash) and the multiplication sign (the letter x); the pound
// sign takes 0xAF and the no-break space 0xFF, as the printers expect them.
constexpr unsigned char ROMAN8[96] = {
    0xFF, 0xB8, 0xBF, 0xAF, 0xBA, 0xBC, 0xFF, 0xBD, 0xAB, 0xFF, 0xF9, 0xFB, 0xFF, 0xF6, 0xFF, 0xB0,
    0xB3, 0xFE, 0xFF, 0xFF, 0xA8, 0xF3, 0xF4, 0xF2, 0xFF, 0xFF, 0xFA, 0xFD, 0xF7, 0xF8, 0xF5, 0xB9,
    0xA1, 0xE0, 0xA2, 0xE1, 0xD8, 0xD0, 0xD3, 0xB4, 0xA3, 0xDC, 0xA4, 0xA5, 0xE6, 0xE5, 0xA6, 0xA7,
    0xE3, 0xB6, 0xE8, 0xE7, 0xDF, 0xE9, 0xDA, 0x78, 0xD2, 0xAD, 0xED, 0xAE, 0xDB, 0xB1, 0xF0, 0xDE,
    0xC8, 0xC4, 0xC0, 0xE2, 0xCC, 0xD4, 0xD7, 0xB5, 0xC9, 0xC5, 0xC1, 0xCD, 0xD9, 0xD5, 0xD1, 0xDD,
    0xE4, 0xB7, 0xCA, 0xC6, 0xC2, 0xEA, 0xCE, 0xFF, 0xD6, 0xCB, 0xC7, 0xC3, 0xCF, 0xB2, 0xF1, 0xEF,
};

bool same_code(const char* a, const char* b) {
    return strncmp(a, b, 2) == 0;
}

// Converts UTF-8 into a single-byte form: two-byte sequences keep the low 8 bits of their
// code point (mapped to Roman-8 when asked); a longer sequence gives "?" and ends the text,
// as does any byte that does not start a character.
const char* convert_into_buffer(const char* source, int mode, int max_characters) {
    memset(conversion, 0, sizeof conversion);
    // One byte stays for the terminator.
    size_t limit = sizeof conversion - 1;
    if (max_characters > 0 && size_t(max_characters) < limit) limit = size_t(max_characters);
    const auto* in = reinterpret_cast<const unsigned char*>(source);
    size_t out = 0;
    while (*in && out < limit) {
        unsigned char lead = *in;
        if (lead < 0x80) {
            conversion[out++] = char(lead);
            ++in;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            unsigned char next = in[1];
            if (next < 0x80 || next > 0xBF) break;
            unsigned char byte = uint8_t((lead << 6) | (next & 0x3F));
            if (mode == TEXT_ROMAN8 && byte >= 0xA0) byte = ROMAN8[byte - 0xA0];
            conversion[out++] = char(byte);
            in += 2;
        } else if (lead >= 0xE0 && lead <= 0xF7) {
            conversion[out++] = '?';
            break;
        } else {
            break;
        }
    }
    conversion[out] = '\0';
    return conversion;
}

} // namespace

const char* text_by_id(int id, int mode, int max_characters) {
    const char* text = "idOverrun";
    if (id >= 0 && id < TEXT_COUNT) {
        text = (*COLUMNS[current_column])[size_t(id)];
        if (text == nullptr || *text == '\0') text = TEXTS_EN[size_t(id)];
    }
    if (mode == TEXT_LATIN1 || mode == TEXT_ROMAN8)
        return convert_into_buffer(text, mode, max_characters);
    return text;
}

const char* text_convert(const char* utf8, int mode, int max_characters) {
    return convert_into_buffer(utf8 ? utf8 : "", mode, max_characters);
}

const char* text_bidirectional() {
    return text_by_id(463);
}
const char* text_unidirectional() {
    return text_by_id(464);
}

void language_init() {
    for (CodeRow& row : code_rows) {
        row.column = -1;
        for (int column = 0; column < LANGUAGE_COUNT; ++column)
            if (strcmp(row.code, COLUMN_CODES[column]) == 0) row.column = column;
    }
    current_column = 0;
    const char* wanted = param_block.language ? param_block.language : "";
    for (int column = 0; column < LANGUAGE_COUNT; ++column) {
        if (strcmp(wanted, COLUMN_CODES[column]) == 0) {
            current_column = column;
            break;
        }
    }
}

const char* language_code() {
    for (const CodeRow& row : code_rows)
        if (row.column == current_column) return row.code;
    return "";
}

const char* language_select(const char* code) {
    const char* previous = nullptr;
    for (const CodeRow& row : code_rows) {
        if (row.column == current_column) {
            previous = row.code;
            break;
        }
    }
    if (code == nullptr || code[0] == '\0') return previous;
    for (const CodeRow& row : code_rows) {
        if (row.column >= 0 && same_code(row.code, code)) {
            current_column = row.column;
            break;
        }
    }
    return previous;
}

int language_current() {
    return current_column;
}

const char* language_column_code(int column) {
    return column >= 0 && column < LANGUAGE_COUNT ? COLUMN_CODES[column] : "";
}

int language_code_valid(const char* text) {
    if (text == nullptr) return 0;
    for (const char* code : COLUMN_CODES)
        if (same_code(text, code)) return 1;
    return 0;
}

const char* find_nocase(const char* text, const char* pattern) {
    auto fold = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    for (const char* start = text;; ++start) {
        const char* t = start;
        const char* p = pattern;
        while (*p && fold(uint8_t(*t)) == fold(uint8_t(*p))) {
            ++t;
            ++p;
        }
        if (*p == '\0') return start;
        if (*start == '\0') return nullptr;
    }
}

size_t ucs2_bytes(const uint16_t* text) {
    size_t characters = 0;
    while (text[characters] != 0)
        ++characters;
    return characters * 2;
}
