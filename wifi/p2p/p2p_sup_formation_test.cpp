// Group formation's ends in the glue, on the recording driver with the engine made from the
// interface: a client whose WPS failed during formation ends the formation at the end of
// EAPOL (the station's WPS steps do not run), and a client's "P2P-GROUP-STARTED" carries the
// address that the group owner allocated in the 4-way handshake.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/p2p/p2p_sup_radio_testing.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/wps/wsc_assoc.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace p2p_sup_formation_test {

namespace {

using namespace radio_test;

const uint8_t GO_DEV_ADDR[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};

class P2pFormation : public ::testing::Test, public p2psupradiotest::SupRadioFixture {
protected:
    void SetUp() override { ASSERT_TRUE(make_engine(recording_ops())); }
    void TearDown() override {
        eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
        radio_work_remove_all(iface, nullptr, 0);
    }

    NetworkBlock* network(const std::vector<std::string>& settings) {
        NetworkBlock* block = wifi_test::add_network(iface, settings);
        if (block) block->p2p_group = 1;
        return block;
    }

    // A client's push-button network, current as during its WPS exchange.
    NetworkBlock* current_wps_network() {
        NetworkBlock* wps = network({"key_mgmt WPS", "eap WSC",
                                     "identity \"WFA-SimpleConfig-Enrollee-1-0\"",
                                     "phase1 \"pbc=1\""});
        if (!wps) return nullptr;
        iface->current_ssid = wps;
        iface->key_mgmt = WpaKeyMgmt::Wps;
        return wps;
    }
};

TEST_F(P2pFormation, FailedWpsEndsTheFormationAtTheEndOfEapol) {
    // A client in provisioning: its push-button network is current, the formation timeout runs.
    NetworkBlock* wps = current_wps_network();
    ASSERT_NE(wps, nullptr);
    iface->p2p_in_provisioning = 1;
    run.global->p2p_group_formation = iface;
    eloop_add_timeout(15, 0, p2psup_formation_timeout_cb, iface->p2pdev, nullptr);

    p2psup_wps_failed(iface); // the enrollee's WPS-FAIL during the exchange
    EXPECT_EQ(run.global->p2p_fail_on_wps_complete, 1);
    wifi_test::recorded_events().clear();
    EXPECT_EQ(wsc_sta_eapol_done(iface), 1);
    // The glue took it: the mark is used up, and none of the station's steps ran (no
    // "WPS-FAIL ", the network is still there).
    EXPECT_EQ(run.global->p2p_fail_on_wps_complete, 0);
    EXPECT_TRUE(events("WPS-FAIL").empty());
    EXPECT_NE(supp_config_network_by_id(iface->conf, wps->id), nullptr);
    // The formation ends at once as failed.
    run_due();
    EXPECT_EQ(events("P2P-GROUP-FORMATION-FAILURE").size(), 1u);
}

TEST_F(P2pFormation, EndOfEapolWithoutAFailedFormationIsTheStations) {
    ASSERT_NE(current_wps_network(), nullptr);
    wifi_test::recorded_events().clear();
    EXPECT_EQ(wsc_sta_eapol_done(iface), 1);
    EXPECT_EQ(events("WPS-FAIL"), std::vector<std::string>{"WPS-FAIL "});
    EXPECT_TRUE(events("P2P-GROUP-FORMATION-FAILURE").empty());
}

TEST_F(P2pFormation, ClientStartedEventCarriesTheAllocatedAddress) {
    struct Case {
        const char* what;
        std::vector<uint8_t> allocation; // client address, netmask, group owner address
        const char* extra;
    };
    const Case cases[] = {
        {"allocated in message 3/4",
         {192, 0, 2, 50, 255, 255, 255, 0, 192, 0, 2, 10},
         " ip_addr=192.0.2.50 ip_mask=255.255.255.0 go_ip_addr=192.0.2.10"},
        {"no allocation", std::vector<uint8_t>(12, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NetworkBlock* client = network({"ssid \"DIRECT-xy\"", "psk \"group passphrase\""});
        ASSERT_NE(client, nullptr);
        memcpy(client->go_p2p_dev_addr, GO_DEV_ADDR, 6);
        iface->current_ssid = client;
        iface->assoc_freq = 2437;
        iface->show_group_started = 1;
        memcpy(iface->wpa->p2p_ip_addr, c.allocation.data(), 12);
        wifi_test::recorded_events().clear();
        p2psup_client_connected(iface);
        EXPECT_EQ(events("P2P-GROUP-STARTED"),
                  std::vector<std::string>{
                      std::string("P2P-GROUP-STARTED wlan0 client ssid=\"DIRECT-xy\" freq=2437 "
                                  "passphrase=\"group passphrase\" "
                                  "go_dev_addr=02:11:22:33:44:55") +
                      c.extra});
    }
}

} // namespace

} // namespace p2p_sup_formation_test
