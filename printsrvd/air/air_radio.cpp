// printsrvd-air: the print server whose supplicant drives the simulated air's test radio
// wherever it would drive nl80211, installed before anything starts the supplicant thread.
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/air_driver.h"

namespace {

[[maybe_unused]] const bool air_radio_installed = [] {
    supp_test_driver_install(&air_driver_ops);
    return true;
}();

} // namespace
