// The autonomous group owner of "P2P_GROUP_ADD" on an interface whose access point runs on
// the recording driver: the engine's set-up from the interface, the group on the station
// interface itself, "P2P-GROUP-STARTED" with the passphrase, "P2P_GET_PASSPHRASE", the
// failures (no engine, no random bytes), group interfaces of drivers that want them, the
// configuration changes pushed into the engine, and the control directory's access rights.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <string>

namespace p2p_sup_go_test {

namespace {

using p2p_test::event_starting;
using p2p_test::GoRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

TEST(P2pSupGo, GroupAddOnTheStationInterface) {
    GoRun go;
    ASSERT_TRUE(go.engine_made);
    recorded_events().clear();
    ASSERT_EQ(SuppRun::command(go.iface, "P2P_GROUP_ADD"), "OK\n");
    NetworkBlock* network = go.iface->connect_without_scan;
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(network->mode, NETWORK_MODE_P2P_GO);
    EXPECT_TRUE(network->p2p_group && network->temporary);
    EXPECT_FALSE(network->p2p_persistent_group);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(network->ssid), network->ssid_len),
              "DIRECT-printsrv");
    EXPECT_TRUE(network->key_mgmt.has(WpaKeyMgmt::Psk));
    EXPECT_TRUE(network->pairwise_cipher.has(WpaCipher::Ccmp));
    EXPECT_TRUE(network->psk_set);
    // The test driver's channels: 1 and 6 (11 is disabled).
    EXPECT_TRUE(network->frequency == 2412 || network->frequency == 2437) << network->frequency;
    ASSERT_NE(network->passphrase, nullptr);
    std::string passphrase = network->passphrase;
    EXPECT_EQ(passphrase.size(), 8u);

    ASSERT_EQ(go.connect(), 0);
    std::string started = event_starting("P2P-GROUP-STARTED ");
    char address[18];
    const uint8_t* own = go.ap.run.global->p2p_dev_addr;
    snprintf(address, sizeof address, "%02x:%02x:%02x:%02x:%02x:%02x", own[0], own[1], own[2],
             own[3], own[4], own[5]);
    EXPECT_EQ(started, "P2P-GROUP-STARTED wlan0 GO ssid=\"DIRECT-printsrv\" freq=" +
                           std::to_string(network->frequency) + " passphrase=\"" + passphrase +
                           "\" go_dev_addr=" + address);
    EXPECT_FALSE(event_seen("P2P-GROUP-FORMATION-SUCCESS"));
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GET_PASSPHRASE"), passphrase);
    // The group's P2P elements made when the group was: the Beacon's and the Probe Response's.
    ASSERT_NE(go.iface->ap_iface, nullptr);
    const ApBss* bss = go.iface->ap_iface->bss[0];
    EXPECT_NE(bss->p2p_beacon_ie, nullptr);
    EXPECT_NE(bss->p2p_probe_resp_ie, nullptr);

    // The print server's button: the group goes, with the interface's name.
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    EXPECT_TRUE(event_seen("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED"));
    EXPECT_EQ(go.iface->ap_iface, nullptr);
}

TEST(P2pSupGo, GroupAddFailures) {
    GoRun go;
    ASSERT_TRUE(go.engine_made);
    // Without random bytes no passphrase can be made: no group without a key.
    os_random_set_source([](uint8_t*, size_t) { return -1; });
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_ADD"), "FAIL\n");
    EXPECT_EQ(go.iface->connect_without_scan, nullptr);
    EXPECT_EQ(go.iface->conf->ssid, nullptr);
    os_random_set_source(nullptr);
    // A frequency the engine does not have.
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_ADD freq=2462"), "FAIL\n");
    // Wi-Fi Direct switched off.
    go.ap.run.global->p2p_disabled = 1;
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_ADD"), "FAIL\n");
    go.ap.run.global->p2p_disabled = 0;
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_ADD freq=2437"), "OK\n");
    EXPECT_EQ(go.iface->connect_without_scan->frequency, 2437);
}

TEST(P2pSupGo, EngineSetUpFromTheConfiguration) {
    SuppRun run;
    SuppIface* iface = run.add("wlan0");
    ASSERT_NE(iface, nullptr);
    // Without P2P_CAPABLE, or with p2p_disabled: no engine, and that is no failure.
    EXPECT_EQ(p2psup_engine_init(run.global, iface), 0);
    EXPECT_EQ(run.global->p2p, nullptr);
    iface->drv_flags |= DriverFlag::P2pCapable;
    iface->conf->p2p_disabled = 1;
    EXPECT_EQ(p2psup_engine_init(run.global, iface), 0);
    EXPECT_EQ(run.global->p2p, nullptr);
    iface->conf->p2p_disabled = 0;

    iface->conf->p2p_passphrase_len = 64;
    free(iface->conf->p2p_ssid_postfix);
    iface->conf->p2p_ssid_postfix = strdup("-abcdefghijklmnopqrstuvwxyz"); // 27 bytes
    iface->conf->p2p_oper_reg_class = 81;
    iface->conf->p2p_oper_channel = 6;
    ASSERT_EQ(p2psup_engine_init(run.global, iface), 0);
    P2pEngine* engine = run.global->p2p;
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(run.global->p2p_init_iface, iface);
    EXPECT_EQ(memcmp(run.global->p2p_dev_addr, iface->own_addr, 6), 0);
    EXPECT_EQ(engine->cfg->passphrase_len, 8u);
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 23u);
    EXPECT_EQ(memcmp(engine->cfg->country, "XX\x04", 3), 0);
    EXPECT_EQ(engine->cfg->op_reg_class, 81);
    EXPECT_EQ(engine->cfg->op_channel, 6);
    EXPECT_EQ(engine->cfg->cfg_op_channel, 1);
    EXPECT_EQ(engine->cfg->max_peers, 100u);
    // Listen on a social channel of the driver's (1 or 6; 11 is disabled).
    EXPECT_EQ(engine->cfg->reg_class, 81);
    EXPECT_TRUE(engine->cfg->channel == 1 || engine->cfg->channel == 6);
    // A second interface makes no second engine.
    SuppIface* other = run.add("wlan1");
    ASSERT_NE(other, nullptr);
    other->drv_flags |= DriverFlag::P2pCapable;
    EXPECT_EQ(p2psup_engine_init(run.global, other), 0);
    EXPECT_EQ(run.global->p2p, engine);

    // "SET device_name" reaches the engine; "SET device_type" too.
    EXPECT_EQ(SuppRun::command(iface, "SET device_name Printer 7"), "OK\n");
    EXPECT_STREQ(engine->cfg->dev_name, "Printer 7");
    EXPECT_EQ(SuppRun::command(iface, "SET device_type 1-0050F204-1"), "OK\n");
    const uint8_t printer_type[8] = {0x00, 0x01, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    EXPECT_EQ(memcmp(engine->cfg->pri_dev_type, printer_type, 8), 0);
    // A later change of the postfix hands the whole text over, which the engine refuses.
    EXPECT_EQ(SuppRun::command(iface, "SET p2p_ssid_postfix -abcdefghijklmnopqrstuvwxyz"), "OK\n");
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 23u);
    EXPECT_EQ(SuppRun::command(iface, "SET p2p_ssid_postfix -xy"), "OK\n");
    EXPECT_EQ(engine->cfg->ssid_postfix_len, 3u);
}

TEST(P2pSupGo, GroupInterfacesOfADriverThatWantsThem) {
    // The group interface is added with the creating interface's driver name: the test
    // driver's record under the name it stands in for (it outlives the run).
    DriverOps named = wifi_test::test_driver_ops;
    named.name = "nl80211";
    SuppRun run;
    supp_test_driver_install(&named);
    SuppIface* iface = run.add("wlan0"); // the test driver has P2P_DEDICATED_INTERFACE
    ASSERT_NE(iface, nullptr);
    SuppIface* first = p2psup_group_iface_get(iface, true);
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->ifname, "p2p-wlan0-0");
    EXPECT_EQ(first->p2p_group_interface, P2P_GROUP_IFACE_GO);
    EXPECT_EQ(first->parent, iface);
    EXPECT_EQ(first->p2pdev, iface);
    EXPECT_EQ(run.global->p2p_group_formation, first);
    SuppIface* second = p2psup_group_iface_get(iface, false);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->ifname, "p2p-wlan0-1");
    EXPECT_EQ(second->p2p_group_interface, P2P_GROUP_IFACE_CLIENT);
    // With p2p_no_group_iface the group runs on the interface itself.
    iface->conf->p2p_no_group_iface = 1;
    EXPECT_EQ(p2psup_group_iface_get(iface, true), iface);
    // The station interface holds no group: removing it by that name fails.
    EXPECT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "FAIL\n");
    run.global->p2p_group_formation = nullptr;
}

TEST(P2pSupGo, TheControlDirectoryIsClosedToOthers) {
    SuppRun run;
    std::string root = wifi_test::board_root();
    SuppIface* iface = run.add("wlan0", "nl80211", nullptr, nullptr, "/var/wifi");
    ASSERT_NE(iface, nullptr);
    struct stat status {};
    ASSERT_EQ(stat((root + "/var/wifi").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0007, 0u);
    ASSERT_EQ(stat((root + "/var/wifi/wlan0").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0007, 0u);
}

} // namespace

} // namespace p2p_sup_go_test
