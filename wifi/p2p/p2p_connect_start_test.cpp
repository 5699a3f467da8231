// Connection start and GO Negotiation outcome against a fake radio. The retry test lets the
// engine send its own Requests and plays the driver's TX status; the others play the Request
// sender's part (state CONNECT, pending kind, count) and let the state machine do the rest.
#include "wifi/p2p/p2p_connect_start.h"

#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_radio_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace p2p_connect_start_test {

using namespace p2pradiotest;

namespace {

// Drives the connection start through a simulated radio and clock, and checks the peer and engine
// records, the debug log and the outcomes handed to the glue. Tests make an engine, add one known
// peer and then either call connect or authorize, or set the negotiation fields by hand and report
// a TX status. Time advances only through run_for, which stops early once its condition holds, so
// periods of two minutes can be checked at their edges. The peer's device and interface addresses
// differ, so a mix-up of the two shows.
const uint8_t PEER[6] = {0x02, 0, 0, 0, 0, 0x0a};
const uint8_t PEER_IFACE[6] = {0x02, 0, 0, 0, 1, 0x0a};
const uint8_t OWN_IFACE[6] = {0x02, 0xee, 0, 0, 1, 0x01};

// Gives the tests a reachable peer and a shortcut for a Request already in flight. known_peer may
// return null, which each test asserts against.
class P2pConnectStartTest : public RadioTest {
protected:
    P2pPeer* known_peer(P2pEngine* engine) {
        P2pPeer* peer = p2pcore_peer_create(engine, PEER);
        if (peer) {
            // The peer listens on channel 1, 2412 MHz, one of the three channels it offers, so
            // Requests to it are expected on that frequency.
            peer->listen_freq = 2412;
            peer->channels = p2penginetest::channels({{81, {1, 6, 11}}});
            memcpy(peer->intended_addr, PEER_IFACE, 6);
        }
        return peer;
    }

    // What sending a GO Negotiation Request does to the engine, and its TX status.
    static void request_sent(P2pEngine* engine, P2pPeer* peer, int tx_result) {
        // State, pending kind, peer and counts are all in place before the TX status is reported,
        // because the status itself carries only addresses, frequency and result; the engine takes
        // the rest from its records.
        p2pcore_set_state(engine, P2P_CONNECT);
        engine->pending_action_state = P2P_PENDING_GO_NEG_REQUEST;
        engine->go_neg_peer = peer;
        peer->flags |= P2P_DEV_WAIT_GO_NEG_RESPONSE;
        peer->connect_reqs++;
        peer->go_neg_req_sent++;
        p2pcore_action_tx_status(engine, 2412, PEER, engine->cfg->dev_addr, PEER, tx_result);
    }
};

TEST_F(P2pConnectStartTest, ConnectRefusesPeersItCannotReach) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    // Each case gets past the checks before its own: the second has a valid frequency and lacks
    // only discoverability, the third is discoverable and fails on frequency 0.
    struct Case {
        uint32_t flags;
        uint8_t dev_capab;
        int oper_freq;
        const char* text;
    } cases[] = {
        {P2P_DEV_PROBE_REQ_ONLY, 0, 0, "Cannot connect to unknown P2P Device 02:00:00:00:00:0a"},
        {P2P_DEV_GROUP_CLIENT_ONLY, 0, 2437,
         "Cannot connect to P2P Device 02:00:00:00:00:0a that is in a group and is not "
         "discoverable"},
        {P2P_DEV_GROUP_CLIENT_ONLY, P2P_DEV_CAPAB_CLIENT_DISCOVERABILITY, 0,
         "Cannot connect to P2P Device 02:00:00:00:00:0a with incomplete information"},
    };
    // No peer has been created yet, so connect and authorize both fail on the lookup itself.
    EXPECT_EQ(p2pcore_connect(engine, PEER, 1, 7, OWN_IFACE, 0, 0, nullptr, 0, 0, 0, 0), -1);
    EXPECT_TRUE(radio.debug.has("Cannot connect to unknown P2P Device 02:00:00:00:00:0a"));
    EXPECT_EQ(p2pcore_authorize(engine, PEER, 1, 7, OWN_IFACE, 0, 0, nullptr, 0, 0, 0), -1);
    EXPECT_TRUE(radio.debug.has("Cannot authorize unknown P2P Device 02:00:00:00:00:0a"));
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        peer->flags = c.flags;
        peer->info.dev_capab = c.dev_capab;
        peer->oper_freq = c.oper_freq;
        // A marker value: a refused connect must not use up a dialog token, so it still reads 9
        // afterwards.
        peer->dialog_token = 9;
        EXPECT_EQ(p2pcore_connect(engine, PEER, 1, 7, OWN_IFACE, 0, 0, nullptr, 0, 0, 0, 0), -1);
        EXPECT_TRUE(radio.debug.has(c.text));
        EXPECT_EQ(peer->dialog_token, 9);
        EXPECT_EQ(engine->state, P2P_IDLE);
    }
    // Clears the last case's flags, so that the peer's group membership plays no part in the
    // refusals below.
    peer->flags = 0;
    // A frequency the channel lists do not allow, an SSID longer than an SSID.
    EXPECT_EQ(p2pcore_connect(engine, PEER, 1, 7, OWN_IFACE, 5180, 0, nullptr, 0, 0, 0, 0), -1);
    // The bytes do not matter here, only the length of 33, which both entry points must refuse
    // without marking an SSID as kept.
    const uint8_t ssid[33] = {};
    EXPECT_EQ(p2pcore_connect(engine, PEER, 1, 7, OWN_IFACE, 0, 0, ssid, 33, 0, 0, 0), -1);
    EXPECT_EQ(p2pcore_authorize(engine, PEER, 1, 7, OWN_IFACE, 0, 0, ssid, 33, 0, 0), -1);
    EXPECT_EQ(engine->ssid_set, 0);
}

TEST_F(P2pConnectStartTest, ConnectsNumberTheirRequestsAndAlternateTieBreakers) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    engine->p2p_scan_running = 1; // the Request waits for the scan's end
    // Two steps from here cover the wrap: the first connect gives 255, the second would give 0 and
    // must give 1.
    peer->dialog_token = 254;
    // Leftovers of an earlier attempt, which the connect has to remove; the count of 40 below must
    // likewise return to 0.
    peer->flags = P2P_DEV_USER_REJECTED | P2P_DEV_NOT_YET_READY | P2P_DEV_WAIT_GO_NEG_CONFIRM;
    peer->connect_reqs = 40;
    const uint8_t ssid[] = {'D', 'I', 'R', 'E', 'C', 'T', '-', 'a', 'b'};
    ASSERT_EQ(p2pcore_connect(engine, PEER, 4, 15, OWN_IFACE, 0, 1, ssid, sizeof ssid, 0, 0, 5),
              0);
    EXPECT_EQ(peer->dialog_token, 255);
    // Only the change between two connects is checked, not the value, since the starting bit is
    // the engine's choice.
    uint8_t first_tie_breaker = peer->tie_breaker;
    EXPECT_EQ(peer->flags & (P2P_DEV_USER_REJECTED | P2P_DEV_NOT_YET_READY |
                             P2P_DEV_WAIT_GO_NEG_CONFIRM),
              0u);
    // Persistent mode 1 turns into the peer's persistent group flag.
    EXPECT_EQ(peer->flags & P2P_DEV_PREFER_PERSISTENT_GROUP, P2P_DEV_PREFER_PERSISTENT_GROUP);
    EXPECT_EQ(peer->connect_reqs, 0u);
    EXPECT_EQ(int(peer->wps_method), 4);
    EXPECT_EQ(peer->oob_pw_id, 5);
    EXPECT_EQ(engine->go_intent, 15);
    EXPECT_EQ(memcmp(engine->intended_addr, OWN_IFACE, 6), 0);
    EXPECT_EQ(engine->ssid_set, 1);
    EXPECT_EQ(engine->ssid_len, sizeof ssid);
    EXPECT_EQ(engine->start_after_scan, P2P_AFTER_SCAN_CONNECT);
    EXPECT_TRUE(radio.debug.has("p2p_scan running - delay connect send"));

    ASSERT_EQ(p2pcore_connect(engine, PEER, 4, 7, OWN_IFACE, 0, 0, nullptr, 0, 0, 0, 0), 0);
    EXPECT_EQ(peer->dialog_token, 1); // never 0
    EXPECT_NE(peer->tie_breaker, first_tie_breaker);
    // Passing no SSID this time must drop the one the first connect kept.
    EXPECT_EQ(engine->ssid_set, 0);

    // PD before the negotiation keeps the token and the tie-breaker for later.
    ASSERT_EQ(p2pcore_connect(engine, PEER, 4, 7, OWN_IFACE, 0, 0, nullptr, 0, 1, 0, 0), 0);
    EXPECT_EQ(peer->dialog_token, 1);
    EXPECT_EQ(peer->flags & P2P_DEV_PD_BEFORE_GO_NEG, P2P_DEV_PD_BEFORE_GO_NEG);

    // The scan's end starts the held-back connect.
    p2pcore_scan_done(engine);
    // The connects made during the scan share one slot in the engine, so a single start follows,
    // for the address stored last.
    EXPECT_TRUE(radio.debug.has("Start previously requested connect with 02:00:00:00:00:0a"));
    EXPECT_EQ(engine->start_after_scan, P2P_AFTER_SCAN_NOTHING);
}

TEST_F(P2pConnectStartTest, AuthorizeSendsNothingAndKeepsTheNegotiationValues) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    // Connect would refuse a peer with the Probe Request flag, while authorize must accept it.
    peer->flags = P2P_DEV_PROBE_REQ_ONLY | P2P_DEV_USER_REJECTED;
    // Counter and GO state come from an earlier negotiation and must be reset, while token 7 must
    // survive, since authorizing starts no numbered exchange.
    peer->go_neg_req_sent = 3;
    peer->go_state = 2;
    peer->dialog_token = 7;
    ASSERT_EQ(p2pcore_authorize(engine, PEER, 3, 2, OWN_IFACE, 0, 2, nullptr, 0, 0, 0), 0);
    EXPECT_EQ(peer->flags & P2P_DEV_USER_REJECTED, 0u);
    EXPECT_EQ(peer->go_neg_req_sent, 0);
    EXPECT_EQ(peer->go_state, 0);
    EXPECT_EQ(peer->dialog_token, 7);
    EXPECT_EQ(int(peer->wps_method), 3);
    EXPECT_EQ(engine->go_intent, 2);
    // The empty action list and the idle state show that authorizing neither sends a frame nor
    // starts a state of its own.
    EXPECT_TRUE(radio.actions.empty());
    EXPECT_EQ(engine->state, P2P_IDLE);
}

TEST_F(P2pConnectStartTest, ARequestNeverAnsweredIsSent120TimesThenFails) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    // The engine's own sender puts each Request on the radio; the driver reports every one
    // (acknowledged or not, alternately) and no answer ever comes.
    ASSERT_EQ(p2pcore_connect(engine, PEER, 3, 7, OWN_IFACE, 0, 0, nullptr, 0, 0, 0, 0), 0);
    size_t reported = 0;
    auto report_tx = [&] {
        // A loop rather than a single step, because reporting one status may make the engine send
        // again at once and lengthen the list.
        while (reported < radio.actions.size()) {
            ASSERT_EQ(engine->pending_action_state, P2P_PENDING_GO_NEG_REQUEST);
            // Asserted before the byte at index 6 is read, so a short frame ends the helper
            // instead of reading past its end.
            ASSERT_GT(radio.actions[reported].body.size(), 6u);
            EXPECT_EQ(radio.actions[reported].body[6], 0); // a GO Negotiation Request
            EXPECT_EQ(radio.actions[reported].freq, 2412u);
            // Result 1 stands for no ACK and 0 for an ACK: frame 0 is reported as 1, frame 1 as 0,
            // frame 2 as 1. Both kinds must count towards the same limit.
            p2pcore_action_tx_status(engine, 2412, PEER, engine->cfg->dev_addr, PEER,
                                     int(reported % 2 == 0)); // no ACK first
            reported++;
        }
    };
    // With no scan running, connect has sent the first Request already, so its status is due
    // before any time passes.
    report_tx();
    // Allows up to 200 s of simulated time in steps of 5 ms, reporting new frames at each step,
    // and stops at the first outcome.
    bool ended = run_for(200000, 5, [&] {
        report_tx();
        return !radio.outcomes.empty();
    });
    ASSERT_TRUE(ended);
    // The frames on the radio and the peer's own count must agree at the limit of 120.
    EXPECT_EQ(radio.actions.size(), 120u);
    EXPECT_EQ(peer->connect_reqs, 120u);
    ASSERT_EQ(radio.outcomes.size(), 1u);
    EXPECT_EQ(radio.outcomes[0].status, -1);
    EXPECT_EQ(memcmp(radio.outcomes[0].peer_device_addr, PEER, 6), 0);
    EXPECT_EQ(memcmp(radio.outcomes[0].peer_interface_addr, PEER_IFACE, 6), 0);
    EXPECT_TRUE(
        radio.debug.has("Timeout on sending GO Negotiation Request without getting response"));
    EXPECT_EQ(engine->state, P2P_IDLE);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
    // The method is reset with the failure, so the peer needs a new connect or authorize before it
    // can negotiate again.
    EXPECT_EQ(peer->wps_method, P2pWpsMethod::NotReady);
    // 120 Requests have 119 gaps between them, each with at least one Listen.
    EXPECT_GE(radio.listens.size(), 119u); // a Listen between the Requests
    // Two more seconds show that no timer is left that would send again or report the failure
    // twice.
    run_for(2000, 10, [] { return false; });
    EXPECT_EQ(radio.outcomes.size(), 1u);
    EXPECT_EQ(radio.actions.size(), 120u);
}

TEST_F(P2pConnectStartTest, APeerNotYetReadyIsAwaitedInListenPeriodsFor120Seconds) {
    // Runs once without and once with concurrent operation, which changes the wait in the idle
    // state from 200 ms to 500 ms but not the overall limit.
    for (int concurrent : {0, 1}) {
        SCOPED_TRACE(concurrent);
        radio = Radio{};
        radio.concurrent = concurrent;
        P2pEngine* engine = make_engine();
        ASSERT_NE(engine, nullptr);
        P2pPeer* peer = known_peer(engine);
        ASSERT_NE(peer, nullptr);
        // The peer answered status 1: what the Response handler does.
        engine->go_neg_peer = peer;
        peer->flags |= P2P_DEV_NOT_YET_READY;
        // The overall limit is a timeout of its own, separate from the state timeout that keeps
        // switching between waiting and listening.
        eloop_add_timeout(120, 0, p2pcore_go_neg_wait_timeout, engine, nullptr);
        p2pcore_set_state(engine, P2P_WAIT_PEER_IDLE);
        // A state timeout of 0 sets the cycle of idle and Listen periods going at once.
        p2pcore_set_timeout(engine, 0, 0);
        // Stops 100 ms short of the 120 s limit, where no outcome may exist; the 200 ms run
        // further down crosses it, at 120.1 s at most.
        run_for(119900, 10, [&] { return !radio.outcomes.empty(); });
        EXPECT_TRUE(radio.outcomes.empty());
        // Either state is right, because the moment may fall in an idle period or in a Listen.
        EXPECT_TRUE(engine->state == P2P_WAIT_PEER_IDLE || engine->state == P2P_WAIT_PEER_CONNECT);
        EXPECT_TRUE(radio.debug.has(concurrent ? "Set timeout (state=WAIT_PEER_IDLE): 0.500000 sec"
                                               : "Set timeout (state=WAIT_PEER_IDLE): 0.200000 sec"));
        EXPECT_GE(radio.listens.size(), 100u);
        run_for(200, 10, [&] { return !radio.outcomes.empty(); });
        ASSERT_EQ(radio.outcomes.size(), 1u);
        EXPECT_EQ(radio.outcomes[0].status, -1);
        EXPECT_TRUE(radio.debug.has("Timeout on waiting peer to become ready for GO Negotiation"));
        EXPECT_EQ(engine->state, P2P_IDLE);
        radio.forget();
        // Each pass makes its own engine, so this one is released before the next is made.
        release(engine);
    }
}

TEST_F(P2pConnectStartTest, ConfirmTimeoutAndTxStatusFailuresEndTheNegotiation) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    // A sent Response waits for the Confirm for 500 ms.
    engine->go_neg_peer = peer;
    // Sets up by hand what sending a Response leaves behind. Its acknowledged TX status, 0, then
    // moves the engine to CONNECT and starts the wait.
    peer->flags |= P2P_DEV_WAIT_GO_NEG_CONFIRM;
    engine->pending_action_state = P2P_PENDING_GO_NEG_RESPONSE;
    p2pcore_action_tx_status(engine, 2412, PEER, engine->cfg->dev_addr, PEER, 0);
    EXPECT_EQ(engine->state, P2P_CONNECT);
    // The two runs bracket the limit: nothing after 490 ms, one failure by 510 ms.
    run_for(490, 10, [] { return false; });
    EXPECT_TRUE(radio.outcomes.empty());
    run_for(20, 10, [] { return false; });
    ASSERT_EQ(radio.outcomes.size(), 1u);
    EXPECT_EQ(radio.outcomes[0].status, -1);
    EXPECT_EQ(engine->state, P2P_IDLE);

    // A Confirm the driver failed to send.
    engine->go_neg_peer = peer;
    // The peer was set again just above because each failure clears it. Result 2 means the frame
    // was not sent at all, which ends the negotiation at once, without a wait.
    engine->pending_action_state = P2P_PENDING_GO_NEG_CONFIRM;
    p2pcore_action_tx_status(engine, 2412, PEER, engine->cfg->dev_addr, PEER, 2);
    ASSERT_EQ(radio.outcomes.size(), 2u);
    EXPECT_EQ(radio.outcomes[1].status, -1);

    // A Response with a failure status ends it with that status.
    engine->go_neg_peer = peer;
    // The peer's own status, 7, must reach the outcome instead of the general -1, even though the
    // frame was acknowledged.
    peer->status = 7;
    engine->pending_action_state = P2P_PENDING_GO_NEG_RESPONSE_FAILURE;
    p2pcore_action_tx_status(engine, 2412, PEER, engine->cfg->dev_addr, PEER, 0);
    ASSERT_EQ(radio.outcomes.size(), 3u);
    EXPECT_EQ(radio.outcomes[2].status, 7);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
}

TEST_F(P2pConnectStartTest, CompletionFillsTheGroupParameters) {
    P2pEngineConfig cfg = config("Printer");
    cfg.passphrase_len = 10;
    cfg.channels = p2penginetest::channels({{81, {1, 6, 11}}, {115, {36, 40}}});
    P2pEngine* engine = make_engine(cfg);
    ASSERT_NE(engine, nullptr);
    // Makes 2437 MHz unusable for a group this device owns. The local list is freed right after
    // the call, and the cases below still rely on the setting.
    FreqRangeList no_go;
    ASSERT_EQ(freq_ranges_parse(&no_go, "2437"), 0);
    ASSERT_EQ(p2pcore_set_no_go_freq(engine, &no_go), 0);
    freq_ranges_free(&no_go);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    // Shared with the engine's channels are 1 and 6 in class 81 and 40 in class 115, which are
    // 2412, 2437 and 5200 MHz.
    peer->channels = p2penginetest::channels({{81, {1, 6}}, {115, {40}}});
    // Two different values show which one is used: the client timeout of 30 when the peer becomes
    // client, the GO timeout of 60 when it becomes GO.
    peer->client_timeout = 30;
    peer->go_timeout = 60;
    peer->oper_freq = 5200;
    peer->flags |= P2P_DEV_PREFER_PERSISTENT_GROUP | P2P_DEV_PREFER_PERSISTENT_RECONN;
    random_value() = 0x01020304;

    // With GO state 1 this device is GO, so the frequency comes from its own class 81 channel 1,
    // 2412 MHz, and 2437 is left out of the list. With state 2 the peer is GO, so its 5200 MHz is
    // used and 2437 stays in.
    struct Case {
        int go_state;
        int role_go;
        int freq;
        unsigned int timeout;
        std::vector<int> freqs;
    } cases[] = {{1, 1, 2412, 30, {2412, 5200}}, {2, 0, 5200, 60, {2412, 2437, 5200}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.go_state);
        // Repeated for each case, since completion resets the method. It must come before the
        // fields below, because authorizing sets the GO state to 0, clears the SSID flag and
        // prepares the channel.
        ASSERT_EQ(p2pcore_authorize(engine, PEER, 4, 7, OWN_IFACE, 0, 2, nullptr, 0, 0, 0), 0);
        engine->op_reg_class = 81;
        engine->op_channel = 1;
        engine->go_neg_peer = peer;
        peer->go_state = c.go_state;
        // A stored Confirm lets the test see that completion releases the buffer and clears the
        // pointer.
        peer->go_neg_conf = bytebuf_from_bytes("\x04\x09", 2);
        const uint8_t ssid[] = {'D', 'I', 'R', 'E', 'C', 'T', '-', 'x', 'y'};
        memcpy(engine->ssid, ssid, sizeof ssid);
        engine->ssid_len = sizeof ssid;
        engine->ssid_set = 1;
        radio.outcomes.clear();
        p2pcore_go_complete(engine, peer);
        ASSERT_EQ(radio.outcomes.size(), 1u);
        const P2pGroupParams& params = radio.outcomes[0];
        EXPECT_EQ(params.status, 0);
        EXPECT_EQ(params.role_go, c.role_go);
        EXPECT_EQ(params.freq, c.freq);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(params.ssid), params.ssid_len),
                  "DIRECT-xy");
        // A passphrase of the configured length of 10 is made only on the GO's side; as client the
        // field stays empty.
        EXPECT_EQ(strlen(params.passphrase), c.role_go ? 10u : 0u);
        EXPECT_EQ(memcmp(params.peer_device_addr, PEER, 6), 0);
        EXPECT_EQ(memcmp(params.peer_interface_addr, PEER_IFACE, 6), 0);
        EXPECT_EQ(params.wps_method, 4);
        EXPECT_EQ(params.persistent, 2);
        EXPECT_EQ(params.peer_config_timeout, c.timeout);
        std::vector<int> freqs;
        // The list is a fixed array in which 0 marks the end of the used entries.
        for (int f : params.freq_list) {
            if (!f) break;
            freqs.push_back(f);
        }
        EXPECT_EQ(freqs, c.freqs);
        EXPECT_EQ(engine->state, P2P_PROVISIONING);
        EXPECT_EQ(engine->ssid_set, 0);
        EXPECT_EQ(peer->go_neg_conf, nullptr);
        EXPECT_EQ(peer->wps_method, P2pWpsMethod::NotReady);
        EXPECT_TRUE(radio.debug.has(std::string("GO Negotiation with 02:00:00:00:00:0a completed (") +
                                    (c.role_go ? "local end" : "peer") + " will be GO)"));

        // The group forms: a WPS success from someone else changes nothing; the peer's ends it.
        p2pcore_wps_success(engine, OWN_IFACE);
        // Completion leaves the peer set while the group forms, so the engine can tell whose WPS
        // success counts; this device's own address must not match.
        EXPECT_EQ(engine->state, P2P_PROVISIONING);
        EXPECT_EQ(engine->go_neg_peer, peer);
        // The first case ends in success and the second in failure, and both must return the
        // engine to idle with no peer.
        if (c.role_go) {
            p2pcore_wps_success(engine, PEER_IFACE);
            EXPECT_TRUE(radio.debug.has(
                "Group Formation completed successfully with 02:00:00:00:01:0a"));
        } else {
            p2pcore_group_formation_failed(engine);
            EXPECT_TRUE(radio.debug.has("Group Formation failed with 02:00:00:00:01:0a"));
        }
        EXPECT_EQ(engine->state, P2P_IDLE);
        EXPECT_EQ(engine->go_neg_peer, nullptr);
    }
    // Both cases have cleared the peer, so a late failure notice finds nothing to end and is only
    // logged.
    p2pcore_group_formation_failed(engine);
    EXPECT_TRUE(radio.debug.has(
        "No pending Group Formation - ignore group formation failure notification"));
}

TEST_F(P2pConnectStartTest, CompletionAsGoWithoutAPassphraseFailsTheNegotiation) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    engine->op_reg_class = 81;
    engine->op_channel = 6;
    engine->go_neg_peer = peer;
    // GO state 1 makes this device the GO, the role that needs a passphrase and so depends on
    // random data.
    peer->go_state = 1;
    engine->state = P2P_GO_NEG;
    // Random data fails only during the completion call and is switched back before the checks,
    // whatever they find.
    random_fails() = true;
    p2pcore_go_complete(engine, peer);
    random_fails() = false;
    ASSERT_EQ(radio.outcomes.size(), 1u);
    EXPECT_EQ(radio.outcomes[0].status, -1);
    // The failure must still name the peer but carry no passphrase.
    EXPECT_EQ(radio.outcomes[0].passphrase[0], '\0');
    EXPECT_EQ(memcmp(radio.outcomes[0].peer_device_addr, PEER, 6), 0);
    EXPECT_EQ(engine->state, P2P_IDLE);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
}

TEST_F(P2pConnectStartTest, RemovingTheNegotiationPeerFailsTheNegotiationOnce) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    request_sent(engine, peer, 0);
    // The peer is taken off the device list before it is freed, as freeing does not imply
    // unlinking here. Afterwards the pointer is dead, so the checks look only at the engine and
    // the radio.
    engine->devices.unlink(peer);
    p2pcore_peer_free(engine, peer);
    ASSERT_EQ(radio.outcomes.size(), 1u);
    EXPECT_EQ(radio.outcomes[0].status, -1);
    EXPECT_EQ(engine->state, P2P_IDLE);
    // The Request in flight had a state timeout, which must go too, or it would fire for a
    // negotiation that has ended.
    EXPECT_FALSE(state_timeout_armed());
}

TEST_F(P2pConnectStartTest, AnInvitationIsRetried100TimesThenReportsItsFailure) {
    P2pEngine* engine = make_engine();
    ASSERT_NE(engine, nullptr);
    P2pPeer* peer = known_peer(engine);
    ASSERT_NE(peer, nullptr);
    // Static because the sender hook is a plain function pointer and its lambda can capture
    // nothing; it is set to 0 separately, since a static keeps its value when the test is
    // repeated.
    static int sent;
    sent = 0;
    // The invitation sender's part: INVITE, a Request in flight, the count; then no ACK.
    engine->invite_req_send = [](P2pEngine* e, P2pPeer* p, const uint8_t*, int) {
        p2pcore_set_state(e, P2P_INVITE);
        e->invite_peer = p;
        p->invitation_reqs++;
        sent++;
        // After 100 ms without an answer the state timeout fires and the engine decides between
        // another try and giving up.
        p2pcore_set_timeout(e, 0, 100000);
        return 0;
    };
    // Must be set before the handler runs, which does nothing without an invitation peer. The
    // handler is then started through a 0 s timeout, as a Probe Request from the peer would do.
    engine->invite_peer = peer;
    eloop_add_timeout(0, 0, p2pcore_invite_start, engine, nullptr);
    ASSERT_TRUE(run_for(200000, 5, [&] { return !radio.invitation_results.empty(); }));
    // The hook counts its own calls, so this is the number of Requests before the limit; the one
    // result of -1 shows that the failure is reported once, not for each try.
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(radio.invitation_results, std::vector<int>{-1});
    EXPECT_TRUE(radio.debug.has("Invitation Request retry limit reached"));
    EXPECT_EQ(engine->state, P2P_IDLE);
}

} // namespace

} // namespace p2p_connect_start_test
