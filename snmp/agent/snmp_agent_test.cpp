// Messages through the agent: decoding, community and access checks, error status and
// index, size limits, dropped messages and the statistics.
#include "snmp/agent/snmp_agent.h"

#include "core/params_test_fixture.h"
#include "net/testing/net_test_support.h"
#include "snmp/agent/snmp_test_messages.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_table.h"
#include "snmp/start/snmp_init.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// The BER helpers by name: their integer() and octets() are not the MIB tests' values.
namespace snmp_agent_test {

using snmp_test::Bytes;
using snmp_test::Response;
using snmp_test::Value;
using snmp_test::get;
using snmp_test::integer;
using snmp_test::message;
using snmp_test::null;
using snmp_test::octets;
using snmp_test::oid;
using snmp_test::parse;
using snmp_test::tlv;
using snmp_test::varbind;

namespace {

// Feeds BER-encoded SNMP messages to the agent and checks the decoded response, the statistics
// counters and the stored parameters. Most tests go through exchange(), which runs snmp_message()
// and parses what was built; the printer tests call snmp_pdu() directly with a bare PDU and so
// skip the version and community checks. The agent works on process-wide state: param_block,
// snmp_stats, mib_current_port and the PDU lock. The fixture therefore zeroes the counters before
// a test, and tests that run many cases compare a counter with its value just before the exchange.
constexpr const char* SYS_NAME = "1.3.6.1.2.1.1.5.0";
constexpr const char* SYS_DESCR = "1.3.6.1.2.1.1.1.0";

// Fixture that brings up parameters, agent and MIB bindings in that order, and gives the tests
// exchange() as their way to send one message and see whether it was answered.
class Agent : public params_test::ParamsTest {
protected:
    void SetUp() override {
        ASSERT_FALSE(net_test::board_root().empty());
        ParamsTest::SetUp();
        // The string binding hook is installed before params_init() runs, and mib_bind_keys()
        // comes only after both the parameters and the agent have been initialised.
        ParamsHooks hooks;
        hooks.mib_bind_string = mib_bind_string;
        params_hooks_set(hooks);
        params_init();
        snmp_init();
        mib_bind_keys();
        // Cleared last, after snmp_init(), so that a test can expect absolute values such as 1
        // after a single exchange.
        for (uint32_t& counter : snmp_stats)
            counter = 0;
    }
    void TearDown() override {
        // The community test leaves this flag at the value of its last case, which is on, so it is
        // cleared here for the tests that follow.
        param_block.epson_monitor = 0;
        ParamsTest::TearDown();
        mib_bind_keys();
    }

    // Hands the message to the agent; the response when one was sent.
    std::optional<Response> exchange(const Bytes& message) {
        // The request only points at the bytes and advances through them while decoding, so the
        // vector has to live until snmp_message() returns. It is a copy, which leaves the caller's
        // message intact for another exchange.
        SnmpRequest request;
        std::vector<uint8_t> data(message.begin(), message.end());
        request.received.data = data.data();
        request.received.length = int32_t(data.size());
        // snmp_message() returns nothing, so an answer is recognised by this counter moving. If it
        // is unchanged the message was dropped, and the buffer must not be parsed.
        uint32_t sent = snmp_stats[snmpOutGetResponses];
        snmp_message(&request);
        if (snmp_stats[snmpOutGetResponses] == sent) return std::nullopt;
        last_port = request.port;
        // Only message_length bytes belong to the response; the buffer itself has a fixed size of
        // SNMP_MESSAGE_SIZE.
        return parse(
            Bytes(reinterpret_cast<char*>(request.message), size_t(request.message_length)));
    }

    // Port index taken from the last answered request. A dropped message leaves the earlier value
    // in place, so read it only after exchange() has returned a response.
    int last_port = -1;
};

TEST_F(Agent, GetAnswersWithTheRequestsCommunityAndId) {
    params_set("sys_name", "lab-printer");
    auto response = exchange(get("public", {SYS_NAME}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->version, 0);
    EXPECT_EQ(response->community, "public");
    // 0xA2 is the GetResponse tag. The id 77 below is the one the message helper puts in the
    // request, and it must come back unchanged.
    EXPECT_EQ(response->pdu, 0xA2);
    EXPECT_EQ(response->request_id, 77);
    EXPECT_EQ(response->error_status, 0);
    EXPECT_EQ(response->error_index, 0);
    ASSERT_EQ(response->varbinds.size(), 1u);
    EXPECT_EQ(response->varbinds[0].first, SYS_NAME);
    EXPECT_EQ(response->varbinds[0].second.tag, 0x04);
    EXPECT_EQ(response->varbinds[0].second.bytes, "lab-printer");
    EXPECT_EQ(snmp_stats[snmpInPkts], 1u);
    EXPECT_EQ(snmp_stats[snmpInGetRequests], 1u);
    EXPECT_EQ(snmp_stats[snmpInTotalReqVars], 1u);
    EXPECT_EQ(snmp_stats[snmpOutPkts], 1u);
}

// One community check: three settings, the community and PDU type sent, and the zero-based port
// expected. In the PDU field 0xA0 is Get, 0xA1 GetNext and 0xA3 Set.
struct CommunityCase {
    const char* passwd;
    bool access_control;
    bool epson_monitor;
    const char* community;
    uint8_t pdu;
    int port; // -1: no answer
};

// A suffix 1 to 8 selects port index 0 to 7, so "public.3" gives 2, and no suffix gives 0. The
// separators ".", "_" and "._" are accepted but "_." is not, and 0, 9 and 12 are out of range.
// With a password set, only the password may write; it is also needed for reading once access
// control is on.
TEST_F(Agent, CommunitiesPortSuffixesAndAccess) {
    const CommunityCase cases[] = {
        {"", false, false, "public", 0xA0, 0},
        {"", false, false, "public2", 0xA0, 1},
        {"", false, false, "public.3", 0xA0, 2},
        {"", false, false, "public_3", 0xA0, 2},
        {"", false, false, "public._3", 0xA0, 2},
        {"", false, false, "public8", 0xA1, 7},
        {"", false, false, "publicX", 0xA0, -1},
        {"", false, false, "public9", 0xA0, -1},
        {"", false, false, "public12", 0xA0, -1},
        {"", false, false, "public.0", 0xA0, -1},
        {"", false, false, "public_.3", 0xA0, -1},
        {"", false, false, "other", 0xA0, -1},
        {"", false, false, "quorbest", 0xA0, 0},
        {"", false, false, "public", 0xA3, 0}, // no password: any accepted community sets
        {"", true, false, "public", 0xA0, 0},
        {"", false, false, "epson", 0xA0, -1},
        {"", false, true, "epson1", 0xA0, 0},
        {"pw", true, false, "public", 0xA0, -1},
        {"pw", true, false, "quorbest", 0xA0, -1},
        {"pw", true, false, "pw", 0xA0, 0},
        {"pw", true, false, "pw.1", 0xA0, 0},
        {"pw", true, false, "pw4", 0xA3, 3},
        {"pw", false, false, "public", 0xA0, 0},
        {"pw", false, false, "public", 0xA3, -1},
        {"pw", false, true, "epson", 0xA0, -1},
    };
    for (const CommunityCase& test : cases) {
        // All three settings are written for each case, because they persist in param_block and
        // would otherwise carry over from the case before.
        params_set("passwd", test.passwd);
        params_set("access_control", test.access_control ? "on" : "off");
        param_block.epson_monitor = test.epson_monitor;
        std::string where = std::string(test.passwd) + "/" + (test.access_control ? "on" : "off") +
                            "/" + test.community + "/" + std::to_string(test.pdu);
        uint32_t bad = snmp_stats[snmpInBadCommunityNames];
        // A Set needs a value, so it is built with sysLocation and a text; Get and GetNext send
        // only the name of sysName.
        Bytes message = test.pdu == 0xA3
                            ? snmp_test::message(test.community, 0xA3,
                                                 {varbind("1.3.6.1.2.1.1.6.0", octets("here"))})
                            : get(test.community, {SYS_NAME}, test.pdu);
        auto response = exchange(message);
        // A refused community gives silence rather than an error response, and counts exactly once
        // as a bad community name.
        if (test.port < 0) {
            EXPECT_FALSE(response) << where;
            EXPECT_EQ(snmp_stats[snmpInBadCommunityNames], bad + 1) << where;
            continue;
        }
        ASSERT_TRUE(response) << where;
        // The community comes back as it was sent, suffix included: "public.3" is not shortened to
        // "public".
        EXPECT_EQ(response->community, test.community) << where;
        EXPECT_EQ(response->error_status, 0) << where;
        EXPECT_EQ(last_port, test.port) << where;
        EXPECT_EQ(mib_current_port, test.port) << where;
    }
}

// read_community2 is a stored secret: the write community sets it over SNMP (1.3.6.1.4.1.
// 4417.2.7.10.0), it reads as "*****" while set, and an empty text turns it off.
TEST_F(Agent, SecondReadCommunityIsASettingOfItsOwn) {
    constexpr const char* COMMUNITY2 = "1.3.6.1.4.1.4417.2.7.10.0";
    EXPECT_STREQ(param_block.read_community2, "quorbest");
    auto response = exchange(get("quorbest", {COMMUNITY2}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->varbinds.at(0).second.bytes, "*****");

    // With a password stored, read communities lose the right to set, which the first two rows
    // below rely on.
    params_set("passwd", "pw");
    // The rows build on each other: the third stores "lobby", and the fourth writes the mask back
    // with a port suffix on the password. The check after the loop shows that the mask was not
    // stored as the new text.
    struct {
        const char* community;
        const char* value;
        bool answered;
    } sets[] = {
        {"public", "lobby", false},   // a read community never sets
        {"quorbest", "lobby", false}, // not even itself
        {"pw", "lobby", true},
        {"pw.2", "*****", true}, // the masked text keeps the secret
    };
    for (const auto& test : sets) {
        response =
            exchange(message(test.community, 0xA3, {varbind(COMMUNITY2, octets(test.value))}));
        ASSERT_EQ(bool(response), test.answered) << test.community;
        if (!response) continue;
        EXPECT_EQ(response->error_status, 0) << test.community;
        EXPECT_EQ(response->varbinds.at(0).second.bytes, "*****") << test.community;
    }
    EXPECT_STREQ(param_block.read_community2, "lobby");
    // The replaced community stops working at once, without a restart of the agent.
    EXPECT_FALSE(exchange(get("quorbest", {SYS_NAME})));
    // Without a password any accepted community may set, so from here on "lobby" can write its own
    // object. "lobby3" is the new community with the suffix for port index 2.
    params_set("passwd", "");
    EXPECT_TRUE(exchange(get("lobby3", {SYS_NAME})));

    // Longer than a community can be: refused, the stored one stays.
    response = exchange(message("lobby", 0xA3, {varbind(COMMUNITY2, octets("x234567890123456y"))}));
    // The text has 17 characters against a limit of 16. The request is still answered, with
    // badValue (3), since the message itself is well formed; the integer sent next fails the same
    // way because of its type.
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 3);
    response = exchange(message("lobby", 0xA3, {varbind(COMMUNITY2, integer(1))}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 3);
    EXPECT_STREQ(param_block.read_community2, "lobby");

    // Off: no community begins with the empty text.
    response = exchange(message("public", 0xA3, {varbind(COMMUNITY2, octets(""))}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->varbinds.at(0).second.bytes, "");
    EXPECT_STREQ(param_block.read_community2, "");
    EXPECT_FALSE(exchange(get("lobby", {SYS_NAME})));
    EXPECT_FALSE(exchange(get("quorbest", {SYS_NAME})));
    EXPECT_TRUE(exchange(get("public", {SYS_NAME})));
}

// Each case breaks one thing in a message, and each must raise the parse error counter by exactly
// one without an answer.
TEST_F(Agent, MalformedMessagesAreDropped) {
    Bytes good = get("public", {SYS_NAME});
    Bytes long_oid = "1.3.6.1";
    for (int i = 0; i < 130; ++i)
        long_oid += ".5";
    Bytes huge_value =
        message("public", 0xA3, {varbind("1.3.6.1.2.1.1.6.0", octets(std::string(600, 'x')))});
    // The outer length case adds one to the second byte of the good message, which works because
    // that message is short enough for a one-byte length. Byte strings containing a zero are given
    // an explicit size, as the literal would otherwise end at the zero.
    struct {
        const char* what;
        Bytes message;
    } cases[] = {
        {"SNMPv2c", message("public", 0xA0, {varbind(SYS_NAME)}, 1, 1)},
        {"17-byte community", get("public1234567890x", {SYS_NAME})},
        {"truncated", good.substr(0, good.size() - 3)},
        {"outer length too long", Bytes(1, '\x30') + char(good[1] + 1) + good.substr(2)},
        {"trailing byte", good + "x"},
        {"OID over 126 bytes", get("public", {long_oid})},
        {"value over 512 bytes", huge_value},
        {"GetResponse to the agent", get("public", {SYS_NAME}, 0xA2)},
        {"trap to the agent", get("public", {SYS_NAME}, 0xA4)},
        {"NULL of length 1",
         message("public", 0xA0, {tlv(0x30, oid(SYS_NAME) + Bytes("\x05\x01\x00", 3))})},
        {"unknown value type",
         message("public", 0xA0, {tlv(0x30, oid(SYS_NAME) + tlv(0x44, "x"))})},
        {"varbind list not a sequence",
         tlv(0x30, integer(0) + octets("public") +
                       tlv(0xA0, integer(1) + integer(0) + integer(0) + tlv(0x31, "")))},
        {"no PDU", tlv(0x30, integer(0) + octets("public"))},
        {"empty name", message("public", 0xA0, {tlv(0x30, tlv(0x06, "") + null())})},
        {"indefinite length", Bytes("\x30\x80", 2) + good.substr(2)},
    };
    for (const auto& test : cases) {
        uint32_t errors = snmp_stats[snmpInASNParseErrs];
        EXPECT_FALSE(exchange(test.message)) << test.what;
        EXPECT_EQ(snmp_stats[snmpInASNParseErrs], errors + 1) << test.what;
    }
    // Input that does not start with the SEQUENCE tag 0x30, or is empty, is counted as a bad
    // version and not as a parse error.
    uint32_t versions = snmp_stats[snmpInBadVersions];
    EXPECT_FALSE(exchange("\x31\x00"));
    EXPECT_FALSE(exchange(""));
    EXPECT_EQ(snmp_stats[snmpInBadVersions], versions + 2);
    // Still answering.
    EXPECT_TRUE(exchange(good));
}

// Every INTEGER-like field of a message as the manager wrote it; a number wider than the
// field's 32 bits drops the message like any other malformed one, never cut to fit.
TEST_F(Agent, IntegersWiderThan32BitsDropTheMessage) {
    // The enumerators index both fields[] and names[] below, so the three must keep the same
    // order.
    enum Field { Version, RequestId, ErrorStatus, ErrorIndex, Value };
    // 0x40 is 2 to the 6th, and 98 zero bytes shift it by 784 bits, giving 2 to the 790th in 99
    // bytes. Its low 32 bits are zero, so a decoder that cut it to fit would take it for a valid
    // 0.
    const Bytes two_to_the_790 = Bytes(1, '\x40') + Bytes(98, '\0');
    // Width is judged by the encoded bytes, not the value: five zero bytes are refused although
    // they mean 0. Signed fields take at most four bytes. The unsigned tag 0x41 may have a fifth,
    // but only a leading 00, so 00 FF FF FF FF passes and 01 00 00 00 00 does not.
    struct {
        Field field;
        uint8_t tag;
        Bytes content;
        bool answered;
    } cases[] = {
        {Version, 0x02, two_to_the_790, false},
        {Version, 0x02, Bytes(5, '\0'), false},
        {Version, 0x02, Bytes(4, '\0'), true},
        {RequestId, 0x02, Bytes("\x00\xFF\xFF\xFF\xFF", 5), false},
        {RequestId, 0x02, two_to_the_790, false},
        {RequestId, 0x02, Bytes("\x7F\xFF\xFF\xFF", 4), true},
        {ErrorStatus, 0x02, Bytes("\x01\x00\x00\x00\x00", 5), false},
        {ErrorStatus, 0x02, Bytes("\xFF\xFF\xFF\xFF", 4), true},
        {ErrorIndex, 0x02, Bytes(5, '\0'), false},
        {ErrorIndex, 0x02, Bytes("\x80\x00\x00\x00", 4), true},
        {Value, 0x02, Bytes("\x00\x80\x00\x00\x00", 5), false},
        {Value, 0x41, Bytes("\x00\xFF\xFF\xFF\xFF", 5), true}, // the unsigned form's 00
        {Value, 0x41, Bytes("\x01\x00\x00\x00\x00", 5), false},
        {Value, 0x42, Bytes("\x00\x00\xFF\xFF\xFF\xFF", 6), false},
        {Value, 0x43, two_to_the_790, false},
        {Value, 0x47, Bytes("\x00\x00\x00\x00\x00\x00", 6), false},
    };
    const char* names[] = {"version", "request id", "error status", "error index", "value"};
    for (const auto& test : cases) {
        // Starts from a valid Get and swaps in the one field under test. tlv() then computes the
        // enclosing lengths, so the width of that number is the only reason for a drop.
        Bytes fields[] = {integer(0), integer(77), integer(0), integer(0), null()};
        fields[test.field] = tlv(test.tag, test.content);
        Bytes pdu = tlv(0xA0, fields[RequestId] + fields[ErrorStatus] + fields[ErrorIndex] +
                                  tlv(0x30, tlv(0x30, oid(SYS_NAME) + fields[Value])));
        std::string where = std::string(names[test.field]) + " of " +
                            std::to_string(test.content.size()) + " bytes, tag " +
                            std::to_string(test.tag);
        uint32_t errors = snmp_stats[snmpInASNParseErrs];
        auto response = exchange(tlv(0x30, fields[Version] + octets("public") + pdu));
        EXPECT_EQ(bool(response), test.answered) << where;
        EXPECT_EQ(snmp_stats[snmpInASNParseErrs], errors + (test.answered ? 0 : 1)) << where;
    }
}

// Processing stops at the first varbind that fails. Of three names the second is unknown, so the
// response holds two varbinds: the value of the first, and the failing name with NULL (0x05). The
// third is never answered, and only the first counts as a requested variable.
TEST_F(Agent, AnErrorEndsTheResponseAtTheFailingVarbind) {
    auto response = exchange(get("public", {SYS_DESCR, "1.3.6.1.2.1.1.99.0", SYS_NAME}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 2);
    EXPECT_EQ(response->error_index, 2);
    ASSERT_EQ(response->varbinds.size(), 2u);
    EXPECT_EQ(response->varbinds[0].second.tag, 0x04);
    EXPECT_EQ(response->varbinds[1].first, "1.3.6.1.2.1.1.99.0");
    EXPECT_EQ(response->varbinds[1].second.tag, 0x05);
    EXPECT_EQ(snmp_stats[snmpOutNoSuchNames], 1u);
    EXPECT_EQ(snmp_stats[snmpInTotalReqVars], 1u);

    response = exchange(get("public", {"1.3.6.1.9"}, 0xA1)); // past the end of the MIB
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 2);
    EXPECT_EQ(response->error_index, 1);
}

// A successful Set answers with the value read from the store, and each kind of refusal has its
// own status: 3 (badValue) for a value that is not accepted, 4 (readOnly) for an object that
// cannot be written.
TEST_F(Agent, SetAnswersWhatTheStoreDid) {
    params_set("sys_name", "before");
    auto response = exchange(message("public", 0xA3, {varbind(SYS_NAME, octets("after"))}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 0);
    EXPECT_EQ(response->varbinds.at(0).second.bytes, "after");
    EXPECT_STREQ(param_block.sys_name, "after");
    EXPECT_EQ(snmp_stats[snmpInTotalSetVars], 1u);

    // A value the key refuses: badValue, echoing what is stored.
    response = exchange(message("public", 0xA3, {varbind(SYS_NAME, octets(std::string(70, 'n')))}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 3);
    EXPECT_EQ(response->error_index, 1);
    EXPECT_EQ(response->varbinds.at(0).second.bytes, "after");
    EXPECT_STREQ(param_block.sys_name, "after");

    response = exchange(
        message("public", 0xA3,
                {varbind(SYS_NAME, octets("x")), varbind("1.3.6.1.2.1.1.7.0", integer(1))}));
    ASSERT_TRUE(response);
    // The index is counted from 1 and names the second varbind, so the first one was accepted.
    // Unlike badValue, which echoes the stored text, readOnly leaves NULL in the failing varbind.
    EXPECT_EQ(response->error_status, 4);
    EXPECT_EQ(response->error_index, 2);
    EXPECT_EQ(response->varbinds.at(1).second.tag, 0x05);

    response = exchange(message("public", 0xA3, {varbind(SYS_NAME)}));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 3) << "NULL is no value to set";
}

// Asks for sysDescr 40 times, more than one response can hold, and expects tooBig (1) along with
// the varbinds that did fit.
TEST_F(Agent, ResponsesStopAtTheSizeLimit) {
    std::vector<std::string> names(40, SYS_DESCR);
    auto response = exchange(get("public", names));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->error_status, 1);
    ASSERT_GT(response->varbinds.size(), 10u);
    // The varbind that did not fit is left out but is the one reported: with 12 in the response
    // the index would be 13. This differs from noSuchName, where the failing varbind is included.
    EXPECT_EQ(response->error_index, int64_t(response->varbinds.size()) + 1);
    EXPECT_EQ(snmp_stats[snmpOutTooBigs], 1u);
}

TEST_F(Agent, ThePrinterLinkReachesOnlyItsOwnObjects) {
    // A bare PDU, as the printer bridge hands it over.
    Bytes pdu = tlv(0xA0, integer(5) + integer(0) + integer(0) +
                              tlv(0x30, varbind(SYS_NAME) + varbind(SYS_DESCR)));
    // Calling snmp_pdu() directly means no message header is decoded, so the transport has to be
    // set by hand and the community stays empty.
    SnmpRequest request;
    std::vector<uint8_t> data(pdu.begin(), pdu.end());
    request.received.data = data.data();
    request.received.length = int32_t(data.size());
    request.transport = transport_printer;
    request.community[0] = 0;
    // 1 means that a varbind list is ready, not that the request succeeded. Here it carries
    // noSuchName (2) for sysName, an object that the same agent answers over UDP.
    ASSERT_EQ(snmp_pdu(&request), 1);
    EXPECT_EQ(request.error_status, 2);
    EXPECT_EQ(request.error_index, 1);
    EXPECT_EQ(snmp_stats[snmpInGetRequests], 0u) << "counted only on UDP";
}

TEST_F(Agent, ThePrinterReachesTheDeviceAddressWhileItsPanelIsOn) {
    const std::string address_object = "1.3.6.1.4.1.4417.3.4.1.0";
    mib_edition_switch(10, 1);
    // The same object is requested with the panel on and then off, and must turn from readable (0)
    // to noSuchName (2). A new request is built each time, because decoding moves the data pointer
    // and length.
    for (uint8_t panel : {1, 0}) {
        param_block.pp[0].panel = panel;
        Bytes pdu =
            tlv(0xA0, integer(6) + integer(0) + integer(0) + tlv(0x30, varbind(address_object)));
        SnmpRequest request;
        std::vector<uint8_t> data(pdu.begin(), pdu.end());
        request.received.data = data.data();
        request.received.length = int32_t(data.size());
        request.transport = transport_printer;
        ASSERT_EQ(snmp_pdu(&request), 1);
        EXPECT_EQ(request.error_status, panel ? 0 : 2) << "panel " << int(panel);
    }
    // Switched back after use so that the edition set for this test does not stay on for later
    // ones.
    mib_edition_switch(10, 0);
    param_block.pp[0].panel = 0;
}

TEST_F(Agent, UnsignedCountersInX690Form) {
    // The object ending in 19.0 reads snmp_stats[19]. Handling a Get does not change this counter,
    // whereas snmpInPkts would already have moved by the time it was read.
    snmp_stats[snmpInTraps] = 0xFFFFFFF0;
    auto response = exchange(get("public", {"1.3.6.1.2.1.11.19.0"}));
    ASSERT_TRUE(response);
    const Value& value = response->varbinds.at(0).second;
    EXPECT_EQ(value.tag, 0x41);
    // The top bit of 0xFFFFFFF0 is set, and BER integers are signed, so a leading 00 keeps the
    // value positive and makes it five bytes long.
    EXPECT_EQ(value.bytes, Bytes("\x00\xFF\xFF\xFF\xF0", 5));
    EXPECT_EQ(value.number, 0xFFFFFFF0);
}

TEST_F(Agent, ABusyPduLockDropsTheRequest) {
    Semaphore* lock = snmp_pdu_lock();
    // Holds the lock that snmp_pdu() needs while sending a valid Get from the same thread. The
    // agent has to give up on the lock by itself, since nobody can release it until exchange()
    // returns.
    ASSERT_EQ(sem_take(lock, 0), 1);
    EXPECT_FALSE(exchange(get("public", {SYS_NAME})));
    // The drop is due to the lock and not to the message, so it must not be counted as a parse
    // error. After the release the same request is answered, which shows that the failed attempt
    // left the lock usable.
    EXPECT_EQ(snmp_stats[snmpInASNParseErrs], 0u);
    sem_release(lock);
    EXPECT_TRUE(exchange(get("public", {SYS_NAME})));
}

} // namespace
} // namespace snmp_agent_test
