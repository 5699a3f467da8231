// What the association code reads from an AP's P2P elements: the Manageability rule that
// forbids cross connection (kept on the interface when the association's elements are
// built) and the group owner's offer of IP address allocation (which makes the key machine
// ask for an address in the 4-way handshake); and a client's push-button overlap, which ends
// the group's formation.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/keysm/wpa_keysm_internal.h"
#include "wifi/supplicant/config/network_block.h"
#include "wifi/supplicant/conn/assoc.h"
#include "wifi/supplicant/conn/eapol_glue.h"
#include "wifi/supplicant/scan/bss_table.h"
#include "wifi/supplicant/supp_context.h"
#include "wifi/testing/scan_result_builder.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace p2p_sup_assoc_test {

namespace {

using wifi_test::element;
using wifi_test::operator+;
using wifi_test::event_seen;
using wifi_test::scan_result;
using wifi_test::ScanResultPtr;
using wifi_test::SuppRun;

// One P2P attribute: id, 16-bit little-endian length, body.
std::string attribute(uint8_t id, const std::string& body) {
    // The low length byte comes first: attribute(10, one byte 0x01) gives 0a 01 00 01.
    std::string bytes{char(id), char(body.size() & 0xff), char(body.size() >> 8)};
    return bytes + body;
}

std::vector<uint8_t> p2p_element(const std::string& attributes) {
    // Element 221 is the vendor-specific one; its body opens with the OUI and type that mark it as
    // P2P, and the attributes follow.
    return element(221, std::string("\x50\x6f\x9a\x09", 4) + attributes);
}

// Bit 0 says the AP is managed and bit 1 that cross connection is permitted, so 0x01 forbids it
// and 0x03 allows it.
const std::string MANAGED_NO_CROSS = attribute(10, std::string("\x01", 1));
const std::string MANAGED_CROSS = attribute(10, std::string("\x03", 1));
// Capability: device capability, group capability.
std::string capability(uint8_t group) {
    // The tests vary the group byte only: 0x81 and 0x01 differ in bit 7, which stands for the
    // offer of addresses.
    return attribute(2, std::string{char(0x25), char(group)});
}

// Gives each test a fresh station interface with one open network; the BSS entries come from
// bss().
class AssocRules : public ::testing::Test {
protected:
    void SetUp() override {
        iface = run.add("wlan0");
        ASSERT_NE(iface, nullptr);
        network = wifi_test::add_network(iface, {"ssid \"Net\"", "key_mgmt NONE"});
        ASSERT_NE(network, nullptr);
    }
    // Runs while the interface still exists, so that it is taken down without a current BSS.
    void TearDown() override { iface->current_bss = nullptr; }

    // Feeds one scan result into the interface's table and returns the entry made from it. A
    // different last gives a different BSSID, so a case gets its own entry instead of updating the
    // previous one.
    BssEntry* bss(uint8_t last, const std::vector<uint8_t>& extra) {
        ScanResultPtr result = scan_result(last, 2437, -40, element(0, "Net") + extra);
        OsTime now{};
        os_clock_now(&now);
        wpa_bss_update_scan_res(iface, result.get(), now);
        // Must equal the address scan_result builds from last, or the lookup finds nothing.
        const uint8_t bssid[6] = {0x02, 0, 0, 0, 0, last};
        return wpa_bss_find_by_bssid(iface, bssid);
    }

    // Owns the interface and, through it, the network; the two pointers below are only borrowed.
    SuppRun run;
    SuppIface* iface = nullptr;
    NetworkBlock* network = nullptr;
};

TEST_F(AssocRules, TheApsManageabilityRuleIsKeptForCrossConnection) {
    struct Case {
        const char* what;
        std::vector<uint8_t> elements;
        int disallowed;
    };
    // In the last case a valid rule is followed by two bytes of an attribute header that needs
    // three. The expected 0 shows that one broken attribute also voids the rule before it.
    const std::vector<Case> cases = {
        {"no P2P element", {}, 0},
        {"P2P element without Manageability", p2p_element(capability(0)), 0},
        {"cross connection permitted", p2p_element(capability(0) + MANAGED_CROSS), 0},
        {"cross connection not permitted", p2p_element(MANAGED_NO_CROSS), 1},
        // The attributes of two elements are read as one.
        {"rule in the second element", p2p_element(capability(0)) + p2p_element(MANAGED_NO_CROSS),
         1},
        {"broken attributes", p2p_element(MANAGED_NO_CROSS + std::string("\x0a\x05", 2)), 0},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BssEntry* entry = bss(last++, c.elements);
        ASSERT_NE(entry, nullptr);
        // Starts from the opposite of the expected value, so a build that leaves the flag
        // untouched fails the case.
        iface->cross_connect_disallowed = 1 - c.disallowed;
        uint8_t buffer[500];
        // Passed by pointer along with the buffer, so it is set to the full size again for each
        // case.
        size_t length = sizeof buffer;
        int wps_mode = 0;
        ASSERT_EQ(supp_assoc_ies_build(iface, entry, network, 0, buffer, &length, &wps_mode), 0);
        EXPECT_EQ(iface->cross_connect_disallowed, c.disallowed);
    }
    // Without a BSS nothing forbids it.
    iface->cross_connect_disallowed = 1;
    uint8_t buffer[500];
    size_t length = sizeof buffer;
    int wps_mode = 0;
    ASSERT_EQ(supp_assoc_ies_build(iface, nullptr, network, 0, buffer, &length, &wps_mode), 0);
    EXPECT_EQ(iface->cross_connect_disallowed, 0);
}

TEST_F(AssocRules, AnAddressIsAskedForOnlyFromAGroupOwnerThatOffersOne) {
    struct Case {
        const char* what;
        std::vector<uint8_t> elements;
        bool group;
        bool requests_off;
        int asks;
    };
    // Each later case takes away one condition of the first, so a wrong 1 points at the condition
    // that was ignored.
    const std::vector<Case> cases = {
        {"group owner offering addresses", p2p_element(capability(0x81)), true, false, 1},
        {"group owner without the offer", p2p_element(capability(0x01)), true, false, 0},
        {"no P2P element", {}, true, false, 0},
        {"requests switched off", p2p_element(capability(0x81)), true, true, 0},
        {"not a group network", p2p_element(capability(0x81)), false, false, 0},
    };
    uint8_t last = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // supp_wpa_net_config is given no BSS, so the offer has to reach it through current_bss.
        iface->current_bss = bss(last++, c.elements);
        ASSERT_NE(iface->current_bss, nullptr);
        network->p2p_group = c.group;
        iface->p2p_disable_ip_addr_req = c.requests_off;
        supp_wpa_net_config(iface, network);
        EXPECT_EQ(iface->wpa->net.p2p, c.asks);
    }
    network->p2p_group = 0;
    iface->p2p_disable_ip_addr_req = 0;
}

TEST(P2pPbcOverlap, AClientsOverlapEndsTheFormationAndTheGroup) {
    p2p_test::GoRun go;
    ASSERT_TRUE(go.engine_made);
    SuppRun& run = go.ap.run;
    SuppIface* client = run.add("p2p-wlan0-0");
    ASSERT_NE(client, nullptr);
    // These two fields make the plain interface a client group interface that belongs to the
    // engine's device.
    client->p2p_group_interface = P2P_GROUP_IFACE_CLIENT;
    client->p2pdev = go.iface;

    // The station code schedules the handling; it runs once the event handler returns.
    eloop_add_timeout(0, 0, p2psup_pbc_overlap_cb, client, nullptr);
    OsTime left{};
    // Takes the timer out of the loop and proves it was there; the callback is then called by
    // hand, so the loop never has to run.
    ASSERT_EQ(eloop_take_timeout(p2psup_pbc_overlap_cb, client, nullptr, &left), 1);
    p2psup_pbc_overlap_cb(client, nullptr);
    EXPECT_TRUE(event_seen("WPS-OVERLAP-DETECTED "));
    EXPECT_TRUE(event_seen("P2P-GROUP-FORMATION-FAILURE "));
    EXPECT_TRUE(event_seen("P2P-GROUP-REMOVED p2p-wlan0-0 client reason=FORMATION_FAILED"));
    // The group interface itself is gone, so client must not be dereferenced from here on.
    EXPECT_EQ(supp_iface_by_name(run.global, "p2p-wlan0-0"), nullptr);

    // An interface that is neither a client nor provisioning is left alone.
    wifi_test::recorded_events().clear();
    // The record was cleared just before, as the client's events would otherwise still be found.
    // The 0 says that no overlap was handled.
    EXPECT_EQ(p2psup_pbc_overlap(go.iface), 0);
    EXPECT_FALSE(event_seen("WPS-OVERLAP-DETECTED"));
    EXPECT_FALSE(event_seen("P2P-GROUP-FORMATION-FAILURE"));
}

// Removes the group between the scheduling of the overlap handling and its run.
TEST(P2pPbcOverlap, APendingHandlingGoesWithItsInterface) {
    p2p_test::GoRun go;
    ASSERT_TRUE(go.engine_made);
    SuppIface* client = go.ap.run.add("p2p-wlan0-0");
    ASSERT_NE(client, nullptr);
    client->p2p_group_interface = P2P_GROUP_IFACE_CLIENT;
    client->p2pdev = go.iface;
    eloop_add_timeout(0, 0, p2psup_pbc_overlap_cb, client, nullptr);
    EXPECT_EQ(SuppRun::command(go.iface, "P2P_GROUP_REMOVE p2p-wlan0-0"), "OK\n");
    EXPECT_EQ(supp_iface_by_name(go.ap.run.global, "p2p-wlan0-0"), nullptr);
    // client is only a lookup key here, its interface having been removed. A timer left behind
    // would later call back with that dead pointer.
    EXPECT_EQ(eloop_has_timeout(p2psup_pbc_overlap_cb, client, nullptr), 0);
}

} // namespace

} // namespace p2p_sup_assoc_test
