// Probe Requests and P2P Action frames reaching a printer's engine: which requests get a
// Probe Response and what it holds, the peer that wakes a waiting negotiation, and the
// vendor Action frames of the presence procedure.
#include "wifi/p2p/p2p_rx.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_notices.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstring>
#include <vector>

namespace p2p_rx_test {

using namespace p2penginetest;
using namespace p2ptest;

namespace {

const uint8_t OWN[6] = {0x02, 0, 0, 0, 0, 0x0a};
const uint8_t OTHER[6] = {0x02, 0, 0, 0, 0, 0x0c};
const uint8_t BROADCAST[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
const uint8_t* const PEER = DEV_ADDR;

// Holds copies of what the engine hands to its callbacks, so that a test can check them after the
// call has returned.
struct Glue {
    DebugLines* debug;
    std::vector<Bytes> probe_resps;
    std::vector<unsigned int> probe_resp_freqs;
    std::vector<Bytes> actions;
    std::vector<Bytes> action_dsts;
    std::vector<std::pair<uint8_t, Bytes>> presence; // status, NoA
};
// The callbacks below ignore their context argument and reach the recorder through this pointer.
// It is valid from SetUp to the end of TearDown.
Glue* g_glue = nullptr;

void collect(void*, int level, const char* text) {
    DebugLines::collect(g_glue->debug, level, text);
}
// The bytes are copied because the engine frees the frame as soon as the reply function returns.
int send_probe_resp(void*, const ByteBuffer* frame, unsigned int freq) {
    g_glue->probe_resps.emplace_back(frame->data, frame->data + frame->used);
    g_glue->probe_resp_freqs.push_back(freq);
    return 0;
}
// Keeps the destination and the body. The body begins with the category byte, which is why the
// expected frames below start with 127.
int send_action(void*, unsigned int, const uint8_t* dst, const uint8_t*, const uint8_t*,
                const uint8_t* body, size_t length, unsigned int) {
    g_glue->actions.emplace_back(body, body + length);
    g_glue->action_dsts.emplace_back(dst, dst + 6);
    return 0;
}
void presence_resp(void*, const uint8_t*, uint8_t status, const uint8_t* noa, size_t length) {
    g_glue->presence.push_back({status, Bytes(noa, noa + length)});
}

// The length is one byte, so a body must not be longer than 255 bytes.
Bytes element(uint8_t id, const Bytes& body) {
    return cat({{id, uint8_t(body.size())}, body});
}
const Bytes OFDM = {0x8C, 0x12, 0x98, 0x24, 0xB0, 0x48, 0x60, 0x6C};
const Bytes P2P_IE = p2p_ies(attr(P2P_ATTR_CAPABILITY, {0x25, 0x00}));

// With its defaults this request passes every filter. A test changes one part at a time, so a
// refusal can be put down to that part; extra elements go at the end.
Bytes probe(const Bytes& ssid = text("DIRECT-"), const Bytes& rates = OFDM,
            const Bytes& p2p = P2P_IE, const Bytes& more = {}) {
    return cat({element(0, ssid), element(1, rates), p2p, more});
}

// Gives each test an engine with a known device address, recording callbacks and Listen already
// running on 2437 MHz.
class RxTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        glue.debug = &debug;
        // Set before the engine is made, since collect follows this pointer for any line logged
        // during creation.
        g_glue = &glue;
        P2pEngineConfig cfg = config("printer");
        memcpy(cfg.dev_addr, OWN, 6);
        cfg.debug_print = collect;
        cfg.send_probe_resp = send_probe_resp;
        cfg.send_action = send_action;
        cfg.presence_resp = presence_resp;
        engine = make(cfg);
        // Both flags are needed for an ordinary request to be answered. The driver's one holds a
        // frequency, but the reply code only asks whether it is zero.
        engine->in_listen = 1;
        engine->drv_in_listen = 2437;
    }
    void TearDown() override {
        // The base teardown runs while g_glue is still set: a line logged during it goes through
        // collect, which would otherwise follow a null pointer.
        EngineTest::TearDown();
        g_glue = nullptr;
    }
    // Every request comes from PEER on 2437 MHz, so only the elements, the two addresses and the
    // offload flag vary.
    int rx(const Bytes& ies, const uint8_t* dst = BROADCAST, const uint8_t* bssid = BROADCAST,
           int driver_answers = 0) {
        return p2pcore_probe_req_rx(engine, PEER, dst, bssid, ies.data(), ies.size(), 2437,
                                    driver_answers);
    }

    Glue glue;
    P2pEngine* engine = nullptr;
};

TEST_F(RxTest, ProbeRequestResults) {
    // Each row departs from the accepted request in one respect. The malformed one ends with an
    // element that claims 40 bytes and has 1; the broken attribute claims 9 bytes and has none.
    struct Case {
        const char* what;
        Bytes ies;
        const uint8_t* dst;
        const uint8_t* bssid;
        int result;
    } cases[] = {
        {"wildcard SSID", probe(), BROADCAST, BROADCAST, P2P_PREQ_PROCESSED},
        {"to own address", probe(), OWN, BROADCAST, P2P_PREQ_PROCESSED},
        {"no destination or BSSID", probe(), nullptr, nullptr, P2P_PREQ_PROCESSED},
        {"element past the end", cat({probe(), {221, 40, 1}}), BROADCAST, BROADCAST, P2P_PREQ_MALFORMED},
        {"no P2P element", probe(text("DIRECT-"), OFDM, {}), BROADCAST, BROADCAST, P2P_PREQ_NOT_P2P},
        {"another unicast address", probe(), OTHER, BROADCAST, P2P_PREQ_NOT_PROCESSED},
        {"a BSSID", probe(), BROADCAST, OTHER, P2P_PREQ_NOT_PROCESSED},
        {"DIRECT- and two more", probe(text("DIRECT-ab")), BROADCAST, BROADCAST, P2P_PREQ_NOT_PROCESSED},
        {"wildcard of any network", probe({}), BROADCAST, BROADCAST, P2P_PREQ_NOT_PROCESSED},
        {"11b rates only", probe(text("DIRECT-"), {0x82, 0x84, 0x8B, 0x96}), BROADCAST, BROADCAST,
         P2P_PREQ_NOT_P2P},
        {"broken P2P attribute", probe(text("DIRECT-"), OFDM, p2p_ies({P2P_ATTR_CAPABILITY, 9, 0})),
         BROADCAST, BROADCAST, P2P_PREQ_NOT_P2P},
        {"Device ID of another device",
         probe(text("DIRECT-"), OFDM, p2p_ies(attr(P2P_ATTR_DEVICE_ID, Bytes(OTHER, OTHER + 6)))),
         BROADCAST, BROADCAST, P2P_PREQ_NOT_PROCESSED},
        {"own Device ID",
         probe(text("DIRECT-"), OFDM, p2p_ies(attr(P2P_ATTR_DEVICE_ID, Bytes(OWN, OWN + 6)))),
         BROADCAST, BROADCAST, P2P_PREQ_PROCESSED},
        {"requested device type not ours",
         probe(text("DIRECT-"), OFDM, P2P_IE,
               vendor_ies(wps_attr(0x106A, {0, 7, 0, 0x50, 0xF2, 4, 0, 9}), 0x0050F204)),
         BROADCAST, BROADCAST, P2P_PREQ_NOT_PROCESSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Cleared for each row, so the count below is about this request alone.
        glue.probe_resps.clear();
        EXPECT_EQ(rx(c.ies, c.dst, c.bssid), c.result);
        // A frame is sent exactly when the result is PROCESSED; every other code must leave the
        // recorder empty.
        EXPECT_EQ(glue.probe_resps.size(), c.result == P2P_PREQ_PROCESSED ? 1u : 0u);
    }
}

TEST_F(RxTest, ProbeRequestOutsideListenOrAnsweredElsewhere) {
    // Each flag is switched off in turn, because an ordinary request needs both and either one
    // alone must refuse it.
    engine->drv_in_listen = 0;
    EXPECT_EQ(rx(probe()), P2P_PREQ_NOT_LISTEN);
    engine->drv_in_listen = 2437;
    engine->in_listen = 0;
    EXPECT_EQ(rx(probe()), P2P_PREQ_NOT_LISTEN);
    EXPECT_TRUE(debug.has("Not in Listen state (in_listen=0 drv_in_listen=2437) - ignore Probe Request"));
    // A driver that answers by itself: nothing is sent, but the peer is still learnt.
    EXPECT_EQ(rx(probe(), BROADCAST, BROADCAST, 1), P2P_PREQ_PROCESSED);
    EXPECT_NE(p2pcore_peer_find(engine, PEER), nullptr);
    // Listen is on again, so the missing send callback is the only reason left for the refusal.
    engine->in_listen = 1;
    engine->cfg->send_probe_resp = nullptr;
    EXPECT_EQ(rx(probe()), P2P_PREQ_NOT_PROCESSED);
    EXPECT_TRUE(glue.probe_resps.empty());
}

TEST_F(RxTest, P2psSeekIsAnsweredOutsideListenUnlessListenWaitsElsewhere) {
    const uint8_t transports[] = {1, 0};
    // The name starts with the prefix that a wildcard seek looks for, so it can be found both by
    // its own hash and by the wildcard.
    ASSERT_EQ(p2pcore_asp_add(engine, 1, 1, "org.wi-fi.wfds.print", 1, 0x1000, nullptr, transports), 0);
    uint8_t wildcard[6];
    uint8_t other[6];
    ASSERT_EQ(p2pcore_service_hash(engine, "", wildcard), 1);
    ASSERT_EQ(p2pcore_service_hash(engine, "org.example.scan", other), 1);
    auto seek = [](const uint8_t* hash) {
        return probe(text("DIRECT-"), OFDM, p2p_ies(attr(P2P_ATTR_SERVICE_HASH, Bytes(hash, hash + 6))));
    };
    // With both flags off an ordinary request would be refused, so the answer here comes from the
    // service match alone. The second hash belongs to a name that was not advertised.
    engine->in_listen = 0;
    engine->drv_in_listen = 0;
    EXPECT_EQ(rx(seek(wildcard)), P2P_PREQ_PROCESSED);
    EXPECT_EQ(rx(seek(other)), P2P_PREQ_NOT_PROCESSED);
    // Listen is now due on 2412 MHz while the seek arrives on 2437 MHz, so it is refused before
    // its hash is looked at.
    engine->pending_listen_freq = 2412;
    EXPECT_EQ(rx(seek(wildcard)), P2P_PREQ_NOT_LISTEN);
    engine->pending_listen_freq = 2437; // the frequency it arrived on
    EXPECT_EQ(rx(seek(wildcard)), P2P_PREQ_PROCESSED);
    // Of the four seeks, the first and the last were answered.
    EXPECT_EQ(glue.probe_resps.size(), 2u);
}

TEST_F(RxTest, ProbeResponseFrame) {
    ASSERT_EQ(rx(probe()), P2P_PREQ_PROCESSED);
    ASSERT_EQ(glue.probe_resps.size(), 1u);
    EXPECT_EQ(glue.probe_resp_freqs[0], 2437u);
    const Bytes& f = glue.probe_resps[0];
    // The fixed part ends at byte 58, so the offsets read below lie inside the frame.
    ASSERT_GT(f.size(), 60u);
    EXPECT_EQ(Bytes(f.begin(), f.begin() + 4), Bytes({0x50, 0x00, 0x00, 0x00}));
    // Destination, source and BSSID follow each other at offsets 4, 10 and 16. The reply goes to
    // the sender, and the last two are both this device's address.
    EXPECT_EQ(Bytes(f.begin() + 4, f.begin() + 10), Bytes(PEER, PEER + 6));
    EXPECT_EQ(Bytes(f.begin() + 10, f.begin() + 16), Bytes(OWN, OWN + 6));
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 22), Bytes(OWN, OWN + 6));
    // Offset 32 is the 24-byte header plus 8 bytes of timestamp. Both fields are little-endian:
    // interval 100, then 0x0430 as 0x30, 0x04.
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 36), Bytes({100, 0, 0x30, 0x04}));
    // The channel element holds 6, worked out from the 2437 MHz on which the request arrived.
    Bytes fixed = cat({element(0, text("DIRECT-")), element(1, OFDM), element(3, {6})});
    EXPECT_EQ(Bytes(f.begin() + 36, f.begin() + 36 + long(fixed.size())), fixed);
    P2pMessage msg{};
    // Elements begin at offset 36. Parsing from there shows that the P2P attributes after the
    // fixed elements are readable.
    ASSERT_EQ(p2pcore_parse_ies(f.data() + 36, f.size() - 36, &msg), 0);
    EXPECT_NE(msg.p2p_device_info, nullptr);
    p2pcore_parse_free(&msg);

    // The template: broadcast, channel of the frequency; a frequency that is no channel fails.
    ByteBufferPtr tmpl(p2pcore_probe_resp_template(engine, 5180));
    ASSERT_NE(tmpl, nullptr);
    EXPECT_EQ(Bytes(tmpl->data + 4, tmpl->data + 10), Bytes(BROADCAST, BROADCAST + 6));
    // Skips the 36 fixed bytes, the SSID element of 9, the rates element of 10 and the id and
    // length of the channel element. The value is channel 36, from 5180 MHz.
    EXPECT_EQ(tmpl->data[36 + 9 + 10 + 2], 36);
    EXPECT_EQ(p2pcore_probe_resp_template(engine, 1234), nullptr);
    EXPECT_TRUE(debug.has("Failed to convert freq to channel"));
}

TEST_F(RxTest, ProbeFromTheAwaitedPeerStartsTheNegotiation) {
    struct Case {
        int state;
        uint32_t flags;
        bool started;
    } cases[] = {{P2P_CONNECT_LISTEN, 0, true},
                 {P2P_CONNECT, 0, true},
                 {P2P_CONNECT, P2P_DEV_WAIT_GO_NEG_CONFIRM, false},
                 {P2P_SEARCH, 0, false}};
    // The engine keeps this record, and the test sets its flags directly to stage each row.
    P2pPeer* peer = p2pcore_peer_create(engine, PEER);
    engine->go_neg_peer = peer;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << " flags " << c.flags);
        // Drops the start that an earlier row left pending. Without this the rows that expect none
        // would find the old one.
        eloop_remove_timeouts(p2pcore_go_neg_start, engine, nullptr);
        engine->state = c.state;
        peer->flags = c.flags;
        // The request is answered in every row; waking the negotiation does not change the result.
        EXPECT_EQ(rx(probe()), P2P_PREQ_PROCESSED);
        // Only the pending timeout is checked. The event loop is not run, so no negotiation
        // begins.
        EXPECT_EQ(eloop_has_timeout(p2pcore_go_neg_start, engine, nullptr), c.started ? 1 : 0);
    }
    // Leaves the engine idle and without a negotiation peer before the fixture takes it down.
    engine->go_neg_peer = nullptr;
    engine->state = P2P_IDLE;
}

TEST_F(RxTest, ProbeFromTheInvitedPeerStartsTheInvitationUntilTeardown) {
    P2pPeer* peer = p2pcore_peer_create(engine, PEER);
    engine->invite_peer = peer;
    engine->state = P2P_INVITE_LISTEN;
    EXPECT_EQ(rx(probe()), P2P_PREQ_PROCESSED);
    // Being the invited peer in the right state is not enough: the start is armed only once the
    // flag set below says that the request still awaits its acknowledgement.
    EXPECT_EQ(eloop_has_timeout(p2pcore_invite_start, engine, nullptr), 0);
    peer->flags |= P2P_DEV_WAIT_INV_REQ_ACK;
    EXPECT_EQ(rx(probe()), P2P_PREQ_PROCESSED);
    EXPECT_EQ(eloop_has_timeout(p2pcore_invite_start, engine, nullptr), 1);
    // The engine's teardown takes the pending start with it.
    const void* key = engine;
    release(engine);
    engine = nullptr;
    // The old address serves only as the key under which the timeout was registered; the released
    // engine is not read.
    EXPECT_EQ(eloop_has_timeout(p2pcore_invite_start, const_cast<void*>(key), nullptr), 0);
}

// Splits a frame the way the receive path expects it: the first byte as the category, the rest as
// the body. The frame must therefore not be empty. The destination doubles as the BSSID.
void deliver(P2pEngine* engine, const uint8_t* dst, const Bytes& frame) {
    p2pcore_rx_action(engine, dst, PEER, dst, frame[0], frame.data() + 1, frame.size() - 1, 2437);
}

TEST_F(RxTest, ActionDispatcherFiltersByCategoryAndOui) {
    // Another OUI type under the P2P OUI, another category, and bodies that stop early.
    deliver(engine, OWN, {4, 9, 0x50, 0x6F, 0x9A, 0x0A, 0, 1});
    deliver(engine, OWN, {5, 9, 0x50, 0x6F, 0x9A, 0x09, 0, 1});
    // Only a category and an empty body, and next an OUI with no type after it. Both must be
    // dropped without reading past the end.
    deliver(engine, OWN, {4});
    deliver(engine, OWN, {127, 0x50, 0x6F, 0x9A});
    // None of the four frames so far may reach the P2P handlers, which would show up in the log.
    EXPECT_FALSE(debug.mentions("RX P2P"));
    deliver(engine, OWN, {127, 0x50, 0x6F, 0x9A, 0x09, 0});
    EXPECT_TRUE(debug.has("Received P2P Action - Notice of Absence"));
    // The OUI and its type fit, so the frame passes the filter and is rejected for its subtype
    // instead, with a log line and no reply.
    deliver(engine, OWN, {4, 9, 0x50, 0x6F, 0x9A, 0x09, 42, 1});
    EXPECT_TRUE(debug.has("Unsupported P2P Public Action frame type 42"));
    EXPECT_TRUE(glue.actions.empty());
    // Invitation goes to its exchange, which answers an unknown inviter.
    deliver(engine, OWN, {4, 9, 0x50, 0x6F, 0x9A, 0x09, 3, 1});
    EXPECT_TRUE(debug.mentions("Received Invitation Request from"));
    EXPECT_EQ(glue.actions.size(), 1u);
}

TEST_F(RxTest, PresenceRequestToAnUnknownGroupIsNotAnswered) {
    Bytes request = cat({{127, 0x50, 0x6F, 0x9A, 0x09, 1, 3},
                         p2p_ies(attr(P2P_ATTR_NOTICE_OF_ABSENCE, {0, 0}))});
    // Addressed to OTHER, for which the test has set up no group, so the request must be logged
    // and dropped.
    deliver(engine, OTHER, request);
    EXPECT_TRUE(glue.actions.empty());
    EXPECT_TRUE(debug.mentions("Ignore P2P Presence Request for unknown group 02:00:00:00:00:0c"));
}

TEST_F(RxTest, PresenceRequestSentAndResponseReceived) {
    const uint8_t go[6] = {0x06, 0, 0, 0, 0, 1};
    const uint8_t own_iface[6] = {0x06, 0, 0, 0, 0, 2};
    // The first duration and interval pair is 0, 0 and is left out of the request; the second, 20
    // and 100, is sent.
    EXPECT_EQ(p2pcore_presence_req_send(engine, go, own_iface, 2412, 0, 0, 20, 100), 0);
    ASSERT_EQ(glue.actions.size(), 1u);
    EXPECT_EQ(glue.action_dsts[0], Bytes(go, go + 6));
    // Only the second descriptor is non-zero: one descriptor of count 2.
    Bytes noa = {0, 0, 2, 20, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0};
    // After the OUI and its type come subtype 1 for the request and dialog token 1.
    Bytes expected = cat({{127, 0x50, 0x6F, 0x9A, 0x09, 1, 1},
                          p2p_ies(attr(P2P_ATTR_NOTICE_OF_ABSENCE, noa))});
    EXPECT_EQ(glue.actions[0], expected);

    Bytes response = cat({{127, 0x50, 0x6F, 0x9A, 0x09, 2, 1},
                          p2p_ies(cat({attr(P2P_ATTR_STATUS, {5}), attr(P2P_ATTR_NOTICE_OF_ABSENCE, {0, 0})}))});
    deliver(engine, OWN, response);
    ASSERT_EQ(glue.presence.size(), 1u);
    EXPECT_EQ(glue.presence[0].first, 5);
    // The callback gets the attribute's body without its id and length. It is called even though
    // the status is a rejection.
    EXPECT_EQ(glue.presence[0].second, Bytes({0, 0}));
    EXPECT_TRUE(debug.has("P2P Presence Request was rejected: status 5"));
    // Without NoA the glue hears nothing.
    deliver(engine, OWN, cat({{127, 0x50, 0x6F, 0x9A, 0x09, 2, 1}, p2p_ies(attr(P2P_ATTR_STATUS, {0}))}));
    EXPECT_EQ(glue.presence.size(), 1u);
}

TEST_F(RxTest, DisconnectNoticesLogTheMinorReason) {
    const uint8_t bssid[6] = {0x06, 0, 0, 0, 0, 1};
    Bytes ies = p2p_ies(attr(P2P_ATTR_MINOR_REASON_CODE, {2}));
    p2pcore_deauth_notif(engine, bssid, 3, ies.data(), ies.size());
    p2pcore_disassoc_notif(engine, bssid, 8, ies.data(), ies.size());
    // A notice may come with no elements at all. The null pointer with length 0 must be accepted;
    // its log line is not checked.
    p2pcore_deauth_notif(engine, bssid, 3, nullptr, 0);
    EXPECT_TRUE(debug.has("Deauthentication notification BSSID 06:00:00:00:00:01 reason_code=3 minor_reason_code=2"));
    EXPECT_TRUE(debug.has("Disassociation notification BSSID 06:00:00:00:00:01 reason_code=8 minor_reason_code=2"));
}

} // namespace

} // namespace p2p_rx_test
