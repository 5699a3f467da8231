// GO Negotiation through the Public Action dispatcher: frames written by hand (so the checks
// do not lean on the builders under test) reach a printer's engine, and what it sends back is
// parsed and checked.
#include "wifi/p2p/p2p_go_neg.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_engine_timeouts.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_rx.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstring>
#include <string>
#include <vector>

namespace p2p_go_neg_test {

using namespace p2penginetest;
using namespace p2ptest;

namespace {

// Addresses compare from the first byte on. The peer is 02:11:22:33:44:55, so the second byte
// decides: 0x00 is below 0x11 and 0xff is above it.
const uint8_t OWN_LOW[6] = {0x02, 0, 0, 0, 0, 0x0a};   // below the peer's address
const uint8_t OWN_HIGH[6] = {0x02, 0xff, 0, 0, 0, 0x0a}; // above it
const uint8_t* const PEER = DEV_ADDR;                    // the Device Info's address
const uint8_t PEER_IFACE[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x66};
constexpr int FREQ = 2437;

// The body starts at the category byte, so index 6 is the subtype and index 7 the dialog token.
// Both arrays are copies and stay valid after the engine frees or replaces its buffer.
struct SentFrame {
    unsigned int freq;
    Bytes dst;
    Bytes body;
};

// What the engine hands the glue; one per test.
struct Glue {
    DebugLines* debug;
    std::vector<SentFrame> sent;
    std::vector<std::pair<Bytes, int>> go_neg_requests; // source, GO intent
    int actions_done = 0;
};
// The callbacks are plain functions and ignore their context argument, so they reach the running
// test's record through this pointer. SetUp points it at the fixture's member.
Glue* g_glue = nullptr;

void collect(void*, int level, const char* text) {
    DebugLines::collect(g_glue->debug, level, text);
}
// Returning 0 reports the frame as accepted. No TX status is ever delivered from here, which is
// why a pending action stays visible to the checks after a send.
int send_action(void*, unsigned int freq, const uint8_t* dst, const uint8_t*, const uint8_t*,
                const uint8_t* body, size_t length, unsigned int) {
    g_glue->sent.push_back({freq, Bytes(dst, dst + 6), Bytes(body, body + length)});
    return 0;
}
// The intent arrives without its tie-breaker: a Request byte of 0x0E is recorded as 7.
void go_neg_req_rx(void*, const uint8_t* src, uint16_t, uint8_t go_intent) {
    g_glue->go_neg_requests.push_back({Bytes(src, src + 6), go_intent});
}
void action_done(void*) {
    g_glue->actions_done++;
}

// P2P attributes of the peer's frames.
Bytes a_status(uint8_t s) { return attr(P2P_ATTR_STATUS, {s}); }
Bytes a_capab() { return attr(P2P_ATTR_CAPABILITY, {0x25, 0x00}); }
// The byte holds the intent shifted left by one with the tie-breaker in bit 0. 0x0F is intent 7
// with the bit set, and 0x0E is intent 7 with it clear.
Bytes a_intent(uint8_t byte) { return attr(P2P_ATTR_GROUP_OWNER_INTENT, {byte}); }
Bytes a_timeout() { return attr(P2P_ATTR_CONFIGURATION_TIMEOUT, {10, 10}); }
Bytes a_listen() { return attr(P2P_ATTR_LISTEN_CHANNEL, {'X', 'X', 4, 81, 6}); }
Bytes a_oper(uint8_t ch = 11) { return attr(P2P_ATTR_OPERATING_CHANNEL, {'X', 'X', 4, 81, ch}); }
Bytes a_intended() { return attr(P2P_ATTR_INTENDED_INTERFACE_ADDR, Bytes(PEER_IFACE, PEER_IFACE + 6)); }
// Three country bytes come first, then one entry: class 81, a count of 3, and channels 1, 6 and
// 11.
Bytes a_chanlist() { return attr(P2P_ATTR_CHANNEL_LIST, {'X', 'X', 4, 81, 3, 1, 6, 11}); }
Bytes a_devinfo() { return attr(P2P_ATTR_DEVICE_INFO, device_info("phone")); }
// The six address bytes come before the SSID, so a receiver that strips them is left with
// "DIRECT-ph".
Bytes a_group_id() {
    return attr(P2P_ATTR_GROUP_ID, cat({Bytes(PEER, PEER + 6), text("DIRECT-ph")}));
}
// The id is written high byte first, so 4 becomes the bytes 0 and 4. That is the id for push
// button, the method authorize() sets.
Bytes wps_pw_id(uint16_t id) {
    return vendor_ies(wps_attr(0x1012, {uint8_t(id >> 8), uint8_t(id)}), 0x0050F204);
}

// A complete Request that succeeds against a push-button peer when the intents allow it. Tests of
// a missing attribute write out this same list without the one in question.
Bytes request_attrs(uint8_t intent) {
    return cat({a_capab(), a_intent(intent), a_timeout(), a_listen(), a_intended(), a_chanlist(),
                a_devinfo(), a_oper()});
}
// The Group ID is in the frame whichever side wins, so one helper serves both roles. A test can
// tell from the engine's SSID whether it was used.
Bytes response_attrs(uint8_t status, uint8_t intent) {
    return cat({a_status(status), a_capab(), a_intent(intent), a_timeout(), a_oper(),
                a_intended(), a_chanlist(), a_devinfo(), a_group_id()});
}

// A P2P Public Action frame from the category byte on.
Bytes public_frame(uint8_t subtype, uint8_t token, const Bytes& p2p_attrs,
                   const Bytes& wps = wps_pw_id(4)) {
    return cat({{4, 9, 0x50, 0x6F, 0x9A, 0x09, subtype, token}, p2p_ies(p2p_attrs), wps});
}

class GoNegTest : public EngineTest {
protected:
    // The base class is set up first because its debug record is linked into the glue. TearDown
    // runs the other way round: g_glue is cleared last, so a callback made while the base class
    // cleans up still finds it.
    void SetUp() override {
        EngineTest::SetUp();
        glue.debug = &debug;
        g_glue = &glue;
    }
    void TearDown() override {
        EngineTest::TearDown();
        g_glue = nullptr;
    }
    // The intent is written into the engine after it is made, so each case can choose its own. The
    // default address is the lower one.
    P2pEngine* printer(uint8_t intent, const uint8_t* own = OWN_LOW) {
        P2pEngineConfig cfg = config("printer");
        memcpy(cfg.dev_addr, own, 6);
        cfg.debug_print = collect;
        cfg.send_action = send_action;
        cfg.send_action_done = action_done;
        cfg.go_neg_req_rx = go_neg_req_rx;
        P2pEngine* engine = make(cfg);
        if (engine) engine->go_intent = intent;
        return engine;
    }
    // A peer entry authorized for push button.
    P2pPeer* authorize(P2pEngine* engine) {
        P2pPeer* peer = p2pcore_peer_create(engine, PEER);
        peer->wps_method = P2pWpsMethod::PushButton;
        peer->flags |= P2P_DEV_REPORTED;
        peer->listen_freq = FREQ;
        return peer;
    }
    // The dispatcher takes the category byte apart from the rest, so the frame is split after its
    // first byte and must hold at least one. The frequency is the same 2437 MHz for each delivery.
    void deliver(P2pEngine* engine, const Bytes& frame, const uint8_t* src = PEER) {
        p2pcore_rx_action(engine, engine->cfg->dev_addr, src, engine->cfg->dev_addr, frame[0],
                          frame.data() + 1, frame.size() - 1, FREQ);
    }
    // The last frame sent, parsed from its dialog token on; its OUI subtype.
    int last_sent(P2pMessage* msg) {
        EXPECT_FALSE(glue.sent.empty());
        if (glue.sent.empty()) return -1;
        const Bytes& body = glue.sent.back().body;
        EXPECT_GT(body.size(), 7u);
        EXPECT_EQ(p2pcore_parse(body.data() + 7, body.size() - 7, msg), 0);
        return body[6];
    }

    Glue glue;
};

// Each answer carries this device's intent with the tie-breaker bit of the Request turned over.
// Own intent 3 against 0x10 (8, bit clear) answers 3 shifted left by one plus 1, which is 0x07.
// Own 7 against 0x0F answers 0x0E. The failing cases answer by the same rule, so the peer learns
// the intent there too.
TEST_F(GoNegTest, RoleDecisionFollowsTheIntentTable) {
    struct Case {
        uint8_t own;
        uint8_t request_byte;
        uint8_t status;
        uint8_t answered_byte;
        int go_state; // 1 this device is GO, 2 the peer
    } cases[] = {
        {7, 0x0F, 0, 0x0E, 2},  // equal intents, peer's tie-breaker 1: the peer is GO
        {7, 0x0E, 0, 0x0F, 1},  // equal intents, tie-breaker 0: this device is GO
        {3, 0x10, 0, 0x07, 2},  // the higher intent wins
        {9, 0x10, 0, 0x13, 1},
        {15, 0x1F, 9, 0x1E, 0}, // both 15
        {7, 0x20, 4, 0x0F, 0},  // intent 16 is invalid
    };
    // The glue outlives each engine, so sent frames are cleared per case. Otherwise last_sent
    // could read the frame of the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "own " << int(c.own) << " request 0x" << std::hex
                                        << int(c.request_byte));
        glue.sent.clear();
        P2pEngine* engine = printer(c.own);
        P2pPeer* peer = authorize(engine);
        deliver(engine, public_frame(0, 0x31, request_attrs(c.request_byte)));
        P2pMessage msg;
        ASSERT_EQ(last_sent(&msg), 1);
        EXPECT_EQ(msg.dialog_token, 0x31);
        ASSERT_NE(msg.status, nullptr);
        EXPECT_EQ(*msg.status, c.status);
        ASSERT_NE(msg.go_intent, nullptr);
        EXPECT_EQ(*msg.go_intent, c.answered_byte);
        EXPECT_EQ(peer->go_state, c.go_state);
        EXPECT_EQ(peer->status, c.status);
        // Success leaves the exchange open: the peer is tied to the engine and its Confirm is
        // awaited. A failing status must leave no negotiation peer behind, or later frames would
        // be measured against a dead exchange.
        if (c.status == 0) {
            EXPECT_EQ(engine->state, P2P_GO_NEG);
            EXPECT_EQ(engine->go_neg_peer, peer);
            EXPECT_TRUE(peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM);
            // Only the GO names its group; the peer as GO gets no Operating Channel from us.
            EXPECT_EQ(msg.group_id != nullptr, c.go_state == 1);
            EXPECT_EQ(msg.operating_channel != nullptr, c.go_state == 1);
            EXPECT_EQ(msg.dev_password_id, 4);
        } else {
            EXPECT_EQ(engine->go_neg_peer, nullptr);
        }
        p2pcore_parse_free(&msg);
        // The engine goes before the next one is made, and the peer pointer goes with it, so the
        // go_state and status checks have to stand above this line.
        release(engine);
    }
}

// No peer is authorized here, so own intent 15 never gets to matter. The second round shows that
// the report is not suppressed after the first, and each answer repeats the token of its own
// Request.
TEST_F(GoNegTest, UnauthorizedRequestsAreAnsweredNotReadyAndReportedEachTime) {
    P2pEngine* engine = printer(15);
    for (int round = 1; round <= 2; round++) {
        deliver(engine, public_frame(0, uint8_t(round), request_attrs(0x0E)));
        P2pMessage msg;
        ASSERT_EQ(last_sent(&msg), 1);
        ASSERT_NE(msg.status, nullptr);
        EXPECT_EQ(*msg.status, 1);
        EXPECT_EQ(msg.dialog_token, round);
        p2pcore_parse_free(&msg);
        ASSERT_EQ(glue.go_neg_requests.size(), size_t(round));
        EXPECT_EQ(glue.go_neg_requests.back().first, Bytes(PEER, PEER + 6));
        EXPECT_EQ(glue.go_neg_requests.back().second, 7);
    }
    EXPECT_EQ(engine->state, P2P_IDLE);
    EXPECT_EQ(engine->go_neg_peer, nullptr);
    // The test creates no entry itself, so finding one shows that the Request added the peer. Its
    // status of 1 is the one that was answered.
    P2pPeer* peer = p2pcore_peer_find(engine, PEER);
    ASSERT_NE(peer, nullptr);
    EXPECT_EQ(peer->status, 1);
}

// When both sides have sent a Request, exactly one must answer or two exchanges would run side by
// side. With OWN_LOW the peer is higher, so this device stays silent; with OWN_HIGH it answers.
TEST_F(GoNegTest, RequestAfterOwnRequestIsAnsweredOnlyByTheHigherAddress) {
    for (const uint8_t* own : {OWN_LOW, OWN_HIGH}) {
        glue.sent.clear();
        P2pEngine* engine = printer(7, own);
        P2pPeer* peer = authorize(engine);
        // Marks an own Request as sent without sending one, so the list of sent frames is empty
        // unless the peer is answered.
        peer->go_neg_req_sent = 1;
        deliver(engine, public_frame(0, 5, request_attrs(0x0E)));
        bool peer_higher = own == OWN_LOW;
        EXPECT_EQ(glue.sent.empty(), peer_higher);
        EXPECT_EQ(debug.has("Do not reply since peer has higher address and GO Neg Request already sent"),
                  peer_higher);
        release(engine);
        // Without this the message logged in the OWN_LOW round would still be found in the
        // OWN_HIGH round and fail its check.
        debug.lines.clear();
    }
}

// Own intent 7 against 0x0E would succeed, as the role test shows, so each status comes from the
// one thing changed in that row. The ids 1 and 0x55 do not match push button and give 10, missing
// attributes give 4, and a list of only class 115 channel 36 gives 7.
TEST_F(GoNegTest, MissingOrForeignAttributesAnswerInvalidParameters) {
    struct Case {
        const char* what;
        Bytes attrs;
        Bytes wps;
        uint8_t status;
    } cases[] = {
        {"no listen channel",
         cat({a_capab(), a_intent(0x0E), a_timeout(), a_intended(), a_chanlist(), a_devinfo(), a_oper()}),
         wps_pw_id(4), 4},
        {"no device info",
         cat({a_capab(), a_intent(0x0E), a_timeout(), a_listen(), a_intended(), a_chanlist(), a_oper()}),
         wps_pw_id(4), 4},
        {"wrong password id", request_attrs(0x0E), wps_pw_id(1), 10},
        {"unknown password id", request_attrs(0x0E), wps_pw_id(0x55), 10},
        {"no common channel",
         cat({a_capab(), a_intent(0x0E), a_timeout(), a_listen(), a_intended(),
              attr(P2P_ATTR_CHANNEL_LIST, {'X', 'X', 4, 115, 1, 36}), a_devinfo(), a_oper()}),
         wps_pw_id(4), 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glue.sent.clear();
        P2pEngine* engine = printer(7);
        // Needed to get past the authorization check; an unknown peer would be answered with
        // status 1 in each row and hide the status under test.
        authorize(engine);
        deliver(engine, public_frame(0, 9, c.attrs, c.wps));
        P2pMessage msg;
        ASSERT_EQ(last_sent(&msg), 1);
        ASSERT_NE(msg.status, nullptr);
        EXPECT_EQ(*msg.status, c.status);
        EXPECT_EQ(engine->go_neg_peer, nullptr);
        p2pcore_parse_free(&msg);
        release(engine);
    }
}

// The list is country, then entries of class, count and channels. A third country byte of 0x04
// marks global classes, so US with 0x04 passes on a DE device while US with 0x20 does not. An
// entry that claims 5 channels with 2 left is refused, and two bytes are too short for a country.
TEST_F(GoNegTest, PeerChannelListCheck) {
    auto list = [](std::initializer_list<Bytes> parts) { return cat(parts); };
    // One entry with class 81, a count of 30 and channels 1 to 30. It is longer than the 20
    // channels kept per class, and the surplus is dropped without failing the check.
    Bytes thirty{81, 30};
    for (uint8_t ch = 1; ch <= 30; ch++) thirty.push_back(ch);
    struct Case {
        const char* what;
        Bytes body;
        int result;
        uint32_t classes;
        // Expected number of channels kept for the first class. The last row keeps 1 although its
        // result is -1: the list was read properly and only shares nothing with ours.
        uint32_t first_channels;
    } cases[] = {
        {"same country", list({{'D', 'E', 0x20}, {81, 2, 1, 6}}), 0, 1, 2},
        {"other country", list({{'U', 'S', 0x20}, {81, 2, 1, 6}}), -1, 0, 0},
        {"other country, global classes", list({{'U', 'S', 0x04}, {81, 2, 1, 6}}), 0, 1, 2},
        {"30 channels kept as 20", list({{'D', 'E', 0x04}, thirty}), 0, 1, 20},
        {"entry longer than the attribute", list({{'D', 'E', 0x04}, {81, 5, 1, 6}}), -1, 0, 0},
        {"country only", list({{'D', 'E'}}), -1, 0, 0},
        {"no shared channel", list({{'D', 'E', 0x04}, {115, 1, 36}}), -1, 1, 1},
    };
    P2pEngineConfig cfg = config();
    cfg.country[0] = 'D';
    cfg.country[1] = 'E';
    cfg.country[2] = 0x20;
    P2pEngine* engine = make(cfg);
    // The same peer serves all rows. A row expecting zero classes after a successful one therefore
    // also shows that the earlier list is cleared and not left in place.
    P2pPeer* peer = p2pcore_peer_create(engine, PEER);
    P2pChannels own = channels({{81, {1, 6, 11}}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(p2pcore_peer_channels_check(engine, &own, peer, c.body.data(), c.body.size()),
                  c.result);
        EXPECT_EQ(peer->channels.reg_classes, c.classes);
        // With no class stored the first entry means nothing, so its count is looked at only when
        // there is one.
        if (c.classes) {
            EXPECT_EQ(peer->channels.reg_class[0].channels, c.first_channels);
        }
    }
    EXPECT_TRUE(debug.has("Mismatching country (ours=DE peer's=US)"));
    EXPECT_TRUE(debug.has("Invalid peer Channel List"));
}

// Each row starts on class 81 channel 6, which the peer does not share. The first finds class 115
// channel 36 in both lists. The second shares 1 and 11, but the forced flag forbids leaving
// channel 6. The third shares nothing.
TEST_F(GoNegTest, GoChannelSelection) {
    struct Case {
        const char* what;
        P2pChannels own;
        P2pChannels peer;
        uint32_t flags;
        int result;
        uint8_t op_class;
        uint8_t channel;
    } cases[] = {
        {"channel 6 not shared: best 5 GHz 36", channels({{81, {1, 6, 11}}, {115, {36, 40}}}),
         channels({{81, {1, 11}}, {115, {36}}}), 0, 0, 115, 36},
        {"forced channel not shared", channels({{81, {1, 6, 11}}}), channels({{81, {1, 11}}}),
         P2P_DEV_FORCE_FREQ, -1, 81, 6},
        {"nothing shared", channels({{81, {1, 6, 11}}}), channels({{115, {36}}}), 0, -1, 81, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P2pEngineConfig cfg = config();
        cfg.channels = channels({{81, {1, 6, 11}}, {115, {36, 40}}});
        P2pEngine* engine = make(cfg);
        P2pPeer* peer = p2pcore_peer_create(engine, PEER);
        // The rows differ in the engine's working list, set after the engine is made. The
        // configured list stays the same throughout.
        engine->channels = c.own;
        engine->op_reg_class = 81;
        engine->op_channel = 6;
        // Channel 36 lies at 5000 + 5 * 36 = 5180 MHz, so the best 5 GHz frequency is one that
        // both sides share in the first row.
        engine->best_freq_5 = 5180;
        peer->channels = c.peer;
        peer->flags |= c.flags;
        uint8_t status = 0;
        EXPECT_EQ(p2pcore_go_select_channel(engine, peer, &status), c.result);
        // A failure reports status 7 and leaves class and channel at 81 and 6. An SSID is prepared
        // only when a channel was found.
        EXPECT_EQ(status, c.result ? 7 : 0);
        EXPECT_EQ(engine->op_reg_class, c.op_class);
        EXPECT_EQ(engine->op_channel, c.channel);
        EXPECT_EQ(engine->ssid_set, c.result == 0);
        release(engine);
    }
    EXPECT_TRUE(debug.has("Pick best 5 GHz channel (reg_class 115 channel 36) from intersection"));
}

// The tie-breaker sent is fixed at 1, so own intent 7 goes out as 0x0F. The answer 0x0F has equal
// intent with its bit set and makes the peer GO, while 0x0C is intent 6 and loses to 7. The row
// without Status also lacks other attributes, but the missing Status decides before they are read.
TEST_F(GoNegTest, ResponseToOwnRequestIsConfirmedWithItsStatus) {
    struct Case {
        const char* what;
        uint8_t own;
        Bytes response;
        uint8_t confirm_status; // 0xff: no Confirm
        int go_state;
    } cases[] = {
        {"both 15", 15, response_attrs(0, 0x1F), 2, 0},
        {"peer becomes GO", 7, response_attrs(0, 0x0F), 0, 2},
        {"this device becomes GO", 7, response_attrs(0, 0x0C), 0, 1},
        {"no status", 7, cat({a_capab(), a_intent(0x0F), a_intended(), a_chanlist()}), 4, 0},
        {"rejected", 7, response_attrs(5, 0x0F), 0xff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        glue.sent.clear();
        P2pEngine* engine = printer(c.own);
        P2pPeer* peer = authorize(engine);
        // 255 is the largest token, and the one after it wraps to 0. The Request has to carry the
        // stored token unchanged for the stale Response below to differ from it.
        peer->dialog_token = 255;
        peer->tie_breaker = 1;
        // The Response is checked against the engine's working list, so it is filled from the
        // configuration first.
        engine->channels = engine->cfg->channels;
        ASSERT_EQ(p2pcore_go_neg_req_send(engine, peer), 0);
        P2pMessage req;
        ASSERT_EQ(last_sent(&req), 0);
        EXPECT_EQ(req.dialog_token, 255);
        ASSERT_NE(req.go_intent, nullptr);
        EXPECT_EQ(*req.go_intent, uint8_t(c.own << 1 | 1));
        EXPECT_EQ(req.dev_password_id, 4);
        p2pcore_parse_free(&req);
        EXPECT_TRUE(peer->flags & P2P_DEV_WAIT_GO_NEG_RESPONSE);
        EXPECT_EQ(engine->go_neg_peer, peer);

        // A Response with the token of the next exchange (255 + 1) is not ours.
        deliver(engine, public_frame(1, 0, c.response));
        // One frame sent means the Request alone. The foreign Response produced no Confirm and
        // left the wait flag set, so the right one can still arrive.
        EXPECT_EQ(glue.sent.size(), 1u);
        EXPECT_TRUE(peer->flags & P2P_DEV_WAIT_GO_NEG_RESPONSE);

        deliver(engine, public_frame(1, 255, c.response));
        EXPECT_FALSE(peer->flags & P2P_DEV_WAIT_GO_NEG_RESPONSE);
        // A rejection is not confirmed, so the Request is still the only frame sent and the action
        // is reported as done. The counter is reset because the glue is shared by the rows.
        if (c.confirm_status == 0xff) {
            EXPECT_EQ(glue.sent.size(), 1u);
            EXPECT_EQ(glue.actions_done, 1);
            release(engine);
            glue.actions_done = 0;
            continue;
        }
        P2pMessage conf;
        ASSERT_EQ(last_sent(&conf), 2);
        EXPECT_EQ(conf.dialog_token, 255);
        ASSERT_NE(conf.status, nullptr);
        EXPECT_EQ(*conf.status, c.confirm_status);
        EXPECT_EQ(peer->go_state, c.go_state);
        // This holds for failing Confirms too: the mark is set once the frame has been handed
        // over, and ending the negotiation does not take it back.
        EXPECT_EQ(peer->go_neg_conf_sent, 1);
        if (c.confirm_status != 0) {
            // A failing Confirm ends the negotiation: nothing is kept for resends.
            EXPECT_EQ(peer->go_neg_conf, nullptr);
            EXPECT_EQ(engine->go_neg_peer, nullptr);
            EXPECT_EQ(engine->state, P2P_IDLE);
            EXPECT_EQ(engine->pending_action_state, P2P_NO_PENDING_ACTION);
            p2pcore_parse_free(&conf);
            release(engine);
            continue;
        }
        // A successful Confirm is kept for its resends until its TX status.
        ASSERT_NE(peer->go_neg_conf, nullptr);
        // A resend has to repeat the frame exactly, so the stored copy is compared with the sent
        // body byte by byte.
        EXPECT_EQ(Bytes(peer->go_neg_conf->data, peer->go_neg_conf->data + peer->go_neg_conf->used),
                  glue.sent.back().body);
        EXPECT_EQ(engine->pending_action_state, P2P_PENDING_GO_NEG_CONFIRM);
        // The Group ID goes with the GO role. As client this device takes over the peer's SSID and
        // sends no Group ID; as GO it names its own group in the Confirm.
        if (c.go_state == 2) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(engine->ssid), engine->ssid_len), "DIRECT-ph");
            EXPECT_EQ(conf.group_id, nullptr);
        }
        if (c.go_state == 1) {
            EXPECT_NE(conf.group_id, nullptr);
        }
        p2pcore_parse_free(&conf);
        release(engine);
    }
}

// Status 1 means the peer's user has not acted yet, so the attempt is kept and not failed.
// Clearing go_neg_req_sent allows the peer's later Request to be answered.
TEST_F(GoNegTest, StatusOneWaitsForThePeer) {
    for (int from : {P2P_CONNECT, P2P_CONNECT_LISTEN}) {
        P2pEngine* engine = printer(7);
        P2pPeer* peer = authorize(engine);
        ASSERT_EQ(p2pcore_go_neg_req_send(engine, peer), 0);
        // Sending the Request may set a state of its own, so the starting state is forced
        // afterwards. It decides which of the two wait states follows.
        engine->state = from;
        deliver(engine, public_frame(1, peer->dialog_token, response_attrs(1, 0x0F)));
        EXPECT_EQ(engine->state, from == P2P_CONNECT ? P2P_WAIT_PEER_IDLE : P2P_WAIT_PEER_CONNECT);
        EXPECT_TRUE(peer->flags & P2P_DEV_NOT_YET_READY);
        EXPECT_EQ(peer->go_neg_req_sent, 0);
        EXPECT_EQ(eloop_has_timeout(p2pcore_go_neg_wait_timeout, engine, nullptr), 1);
        EXPECT_EQ(glue.sent.size(), 1u); // no Confirm
        release(engine);
        glue.sent.clear();
    }
}

// Own 7 against 0x0E makes this device GO, so the Group ID in the Confirm is ignored. Token 0x41
// belongs to no open exchange and must not use up the wait; 0x40 then completes it.
TEST_F(GoNegTest, ConfirmCompletesOnlyTheAwaitedExchange) {
    P2pEngine* engine = printer(7);
    P2pPeer* peer = authorize(engine);
    deliver(engine, public_frame(0, 0x40, request_attrs(0x0E)));
    ASSERT_EQ(peer->go_state, 1);
    ASSERT_TRUE(peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM);
    Bytes conf = cat({a_status(0), a_capab(), a_oper(), a_chanlist(), a_group_id()});
    deliver(engine, public_frame(2, 0x41, conf, {}));
    EXPECT_TRUE(peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM);
    EXPECT_EQ(glue.actions_done, 0);
    deliver(engine, public_frame(2, 0x40, conf, {}));
    EXPECT_FALSE(peer->flags & P2P_DEV_WAIT_GO_NEG_CONFIRM);
    EXPECT_EQ(glue.actions_done, 1);
    EXPECT_TRUE(debug.has("20 ms wait on current channel before starting group"));
    // A second copy finds nothing to confirm: the completed negotiation left the peer without
    // a WPS method, so the frame is turned away before the flag is even looked at.
    ASSERT_EQ(engine->state, P2P_PROVISIONING);
    deliver(engine, public_frame(2, 0x40, conf, {}));
    EXPECT_TRUE(debug.has("Not ready for GO negotiation with 02:11:22:33:44:55"));
    EXPECT_EQ(glue.actions_done, 1);
    EXPECT_EQ(engine->state, P2P_PROVISIONING);
    // With a method authorized again the copy still finds no Confirm awaited.
    peer->wps_method = P2pWpsMethod::PushButton;
    deliver(engine, public_frame(2, 0x40, conf, {}));
    EXPECT_TRUE(debug.has("Was not expecting GO Negotiation Confirm - ignore"));
    EXPECT_EQ(glue.actions_done, 1);
    EXPECT_EQ(engine->state, P2P_PROVISIONING);
}

// Truncated attributes in every P2P Public Action subtype, and frames with repeated
// attributes and a wrong dialog token, leave an exchange in progress as it was.
TEST_F(GoNegTest, MalformedAndForeignFramesChangeNoState) {
    P2pEngine* engine = printer(7);
    P2pPeer* peer = authorize(engine);
    peer->dialog_token = 7;
    ASSERT_EQ(p2pcore_go_neg_req_send(engine, peer), 0);
    // Both wait flags are set so that a Response and a Confirm would each be acted on if they got
    // through. With only one set, the other subtype would be ignored anyway and prove nothing.
    peer->flags |= P2P_DEV_WAIT_GO_NEG_CONFIRM;
    // Gathers the state a handled frame would touch, including the counts of sent frames and
    // finished actions, so an unwanted answer shows up as well.
    auto snapshot = [&] {
        return std::vector<long>{engine->state, long(engine->go_neg_peer == peer), long(peer->flags),
                                 peer->go_state, peer->dialog_token, peer->status,
                                 engine->pending_action_state, long(glue.sent.size()),
                                 glue.actions_done};
    };
    const std::vector<long> before = snapshot();

    Bytes full = response_attrs(0, 0x0F);
    for (uint8_t subtype = 0; subtype <= 8; subtype++) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(subtype));
        // The last attribute claims more bytes than the frame holds.
        Bytes cut = full;
        // The length field is low byte first and claims 4 bytes, but a single one follows. The
        // valid attributes before it must not be used either.
        cut.insert(cut.end(), {P2P_ATTR_STATUS, 4, 0, 0});
        deliver(engine, public_frame(subtype, 7, cut));
        EXPECT_EQ(snapshot(), before);
        // Device Info shorter than its fixed part.
        Bytes short_info = cat({full, attr(P2P_ATTR_DEVICE_INFO, {1, 2, 3})});
        deliver(engine, public_frame(subtype, 7, short_info));
        EXPECT_EQ(snapshot(), before);
        // A WPS element cut inside an attribute.
        deliver(engine, public_frame(subtype, 7, full, vendor_ies({0x10, 0x12, 0, 2, 0}, 0x0050F204)));
        EXPECT_EQ(snapshot(), before);
    }
    // Only Response and Confirm are tried, since their token has to match the peer's 7 and the
    // frames carry 8. A Request opens an exchange with a token of its own.
    for (uint8_t subtype : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "subtype " << int(subtype));
        Bytes repeated = cat({full, full});
        deliver(engine, public_frame(subtype, 8, repeated));
        EXPECT_EQ(snapshot(), before);
    }
    // The header alone, and a body that stops at the subtype.
    deliver(engine, {4, 9, 0x50, 0x6F, 0x9A, 0x09});
    // The first frame has no subtype and the second has a subtype but no dialog token, so reading
    // either field would run past the end.
    deliver(engine, {4, 9, 0x50, 0x6F, 0x9A, 0x09, 1});
    EXPECT_EQ(snapshot(), before);
}

TEST_F(GoNegTest, WpsMethodTables) {
    struct Case {
        int method;
        const char* text;
        uint16_t pw_id;
    } cases[] = {{0, "??", 0},      {1, "Display", 5}, {2, "Keypad", 1}, {3, "PBC", 4},
                 {4, "NFC", 7},     {5, "P2PS", 8},    {6, "??", 0},     {-1, "??", 0}};
    for (const Case& c : cases) {
        EXPECT_STREQ(p2pcore_wps_method_text(c.method), c.text);
        EXPECT_EQ(p2pcore_wps_method_pw_id(c.method), c.pw_id);
    }
}

} // namespace

} // namespace p2p_go_neg_test
