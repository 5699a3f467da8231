// GO Negotiation between two engines on one air (p2p_air_testing.h) with a frozen clock: each
// engine's frames reach the other only while the other's radio is on that frequency (its
// Listen, or the wait after a frame of its own), so a Request is retried until the peer
// listens. Whole exchanges with the GO Intent tie-breaker both ways, the refusals of both
// sides, the channel lists of two regulatory domains, the operating channel the GO moves to,
// and the retry and wait limits of a negotiation that gets no (or a "not ready") answer.
#include "wifi/p2p/p2p_go_neg.h"

#include "wifi/p2p/p2p_air_testing.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"

#include <cctype>
#include <cstring>
#include <string>

namespace p2p_go_neg_pair_test {

using namespace p2pairtest;
using namespace p2penginetest;
using p2ptest::attr;
using p2ptest::cat;

namespace {

const uint8_t LOW[6] = {0x02, 0x10, 0x00, 0x00, 0x00, 0x01};  // the lower device address
const uint8_t HIGH[6] = {0x02, 0xf0, 0x00, 0x00, 0x00, 0x02}; // the higher one
const uint8_t LOW_IFACE[6] = {0x06, 0x10, 0x00, 0x00, 0x00, 0x01};
const uint8_t HIGH_IFACE[6] = {0x06, 0xf0, 0x00, 0x00, 0x00, 0x02};
constexpr unsigned PBC = unsigned(P2pWpsMethod::PushButton);
constexpr long LONG_LISTEN_MS = 600000;

Bytes addr(const uint8_t* a) {
    return Bytes(a, a + 6);
}
const uint8_t* iface_of(const uint8_t* dev) {
    return dev == LOW ? LOW_IFACE : HIGH_IFACE;
}

class GoNegPairTest : public AirTest {
protected:
    // Two engines that found each other on their Listen channel (81/6, 2437 MHz); the
    // configurations may be changed first.
    template <typename Tweak> void start(Tweak tweak) {
        P2pEngineConfig low_cfg = config("Low");
        P2pEngineConfig high_cfg = config("High");
        tweak(low_cfg, high_cfg);
        low = add_station(low_station, low_cfg, LOW);
        high = add_station(high_station, high_cfg, HIGH);
        ASSERT_NE(low, nullptr);
        ASSERT_NE(high, nullptr);
        low_station.keeps_to_channel = true;
        high_station.keeps_to_channel = true;
        learn(low, high);
        learn(high, low);
    }
    void start() {
        start([](P2pEngineConfig&, P2pEngineConfig&) {});
    }

    // Ends both engines and what their radios and the air still had due, for the next case.
    void finish() {
        release(low);
        release(high);
        low_station.forget();
        high_station.forget();
        eloop_remove_timeouts(Air::deliver_next, &air, ELOOP_ALL_CTX);
        air.queue.clear();
        air.stations.clear();
        low_station = Station{};
        high_station = Station{};
    }

    P2pEngine* other(P2pEngine* engine) { return engine == low ? high : low; }
    Station& station(P2pEngine* engine) { return engine == low ? low_station : high_station; }
    const uint8_t* dev(P2pEngine* engine) { return engine == low ? LOW : HIGH; }
    P2pPeer* entry(P2pEngine* engine) { return p2pcore_peer_find(engine, dev(other(engine))); }

    // The engine starts a negotiation with the other one, with this tie-breaker bit.
    int connect(P2pEngine* engine, int intent, int tie_breaker, unsigned pref_freq = 0) {
        engine->next_tie_breaker = uint8_t(tie_breaker);
        return p2pcore_connect(engine, dev(other(engine)), int(PBC), intent,
                               iface_of(dev(engine)), 0, 0, nullptr, 0, 0, pref_freq, 0);
    }
    // The engine accepts a negotiation the other one starts, and listens for it.
    void authorize_and_listen(P2pEngine* engine, int intent) {
        ASSERT_EQ(p2pcore_authorize(engine, dev(other(engine)), int(PBC), intent,
                                    iface_of(dev(engine)), 0, 0, nullptr, 0, 0, 0),
                  0);
        listen(engine);
    }
    void listen(P2pEngine* engine) {
        ASSERT_EQ(p2pcore_listen(engine, unsigned(LONG_LISTEN_MS)), 0);
        settle();
        ASSERT_EQ(station(engine).listening, 2437u);
    }

    bool reported(P2pEngine* engine) { return !station(engine).outcomes.empty(); }
    bool both_reported() { return reported(low) && reported(high); }
    const P2pGroupParams& outcome(P2pEngine* engine) { return station(engine).outcomes.back(); }

    // The frames of one kind the engine sent, parsed.
    std::vector<const Frame*> sent(P2pEngine* engine, int kind) {
        return station(engine).sent_of_kind(kind);
    }
    int intent_byte(const Frame& frame) {
        Parsed parsed(frame);
        return parsed.ok && parsed.msg.go_intent ? parsed.msg.go_intent[0] : -1;
    }
    int status_of(const Frame& frame) {
        Parsed parsed(frame);
        return parsed.ok ? parsed.status() : -2;
    }

    Station low_station;
    Station high_station;
    P2pEngine* low = nullptr;
    P2pEngine* high = nullptr;
};

// The group both sides report matches: roles, channel, SSID, addresses; only the GO holds the
// passphrase, of the GO's configured length.
void expect_one_group(const P2pGroupParams& go, const P2pGroupParams& client, size_t pass_len) {
    EXPECT_EQ(go.status, 0);
    EXPECT_EQ(client.status, 0);
    EXPECT_EQ(go.role_go, 1);
    EXPECT_EQ(client.role_go, 0);
    EXPECT_GT(go.freq, 0);
    EXPECT_EQ(go.freq, client.freq);
    ASSERT_GT(go.ssid_len, 7u);
    EXPECT_EQ(Bytes(go.ssid, go.ssid + go.ssid_len), Bytes(client.ssid, client.ssid + client.ssid_len));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(go.ssid), 7), "DIRECT-");
    EXPECT_EQ(strlen(go.passphrase), pass_len);
    for (const char* c = go.passphrase; *c; c++)
        EXPECT_TRUE(isalnum(static_cast<unsigned char>(*c))) << int(*c);
    EXPECT_EQ(strlen(client.passphrase), 0u);
    EXPECT_EQ(go.wps_method, int(PBC));
    EXPECT_EQ(client.wps_method, int(PBC));
}

TEST_F(GoNegPairTest, IntentTableEndToEnd) {
    struct Case {
        const char* what;
        int starter_intent;
        int tie_breaker;
        int answer_intent;
        int request_byte;
        int response_byte;
        bool starter_go;
    } cases[] = {
        {"equal intents, tie-breaker 1: the starter is GO", 7, 1, 7, 0x0F, 0x0E, true},
        {"equal intents, tie-breaker 0: the answering side is GO", 7, 0, 7, 0x0E, 0x0F, false},
        {"the higher intent wins", 3, 1, 12, 0x07, 0x18, false},
        {"15 against 0", 15, 0, 0, 0x1E, 0x01, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start([](P2pEngineConfig& low_cfg, P2pEngineConfig& high_cfg) {
            low_cfg.passphrase_len = 10;
            high_cfg.passphrase_len = 10;
        });
        authorize_and_listen(high, c.answer_intent);
        ASSERT_EQ(connect(low, c.starter_intent, c.tie_breaker), 0);
        ASSERT_TRUE(run_until(5000, [&] { return both_reported(); }));

        auto requests = sent(low, P2P_GO_NEG_REQ);
        auto responses = sent(high, P2P_GO_NEG_RESP);
        auto confirms = sent(low, P2P_GO_NEG_CONF);
        ASSERT_EQ(requests.size(), 1u);
        ASSERT_EQ(responses.size(), 1u);
        ASSERT_EQ(confirms.size(), 1u);
        EXPECT_EQ(intent_byte(*requests[0]), c.request_byte);
        EXPECT_EQ(intent_byte(*responses[0]), c.response_byte);
        EXPECT_EQ(status_of(*responses[0]), 0);
        EXPECT_EQ(status_of(*confirms[0]), 0);
        EXPECT_EQ(responses[0]->dialog_token(), requests[0]->dialog_token());
        EXPECT_EQ(confirms[0]->dialog_token(), requests[0]->dialog_token());
        EXPECT_EQ(requests[0]->wait, 500u);
        EXPECT_EQ(responses[0]->wait, 100u);
        EXPECT_EQ(confirms[0]->wait, 50u);

        const P2pGroupParams& starter = outcome(low);
        const P2pGroupParams& answerer = outcome(high);
        if (c.starter_go)
            expect_one_group(starter, answerer, 10);
        else
            expect_one_group(answerer, starter, 10);
        // The passphrase leaves the engine only in the outcome, never in a debug text.
        std::string passphrase = c.starter_go ? starter.passphrase : answerer.passphrase;
        for (const Station* each : {&low_station, &high_station})
            for (const std::string& line : each->debug.lines)
                EXPECT_EQ(line.find(passphrase), std::string::npos) << line;
        EXPECT_EQ(addr(starter.peer_device_addr), addr(HIGH));
        EXPECT_EQ(addr(starter.peer_interface_addr), addr(HIGH_IFACE));
        EXPECT_EQ(addr(answerer.peer_device_addr), addr(LOW));
        EXPECT_EQ(addr(answerer.peer_interface_addr), addr(LOW_IFACE));
        EXPECT_EQ(low->state, P2P_PROVISIONING);
        EXPECT_EQ(high->state, P2P_PROVISIONING);
        // The Confirm was acknowledged: neither side keeps a frame to resend.
        EXPECT_EQ(entry(low)->go_neg_conf, nullptr);
        finish();
    }
}

TEST_F(GoNegPairTest, RefusalsOfTheAnsweringSide) {
    struct Case {
        const char* what;
        int starter_intent;
        int tie_breaker;
        bool authorized;
        int answer_intent;
        int request_byte;
        int response_status;
        int starter_status; // what the starter reports; 1: it waits for the peer instead
    } cases[] = {
        {"both 15", 15, 1, true, 15, 0x1F, 9, 9},
        {"intent 16 from an authorized peer", 16, 0, true, 7, 0x20, 4, 4},
        {"intent 16 from a peer not authorized", 16, 0, false, 7, 0x20, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start();
        if (c.authorized)
            authorize_and_listen(high, c.answer_intent);
        else
            listen(high);
        ASSERT_EQ(connect(low, c.starter_intent, c.tie_breaker), 0);
        ASSERT_TRUE(run_until(5000, [&] { return !sent(high, P2P_GO_NEG_RESP).empty(); }));
        settle();
        auto requests = sent(low, P2P_GO_NEG_REQ);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(intent_byte(*requests[0]), c.request_byte);
        auto responses = sent(high, P2P_GO_NEG_RESP);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(status_of(*responses[0]), c.response_status);
        EXPECT_TRUE(sent(low, P2P_GO_NEG_CONF).empty());
        EXPECT_TRUE(high_station.outcomes.empty());
        EXPECT_EQ(high->go_neg_peer, nullptr);
        if (c.starter_status == 1) {
            EXPECT_TRUE(low_station.outcomes.empty());
            EXPECT_TRUE(low->state == P2P_WAIT_PEER_IDLE || low->state == P2P_WAIT_PEER_CONNECT);
            EXPECT_TRUE(entry(low)->flags & P2P_DEV_NOT_YET_READY);
            ASSERT_EQ(high_station.go_neg_requests.size(), 1u);
            EXPECT_EQ(high_station.go_neg_requests[0].first, addr(LOW));
            EXPECT_EQ(high_station.go_neg_requests[0].second, 16);
        } else {
            ASSERT_EQ(low_station.outcomes.size(), 1u);
            EXPECT_EQ(outcome(low).status, c.starter_status);
            EXPECT_EQ(low->state, P2P_IDLE);
            EXPECT_TRUE(high_station.go_neg_requests.empty());
        }
        finish();
    }
}

// The starter's own intent turns 15 after its Request left: the answering side accepted
// 14 against its 15, the starter then finds both at 15 and confirms with status 2, which
// ends the negotiation on both sides.
TEST_F(GoNegPairTest, BothIntents15InTheResponseAreConfirmedWithStatus2) {
    start();
    authorize_and_listen(high, 15);
    ASSERT_EQ(connect(low, 14, 0), 0);
    low->go_intent = 15;
    ASSERT_TRUE(run_until(5000, [&] { return both_reported(); }));
    auto responses = sent(high, P2P_GO_NEG_RESP);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(status_of(*responses[0]), 0);
    EXPECT_EQ(intent_byte(*responses[0]), 0x1F);
    auto confirms = sent(low, P2P_GO_NEG_CONF);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(status_of(*confirms[0]), 2);
    EXPECT_EQ(outcome(low).status, 2);
    EXPECT_EQ(outcome(high).status, 2);
    EXPECT_EQ(low->state, P2P_IDLE);
    EXPECT_EQ(high->go_neg_peer, nullptr);
}

// The answering side is in find: it hears the starter only in the Listen phases between its
// scans, so Requests go unacknowledged until one lands in a Listen phase; the find then ends
// and the negotiation completes.
TEST_F(GoNegPairTest, AnAuthorizedPeerInFindIsReachedInItsListenPhase) {
    start([](P2pEngineConfig&, P2pEngineConfig& high_cfg) { high_cfg.passphrase_len = 10; });
    ASSERT_EQ(p2pcore_authorize(high, LOW, int(PBC), 12, HIGH_IFACE, 0, 0, nullptr, 0, 0, 0), 0);
    ASSERT_EQ(p2pcore_find(high, 0, 1, 0, nullptr, nullptr, 0, 0, nullptr, 0), 0);
    settle();
    ASSERT_EQ(high->state, P2P_SEARCH);
    ASSERT_EQ(high_station.listening, 0u); // scanning first
    ASSERT_EQ(connect(low, 2, 0), 0);
    ASSERT_TRUE(run_until(60000, [&] { return both_reported(); }));
    expect_one_group(outcome(high), outcome(low), 10);
    EXPECT_GT(entry(low)->connect_reqs, 1u);
    EXPECT_EQ(sent(high, P2P_GO_NEG_RESP).size(), 1u);
    EXPECT_EQ(high_station.find_stopped, 1);
    EXPECT_EQ(high->state, P2P_PROVISIONING);
}

TEST_F(GoNegPairTest, UnauthorizedRequestsAreAnsweredNotReadyEachTime) {
    start();
    listen(high);
    for (int round = 1; round <= 2; round++) {
        SCOPED_TRACE(round);
        ASSERT_EQ(connect(low, 7, 0), 0);
        ASSERT_TRUE(run_until(5000, [&] { return sent(high, P2P_GO_NEG_RESP).size() == size_t(round); }));
        settle();
        EXPECT_EQ(status_of(*sent(high, P2P_GO_NEG_RESP).back()), 1);
        EXPECT_EQ(sent(high, P2P_GO_NEG_RESP).back()->dialog_token(),
                  sent(low, P2P_GO_NEG_REQ).back()->dialog_token());
        ASSERT_EQ(high_station.go_neg_requests.size(), size_t(round));
        EXPECT_EQ(high_station.go_neg_requests.back().first, addr(LOW));
        EXPECT_EQ(high_station.go_neg_requests.back().second, 7);
        EXPECT_TRUE(low->state == P2P_WAIT_PEER_IDLE || low->state == P2P_WAIT_PEER_CONNECT);
    }
    EXPECT_EQ(sent(low, P2P_GO_NEG_REQ).size(), 2u);
    EXPECT_TRUE(sent(low, P2P_GO_NEG_CONF).empty());
    EXPECT_EQ(high->state, P2P_LISTEN_ONLY);
    EXPECT_EQ(entry(high)->status, 1);
}

// The answering side becomes ready while the starter waits in its Listen periods: its own
// Request gets through only while the starter listens, and the negotiation completes.
TEST_F(GoNegPairTest, NotReadyThenThePeerStartsWhileTheStarterWaits) {
    start([](P2pEngineConfig&, P2pEngineConfig& high_cfg) { high_cfg.passphrase_len = 10; });
    listen(high);
    ASSERT_EQ(connect(low, 2, 0), 0);
    ASSERT_TRUE(run_until(5000, [&] { return low->state == P2P_WAIT_PEER_IDLE; }));
    ASSERT_TRUE(entry(low)->flags & P2P_DEV_NOT_YET_READY);

    p2pcore_stop_listen(high);
    settle();
    ASSERT_EQ(connect(high, 12, 0), 0);
    ASSERT_TRUE(run_until(60000, [&] { return both_reported(); }));
    expect_one_group(outcome(high), outcome(low), 10);
    // Requests that found the starter between its Listen periods went unacknowledged.
    EXPECT_GT(sent(high, P2P_GO_NEG_REQ).size(), 1u);
    EXPECT_GT(entry(high)->connect_reqs, 1u);
    EXPECT_FALSE(entry(low)->flags & P2P_DEV_NOT_YET_READY);
    EXPECT_EQ(sent(low, P2P_GO_NEG_RESP).size(), 1u);
    EXPECT_EQ(status_of(*sent(low, P2P_GO_NEG_RESP)[0]), 0);
}

TEST_F(GoNegPairTest, NotReadyAnswerIsAwaited120SecondsThenFails) {
    start();
    listen(high);
    ASSERT_EQ(connect(low, 7, 0), 0);
    ASSERT_TRUE(run_until(5000, [&] { return low->state == P2P_WAIT_PEER_IDLE; }));
    p2pcore_stop_listen(high); // the peer goes quiet
    long waited = 0;
    ASSERT_TRUE(run_until(130000, [&] {
        waited += 10;
        return reported(low);
    }));
    EXPECT_GE(waited, 119000);
    EXPECT_EQ(outcome(low).status, -1);
    EXPECT_EQ(low->state, P2P_IDLE);
    EXPECT_EQ(low->go_neg_peer, nullptr);
    EXPECT_EQ(sent(low, P2P_GO_NEG_REQ).size(), 1u); // waiting sends nothing
    EXPECT_GT(low_station.listens.size(), 10u);      // but listens in between
}

TEST_F(GoNegPairTest, ARequestNobodyHearsIsSent120TimesThenFails) {
    start();
    // The peer's radio is never on the channel.
    ASSERT_EQ(connect(low, 7, 0), 0);
    ASSERT_TRUE(run_until(200000, [&] { return reported(low); }));
    EXPECT_EQ(outcome(low).status, -1);
    EXPECT_EQ(sent(low, P2P_GO_NEG_REQ).size(), size_t(P2P_MAX_GO_NEG_REQUESTS));
    EXPECT_EQ(entry(low)->connect_reqs, P2P_MAX_GO_NEG_REQUESTS);
    EXPECT_TRUE(low_station.debug.has("Timeout on sending GO Negotiation Request without getting response"));
    EXPECT_EQ(low->state, P2P_IDLE);
    EXPECT_TRUE(high_station.go_neg_requests.empty());
    run_until(3000, [] { return false; });
    EXPECT_EQ(sent(low, P2P_GO_NEG_REQ).size(), size_t(P2P_MAX_GO_NEG_REQUESTS));
}

// Both start at once: the side with the lower address leaves the higher one's Request
// unanswered; the higher side answers, and one negotiation completes.
TEST_F(GoNegPairTest, BothStartingLeaveTheHigherAddressUnanswered) {
    start([](P2pEngineConfig& low_cfg, P2pEngineConfig& high_cfg) {
        low_cfg.passphrase_len = 10;
        high_cfg.passphrase_len = 10;
    });
    ASSERT_EQ(connect(low, 3, 0), 0);
    ASSERT_EQ(connect(high, 9, 0), 0);
    ASSERT_TRUE(run_until(5000, [&] { return both_reported(); }));
    EXPECT_TRUE(low_station.debug.has("Do not reply since peer has higher address and GO Neg Request already sent"));
    EXPECT_TRUE(sent(low, P2P_GO_NEG_RESP).empty());
    auto responses = sent(high, P2P_GO_NEG_RESP);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]->dialog_token(), sent(low, P2P_GO_NEG_REQ)[0]->dialog_token());
    EXPECT_EQ(sent(low, P2P_GO_NEG_CONF).size(), 1u);
    expect_one_group(outcome(high), outcome(low), 10);
}

TEST_F(GoNegPairTest, ChannelListsOfTwoCountries) {
    struct Case {
        const char* what;
        uint8_t low_third;
        uint8_t high_third;
        int response_status;
        int confirm_status; // -1: no Confirm
    } cases[] = {
        {"US against DE", 0x20, 0x20, 7, -1},
        {"both with global operating classes", 0x04, 0x04, 0, 0},
        {"only the starter's list global", 0x04, 0x20, 0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        start([&](P2pEngineConfig& low_cfg, P2pEngineConfig& high_cfg) {
            low_cfg.country[0] = 'U';
            low_cfg.country[1] = 'S';
            low_cfg.country[2] = char(c.low_third);
            high_cfg.country[0] = 'D';
            high_cfg.country[1] = 'E';
            high_cfg.country[2] = char(c.high_third);
        });
        authorize_and_listen(high, 7);
        ASSERT_EQ(connect(low, 7, 0), 0);
        ASSERT_TRUE(run_until(5000, [&] { return reported(low); }));
        settle();
        auto responses = sent(high, P2P_GO_NEG_RESP);
        ASSERT_EQ(responses.size(), 1u);
        EXPECT_EQ(status_of(*responses[0]), c.response_status);
        auto confirms = sent(low, P2P_GO_NEG_CONF);
        ASSERT_EQ(confirms.size(), c.confirm_status < 0 ? 0u : 1u);
        if (c.confirm_status >= 0) {
            EXPECT_EQ(status_of(*confirms[0]), c.confirm_status);
        }
        int expected = c.confirm_status > 0 ? c.confirm_status : c.response_status;
        EXPECT_EQ(outcome(low).status, expected);
        if (c.response_status == 0) {
            ASSERT_FALSE(high_station.outcomes.empty());
            EXPECT_EQ(outcome(high).status, expected);
        }
        EXPECT_EQ(high_station.debug.has("Mismatching country (ours=DE peer's=US)"), c.low_third != 0x04);
        EXPECT_EQ(low_station.debug.has("Mismatching country (ours=US peer's=DE)"),
                  c.low_third == 0x04 && c.high_third != 0x04);
        finish();
    }
}

// The GO's preferred operating channel 6 is not in the client's list; its best 5 GHz channel 36 is, so
// the group runs there, and the client takes the channel from the Confirm.
TEST_F(GoNegPairTest, TheGoMovesToItsBest5GHzChannelTheClientSupports) {
    start([](P2pEngineConfig& low_cfg, P2pEngineConfig& high_cfg) {
        low_cfg.channels = channels({{81, {1, 6, 11}}, {115, {36, 40}}});
        low_cfg.op_reg_class = 81;
        low_cfg.op_channel = 6;
        high_cfg.channels = channels({{81, {1, 11}}, {115, {36}}});
    });
    low->best_freq_5 = 5180;
    authorize_and_listen(high, 0);
    ASSERT_EQ(connect(low, 15, 0, 2437), 0); // channel 6 preferred, not forced
    ASSERT_TRUE(run_until(5000, [&] { return both_reported(); }));
    auto requests = sent(low, P2P_GO_NEG_REQ);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Parsed(*requests[0]).oper_freq(), 2437);
    auto confirms = sent(low, P2P_GO_NEG_CONF);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(Parsed(*confirms[0]).oper_freq(), 5180);
    EXPECT_TRUE(low_station.debug.has("Pick best 5 GHz channel (reg_class 115 channel 36) from intersection"));
    EXPECT_TRUE(high_station.debug.has(
        "Updated peer (GO) operating channel preference from 2437 MHz to 5180 MHz"));
    EXPECT_EQ(outcome(low).role_go, 1);
    EXPECT_EQ(outcome(low).freq, 5180);
    EXPECT_EQ(outcome(high).freq, 5180);
}

// Frames of every P2P Public Action subtype from the peer whose negotiation is running, cut
// short inside an attribute, or answering another exchange (a wrong dialog token, with every
// attribute given twice), change nothing in that negotiation: once the peer listens it
// completes as if they had never come.
TEST_F(GoNegPairTest, BrokenAndStrayFramesOfEverySubtypeChangeNothing) {
    start([](P2pEngineConfig&, P2pEngineConfig& high_cfg) { high_cfg.passphrase_len = 10; });
    ASSERT_EQ(connect(low, 7, 0), 0);
    settle(); // the peer does not listen yet: the Request went unheard
    P2pPeer* peer = entry(low);
    ASSERT_NE(peer, nullptr);
    auto snapshot = [&] {
        return std::vector<long>{low->state, long(low->go_neg_peer == peer), long(peer->flags),
                                 peer->go_state, peer->dialog_token, peer->status,
                                 peer->go_neg_req_sent, low->pending_action_state,
                                 long(low_station.sent.size()), low_station.actions_done,
                                 long(low_station.outcomes.size()), long(low->invite_peer != nullptr),
                                 long(low->sd_peer != nullptr), long(low_station.invitation_results.size())};
    };
    const std::vector<long> before = snapshot();

    Bytes info = attr(P2P_ATTR_DEVICE_INFO, p2ptest::device_info("High"));
    std::copy(HIGH, HIGH + 6, info.begin() + 3);
    Bytes full = cat({attr(P2P_ATTR_STATUS, {0}), attr(P2P_ATTR_CAPABILITY, {0x25, 0x00}),
                      attr(P2P_ATTR_GROUP_OWNER_INTENT, {0x0E}),
                      attr(P2P_ATTR_CONFIGURATION_TIMEOUT, {10, 10}),
                      attr(P2P_ATTR_OPERATING_CHANNEL, {'X', 'X', 4, 81, 6}),
                      attr(P2P_ATTR_INTENDED_INTERFACE_ADDR, addr(HIGH_IFACE)),
                      attr(P2P_ATTR_CHANNEL_LIST, {'X', 'X', 4, 81, 3, 1, 6, 11}), info,
                      attr(P2P_ATTR_GROUP_ID, cat({addr(HIGH), p2ptest::text("DIRECT-hi")})),
                      attr(P2P_ATTR_INVITATION_FLAGS, {0})});
    Bytes wps = p2ptest::vendor_ies(p2ptest::wps_attr(0x1012, {0, 4}), 0x0050F204);
    auto frame = [&](uint8_t subtype, uint8_t token, const Bytes& attrs, const Bytes& tail) {
        return cat({{4, 9, 0x50, 0x6F, 0x9A, 0x09, subtype, token}, p2ptest::p2p_ies(attrs), tail});
    };
    auto deliver = [&](const Bytes& body) {
        p2pcore_rx_action(low, LOW, HIGH, LOW, body[0], body.data() + 1, body.size() - 1, 2437);
    };
    const uint8_t token = peer->dialog_token;
    const uint8_t other_token = uint8_t(token + 1);
    for (uint8_t subtype = 0; subtype <= 8; subtype++) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(subtype));
        // The last attribute claims more bytes than the frame holds.
        deliver(frame(subtype, token, cat({full, {P2P_ATTR_STATUS, 4, 0, 0}}), wps));
        EXPECT_EQ(snapshot(), before);
        // A Device Info shorter than its fixed part.
        deliver(frame(subtype, token, cat({full, attr(P2P_ATTR_DEVICE_INFO, {1, 2, 3})}), wps));
        EXPECT_EQ(snapshot(), before);
        // The WPS element cut inside its attribute.
        deliver(frame(subtype, token, full, p2ptest::vendor_ies({0x10, 0x12, 0, 2, 0}, 0x0050F204)));
        EXPECT_EQ(snapshot(), before);
        // The header with the subtype alone.
        deliver({4, 9, 0x50, 0x6F, 0x9A, 0x09, subtype});
        EXPECT_EQ(snapshot(), before);
    }
    // Answers (Responses, Confirms) to an exchange that is not running, every attribute twice.
    for (uint8_t subtype : {1, 2, 4, 6, 8}) {
        SCOPED_TRACE(testing::Message() << "answer subtype " << int(subtype));
        deliver(frame(subtype, other_token, cat({full, full}), cat({wps, wps})));
        EXPECT_EQ(snapshot(), before);
    }

    // The engine goes on: the peer listens and the negotiation completes.
    authorize_and_listen(high, 7);
    ASSERT_TRUE(run_until(10000, [&] { return both_reported(); }));
    expect_one_group(outcome(high), outcome(low), 10);
    EXPECT_EQ(sent(high, P2P_GO_NEG_RESP).size(), 1u);
}

} // namespace

} // namespace p2p_go_neg_pair_test
