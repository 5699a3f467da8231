// The glue's connection set-up on the recording driver: "P2P_CONNECT" with the PIN it makes
// and the join scan it starts, the join's fallbacks to GO Negotiation and its give-up, the
// texts of the GO Negotiation and Provision Discovery events, the P2PS connection capability
// this device offers, and the P2PS default PIN, which a group owner arms only for the
// provisioned peer and only for the WPS walk time.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_connect.h"
#include "wifi/p2p/p2p_group_params.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_common.h"
#include "wifi/security/wps/wsc_texts.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace p2p_sup_connect_test {

namespace {

using p2p_test::event_starting;
using p2p_test::GoRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const char* const PEER_TEXT = "02:11:22:33:44:55";

// What the driver was asked to scan.
struct ScanRecord {
    int calls = 0;
    int result = 0; // what scan_start answers
    std::string ssid;
    bool p2p_probe = false;
    size_t extra_ies = 0;
};

ScanRecord& scans() {
    static ScanRecord record;
    return record;
}

// The group owner's interface of GoRun, with a driver that records its scans.
class ConnectRun : public GoRun {
public:
    ConnectRun() {
        scans() = ScanRecord{};
        ap.ops.scan_start = [](void*, ScanParams* params) {
            ScanRecord& record = scans();
            record.calls++;
            record.ssid.assign(reinterpret_cast<const char*>(params->ssids[0].ssid),
                               params->ssids[0].ssid_len);
            record.p2p_probe = params->flags.has(ScanFlag::P2pProbe);
            record.extra_ies = params->extra_ies_len;
            return record.result;
        };
    }
    ~ConnectRun() {
        if (!iface) return;
        eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
        eloop_remove_timeouts(p2psup_formation_timeout_cb, iface, nullptr);
    }
    ConnectRun(const ConnectRun&) = delete;
    ConnectRun& operator=(const ConnectRun&) = delete;

    // Starts an autonomous group owner on the interface and its access point.
    bool start_go(const char* command = "P2P_GROUP_ADD") {
        if (SuppRun::command(iface, command) != "OK\n") return false;
        return connect() == 0;
    }

    // The join scan's results handler run with no BSS found.
    void nothing_found() {
        ScanResults empty{};
        auto handler = iface->scan_res_handler;
        iface->scan_res_handler = nullptr;
        if (handler) handler(iface, &empty);
    }

    P2pSupConnect& state() { return *p2psup_connect_state(iface); }
};

// The PIN the registrar of the running access point holds, or nullptr.
const WscPin* registrar_pin(SuppIface* iface, const char* pin) {
    ApBss* bss = iface->ap_iface && iface->ap_iface->num_bss ? iface->ap_iface->bss[0] : nullptr;
    if (!bss || !bss->wps || !bss->wps->registrar) return nullptr;
    for (const WscPin* entry = bss->wps->registrar->pins.head; entry; entry = entry->next)
        if (entry->pin_len == strlen(pin) && memcmp(entry->pin, pin, entry->pin_len) == 0) return entry;
    return nullptr;
}

TEST(P2pSupConnect, DisplayWithoutPinMakesAPinAndScansForTheGroup) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    std::string reply = SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " pin join");
    ASSERT_EQ(reply.size(), 8u) << reply;
    EXPECT_EQ(reply.find_first_not_of("0123456789"), std::string::npos) << reply;
    EXPECT_EQ(wsc_pin_checksum_ok(std::stoul(reply)), 1) << reply;
    EXPECT_EQ(std::string(run.state().pin), reply);
    // The join scan: only for Wi-Fi Direct groups, with the WPS and P2P elements, without CCK.
    EXPECT_EQ(scans().calls, 1);
    EXPECT_EQ(scans().ssid, "DIRECT-");
    EXPECT_TRUE(scans().p2p_probe);
    EXPECT_GT(scans().extra_ies, 0u);
    EXPECT_NE(run.iface->scan_res_handler, nullptr);
    EXPECT_TRUE(memcmp(run.state().join_dev_addr, PEER, 6) == 0);

    // A given PIN is kept as it is; P2PS takes the default PIN every P2PS peer knows.
    EXPECT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " 12345670 join"), "OK\n");
    EXPECT_STREQ(run.state().pin, "12345670");
    EXPECT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " p2ps join"), "OK\n");
    EXPECT_STREQ(run.state().pin, P2PS_DEFAULT_PIN);

    // Without random bytes no PIN can be made.
    os_random_set_source([](uint8_t*, size_t) { return -1; });
    EXPECT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " pin join"), "FAIL\n");
}

TEST(P2pSupConnect, JoinFallbacksAndGiveUp) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    // Auto-join to a peer whose group no scan found: GO Negotiation instead.
    ASSERT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " pbc auto"), "OK\n");
    recorded_events().clear();
    run.nothing_found();
    EXPECT_TRUE(event_seen("P2P-FALLBACK-TO-GO-NEG reason=peer-not-running-GO"));
    EXPECT_FALSE(run.state().flags & P2P_CONNECT_AUTO_JOIN);

    // A group owner still not found after more than five provisioning scans.
    P2pSupConnect& state = run.state();
    memcpy(state.join_dev_addr, PEER, 6);
    state.flags |= P2P_CONNECT_FALLBACK;
    run.iface->p2p_in_provisioning = 5;
    EXPECT_EQ(p2psup_join_go_not_found(run.iface), 0);
    run.iface->p2p_in_provisioning = 6;
    recorded_events().clear();
    EXPECT_EQ(p2psup_join_go_not_found(run.iface), 1);
    EXPECT_TRUE(event_seen("P2P-FALLBACK-TO-GO-NEG reason=GO-not-found"));
    run.iface->p2p_in_provisioning = 0;

    // A Provision Discovery that failed while fallback is on.
    run.state().flags |= P2P_CONNECT_FALLBACK;
    recorded_events().clear();
    p2psup_prov_disc_fail_cb(run.iface, PEER, 1, 0, nullptr, nullptr);
    EXPECT_TRUE(event_seen("P2P-FALLBACK-TO-GO-NEG reason=PD-failed"));
    EXPECT_FALSE(event_seen("P2P-PROV-DISC-FAILURE"));

    // Join scans that never start: the eleventh failure gives up, and no retry is left.
    scans().result = -1;
    scans().calls = 0;
    recorded_events().clear();
    ASSERT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " pbc join"), "OK\n");
    for (int i = 0; i < 9; i++)
        p2psup_join_scan_retry_cb(run.iface, nullptr);
    EXPECT_EQ(scans().calls, 10);
    EXPECT_FALSE(event_seen("P2P-GROUP-FORMATION-FAILURE"));
    EXPECT_TRUE(eloop_has_timeout(p2psup_join_scan_retry_cb, run.iface, nullptr));
    p2psup_join_scan_retry_cb(run.iface, nullptr);
    EXPECT_EQ(scans().calls, 11);
    EXPECT_EQ(event_starting("P2P-GROUP-FORMATION-FAILURE"), "P2P-GROUP-FORMATION-FAILURE ");
    EXPECT_FALSE(eloop_has_timeout(p2psup_join_scan_retry_cb, run.iface, nullptr));

    // An automatic Provision Discovery gives up the same way, with its own failure.
    scans().calls = 0;
    recorded_events().clear();
    ASSERT_EQ(SuppRun::command(run.iface, std::string("P2P_PROV_DISC ") + PEER_TEXT + " pbc auto"), "OK\n");
    for (int i = 0; i < 10; i++)
        p2psup_join_scan_retry_cb(run.iface, nullptr);
    EXPECT_EQ(event_starting("P2P-PROV-DISC-FAILURE"),
              std::string("P2P-PROV-DISC-FAILURE p2p_dev_addr=") + PEER_TEXT + " status=N/A");
}

TEST(P2pSupConnect, CancelAndTheJoinAfterProvisionDiscovery) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    // Nothing in progress: nothing to cancel.
    EXPECT_EQ(SuppRun::command(run.iface, "P2P_CANCEL"), "FAIL\n");
    // A join being scanned for is undone: its results are ignored from then on.
    ASSERT_EQ(SuppRun::command(run.iface, std::string("P2P_CONNECT ") + PEER_TEXT + " pbc join"), "OK\n");
    EXPECT_EQ(SuppRun::command(run.iface, "P2P_CANCEL"), "OK\n");
    EXPECT_EQ(run.iface->scan_res_handler, p2psup_scan_results_ignored);
    // The engine does not know the peer.
    EXPECT_EQ(SuppRun::command(run.iface, std::string("P2P_UNAUTHORIZE ") + PEER_TEXT), "FAIL\n");

    // The response to the Provision Discovery before a join lets the join go on: WPS toward
    // the group owner under the formation timeout.
    P2pSupConnect& state = run.state();
    state.pd_before_join = 1;
    state.join_wps_method = 3;
    memcpy(state.join_dev_addr, PEER, 6);
    memcpy(state.join_iface_addr, PEER, 6);
    recorded_events().clear();
    p2psup_prov_disc_resp_cb(run.iface, PEER, 0x0080);
    EXPECT_EQ(state.pd_before_join, 0);
    EXPECT_EQ(run.iface->p2p_in_provisioning, 1);
    EXPECT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, run.iface, nullptr));
    EXPECT_FALSE(event_seen("P2P-PROV-DISC-PBC-RESP"));

    // Other responses are reported, with whether the peer runs a group when that was asked.
    state.peer_go = P2P_PEER_GO_SEEN;
    p2psup_prov_disc_resp_cb(run.iface, PEER, 0x0080);
    EXPECT_EQ(event_starting("P2P-PROV-DISC-PBC-RESP"), std::string("P2P-PROV-DISC-PBC-RESP ") + PEER_TEXT + " peer_go=1");
    state.peer_go = 0;
    p2psup_prov_disc_resp_cb(run.iface, PEER, 0x0008);
    EXPECT_EQ(event_starting("P2P-PROV-DISC-ENTER-PIN"), std::string("P2P-PROV-DISC-ENTER-PIN ") + PEER_TEXT);
}

TEST(P2pSupConnect, NegotiationEvents) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    recorded_events().clear();
    p2psup_go_neg_req_cb(run.iface, PEER, 4, 7);
    EXPECT_EQ(event_starting("P2P-GO-NEG-REQUEST"),
              std::string("P2P-GO-NEG-REQUEST ") + PEER_TEXT + " dev_passwd_id=4 go_intent=7");

    P2pGroupParams failed{};
    failed.status = 9;
    p2psup_go_neg_completed_cb(run.iface, &failed);
    EXPECT_EQ(event_starting("P2P-GO-NEG-FAILURE"), "P2P-GO-NEG-FAILURE status=9");
    EXPECT_FALSE(event_seen("P2P-GO-NEG-SUCCESS"));

    // Success as client: WPS toward the peer's group under the formation timeout, and the
    // group's SSID and frequencies for the provisioning scans.
    P2pGroupParams client{};
    client.freq = 2437;
    memcpy(client.ssid, "DIRECT-xy", 9);
    client.ssid_len = 9;
    memcpy(client.peer_device_addr, PEER, 6);
    memcpy(client.peer_interface_addr, PEER, 6);
    client.wps_method = 3;
    client.freq_list[0] = 2437;
    client.peer_config_timeout = 250;
    p2psup_go_neg_completed_cb(run.iface, &client);
    std::string success = event_starting("P2P-GO-NEG-SUCCESS");
    std::string expected = std::string("P2P-GO-NEG-SUCCESS role=client freq=2437 ht40=0 peer_dev=") + PEER_TEXT +
                           " peer_iface=" + PEER_TEXT + " wps_method=";
    EXPECT_EQ(success.rfind(expected, 0), 0u) << success;
    EXPECT_EQ(run.iface->p2p_in_provisioning, 1);
    EXPECT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, run.iface, nullptr));
    const uint8_t* ssid = nullptr;
    size_t ssid_len = 0;
    int preferred = 0;
    const int* common = nullptr;
    ASSERT_EQ(p2psup_group_scan_params(run.iface, &ssid, &ssid_len, &preferred, &common), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ssid), ssid_len), "DIRECT-xy");
    EXPECT_EQ(preferred, 2437);
    ASSERT_NE(common, nullptr);
    EXPECT_EQ(common[0], 2437);
}

TEST(P2pSupConnect, ProvisionDiscoveryEvents) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    ASSERT_TRUE(run.start_go());
    NetworkBlock* go = run.iface->current_ssid;
    ASSERT_NE(go, nullptr);
    // A request that names this device's running group (device address, then its SSID).
    std::vector<uint8_t> group_id(run.ap.run.global->p2p_dev_addr, run.ap.run.global->p2p_dev_addr + 6);
    group_id.insert(group_id.end(), go->ssid, go->ssid + go->ssid_len);
    const uint8_t type[8] = {0x00, 0x03, 0x00, 0x50, 0xf2, 0x04, 0x00, 0x01};
    std::string suffix = std::string(" p2p_dev_addr=") + PEER_TEXT +
                         " pri_dev_type=3-0050F204-1 name='phone' config_methods=0x188 dev_capab=0x25"
                         " group_capab=0x0";
    struct Case {
        uint16_t method;
        bool in_group;
        std::string expected; // the start; the suffix follows
    };
    const Case cases[] = {
        {0x0080, true, std::string("P2P-PROV-DISC-PBC-REQ ") + PEER_TEXT + suffix + " group=wlan0"},
        {0x0080, false, std::string("P2P-PROV-DISC-PBC-REQ ") + PEER_TEXT + suffix},
        {0x0100, false, std::string("P2P-PROV-DISC-ENTER-PIN ") + PEER_TEXT + suffix},
    };
    for (const Case& c : cases) {
        recorded_events().clear();
        p2psup_prov_disc_req_cb(run.iface, PEER, c.method, PEER, type, "phone", 0x188, 0x25, 0,
                                c.in_group ? group_id.data() : nullptr, c.in_group ? group_id.size() : 0);
        EXPECT_EQ(event_starting("P2P-PROV-DISC-"), c.expected) << c.method;
    }
    // Display: this device shows a fresh PIN for the peer to enter.
    recorded_events().clear();
    p2psup_prov_disc_req_cb(run.iface, PEER, 0x0008, PEER, type, "phone", 0x188, 0x25, 0, nullptr, 0);
    std::string shown = event_starting("P2P-PROV-DISC-SHOW-PIN ");
    std::string start = std::string("P2P-PROV-DISC-SHOW-PIN ") + PEER_TEXT + " ";
    ASSERT_EQ(shown.rfind(start, 0), 0u) << shown;
    std::string pin = shown.substr(start.size(), 8);
    EXPECT_EQ(wsc_pin_checksum_ok(std::stoul(pin)), 1) << shown;
    EXPECT_EQ(shown.substr(start.size() + 8), suffix);

    // Failures, plain and of a P2PS provisioning.
    const uint8_t adv_mac[6] = {0x02, 0, 0, 0, 0, 0x09};
    recorded_events().clear();
    p2psup_prov_disc_fail_cb(run.iface, PEER, 1, 0, nullptr, nullptr);
    p2psup_prov_disc_fail_cb(run.iface, PEER, 11, 0x1a, adv_mac, nullptr);
    p2psup_prov_disc_fail_cb(run.iface, PEER, 12, 0x1a, adv_mac, "later");
    std::vector<std::string> failures;
    for (const auto& event : recorded_events())
        if (event.text.rfind("P2P-PROV-DISC-FAILURE", 0) == 0) failures.push_back(event.text);
    std::string head = std::string("P2P-PROV-DISC-FAILURE p2p_dev_addr=") + PEER_TEXT;
    EXPECT_EQ(failures, (std::vector<std::string>{head + " status=1", head + " status=11 adv_id=1a",
                                                  head + " status=12 adv_id=1a deferred_session_resp='later'"}));
}

TEST(P2pSupConnect, P2psCapabilityTables) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    // Random bit 1 picks client, 0 group owner.
    static uint8_t random_byte = 0;
    os_random_set_source([](uint8_t* out, size_t n) {
        memset(out, random_byte, n);
        return 0;
    });
    struct Case {
        uint8_t incoming;
        uint8_t role;
        uint8_t random;
        uint8_t expected;
    };
    const Case nothing_runs[] = {
        // This device asks to be client.
        {0, 2, 0, 2}, {1, 2, 0, 2}, {2, 2, 0, 0}, {4, 2, 0, 2}, {5, 2, 0, 2}, {6, 2, 0, 2}, {3, 2, 0, 0},
        // This device asks to be group owner.
        {0, 4, 0, 4}, {1, 4, 0, 4}, {2, 4, 0, 4}, {4, 4, 0, 0}, {5, 4, 0, 4}, {6, 4, 0, 4}, {7, 4, 0, 0},
        // No role of its own.
        {0, 0, 0, 1}, {1, 0, 0, 1}, {2, 0, 0, 4}, {4, 0, 0, 2}, {5, 0, 1, 2}, {5, 0, 0, 4},
        {6, 1, 1, 2}, {6, 1, 0, 4}, {3, 0, 0, 0}, {8, 0, 0, 0},
    };
    for (const Case& c : nothing_runs) {
        random_byte = c.random;
        EXPECT_EQ(p2psup_p2ps_group_capab_cb(run.iface, c.incoming, c.role, nullptr, nullptr), c.expected)
            << "incoming " << int(c.incoming) << " role " << int(c.role) << " random " << int(c.random);
    }
    // Without random bytes the choice falls on client.
    os_random_set_source([](uint8_t*, size_t) { return -1; });
    EXPECT_EQ(p2psup_p2ps_group_capab_cb(run.iface, 5, 0, nullptr, nullptr), 2);
    os_random_set_source([](uint8_t* out, size_t n) {
        memset(out, random_byte, n);
        return 0;
    });

    // A stored persistent group this device owns.
    NetworkBlock* stored = run.ap.network({{"ssid", "\"DIRECT-stored\""}, {"mode", "3"}, {"disabled", "2"}});
    ASSERT_NE(stored, nullptr);
    const Case stored_group[] = {
        {0, 0, 0, 6}, {1, 0, 1, 2}, {1, 0, 0, 4}, {2, 0, 0, 4}, {4, 0, 0, 2}, {0, 2, 0, 2},
    };
    for (const Case& c : stored_group) {
        random_byte = c.random;
        EXPECT_EQ(p2psup_p2ps_group_capab_cb(run.iface, c.incoming, c.role, nullptr, nullptr), c.expected)
            << "stored: incoming " << int(c.incoming) << " role " << int(c.role);
    }
    supp_config_network_remove(run.iface->conf, stored->id);

    // A running persistent group owner offers itself, unless the peer wants to own the group
    // or this device asked to be client.
    ASSERT_TRUE(run.start_go("P2P_GROUP_ADD persistent"));
    const Case go_runs[] = {{0, 0, 0, 4}, {1, 0, 0, 4}, {4, 0, 0, 0}, {0, 2, 0, 0}};
    for (const Case& c : go_runs)
        EXPECT_EQ(p2psup_p2ps_group_capab_cb(run.iface, c.incoming, c.role, nullptr, nullptr), c.expected)
            << "GO: incoming " << int(c.incoming) << " role " << int(c.role);
}

TEST(P2pSupConnect, P2psDefaultPinOnlyForThePeerAndTheWalkTime) {
    ConnectRun run;
    ASSERT_TRUE(run.engine_made);
    // Provisioning marked the peer before the group owner came up: the PIN is armed once the
    // access point is configured, for that peer and for 120 s.
    p2psup_p2ps_peer_pin_mark(run.iface, PEER);
    EXPECT_EQ(run.iface->p2ps_default_pin_mark, 1);
    OsTime before{};
    os_clock_now(&before);
    ASSERT_TRUE(run.start_go("P2P_GROUP_ADD persistent"));
    const WscPin* pin = registrar_pin(run.iface, P2PS_DEFAULT_PIN);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(memcmp(pin->enrollee_addr, PEER, 6) == 0);
    EXPECT_TRUE(pin->flags & WSC_PIN_EXPIRES);
    EXPECT_GE(pin->expiration.sec, before.sec + P2PS_DEFAULT_PIN_TIMEOUT_S);
    EXPECT_LE(pin->expiration.sec, before.sec + P2PS_DEFAULT_PIN_TIMEOUT_S + 5);
    EXPECT_EQ(run.iface->p2ps_default_pin_mark, 0);
    EXPECT_EQ(SuppRun::command(run.iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");

    // Provisioning done while the persistent group owner runs: armed at once, for the peer.
    ASSERT_TRUE(run.start_go("P2P_GROUP_ADD persistent"));
    EXPECT_EQ(registrar_pin(run.iface, P2PS_DEFAULT_PIN), nullptr);
    const uint8_t adv_mac[6] = {0x02, 0, 0, 0, 0, 0x09};
    recorded_events().clear();
    p2psup_p2ps_prov_done_cb(run.iface, 0, PEER, adv_mac, PEER, run.iface->own_addr, 0x1a, 0x2b, 4, 8, nullptr,
                             0, 1, 0, nullptr, nullptr, 0, 2412, nullptr, 0);
    pin = registrar_pin(run.iface, P2PS_DEFAULT_PIN);
    ASSERT_NE(pin, nullptr);
    EXPECT_TRUE(memcmp(pin->enrollee_addr, PEER, 6) == 0);
    EXPECT_TRUE(pin->flags & WSC_PIN_EXPIRES);
    EXPECT_EQ(event_starting("P2PS-PROV-DONE"),
              std::string("P2PS-PROV-DONE ") + PEER_TEXT + " status=0 conncap=4 adv_id=1a adv_mac=02:00:00:00:00:09"
                                                           " session=2b mac=" + PEER_TEXT + " dev_passwd_id=8 go=wlan0");
}

} // namespace

} // namespace p2p_sup_connect_test
