// The simulated board of a Wi-Fi unit test process: a fresh board root with var/ and tmp/,
// so that the device paths of the control sockets and the wall-clock seam take their
// simulated side and never touch the machine's.
#pragma once

#include <string>

namespace wifi_test {

// The process's board root, made on first use (and removed at exit) unless PRINTSRV_ROOT
// names one already. Call it before anything reads the board root.
const std::string& board_root();

} // namespace wifi_test
