// Test support for tests that read and write the files of the test board root by their
// device paths, and for death tests whose child ends in exit() on a task's stack.
#pragma once

#include "board/board_path.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace board_file_test {

inline std::vector<uint8_t> read_board_bytes(const char* device_path) {
    std::ifstream file(board::path(device_path), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>());
}

inline std::string read_board_text(const char* device_path) {
    std::ifstream file(board::path(device_path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void write_board_bytes(const char* device_path, const std::vector<uint8_t>& bytes) {
    std::ofstream file(board::path(device_path), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void write_board_text(const char* device_path, const std::string& text) {
    std::ofstream file(board::path(device_path), std::ios::binary | std::ios::trunc);
    file << text;
}

inline bool board_file_exists(const char* device_path) {
    return std::filesystem::exists(board::path(device_path));
}

// A death test's child that ends in exit() from a task says so first: the leak checker then
// skips its report (shutdown_test.cpp).
inline void child_ends_in_exit() {
    setenv("PRINTSRV_TEST_CHILD_EXITS", "1", 1);
}

} // namespace board_file_test
