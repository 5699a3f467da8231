// The global context and the interfaces' life: drivers chosen by name, radios shared,
// the first scans spread, the configuration reread, and the order of teardown.
#include "board/board_path.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using wifi_test::record_events;
using wifi_test::SuppRun;
using wifi_test::test_driver_log;

// A clock the tests hold still, so that a timeout's remaining time is its delay.
OsTime frozen_now{5000, 0};
int frozen_clock(OsTime* now) {
    *now = frozen_now;
    return 0;
}

TEST(SuppIface, DriverSelectionByName) {
    struct Case {
        const char* name;
        const char* driver;
        const char* ifname;
        bool added;
        const char* event; // the level-5 event of a refused interface
    };
    const Case cases[] = {
        {"no name takes the first entry", nullptr, "wlan0", true, nullptr},
        {"nl80211 is the installed record", "nl80211", "wlan0", true, nullptr},
        {"a name that is no entry", "air", "wlan0", false, "Unsupported driver 'air'"},
        {"a longer name is another", "nl80211x", "wlan0", false, "Unsupported driver 'nl80211x'"},
        {"names compare whole", "nl8021", "wlan0", false, "Unsupported driver 'nl8021'"},
        {"unknown names are skipped", "foo,nl80211", "wlan0", true, nullptr},
        {"a driver that cannot open gives way to the next", "wext,nl80211", "wlan0", true, nullptr},
        {"no driver opens", "wext,wired", "wlan0", false, "Failed to initialize driver interface"},
        {"the installed record cannot open", "nl80211", "bad0", false,
         "Failed to initialize driver interface"},
        {"a rejected parameter", "nl80211", "wlan0", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuppRun run;
        record_events();
        const char* param = strcmp(c.name, "a rejected parameter") == 0 ? "reject" : nullptr;
        SuppIface* iface = run.add(c.ifname, c.driver, param);
        EXPECT_EQ(iface != nullptr, c.added);
        if (c.event) {
            ASSERT_FALSE(wifi_test::recorded_events().empty());
            EXPECT_EQ(wifi_test::recorded_events().back().text, c.event);
            EXPECT_EQ(wifi_test::recorded_events().back().level, MSG_ERROR);
        }
        if (param) {
            EXPECT_TRUE(wifi_test::event_seen("Driver interface rejected driver_param 'reject'"));
        }
        // A failed interface leaves nothing open.
        EXPECT_EQ(test_driver_log().opened.size(),
                  test_driver_log().closed.size() + (iface ? 1 : 0));
    }
}

TEST(SuppIface, NamesAndTheGlobalDataOfADriver) {
    SuppRun run;
    std::string longest(SUPP_IFNAME_MAX, 'w');
    EXPECT_EQ(run.add((longest + "w").c_str()), nullptr);
    SuppIface* first = run.add(longest.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->ifname), longest);
    EXPECT_EQ(supp_iface_by_name(run.global, longest.c_str()), first);
    InterfaceParams bridged{};
    bridged.ifname = "wlan1";
    bridged.driver = "nl80211";
    bridged.bridge_ifname = "br-0123456789abc"; // 16 characters
    EXPECT_EQ(supp_iface_add(run.global, &bridged, nullptr), nullptr);
    // Two interfaces of one driver share its global data, made once.
    ASSERT_NE(run.add("wlan2"), nullptr);
    EXPECT_EQ(test_driver_log().global_opens, 1);
    EXPECT_EQ(run.global->ifaces->next, first); // newest first
    EXPECT_EQ(std::string(run.global->ifaces->ifname), "wlan2");
}

TEST(SuppIface, InterfacesOfOneRadioShareItUntilTheLastLeaves) {
    SuppRun run;
    SuppIface* first = run.add("wlan0", "nl80211", "radio=phy0");
    SuppIface* second = run.add("wlan1", "nl80211", "radio=phy0");
    SuppIface* other = run.add("wlan2", "nl80211", "radio=phy1");
    SuppIface* unnamed = run.add("wlan3");
    ASSERT_TRUE(first && second && other && unnamed);
    EXPECT_EQ(first->radio, second->radio);
    EXPECT_NE(first->radio, other->radio);
    EXPECT_NE(unnamed->radio, first->radio);
    EXPECT_STREQ(first->radio->name, "phy0");
    EXPECT_STREQ(unnamed->radio->name, "");
    EXPECT_EQ(first->radio->ifaces, second); // newest first
    SharedRadio* shared = first->radio;
    ASSERT_EQ(supp_iface_remove(run.global, first, 0), 0);
    EXPECT_EQ(shared->ifaces, second);
    EXPECT_EQ(second->radio_next, nullptr);
    EXPECT_EQ(supp_iface_remove(run.global, first, 0), -1);
    ASSERT_EQ(supp_iface_remove(run.global, second, 0), 0); // the radio goes with it (ASan)
}

TEST(SuppIface, FirstScansAreSpreadAndAnInterfaceWithoutNetworksStaysInactive) {
    os_clock_set_source(frozen_clock);
    {
        SuppRun run;
        EXPECT_EQ(run.add("idle")->wpa_state, WpaState::Inactive);
        std::string path =
            wifi_test::write_board_file("one.conf", "network={\n ssid=\"A\"\n key_mgmt=NONE\n}\n");
        std::vector<SuppIface*> started;
        for (const char* name : {"wlan0", "wlan1", "wlan2", "wlan3"})
            started.push_back(run.add(name, "nl80211", nullptr, path.c_str()));
        const int64_t expected_us[] = {100000, 1100000, 2100000, 100000};
        for (size_t i = 0; i < started.size(); ++i) {
            SCOPED_TRACE(started[i]->ifname);
            EXPECT_EQ(started[i]->wpa_state, WpaState::Disconnected);
            OsTime remaining;
            ASSERT_EQ(eloop_take_timeout(scan_round_timeout, started[i], nullptr, &remaining), 1);
            EXPECT_EQ(remaining.sec * 1000000 + remaining.usec, expected_us[i]);
        }
    }
    os_clock_set_source(nullptr);
}

TEST(SuppIface, RemovingAParentRemovesItsChildrenAndEveryRemovalIsAnnounced) {
    SuppRun run;
    SuppIface* parent = run.add("wlan0");
    InterfaceParams child_params{};
    child_params.ifname = "p2p-wlan0-0";
    child_params.driver = "nl80211";
    SuppIface* child = supp_iface_add(run.global, &child_params, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(parent->parent, parent);
    record_events();
    supp_global_deinit(run.global);
    run.global = nullptr;
    std::vector<std::string> terminating;
    for (const auto& event : wifi_test::recorded_events())
        if (event.text == "CTRL-EVENT-TERMINATING ") terminating.push_back(event.ifname);
    EXPECT_EQ(terminating.size(), 2u);
    EXPECT_EQ(test_driver_log().closed.size(), 2u);
    EXPECT_EQ(test_driver_log().global_closes, 1);
}

TEST(SuppIface, ReloadRereadsTheFileAndAHangUpKeepsInterfacesWithoutOne) {
    SuppRun run;
    std::string path = wifi_test::write_board_file(
        "reload.conf", "network={\n ssid=\"First\"\n key_mgmt=NONE\n}\n");
    SuppIface* with_file = run.add("wlan1", "nl80211", nullptr, path.c_str(), "/var/wifi");
    SuppIface* without = run.add("wlan0");
    ASSERT_TRUE(with_file && without);
    ASSERT_EQ(SuppRun::command(without, "ADD_NETWORK"), "0\n");
    EXPECT_EQ(supp_config_reload(without), -1);
    wifi_test::write_board_file("reload.conf", "network={\n ssid=\"Second\"\n key_mgmt=NONE\n}\n"
                                               "network={\n ssid=\"Third\"\n key_mgmt=NONE\n}\n");
    supp_signal_reconfig(SIGHUP, run.global);
    EXPECT_EQ(SuppRun::command(with_file, "GET_NETWORK 1 ssid"), "\"Third\"");
    // The control directory it was added with outlives the file, which names none.
    EXPECT_STREQ(with_file->conf->ctrl_interface, "/var/wifi");
    EXPECT_EQ(access(board::path("/var/wifi/wlan1").c_str(), F_OK), 0);
    EXPECT_EQ(SuppRun::command(without, "GET_NETWORK 0 key_mgmt"), "WPA-PSK WPA-EAP");
    EXPECT_EQ(SuppRun::command(with_file, "RECONFIGURE"), "OK\n");
    EXPECT_EQ(SuppRun::command(without, "RECONFIGURE"), "FAIL\n");
    // A file that no longer parses: the reload fails, the loop is asked to stop, and the old
    // configuration stays.
    wifi_test::write_board_file("reload.conf", "network={\n");
    record_events();
    supp_signal_reconfig(SIGHUP, run.global);
    EXPECT_TRUE(wifi_test::event_seen("Failed to parse the configuration file '/tmp/reload.conf'"));
    EXPECT_EQ(SuppRun::command(with_file, "GET_NETWORK 0 ssid"), "\"Second\"");
}

} // namespace
