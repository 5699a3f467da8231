// The words of simair's control commands: splitting a command, reading its numbers and
// writing its hex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace air {

// The blank-separated words of a command.
std::vector<std::string> words(const std::string& text);

// Bytes as lower-case hex digits.
std::string hex_text(const uint8_t* bytes, size_t length);

// A whole decimal number in int range: true with the value.
bool parse_int(const std::string& text, int* value);

} // namespace air
