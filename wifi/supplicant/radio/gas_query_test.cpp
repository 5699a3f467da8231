// GAS frames and the GAS query client against the recording driver: the builders and the
// length fix, token allocation, exchanges started through the radio work with comeback
// delays and fragments, the failures, the category rule and the teardown.
#include "wifi/supplicant/radio/gas_query.h"

#include "wifi/supplicant/radio/gas_frames.h"
#include "wifi/supplicant/radio/offchannel.h"
#include "wifi/supplicant/radio/radio_test_support.h"
#include "wifi/supplicant/scan/radio_work.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gas_query_test {

namespace {

using namespace radio_test;
using Bytes = std::vector<uint8_t>;

// Feeds hand-built response bodies to the client and checks the frames, events and callback
// results that come out. The Gas fixture drives each exchange by hand: start queues it and lets
// its request leave, ack reports the last frame as delivered, rx hands in an answer, and
// to_comeback moves on to the fragment phase. Time passes only through advance_ms and run_due, so
// each timer step is explicit. Results land in the global done, which must be reset before a new
// exchange is checked.
const uint8_t PEER[6] = {0x02, 0, 0, 0, 5, 0};
const uint8_t OTHER[6] = {0x02, 0, 0, 0, 6, 0};
// The element as a response carries it: id 108, length 2, limit 0x7f and protocol id 0. The client
// compares later copies with the first one byte for byte.
const Bytes ADV = {108, 2, 0x7f, 0};

// What the callback saw last. The response is kept as hex text because its buffer is freed once
// the callback returns.
struct Done {
    int calls = 0;
    int result = -1;
    std::string response;
};
Done done;

void on_done(void*, const uint8_t*, uint8_t, int result, const ByteBuffer*,
             const ByteBuffer* response, uint16_t) {
    ++done.calls;
    done.result = result;
    done.response = response ? hex_of(response->data, response->used) : "";
}

std::string hex(const ByteBuffer* b) {
    return hex_of(b->data, b->used);
}

TEST(GasFrames, BuildersAndLengthFix) {
    ByteBufferPtr request(gas_anqp_initial_request_build(5, 10));
    // Category 04, action 0a, token 05, the element with limit 00, then a query length still at
    // zero.
    EXPECT_EQ(hex(request.get()), "040a056c0200" "00" "0000");
    const uint8_t query[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    bytebuf_put(request.get(), query, sizeof query);
    gas_anqp_length_fix(request.get());
    // The length sits in bytes 7 and 8, which is hex position 14; ten query bytes make it 0a00,
    // low byte first.
    EXPECT_EQ(hex(request.get()).substr(14, 4), "0a00");

    ByteBufferPtr comeback(gas_response_build(GAS_COMEBACK_RESPONSE, 3, 0, 2, 1, 0x0102, 0));
    // Fragment 2 with the more bit gives 82, and the delay 0x0102 is written as 0201.
    EXPECT_EQ(hex(comeback.get()), "040d030000" "82" "0201");
    ByteBufferPtr initial(gas_anqp_initial_response_build(4, 0, 0, 0));
    // Unlike the request, the response element carries the limit 7f.
    EXPECT_EQ(hex(initial.get()), "040b04" "0000" "0000" "6c027f00" "0000");

    ByteBufferPtr creq(gas_comeback_request_build(9));
    gas_anqp_length_fix(creq.get());
    // A Comeback Request ends after its token and has no length field, so the length fix must
    // leave it alone.
    EXPECT_EQ(hex(creq.get()), "040c09");

    ByteBufferPtr anqp(bytebuf_new(16));
    uint8_t* length = gas_anqp_element_begin(anqp.get(), 0xdddd);
    bytebuf_put(anqp.get(), "abc", 3);
    gas_anqp_element_end(anqp.get(), length);
    // The length counts the three payload bytes only, not the four bytes of id and length before
    // them.
    EXPECT_EQ(hex(anqp.get()), "dddd0300616263");
}

class Gas : public ::testing::Test, public RadioFixture {
protected:
    void SetUp() override {
        ASSERT_NE(iface, nullptr);
        ASSERT_NE(iface->gas, nullptr);
        // done is global, so a result left by the previous test has to be cleared.
        done = Done{};
        iface->assoc_freq = 2412;
    }
    void TearDown() override { radio_work_remove_all(iface, nullptr, 0); }

    // Starts an exchange on the current channel and runs it until its request is out.
    int start(const uint8_t* peer = PEER) {
        ByteBuffer* request = gas_anqp_initial_request_build(0, 2);
        bytebuf_put(request, "\x01\x02", 2);
        gas_anqp_length_fix(request);
        // The token 0 given to the builder is a placeholder; gas_query_start writes the real one,
        // which is returned here.
        int token = gas_query_start(iface->gas, peer, 2412, request, on_done, nullptr);
        run_due(); // the radio work starts
        run_due(); // the frame leaves
        return token;
    }
    // The driver acknowledges the last frame sent.
    void ack() {
        std::vector<DriverCall> sent = calls_of("action");
        // A management frame header of 24 bytes goes in front of the recorded body, as the status
        // report covers the whole frame.
        Bytes frame(24, 0);
        Bytes body = wifi_test::hex(sent.back().frame);
        frame.insert(frame.end(), body.begin(), body.end());
        // The destination is fixed to PEER, so this helper only fits exchanges with that peer.
        offchan_tx_status(iface, 0, PEER, frame.data(), frame.size(), OffchanTxResult::Success);
    }
    int rx(uint8_t category, const Bytes& body, const uint8_t* from = PEER) {
        return gas_client_rx(iface->gas, iface->own_addr, from, from, category, body.data(),
                             body.size(), 2412);
    }
    static Bytes initial(int token, uint16_t status, uint16_t delay, const Bytes& data) {
        Bytes b = {11, uint8_t(token), uint8_t(status), uint8_t(status >> 8), uint8_t(delay),
                   uint8_t(delay >> 8)};
        b.reserve(b.size() + ADV.size() + 2 + data.size());
        b.insert(b.end(), ADV.begin(), ADV.end());
        // The high length byte is fixed at 0, so the data must stay below 256 bytes.
        b.insert(b.end(), {uint8_t(data.size()), 0});
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    static Bytes comeback(int token, uint16_t status, int frag, bool more, const Bytes& data,
                          const Bytes& adv = ADV) {
        Bytes b = {13, uint8_t(token), uint8_t(status), uint8_t(status >> 8),
                   uint8_t(frag | (more ? 0x80 : 0)), 0, 0};
        b.reserve(b.size() + adv.size() + 2 + data.size());
        b.insert(b.end(), adv.begin(), adv.end());
        b.insert(b.end(), {uint8_t(data.size()), 0});
        b.insert(b.end(), data.begin(), data.end());
        return b;
    }
    // An Initial Response with a comeback delay of 1 TU, and the Comeback Request it brings.
    void to_comeback(int token) {
        ASSERT_EQ(rx(4, initial(token, 0, 1, {})), 0);
        size_t before = calls_of("action").size();
        // One time unit is 1.024 ms, so 2 ms is enough to make the comeback timer due.
        advance_ms(2);
        run_due(); // the comeback timer
        run_due(); // the frame leaves
        ASSERT_EQ(calls_of("action").size(), before + 1);
        EXPECT_EQ(calls_of("action").back().frame.substr(0, 4), "040c");
    }
};

TEST_F(Gas, StartSendsTheInitialRequestInARadioWork) {
    int token = start();
    ASSERT_GE(token, 0);
    EXPECT_EQ(events("GAS-QUERY-START").size(), 1u);
    EXPECT_NE(radio_work_find(iface, "gas-query"), nullptr);
    std::vector<DriverCall> sent = calls_of("action");
    ASSERT_EQ(sent.size(), 1u);
    char expected[32];
    // Two query bytes give the length 0200, followed by the query itself; the token is the one the
    // client chose.
    snprintf(expected, sizeof expected, "040a%02x6c020000" "0200" "0102", token);
    EXPECT_EQ(sent[0].frame, expected);
    ASSERT_EQ(rx(4, initial(token, 0, 0, {0xaa, 0xbb})), 0);
    EXPECT_EQ(done.result, GAS_QUERY_SUCCESS);
    EXPECT_EQ(done.response, "aabb");
    // Finishing the exchange must also give back its radio work, or later works would wait behind
    // it.
    EXPECT_EQ(radio_work_find(iface, "gas-query"), nullptr);
    std::vector<std::string> ends = events("GAS-QUERY-DONE");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_NE(ends[0].find(std::string("dialog_token=") + std::to_string(token) +
                           " freq=2412 status_code=0 result=SUCCESS"),
              std::string::npos);
}

TEST_F(Gas, FragmentsReassembleAndRepeatsAreIgnored) {
    int token = start();
    to_comeback(token);
    // Each fragment with the more bit makes the client queue the next Comeback Request, which
    // run_due then sends.
    ASSERT_EQ(rx(4, comeback(token, 0, 0, true, {0x10})), 0);
    run_due();
    ASSERT_EQ(rx(4, comeback(token, 0, 1, true, {0x11})), 0);
    run_due();
    ASSERT_EQ(rx(4, comeback(token, 0, 1, true, {0x11})), 0); // a repeat
    // Fragment 1 came twice while 2 was expected: the copy neither ends the exchange nor adds its
    // byte, as the final 101112 shows.
    EXPECT_EQ(done.calls, 0);
    ASSERT_EQ(rx(4, comeback(token, 0, 2, false, {0x12})), 0);
    EXPECT_EQ(done.result, GAS_QUERY_SUCCESS);
    EXPECT_EQ(done.response, "101112");
}

TEST_F(Gas, ARetryAfterAMissingFragmentStartsTheAnswerAfresh) {
    int token = start();
    to_comeback(token);
    ASSERT_EQ(rx(4, comeback(token, 0, 0, true, {0x10})), 0);
    run_due(); // the next Comeback Request leaves
    ack();     // ... and is acknowledged, but its fragment never comes
    size_t before = calls_of("action").size();
    // 200 ms passes the 160 ms limit for a missing fragment but stays well within the two-second
    // expiry.
    advance_ms(200);
    run_due();
    run_due();
    ASSERT_EQ(calls_of("action").size(), before + 1);
    std::string again = calls_of("action").back().frame;
    ASSERT_EQ(again.substr(0, 4), "040a"); // the Initial Request, with a new token
    int retry = std::stoi(again.substr(4, 2), nullptr, 16);
    // The old token is still in use when the new one is chosen, so the two must differ.
    EXPECT_NE(retry, token);
    to_comeback(retry);
    ASSERT_EQ(rx(4, comeback(retry, 0, 0, true, {0x10})), 0);
    run_due();
    ASSERT_EQ(rx(4, comeback(retry, 0, 1, false, {0x11})), 0);
    EXPECT_EQ(done.result, GAS_QUERY_SUCCESS);
    // The 0x10 received before the retry is thrown away; kept, it would give 101011.
    EXPECT_EQ(done.response, "1011");
}

TEST_F(Gas, PeerErrorsAndStatusCodes) {
    struct Case {
        const char* what;
        Bytes (*frame)(int token);
        int result;
    } cases[] = {
        {"a skipped fragment",
         [](int t) { return comeback(t, 0, 2, false, {}); }, GAS_QUERY_PEER_ERROR},
        {"another advertisement protocol",
         [](int t) { return comeback(t, 0, 0, false, {}, {108, 2, 0x00, 0}); },
         GAS_QUERY_PEER_ERROR},
        {"a refusal", [](int t) { return comeback(t, 1, 0, false, {}); }, GAS_QUERY_FAILURE},
        {"status 95 goes on", [](int t) { return comeback(t, 95, 0, false, {0x01}); },
         GAS_QUERY_SUCCESS},
    };
    for (const Case& c : cases) {
        done = Done{};
        int token = start();
        to_comeback(token);
        // Byte 4 of a Comeback Response is the fragment byte, so this picks out the skipped
        // fragment case. Fragment 0 goes in first, the client then expects 1, and the arrival of 2
        // is an error.
        if (c.result == GAS_QUERY_PEER_ERROR && c.frame(token)[4] == 2) {
            ASSERT_EQ(rx(4, comeback(token, 0, 0, true, {0x10})), 0);
            run_due();
        }
        // The refusal ends the exchange on its status alone, before the element and fragment are
        // looked at.
        ASSERT_EQ(rx(4, c.frame(token)), 0) << c.what;
        EXPECT_EQ(done.calls, 1) << c.what;
        EXPECT_EQ(done.result, c.result) << c.what;
    }
    // Status 95 in an Initial Response is a failure.
    done = Done{};
    int token = start();
    // The same status that lets a comeback continue is final here, as no comeback is under way.
    ASSERT_EQ(rx(4, initial(token, 95, 0, {})), 0);
    EXPECT_EQ(done.result, GAS_QUERY_FAILURE);
}

TEST_F(Gas, MalformedAnswersAreDroppedAndSilenceTimesOut) {
    int token = start();
    // The acknowledgement restarts the two-second expiry. No retry timer is set, because the
    // exchange is not waiting for a comeback.
    ack();
    Bytes good = initial(token, 0, 0, {0xaa});
    Bytes cut(good.begin(), good.end() - 1); // the response is longer than the frame
    Bytes bad_adv = good;
    // Byte 6 is the element id, behind action, token, status and delay.
    bad_adv[6] = 0; // not an advertisement protocol element
    // The last frame has only one byte where the two-byte delay should be. All three return 0,
    // since they do match the exchange but are dropped without ending it.
    for (const Bytes& frame : {cut, bad_adv, Bytes{11, uint8_t(token), 0, 0, 0}})
        EXPECT_EQ(rx(4, frame), 0);
    EXPECT_EQ(rx(4, comeback(token, 0, 0, false, {})), 0); // not waiting for a comeback
    EXPECT_EQ(done.calls, 0);
    // Nothing dropped above has moved the expiry, so two seconds after the acknowledgement it ends
    // the exchange.
    advance_ms(2000);
    run_due();
    EXPECT_EQ(done.result, GAS_QUERY_TIMEOUT);
}

TEST_F(Gas, CategoryRule) {
    // No exchange: the frame goes on to others; a protected one from a peer without
    // management frame protection goes nowhere.
    Bytes frame = initial(1, 0, 0, {});
    EXPECT_EQ(rx(4, frame), -1);
    // The category is checked before the token lookup, hence 0 here and not -1.
    EXPECT_EQ(rx(9, frame), 0);
    EXPECT_EQ(rx(4, {11, 1, 0}), -1); // too short
    EXPECT_EQ(rx(4, {12, 1, 0, 0}), -1); // a request, not an answer
}

TEST_F(Gas, TokensPerPeerAndTeardown) {
    // A client of its own, apart from the interface's, so that it can be torn down within the
    // test.
    GasQueryClient* gas = gas_query_init(iface);
    ASSERT_NE(gas, nullptr);
    // No exchange ends in this loop, so each start takes another token until all 256 are pending.
    for (int i = 0; i < 256; ++i) {
        ByteBuffer* request = gas_anqp_initial_request_build(0, 0);
        ASSERT_GE(gas_query_start(gas, PEER, 2412, request, on_done, nullptr), 0) << i;
    }
    EXPECT_EQ(gas_client_token_alloc(gas, PEER), -1);
    // Tokens are counted per peer, so a second peer still finds one free.
    EXPECT_GE(gas_client_token_alloc(gas, OTHER), 0);
    // Drops the START events, leaving only what the teardown reports.
    wifi_test::recorded_events().clear();
    gas_query_deinit(gas);
    std::vector<std::string> ends = events("GAS-QUERY-DONE");
    ASSERT_EQ(ends.size(), 256u);
    EXPECT_NE(ends[0].find("result=DELETED_AT_DEINIT"), std::string::npos);
    // The teardown has to take the queued works along, as their contexts point to freed exchanges
    // otherwise.
    EXPECT_EQ(radio_work_find(iface, "gas-query"), nullptr);
}

} // namespace

} // namespace gas_query_test
