// Test support for the glue's radio paths: one P2P-capable interface on a driver the test
// chooses, with the engine made from it, and the driver's remain-on-channel and TX-status
// reports as the station daemon hands them on.
#pragma once

#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/driver_event.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_context.h"

#include <cstring>
#include <vector>

namespace p2psupradiotest {

class SupRadioFixture : public radio_test::RadioFixture {
protected:
    // Makes the engine on the interface driven by those operations: true when it exists.
    bool make_engine(const DriverOps* ops) {
        if (!iface) return false;
        iface->driver = ops;
        iface->drv_flags |= DriverFlag::P2pCapable;
        iface->max_remain_on_chan = 5000;
        if (p2psup_engine_init(run.global, iface) != 0 || !run.global->p2p) return false;
        engine = run.global->p2p;
        radio_work_remove_all(iface, nullptr, 0);
        return true;
    }

    void driver_event(DriverEvent event, DriverEventData* data) {
        supp_driver_event(iface, event, data);
    }

    void roc_event(bool started, unsigned freq, unsigned duration) {
        DriverEventData data{};
        data.remain_on_channel.freq = freq;
        data.remain_on_channel.duration = duration;
        driver_event(started ? DriverEvent::REMAIN_ON_CHANNEL
                             : DriverEvent::CANCEL_REMAIN_ON_CHANNEL,
                     &data);
    }

    // The driver's TX status of the Action frame (body from its category byte on) sent to dst.
    void tx_status_event(const uint8_t* dst, const std::vector<uint8_t>& body, bool ack) {
        std::vector<uint8_t> frame(24, 0);
        memcpy(frame.data() + 4, dst, 6);
        frame.insert(frame.end(), body.begin(), body.end());
        DriverEventData data{};
        data.tx_status.type = 0;
        data.tx_status.stype = 13;
        data.tx_status.dst = dst;
        data.tx_status.data = frame.data();
        data.tx_status.data_len = frame.size();
        data.tx_status.ack = ack ? 1 : 0;
        driver_event(DriverEvent::TX_STATUS, &data);
    }

    P2pEngine* engine = nullptr;
};

} // namespace p2psupradiotest
