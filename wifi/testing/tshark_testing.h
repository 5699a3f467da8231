// Test support for reading frames back with tshark: the frames as a capture file of a link
// type, tshark's fields of each packet, and whether tshark is there at all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace tsharktest {

using Packet = std::vector<uint8_t>;

// Pcap link types.
constexpr uint32_t LINK_IEEE802_11 = 105;
constexpr uint32_t LINK_RADIOTAP = 127;

inline bool tshark_installed() {
    return system("tshark -v >/dev/null 2>&1") == 0;
}

// The packets as a pcap file of that link type in /tmp (the name begins with the prefix): its
// path, which the caller removes, or "" on failure.
inline std::string write_capture(uint32_t link_type, const std::vector<Packet>& packets,
                                 const std::string& prefix) {
    Packet file;
    auto put32 = [&file](uint32_t value) {
        for (int shift = 0; shift < 32; shift += 8)
            file.push_back(uint8_t(value >> shift));
    };
    put32(0xa1b2c3d4);
    put32(2 | 4u << 16); // version 2.4
    put32(0);
    put32(0);
    put32(65535);
    put32(link_type);
    uint32_t second = 1;
    for (const Packet& packet : packets) {
        put32(second++);
        put32(0);
        put32(uint32_t(packet.size()));
        put32(uint32_t(packet.size()));
        file.insert(file.end(), packet.begin(), packet.end());
    }
    std::string path = "/tmp/" + prefix + "XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) return "";
    const bool written = write(fd, file.data(), file.size()) == ssize_t(file.size());
    close(fd);
    if (!written) {
        unlink(path.c_str());
        return "";
    }
    return path;
}

// tshark's output for the file with these options (its errors dropped): a row per line, the
// row's fields split at the tabs.
inline std::vector<std::vector<std::string>> tshark_rows(const std::string& path,
                                                         const std::string& options) {
    std::vector<std::vector<std::string>> rows;
    std::string command = "tshark -r " + path + " " + options + " 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return rows;
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        output.append(chunk, got);
    pclose(pipe);
    size_t line_start = 0;
    while (line_start < output.size()) {
        size_t line_end = output.find('\n', line_start);
        if (line_end == std::string::npos) line_end = output.size();
        const std::string line = output.substr(line_start, line_end - line_start);
        std::vector<std::string> row;
        size_t start = 0;
        for (size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
            row.push_back(line.substr(start, tab - start));
        row.push_back(line.substr(start));
        rows.push_back(row);
        line_start = line_end + 1;
    }
    return rows;
}

} // namespace tsharktest
