// Unit-test equipment of the Wi-Fi Direct glue: a P2P-capable interface on the recording
// driver that runs its groups itself (no concurrent or dedicated P2P interface), with the
// engine made from it, and the lookup of a recorded event.
#pragma once

#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/ap_mode/testing/ap_mode_harness.h"
#include "wifi/testing/supp_test_support.h"

#include <cstdlib>
#include <cstring>
#include <string>

namespace p2p_test {

// The recorded event that begins with the text, or "".
inline std::string event_starting(const std::string& start) {
    for (const auto& event : wifi_test::recorded_events())
        if (event.text.rfind(start, 0) == 0) return event.text;
    return "";
}

class GoRun {
public:
    GoRun() {
        if (!ap.iface) return;
        iface = ap.iface;
        iface->drv_flags = iface->drv_flags.without(DriverFlag::P2pDedicatedInterface);
        iface->drv_flags |= DriverFlag::P2pCapable;
        free(iface->conf->device_name);
        iface->conf->device_name = strdup("printsrv");
        engine_made = p2psup_engine_init(ap.run.global, iface) == 0 && ap.run.global->p2p;
    }
    ~GoRun() { os_random_set_source(nullptr); }
    GoRun(const GoRun&) = delete;
    GoRun& operator=(const GoRun&) = delete;

    // Runs what the scan round would: the connection that starts the access point.
    int connect() {
        NetworkBlock* network = iface->connect_without_scan;
        return network ? apmode_start(iface, network) : -1;
    }

    ap_test::ApModeRun ap;
    SuppIface* iface = nullptr;
    bool engine_made = false;
};

} // namespace p2p_test
