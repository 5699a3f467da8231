// A supplicant interface, run in the test process, whose networks of mode 2-4 start access
// points on the recording driver: the recorder stands in for the interface's driver while
// the test runs (and takes the association that starts AP mode), and the supplicant's events
// are recorded.
#pragma once

#include "wifi/ap/ap_records.h"
#include "wifi/ap/testing/ap_test_driver.h"
#include "wifi/drivers/driver_assoc_params.h"
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <string>
#include <utility>

namespace ap_test {

class ApModeRun {
public:
    ApModeRun() {
        iface = run.add("wlan0");
        if (!iface) return;
        saved_driver = iface->driver;
        saved_priv = iface->drv_priv;
        ops = test_driver_ops();
        // The association that takes the interface into AP mode, written down with the
        // frequency the driver was given.
        ops.start_association = [](void* priv, AssocParams* params) {
            auto* recorder = static_cast<Recorder*>(priv);
            recorder->calls.push_back("start_association freq=" +
                                      std::to_string(params->freq.freq));
            return recorder->set_ap_result;
        };
        iface->driver = &ops;
        iface->drv_priv = &drv;
        iface->drv_flags |= DriverFlag::Ap;
        wifi_test::record_events();
    }
    ~ApModeRun() {
        if (!iface) return;
        apmode_stop(iface);
        iface->driver = saved_driver;
        iface->drv_priv = saved_priv;
        event_msg_set_sink(nullptr);
    }
    ApModeRun(const ApModeRun&) = delete;
    ApModeRun& operator=(const ApModeRun&) = delete;

    // A new network of the interface's configuration with the fields given (values as in the
    // configuration file); nullptr when a field is refused.
    NetworkBlock* network(std::initializer_list<std::pair<const char*, const char*>> fields) {
        NetworkBlock* block = supp_config_network_add(iface->conf);
        if (!block) return nullptr;
        supp_config_network_defaults(block);
        for (const auto& [name, value] : fields)
            if (supp_config_network_set(block, name, value, 0) < 0) return nullptr;
        return block;
    }

    // Starts an open network of mode 2, "printsrv" on channel 11 (no frequency given): the
    // network, or nullptr when it did not start.
    NetworkBlock* start_open() {
        NetworkBlock* block =
            network({{"ssid", "\"printsrv\""}, {"mode", "2"}, {"key_mgmt", "NONE"}});
        return block && apmode_start(iface, block) == 0 ? block : nullptr;
    }

    // The first BSS of the running access point, or nullptr.
    ApBss* first_bss() const {
        return iface->ap_iface && iface->ap_iface->num_bss ? iface->ap_iface->bss[0] : nullptr;
    }

    wifi_test::SuppRun run;
    SuppIface* iface = nullptr;
    DriverOps ops{};
    Recorder drv;

private:
    const DriverOps* saved_driver = nullptr;
    void* saved_priv = nullptr;
};

} // namespace ap_test
