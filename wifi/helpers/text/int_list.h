// Zero-terminated int lists (frequency lists and similar sets) and frequency range lists.
#pragma once

#include <cstddef>

// Entries before the 0 terminator; 0 for nullptr.
size_t int_list_len(const int* list);

// Appends list b (with its terminator) to *a, reallocating it; on failure *a is freed and
// becomes nullptr.
void int_list_concat(int** a, const int* b);

// Sorts ascending and removes adjacent duplicates in place; the terminator stays last.
void int_list_sort_unique(int* list);

// Appends the value and a new terminator unless the value is present already; on failure
// the list is freed and becomes nullptr.
void int_list_add_unique(int** list, int value);

// The C library's atoi without its undefined behaviour on overflow: leading blanks, a sign
// and digits, clamped to the int range; 0 without digits.
int text_atoi(const char* text);

struct FreqRange {
    unsigned int min;
    unsigned int max;
};

struct FreqRangeList {
    FreqRange* range = nullptr; // heap array
    unsigned int count = 0;
};

// Comma-separated items "MIN" or "MIN-MAX" (numbers read as the C library's atoi does). The
// new ranges replace the old ones; an empty or nullptr text gives an empty list. 0, or -1
// when out of memory (the old list stays).
int freq_ranges_parse(FreqRangeList* list, const char* text);

// True when min <= frequency <= max for some range; false for an empty or nullptr list.
bool freq_ranges_contain(const FreqRangeList* list, unsigned int frequency);

// "MIN" or "MIN-MAX" per range, comma-separated, as a new heap text (free with free());
// nullptr for an empty list, no memory or a text that does not fit 30 bytes per range.
char* freq_ranges_to_text(const FreqRangeList* list);

// Frees the ranges and empties the list.
void freq_ranges_free(FreqRangeList* list);
