/*
 * Handles two kinds of list: heap arrays of int ended by 0, and counted arrays of frequency ranges
 * read from text such as "2412,5180-5240". In the first kind 0 cannot be an element, and nullptr
 * counts as empty. The functions that grow such a list take the address of the caller's pointer,
 * since the block may move. When memory runs out they free the list and set that pointer to
 * nullptr.
 */
#include "wifi/helpers/text/int_list.h"

#include "wifi/helpers/os_services.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

size_t int_list_len(const int* list) {
    size_t length = 0;
    if (list)
        while (list[length])
            ++length;
    return length;
}

void int_list_concat(int** a, const int* b) {
    size_t a_length = int_list_len(*a);
    size_t b_length = int_list_len(b);
    // b must not point into *a, because realloc may move that block before b is copied.
    auto* joined = static_cast<int*>(os_realloc_n(*a, a_length + b_length + 1, sizeof(int)));
    if (!joined) {
        // A failed os_realloc_n leaves the old block allocated, so it is released here.
        free(*a);
        *a = nullptr;
        return;
    }
    if (b_length) memcpy(joined + a_length, b, b_length * sizeof(int));
    joined[a_length + b_length] = 0;
    *a = joined;
}

void int_list_sort_unique(int* list) {
    size_t length = int_list_len(list);
    // Besides saving work, this keeps a nullptr list from reaching the write of the terminator.
    if (length < 2) return;
    std::sort(list, list + length);
    size_t kept = 1;
    // After sorting, duplicates are adjacent, and kept counts the distinct values at the front. 5
    // 3 5 1 sorts to 1 3 5 5, keeps 3 and gets its new 0 at index 3.
    for (size_t i = 1; i < length; ++i)
        if (list[i] != list[kept - 1]) list[kept++] = list[i];
    list[kept] = 0;
}

void int_list_add_unique(int** list, int value) {
    size_t length = int_list_len(*list);
    for (size_t i = 0; i < length; ++i)
        if ((*list)[i] == value) return;
    auto* grown = static_cast<int*>(os_realloc_n(*list, length + 2, sizeof(int)));
    if (!grown) {
        free(*list);
        *list = nullptr;
        return;
    }
    grown[length] = value;
    grown[length + 1] = 0;
    *list = grown;
}

int text_atoi(const char* text) {
    errno = 0;
    // Reading stops at the first non-digit, which lets freq_ranges_parse pass a position inside a
    // longer text. Text without a number gives 0, and "99999999999" gives INT_MAX.
    long value = strtol(text, nullptr, 10);
    return int(std::clamp<long>(value, INT_MIN, INT_MAX));
}

int freq_ranges_parse(FreqRangeList* list, const char* text) {
    FreqRange* ranges = nullptr;
    unsigned int count = 0;
    const char* position = text;
    while (position && *position) {
        auto* grown = static_cast<FreqRange*>(os_realloc_n(ranges, count + 1, sizeof *ranges));
        if (!grown) {
            free(ranges);
            return -1;
        }
        ranges = grown;
        const char* comma = strchr(position, ',');
        const char* dash = strchr(position, '-');
        // strchr searches the whole rest of the text, so a dash behind the next comma belongs to a
        // later entry. In "2412,5180-5240" the first entry thus becomes 2412 to 2412.
        if (dash && comma && dash > comma) dash = nullptr;
        FreqRange& range = ranges[count++];
        range.min = unsigned(text_atoi(position));
        range.max = dash ? unsigned(text_atoi(dash + 1)) : range.min;
        position = comma ? comma + 1 : nullptr;
    }
    // The old ranges go only after the whole text is read, so a failed allocation leaves the list
    // as it was. list->range must therefore be nullptr or a heap block on entry. Empty text clears
    // the list.
    free(list->range);
    list->range = ranges;
    list->count = count;
    return 0;
}

bool freq_ranges_contain(const FreqRangeList* list, unsigned int frequency) {
    if (!list) return false;
    for (unsigned int i = 0; i < list->count; ++i)
        if (list->range[i].min <= frequency && frequency <= list->range[i].max) return true;
    return false;
}

char* freq_ranges_to_text(const FreqRangeList* list) {
    if (!list || list->count == 0) return nullptr;
    // An entry needs at most 22 characters: a comma, two numbers of 10 digits and a dash.
    size_t size = size_t(list->count) * 30;
    char* text = static_cast<char*>(malloc(size));
    if (!text) return nullptr;
    size_t position = 0;
    for (unsigned int i = 0; i < list->count; ++i) {
        const FreqRange& range = list->range[i];
        const char* separator = i == 0 ? "" : ",";
        int length = range.min == range.max
                         ? snprintf(text + position, size - position, "%s%u", separator, range.min)
                         : snprintf(text + position, size - position, "%s%u-%u", separator,
                                    range.min, range.max);
        if (length < 0 || size_t(length) >= size - position) {
            free(text);
            return nullptr;
        }
        position += size_t(length);
    }
    return text;
}

void freq_ranges_free(FreqRangeList* list) {
    // Frees the array but not the list object; the reset allows a second call or a new parse.
    free(list->range);
    list->range = nullptr;
    list->count = 0;
}
