// Test support for the device's own pages: the printer fixture with the simulated board's
// product description, English as the UI language, and helpers that read label lines.
#pragma once

#include "core/texts.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace printer_test {

constexpr size_t WIDE_VALUE = 33; // a label line's value: 2 blanks, 25, ":" and 5 blanks

inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline bool has_line(const std::string& text, const std::string& wanted) {
    for (const std::string& line : lines_of(text))
        if (line == wanted) return true;
    return false;
}

// The label line that begins with "  label", or "".
inline std::string label_line(const std::string& text, const std::string& label) {
    for (const std::string& line : lines_of(text))
        if (line.rfind("  " + label, 0) == 0 && line.find(':') != std::string::npos) return line;
    return "";
}

// Each label line's value, read at the value column.
inline void expect_values(const std::string& text,
                          const std::vector<std::pair<std::string, std::string>>& expected,
                          size_t column = WIDE_VALUE) {
    for (const auto& [label, value] : expected) {
        std::string line = label_line(text, label);
        EXPECT_EQ(line.size() > column ? line.substr(column) : "<no value>", value)
            << "label " << label << " in\n"
            << text;
    }
}

class PageTest : public PrinterTest {
protected:
    void SetUp() override {
        PrinterTest::SetUp();
        strcpy(product.product_name, "PS-1101 USB Print Server");
        product.hw_project = 303;
        product.hw_major = 2;
        product.year = 2026;
        product.month = 7;
        product.serial_no = 42;
        memcpy(product.mac, "\x02\x00\x5e\x10\x00\x01", 6);
        param_block.language = "en";
        language_init();
    }
    void TearDown() override {
        edition_flags[EDITION_LABEL_FAMILY] = 0;
        edition_flags[EDITION_FOREIGN_PRINTER] = 0;
        param_block.language = "en";
        language_init();
        memset(&product, 0, sizeof product);
        PrinterTest::TearDown();
    }
};

} // namespace printer_test
