// The group owner's group behind a real access point on the recording driver: stations join
// and leave it through their association, and the Notice of Absence waits for stations
// without Wi-Fi Direct to leave.
#include "wifi/p2p/p2p_go.h"

#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/testing/ap_harness.h"
#include "wifi/p2p/p2p_go_test_group.h"
#include "wifi/p2p/p2p_register.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p2p_go_ap_test {

namespace {

using namespace ap_test;
using p2pgotest::GoGroup;

struct NoaCall {
    int count;
    int start;
    int duration;
    bool operator==(const NoaCall&) const = default;
};

std::vector<NoaCall>& noa_calls() {
    static std::vector<NoaCall> calls;
    return calls;
}

// A group owner's access point whose driver records its Notice of Absence settings.
struct GoAccessPoint {
    GoGroup go;
    ApHarness ap{"DIRECT-ab-Printer"};

    GoAccessPoint() {
        p2psup_register_hooks(); // the access point reaches the group through them
        noa_calls().clear();
        ap.ops.noa_set = [](void*, uint8_t count, int start, int duration) {
            noa_calls().push_back({count, start, duration});
            return 0;
        };
        ap.bss_conf->p2p = AP_P2P_ENABLED | AP_P2P_GROUP_OWNER;
        ap.bss->p2p_group = go.group;
    }

    Bytes association(const Bytes& p2p) const {
        return cat({ssid_element(ap.name()), rates_element(), p2p});
    }

    void leave(const Bytes& sta) {
        ap.rx(mgmt(WLAN_FC_STYPE_DEAUTH, own(), sta, own(), {3, 0}));
    }
};

} // namespace

TEST(P2pGoAp, StationsJoinAndLeaveThroughAssociation) {
    GoAccessPoint t;
    ASSERT_EQ(t.ap.setup(), 0);
    const Bytes phone = p2pgotest::client_iface(1);
    t.ap.connect(phone, t.association(p2pgotest::client_ies(1, "phone")));
    ASSERT_EQ(p2pgo_member_count(t.go.group), 1u);
    EXPECT_TRUE(event_seen("AP-STA-CONNECTED 06:10:20:30:40:01 p2p_dev_addr=02:10:20:30:40:01"));

    char buffer[4096];
    int length = apctrl_sta(t.ap.bss, "06:10:20:30:40:01", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    std::string status(buffer, size_t(length));
    EXPECT_NE(status.find("p2p_dev_capab=0x27\np2p_group_capab=0x0\n"), std::string::npos) << status;
    EXPECT_NE(status.find("p2p_device_name=phone\np2p_device_addr=02:10:20:30:40:01\n"),
              std::string::npos)
        << status;

    const Bytes laptop = p2pgotest::client_iface(2);
    t.ap.connect(laptop, t.association({}));
    EXPECT_EQ(p2pgo_member_count(t.go.group), 2u);
    EXPECT_EQ(t.ap.bss->num_sta_no_p2p, 1);
    length = apctrl_sta(t.ap.bss, "06:10:20:30:40:02", buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, size_t(length)).find("p2p_"), std::string::npos);

    t.leave(phone);
    t.leave(laptop);
    EXPECT_EQ(p2pgo_member_count(t.go.group), 0u);
    EXPECT_EQ(t.go.idle, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(t.ap.bss->num_sta_no_p2p, 0);
}

// A periodic Notice of Absence set while a station without Wi-Fi Direct is associated is only
// stored; it reaches the driver when that station leaves and is taken back when another comes.
TEST(P2pGoAp, NoticeOfAbsenceWaitsForLegacyStations) {
    GoAccessPoint t;
    ASSERT_EQ(t.ap.setup(), 0);
    const Bytes legacy = mac(5);
    t.ap.connect(legacy);
    ASSERT_EQ(t.ap.bss->num_sta_no_p2p, 1);
    EXPECT_TRUE(noa_calls().empty()); // no schedule yet: nothing to take back

    EXPECT_EQ(p2pgo_ap_set_noa(t.ap.bss, 255, 10, 20), 0);
    EXPECT_TRUE(noa_calls().empty());
    t.leave(legacy);
    ASSERT_EQ(t.ap.bss->num_sta_no_p2p, 0);
    EXPECT_EQ(noa_calls(), (std::vector<NoaCall>{{255, 10, 20}}));

    t.ap.connect(mac(6));
    EXPECT_EQ(noa_calls().back(), (NoaCall{0, 0, 0}));
    t.ap.connect(p2pgotest::client_iface(1), t.association(p2pgotest::client_ies(1, "phone")));
    EXPECT_EQ(noa_calls().size(), 2u); // a Wi-Fi Direct station changes nothing

    EXPECT_EQ(p2pgo_ap_set_noa(t.ap.bss, 3, 30, 40), 0); // a one-off count goes straight through
    EXPECT_EQ(noa_calls().back(), (NoaCall{3, 30, 40}));
    EXPECT_EQ(p2pgo_ap_set_noa(t.ap.bss, 0, 1, 2), 0); // clears the stored schedule
    EXPECT_EQ(noa_calls().back(), (NoaCall{0, 1, 2}));
    t.leave(mac(6));
    EXPECT_EQ(noa_calls().size(), 4u);

    t.ap.ops.noa_set = nullptr;
    EXPECT_EQ(p2pgo_ap_set_noa(t.ap.bss, 255, 10, 20), -1);
}

} // namespace p2p_go_ap_test
