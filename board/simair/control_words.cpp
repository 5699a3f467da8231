/*
 * Splits command text at white space, writes bytes as hex and reads decimal numbers strictly, with
 * no state between calls.
 */
#include "board/simair/control_words.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

namespace air {

std::vector<std::string> words(const std::string& text) {
    std::istringstream stream(text);
    std::vector<std::string> result;
    std::string word;
    while (stream >> word)
        result.push_back(word);
    return result;
}

std::string hex_text(const uint8_t* bytes, size_t length) {
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (size_t i = 0; i < length; ++i) {
        text += DIGITS[bytes[i] >> 4];
        text += DIGITS[bytes[i] & 0xf];
    }
    return text;
}

// On failure the value is left untouched. Trailing characters fail, so "12x" is refused; errno is
// cleared first because strtol sets it only on overflow.
bool parse_int(const std::string& text, int* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    long number = strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno || number < INT_MIN || number > INT_MAX) return false;
    *value = int(number);
    return true;
}

} // namespace air
