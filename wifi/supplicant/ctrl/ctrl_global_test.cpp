// The global dispatcher: routing by interface name, adding and removing interfaces, the
// global status and the commands it passes on.
#include "board/board_path.h"
#include "wifi/supplicant/ctrl/ctrl_dispatch.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ctrl_global_test {

namespace {

using wifi_test::SuppRun;

// The steps share one supplicant and run in order, so moving one can change later replies: wlan1
// has to be added before STATUS lists two interfaces and before DUP_NETWORK can copy its ssid to
// wlan0.
TEST(CtrlGlobal, RoutingAndTheGlobalCommands) {
    SuppRun run;
    ASSERT_NE(run.add("wlan0"), nullptr);
    // The refused INTERFACE_ADD lines fail for different reasons: an empty name, a name already in
    // use, a seventh field other than "create", and an eighth that is neither "ap" nor "sta". In
    // STATUS the interface added last comes first.
    const std::pair<std::string, std::string> steps[] = {
        {"PING", "PONG\n"},
        {"IFNAME=wlan0 PING", "PONG\n"},
        {"IFNAME=wlan0 IFNAME", "wlan0"},
        {"IFNAME=wlan1 PING", "FAIL-NO-IFNAME-MATCH\n"},
        {"IFNAME=wlan0", "UNKNOWN COMMAND\n"},
        {"IFNAME=wlan0 GET_NETWORK 0 ssid", "FAIL\n"},
        {"STATUS", "ifname=wlan0\naddress=02:00:00:00:00:01\n"},
        {"INTERFACES", "wlan0\n"},
        {"INTERFACE_LIST", ""},
        {"SET device_name x", "FAIL\n"}, // no Wi-Fi Direct interface to take it
        {"RELOG", "OK\n"},
        {"SUSPEND", "OK\n"},
        {"RESUME", "OK\n"},
        {"LIST_NETWORKS", "UNKNOWN COMMAND\n"},
        {"ping", "UNKNOWN COMMAND\n"},
        {"INTERFACE_ADD ", "FAIL\n"},
        {"INTERFACE_ADD wlan0\t\tnl80211", "FAIL\n"},
        {"INTERFACE_ADD wlan1\t\tnl80211\t\t\t\tmake", "FAIL\n"},
        {"INTERFACE_ADD wlan1\t\tnl80211\t\t\t\tcreate\tmesh", "FAIL\n"},
        {"INTERFACE_ADD wlan1\t\tnl80211", "OK\n"},
        {"INTERFACE_ADD bad1\t\tnl80211", "FAIL\n"},
        {"INTERFACE_ADD wlan2\t\tnone", "FAIL\n"},
        {"STATUS", "ifname=wlan1\naddress=02:00:00:00:00:02\nifname=wlan0\n"
                   "address=02:00:00:00:00:01\n"},
        {"IFNAME=wlan1 ADD_NETWORK", "0\n"},
        {"IFNAME=wlan1 SET_NETWORK 0 ssid \"Copied\"", "OK\n"},
        {"IFNAME=wlan0 ADD_NETWORK", "0\n"},
        {"DUP_NETWORK wlan1 wlan0 0 0 ssid", "OK\n"},
        {"IFNAME=wlan0 GET_NETWORK 0 ssid", "\"Copied\""},
        {"DUP_NETWORK wlan1 wlan9 0 0 ssid", "FAIL\n"},
        {"DUP_NETWORK wlan1", "FAIL\n"},
        {"INTERFACE_REMOVE wlan9", "FAIL\n"},
        {"INTERFACE_REMOVE wlan1", "OK\n"},
        {"INTERFACES", "wlan0\n"},
        {"TERMINATE", "OK\n"},
    };
    // The trace puts the request into a failure message, which would otherwise point at the same
    // line for each step.
    for (const auto& [request, reply] : steps) {
        SCOPED_TRACE(request);
        EXPECT_EQ(run.global_command(request), reply);
    }
}

// Interfaces that INTERFACE_ADD makes with "create" go through the first interface's driver,
// and are deleted through the first one that remains; with none left, nothing is touched.
TEST(CtrlGlobal, CreatedInterfaces) {
    SuppRun run;
    ASSERT_NE(run.add("wlan0"), nullptr);
    // A reference, so the checks below see what later commands add to the log.
    auto& log = wifi_test::test_driver_log();
    EXPECT_EQ(run.global_command("INTERFACE_ADD wlan5\t\tnl80211\t\t\t\tcreate"), "OK\n");
    EXPECT_EQ(run.global_command("INTERFACE_ADD wlan6\t\tnl80211\t\t\t\tcreate\tap"), "OK\n");
    // The driver makes bad7, but the supplicant then fails to add it, so the name shows up in both
    // lists.
    EXPECT_EQ(run.global_command("INTERFACE_ADD bad7\t\tnl80211\t\t\t\tcreate\tsta"), "FAIL\n");
    EXPECT_EQ(log.virtual_added, (std::vector<std::string>{"wlan5", "wlan6", "bad7"}));
    EXPECT_EQ(log.virtual_removed, std::vector<std::string>{"bad7"}); // the failed add's
    EXPECT_EQ(run.global_command("INTERFACE_REMOVE wlan5"), "OK\n");
    EXPECT_EQ(log.virtual_removed.back(), "wlan5");
    // wlan0 came from the test and not from "create", so it leaves the supplicant without a driver
    // call, and wlan6 is now the only one left.
    EXPECT_EQ(run.global_command("INTERFACE_REMOVE wlan0"), "OK\n");
    EXPECT_EQ(log.virtual_removed.size(), 2u); // wlan0 was not made here
    // wlan6 was created by command, but its removal empties the list and leaves no driver to go
    // through. The reply is FAIL although the supplicant no longer has the interface, as the last
    // check shows.
    EXPECT_EQ(run.global_command("INTERFACE_REMOVE wlan6"), "FAIL\n");
    EXPECT_EQ(log.virtual_removed.size(), 2u);
    EXPECT_EQ(run.global->ifaces, nullptr);
}

TEST(CtrlGlobal, InterfaceAddWithAConfigurationFile) {
    SuppRun run;
    // One file with two networks, a credential and a blob, so that each kind of block is seen to
    // arrive through the second field of INTERFACE_ADD.
    std::string path = wifi_test::write_board_file("add.conf", R"(network={
	ssid="Office"
	psk="secret passphrase"
}
network={
	ssid="Guest"
	key_mgmt=NONE
}
cred={
	realm="example.com"
	username="printer"
}
blob-base64-ca={
QUJD
}
)");
    ASSERT_EQ(run.global_command("INTERFACE_ADD wlan1\t" + path + "\tnl80211"), "OK\n");
    SuppIface* iface = supp_iface_by_name(run.global, "wlan1");
    ASSERT_NE(iface, nullptr);
    // Networks get their ids in file order, starting at 0.
    EXPECT_EQ(SuppRun::command(iface, "LIST_NETWORKS"),
              "network id / ssid / bssid / flags\n0\tOffice\tany\t\n1\tGuest\tany\t\n");
    EXPECT_EQ(SuppRun::command(iface, "LIST_CREDS"),
              "cred id / realm / username / domain / imsi\n0\texample.com\tprinter\t\t\n");
    ASSERT_NE(blob_by_name(iface->conf, "ca"), nullptr);
    EXPECT_EQ(iface->wpa_state, WpaState::Disconnected); // networks to look for
    // A file that is not there, or a FIFO, adds nothing.
    EXPECT_EQ(run.global_command("INTERFACE_ADD wlan2\t/tmp/missing.conf\tnl80211"), "FAIL\n");
    std::string fifo = "/tmp/add.fifo";
    // A FIFO left by an earlier run would make mkfifo fail. The command is given the plain path,
    // while the test's own calls go through board::path.
    unlink(board::path(fifo).c_str());
    ASSERT_EQ(mkfifo(board::path(fifo).c_str(), 0600), 0);
    // Opening a FIFO for reading normally waits for a writer, so the command has to refuse it to
    // return at all.
    EXPECT_EQ(run.global_command("INTERFACE_ADD wlan2\t" + fifo + "\tnl80211"), "FAIL\n");
    unlink(board::path(fifo).c_str());
    // This file exists and can be read; the add fails on its 600-character value.
    std::string overlong =
        wifi_test::write_board_file("long.conf", "driver_param=" + std::string(600, 'x') + "\n");
    EXPECT_EQ(run.global_command("INTERFACE_ADD wlan2\t" + overlong + "\tnl80211"), "FAIL\n");
    // None of the three failed adds left an interface behind.
    EXPECT_EQ(supp_iface_by_name(run.global, "wlan2"), nullptr);
}

} // namespace

} // namespace ctrl_global_test
