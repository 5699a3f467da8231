// The fixture of simair's face tests: an air and its command table on a clock the test
// moves, with the lines each listener got.
#pragma once

#include "board/simair/air_control.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace air_test {

// The hex digits of a MAC address written with colons, as they stand in a frame's hex.
inline std::string mac_hex(const std::string& mac) {
    std::string hex;
    for (char c : mac)
        if (c != ':') hex += c;
    return hex;
}

class AirControlFixture : public ::testing::Test {
protected:
    AirControlFixture()
        : control(
              medium, nullptr,
              [this](const std::string& to, const std::string& line) {
                  lines.emplace_back(to, line);
              },
              [this] { return now; }) {}

    std::string run(const std::string& command) { return control.handle(command, ""); }

    // The lines one listener got since the last call, and forgets them.
    std::vector<std::string> take(const std::string& listener) {
        std::vector<std::string> taken;
        std::vector<std::pair<std::string, std::string>> kept;
        for (auto& entry : lines)
            if (entry.first == listener)
                taken.push_back(entry.second);
            else
                kept.push_back(entry);
        lines = kept;
        return taken;
    }

    // The air's clock moves to the time and does what is due.
    void tick(int64_t at) {
        now = at;
        control.advance();
    }

    air::Air medium;
    std::vector<std::pair<std::string, std::string>> lines;
    int64_t now = 0;
    air::AirControl control;
};

} // namespace air_test
