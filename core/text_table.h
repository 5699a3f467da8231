// The text table's data layout: each language is one column of TEXT_COUNT entries, written
// in its own file (core/texts_<code>.cpp) as a list of {id, text} lines that a translator
// can correct without reading code. The column is built from that list at compile time.
#pragma once

#include <array>
#include <cstddef>

constexpr int TEXT_COUNT = 467;
constexpr int LANGUAGE_COUNT = 10;

// One translation: the text id and its UTF-8 text.
struct TextEntry {
    int id;
    const char* text;
};

// A language column, indexed by text id; nullptr where the language has no text of its own.
using TextColumn = std::array<const char*, TEXT_COUNT>;

// Not constexpr: reaching it while a column is built at compile time stops the build.
void text_table_error_ids_out_of_order_or_range();
void text_table_error_english_text_missing();

enum class TextCoverage { Complete, Partial };

// Builds a column from entries whose ids ascend strictly within 0..TEXT_COUNT-1. A Complete
// column (English) must hold every id. Any breach is a compile-time error.
template <size_t N>
consteval TextColumn text_column(const TextEntry (&entries)[N], TextCoverage coverage) {
    TextColumn column{};
    int previous = -1;
    for (const TextEntry& entry : entries) {
        if (entry.id <= previous || entry.id >= TEXT_COUNT || entry.text == nullptr)
            text_table_error_ids_out_of_order_or_range();
        column[size_t(entry.id)] = entry.text;
        previous = entry.id;
    }
    if (coverage == TextCoverage::Complete && N != size_t(TEXT_COUNT))
        text_table_error_english_text_missing();
    return column;
}

// The ten columns, in the table's order: en de fr es it pt jp cn zh kr.
extern const TextColumn TEXTS_EN;
extern const TextColumn TEXTS_DE;
extern const TextColumn TEXTS_FR;
extern const TextColumn TEXTS_ES;
extern const TextColumn TEXTS_IT;
extern const TextColumn TEXTS_PT;
extern const TextColumn TEXTS_JP;
extern const TextColumn TEXTS_CN;
extern const TextColumn TEXTS_ZH;
extern const TextColumn TEXTS_KR;
