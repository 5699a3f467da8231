// The nl80211 back-end against simair's nl80211 kernel, for its tests: a Wi-Fi test network
// of the test's own (tools/testnet up NAME --wifi), simair with --netns on the test's board,
// the test process in the device namespace, and the back-end opened with the core's event
// observer recording what it reports.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/testing/event_wait.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nl80211_test {

// One event the back-end reported, with the fields the tests read.
struct ReportedEvent {
    DriverEvent event;
    bool global = false;
    bool has_data = false;
    std::string alpha2;
    int ifindex = 0;
    int ievent = -1;
    unsigned freq = 0; // of ASSOC and CH_SWITCH
};

class FakeKernelNet {
public:
    FakeKernelNet();
    ~FakeKernelNet();
    FakeKernelNet(const FakeKernelNet&) = delete;
    FakeKernelNet& operator=(const FakeKernelNet&) = delete;

    // Whether the network and simair came up (the reason in why() otherwise).
    bool ready() const { return m_ready; }
    const std::string& why() const { return m_why; }

    // A control command to simair: its answer.
    std::string command(const std::string& text);

    // Opens the back-end's global record and wlan0: the per-BSS record, or nullptr.
    void* open_wlan0();
    // Closes what open_wlan0 opened.
    void close_all();

    // Runs the event loop until the predicate holds (checked after every event) or the
    // bound passes: true when it held.
    bool run_until(const std::function<bool()>& done,
                   unsigned seconds = wifi_test::EVENT_WAIT_SECONDS);

    const std::vector<ReportedEvent>& events() const;
    void clear_events();
    bool seen(DriverEvent event) const;

    // The generic-netlink messages in ROOT/sim/nl80211.pcap: their raw bytes, direction
    // (outgoing: from the kernel) and command.
    struct Recorded {
        std::vector<uint8_t> message;
        bool outgoing;
        uint16_t type;
        uint16_t flags;
        uint8_t cmd;
    };
    std::vector<Recorded> recorded() const;

    void* global = nullptr;
    void* priv = nullptr;

private:
    bool m_ready = false;
    std::string m_why;
    std::string m_name;
    int m_own_netns = -1;
    int m_simair = -1;
};

} // namespace nl80211_test

// Skips the test, saying why, when its network did not come up (a test's first line).
#define NEED_NET(net)                                                                              \
    if (!(net).ready()) GTEST_SKIP() << (net).why()
