#include "board/board_path.h"

#include <cstdlib>

namespace board {

namespace {

// Prefixes of the device's own files. A prefix ending in '/' maps a whole tree; the
// others map every path that begins with them (/dev/button0, /dev/mtdblock1 ...).
constexpr std::string_view MAPPED_PREFIXES[] = {
    "/etc/",          "/var/",     "/tmp/",        "/flash/",     "/proc/product_params",
    "/dev/gpio",      "/dev/button", "/dev/mtdblock", "/dev/bus/usb", "/dev/parport",
    "/dev/ttyS",      "/dev/dot4", "/dev/epsb",
};

// The bare directories themselves ("/etc", "/var/tmp" is covered by "/var/").
constexpr std::string_view MAPPED_DIRECTORIES[] = {"/etc", "/var", "/tmp", "/flash"};

// The device path with ".", ".." and empty parts resolved as the device would, without
// following links: absolute, without a trailing "/" (only the root is "/"), never above the
// root. A relative path counts from the device's root directory, the daemon's working one.
std::string resolve(std::string_view device_path) {
    std::string result = "/";
    size_t position = 0;
    while (position < device_path.size()) {
        size_t end = device_path.find('/', position);
        if (end == std::string_view::npos) end = device_path.size();
        std::string_view part = device_path.substr(position, end - position);
        position = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Up one level; the root is its own parent.
            if (result.size() > 1) result.erase(result.rfind('/', result.size() - 2) + 1);
            continue;
        }
        result += part;
        result += '/';
    }
    if (result.size() > 1) result.pop_back();
    return result;
}

} // namespace

const std::string& root() {
    static const std::string value = [] {
        const char* text = std::getenv("PRINTSRV_ROOT");
        std::string result = text ? text : "";
        while (result.size() > 1 && result.back() == '/')
            result.pop_back();
        return result;
    }();
    return value;
}

bool is_mapped(std::string_view device_path) {
    for (std::string_view prefix : MAPPED_PREFIXES)
        if (device_path.starts_with(prefix))
            return true;
    for (std::string_view directory : MAPPED_DIRECTORIES)
        if (device_path == directory)
            return true;
    return false;
}

std::string path_under(std::string_view board_root, std::string_view device_path) {
    if (board_root.empty() || device_path.empty()) return std::string(device_path);
    std::string resolved = resolve(device_path);
    if (!is_mapped(resolved)) return resolved;
    return std::string(board_root) + resolved;
}

std::string path(std::string_view device_path) { return path_under(root(), device_path); }

} // namespace board
