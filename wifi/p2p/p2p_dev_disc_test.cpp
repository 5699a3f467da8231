// Device discoverability between engines on one air (p2p_air_testing.h): a phone seeks a
// laptop that is a client in the printer's group; the printer, as GO, wakes it.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/p2p/p2p_air_testing.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_connect_start.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_go.h"
#include "wifi/p2p/p2p_go_test_group.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstring>

namespace p2p_dev_disc_test {

using namespace p2pairtest;
using namespace p2ptest;
using p2pgotest::client_attrs;
using p2pgotest::client_dev;
using p2pgotest::client_iface;

namespace {

const uint8_t PHONE[6] = {0x02, 0x50, 0x48, 0x4f, 0x4e, 0x02};
const uint8_t PRINTER[6] = {0x02, 0x50, 0x52, 0x4e, 0x54, 0x01};
const uint8_t GROUP[6] = {0x06, 0x50, 0x52, 0x4e, 0x54, 0x01}; // the printer's group BSSID
const char GROUP_SSID[] = "DIRECT-ab-Printer";
constexpr uint8_t LAPTOP = 1; // client 1 of the group, which can be woken
constexpr uint8_t TABLET = 2; // client 2, which cannot
// The subtype numbers of P2P Action frames overlap those of P2P Public Action frames; adding 100
// keeps the two apart in sent_of_kind.
constexpr uint8_t GO_DISC_REQ = 100 + P2P_GO_DISC_REQ;

Bytes addr(const uint8_t* a) {
    return Bytes(a, a + 6);
}

// Can make what p2pcore_dev_disc_req_send does not: a request with token 0 or, when device_id is
// empty, one without a Device ID. The first byte is the category, which deliver() passes apart
// from the rest.
Bytes dev_disc_req(uint8_t token, const Bytes& device_id) {
    Bytes attrs = attr(P2P_ATTR_GROUP_ID, cat({addr(PRINTER), text(GROUP_SSID)}));
    if (!device_id.empty()) attrs = cat({attr(P2P_ATTR_DEVICE_ID, device_id), attrs});
    return cat({{4, 9, 0x50, 0x6F, 0x9A, 0x09, P2P_DEV_DISC_REQ, token}, p2p_ies(attrs)});
}

// Three engines share the air: the phone as seeker, the printer as group owner and the laptop as
// sleeping client. The tablet is only a member entry in the printer's group and has no station, so
// it cannot receive or answer.
class DevDiscTest : public AirTest {
protected:
    void SetUp() override {
        AirTest::SetUp();
        phone = add_station(phone_station, "Phone", PHONE);
        printer = add_station(printer_station, "Printer", PRINTER, GROUP);
        // The laptop sleeps: it hears only its group's address, and its own while it listens.
        Bytes laptop_dev = client_dev(LAPTOP);
        Bytes laptop_iface = client_iface(LAPTOP);
        laptop = add_station(laptop_station, "Laptop", laptop_dev.data());
        laptop_station.addrs = {laptop_iface};
        laptop_station.wake_addr = laptop_dev;
        ASSERT_NE(phone, nullptr);
        ASSERT_NE(printer, nullptr);
        ASSERT_NE(laptop, nullptr);
        // The callback is handed both buffers and must free them, as no driver takes them here.
        group = p2pgo_group_new(
            printer,
            group_config(GROUP, GROUP_SSID, [](void*, ByteBuffer* beacon, ByteBuffer* probe_resp) {
                bytebuf_free(beacon);
                bytebuf_free(probe_resp);
            }));
        ASSERT_NE(group, nullptr);
        Bytes laptop_ies = p2p_ies(client_attrs(LAPTOP, "laptop"));
        Bytes tablet_ies = p2p_ies(client_attrs(TABLET, "tablet", 0, 3, 0x25));
        ASSERT_EQ(p2pgo_client_joined(group, laptop_iface.data(), laptop_ies.data(), laptop_ies.size()), 0);
        // The tablet joins as well, so its refusal comes from the missing capability and not from
        // an unknown address.
        ASSERT_EQ(p2pgo_client_joined(group, client_iface(TABLET).data(), tablet_ies.data(),
                                      tablet_ies.size()),
                  0);
    }
    void TearDown() override {
        // The group was made on the printer's engine, so it goes before the base class's teardown.
        p2pgo_group_free(group);
        AirTest::TearDown();
    }

    // Hands a frame straight to an engine, past the air: reachability and sleep play no part, and
    // src can be any address. The category byte is passed on its own and the rest as the body, so
    // frame must not be empty. dst doubles as BSSID.
    void deliver(P2pEngine* to, const uint8_t* dst, const uint8_t* src, const Bytes& frame) {
        p2pcore_rx_action(to, dst, src, dst, frame[0], frame.data() + 1, frame.size() - 1, 2437);
    }

    // What the phone knows from a scan of the printer's group: the GO, and the laptop as one
    // of its clients that can be woken.
    P2pPeer* phone_learns_group() {
        return learn_group_client(phone, printer, GROUP_SSID, client_dev(LAPTOP));
    }

    Station phone_station;
    Station printer_station;
    Station laptop_station;
    P2pEngine* phone = nullptr;
    P2pEngine* printer = nullptr;
    P2pEngine* laptop = nullptr;
    P2pGroup* group = nullptr;
};

// Status 5 is reached in two ways. In the second case the wake-up is sent but not acknowledged,
// and the answer comes from p2pcore_go_disc_req_tx_status; for the tablet and the unknown address
// no group sends anything and p2pcore_dev_disc_req_rx answers itself. Status 4 marks a malformed
// request.
TEST_F(DevDiscTest, GoAnswersARequestForItsClient) {
    struct {
        const char* name;
        uint8_t token;
        Bytes device_id;
        bool laptop_reachable;
        bool go_disc_sent;
        int status;
    } cases[] = {
        {"a client that can be woken", 5, client_dev(LAPTOP), true, true, 0},
        {"the woken client does not acknowledge", 6, client_dev(LAPTOP), false, true, 5},
        {"a client without Client Discoverability", 7, client_dev(TABLET), true, false, 5},
        {"no client of this group", 8, addr(PHONE), true, false, 5},
        {"dialog token 0", 0, client_dev(LAPTOP), true, false, 4},
        {"no P2P Device ID", 9, {}, true, false, 4},
    };
    // The cases share the same engines, so the logs are emptied and reachable is set anew each
    // time, lest the second case's false carry over to the third.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer_station.sent.clear();
        laptop_station.listens.clear();
        laptop_station.reachable = c.laptop_reachable;
        deliver(printer, PRINTER, PHONE, dev_disc_req(c.token, c.device_id));
        // After a wake-up the answer waits for its TX status, so it is in the log only once the
        // air has settled.
        settle();

        auto wakes = printer_station.sent_of_kind(GO_DISC_REQ);
        ASSERT_EQ(wakes.size(), c.go_disc_sent ? 1u : 0u);
        if (c.go_disc_sent) {
            EXPECT_EQ(wakes[0]->dst, client_iface(LAPTOP));
            EXPECT_EQ(wakes[0]->src, addr(GROUP));
            EXPECT_EQ(laptop_station.listens.size(), c.laptop_reachable ? 1u : 0u);
        }
        auto answers = printer_station.sent_of_kind(P2P_DEV_DISC_RESP);
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0]->dst, addr(PHONE));
        EXPECT_EQ(answers[0]->dialog_token(), c.token);
        EXPECT_EQ(answers[0]->wait, 200u);
        EXPECT_EQ(Parsed(*answers[0]).status(), c.status);
        // In the first case 5 was stored and then cleared by the TX status; a leftover token would
        // let a later TX status answer an old request.
        EXPECT_EQ(printer->pending_dev_disc_token, 0);
    }
}

TEST_F(DevDiscTest, ClientStaysAwakeFor102MsOnTheGroupsChannel) {
    // The token may be 0 here, since p2pcore_go_disc_req_rx does not read the body. The channel it
    // listens on is the one deliver() reports.
    Bytes request = {127, 0x50, 0x6F, 0x9A, 0x09, P2P_GO_DISC_REQ, 0};
    deliver(laptop, client_iface(LAPTOP).data(), GROUP, request);
    ASSERT_EQ(laptop_station.listens.size(), 1u);
    EXPECT_EQ(laptop_station.listens[0], 102u);
    EXPECT_EQ(laptop_station.listening, 2437u);
    EXPECT_EQ(laptop->pending_client_disc_freq, 2437u);
    // Runs the listen to its end, which resets the pending frequency to 0.
    settle();
    EXPECT_TRUE(laptop_station.debug.has("Client discoverability remain-awake completed"));
    EXPECT_EQ(laptop->pending_client_disc_freq, 0u);
    EXPECT_EQ(laptop->state, P2P_IDLE);
}

// The phone's GO Negotiation Request finds the laptop asleep; the printer wakes it and the
// next Request reaches it.
TEST_F(DevDiscTest, SeekerReachesASleepingClientThroughItsGo) {
    P2pPeer* client = phone_learns_group();
    ASSERT_EQ(p2pcore_connect(phone, client->info.p2p_device_addr, int(P2pWpsMethod::PushButton), 7,
                              PHONE, 0, 0, nullptr, 0, 0, 0, 0),
              0);
    // One settle() runs the whole chain: the unanswered GO Negotiation Request, the request to the
    // printer, the wake-up, the response and the next GO Negotiation Request within the laptop's
    // listen.
    settle();

    auto seeks = phone_station.sent_of_kind(P2P_DEV_DISC_REQ);
    ASSERT_EQ(seeks.size(), 1u);
    EXPECT_EQ(seeks[0]->dst, addr(PRINTER));
    EXPECT_EQ(seeks[0]->freq, 2437u);
    EXPECT_EQ(seeks[0]->wait, 1000u);
    P2pPeer* go = p2pcore_peer_find(phone, PRINTER);
    EXPECT_EQ(seeks[0]->dialog_token(), go->dialog_token);
    Parsed seek(*seeks[0]);
    ASSERT_NE(seek.msg.device_id, nullptr);
    EXPECT_EQ(Bytes(seek.msg.device_id, seek.msg.device_id + 6), client_dev(LAPTOP));
    // 6 bytes of address and 17 of SSID, 23 in all; the address is the printer's device address,
    // not the group BSSID.
    ASSERT_EQ(seek.msg.group_id_len, 6 + strlen(GROUP_SSID));
    EXPECT_EQ(Bytes(seek.msg.group_id, seek.msg.group_id + 6), addr(PRINTER));

    EXPECT_EQ(printer_station.sent_of_kind(GO_DISC_REQ).size(), 1u);
    auto answers = printer_station.sent_of_kind(P2P_DEV_DISC_RESP);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(Parsed(*answers[0]).status(), 0);
    EXPECT_TRUE(phone_station.debug.has("Client discoverability request succeeded"));

    // The Request sent while the laptop listens reaches it; it answers (not ready: nothing is
    // authorized there).
    EXPECT_GE(phone_station.sent_of_kind(P2P_GO_NEG_REQ).size(), 2u);
    auto laptop_answers = laptop_station.sent_of_kind(P2P_GO_NEG_RESP);
    ASSERT_FALSE(laptop_answers.empty());
    EXPECT_EQ(laptop_answers[0]->dst, addr(PHONE));
}

TEST_F(DevDiscTest, SeekerTakesOnlyTheAwaitedAnswer) {
    P2pPeer* client = phone_learns_group();
    printer_station.reachable = false; // the phone's request goes unanswered
    ASSERT_EQ(p2pcore_connect(phone, client->info.p2p_device_addr, int(P2pWpsMethod::PushButton), 7,
                              PHONE, 0, 0, nullptr, 0, 0, 0, 0),
              0);
    // The missing acknowledgement takes the phone back to P2P_CONNECT, but pending_client_disc_go
    // and the token stay, so answers delivered by hand are judged like awaited ones.
    settle();
    ASSERT_EQ(phone_station.sent_of_kind(P2P_DEV_DISC_REQ).size(), 1u);
    EXPECT_EQ(phone->state, P2P_CONNECT);
    uint8_t token = p2pcore_peer_find(phone, PRINTER)->dialog_token;
    auto answer = [](uint8_t t, const Bytes& attrs) {
        return cat({{4, 9, 0x50, 0x6F, 0x9A, 0x09, P2P_DEV_DISC_RESP, t}, p2p_ies(attrs)});
    };
    // The last entry has no line because a response without Status is dropped without a message of
    // its own.
    struct {
        const char* name;
        const uint8_t* src;
        Bytes frame;
        const char* line;
    } ignored[] = {
        {"from another device", PHONE, answer(token, attr(P2P_ATTR_STATUS, {0})),
         "Ignore unexpected Device Discoverability Response"},
        {"another dialog token", PRINTER, answer(uint8_t(token + 1), attr(P2P_ATTR_STATUS, {0})),
         "Ignore Device Discoverability Response with unexpected dialog token"},
        {"no Status", PRINTER, answer(token, attr(P2P_ATTR_DEVICE_ID, client_dev(LAPTOP))), nullptr},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        deliver(phone, PHONE, c.src, c.frame);
        if (c.line) {
            EXPECT_TRUE(phone_station.debug.mentions(c.line));
        }
        // This text begins both the success and the failure message, so its absence shows that the
        // frame was dropped before its status was acted on.
        EXPECT_FALSE(phone_station.debug.mentions("Client discoverability request"));
        EXPECT_EQ(phone->state, P2P_CONNECT);
    }
    // Must come after the ignored frames, as its message would break their check. The failure
    // leaves the state as it is and sets the 500 ms timer, so a timeout is found below.
    deliver(phone, PHONE, PRINTER, answer(token, attr(P2P_ATTR_STATUS, {5})));
    EXPECT_TRUE(phone_station.debug.has("Client discoverability request failed"));
    EXPECT_EQ(phone->state, P2P_CONNECT);
    EXPECT_EQ(eloop_has_timeout(p2pcore_state_timeout, phone, nullptr), 1);
}

} // namespace

} // namespace p2p_dev_disc_test
