// Small text helpers of the mail reader: blanks and trimming as mail headers and body lines
// know them (blank and tab).
#pragma once

#include <string>

inline bool mail_blank(char c) {
    return c == ' ' || c == '\t';
}

// The text without blanks and tabs at either end.
inline std::string mail_trimmed(const std::string& text) {
    size_t start = 0;
    size_t end = text.size();
    while (start < end && mail_blank(text[start])) ++start;
    while (end > start && mail_blank(text[end - 1])) --end;
    return text.substr(start, end - start);
}
