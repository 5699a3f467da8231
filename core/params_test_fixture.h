// Test support for the parameter tests: a clean board root and parameter state per test,
// and helpers to write the product description and the partition byte by byte.
#pragma once

#include "board/board_path.h"
#include "core/param_partition.h"
#include "core/params.h"
#include "core/product_params.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace params_test {

using Bytes = std::vector<uint8_t>;

inline std::string board_file(const char* device_path) {
    return board::path(device_path);
}

inline Bytes read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline void write_file(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
}

inline bool exists(const std::string& path) {
    return std::filesystem::exists(path);
}

inline mode_t file_mode(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// A partition image: the records as given (each "name", "value" pair NUL-terminated), the
// rest 0xFF.
inline Bytes partition_image(std::initializer_list<std::pair<std::string, std::string>> records) {
    Bytes image;
    for (const auto& [name, value] : records) {
        image.insert(image.end(), name.begin(), name.end());
        image.push_back(0);
        image.insert(image.end(), value.begin(), value.end());
        image.push_back(0);
    }
    image.resize(PARTITION_SIZE, 0xFF);
    return image;
}

// The records of a partition file, read independently of the store's own walk: split at
// NULs until a record start is 0x00 or 0xFF.
inline std::vector<std::pair<std::string, std::string>> records_of(const Bytes& image) {
    std::vector<std::pair<std::string, std::string>> records;
    size_t position = 0;
    auto take = [&](std::string* out) {
        size_t start = position;
        while (position < image.size() && image[position] != 0)
            ++position;
        if (position >= image.size()) return false;
        out->assign(image.begin() + long(start), image.begin() + long(position));
        ++position;
        return true;
    };
    while (position < image.size() && image[position] != 0 && image[position] != 0xFF) {
        std::string name, value;
        if (!take(&name) || !take(&value)) break;
        records.emplace_back(name, value);
    }
    return records;
}

class ParamsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(board::root().empty()) << "tests must not touch the machine's own /etc";
        for (const char* file : {"/etc/params.dat", "/var/resolv.conf", "/proc/product_params"})
            std::filesystem::create_directories(
                std::filesystem::path(board_file(file)).parent_path());
        for (const char* file : {"/etc/params.dat", "/etc/params.dat.new", "/var/resolv.conf",
                                 "/var/resolv.conf.old", "/proc/product_params"})
            std::filesystem::remove(board_file(file));
        params_hooks_set({});
        product_params_read(&product);
        params_defaults_reset();
    }

    void TearDown() override {
        ASSERT_EQ(partition_holder(), PartitionUser::None) << "a test left the partition held";
        params_hooks_set({});
        product = ProductParams{};
        params_defaults_reset();
    }

    // Writes the product description and reads it, as the start before main does.
    void set_product(const std::string& text) {
        write_file(board_file("/proc/product_params"), text);
        product_params_read(&product);
        params_defaults_reset();
    }

    // Restarts the parameters as the daemon's next start would.
    void restart() {
        params_defaults_reset();
        params_init();
    }

    static std::string partition_path_text() { return board_file("/etc/params.dat"); }
    Bytes partition_bytes() const { return read_file(partition_path_text()); }
    void write_partition(const Bytes& image) const {
        write_file(partition_path_text(), std::string(image.begin(), image.end()));
    }

    // The listing form of a key's current value.
    static std::string value_of(const char* name) {
        ParamKey key = param_lookup_any(name);
        if (!key) return "<no such key>";
        char buffer[600];
        param_value_text(key, buffer, sizeof buffer);
        return buffer;
    }
};

} // namespace params_test
