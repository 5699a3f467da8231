/*
 * Two engines in one process play a whole service discovery exchange: A asks, B answers, and no
 * radio is involved. Each engine's send callback only queues its frames in its Side, and the test
 * decides when a frame reaches the other engine, is repeated, or is lost. What the engines report
 * through their callbacks and debug lines is recorded in the same Side and compared afterwards. A
 * test that runs a full exchange first lets the query reach B, which also puts A into the waiting
 * state, and only then has B answer. Malformed frames are built by the byte helpers and given to
 * the receive handlers directly.
 */
#include "wifi/p2p/p2p_sd_gas.h"

#include "wifi/helpers/eloop.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_engine_testing.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_sd_gas_internal.h"
#include "wifi/p2p/p2p_state.h"

#include <cstring>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

namespace p2p_sd_gas_test {

using namespace p2penginetest;

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t ADDR_A[6] = {0x02, 0, 0, 0, 0, 0x0a}; // the querying device
const uint8_t ADDR_B[6] = {0x02, 0, 0, 0, 0, 0x0b}; // the answering device
// The outsider: its frames must be refused, and it serves as a second peer for the broadcast
// queries.
const uint8_t ADDR_C[6] = {0x02, 0, 0, 0, 0, 0x0c};

// No test moves this clock, so a timeout does not come due by waiting. The test that needs one
// calls the timeout handler itself.
OsTime g_now{1000, 0};
int fake_clock(OsTime* now) {
    *now = g_now;
    return 0;
}

// A frame one engine handed to its send-Action callback.
struct SentFrame {
    unsigned int freq;
    Bytes dst, src, bssid;
    Bytes body; // category, action, then the GAS body
    // In milliseconds: how long the sender wants to stay for the reply.
    unsigned int wait;
};

struct SdRequest {
    int freq;
    Bytes sa;
    uint8_t dialog_token;
    uint16_t update_indic;
    Bytes tlvs;
};

// The bytes are copied because they do not outlive the callback: a whole answer points into the
// received frame, and a reassembled one is freed as soon as the callback returns.
struct SdResponse {
    Bytes sa;
    uint16_t update_indic;
    Bytes tlvs;
};

// One device: its engine, its debug lines, the frames it sent (not yet delivered) and what
// reached its service discovery callbacks.
struct Side {
    // Has to be released before the Side is overwritten, as restart does, or the pointer is lost.
    P2pEngine* engine = nullptr;
    DebugLines debug;
    std::deque<SentFrame> sent;
    std::vector<SdRequest> requests;
    std::vector<SdResponse> responses;
    // Goes up once for each frame taken as the awaited answer, even a malformed one. Repeated
    // fragments and unexpected frames leave it alone, which is how the tests tell that a wait goes
    // on.
    int action_done = 0;

    // The context is the address of the fixture's own Side, so a and b are assigned in place and
    // must not be moved while their engines live.
    static Side* of(void* ctx) { return static_cast<Side*>(ctx); }
    static void print(void* ctx, int level, const char* text) {
        DebugLines::collect(&of(ctx)->debug, level, text);
    }
    // Reports success at once, but the frame goes nowhere until a test delivers it. No
    // acknowledgement follows either, so tests set the state that one would lead to by hand.
    static int send(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                    const uint8_t* bssid, const uint8_t* body, size_t length, unsigned int wait) {
        of(ctx)->sent.push_back({freq, Bytes(dst, dst + 6), Bytes(src, src + 6),
                                 Bytes(bssid, bssid + 6), Bytes(body, body + length), wait});
        return 0;
    }
    static void done(void* ctx) { of(ctx)->action_done++; }
    // Only records the query. The answer is given later by the test, so it can choose the moment,
    // the token and the length.
    static void request(void* ctx, int freq, const uint8_t* sa, uint8_t token, uint16_t indic,
                        const uint8_t* tlvs, size_t len) {
        of(ctx)->requests.push_back(
            {freq, Bytes(sa, sa + 6), token, indic, Bytes(tlvs, tlvs + len)});
    }
    static void response(void* ctx, const uint8_t* sa, uint16_t indic, const uint8_t* tlvs,
                         size_t len) {
        of(ctx)->responses.push_back({Bytes(sa, sa + 6), indic, Bytes(tlvs, tlvs + len)});
    }
};

// Since 7 * 256 is a multiple of 256, the product alone would repeat every 256 bytes. Adding i >>
// 8 makes the blocks differ: byte 0 is the seed, byte 1 is seed + 7 and byte 256 is seed + 1. A
// lost or swapped fragment therefore shows up in a comparison.
Bytes pattern(size_t length, uint8_t seed) {
    Bytes bytes(length);
    for (size_t i = 0; i < length; i++)
        bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// The result owns its bytes and frees them at the end of the scope. That may be before the engine
// is done with a query, which is fine because the queue keeps its own copy.
ByteBufferPtr buffer_of(const Bytes& bytes) {
    return ByteBufferPtr(bytebuf_from_bytes(bytes.data(), bytes.size()));
}

// Low byte first, so 0x1234 becomes 0x34, 0x12. Anything above 16 bits is cut off.
void put_le16(Bytes& b, size_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// The vendor ANQP element: info id, length, OUI and type, indicator, TLVs.
Bytes anqp(const Bytes& tlvs, uint16_t indic = 0, size_t info = 0xDDDD, int length = -1) {
    Bytes b;
    put_le16(b, info);
    // The 6 covers the OUI and type and the indicator, so four TLV bytes give a length of 10. A
    // length passed in is written as it is while the bytes stay the same, which lets a test
    // declare too little or too much.
    put_le16(b, length < 0 ? tlvs.size() + 6 : size_t(length));
    b.insert(b.end(), {0x50, 0x6F, 0x9A, 0x09});
    put_le16(b, indic);
    b.insert(b.end(), tlvs.begin(), tlvs.end());
    return b;
}

// An Advertisement Protocol element (ANQP) and a Query Request or Response around data.
Bytes adv_and_query(const Bytes& data, int query_len = -1) {
    // Element id, element length, the query response info and the ANQP protocol id. The info byte
    // is the one a response carries. The parser does not look at it, so the same bytes also serve
    // for requests.
    Bytes b = {108, 2, 0x7f, 0};
    put_le16(b, query_len < 0 ? data.size() : size_t(query_len));
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// Offsets that the tests patch: token 0, element id 1, element length 2, protocol id 4, query
// length 5 and 6, query from 7. The last byte of the OUI and type is therefore at 7 + 7 = 14.
Bytes initial_request(const Bytes& query, uint8_t token = 3) {
    Bytes b = {token};
    Bytes rest = adv_and_query(query);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// Offsets that the tests patch: status 1, comeback delay 3, element id 5, element length 6,
// protocol id 8, response length 9, response from 11. The last byte of the OUI and type is at 11 +
// 7 = 18.
Bytes initial_response(const Bytes& data, uint16_t delay = 0, uint16_t status = 0) {
    Bytes b = {0};
    put_le16(b, status);
    put_le16(b, delay);
    Bytes rest = adv_and_query(data);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

// The fragment id sits at byte 3 and moves everything from the delay on by one against an Initial
// Response: element id 6, element length 7, response length 10, data from 12. The data goes in
// unwrapped, because only the first fragment starts with the ANQP header and the caller adds that
// itself.
Bytes comeback_response(const Bytes& data, uint8_t frag_id, bool more) {
    Bytes b = {0, 0, 0, uint8_t(frag_id | (more ? 0x80 : 0)), 0, 0};
    Bytes rest = adv_and_query(data);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
}

class P2pSdGasTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // Set before the engines are made, so that they see nothing but the fixed time.
        os_clock_set_source(fake_clock);
        a.engine = make_side(a, ADDR_A);
        b.engine = make_side(b, ADDR_B);
    }
    void TearDown() override {
        // The base class cleans up while the fixed clock is still in place; only then is the clock
        // source given back.
        EngineTest::TearDown();
        os_clock_set_source(nullptr);
    }

    // Fresh engines for the next case of a table.
    void restart() {
        // The engines must go before the assignments below overwrite the only pointers this
        // fixture has to them. SetUp already made a pair, so the first case of a table has
        // something to release as well.
        release(a.engine);
        release(b.engine);
        a = Side{};
        b = Side{};
        a.engine = make_side(a, ADDR_A);
        b.engine = make_side(b, ADDR_B);
    }

    P2pEngine* make_side(Side& side, const uint8_t* addr) {
        P2pEngineConfig cfg = config();
        // deliver_frame later takes this address as the sender of the side's frames, so it must be
        // the address under which the other side knows this device.
        memcpy(cfg.dev_addr, addr, 6);
        cfg.cb_ctx = &side;
        cfg.debug_print = Side::print;
        cfg.send_action = Side::send;
        cfg.send_action_done = Side::done;
        cfg.sd_request = Side::request;
        cfg.sd_response = Side::response;
        return make(cfg);
    }

    // The peer entry of the other device, with Service Discovery and a Listen frequency.
    P2pPeer* known_peer(Side& side, const uint8_t* addr, int listen_freq = 2437) {
        P2pPeer* peer = p2pcore_peer_create(side.engine, addr);
        EXPECT_NE(peer, nullptr);
        // An answer is matched against this device address, not against the address the entry was
        // created with. Without the capability set below no query would be sent at all.
        memcpy(peer->info.p2p_device_addr, addr, 6);
        peer->info.dev_capab = P2P_DEV_CAPAB_SERVICE_DISCOVERY;
        peer->listen_freq = listen_freq;
        return peer;
    }

    // Hands the oldest frame the side sent to the other engine's GAS handler.
    void deliver(Side& from, Side& to) {
        // A failed ASSERT leaves only this helper, not the test that called it, so later checks of
        // the test still run.
        ASSERT_FALSE(from.sent.empty());
        // Copied, because pop_front destroys the queued frame.
        SentFrame frame = from.sent.front();
        from.sent.pop_front();
        deliver_frame(frame, from, to);
    }
    static void deliver_frame(const SentFrame& frame, const Side& from, Side& to) {
        ASSERT_GE(frame.body.size(), 2u);
        ASSERT_EQ(frame.body[0], 4); // Public Action
        // The handlers take the body without the category and action bytes, so offset 0 is the
        // dialog token.
        const uint8_t* body = frame.body.data() + 2;
        size_t length = frame.body.size() - 2;
        // The source comes from the sender's configuration instead of the recorded frame; the
        // address fields the engine filled in have a test of their own.
        const uint8_t* src = from.engine->cfg->dev_addr;
        int freq = int(frame.freq);
        // Public Action codes 10 to 13 are the GAS Initial Request and Response and the Comeback
        // Request and Response.
        switch (frame.body[1]) {
        case 10:
            p2pcore_gas_initial_req_rx(to.engine, src, body, length, freq);
            break;
        case 11:
            p2pcore_gas_initial_resp_rx(to.engine, src, body, length, freq);
            break;
        case 12:
            p2pcore_gas_comeback_req_rx(to.engine, src, body, length, freq);
            break;
        case 13:
            p2pcore_gas_comeback_resp_rx(to.engine, src, body, length, freq);
            break;
        default:
            FAIL() << "action " << int(frame.body[1]);
        }
    }

    // A queries B for the TLVs and B's callback receives the query; A then waits for the
    // answer as its acknowledged query leaves it.
    void query_reaches_b(const Bytes& tlvs, int freq = 2437, bool for_all = false) {
        P2pPeer* peer = known_peer(a, ADDR_B, freq);
        ByteBufferPtr query = buffer_of(tlvs);
        ASSERT_NE(p2pcore_sd_query_add(a.engine, for_all ? nullptr : ADDR_B, query.get()), nullptr);
        if (for_all) peer->sd_pending_bcast_queries = 1;
        ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
        ASSERT_EQ(a.sent.size(), 1u);
        deliver(a, b);
        ASSERT_EQ(b.requests.size(), 1u);
        // Nothing here reports the query as acknowledged, so the state is set by hand. In any
        // other state A would ignore B's answer as unexpected.
        a.engine->state = P2P_SD_DURING_FIND;
    }

    // B answers the query with the TLVs, and the frames go back and forth until A stops
    // asking. The sizes of the Comeback Responses' Query Responses are returned.
    std::vector<size_t> answer_and_run(const Bytes& answer) {
        // Refers into the vector, so it holds only as long as no further query reaches B. The
        // exchange below brings none, just Comeback Requests.
        const SdRequest& request = b.requests.back();
        ByteBufferPtr tlvs = buffer_of(answer);
        p2pcore_sd_response(b.engine, request.freq, request.sa.data(), request.dialog_token,
                            tlvs.get());
        std::vector<size_t> fragments;
        // Each round delivers one frame of B. If A wants more it has queued one Comeback Request,
        // whose delivery makes B send the next fragment, so the loop ends once A stops asking or B
        // has nothing left. A must have no old frames queued at the start, as they would be
        // delivered too.
        while (!b.sent.empty()) {
            const Bytes& body = b.sent.front().body;
            // Read before the delivery, which destroys the frame. The length lies behind 2 bytes
            // of category and action, 6 fixed bytes and the 4-byte element, hence offset 12.
            if (body[1] == 13) fragments.push_back(body[12] | body[13] << 8);
            deliver(b, a);
            if (!a.sent.empty()) deliver(a, b);
        }
        return fragments;
    }

    Side a;
    Side b;
};

TEST_F(P2pSdGasTest, AnswersTravelWholeOrInFragmentsByFrequency) {
    // The first fragment is 10 bytes longer because it carries the ANQP header in addition to a
    // full piece of TLVs. So 3000 bytes at 5180 MHz travel as 1410, 1400 and 200, and 2000 bytes
    // at 58320 MHz as 938, 928 and 144. An empty list means that the answer fitted into the
    // Initial Response.
    struct Case {
        int freq;
        size_t answer;
        std::vector<size_t> fragments; // Query Response bytes of each Comeback Response
    } cases[] = {
        {2437, 1400, {}}, {2437, 1401, {1400 + 10, 1}}, {5180, 3000, {1400 + 10, 1400, 200}},
        {58320, 928, {}}, {58320, 929, {928 + 10, 1}},  {58320, 2000, {928 + 10, 928, 144}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer << " bytes at " << c.freq << " MHz");
        restart();
        // One update on A and seven on B give the two indicators different values, so a query
        // carrying 1 and an answer carrying 7 prove that each side sends its own.
        p2pcore_sd_service_update(a.engine);
        for (int i = 0; i < 7; i++)
            p2pcore_sd_service_update(b.engine);
        Bytes query = {0x02, 0x00, 0x01, 0x01};
        query_reaches_b(query, c.freq);
        const SdRequest& request = b.requests[0];
        EXPECT_EQ(request.freq, c.freq);
        EXPECT_EQ(request.sa, Bytes(ADDR_A, ADDR_A + 6));
        EXPECT_EQ(request.dialog_token, 0);
        EXPECT_EQ(request.update_indic, 1);
        EXPECT_EQ(request.tlvs, query);

        // The seed is the low byte of the frequency, for example 133 for 2437, so the bands do not
        // share the same bytes.
        Bytes answer = pattern(c.answer, uint8_t(c.freq));
        EXPECT_EQ(answer_and_run(answer), c.fragments);
        EXPECT_EQ(b.debug.has("SD response long enough to require fragmentation"),
                  !c.fragments.empty());
        ASSERT_EQ(a.responses.size(), 1u);
        EXPECT_EQ(a.responses[0].sa, Bytes(ADDR_B, ADDR_B + 6));
        EXPECT_EQ(a.responses[0].update_indic, 7);
        EXPECT_EQ(a.responses[0].tlvs, answer);
        // The answered query for B alone is done; nothing is kept on either side.
        EXPECT_EQ(a.engine->sd_queries, nullptr);
        EXPECT_EQ(a.engine->sd_peer, nullptr);
        EXPECT_EQ(a.engine->sd_rx_resp, nullptr);
        EXPECT_EQ(b.engine->sd_resp, nullptr);
        // The Initial Response counts once, and so does each Comeback Response.
        EXPECT_GE(a.action_done, 1 + int(c.fragments.size()));
    }
}

TEST_F(P2pSdGasTest, FramesCarryTheirAddressesWaitTimesAndLengths) {
    P2pPeer* peer = known_peer(a, ADDR_B, 2412);
    Bytes query = {0x02, 0x00, 0x01, 0x01};
    ByteBufferPtr tlvs = buffer_of(query);
    p2pcore_sd_query_add(a.engine, ADDR_B, tlvs.get());
    // A max_listen of 0 sets no limit and leaves the wait at 5000 ms; the smaller values shorten
    // it to themselves.
    struct Wait {
        unsigned int max_listen;
        unsigned int wait;
    } waits[] = {{0, 5000}, {4999, 4999}, {5000, 5000}, {300, 300}};
    for (const Wait& w : waits) {
        a.engine->cfg->max_listen = w.max_listen;
        ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
        EXPECT_EQ(a.sent.back().wait, w.wait) << w.max_listen;
    }
    // Refers to the last of the four requests and is valid only until a.sent is cleared further
    // down.
    const SentFrame& request = a.sent.back();
    EXPECT_EQ(request.freq, 2412u);
    EXPECT_EQ(request.dst, Bytes(ADDR_B, ADDR_B + 6));
    EXPECT_EQ(request.src, Bytes(ADDR_A, ADDR_A + 6));
    EXPECT_EQ(request.bssid, Bytes(ADDR_B, ADDR_B + 6));
    // The helper writes a response's info byte into requests too. Behind category, action, token,
    // element id and element length it is byte 5 of the whole frame, and it has to be 0 here.
    Bytes expected = {4, 10};
    Bytes rest = initial_request(anqp(query), 0);
    expected.insert(expected.end(), rest.begin(), rest.end());
    expected[5] = 0; // a request's query response info
    EXPECT_EQ(request.body, expected);
    EXPECT_EQ(a.engine->pending_action_state, P2P_PENDING_SD);
    EXPECT_EQ(a.engine->sd_peer, peer);
    // Every send counts as an attempt, and the loop above made four without an answer.
    EXPECT_EQ(peer->sd_reqs, 4u);

    // The answer comes from B with B as BSSID and a wait of 200 ms.
    a.sent.clear();
    ByteBufferPtr answer = buffer_of({0x01, 0x02});
    // B needs no earlier query for this: address, frequency and token all come from the caller.
    // Two bytes fit into one frame, so the whole answer goes out at once with a comeback delay of
    // 0.
    p2pcore_sd_response(b.engine, 2412, ADDR_A, 9, answer.get());
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_EQ(b.sent[0].dst, Bytes(ADDR_A, ADDR_A + 6));
    EXPECT_EQ(b.sent[0].bssid, Bytes(ADDR_B, ADDR_B + 6));
    EXPECT_EQ(b.sent[0].wait, 200u);
    Bytes response = {4, 11};
    rest = initial_response(anqp({0x01, 0x02}));
    response.insert(response.end(), rest.begin(), rest.end());
    // The helper always writes token 0, while the answer must repeat the token it was given.
    response[2] = 9;
    EXPECT_EQ(b.sent[0].body, response);
}

TEST_F(P2pSdGasTest, ComebackRequestsForAnotherTokenPeerOrNoAnswerAreRefused) {
    query_reaches_b({0x02, 0x00, 0x01, 0x01});
    // 100 bytes over the limit, so B keeps the answer and sends only an Initial Response, which
    // the test throws away.
    ByteBufferPtr answer = buffer_of(pattern(1500, 1));
    p2pcore_sd_response(b.engine, 2437, ADDR_A, 4, answer.get());
    b.sent.clear();
    struct Case {
        const uint8_t* src;
        uint8_t token;
        bool with_answer;
        std::string text;
    } cases[] = {
        {ADDR_A, 5, true, "No pending SD response fragment for dialog token 5"},
        {ADDR_C, 4, true, "No pending SD response fragment for 02:00:00:00:00:0c"},
        {ADDR_A, 4, false, "No pending SD response fragment available"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The answer is set aside and put back rather than freed, so that it is not leaked and the
        // right request after the loop still finds it.
        ByteBuffer* kept = b.engine->sd_resp;
        if (!c.with_answer) b.engine->sd_resp = nullptr;
        // The token is the whole body of a Comeback Request, hence the length of 1.
        p2pcore_gas_comeback_req_rx(b.engine, c.src, &c.token, 1, 2437);
        b.engine->sd_resp = kept;
        EXPECT_TRUE(b.debug.has(c.text));
        EXPECT_TRUE(b.sent.empty());
    }
    // The right peer and token still get the first fragment.
    uint8_t token = 4;
    p2pcore_gas_comeback_req_rx(b.engine, ADDR_A, &token, 1, 2437);
    ASSERT_EQ(b.sent.size(), 1u);
    EXPECT_TRUE(b.debug.has("Send GAS Comeback Response (frag_id 0 more=1 frag_len=1400)"));
    EXPECT_TRUE(b.debug.has("100 more bytes remain to be sent"));

    // A second long answer replaces the first: its fragments start again at id 0.
    ByteBufferPtr second = buffer_of(pattern(1401, 2));
    p2pcore_sd_response(b.engine, 2437, ADDR_A, 6, second.get());
    EXPECT_TRUE(b.debug.has("Drop previous SD response"));
    // The right token a moment ago, but the kept answer now belongs to token 6, so A must not get
    // pieces of it under the old one.
    token = 4;
    p2pcore_gas_comeback_req_rx(b.engine, ADDR_A, &token, 1, 2437);
    EXPECT_TRUE(b.debug.has("No pending SD response fragment for dialog token 4"));
}

TEST_F(P2pSdGasTest, RepeatedFragmentIsIgnoredAndTheAnswerStaysWhole) {
    query_reaches_b({0x02, 0x00, 0x01, 0x01});
    Bytes answer = pattern(3000, 5);
    ByteBufferPtr tlvs = buffer_of(answer);
    p2pcore_sd_response(b.engine, 2437, ADDR_A, 0, tlvs.get());
    deliver(b, a); // Initial Response, comeback delay 1
    deliver(a, b); // Comeback Request
    // Copied before the delivery removes it, so that the same fragment can be delivered again.
    SentFrame first = b.sent.front();
    deliver(b, a); // fragment 0
    size_t after_first = a.engine->sd_rx_resp->used;
    int done = a.action_done;
    // A has already asked for fragment 1, so the next expected id is 1. The repeat carries 0,
    // which is (1 - 1) & 0x7f, and is recognised as the previous fragment.
    ASSERT_EQ(a.sent.size(), 1u);
    deliver_frame(first, b, a); // fragment 0 once more
    EXPECT_TRUE(
        a.debug.has("Ignore repeated GAS Comeback Response fragment 0 from 02:00:00:00:00:0b"));
    EXPECT_EQ(a.engine->sd_rx_resp->used, after_first);
    EXPECT_EQ(a.sent.size(), 1u);   // no second Comeback Request
    EXPECT_EQ(a.action_done, done); // the wait for the real answer goes on
    deliver(a, b);
    SentFrame second = b.sent.front();
    deliver(b, a);               // fragment 1
    // The same with a later id: 2 is expected now, so 1 is the repeat. Taken a second time, it
    // would put 1400 bytes twice into the answer.
    deliver_frame(second, b, a); // fragment 1 once more
    deliver(a, b);
    deliver(b, a); // fragment 2, the last
    ASSERT_EQ(a.responses.size(), 1u);
    EXPECT_EQ(a.responses[0].tlvs, answer);
}

TEST_F(P2pSdGasTest, SkippedOrForeignFragmentEndsTheReassembly) {
    // After fragment 0 the next id is 1 and the previous one 0. Any other id must end the
    // reassembly, including 0x7f, which would be the previous one only if 0 were expected.
    struct Case {
        std::string name;
        uint8_t frag_id; // delivered after fragment 0 instead of fragment 1
    } cases[] = {{"skipped", 2}, {"out of order", 0x7f}, {"far ahead", 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        query_reaches_b({0x02, 0x00, 0x01, 0x01});
        ByteBufferPtr tlvs = buffer_of(pattern(5000, 9));
        p2pcore_sd_response(b.engine, 2437, ADDR_A, 0, tlvs.get());
        deliver(b, a);
        deliver(a, b);
        deliver(b, a); // fragment 0
        ASSERT_NE(a.engine->sd_rx_resp, nullptr);
        // Throws away the request for fragment 1, so that the check for an empty queue below
        // proves that A asks for nothing more.
        a.sent.clear();
        // It announces more fragments, so A would send another Comeback Request if it took this
        // one.
        Bytes forged = comeback_response(pattern(1400, 1), c.frag_id, true);
        p2pcore_gas_comeback_resp_rx(a.engine, ADDR_B, forged.data(), forged.size(), 2437);
        EXPECT_TRUE(a.debug.mentions("Unexpected GAS Comeback Response fragment"));
        EXPECT_EQ(a.engine->sd_rx_resp, nullptr);
        EXPECT_EQ(a.engine->sd_peer, nullptr);
        EXPECT_TRUE(a.sent.empty());
        EXPECT_TRUE(a.responses.empty());
        // The query was not answered: it stays queued for the next round.
        ASSERT_NE(a.engine->sd_queries, nullptr);
        EXPECT_EQ(a.engine->sd_query, nullptr);
    }
}

TEST_F(P2pSdGasTest, ReassemblyBeyond64000BytesIsDropped) {
    // 64000 bytes make 45 full fragments and a last one of 1000. 65000 bytes would need 47: after
    // the 46th there are 46 * 1400 = 64400 bytes with more to come, which is over the limit. The
    // limit is checked only while more fragments are announced.
    struct Case {
        size_t answer;
        bool reported;
    } cases[] = {{64000, true}, {65000, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        restart();
        query_reaches_b({0x02, 0x00, 0x01, 0x01});
        Bytes answer = pattern(c.answer, 3);
        std::vector<size_t> fragments = answer_and_run(answer);
        EXPECT_EQ(a.debug.has("Too long SD response - drop it"), !c.reported);
        ASSERT_EQ(a.responses.size(), c.reported ? 1u : 0u);
        if (c.reported) {
            EXPECT_EQ(a.responses[0].tlvs, answer);
        } else {
            // 46 fragments of 1400 bytes pass 64000; no 47th is asked for.
            EXPECT_EQ(fragments.size(), 46u);
            EXPECT_EQ(a.engine->sd_rx_resp, nullptr);
            EXPECT_EQ(a.engine->sd_peer, nullptr);
        }
    }
}

TEST_F(P2pSdGasTest, QueriesGoOnlyToCapablePeersWithFrequencyAndWithinTheLimit) {
    // A result of 0 means sent, -1 means no query can go to this peer, and -2 means it is passed
    // over for now. An empty text marks a refusal without a debug line.
    struct Case {
        std::string name;
        uint8_t dev_capab;
        int listen_freq;
        int oper_freq;
        unsigned int sd_reqs;
        int state;
        bool first_no_ack;
        int result;
        std::string text;
    } cases[] = {
        {"sent", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 2437, 0, 0, P2P_SEARCH, false, 0,
         "Start Service Discovery with 02:00:00:00:00:0b"},
        {"operating frequency", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 0, 5180, 0, P2P_SEARCH, false, 0,
         "Start Service Discovery with 02:00:00:00:00:0b"},
        {"no capability", 0, 2437, 0, 0, P2P_SEARCH, false, -1, ""},
        {"no frequency", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 0, 0, 0, P2P_SEARCH, false, -1,
         "No Listen/Operating frequency known for the peer 02:00:00:00:00:0b to send SD "
         "Request"},
        {"100 sent", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 2437, 0, 100, P2P_SEARCH, false, 0,
         "Start Service Discovery with 02:00:00:00:00:0b"},
        {"101 sent", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 2437, 0, 101, P2P_SEARCH, false, -1,
         "Too many SD request attempts to 02:00:00:00:00:0b - skip remaining queries"},
        {"first no-ACK peer", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 2437, 0, 0, P2P_SEARCH, true, -2,
         "Do not start Service Discovery with 02:00:00:00:00:0b due to it being the first "
         "no-ACK peer in this search iteration"},
        {"no-ACK outside search", P2P_DEV_CAPAB_SERVICE_DISCOVERY, 2437, 0, 0, P2P_IDLE, true, 0,
         "Start Service Discovery with 02:00:00:00:00:0b"},
    };
    // One engine, one peer and one queued query serve all cases, so the loop has to set every
    // field that decides the outcome again before each call.
    P2pPeer* peer = known_peer(a, ADDR_B);
    ByteBufferPtr tlvs = buffer_of({0x02, 0x00, 0x01, 0x01});
    p2pcore_sd_query_add(a.engine, ADDR_B, tlvs.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.debug.lines.clear();
        a.sent.clear();
        peer->info.dev_capab = c.dev_capab;
        peer->listen_freq = c.listen_freq;
        peer->oper_freq = c.oper_freq;
        // The attempts made so far: at 100 one more request goes out, at 101 none does.
        peer->sd_reqs = c.sd_reqs;
        a.engine->state = c.state;
        // Cleared first because an earlier case may have left the peer's address here. The address
        // counts only during a search, as the last case shows with P2P_IDLE.
        memset(a.engine->sd_query_no_ack, 0, 6);
        if (c.first_no_ack) memcpy(a.engine->sd_query_no_ack, ADDR_B, 6);
        EXPECT_EQ(p2pcore_sd_req_send(a.engine, peer), c.result);
        EXPECT_EQ(a.sent.size(), c.result == 0 ? 1u : 0u);
        if (!c.text.empty()) {
            EXPECT_TRUE(a.debug.has(c.text));
        }
        if (c.result == 0) {
            EXPECT_EQ(peer->sd_reqs, c.sd_reqs + 1);
            // The operating frequency is used only when no Listen frequency is known.
            EXPECT_EQ(a.sent[0].freq, unsigned(c.listen_freq ? c.listen_freq : c.oper_freq));
        }
    }
}

TEST_F(P2pSdGasTest, BroadcastQueriesGoOutOldestFirstAndRemovalKeepsPeerCounts) {
    P2pPeer* peer = known_peer(a, ADDR_B);
    P2pPeer* other = known_peer(a, ADDR_C);
    other->sd_pending_bcast_queries = -1; // had every broadcast query already
    ByteBufferPtr t1 = buffer_of({0x01}), t2 = buffer_of({0x02}), t3 = buffer_of({0x03});
    P2pSdQuery* q1 = p2pcore_sd_query_add(a.engine, nullptr, t1.get());
    P2pSdQuery* q2 = p2pcore_sd_query_add(a.engine, nullptr, t2.get());
    EXPECT_TRUE(a.debug.mentions("Added SD Query "));
    EXPECT_EQ(a.engine->num_p2p_sd_queries, 2u);
    // Adding a broadcast query sets every peer's count to the number queued, so the peer that was
    // finished at -1 is due for both again.
    EXPECT_EQ(peer->sd_pending_bcast_queries, 2);
    EXPECT_EQ(other->sd_pending_bcast_queries, 2);

    // Each query is a single TLV byte at the very end of the frame, so the last byte tells which
    // query was sent.
    auto sent_tlv = [&]() { return a.sent.back().body.back(); };
    ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
    EXPECT_EQ(sent_tlv(), 0x01); // the oldest broadcast query first
    EXPECT_EQ(a.engine->sd_query, q1);
    // The count selects the query: 2 of 2 pending means the oldest, and 1 pending means that only
    // the newer one is left for this peer.
    peer->sd_pending_bcast_queries--; // as the acknowledgement counts it
    ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
    EXPECT_EQ(sent_tlv(), 0x02);

    // A query for the peer alone, newer than the broadcast ones, goes first.
    P2pSdQuery* q3 = p2pcore_sd_query_add(a.engine, ADDR_B, t3.get());
    ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
    EXPECT_EQ(sent_tlv(), 0x03);
    // This query is the one just sent, so cancelling it must also clear the engine's pointer to
    // the running query.
    EXPECT_EQ(p2pcore_sd_query_cancel(a.engine, q3), 0);
    EXPECT_TRUE(a.debug.mentions("Cancel pending SD query "));
    EXPECT_EQ(a.engine->sd_query, nullptr);

    // Cancelling the older broadcast query lowers the counts that reach past it.
    EXPECT_EQ(p2pcore_sd_query_cancel(a.engine, q1), 0);
    EXPECT_EQ(a.engine->num_p2p_sd_queries, 1u);
    // This peer had the cancelled query already, so its one pending query is still the newer one
    // and its count stays at 1. The other peer had both pending and goes from 2 to 1.
    EXPECT_EQ(peer->sd_pending_bcast_queries, 1);
    EXPECT_EQ(other->sd_pending_bcast_queries, 1);
    ASSERT_EQ(p2pcore_sd_req_send(a.engine, peer), 0);
    EXPECT_EQ(sent_tlv(), 0x02);
    // The query has left the queue, so a second cancel finds nothing and changes no counts.
    EXPECT_EQ(p2pcore_sd_query_cancel(a.engine, q1), -1);

    // An answer to a broadcast query leaves it queued for the other peers.
    a.engine->state = P2P_SD_DURING_FIND;
    deliver_frame(a.sent.back(), a, b);
    // Several requests sent above were never delivered. Left in the queue, they would be handed to
    // B by the exchange below as if they were Comeback Requests.
    a.sent.clear();
    ASSERT_EQ(b.requests.size(), 1u);
    answer_and_run({0x09});
    ASSERT_EQ(a.responses.size(), 1u);
    EXPECT_EQ(a.engine->sd_queries, q2);
    EXPECT_EQ(a.engine->sd_query, nullptr);

    p2pcore_flush(a.engine);
    EXPECT_EQ(a.engine->sd_queries, nullptr);
    EXPECT_EQ(a.engine->num_p2p_sd_queries, 0u);
}

TEST_F(P2pSdGasTest, QueryRequestWithoutTlvsReachesTheCallback) {
    Bytes frame = initial_request(anqp({}, 0x1234));
    // Token, element, query length and the 10 bytes of ANQP header and indicator: the shortest
    // request that is still complete.
    ASSERT_EQ(frame.size(), 1 + 4 + 2 + 10u);
    p2pcore_gas_initial_req_rx(b.engine, ADDR_A, frame.data(), frame.size(), 0);
    ASSERT_EQ(b.requests.size(), 1u);
    EXPECT_EQ(b.requests[0].tlvs.size(), 0u);
    EXPECT_EQ(b.requests[0].update_indic, 0x1234);
    EXPECT_EQ(b.requests[0].dialog_token, 3);
    EXPECT_EQ(b.requests[0].freq, 2437); // the Listen channel's, with none given
    EXPECT_TRUE(
        b.debug.has("GAS Initial Request from 02:00:00:00:00:0a (dialog token 3, freq 2437)"));

    // Without the glue's callback nothing is read.
    b.engine->cfg->sd_request = nullptr;
    p2pcore_gas_initial_req_rx(b.engine, ADDR_A, frame.data(), frame.size(), 2437);
    EXPECT_EQ(b.requests.size(), 1u);
}

TEST_F(P2pSdGasTest, MalformedInitialRequestsAreIgnored) {
    Bytes good = anqp({0x02, 0x00, 0x01, 0x01});
    // The frame is taken by value, so every case changes its own copy and the base stays intact.
    auto with = [](Bytes frame, size_t at, uint8_t value) {
        frame[at] = value;
        return frame;
    };
    Bytes base = initial_request(good);
    // An ANQP length of 4 covers just the OUI and type. The table cuts the bytes off after these
    // 8, so the length is right but no indicator follows.
    Bytes no_indicator = anqp({}, 0, 0xDDDD, 4);
    // Overwrites the query length at bytes 5 and 6 without touching the query, so the declared
    // length no longer fits the data.
    auto query_len = [&](size_t len) {
        return with(with(base, 5, uint8_t(len)), 6, uint8_t(len >> 8));
    };
    // Each case breaks one thing in an otherwise good frame, so the text shows which check caught
    // it. An ANQP length of 7, for example, is one more than the 6 bytes that follow its header.
    struct Case {
        std::string name;
        Bytes frame;
        std::string text; // "" when ignored without a text
    } cases[] = {
        {"two bytes", {3, 108}, ""},
        {"other element", with(base, 1, 107), "Unexpected IE in GAS Initial Request: 107"},
        {"element length 0", with(base, 2, 0), "Invalid IE in GAS Initial Request"},
        {"element length 1", with(base, 2, 1), "Invalid IE in GAS Initial Request"},
        {"element past the frame", with(base, 2, 255), "Invalid IE in GAS Initial Request"},
        {"element ends the frame", {3, 108, 2, 0, 0}, ""},
        {"protocol id 1", with(base, 4, 1), "Unsupported GAS advertisement protocol id 1"},
        {"query past the frame", query_len(good.size() + 1), ""},
        {"query of 3 bytes", query_len(3), ""},
        {"info id", initial_request(anqp({}, 0, 0x0101)), "Unsupported ANQP Info ID 257"},
        {"ANQP length 0", initial_request(anqp({}, 0, 0xDDDD, 0)),
         "Invalid ANQP Query Request length"},
        {"ANQP length 3", initial_request(anqp({}, 0, 0xDDDD, 3)),
         "Invalid ANQP Query Request length"},
        {"ANQP past the query", initial_request(anqp({}, 0, 0xDDDD, 7)),
         "Invalid ANQP Query Request length"},
        {"OUI type", with(base, 14, 0x0a), "Unsupported ANQP vendor OUI-type 506f9a0a"},
        {"no indicator", initial_request(Bytes(no_indicator.begin(), no_indicator.begin() + 8)),
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine is used again for the next case; only the texts are cleared, so that an
        // earlier message cannot satisfy this check. Once a request got through, all later cases
        // would fail too.
        b.debug.lines.clear();
        p2pcore_gas_initial_req_rx(b.engine, ADDR_A, c.frame.data(), c.frame.size(), 2437);
        EXPECT_TRUE(b.requests.empty());
        if (!c.text.empty()) {
            EXPECT_TRUE(b.debug.has(c.text));
        }
    }
    // An element longer than 2 is read past its extra bytes.
    Bytes longer = {3, 108, 3, 0x7f, 0, 0xee};
    put_le16(longer, good.size());
    longer.insert(longer.end(), good.begin(), good.end());
    p2pcore_gas_initial_req_rx(b.engine, ADDR_A, longer.data(), longer.size(), 2437);
    EXPECT_EQ(b.requests.size(), 1u);
}

TEST_F(P2pSdGasTest, MalformedAndUnexpectedResponsesAreIgnored) {
    Bytes good = anqp({0x01, 0x02});
    // It declares 3000 bytes but holds only 16 behind its header, which is right for a first
    // fragment and an error in an Initial Response.
    Bytes first = anqp(pattern(10, 1), 0, 0xDDDD, 3000); // a first fragment's element runs on
    auto with = [](Bytes frame, size_t at, uint8_t value) {
        frame[at] = value;
        return frame;
    };
    Bytes initial = initial_response(good);
    Bytes comeback = comeback_response(first, 0, true);
    // The two short frames hold the fixed fields and one byte more, 6 and 7 bytes in all. The
    // handlers ask for at least one further byte, the element's length, before they read anything.
    struct Case {
        std::string name;
        bool comeback;
        Bytes frame;
        std::string text;
    } cases[] = {
        {"initial too short", false, {0, 0, 0, 0, 0, 108}, "Too short GAS Initial Response frame"},
        {"initial status", false, initial_response(good, 0, 1),
         "Service Discovery failed: status code 1"},
        {"initial other element", false, with(initial, 5, 1),
         "Unexpected IE in GAS Initial Response: 1"},
        {"initial element length 1", false, with(initial, 6, 1),
         "Invalid IE in GAS Initial Response"},
        {"initial element past the frame", false, with(initial, 6, 200),
         "Invalid IE in GAS Initial Response"},
        {"initial protocol id", false, with(initial, 8, 2),
         "Unsupported GAS advertisement protocol id 2"},
        {"initial no query length",
         false,
         {0, 0, 0, 0, 0, 108, 2, 0x7f, 0, 1},
         "Too short Query Response"},
        {"initial query past the frame", false, with(initial, 9, uint8_t(good.size() + 1)),
         "Not enough Query Response data"},
        {"initial ANQP length 3", false, initial_response(anqp({}, 0, 0xDDDD, 3)),
         "Invalid ANQP Query Response length"},
        {"initial ANQP past the response", false, initial_response(anqp({}, 0, 0xDDDD, 40)),
         "Invalid ANQP Query Response length"},
        {"initial info id", false, initial_response(anqp({}, 0, 0x0100)),
         "Unsupported ANQP Info ID 256"},
        {"initial OUI type", false, with(initial, 18, 0x0b),
         "Unsupported ANQP vendor OUI-type 506f9a0b"},
        {"comeback too short",
         true,
         {0, 0, 0, 0x80, 0, 0, 108},
         "Too short GAS Comeback Response frame"},
        {"comeback status", true, with(comeback, 1, 2), "Service Discovery failed: status code 2"},
        {"comeback other element", true, with(comeback, 6, 221),
         "Unexpected IE in GAS Comeback Response: 221"},
        {"comeback element length 0", true, with(comeback, 7, 0),
         "Invalid IE in GAS Comeback Response"},
        {"comeback query past the frame", true, with(comeback, 10, uint8_t(first.size() + 1)),
         "Not enough Query Response data"},
        {"comeback empty", true, comeback_response({}, 0, true), "No Query Response data"},
        {"comeback ANQP length 0", true, comeback_response(anqp({}, 0, 0xDDDD, 0), 0, true),
         "Invalid ANQP Query Response length"},
        {"comeback ANQP length 3", true, comeback_response(anqp({}, 0, 0xDDDD, 3), 0, true),
         "Invalid ANQP Query Response length"},
        {"comeback element cut before OUI", true,
         comeback_response({0xdd, 0xdd, 0xb8, 0x0b, 0x50}, 0, true),
         "Invalid ANQP Query Response length"},
        {"comeback info id", true, comeback_response(anqp({}, 0, 0x0001), 0, true),
         "Unsupported ANQP Info ID 1"},
    };
    P2pPeer* peer = known_peer(a, ADDR_B);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        a.debug.lines.clear();
        a.engine->state = P2P_SD_DURING_FIND;
        // Each failed answer makes the engine forget the peer it asked, so the wait has to be set
        // up again for the next case.
        a.engine->sd_peer = peer;
        if (c.comeback)
            p2pcore_gas_comeback_resp_rx(a.engine, ADDR_B, c.frame.data(), c.frame.size(), 2437);
        else
            p2pcore_gas_initial_resp_rx(a.engine, ADDR_B, c.frame.data(), c.frame.size(), 2437);
        EXPECT_TRUE(a.debug.has(c.text));
        EXPECT_TRUE(a.responses.empty());
        EXPECT_TRUE(a.sent.empty());
        EXPECT_EQ(a.engine->sd_rx_resp, nullptr);
        // The answer's arrival cleared the wait: the exchange ends and find goes on at once
        // rather than waiting in SD_DURING_FIND for ever.
        EXPECT_EQ(a.engine->sd_peer, nullptr);
        EXPECT_TRUE(a.debug.mentions("Set timeout (state=SD_DURING_FIND): 0.000000 sec"));
    }

    // Answers from another device, or outside the wait for one, are not read.
    a.debug.lines.clear();
    // The state still says that an answer is awaited, so it is not the state that turns these two
    // away.
    p2pcore_gas_initial_resp_rx(a.engine, ADDR_C, initial.data(), initial.size(), 2437);
    p2pcore_gas_comeback_resp_rx(a.engine, ADDR_C, comeback.data(), comeback.size(), 2437);
    a.engine->state = P2P_SEARCH;
    p2pcore_gas_initial_resp_rx(a.engine, ADDR_B, initial.data(), initial.size(), 2437);
    EXPECT_TRUE(a.debug.has("Ignore unexpected GAS Initial Response from 02:00:00:00:00:0c"));
    EXPECT_TRUE(a.debug.has("Ignore unexpected GAS Comeback Response from 02:00:00:00:00:0c"));
    EXPECT_TRUE(a.debug.has("Ignore unexpected GAS Initial Response from 02:00:00:00:00:0b"));
    EXPECT_TRUE(a.responses.empty());
    // Each malformed answer ended a wait once, even the ones too short to read. The three refused
    // frames added nothing.
    EXPECT_EQ(a.action_done, int(std::size(cases)));
}

TEST_F(P2pSdGasTest, ALostFragmentLetsFindGoOn) {
    query_reaches_b({0x02, 0x00, 0x01, 0x01});
    ByteBufferPtr tlvs = buffer_of(pattern(3000, 4));
    p2pcore_sd_response(b.engine, 2437, ADDR_A, 0, tlvs.get());
    deliver(b, a); // the Initial Response with its comeback delay
    ASSERT_EQ(a.sent.size(), 1u);
    // Drops the lines up to the first Comeback Request, so the timeout found below was set after
    // fragment 0.
    a.debug.lines.clear();
    deliver(a, b); // the Comeback Request
    deliver(b, a); // fragment 0; the next Comeback Request goes out, its answer never comes
    ASSERT_EQ(a.sent.size(), 1u);
    // The 200 ms wait for an answer, armed again with each Comeback Request that was sent.
    EXPECT_TRUE(a.debug.mentions("Set timeout (state=SD_DURING_FIND): 0.200000 sec"));
    ASSERT_TRUE(eloop_has_timeout(p2pcore_state_timeout, a.engine, nullptr));
    // Removes the Comeback Request that stays unanswered, so that the one frame found below must
    // be new.
    a.sent.clear();
    // Runs the handler directly in place of the event loop, because the clock stands still.
    p2pcore_state_timeout(a.engine, nullptr);
    EXPECT_TRUE(a.debug.has("Service Discovery Query timeout"));
    EXPECT_TRUE(a.responses.empty());
    // Find goes on, and the query, not answered, is asked again from the start.
    ASSERT_NE(a.engine->sd_queries, nullptr);
    ASSERT_EQ(a.sent.size(), 1u);
    // Code 10 and not 12: A starts over with the query itself and does not ask for the missing
    // fragment.
    EXPECT_EQ(a.sent.front().body[1], 10); // GAS Initial Request
}

} // namespace

} // namespace p2p_sd_gas_test
