// The network of an association the driver made by itself: on a wired port (which reports
// no SSID) the enabled network without an SSID, on a radio the one with the driver's SSID; a
// wired port associates with it at once. And the own WPA/RSN element an association's
// information leaves in the key machine.
#include "wifi/supplicant/conn/assoc_events.h"

#include "wifi/security/keysm/wpa_keysm.h"
#include "wifi/supplicant/scan/scan.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace assoc_events_test {

namespace {

using wifi_test::SuppRun;

const uint8_t PAE_GROUP[6] = {0x01, 0x80, 0xc2, 0x00, 0x00, 0x03};
std::string reported_ssid; // what the driver reports

int report_ssid(void*, uint8_t* ssid) {
    memcpy(ssid, reported_ssid.data(), reported_ssid.size());
    return int(reported_ssid.size());
}

int report_bssid(void*, uint8_t* bssid) {
    memcpy(bssid, PAE_GROUP, 6);
    return 0;
}

// The test driver with the two station queries a driver association needs.
class DriverReports {
public:
    DriverReports(SuppIface* iface, bool wired, std::string ssid)
        : iface(iface), own(iface->driver) {
        ops = *own;
        ops.query_ssid = report_ssid;
        ops.query_bssid = report_bssid;
        iface->driver = &ops;
        if (wired) iface->drv_flags = DriverFlag::Wired;
        reported_ssid = std::move(ssid);
    }
    ~DriverReports() { iface->driver = own; }
    DriverReports(const DriverReports&) = delete;
    DriverReports& operator=(const DriverReports&) = delete;

private:
    SuppIface* iface;
    const DriverOps* own;
    DriverOps ops;
};

TEST(DriverAssociation, TheNetworkOfTheReportedSsid) {
    struct Case {
        bool wired;
        std::string reported;
        const char* first;  // the settings that set the SSID, or none
        const char* second; // the same
        int expected;       // 0 none, 1 the first network, 2 the second
    };
    const Case cases[] = {
        {true, "", nullptr, nullptr, 1},        // the print server's wired network
        {true, "", "ssid \"Net\"", nullptr, 2}, // a wired port takes one without an SSID
        {false, "", nullptr, nullptr, 1},       // a radio that reports none, too
        {false, "Net", nullptr, "ssid \"Net\"", 2},
        {false, "Net", "ssid \"Other\"", nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reported + (c.wired ? " wired" : " radio"));
        SuppRun run;
        SuppIface* iface = run.add("eth0");
        ASSERT_NE(iface, nullptr);
        DriverReports reports(iface, c.wired, c.reported);
        NetworkBlock* networks[2] = {};
        const char* ssids[2] = {c.first, c.second};
        for (int i = 0; i < 2; ++i) {
            std::vector<std::string> settings = {"key_mgmt IEEE8021X", "eap MD5"};
            if (ssids[i]) settings.emplace_back(ssids[i]);
            networks[i] = wifi_test::add_network(iface, settings);
            ASSERT_NE(networks[i], nullptr);
        }
        NetworkBlock* expected = c.expected ? networks[c.expected - 1] : nullptr;
        EXPECT_EQ(supp_network_of_driver_assoc(iface), expected);
    }
}

TEST(DriverAssociation, AWiredPortAssociatesWithItsNetworkAtOnce) {
    SuppRun run;
    SuppIface* iface = run.add("eth0");
    ASSERT_NE(iface, nullptr);
    DriverReports reports(iface, true, "");
    NetworkBlock* network = wifi_test::add_network(
        iface, {"key_mgmt IEEE8021X", "eap MD5", "identity \"alice\"", "password \"pw\""});
    ASSERT_NE(network, nullptr);
    scan_build_and_start(iface);
    EXPECT_EQ(iface->conf->ap_scan, 0);
    EXPECT_EQ(iface->current_ssid, network);
    EXPECT_EQ(iface->wpa_state, WpaState::Associated);
    EXPECT_EQ(memcmp(iface->bssid, PAE_GROUP, 6), 0);
}

} // namespace

// The own WPA/RSN element of the key machine after an association's information: request
// elements with an RSN element set it, elements without one clear it, and an event without
// request elements (an SME driver's association answer) keeps the one the request set.
TEST(AssocInfo, RequestElementsSetOrClearTheOwnElementAndNoneKeepIt) {
    const std::vector<uint8_t> rsn = {0x30, 0x14, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x04, 0x01, 0x00,
                                      0x00, 0x0f, 0xac, 0x04, 0x01, 0x00, 0x00, 0x0f, 0xac, 0x02,
                                      0x00, 0x00};
    std::vector<uint8_t> with_rsn = {0x00, 0x03, 'N', 'e', 't'};
    with_rsn.insert(with_rsn.end(), rsn.begin(), rsn.end());
    const std::vector<uint8_t> without = {0x00, 0x03, 'N', 'e', 't'};
    struct Case {
        const char* name;
        const std::vector<uint8_t>* req_ies; // nullptr: none
        bool own_after;
    };
    const Case cases[] = {
        {"no request elements", nullptr, true},
        {"elements with RSN", &with_rsn, true},
        {"elements without one", &without, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SuppRun run;
        SuppIface* iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(wpa_keysm_set_own_ie(iface->wpa, rsn.data(), rsn.size()), 0);
        DriverEventData data{};
        if (c.req_ies) {
            data.assoc_info.req_ies = c.req_ies->data();
            data.assoc_info.req_ies_len = c.req_ies->size();
        }
        supp_event_associnfo(iface, &data);
        WpaIeInfo parsed;
        EXPECT_EQ(wpa_keysm_parse_own_ie(iface->wpa, &parsed) == 0, c.own_after);
    }
}

} // namespace assoc_events_test
