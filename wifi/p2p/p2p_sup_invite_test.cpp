// The glue's side of invitations, called as the engine calls it, on an interface with the
// engine and an access point on the recording driver: the decision on an Invitation Request
// (unknown groups, persistent_reconnect, this device's own invitation, which only its recorded
// peer may answer), the events of a received invitation and the group it restarts, the
// result of this device's own invitation, and the look-ups Provision Discovery makes.
#include "wifi/p2p/p2p_sup_internal.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_groups.h"
#include "wifi/p2p/p2p_sup_callbacks.h"
#include "wifi/p2p/p2p_sup_go_run.h"
#include "wifi/p2p/p2p_supplicant.h"
#include "wifi/supplicant/config/supp_config.h"
#include "wifi/testing/supp_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace p2p_sup_invite_test {

namespace {

using p2p_test::event_starting;
using p2p_test::GoRun;
using wifi_test::event_seen;
using wifi_test::recorded_events;
using wifi_test::SuppRun;

const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t OTHER[6] = {0x02, 0x66, 0x77, 0x88, 0x99, 0xaa};
const uint8_t ZERO[6] = {};
const std::string PEER_TEXT = "02:11:22:33:44:55";
const std::string GO_SSID = "DIRECT-printsrv";
const std::string CLIENT_SSID = "DIRECT-phone";
const std::string UNKNOWN_SSID = "DIRECT-unknown";

// A stored persistent group: GO groups owned by this device, client groups by the peer.
NetworkBlock* stored_group(SuppIface* iface, bool go, const std::string& ssid) {
    NetworkBlock* network = supp_config_network_add(iface->conf);
    if (!network) return nullptr;
    supp_config_network_defaults(network);
    network->disabled = NETWORK_P2P_PERSISTENT;
    network->mode = go ? NETWORK_MODE_P2P_GO : NETWORK_MODE_INFRA;
    network->p2p_group = 1;
    network->p2p_persistent_group = 1;
    memcpy(network->bssid, go ? iface->global->p2p_dev_addr : PEER, 6);
    network->bssid_set = 1;
    network->ssid = static_cast<uint8_t*>(malloc(ssid.size()));
    memcpy(network->ssid, ssid.data(), ssid.size());
    network->ssid_len = ssid.size();
    network->passphrase = strdup("stored-passphrase");
    supp_config_derive_psk(network);
    return network;
}

const uint8_t* ssid_of(const std::string& ssid) {
    return reinterpret_cast<const uint8_t*>(ssid.data());
}

// An interface with the engine and two stored groups: this device's GO group and a client
// group whose owner is the peer.
struct StoredGroups {
    StoredGroups() {
        if (!go.engine_made) return;
        iface = go.iface;
        own_dev = go.ap.run.global->p2p_dev_addr;
        go_group = stored_group(iface, true, GO_SSID);
        client_group = stored_group(iface, false, CLIENT_SSID);
    }
    bool ready() const { return go_group && client_group; }

    GoRun go;
    SuppIface* iface = nullptr;
    const uint8_t* own_dev = nullptr;
    NetworkBlock* go_group = nullptr;
    NetworkBlock* client_group = nullptr;
};

TEST(P2pSupInvite, InvitationRequestDecisions) {
    StoredGroups run;
    ASSERT_TRUE(run.ready());
    SuppIface* iface = run.iface;

    const struct {
        const char* name;
        bool persistent;
        bool reconnect;
        const std::string* ssid;
        const uint8_t* recorded; // the recorded invitation peer (nullptr: none)
        const uint8_t* sender;   // the frame's source
        const uint8_t* bssid_in; // the Group BSSID of the request
        uint8_t status;
        int go;
    } cases[] = {
        {"unknown group with persistent_reconnect", true, true, &UNKNOWN_SSID, nullptr, PEER, ZERO,
         8, 0},
        {"unknown group without persistent_reconnect", true, false, &UNKNOWN_SSID, nullptr, PEER,
         ZERO, 1, 0},
        {"stored client group with persistent_reconnect", true, true, &CLIENT_SSID, nullptr, PEER,
         ZERO, 0, 0},
        {"stored GO group with persistent_reconnect", true, true, &GO_SSID, nullptr, PEER, ZERO, 0,
         1},
        {"stored GO group without persistent_reconnect", true, false, &GO_SSID, nullptr, PEER, ZERO,
         1, 0},
        {"own invitation answered by its peer", true, false, &UNKNOWN_SSID, PEER, PEER, ZERO, 0, 0},
        {"Group BSSID naming the peer, sent by another", true, false, &UNKNOWN_SSID, PEER, OTHER,
         PEER, 1, 0},
        {"plain invitation from the recorded peer", false, false, &CLIENT_SSID, PEER, PEER, ZERO, 0,
         0},
        {"plain invitation from another", false, true, &CLIENT_SSID, PEER, OTHER, ZERO, 1, 0},
        {"plain invitation, Group BSSID naming the peer", false, true, &CLIENT_SSID, PEER, OTHER,
         PEER, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        iface->conf->persistent_reconnect = c.reconnect ? 1 : 0;
        memcpy(iface->p2p_auth_invite, c.recorded ? c.recorded : ZERO, 6);
        int go_flag = 0;
        int force_freq = 0;
        uint8_t group_bssid[6];
        memcpy(group_bssid, c.bssid_in, 6);
        const uint8_t* go_dev = c.ssid == &GO_SSID ? run.own_dev : PEER;
        EXPECT_EQ(invitation_process(iface, c.sender, go_dev, ssid_of(*c.ssid), c.ssid->size(),
                                     &go_flag, group_bssid, &force_freq, c.persistent ? 1 : 0,
                                     nullptr),
                  c.status);
        EXPECT_EQ(go_flag, c.go);
        // As group owner of the stored group the group runs on the interface itself.
        if (c.go) {
            EXPECT_EQ(memcmp(group_bssid, iface->own_addr, 6), 0);
        }
        // An accepted own invitation uses the record up; a refused one leaves it.
        bool accepted_own = c.status == 0 && c.recorded;
        EXPECT_EQ(
            memcmp(iface->p2p_auth_invite, accepted_own || !c.recorded ? ZERO : c.recorded, 6), 0);
    }
}

TEST(P2pSupInvite, ReceivedInvitationEventsAndTheGroupTheyStart) {
    StoredGroups run;
    ASSERT_TRUE(run.ready());
    SuppIface* iface = run.iface;
    const uint8_t* own_dev = run.own_dev;
    std::string go_id = std::to_string(run.go_group->id);
    std::string client_id = std::to_string(run.client_group->id);

    const struct {
        const std::string* ssid;
        const uint8_t* bssid;
        int status;
        std::string event; // "" for none
    } received[] = {
        {&GO_SSID, nullptr, 1,
         "P2P-INVITATION-RECEIVED sa=" + PEER_TEXT + " persistent=" + go_id + " freq=2437"},
        {&CLIENT_SSID, nullptr, 1,
         "P2P-INVITATION-RECEIVED sa=" + PEER_TEXT + " persistent=" + client_id},
        {nullptr, PEER, 1,
         "P2P-INVITATION-RECEIVED sa=" + PEER_TEXT + " go_dev_addr=" + PEER_TEXT +
             " bssid=" + PEER_TEXT + " unknown-network"},
        {&GO_SSID, nullptr, 5, ""},
    };
    for (const auto& r : received) {
        const std::string& ssid = r.ssid ? *r.ssid : UNKNOWN_SSID;
        SCOPED_TRACE(ssid + " status " + std::to_string(r.status));
        recorded_events().clear();
        p2psup_invitation_received_cb(iface, PEER, r.bssid, PEER, ssid_of(ssid), ssid.size(),
                                      r.status, 2437);
        if (r.event.empty())
            EXPECT_FALSE(event_seen("P2P-INVITATION-"));
        else
            EXPECT_EQ(event_starting("P2P-INVITATION-RECEIVED"), r.event);
    }

    // Accepted for the stored GO group: the group starts again as group owner on the
    // negotiated frequency and waits 15 s for its first client.
    recorded_events().clear();
    p2psup_invitation_received_cb(iface, PEER, nullptr, own_dev, ssid_of(GO_SSID), GO_SSID.size(),
                                  0, 2437);
    EXPECT_EQ(event_starting("P2P-INVITATION-ACCEPTED"),
              "P2P-INVITATION-ACCEPTED sa=" + PEER_TEXT + " persistent=" + go_id + " freq=2437");
    NetworkBlock* started = iface->connect_without_scan;
    ASSERT_NE(started, nullptr);
    EXPECT_EQ(started->mode, NETWORK_MODE_P2P_GO);
    EXPECT_EQ(started->frequency, 2437);
    EXPECT_STREQ(started->passphrase, "stored-passphrase");
    EXPECT_EQ(static_cast<P2pSupIface*>(iface->p2p)->first_conn_timeout, P2P_REINVOKE_GO_WAIT_S);
    ASSERT_EQ(run.go.connect(), 0);
    EXPECT_TRUE(event_seen("P2P-GROUP-STARTED wlan0 GO ssid=\"DIRECT-printsrv\" freq=2437"));
    EXPECT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, iface, nullptr));
    // A second acceptance finds the group running and starts nothing more.
    iface->connect_without_scan = nullptr;
    p2psup_invitation_received_cb(iface, PEER, nullptr, own_dev, ssid_of(GO_SSID), GO_SSID.size(),
                                  0, 2437);
    EXPECT_EQ(iface->connect_without_scan, nullptr);
}

// The 15 s a re-invoked group owner waits for its first client belong to that group: the
// print server's next "P2P_GROUP_ADD" on the same interface waits for none, so it is not
// removed as a failed formation when no phone joins in time.
TEST(P2pSupInvite, AGroupAfterAReinvokedOneWaitsForNoFirstClient) {
    StoredGroups run;
    ASSERT_TRUE(run.ready());
    SuppIface* iface = run.iface;
    p2psup_invitation_received_cb(iface, PEER, nullptr, run.own_dev, ssid_of(GO_SSID),
                                  GO_SSID.size(), 0, 2437);
    ASSERT_EQ(run.go.connect(), 0);
    ASSERT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, iface, nullptr));
    ASSERT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");

    recorded_events().clear();
    ASSERT_EQ(SuppRun::command(iface, "P2P_GROUP_ADD"), "OK\n");
    ASSERT_EQ(run.go.connect(), 0);
    EXPECT_FALSE(event_starting("P2P-GROUP-STARTED wlan0 GO ").empty());
    EXPECT_FALSE(eloop_has_timeout(p2psup_formation_timeout_cb, iface, nullptr));
    ASSERT_EQ(SuppRun::command(iface, "P2P_GROUP_REMOVE wlan0"), "OK\n");
    EXPECT_TRUE(event_seen("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED"));
    EXPECT_FALSE(event_seen("P2P-GROUP-FORMATION-FAILURE"));
}

TEST(P2pSupInvite, ResultOfOwnInvitation) {
    StoredGroups run;
    ASSERT_TRUE(run.ready());
    SuppIface* iface = run.iface;
    NetworkBlock* stored = run.go_group;
    memcpy(stored->p2p_client_list = static_cast<uint8_t*>(malloc(6)), PEER, 6);
    stored->num_p2p_clients = 1;
    P2pSupIface* state = p2psup_iface_state(iface);
    ASSERT_NE(state, nullptr);
    state->invite.persistent_id = stored->id;

    // The peer no longer knows the group: it leaves the client list, no group starts.
    recorded_events().clear();
    p2psup_invitation_result_cb(iface, 8, nullptr, nullptr, PEER, 0, 0);
    EXPECT_EQ(event_starting("P2P-INVITATION-RESULT"), "P2P-INVITATION-RESULT status=8 ");
    EXPECT_EQ(stored->num_p2p_clients, 0u);
    EXPECT_EQ(iface->connect_without_scan, nullptr);

    // Accepted: the group starts as group owner on the negotiated frequency.
    recorded_events().clear();
    p2psup_invitation_result_cb(iface, 0, PEER, nullptr, PEER, 2412, 2437);
    EXPECT_EQ(event_starting("P2P-INVITATION-RESULT"),
              "P2P-INVITATION-RESULT status=0 " + PEER_TEXT);
    ASSERT_NE(iface->connect_without_scan, nullptr);
    EXPECT_EQ(iface->connect_without_scan->frequency, 2412);
    EXPECT_EQ(iface->connect_without_scan->ssid_len, GO_SSID.size());

    // The engine's invitation is not available here: "P2P_INVITE" fails without a trace.
    EXPECT_EQ(
        wifi_test::SuppRun::command(iface, "P2P_INVITE persistent=" + std::to_string(stored->id) +
                                               " peer=" + PEER_TEXT),
        "FAIL\n");
}

TEST(P2pSupInvite, ProvisionDiscoveryLookUps) {
    StoredGroups run;
    ASSERT_TRUE(run.ready());
    SuppIface* iface = run.iface;
    const uint8_t* own_dev = run.own_dev;
    NetworkBlock* go_group = run.go_group;
    NetworkBlock* client_group = run.client_group;
    go_group->p2p_client_list = static_cast<uint8_t*>(malloc(12));
    memcpy(go_group->p2p_client_list, PEER, 6);
    memcpy(go_group->p2p_client_list + 6, OTHER, 6);
    go_group->num_p2p_clients = 2;

    uint8_t go_dev[6];
    uint8_t ssid[32];
    size_t ssid_len = 0;
    uint8_t intended[6];
    // The peer's stored GO group: this device owns it and would run it on its own interface.
    ASSERT_EQ(p2psup_get_persistent_group_cb(iface, PEER, ssid_of(GO_SSID), GO_SSID.size(), go_dev,
                                             ssid, &ssid_len, intended),
              1);
    EXPECT_EQ(memcmp(go_dev, own_dev, 6), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ssid), ssid_len), GO_SSID);
    EXPECT_EQ(memcmp(intended, iface->own_addr, 6), 0);
    // The peer's client group: no intended address.
    ASSERT_EQ(p2psup_get_persistent_group_cb(iface, PEER, ssid_of(CLIENT_SSID), CLIENT_SSID.size(),
                                             go_dev, ssid, &ssid_len, intended),
              1);
    EXPECT_EQ(memcmp(go_dev, PEER, 6), 0);
    EXPECT_EQ(memcmp(intended, ZERO, 6), 0);
    EXPECT_EQ(
        p2psup_get_persistent_group_cb(iface, ZERO, nullptr, 0, go_dev, ssid, &ssid_len, intended),
        0);

    // GO information: the stored GO group while none runs.
    int group_iface = -1;
    unsigned int freq = 1;
    ASSERT_EQ(p2psup_get_go_info_cb(iface, intended, ssid, &ssid_len, &group_iface, &freq), 1);
    EXPECT_EQ(memcmp(intended, own_dev, 6), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(ssid), ssid_len), GO_SSID);
    EXPECT_EQ(group_iface, 0);
    EXPECT_EQ(freq, 0u);

    // Stale groups: the GO group with two clients keeps the other, the peer's client group
    // goes; the search stops at the group the peer names.
    EXPECT_EQ(p2psup_remove_stale_groups_cb(iface, PEER, own_dev, ssid_of(GO_SSID), GO_SSID.size()),
              1);
    EXPECT_EQ(go_group->num_p2p_clients, 2u);
    int client_id = client_group->id;
    EXPECT_EQ(p2psup_remove_stale_groups_cb(iface, PEER, nullptr, nullptr, 0), 0);
    EXPECT_EQ(supp_config_network_by_id(iface->conf, client_id), nullptr);
    ASSERT_EQ(supp_config_network_by_id(iface->conf, go_group->id), go_group);
    EXPECT_EQ(go_group->num_p2p_clients, 1u);
    EXPECT_EQ(memcmp(go_group->p2p_client_list, OTHER, 6), 0);
}

} // namespace

} // namespace p2p_sup_invite_test
