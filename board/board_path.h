// Where the device's fixed paths live.
//
// On the device every fixed path (/etc, /var, /tmp, /flash, /proc/product_params and the
// board's /dev files) is used as written. When the environment names a board root in
// PRINTSRV_ROOT, the same paths resolve under that directory instead. Host files that the
// daemon reads for real (/proc/self/maps, /proc/net/*, /sys/class/net) are never mapped.
#pragma once

#include <string>
#include <string_view>

namespace board {

// The board root, or an empty text on the device. Read once; safe in static initialisers.
const std::string& root();

// True when a board root stands in for the device.
inline bool simulated() { return !root().empty(); }

// The path to open for a device path: the path itself on the device. On a board, the path
// with its ".", ".." and empty parts resolved (a relative path from "/") and a trailing "/"
// dropped, then put under the board root when it lies in one of the mapped trees: a path
// that names a mapped tree never leads out of the board root.
std::string path(std::string_view device_path);

// True when the path is one of the device's fixed trees that a board root maps.
bool is_mapped(std::string_view device_path);

// The path for a given board root (empty: the device itself).
std::string path_under(std::string_view board_root, std::string_view device_path);

} // namespace board
