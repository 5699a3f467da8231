// The global context and the interfaces' life: drivers chosen by name, radios shared,
// the first scans spread, the configuration reread, the order of teardown, and the teardown
// of an interface whose build failed.
#include "board/board_path.h"
#include "wifi/helpers/eloop.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_iface.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace supp_iface_test {

namespace {

using wifi_test::record_events;
using wifi_test::SuppRun;
using wifi_test::test_driver_log;

// A clock the tests hold still, so that a timeout's remaining time is its delay.
OsTime frozen_now{5000, 0};
// Reports success without moving the time, so delays read later in the test are exact to the
// microsecond.
int frozen_clock(OsTime* now) {
    *now = frozen_now;
    return 0;
}

// Each case adds one interface in a run of its own and checks the result, the last event and the
// balance of opened and closed drivers. Together the cases cover both ways a list moves on: past
// an unknown name, and past a driver that does not open.
TEST(SuppIface, DriverSelectionByName) {
    struct Case {
        const char* name;
        const char* driver;
        const char* ifname;
        bool added;
        // With nullptr the last event is not checked; the refused parameter has its own check
        // further down.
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
        // The parameter depends on the text of the case's name, so renaming that case would turn
        // it into a plain, successful add.
        const char* param = strcmp(c.name, "a rejected parameter") == 0 ? "reject" : nullptr;
        SuppIface* iface = run.add(c.ifname, c.driver, param);
        EXPECT_EQ(iface != nullptr, c.added);
        if (c.event) {
            // Stops here if nothing was recorded, because back() on an empty vector is undefined.
            ASSERT_FALSE(wifi_test::recorded_events().empty());
            EXPECT_EQ(wifi_test::recorded_events().back().text, c.event);
            EXPECT_EQ(wifi_test::recorded_events().back().level, MSG_ERROR);
        }
        // Searches all recorded events, so the message need not be the last one.
        if (param) {
            EXPECT_TRUE(wifi_test::event_seen("Driver interface rejected driver_param 'reject'"));
        }
        // A failed interface leaves nothing open.
        EXPECT_EQ(test_driver_log().opened.size(),
                  test_driver_log().closed.size() + (iface ? 1 : 0));
    }
}

// The test driver with the operations a teardown may reach, each of which counts its calls
// and notes a call on a driver that is not open; its radio is capable of Wi-Fi Direct and
// takes any Wake-on-WLAN trigger (but sets none), and it refuses the country "XX".
struct DriverCalls {
    // Names of operations that were called with a null driver handle, in call order.
    std::vector<std::string> on_closed;
    std::map<std::string, int> count;
};
// One shared record, because the driver operations are plain function pointers and their lambdas
// cannot capture anything.
DriverCalls& driver_calls() {
    static DriverCalls calls;
    return calls;
}

void note(void* priv, const char* operation) {
    // The first call of an operation creates its entry at 0 and raises it to 1.
    driver_calls().count[operation]++;
    if (!priv) driver_calls().on_closed.push_back(operation);
}

// Starts from a copy of the test driver's record and replaces only the operations to be watched.
// The result is returned by value, so the test has to keep it alive while it is installed.
DriverOps strict_driver() {
    DriverOps ops = wifi_test::test_driver_ops;
    // The extra trigger bit lets a configured "any" pass the parser, so the build gets as far as
    // the driver's refusal.
    ops.query_capabilities = [](void* priv, DriverCapa* capa) {
        note(priv, "query_capabilities");
        int result = wifi_test::test_driver_ops.query_capabilities(priv, capa);
        capa->flags |= DriverFlag::P2pCapable;
        capa->wowlan_triggers.any = 1;
        return result;
    };
    ops.probe_req_reporting = [](void* priv, int) {
        note(priv, "probe_req_reporting");
        return 0;
    };
    ops.tkip_countermeasures = [](void* priv, int) {
        note(priv, "tkip_countermeasures");
        return 0;
    };
    ops.send_deauth = [](void* priv, const uint8_t*, uint16_t) {
        note(priv, "send_deauth");
        return 0;
    };
    ops.install_key = [](const char*, void* priv, KeyAlg, const uint8_t*, int, int, const uint8_t*,
                         size_t, const uint8_t*, size_t) {
        // Here the driver handle is the second argument, after the interface name.
        note(priv, "install_key");
        return 0;
    };
    ops.pmkid_flush = [](void* priv) {
        note(priv, "pmkid_flush");
        return 0;
    };
    ops.sched_scan_stop = [](void* priv) {
        note(priv, "sched_scan_stop");
        return 0;
    };
    ops.ap_mode_leave = [](void* priv) {
        note(priv, "ap_mode_leave");
        return 0;
    };
    // Counts the call, then lets the test driver do its usual work.
    ops.virtual_iface_remove = [](void* priv, IfaceKind kind, const char* ifname) {
        note(priv, "virtual_iface_remove");
        return wifi_test::test_driver_ops.virtual_iface_remove(priv, kind, ifname);
    };
    ops.country_set = [](void* priv, const char* alpha2) {
        note(priv, "country_set");
        // Gives the build a failure right after the driver start, once the keys have already been
        // cleared.
        return strcmp(alpha2, "XX") == 0 ? -1 : 0;
    };
    return ops;
}

// An interface whose build fails at any step is torn down from where it got: no operation
// reaches a driver that never opened, everything opened is closed, no connection that never
// was is left (no key cleared and no countermeasure switched off beyond the driver start's
// own), and the Wi-Fi Direct group another interface runs stays (a half-built interface runs
// no group of its own).
TEST(SuppIface, AFailedBuildTearsDownOnlyWhatItBuilt) {
    const std::string plain = wifi_test::write_board_file("plain", "not a directory\n");
    // The value is refused by the key machine, which stops the build after the radio was joined
    // but before the driver start.
    const std::string threshold =
        wifi_test::write_board_file("threshold.conf", "dot11RSNAConfigPMKReauthThreshold=101\n");
    const std::string country = wifi_test::write_board_file("country.conf", "country=XX\n");
    const std::string wowlan = wifi_test::write_board_file("wowlan.conf", "wowlan_triggers=any\n");
    const std::string ciphers =
        wifi_test::write_board_file("ciphers.conf", "openssl_ciphers=NO-SUCH-CIPHER\n");
    // A path below a regular file cannot be created as a directory, so the control socket cannot
    // be opened there.
    const std::string ctrl_in_file = plain + "/wifi";
    struct Case {
        const char* name;
        const char* ifname;
        const char* driver;
        const char* driver_param;
        const char* confname;
        const char* ctrl_interface;
        const char* bridge;
        // Decides which call counts are expected. A missing bridge fails inside supp_driver_init
        // but before the keys are cleared, so it is false there; a refused country comes after
        // that and is true.
        bool driver_started; // the build got past the driver start (its keys cleared once)
    } cases[] = {
        {"no such interface", "bad9", "nl80211", nullptr, nullptr, nullptr, nullptr, false},
        {"no such driver", "wlan9", "air", nullptr, nullptr, nullptr, nullptr, false},
        {"no configuration file", "wlan9", "nl80211", nullptr, "/tmp/none.conf", nullptr, nullptr,
         false},
        {"a driver parameter refused", "wlan9", "nl80211", "reject", nullptr, nullptr, nullptr,
         false},
        {"a key machine parameter refused", "wlan9", "nl80211", nullptr, threshold.c_str(), nullptr,
         nullptr, false},
        {"no such bridge", "wlan9", "nl80211", nullptr, nullptr, nullptr, "brnone9", false},
        {"a country refused", "wlan9", "nl80211", nullptr, country.c_str(), nullptr, nullptr, true},
        // No EAP peer without a TLS context (checked for leaks at the end of the run).
        {"no TLS context for the ciphers", "wlan9", "nl80211", nullptr, ciphers.c_str(), nullptr,
         nullptr, true},
        {"no control socket", "wlan9", "nl80211", nullptr, nullptr, ctrl_in_file.c_str(), nullptr,
         true},
        {"Wake-on-WLAN refused after Wi-Fi Direct started", "wlan9", "nl80211", nullptr,
         wowlan.c_str(), nullptr, nullptr, true},
    };
    // Lives for the whole test, since each run below installs a pointer to it.
    const DriverOps strict = strict_driver();
    // What an interface that is added and not removed asks at its driver's start.
    std::map<std::string, int> start;
    {
        SuppRun run;
        supp_test_driver_install(&strict);
        driver_calls() = {};
        ASSERT_NE(run.add("wlan9"), nullptr);
        // The counts are copied while the interface is still up, so the calls its teardown makes
        // are not part of the baseline.
        start = driver_calls().count;
        // With a baseline of zero, the comparisons below could not tell a started driver from one
        // that never started.
        ASSERT_GT(start["install_key"], 0);
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each failure is tried twice: alone, and next to an interface that seems to run a group,
        // which a careless teardown would take down.
        for (bool with_group : {false, true}) {
            SCOPED_TRACE(with_group ? "beside a group" : "alone");
            SuppRun run;
            supp_test_driver_install(&strict);
            SuppIface* running = nullptr;
            NetworkBlock* group = nullptr;
            // The group is made up by hand: a network marked as a group and set as current is
            // enough for a removal of all groups to find it.
            if (with_group) {
                running = run.add("wlan0");
                ASSERT_NE(running, nullptr);
                group = wifi_test::add_network(running, {"ssid \"DIRECT-xy\"", "key_mgmt NONE"});
                ASSERT_NE(group, nullptr);
                group->p2p_group = 1;
                running->current_ssid = group;
            }
            record_events();
            // Cleared after the running interface has started, so the counts and events below
            // belong to the failing add alone.
            driver_calls() = {};
            // Value-initialised, so the fields not set below are null or false.
            InterfaceParams params{};
            params.ifname = c.ifname;
            params.driver = c.driver;
            params.driver_param = c.driver_param;
            params.confname = c.confname;
            params.ctrl_interface = c.ctrl_interface;
            params.bridge_ifname = c.bridge;
            EXPECT_EQ(supp_iface_add(run.global, &params, nullptr), nullptr);
            // A non-empty list names the operations that teardown sent to a driver that was never
            // opened.
            EXPECT_EQ(driver_calls().on_closed, std::vector<std::string>{});
            // A build that got past the driver start must show exactly the calls of a normal
            // start, and an earlier failure none. Any more would mean that teardown cleared keys
            // or sent a deauthentication for a connection that never was.
            for (const char* operation : {"install_key", "tkip_countermeasures", "send_deauth"})
                EXPECT_EQ(driver_calls().count[operation], c.driver_started ? start[operation] : 0)
                    << operation;
            // Only the running interface may still be open; whatever the failed build opened has
            // to be closed again.
            EXPECT_EQ(test_driver_log().opened.size(),
                      test_driver_log().closed.size() + (running ? 1 : 0));
            EXPECT_FALSE(wifi_test::event_seen("P2P-GROUP-REMOVED"));
            if (running) {
                EXPECT_EQ(running->current_ssid, group);
                // The failed interface was never linked, so the running one is still alone in the
                // list.
                EXPECT_EQ(run.global->ifaces, running);
                EXPECT_EQ(running->next, nullptr);
                // Takes back the made-up connection before the run tears the interface down.
                running->current_ssid = nullptr;
            }
        }
    }
}

TEST(SuppIface, NamesAndTheGlobalDataOfADriver) {
    SuppRun run;
    std::string longest(SUPP_IFNAME_MAX, 'w');
    // One character over the limit is refused, while the name of exactly SUPP_IFNAME_MAX
    // characters below is accepted and stored whole.
    EXPECT_EQ(run.add((longest + "w").c_str()), nullptr);
    SuppIface* first = run.add(longest.c_str());
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(first->ifname), longest);
    EXPECT_EQ(supp_iface_by_name(run.global, longest.c_str()), first);
    InterfaceParams bridged{};
    bridged.ifname = "wlan1";
    bridged.driver = "nl80211";
    bridged.bridge_ifname = "br-0123456789abc"; // 16 characters
    // The bridge name is checked before a driver is selected, so this refusal opens nothing.
    EXPECT_EQ(supp_iface_add(run.global, &bridged, nullptr), nullptr);
    // Two interfaces of one driver share its global data, made once.
    ASSERT_NE(run.add("wlan2"), nullptr);
    // The second interface finds the driver's slot already filled and does not open the global
    // data again.
    EXPECT_EQ(test_driver_log().global_opens, 1);
    EXPECT_EQ(run.global->ifaces->next, first); // newest first
    EXPECT_EQ(std::string(run.global->ifaces->ifname), "wlan2");
}

// The radio= parameter sets the radio name the test driver reports. Two interfaces on phy0 must
// share one object, while phy1 and the interface without a name each get their own.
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
    // An interface whose driver names no radio has an empty name on its own radio, which later
    // interfaces must not match.
    EXPECT_STREQ(unnamed->radio->name, "");
    EXPECT_EQ(first->radio->ifaces, second); // newest first
    // Kept separately because first is freed by the next line, while the radio has to live on for
    // second.
    SharedRadio* shared = first->radio;
    ASSERT_EQ(supp_iface_remove(run.global, first, 0), 0);
    EXPECT_EQ(shared->ifaces, second);
    EXPECT_EQ(second->radio_next, nullptr);
    // first is a dangling pointer by now. The call is still valid because the removal only
    // compares it with the list entries.
    EXPECT_EQ(supp_iface_remove(run.global, first, 0), -1);
    ASSERT_EQ(supp_iface_remove(run.global, second, 0), 0); // the radio goes with it (ASan)
}

TEST(SuppIface, FirstScansAreSpreadAndAnInterfaceWithoutNetworksStaysInactive) {
    os_clock_set_source(frozen_clock);
    {
        SuppRun run;
        // Added first on purpose: it must not use up a slot, so wlan0 below still gets the 0.1
        // second delay.
        EXPECT_EQ(run.add("idle")->wpa_state, WpaState::Inactive);
        std::string path =
            wifi_test::write_board_file("one.conf", "network={\n ssid=\"A\"\n key_mgmt=NONE\n}\n");
        std::vector<SuppIface*> started;
        for (const char* name : {"wlan0", "wlan1", "wlan2", "wlan3"})
            started.push_back(run.add(name, "nl80211", nullptr, path.c_str()));
        // The counter runs 0, 1, 2, 3 and is taken modulo 3, so the fourth interface is back at
        // 100000 microseconds.
        const int64_t expected_us[] = {100000, 1100000, 2100000, 100000};
        for (size_t i = 0; i < started.size(); ++i) {
            SCOPED_TRACE(started[i]->ifname);
            EXPECT_EQ(started[i]->wpa_state, WpaState::Disconnected);
            OsTime remaining;
            // Takes the pending scan timeout out of the loop. As the clock stands still, the time
            // remaining is the full delay that was asked for.
            ASSERT_EQ(eloop_take_timeout(scan_round_timeout, started[i], nullptr, &remaining), 1);
            EXPECT_EQ(remaining.sec * 1000000 + remaining.usec, expected_us[i]);
        }
    }
    // The real clock returns only after the inner block has ended the run, so teardown still sees
    // the frozen time.
    os_clock_set_source(nullptr);
}

TEST(SuppIface, RemovingAParentRemovesItsChildrenAndEveryRemovalIsAnnounced) {
    SuppRun run;
    SuppIface* parent = run.add("wlan0");
    InterfaceParams child_params{};
    child_params.ifname = "p2p-wlan0-0";
    child_params.driver = "nl80211";
    // The third argument makes wlan0 the parent, which ties the child's life to it.
    SuppIface* child = supp_iface_add(run.global, &child_params, parent);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->parent, parent);
    EXPECT_EQ(parent->parent, parent);
    record_events();
    supp_global_deinit(run.global);
    // Keeps the run from tearing the same context down a second time.
    run.global = nullptr;
    std::vector<std::string> terminating;
    for (const auto& event : wifi_test::recorded_events())
        if (event.text == "CTRL-EVENT-TERMINATING ") terminating.push_back(event.ifname);
    // Exactly two announcements: the child must be neither skipped nor removed twice, once with
    // its parent and once by itself.
    EXPECT_EQ(terminating.size(), 2u);
    EXPECT_EQ(test_driver_log().closed.size(), 2u);
    // Both interfaces use one driver, so its shared global data is closed a single time.
    EXPECT_EQ(test_driver_log().global_closes, 1);
}

TEST(SuppIface, ReloadRereadsTheFileAndAHangUpKeepsInterfacesWithoutOne) {
    SuppRun run;
    std::string path = wifi_test::write_board_file(
        "reload.conf", "network={\n ssid=\"First\"\n key_mgmt=NONE\n}\n");
    // Added with a control directory that the file does not mention, to see whether it survives
    // the reread.
    SuppIface* with_file = run.add("wlan1", "nl80211", nullptr, path.c_str(), "/var/wifi");
    SuppIface* without = run.add("wlan0");
    ASSERT_TRUE(with_file && without);
    // This network exists only in memory, so a hang-up that rebuilt the interface's configuration
    // would lose it.
    ASSERT_EQ(SuppRun::command(without, "ADD_NETWORK"), "0\n");
    EXPECT_EQ(supp_config_reload(without), -1);
    // The new file holds two networks, so asking for network 1 proves that it was read again.
    wifi_test::write_board_file("reload.conf", "network={\n ssid=\"Second\"\n key_mgmt=NONE\n}\n"
                                               "network={\n ssid=\"Third\"\n key_mgmt=NONE\n}\n");
    // The handler is called directly, so no real signal and no running event loop are needed.
    supp_signal_reconfig(SIGHUP, run.global);
    EXPECT_EQ(SuppRun::command(with_file, "GET_NETWORK 1 ssid"), "\"Third\"");
    // The control directory it was added with outlives the file, which names none.
    EXPECT_STREQ(with_file->conf->ctrl_interface, "/var/wifi");
    EXPECT_EQ(access(board::path("/var/wifi/wlan1").c_str(), F_OK), 0);
    // Network 0 still answers with its default key management, so the hang-up left the interface
    // without a file alone.
    EXPECT_EQ(SuppRun::command(without, "GET_NETWORK 0 key_mgmt"), "WPA-PSK WPA-EAP");
    // The control command has the same rule as the reload itself: it works with a file and fails
    // without one.
    EXPECT_EQ(SuppRun::command(with_file, "RECONFIGURE"), "OK\n");
    EXPECT_EQ(SuppRun::command(without, "RECONFIGURE"), "FAIL\n");
    // A file that no longer parses: the reload fails, the loop is asked to stop, and the old
    // configuration stays.
    wifi_test::write_board_file("reload.conf", "network={\n");
    record_events();
    supp_signal_reconfig(SIGHUP, run.global);
    EXPECT_TRUE(wifi_test::event_seen("Failed to parse the configuration file '/tmp/reload.conf'"));
    // "Second" comes from the last file that parsed, so the broken one did not replace the
    // configuration in use.
    EXPECT_EQ(SuppRun::command(with_file, "GET_NETWORK 0 ssid"), "\"Second\"");
}

} // namespace

} // namespace supp_iface_test
