// The words of simair's control commands: splitting a command, reading its numbers and
// writing its hex, and the answers and the address every face shares.
#pragma once

#include "board/simair/air.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace air {

// The answers of a command that has no text of its own.
inline const std::string OK = "OK";
inline const std::string FAIL = "FAIL";

// The group address of a frame to every radio, and of a group key.
inline constexpr MacAddress BROADCAST = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// The blank-separated words of a command.
std::vector<std::string> words(const std::string& text);

// Bytes as lower-case hex digits.
std::string hex_text(const uint8_t* bytes, size_t length);

// A whole decimal number in int range: true with the value.
bool parse_int(const std::string& text, int* value);

} // namespace air
