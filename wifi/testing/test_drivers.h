// Driver records of the supplicant core's unit tests: an in-process radio that opens any
// interface whose name does not begin with "bad", records what the core asks of it, and
// needs no network interface (it reports a dedicated P2P interface, so the core opens no
// packet socket and takes the driver's address).
#pragma once

#include "wifi/drivers/driver_ops.h"

#include <string>
#include <vector>

namespace wifi_test {

// What the test driver was asked, for the tests to read (cleared with reset()).
struct TestDriverLog {
    int global_opens = 0;
    int global_closes = 0;
    std::vector<std::string> opened; // interface names
    std::vector<std::string> closed;
    std::vector<std::string> params;          // apply_params texts ("<null>" for none)
    std::vector<std::string> virtual_added;   // virtual interfaces made
    std::vector<std::string> virtual_removed; // and deleted
    void reset() { *this = TestDriverLog{}; }
};
TestDriverLog& test_driver_log();

// The record: global data, open, close, parameters ("radio=NAME" names the radio, "reject"
// is refused), capabilities (WEP40 and TKIP/CCMP, no WEP104), one 802.11g mode with
// channels 1, 6 and 11, the address 02:00:00:00:00:NN by the order of opening; virtual
// interfaces are made and deleted in the log only.
extern const DriverOps test_driver_ops;

} // namespace wifi_test
