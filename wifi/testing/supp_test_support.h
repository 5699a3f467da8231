// Small helpers of the supplicant core's unit tests: owned configurations and heap texts, and
// a supplicant run in the test process on the test driver.
#pragma once

#include "board/board_path.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_register.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/test_board.h"
#include "wifi/testing/test_drivers.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace wifi_test {

struct ConfigFree {
    void operator()(SuppConfig* config) const { supp_config_free(config); }
};
using Config = std::unique_ptr<SuppConfig, ConfigFree>;

// The text (or "<null>" for none), freeing it.
inline std::string take(char* text) {
    std::string copy = text ? text : "<null>";
    free(text);
    return copy;
}

// Writes a file at a device path under the test board's /tmp; its device path.
inline std::string write_board_file(const std::string& name, const std::string& text) {
    board_root();
    std::string path = "/tmp/" + name;
    FILE* file = fopen(board::path(path).c_str(), "w");
    if (file) {
        fwrite(text.data(), 1, text.size(), file);
        fclose(file);
    }
    return path;
}

// The reply of a dispatcher as text ("<none>" without a buffer).
inline std::string reply_text(char* reply, size_t length) {
    std::string text = reply ? std::string(reply, length) : "<none>";
    free(reply);
    return text;
}

// Events of the supplicant, as a recording sink takes them: the interface's name, the level
// and the text.
struct EventRecord {
    std::string ifname;
    int level;
    std::string text;
};

inline std::vector<EventRecord>& recorded_events() {
    static std::vector<EventRecord> events;
    return events;
}

// From now on events are recorded (and go nowhere else).
inline void record_events() {
    recorded_events().clear();
    event_msg_set_sink([](SuppIface* iface, int level, EventKind, const char* text, size_t length) {
        recorded_events().push_back(
            {iface ? supp_event_ifname(iface) : "", level, std::string(text, length)});
    });
}

// True when an event of the text (at the start) was recorded.
inline bool event_seen(const std::string& start) {
    for (const EventRecord& event : recorded_events())
        if (event.text.rfind(start, 0) == 0) return true;
    return false;
}

// The clock a test runs the supplicant on: the time starts at `start`, and the source reads
// it until the end. A fixture declares it before its SuppRun, so that it is in place before
// the supplicant arms its first timer (the periodic work): armed on the monotonic clock, that
// timer would fire within the test's time on a machine that has been up about as long, and
// expire the test's peers and scan results there.
class TestClock {
public:
    TestClock(OsClockSource source, OsTime* time, OsTime start) {
        *time = start;
        os_clock_set_source(source);
    }
    ~TestClock() { os_clock_set_source(nullptr); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;
};

// The supplicant with Wi-Fi Direct, as the print server runs it: Wi-Fi Direct's hooks in the
// supplicant and the access point and its command words registered (again changes nothing).
inline void register_wifi_direct() {
    p2psup_register_hooks();
}

// A supplicant run: the global context without sockets (unless a global path is given), with
// the test driver standing for nl80211; interfaces added without a control socket unless a
// control directory is given. Torn down at the end.
class SuppRun {
public:
    explicit SuppRun(const char* global_path = nullptr) {
        board_root();
        register_wifi_direct();
        test_driver_log().reset();
        supp_test_driver_install(&test_driver_ops);
        supp_driver_start_counter_reset();
        SuppStartParams params{};
        params.ctrl_interface = global_path;
        global = supp_global_init(&params);
    }
    ~SuppRun() {
        supp_global_deinit(global);
        supp_test_driver_install(nullptr);
    }
    SuppRun(const SuppRun&) = delete;
    SuppRun& operator=(const SuppRun&) = delete;

    SuppIface* add(const char* ifname, const char* driver = "nl80211",
                   const char* driver_param = nullptr, const char* confname = nullptr,
                   const char* ctrl_interface = nullptr) {
        InterfaceParams params{};
        params.ifname = ifname;
        params.driver = driver;
        params.driver_param = driver_param;
        params.confname = confname;
        params.ctrl_interface = ctrl_interface;
        return supp_iface_add(global, &params, nullptr);
    }

    static std::string command(SuppIface* iface, const std::string& request) {
        std::vector<char> text(request.begin(), request.end());
        text.push_back('\0');
        size_t length = 0;
        char* reply = ctrl_iface_process(iface, text.data(), &length);
        return reply_text(reply, length);
    }

    std::string global_command(const std::string& request) {
        std::vector<char> text(request.begin(), request.end());
        text.push_back('\0');
        size_t length = 0;
        char* reply = ctrl_global_process(global, text.data(), &length);
        return reply_text(reply, length);
    }

    SuppGlobal* global = nullptr;
};

// A network added to the interface with "SET_NETWORK" settings ("ssid \"Net\"", ...) and
// enabled without connecting; its block, or nullptr when a step was refused.
inline NetworkBlock* add_network(SuppIface* iface, const std::vector<std::string>& settings) {
    std::string id = SuppRun::command(iface, "ADD_NETWORK");
    if (id.empty() || id.back() != '\n') return nullptr;
    id.pop_back();
    for (const std::string& setting : settings)
        if (SuppRun::command(iface, "SET_NETWORK " + id + " " + setting) != "OK\n") return nullptr;
    if (SuppRun::command(iface, "ENABLE_NETWORK " + id + " no-connect") != "OK\n") return nullptr;
    for (NetworkBlock* block = iface->conf->ssid; block; block = block->next)
        if (std::to_string(block->id) == id) return block;
    return nullptr;
}

} // namespace wifi_test
