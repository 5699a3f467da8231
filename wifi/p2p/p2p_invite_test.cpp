// Invitation between engines on one air (p2p_air_testing.h): whole exchanges, the answers to
// hand-written Invitation Requests, the channel retry, stray Responses and the retry limit.
#include "wifi/p2p/p2p_invite.h"

#include "wifi/p2p/p2p_air_testing.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/p2p/p2p_state.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <cstring>
#include <string>

namespace p2p_invite_test {

using namespace p2pairtest;
using namespace p2ptest;

namespace {

const uint8_t* const PHONE = DEV_ADDR; // the address of p2p_test_bytes.h's Device Info
// These addresses differ from each other and from PHONE, so a mixed-up sender or destination shows
// in the comparisons.
const uint8_t PRINTER[6] = {0x02, 0x50, 0x52, 0x4e, 0x54, 0x01};
const uint8_t LAPTOP[6] = {0x02, 0x4c, 0x41, 0x50, 0x54, 0x03};
const uint8_t STRANGER[6] = {0x02, 0x53, 0x54, 0x52, 0x4e, 0x04};
// 15 bytes, so a Group ID built from it is 6 + 15 = 21 bytes long.
const char SSID[] = "DIRECT-ph-Phone";

// Copies the six bytes into a Bytes value, so that addresses are compared by content and not by
// pointer.
Bytes addr(const uint8_t* a) {
    return Bytes(a, a + 6);
}

// The 2.4 GHz social channels 1, 6 and 11, on which P2P devices look for each other.
bool social(int freq) {
    return freq == 2412 || freq == 2437 || freq == 2462;
}

// Attributes of the hand-written Invitation Requests and Responses.
Bytes a_group_id(size_t ssid_len = 9) {
    // The default gives a 15-byte body. An ssid_len of 33 gives 39 bytes, one more than an address
    // and a 32-byte SSID can fill.
    return attr(P2P_ATTR_GROUP_ID, cat({addr(PHONE), Bytes(ssid_len, 'x')}));
}
Bytes a_flags(uint8_t flags) { return attr(P2P_ATTR_INVITATION_FLAGS, {flags}); }
// Holds a single operating class: country, class, channel count, channels. The default body is
// 'X', 'X', 4, 81, 3, 1, 6, 11.
Bytes a_chanlist(uint8_t op_class = 81, Bytes channels = {1, 6, 11}) {
    Bytes body{'X', 'X', 4, op_class, uint8_t(channels.size())};
    return attr(P2P_ATTR_CHANNEL_LIST, cat({body, channels}));
}
// The default is channel 6 of class 81, 2437 MHz; class 115 with channel 36 is 5180 MHz.
Bytes a_oper(uint8_t op_class = 81, uint8_t channel = 6) {
    return attr(P2P_ATTR_OPERATING_CHANNEL, {'X', 'X', 4, op_class, channel});
}
// Carries PHONE as its device address, so it suits requests sent from PHONE.
Bytes a_devinfo() { return attr(P2P_ATTR_DEVICE_INFO, device_info("phone")); }
Bytes a_status(uint8_t status) { return attr(P2P_ATTR_STATUS, {status}); }
Bytes a_timeout() { return attr(P2P_ATTR_CONFIGURATION_TIMEOUT, {0, 0}); }

// A P2P Public Action frame from the category byte on.
Bytes public_frame(uint8_t subtype, uint8_t token, const Bytes& p2p_attrs) {
    // The subtype is at index 6 and the dialog token at index 7. The attributes are wrapped into
    // P2P elements after them.
    return cat({{4, 9, 0x50, 0x6F, 0x9A, 0x09, subtype, token}, p2p_ies(p2p_attrs)});
}

// Two stations on one simulated air: the phone invites and the printer is invited. Tests either
// let both engines talk or feed one of them hand-written frames through deliver.
class InviteTest : public AirTest {
protected:
    void SetUp() override {
        AirTest::SetUp();
        phone = add_station(phone_station, "Phone", PHONE);
        printer = add_station(printer_station, "Printer", PRINTER);
        ASSERT_NE(phone, nullptr);
        ASSERT_NE(printer, nullptr);
        // One direction only, so that a test of the full exchange also shows the printer adding
        // the phone from its request. Tests that need the printer to know the phone beforehand
        // call learn the other way round.
        learn(phone, printer); // the phone found the printer; the printer knows no one
    }

    // The defaults invite the printer to a persistent group with the phone as GO, no forced
    // frequency and no named GO. A dev_pw_id of -1 leaves the Device Password ID out.
    int invite_printer(int role = P2P_INVITE_ROLE_GO, int persistent = 1,
                       unsigned int force_freq = 0, const uint8_t* go_dev_addr = nullptr,
                       const uint8_t* bssid = nullptr, int dev_pw_id = -1) {
        return p2pcore_invite(phone, PRINTER, role, bssid, reinterpret_cast<const uint8_t*>(SSID),
                              strlen(SSID), force_freq, go_dev_addr, persistent, 0, dev_pw_id);
    }
    // Hands a frame straight to the receiver's entry point without crossing the air. The category
    // byte is passed on its own, so the body starts at frame[1]; the receive frequency is fixed at
    // 2437 MHz.
    void deliver(P2pEngine* to, const uint8_t* src, const Bytes& frame) {
        p2pcore_rx_action(to, to->cfg->dev_addr, src, to->cfg->dev_addr, frame[0],
                          frame.data() + 1, frame.size() - 1, 2437);
    }
    P2pPeer* printer_entry() { return p2pcore_peer_find(phone, PRINTER); }

    Station phone_station;
    Station printer_station;
    P2pEngine* phone = nullptr;
    P2pEngine* printer = nullptr;
};

// Follows one accepted invitation through the request, the printer's glue, the Response, the TX
// status and the phone's result, comparing what each side saw with what the other sent.
TEST_F(InviteTest, PersistentGroupReinvocationRunsEndToEnd) {
    ASSERT_EQ(invite_printer(), 0);
    settle();

    auto requests = phone_station.sent_of_kind(P2P_INVITATION_REQ);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0]->dst, addr(PRINTER));
    EXPECT_EQ(requests[0]->bssid, addr(PRINTER));
    // The phone allows 500 for the answer, while the printer's Response below uses 50.
    EXPECT_EQ(requests[0]->wait, 500u);
    Parsed request(*requests[0]);
    ASSERT_TRUE(request.ok);
    ASSERT_NE(request.msg.invitation_flags, nullptr);
    EXPECT_EQ(request.msg.invitation_flags[0], 1);
    ASSERT_NE(request.msg.config_timeout, nullptr);
    EXPECT_EQ(request.msg.config_timeout[0], 100);
    EXPECT_EQ(request.msg.config_timeout[1], 20);
    // The exact length shows that the SSID follows the address with nothing in between.
    ASSERT_EQ(request.msg.group_id_len, 6 + strlen(SSID));
    EXPECT_EQ(Bytes(request.msg.group_id, request.msg.group_id + 6), addr(PHONE));
    EXPECT_NE(request.msg.channel_list, nullptr);
    EXPECT_NE(request.msg.p2p_device_info, nullptr);
    EXPECT_GT(request.oper_freq(), 0);

    // The printer learnt the phone from the request and asked its glue.
    ASSERT_NE(p2pcore_peer_find(printer, PHONE), nullptr);
    // The glue was asked exactly once, with the address and SSID taken out of the request's Group
    // ID.
    ASSERT_EQ(printer_station.processed.size(), 1u);
    const Processed& asked = printer_station.processed[0];
    EXPECT_EQ(asked.sa, addr(PHONE));
    EXPECT_EQ(asked.go_dev_addr, addr(PHONE));
    EXPECT_EQ(asked.ssid, Bytes(SSID, SSID + strlen(SSID)));
    EXPECT_EQ(asked.persistent, 1);

    auto responses = printer_station.sent_of_kind(P2P_INVITATION_RESP);
    ASSERT_EQ(responses.size(), 1u);
    EXPECT_EQ(responses[0]->dst, addr(PHONE));
    EXPECT_EQ(responses[0]->bssid, addr(PRINTER));
    EXPECT_EQ(responses[0]->wait, 50u);
    // The Response repeats the request's token, which is how the phone matches the two.
    EXPECT_EQ(responses[0]->dialog_token(), requests[0]->dialog_token());
    Parsed response(*responses[0]);
    EXPECT_EQ(response.status(), 0);
    EXPECT_EQ(response.oper_freq(), request.oper_freq()); // the inviter's choice is shared
    EXPECT_NE(response.msg.channel_list, nullptr);
    // The printer's glue did not make it GO, so the Response names no group BSSID.
    EXPECT_EQ(response.msg.group_bssid, nullptr);

    // The printer's glue heard of it once its Response was acknowledged.
    ASSERT_EQ(printer_station.received.size(), 1u);
    const Received& heard = printer_station.received[0];
    EXPECT_EQ(heard.sa, addr(PHONE));
    EXPECT_EQ(heard.go_dev_addr, addr(PHONE));
    EXPECT_EQ(heard.ssid, asked.ssid);
    EXPECT_EQ(heard.status, 0);
    EXPECT_EQ(heard.op_freq, response.oper_freq());
    EXPECT_FALSE(heard.bssid);

    ASSERT_EQ(phone_station.results.size(), 1u);
    const Result& result = phone_station.results[0];
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.peer, addr(PRINTER));
    EXPECT_EQ(result.freq, request.oper_freq());
    EXPECT_EQ(result.peer_oper_freq, response.oper_freq());
    // The invitation has to leave nothing behind: idle state, no invited peer and no flag still
    // waiting for an Ack, or it would disturb the next one.
    EXPECT_EQ(phone->state, P2P_IDLE);
    EXPECT_EQ(phone->invite_peer, nullptr);
    EXPECT_EQ(printer_entry()->flags & P2P_DEV_WAIT_INV_REQ_ACK, 0u);
}

// Checks what one request contains for each role. The printer is out of reach, so no answer
// interferes and the first frame sent is the one examined.
TEST_F(InviteTest, RequestAttributesFollowTheRole) {
    printer_station.reachable = false;
    const uint8_t other_go[6] = {0x02, 0x47, 0x4f, 0, 0, 9};
    const uint8_t bssid[6] = {0x06, 0x47, 0x4f, 0, 0, 9};
    // The fields up to dev_pw_id are inputs, the rest is expected in the request. timeout_go is
    // 100 for a persistent group that is not yet running and 0 for a running or non-persistent
    // one. The Operating Channel is missing just for the client that names no GO.
    struct {
        const char* name;
        int role;
        int persistent;
        const uint8_t* go_dev_addr;
        const uint8_t* bssid;
        int dev_pw_id;
        uint8_t timeout_go;
        uint8_t flags;
        bool oper_channel;
        Bytes group_owner;
    } cases[] = {
        // Without a GO named, the GO is this device, or the peer when this device is a client.
        {"persistent as GO", P2P_INVITE_ROLE_GO, 1, nullptr, nullptr, -1, 100, 1, true, addr(PHONE)},
        {"running group as GO", P2P_INVITE_ROLE_ACTIVE_GO, 1, nullptr, bssid, -1, 0, 1, true, addr(PHONE)},
        {"not persistent", P2P_INVITE_ROLE_GO, 0, nullptr, nullptr, 4, 0, 0, true, addr(PHONE)},
        {"persistent as client", P2P_INVITE_ROLE_CLIENT, 1, nullptr, nullptr, -1, 100, 1, false, addr(PRINTER)},
        {"client of a named GO", P2P_INVITE_ROLE_CLIENT, 0, other_go, nullptr, -1, 0, 0, true, addr(other_go)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone_station.sent.clear();
        ASSERT_EQ(invite_printer(c.role, c.persistent, 0, c.go_dev_addr, c.bssid, c.dev_pw_id), 0);
        // Checked before settle, while the first request is the only frame out; resends would add
        // more.
        ASSERT_EQ(phone_station.sent.size(), 1u);
        Parsed request(phone_station.sent[0]);
        ASSERT_TRUE(request.ok);
        EXPECT_EQ(request.msg.config_timeout[0], c.timeout_go);
        EXPECT_EQ(request.msg.invitation_flags[0], c.flags);
        EXPECT_EQ(request.msg.operating_channel != nullptr, c.oper_channel);
        EXPECT_EQ(request.msg.group_bssid != nullptr, c.bssid != nullptr);
        EXPECT_EQ(Bytes(request.msg.group_id, request.msg.group_id + 6), c.group_owner);
        // Zero or more means the ID was given; the -1 of the other cases must not appear in the
        // frame.
        EXPECT_EQ(request.msg.dev_password_id_present != 0, c.dev_pw_id >= 0);
        if (c.dev_pw_id >= 0) {
            EXPECT_EQ(request.msg.dev_password_id, c.dev_pw_id);
        }
        settle();
        // Ends the unanswered invitation, so the next case starts without it.
        p2pcore_stop_find(phone);
    }
}

// Four invitations refused at the call: an unknown peer, a known peer without a channel, a forced
// 5180 MHz and an SSID of 33 bytes, one over the 802.11 limit. A refusal must send nothing and
// leave the state idle.
TEST_F(InviteTest, InvitationsThatCannotStart) {
    P2pPeer* silent = p2pcore_peer_create(phone, LAPTOP); // known, but on no channel
    ASSERT_NE(silent, nullptr);
    Bytes long_ssid(33, 'x');
    EXPECT_EQ(p2pcore_invite(phone, STRANGER, 0, nullptr, nullptr, 0, 0, nullptr, 1, 0, -1), -1);
    EXPECT_EQ(p2pcore_invite(phone, LAPTOP, 0, nullptr, nullptr, 0, 0, nullptr, 1, 0, -1), -1);
    EXPECT_EQ(p2pcore_invite(phone, PRINTER, 0, nullptr, nullptr, 0, 5180, nullptr, 1, 0, -1), -1);
    EXPECT_EQ(p2pcore_invite(phone, PRINTER, 0, nullptr, long_ssid.data(), long_ssid.size(), 0,
                             nullptr, 1, 0, -1),
              -1);
    EXPECT_TRUE(phone_station.sent.empty());
    EXPECT_EQ(phone->state, P2P_IDLE);
}

TEST_F(InviteTest, InvitationFlagsDecidePersistence) {
    // The printer knows the phone already, so the cases differ in their Invitation Flags and not
    // in how the sender is found.
    learn(printer, phone);
    struct {
        const char* name;
        Bytes flags;
        int persistent;
    } cases[] = {
        {"no Invitation Flags", {}, 1},
        {"flags 0", a_flags(0), 0},
        {"flags 1", a_flags(1), 1},
    };
    // A new token for each case ties the answer checked to the request just delivered.
    uint8_t token = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        deliver(printer, PHONE,
                public_frame(P2P_INVITATION_REQ, token,
                             cat({a_timeout(), c.flags, a_oper(), a_chanlist(), a_group_id(), a_devinfo()})));
        ASSERT_FALSE(printer_station.processed.empty());
        // Shows the value the glue was given; a request without the attribute counts as
        // persistent.
        EXPECT_EQ(printer_station.processed.back().persistent, c.persistent);
        ASSERT_FALSE(printer_station.sent.empty());
        EXPECT_EQ(printer_station.sent.back().dialog_token(), token);
        EXPECT_EQ(Parsed(printer_station.sent.back()).status(), 0);
        // Lets the Response's TX status come in, so that no action is pending when the next
        // request arrives.
        settle();
        token++;
    }
}

// One row per way through the answering code, from a frame that is dropped to an accepted GO. Each
// row sets the request and the glue's decision and expects a status and an operating frequency.
TEST_F(InviteTest, AnswersToRequestsByContentAndDecision) {
    learn(printer, phone);
    const Bytes full = cat({a_timeout(), a_flags(1), a_oper(), a_chanlist(), a_group_id(), a_devinfo()});
    Bytes cut = full;
    // Removing one byte leaves the last attribute's length larger than what remains, so parsing
    // fails and no answer is due.
    cut.pop_back(); // the Device Info attribute runs past the end
    // The expected statuses are 0 accepted, 1 sender not usable, 4 mandatory attribute missing, 7
    // no common channel and 8 as returned by the glue. Both frames that fail to parse expect -1. A
    // forced 2462 MHz must win over the 2437 MHz the request prefers.
    struct {
        const char* name;
        Bytes attrs;
        const uint8_t* src;
        uint8_t glue_answer;
        int go;
        int force_freq;
        // Puts channel 36 of class 115 in the printer's client-only list. The same request is then
        // accepted at 5180 MHz as a client and refused with 7 as GO.
        bool client_only_channel;
        int status;  // -1: no answer
        int op_freq; // 0: no Operating Channel in the answer
    } cases[] = {
        {"accepted as client", full, PHONE, 0, 0, 0, false, 0, 2437},
        {"no P2P Group ID", cat({a_flags(1), a_oper(), a_chanlist(), a_devinfo()}), PHONE, 0, 0, 0, false, 4, 0},
        {"no Channel List", cat({a_flags(1), a_oper(), a_group_id(), a_devinfo()}), PHONE, 0, 0, 0, false, 4, 0},
        {"P2P Group ID of 39 bytes", cat({a_flags(1), a_chanlist(), a_group_id(33), a_devinfo()}), PHONE, 0, 0, 0, false, -1, 0},
        {"attribute cut short", cut, PHONE, 0, 0, 0, false, -1, 0},
        {"no common channel", cat({a_flags(1), a_chanlist(81, {13}), a_group_id(), a_devinfo()}), PHONE, 0, 0, 0, false, 7, 0},
        {"unknown sender without Device Info", cat({a_flags(1), a_chanlist(), a_group_id()}), STRANGER, 0, 0, 0, false, 1, 0},
        {"refused by the glue", full, PHONE, 8, 0, 0, false, 8, 0},
        {"forced frequency shared", full, PHONE, 0, 0, 2462, false, 0, 2462},
        {"forced frequency not shared", full, PHONE, 0, 0, 2472, false, 7, 0},
        {"forced frequency of no channel", full, PHONE, 0, 0, 1234, false, 7, 0},
        {"as GO on a shared channel", full, PHONE, 0, 1, 0, false, 0, 2437},
        {"client-only channel as client", cat({a_flags(1), a_oper(115, 36), a_chanlist(115, {36}), a_group_id(), a_devinfo()}),
         PHONE, 0, 0, 0, true, 0, 5180},
        {"client-only channel as GO", cat({a_flags(1), a_oper(115, 36), a_chanlist(115, {36}), a_group_id(), a_devinfo()}),
         PHONE, 0, 1, 0, true, 7, 0},
    };
    const uint8_t group_bssid[6] = {0x06, 0x50, 0x52, 0x4e, 0x54, 0x01};
    // Set for every case, so whether the BSSID shows up in the answer depends on the status and
    // the role alone.
    memcpy(printer_station.group_bssid, group_bssid, 6);
    uint8_t token = 0x30;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        printer_station.sent.clear();
        printer_station.answers = {c.glue_answer};
        printer_station.make_go = c.go;
        printer_station.force_freq = c.force_freq;
        // Reset to an empty list in the other cases, so that a client-only channel does not carry
        // over from one row to the next.
        printer->cfg->cli_channels = c.client_only_channel ? p2penginetest::channels({{115, {36}}})
                                                           : P2pChannels{};
        deliver(printer, c.src, public_frame(P2P_INVITATION_REQ, token, c.attrs));
        if (c.status < 0) {
            EXPECT_TRUE(printer_station.sent.empty());
        } else {
            // The size is checked before settle, so the answer has to be sent while the request is
            // being handled.
            ASSERT_EQ(printer_station.sent.size(), 1u);
            const Frame& answer = printer_station.sent[0];
            EXPECT_EQ(answer.kind(), P2P_INVITATION_RESP);
            EXPECT_EQ(answer.dialog_token(), token);
            EXPECT_EQ(answer.dst, addr(c.src));
            Parsed response(answer);
            EXPECT_EQ(response.status(), c.status);
            EXPECT_EQ(response.oper_freq(), c.op_freq);
            // Refusals carry no Channel List, and an accepted answer has one.
            EXPECT_EQ(response.msg.channel_list != nullptr, c.status == 0);
            // The BSSID needs both an accepted invitation and the GO role; the refused GO row must
            // not show it.
            EXPECT_EQ(response.msg.group_bssid != nullptr, c.status == 0 && c.go);
        }
        settle();
        token++;
    }
}

// The inviter answers a first status 7 with one more request, but just for a persistent group
// without a forced frequency. In any other case the refusal is the result.
TEST_F(InviteTest, NoCommonChannelIsRetriedOnceOnASocialChannel) {
    struct {
        const char* name;
        // What the printer's glue returns, in order: {7, 0} refuses the first request and accepts
        // the second.
        std::deque<uint8_t> answers;
        int persistent;
        unsigned int force_freq;
        // Expected number of requests, and of Responses too, since each request is answered.
        size_t requests;
        int result;
    } cases[] = {
        {"second refusal reported", {7, 7}, 1, 0, 2, 7},
        {"retry accepted", {7, 0}, 1, 0, 2, 0},
        {"not persistent", {7}, 0, 0, 1, 7},
        {"forced frequency", {7}, 1, 2437, 1, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        phone_station.sent.clear();
        phone_station.results.clear();
        printer_station.sent.clear();
        // The answers come from the glue and not from the channel lists, so the printer can refuse
        // with 7 although the two do share channels.
        printer_station.answers = c.answers;
        ASSERT_EQ(invite_printer(P2P_INVITE_ROLE_GO, c.persistent, c.force_freq), 0);
        settle();

        auto requests = phone_station.sent_of_kind(P2P_INVITATION_REQ);
        ASSERT_EQ(requests.size(), c.requests);
        EXPECT_EQ(printer_station.sent_of_kind(P2P_INVITATION_RESP).size(), c.requests);
        // The retry moves to a social channel and takes a new token, so a late answer to the first
        // request cannot be taken for one to the second.
        if (c.requests == 2) {
            EXPECT_TRUE(social(Parsed(*requests[1]).oper_freq()));
            EXPECT_NE(requests[1]->dialog_token(), requests[0]->dialog_token());
        }
        // One result per invitation: the first refusal is not reported when a retry follows.
        ASSERT_EQ(phone_station.results.size(), 1u);
        EXPECT_EQ(phone_station.results[0].status, c.result);
        EXPECT_EQ(phone->state, P2P_IDLE);
        EXPECT_EQ(phone->invite_peer, nullptr);
    }
}

// Delivers Responses that must not settle the invitation, checks that it goes on after each one,
// and then lets the real answer finish it.
TEST_F(InviteTest, StrayResponsesLeaveTheInvitationRunning) {
    // Known to the phone but not invited, which separates the "another peer" case from the sender
    // with no entry at all.
    P2pPeer* laptop = p2pcore_peer_create(phone, LAPTOP);
    ASSERT_NE(laptop, nullptr);
    // Keeps the real answer away while the hand-written ones are delivered.
    printer_station.reachable = false;
    ASSERT_EQ(invite_printer(), 0);
    settle();
    P2pPeer* entry = printer_entry();
    // The token of the request still waiting for its answer; the cases are built around it.
    uint8_t token = entry->dialog_token;
    // A complete acceptance, so a case that uses it can be turned down only for its token or its
    // sender.
    const Bytes accept = cat({a_status(0), a_timeout(), a_oper(), a_chanlist()});
    // The right peer and token but one byte short, so it is recognised as the answer and still
    // cannot be used.
    Bytes cut = public_frame(P2P_INVITATION_RESP, token, accept);
    cut.pop_back();
    // Only a broken answer from the peer to this very request ends the wait on its channel.
    struct {
        const char* name;
        const uint8_t* src;
        // The casts keep token + 1 and token - 1 in one byte, as in the frame, so 255 + 1 becomes
        // 0.
        Bytes frame;
        bool ends_wait;
    } cases[] = {
        {"another dialog token", PRINTER, public_frame(P2P_INVITATION_RESP, uint8_t(token + 1), accept), false},
        {"an earlier dialog token", PRINTER, public_frame(P2P_INVITATION_RESP, uint8_t(token - 1), accept), false},
        {"unknown sender", STRANGER, public_frame(P2P_INVITATION_RESP, token, accept), false},
        {"another peer", LAPTOP, public_frame(P2P_INVITATION_RESP, token, accept), false},
        {"no Status", PRINTER, public_frame(P2P_INVITATION_RESP, token, cat({a_timeout(), a_chanlist()})), true},
        {"cut short", PRINTER, cut, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // actions_done keeps counting over the whole test, so each case looks at the difference it
        // makes.
        int done_before = phone_station.actions_done;
        deliver(phone, c.src, c.frame);
        EXPECT_EQ(phone_station.actions_done - done_before, c.ends_wait ? 1 : 0);
        // Neither a result nor a change of the invited peer is allowed, even where the wait ended
        // early. The state may be either of the two the invitation switches between.
        EXPECT_TRUE(phone_station.results.empty());
        EXPECT_EQ(phone->invite_peer, entry);
        EXPECT_TRUE(phone->state == P2P_INVITE || phone->state == P2P_INVITE_LISTEN);
    }
    // The cast matters here as well: the message prints the token as one byte.
    EXPECT_TRUE(phone_station.debug.has("Unexpected Dialog Token " + std::to_string(uint8_t(token + 1)) +
                                        " (expected " + std::to_string(token) + ")"));

    // The printer comes in reach: a resend brings the real answer.
    printer_station.reachable = true;
    // Waits for the result and not for a fixed time, because when the next resend falls depends on
    // where the invitation stood.
    ASSERT_TRUE(run_until(5000, [&] { return !phone_station.results.empty(); }));
    EXPECT_EQ(phone_station.results[0].status, 0);
    EXPECT_EQ(phone->state, P2P_IDLE);

    // A late copy of that answer finds no invitation.
    deliver(phone, PRINTER, public_frame(P2P_INVITATION_RESP, entry->dialog_token, accept));
    // Still the one result from before, although the sender and the token are right.
    EXPECT_EQ(phone_station.results.size(), 1u);
}

// With no answer at all the phone resends until P2P_MAX_INVITATION_REQUESTS is reached, then gives
// up and reports it.
TEST_F(InviteTest, UnansweredInvitationEndsAfterOneHundredRequests) {
    printer_station.reachable = false;
    ASSERT_EQ(invite_printer(), 0);
    // The limit leaves room for every resend; the run ends as soon as the result is there.
    ASSERT_TRUE(run_until(120000, [&] { return !phone_station.results.empty(); }));
    EXPECT_EQ(phone_station.sent_of_kind(P2P_INVITATION_REQ).size(), P2P_MAX_INVITATION_REQUESTS);
    // The counter in the peer entry has to agree with the frames that really went out.
    EXPECT_EQ(printer_entry()->invitation_reqs, P2P_MAX_INVITATION_REQUESTS);
    ASSERT_EQ(phone_station.results.size(), 1u);
    // -1 is not a status from a Response: it tells the glue that no answer came.
    EXPECT_EQ(phone_station.results[0].status, -1);
    EXPECT_EQ(phone_station.results[0].peer, addr(PRINTER));
    EXPECT_EQ(phone->state, P2P_IDLE);
    // Nothing more goes out.
    run_until(2000, [] { return false; });
    // The condition given to run_until is never true, so the whole 2000 passes; an unchanged count
    // shows that no timer is still resending.
    EXPECT_EQ(phone_station.sent_of_kind(P2P_INVITATION_REQ).size(), P2P_MAX_INVITATION_REQUESTS);
}

} // namespace

} // namespace p2p_invite_test
