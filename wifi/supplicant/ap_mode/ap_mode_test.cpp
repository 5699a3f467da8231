// Access-point mode inside the supplicant: the start from a network block (frequency, rates,
// credentials, security policy and WPS), the events of start and stop, the access point's own
// PIN with its failures and expiry, the Action frames it hands to Wi-Fi Direct, the WPS_AP_PIN
// and station commands through the supplicant's dispatcher, and the WPS state a running
// access-point network ends with.
#include "wifi/supplicant/ap_mode/ap_mode.h"
#include "wifi/supplicant/ap_mode/ap_wps_ops.h"

#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/helpers/eloop.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/supplicant/ap_mode/ap_mode_internal.h"
#include "wifi/supplicant/ap_mode/testing/ap_mode_harness.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/scan/radio_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace ap_mode_test {

namespace {

using ap_test::ApModeRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

struct ConfFree {
    void operator()(ApConfig* conf) const { apconf_free(conf); }
};
using Conf = std::unique_ptr<ApConfig, ConfFree>;

// The AP configuration the interface makes of the network.
Conf filled(ApModeRun& run, NetworkBlock* network, int* result) {
    Conf conf(apconf_new_defaults());
    *result = conf ? apmode_fill_config(run.iface, network, conf.get(), -1) : -1;
    return conf;
}

std::vector<int> rate_list(const int* rates) {
    std::vector<int> list;
    for (; rates && *rates != -1; ++rates)
        list.push_back(*rates);
    return list;
}

TEST(ApMode, StartsAnOpenNetworkAndStopsIt) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    NetworkBlock* network =
        ap.network({{"ssid", "\"printsrv-ap\""}, {"mode", "2"}, {"key_mgmt", "NONE"}});
    ASSERT_NE(network, nullptr);
    ASSERT_EQ(network->frequency, 0);

    ASSERT_EQ(apmode_start(ap.iface, network), 0);
    // No frequency: channel 11, written back into the network.
    EXPECT_EQ(network->frequency, 2462);
    EXPECT_EQ(ap.drv.count("start_association freq=2462"), 1);
    ASSERT_NE(ap.first_bss(), nullptr);
    EXPECT_EQ(ap.iface->ap_iface->conf->channel, 11);
    EXPECT_EQ(memcmp(ap.iface->bssid, ap.iface->own_addr, 6), 0);
    EXPECT_TRUE(event_seen("AP-ENABLED "));
    EXPECT_TRUE(event_seen("CTRL-EVENT-CONNECTED - Connection to "));
    EXPECT_EQ(ap.iface->current_ssid, network);

    // The station side does not see the access point's status.
    char text[256];
    EXPECT_EQ(apmode_status_text(ap.iface, text, sizeof text, 0), 0);

    recorded_events().clear();
    apmode_stop(ap.iface);
    EXPECT_EQ(ap.iface->ap_iface, nullptr);
    EXPECT_EQ(ap.iface->current_ssid, nullptr);
    char expected[96];
    snprintf(expected, sizeof expected,
             "CTRL-EVENT-DISCONNECTED bssid=%02x:%02x:%02x:%02x:%02x:%02x reason=3 "
             "locally_generated=1",
             ap.iface->own_addr[0], ap.iface->own_addr[1], ap.iface->own_addr[2],
             ap.iface->own_addr[3], ap.iface->own_addr[4], ap.iface->own_addr[5]);
    EXPECT_TRUE(event_seen(expected));
    EXPECT_TRUE(event_seen("AP-DISABLED "));

    // Without an access point, stopping says nothing and the commands fail.
    recorded_events().clear();
    apmode_stop(ap.iface);
    EXPECT_TRUE(recorded_events().empty());
    EXPECT_EQ(apmode_status_text(ap.iface, text, sizeof text, 0), -1);
    EXPECT_EQ(apmode_ctrl_sta_first(ap.iface, text, sizeof text), -1);
    EXPECT_EQ(apmode_ctrl_stop_ap(ap.iface), -1);
    EXPECT_EQ(apmode_ctrl_pmksa_list(ap.iface, text, sizeof text), 0);
}

TEST(ApMode, RefusalsBeforeAndAfterTheDriver) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    // Without SSID, or of a station's mode: nothing reaches the driver.
    NetworkBlock* no_ssid = ap.network({{"mode", "2"}, {"key_mgmt", "NONE"}});
    NetworkBlock* station = ap.network({{"ssid", "\"s\""}, {"mode", "0"}, {"key_mgmt", "NONE"}});
    ASSERT_NE(no_ssid, nullptr);
    ASSERT_NE(station, nullptr);
    EXPECT_EQ(apmode_start(ap.iface, no_ssid), -1);
    EXPECT_EQ(apmode_start(ap.iface, station), -1);
    EXPECT_TRUE(ap.drv.calls.empty());

    // A driver that refuses AP mode.
    NetworkBlock* network =
        ap.network({{"ssid", "\"x\""}, {"mode", "2"}, {"key_mgmt", "NONE"}, {"frequency", "2412"}});
    ASSERT_NE(network, nullptr);
    ap.drv.set_ap_result = -1;
    EXPECT_EQ(apmode_start(ap.iface, network), -1);
    EXPECT_TRUE(event_seen("Failed to start AP functionality"));
    EXPECT_EQ(ap.iface->ap_iface, nullptr);

    // A frequency of no known mode stops AP mode again.
    ap.drv.set_ap_result = 0;
    NetworkBlock* nowhere =
        ap.network({{"ssid", "\"x\""}, {"mode", "2"}, {"key_mgmt", "NONE"}, {"frequency", "3000"}});
    ASSERT_NE(nowhere, nullptr);
    EXPECT_EQ(apmode_start(ap.iface, nowhere), -1);
    EXPECT_EQ(ap.iface->ap_iface, nullptr);
    EXPECT_EQ(ap.iface->current_ssid, nullptr);

    // A radar channel is given to the driver without frequency.
    NetworkBlock* radar =
        ap.network({{"ssid", "\"x\""}, {"mode", "2"}, {"key_mgmt", "NONE"}, {"frequency", "5260"}});
    ASSERT_NE(radar, nullptr);
    apmode_start(ap.iface, radar);
    EXPECT_EQ(ap.drv.count("start_association freq=0"), 1);
}

TEST(ApMode, RatesOfAGroupOwner) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    const struct {
        const char* mode;
        const char* frequency;
        std::vector<int> basic;
        std::vector<int> supported;
    } cases[] = {
        // A group owner on 2.4 GHz drops the 802.11b rates.
        {"3", "2462", {60, 120, 240}, {60, 90, 120, 180, 240, 360, 480, 540}},
        {"4", "2412", {60, 120, 240}, {60, 90, 120, 180, 240, 360, 480, 540}},
        // A plain access point keeps the hardware's; channel 14 is 802.11b and keeps them too.
        {"2", "2462", {}, {}},
        {"3", "2484", {}, {}},
        {"3", "5180", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("mode ") + c.mode + " on " + c.frequency);
        NetworkBlock* network = ap.network({{"ssid", "\"DIRECT-xy\""}, {"mode", c.mode},
                                            {"key_mgmt", "NONE"}, {"frequency", c.frequency}});
        ASSERT_NE(network, nullptr);
        int result;
        Conf conf = filled(ap, network, &result);
        ASSERT_EQ(result, 0);
        EXPECT_EQ(rate_list(conf->basic_rates), c.basic);
        EXPECT_EQ(rate_list(conf->supported_rates), c.supported);
    }
}

TEST(ApMode, SecurityPolicyAndWps) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    const struct {
        std::vector<std::pair<const char*, const char*>> fields;
        int policy;
        int wps_state;
        WpaKeyMgmtSet key_mgmt;
    } cases[] = {
        {{{"key_mgmt", "NONE"}}, SECURITY_PLAINTEXT, 2, WpaKeyMgmt::None},
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "RSN"}, {"pairwise", "CCMP"}, {"psk", "\"passphrase\""}},
         SECURITY_WPA_PSK, 2, WpaKeyMgmt::Psk},
        // A hidden SSID: no WPS.
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "RSN"}, {"pairwise", "CCMP"},
          {"psk", "\"passphrase\""}, {"ignore_broadcast_ssid", "1"}},
         SECURITY_WPA_PSK, 0, WpaKeyMgmt::Psk},
        // WPA with TKIP only: no WPS.
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "WPA"}, {"pairwise", "TKIP"}, {"psk", "\"passphrase\""}},
         SECURITY_WPA_PSK, 0, WpaKeyMgmt::Psk},
        {{{"key_mgmt", "NONE"}, {"wps_disabled", "1"}}, SECURITY_PLAINTEXT, 0, WpaKeyMgmt::None},
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "RSN"}, {"pairwise", "CCMP"},
          {"psk", "\"passphrase\""}, {"wps_disabled", "1"}},
         SECURITY_WPA_PSK, 0, WpaKeyMgmt::Psk},
        // 802.1X (WPA-EAP) together with a PSK runs on the PSK alone.
        {{{"key_mgmt", "WPA-PSK WPA-EAP"}, {"proto", "RSN"}, {"pairwise", "CCMP"},
          {"psk", "\"passphrase\""}},
         SECURITY_WPA_PSK, 2, WpaKeyMgmt::Psk},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        NetworkBlock* network =
            ap.network({{"ssid", "\"printsrv\""}, {"mode", "2"}, {"frequency", "2437"}});
        ASSERT_NE(network, nullptr);
        for (const auto& [name, value] : c.fields)
            ASSERT_GE(supp_config_network_set(network, name, value, 0), 0) << name;
        int result;
        Conf conf = filled(ap, network, &result);
        ASSERT_EQ(result, 0);
        const ApBssConfig* bss = conf->bss[0];
        EXPECT_EQ(bss->security_policy, c.policy);
        EXPECT_EQ(bss->wps_state, c.wps_state);
        EXPECT_EQ(bss->eap_server, c.wps_state ? 1 : 0);
        EXPECT_EQ(bss->wpa_key_mgmt, c.key_mgmt);
        if (c.policy == SECURITY_WPA_PSK) {
            EXPECT_TRUE(bss->wpa_passphrase || bss->wpa_psk);
        }
    }
}

TEST(ApMode, TheAccessPointsOwnPin) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(ap.start_open(), nullptr);
    SuppIface* iface = ap.iface;

    EXPECT_EQ(apmode_ap_pin_get(iface), nullptr);
    EXPECT_EQ(apmode_ap_pin_set(iface, "123456789", 0), -1);
    ASSERT_EQ(apmode_ap_pin_set(iface, "12345670", 0), 0);
    EXPECT_STREQ(apmode_ap_pin_get(iface), "12345670");

    // Two failures, a new PIN, two more: the PIN stays; the third in a row removes it.
    apmode_ap_pin_auth_failed(iface);
    apmode_ap_pin_auth_failed(iface);
    ASSERT_EQ(apmode_ap_pin_set(iface, "87654325", 0), 0);
    apmode_ap_pin_auth_failed(iface);
    apmode_ap_pin_auth_failed(iface);
    EXPECT_STREQ(apmode_ap_pin_get(iface), "87654325");
    apmode_ap_pin_auth_failed(iface);
    EXPECT_EQ(apmode_ap_pin_get(iface), nullptr);

    // A random PIN: eight digits, gone when its time is up.
    const char* pin = apmode_ap_pin_random(iface, 60);
    ASSERT_NE(pin, nullptr);
    EXPECT_EQ(strlen(pin), 8u);
    EXPECT_EQ(strspn(pin, "0123456789"), 8u);
    OsTime remaining;
    ASSERT_TRUE(eloop_take_timeout(apmode_ap_pin_expired, iface, nullptr, &remaining));
    EXPECT_EQ(remaining.sec, 59 + (remaining.usec ? 0 : 1));
    apmode_ap_pin_expired(iface, nullptr);
    EXPECT_EQ(apmode_ap_pin_get(iface), nullptr);
    EXPECT_TRUE(event_seen("WPS-AP-PIN-DISABLED "));

    // Without a timeout the PIN does not expire; disabling removes it.
    ASSERT_EQ(apmode_ap_pin_set(iface, "12345670", 0), 0);
    EXPECT_FALSE(eloop_take_timeout(apmode_ap_pin_expired, iface, nullptr, &remaining));
    apmode_ap_pin_disable(iface);
    EXPECT_EQ(apmode_ap_pin_get(iface), nullptr);
}

TEST(ApMode, ActionFramesForWifiDirect) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(ap.start_open(), nullptr);
    ApBss* bss = ap.first_bss();
    ASSERT_NE(bss, nullptr);
    ASSERT_NE(bss->vendor_action_cb, nullptr);
    // A vendor-specific Action frame needs its category byte after the 24-byte header to be
    // taken by Wi-Fi Direct.
    std::vector<uint8_t> frame(25, 0);
    frame[0] = 0xD0;
    frame[24] = 127;
    EXPECT_EQ(bss->vendor_action_cb(bss->vendor_action_cb_ctx, frame.data(), 24, 2462), -1);
    EXPECT_EQ(bss->vendor_action_cb(bss->vendor_action_cb_ctx, frame.data(), 25, 2462), 0);
}

TEST(ApMode, MacFilterAndBeaconRefresh) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    EXPECT_EQ(apmode_set_mac_filter(ap.iface, nullptr), -1);
    EXPECT_EQ(apmode_update_beacon(ap.iface), -1);
    ASSERT_NE(ap.start_open(), nullptr);

    ap_test::Bytes own(ap.iface->own_addr, ap.iface->own_addr + 6);
    // The status of an open authentication from the station.
    auto auth_status = [&](const ap_test::Bytes& sta) {
        ap.drv.clear_calls();
        ap_test::Bytes frame = ap_test::mgmt(WLAN_FC_STYPE_AUTH, own, sta, own, {0, 0, 1, 0, 0, 0});
        apmode_rx_mgmt(ap.iface, frame.data(), frame.size(), 0, -40);
        std::vector<ap_test::SentFrame> replies = ap.drv.frames_of(WLAN_FC_STYPE_AUTH);
        if (replies.size() != 1 || replies[0].data.size() < 30) return -1;
        return replies[0].data[28] | replies[0].data[29] << 8;
    };
    ap_test::Bytes allowed = ap_test::mac(1), other = ap_test::mac(2);
    ASSERT_EQ(apmode_set_mac_filter(ap.iface, allowed.data()), 0);
    EXPECT_EQ(auth_status(allowed), WLAN_STATUS_SUCCESS);
    EXPECT_NE(auth_status(other), WLAN_STATUS_SUCCESS);
    ASSERT_EQ(apmode_set_mac_filter(ap.iface, nullptr), 0);
    EXPECT_EQ(auth_status(other), WLAN_STATUS_SUCCESS);

    // The Beacon refresh reaches the driver while the access point runs.
    ap.drv.clear_calls();
    EXPECT_EQ(apmode_update_beacon(ap.iface), 0);
    EXPECT_FALSE(ap.drv.configured.empty());
    apmode_stop(ap.iface);
    EXPECT_EQ(apmode_update_beacon(ap.iface), -1);
}

TEST(ApMode, CommandsAnswerFromTheAccessPoint) {
    ApModeRun ap;
    ASSERT_NE(ap.iface, nullptr);
    ASSERT_NE(ap.start_open(), nullptr);
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"WPS_AP_PIN get", "FAIL\n"},
        {"WPS_AP_PIN set 123456789", "FAIL\n"},
        {"WPS_AP_PIN set 12345670", "12345670"},
        {"WPS_AP_PIN get", "12345670"},
        {"WPS_AP_PIN disable", "OK\n"},
        {"WPS_AP_PIN get", "FAIL\n"},
        {"WPS_AP_PIN set", "FAIL\n"},
        {"WPS_AP_PIN reset", "FAIL\n"},
        // No station yet.
        {"STA-FIRST", ""},
        {"STA 02:11:22:33:44:55", "FAIL\n"},
        {"STA-NEXT nonsense", "FAIL\n"},
        {"DEAUTHENTICATE nonsense", "FAIL\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        EXPECT_EQ(SuppRun::command(ap.iface, c.request), c.reply);
    }
    std::string random = SuppRun::command(ap.iface, "WPS_AP_PIN random");
    EXPECT_EQ(random.size(), 8u);
    EXPECT_EQ(SuppRun::command(ap.iface, "WPS_AP_PIN get"), random);
    // The command's default lifetime is 300 s.
    OsTime remaining;
    ASSERT_TRUE(eloop_take_timeout(apmode_ap_pin_expired, ap.iface, nullptr, &remaining));
    EXPECT_GE(remaining.sec, 299);
    EXPECT_LE(remaining.sec, 300);
}

// A WPS element with Selected Registrar true in the element list.
bool has_selected_registrar(const std::vector<uint8_t>& ies) {
    static const uint8_t SELECTED[] = {0x10, 0x41, 0x00, 0x01, 0x01};
    return std::search(ies.begin(), ies.end(), std::begin(SELECTED), std::end(SELECTED)) != ies.end();
}

TEST(ApMode, RunningNetworksAndTheirWps) {
    ap_test::ApModeRun run;
    ASSERT_NE(run.iface, nullptr);
    const struct {
        std::vector<std::pair<const char*, const char*>> fields;
        bool wps;
    } cases[] = {
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "RSN"}, {"pairwise", "CCMP"}, {"psk", "\"passphrase\""}}, true},
        {{{"key_mgmt", "NONE"}}, true},
        // A hidden SSID has no WPS.
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "RSN"}, {"pairwise", "CCMP"}, {"psk", "\"passphrase\""},
          {"ignore_broadcast_ssid", "1"}},
         false},
        {{{"key_mgmt", "WPA-PSK"}, {"proto", "WPA"}, {"pairwise", "TKIP"}, {"psk", "\"passphrase\""}}, false},
        {{{"key_mgmt", "NONE"}, {"wps_disabled", "1"}}, false},
    };
    int row = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(row++);
        NetworkBlock* network = run.network({{"ssid", "\"printsrv\""}, {"mode", "2"}, {"frequency", "2437"}});
        ASSERT_NE(network, nullptr);
        for (const auto& [name, value] : c.fields)
            ASSERT_GE(supp_config_network_set(network, name, value, 0), 0) << name;
        ASSERT_EQ(apmode_start(run.iface, network), 0);
        ApBss* bss = run.first_bss();
        ASSERT_NE(bss, nullptr);
        EXPECT_EQ(bss->wps != nullptr, c.wps);
        if (c.wps) {
            EXPECT_EQ(bss->wps->wps_state, 2u);
            ASSERT_FALSE(run.drv.configured.empty());
            EXPECT_FALSE(has_selected_registrar(run.drv.configured.back().tail));
            // Push button: the next Beacon the driver gets announces the selected registrar.
            ASSERT_EQ(apmode_wps_pbc(run.iface, nullptr, nullptr), 0);
            EXPECT_TRUE(has_selected_registrar(run.drv.configured.back().tail));
        }
        apmode_stop(run.iface);
    }
}

// A group owner or access point starts at once, without a radio work that would wait for a
// scan: a scan of ours that the driver took is aborted first, even before its start event
// was read, and a scan the driver runs for someone else is left alone.
TEST(ApMode, AScanOfOursEndsBeforeTheAccessPointTakesTheRadio) {
    const struct {
        const char* name;
        bool requested; // the driver took the request; its start event is unread
        bool running;   // the start event was read
        bool aborted;
    } cases[] = {
        {"start event unread", true, false, true},
        {"running", false, true, true},
        {"another program's scan", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ap_test::ApModeRun run;
        ASSERT_NE(run.iface, nullptr);
        run.ops.scan_abort = [](void* priv) {
            static_cast<ap_test::Recorder*>(priv)->calls.push_back("scan_abort");
            return 0;
        };
        NetworkBlock* network = run.network({{"ssid", "\"printsrv\""}, {"mode", "2"},
                                             {"frequency", "2437"}, {"key_mgmt", "NONE"}});
        ASSERT_NE(network, nullptr);
        RadioWork scan{};
        run.iface->p2p_scan_work = &scan;
        run.iface->own_scan_requested = c.requested;
        run.iface->own_scan_running = c.running;
        run.drv.calls.clear();
        supp_associate(run.iface, nullptr, network);
        run.iface->p2p_scan_work = nullptr;
        ASSERT_NE(run.first_bss(), nullptr);
        auto abort = std::find(run.drv.calls.begin(), run.drv.calls.end(), "scan_abort");
        auto start = std::find_if(run.drv.calls.begin(), run.drv.calls.end(),
                                  [](const std::string& call) {
                                      return call.rfind("start_association", 0) == 0;
                                  });
        ASSERT_NE(start, run.drv.calls.end());
        EXPECT_EQ(abort != run.drv.calls.end(), c.aborted);
        if (c.aborted) {
            EXPECT_LT(abort - run.drv.calls.begin(), start - run.drv.calls.begin());
        }
    }
}

} // namespace

} // namespace ap_mode_test
