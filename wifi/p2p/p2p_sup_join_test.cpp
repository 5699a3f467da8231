// The join's loose ends in the glue, on the recording driver with the engine made from the
// interface: a Provision Discovery Request before a join that the peer never acknowledges
// (the join falls back to GO Negotiation when fallback is enabled), and the stops of
// discovery that must take a join scan's pending retry with them.
#include "wifi/p2p/p2p_sup_internal.h"
#include "wifi/p2p/p2p_sup_transport.h"

#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_discovery.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_prov_disc.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_sup_radio_testing.h"
#include "wifi/supplicant/scan/radio_work.h"
#include "wifi/supplicant/supp_iface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace p2p_sup_join_test {

namespace {

using namespace radio_test;

const uint8_t PEER[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
const uint8_t OTHER[6] = {0x02, 0x66, 0x22, 0x33, 0x44, 0x55};
const char* const PEER_TEXT = "02:11:22:33:44:55";

int refused_scans = 0;

// The recording driver, whose scans never start.
const DriverOps* join_ops() {
    static DriverOps ops = [] {
        DriverOps o = *recording_ops();
        o.scan_start = [](void*, ScanParams*) {
            refused_scans++;
            return -1;
        };
        return o;
    }();
    return &ops;
}

class P2pSupJoin : public ::testing::Test, public p2psupradiotest::SupRadioFixture {
protected:
    void SetUp() override {
        refused_scans = 0;
        ASSERT_TRUE(make_engine(join_ops()));
    }
    void TearDown() override {
        eloop_remove_timeouts(p2psup_join_scan_retry_cb, iface, nullptr);
        eloop_remove_timeouts(p2psup_formation_timeout_cb, iface->p2pdev, nullptr);
        radio_work_remove_all(iface, nullptr, 0);
    }

    // A peer the engine found on its Listen channel just now.
    P2pPeer* known_peer(const uint8_t* addr) {
        P2pPeer* peer = p2pcore_peer_create(engine, addr);
        peer->flags |= P2P_DEV_REPORTED;
        peer->listen_freq = 2437;
        os_clock_now(&peer->last_seen);
        return peer;
    }

    // A join that found the group owner and is about to ask it for provisioning first.
    P2pSupConnect& joining(unsigned flags) {
        P2pSupConnect& state = *p2psup_connect_state(iface);
        memcpy(state.peer, PEER, 6);
        memcpy(state.join_dev_addr, PEER, 6);
        memcpy(state.join_iface_addr, PEER, 6);
        state.wps_method = 3;
        state.join_wps_method = 3;
        state.go_intent = 7;
        state.persistent_id = -1;
        state.flags = flags;
        state.pd_before_join = 1;
        return state;
    }

    // The Provision Discovery Request for the join goes out on the driver; the driver then
    // reports its TX status.
    void pd_sent_and_reported(const uint8_t* to, bool ack) {
        ASSERT_EQ(p2pcore_prov_disc_req(engine, to, nullptr, 0x0080, 1, 2437, 1), 0);
        run_due();
        auto roc = calls_of("roc");
        if (!roc.empty()) roc_event(true, roc.back().freq, roc.back().wait);
        run_due();
        auto sent = calls_of("action");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].dst, hex_of(to, 6));
        tx_status_event(to, wifi_test::hex(sent[0].frame), ack);
        run_due();
    }
};

TEST_F(P2pSupJoin, UnacknowledgedProvisionDiscoveryBeforeAJoinFallsBackToGoNegotiation) {
    P2pPeer* peer = known_peer(PEER);
    P2pSupConnect& state = joining(P2P_CONNECT_FALLBACK | P2P_CONNECT_USER_PD);
    pd_sent_and_reported(PEER, false);
    EXPECT_EQ(events("P2P-FALLBACK-TO-GO-NEG"),
              std::vector<std::string>{"P2P-FALLBACK-TO-GO-NEG reason=no-ACK-to-PD-Req"});
    EXPECT_EQ(state.pd_before_join, 0);
    // The stored parameters run again as GO Negotiation with the peer.
    EXPECT_EQ(engine->go_neg_peer, peer);
    EXPECT_EQ(peer->wps_method, P2pWpsMethod::PushButton);
    EXPECT_EQ(engine->pending_action_state, P2P_PENDING_GO_NEG_REQUEST);
}

struct LeftAlone {
    const char* what;
    unsigned flags;
    const uint8_t* to;
    bool ack;
};

void PrintTo(const LeftAlone& c, std::ostream* os) {
    *os << c.what;
}

class P2pSupJoinLeftAlone : public P2pSupJoin, public ::testing::WithParamInterface<LeftAlone> {};

TEST_P(P2pSupJoinLeftAlone, OtherTxStatusesLeaveTheJoinAlone) {
    const LeftAlone& c = GetParam();
    known_peer(PEER);
    known_peer(OTHER);
    P2pSupConnect& state = joining(c.flags | P2P_CONNECT_USER_PD);
    pd_sent_and_reported(c.to, c.ack);
    EXPECT_TRUE(events("P2P-FALLBACK-TO-GO-NEG").empty());
    EXPECT_EQ(state.pd_before_join, 1);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(, P2pSupJoinLeftAlone,
                         ::testing::Values(LeftAlone{"Acknowledged", P2P_CONNECT_FALLBACK, PEER, true},
                                           LeftAlone{"FallbackNotEnabled", 0, PEER, false},
                                           LeftAlone{"ToAnotherPeer", P2P_CONNECT_FALLBACK, OTHER, false}),
                         [](const ::testing::TestParamInfo<LeftAlone>& info) { return std::string(info.param.what); });

// The supplicant's periodic work (which expires peers) is armed on the test's clock, ten
// seconds from its start, whatever the machine's own clock shows.
TEST_F(P2pSupJoin, ThePeriodicWorkRunsOnTheTestsClock) {
    OsTime left{};
    ASSERT_EQ(eloop_take_timeout(supp_periodic, run.global, nullptr, &left), 1);
    EXPECT_EQ(left.sec, 10);
}

// Without fallback the engine retries the unacknowledged request, 120 times; when its
// retries run out the join goes on without Provision Discovery. The supplicant's periodic
// work runs meanwhile on the test's clock: it keeps the peer, seen less than a minute ago.
TEST_F(P2pSupJoin, WithoutFallbackTheJoinGoesOnOnceTheRetriesRunOut) {
    iface->conf->p2p_no_group_iface = 1; // the group runs on this interface
    known_peer(PEER);
    P2pSupConnect& state = joining(P2P_CONNECT_USER_PD);
    ASSERT_EQ(p2pcore_prov_disc_req(engine, PEER, nullptr, 0x0080, 1, 2437, 1), 0);
    size_t handled_roc = 0;
    size_t handled_actions = 0;
    for (int step = 0; step < 2000 && state.pd_before_join; step++) {
        run_due();
        auto roc = calls_of("roc");
        for (; handled_roc < roc.size(); handled_roc++)
            roc_event(true, roc[handled_roc].freq, roc[handled_roc].wait);
        run_due();
        auto sent = calls_of("action");
        for (; handled_actions < sent.size(); handled_actions++)
            tx_status_event(PEER, wifi_test::hex(sent[handled_actions].frame), false);
        advance_ms(50);
    }
    EXPECT_EQ(state.pd_before_join, 0);
    EXPECT_EQ(handled_actions, 1u + 120u); // the request and its retries
    EXPECT_NE(p2pcore_peer_find(engine, PEER), nullptr);
    EXPECT_TRUE(events("P2P-FALLBACK-TO-GO-NEG").empty());
    EXPECT_TRUE(events("P2P-PROV-DISC-FAILURE").empty());
    // The join's WPS runs under the formation timeout.
    EXPECT_GE(iface->p2p_in_provisioning, 1);
    EXPECT_TRUE(eloop_has_timeout(p2psup_formation_timeout_cb, iface->p2pdev, nullptr));
}

// Every stop of discovery also ends a join scan's pending retry: a stopped join must not
// scan again a second later.
TEST_F(P2pSupJoin, StoppingDiscoveryCancelsThePendingJoinScanRetry) {
    const char* stops[] = {"P2P_STOP_FIND", "P2P_LISTEN 5", "P2P_GROUP_ADD"};
    for (const char* stop : stops) {
        SCOPED_TRACE(stop);
        std::string connect = std::string("P2P_CONNECT ") + PEER_TEXT + " pbc join";
        ASSERT_EQ(wifi_test::SuppRun::command(iface, connect), "OK\n");
        EXPECT_EQ(refused_scans, 1);
        ASSERT_TRUE(eloop_has_timeout(p2psup_join_scan_retry_cb, iface, nullptr));
        wifi_test::SuppRun::command(iface, stop);
        EXPECT_FALSE(eloop_has_timeout(p2psup_join_scan_retry_cb, iface, nullptr));
        advance_ms(2000);
        run_due();
        EXPECT_EQ(refused_scans, 1);
        p2psup_stop_find(iface);
        radio_work_remove_all(iface, nullptr, 0);
        refused_scans = 0;
    }
}

} // namespace

} // namespace p2p_sup_join_test
