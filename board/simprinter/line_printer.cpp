/*
 * Splits command lines at blanks only, so a tab stays part of its word.
 */
#include "board/simprinter/line_printer.h"

namespace simprinter {

std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> result;
    size_t position = 0;
    while (position < line.size()) {
        size_t start = line.find_first_not_of(' ', position);
        if (start == std::string::npos) break;
        size_t end = line.find(' ', start);
        result.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        position = end == std::string::npos ? line.size() : end;
    }
    return result;
}

// Skips n words and the blanks after them, but keeps the blanks inside and at the end of the rest:
// "back-channel a  b" with n = 1 gives "a  b". With too few words the result is empty.
std::string rest_after(const std::string& line, size_t n) {
    size_t position = 0;
    for (size_t i = 0; i < n; ++i) {
        position = line.find_first_not_of(' ', position);
        if (position == std::string::npos) return {};
        position = line.find(' ', position);
        if (position == std::string::npos) return {};
    }
    position = line.find_first_not_of(' ', position);
    return position == std::string::npos ? std::string() : line.substr(position);
}

} // namespace simprinter
