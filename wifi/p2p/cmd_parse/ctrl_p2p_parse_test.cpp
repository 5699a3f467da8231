/*
 * Checks the parsers that turn the argument text of Wi-Fi Direct control commands into request
 * records, with no interface involved. The tests are mostly tables: a row holds the text, the
 * expected result and the expected fields, and a loop parses the text and compares the record when
 * the parse succeeds. Parsers that need configuration get it as settings, whose look-up function
 * searches the three networks listed here. A failed ASSERT leaves the whole test, so the later
 * rows of that table are not tried, while a failed EXPECT lets the loop go on.
 */
#include "wifi/p2p/cmd_parse/ctrl_p2p_parse.h"

#include "wifi/helpers/text/hex_text.h"
#include "wifi/testing/test_request.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace ctrl_p2p_parse_test {

namespace {

using wifi_test::bytes_at;
using wifi_test::mac;
using wifi_test::text_or_none;

// The configuration's networks as the look-up sees them: a stored group-owner group, a stored
// client group and an ordinary network. The parsers only pass the pointers on.
struct TestNetwork {
    int id;
    // The value 2 marks a stored group for the look-up below; with another value the entry counts
    // as an ordinary network, whatever its mode.
    int disabled;
    // In this table 3 is a group owner and 0 a client. The mode is looked at only when the caller
    // needs a group owner.
    int mode;
};

// Network 5 has a group owner's mode but is not stored, so rows naming it fail because of its
// disabled value, not its mode. No entry has id 9, which the rows use as an unknown network.
TestNetwork networks[] = {{3, 2, 3}, {4, 2, 0}, {5, 0, 3}};

// For id 4 a look-up that needs a group owner gives nullptr, while one with StoredGroupNeed::Any
// gives the entry. That difference is why persistent=4 fails for a connection below but works for
// adding a group and for an invitation. The context pointer is unused because the table is at
// namespace scope.
NetworkBlock* find_stored_group(void*, int id, StoredGroupNeed need) {
    for (TestNetwork& network : networks) {
        if (network.id != id || network.disabled != 2) continue;
        if (need == StoredGroupNeed::GroupOwner && network.mode != 3) return nullptr;
        // The result serves as an identity to compare. It must not be read as a NetworkBlock,
        // since the object behind it is a TestNetwork with another layout.
        return reinterpret_cast<NetworkBlock*>(&network);
    }
    return nullptr;
}

// The context is not set here, as the look-up above ignores it. Real callers need one, because
// their look-up searches the configuration behind it.
P2pCommandSettings settings_with(bool go_ht40, bool go_vht) {
    P2pCommandSettings settings;
    settings.go_ht40 = go_ht40;
    settings.go_vht = go_vht;
    settings.stored_group = find_stored_group;
    return settings;
}

// Table rows keep the address of this object, so it has to outlive them; namespace scope takes
// care of that.
const P2pCommandSettings plain = settings_with(false, false);

constexpr const char* PEER = "02:00:00:00:00:0a";

// Widths of 0, 20 and 40 MHz share code 0, and only 80 and 160 MHz get codes of their own, 1 and
// 2. Anything else gives -1, which the command parsers pass on as a failure, as the rows with
// max_oper_chwidth=60 show.
TEST(CtrlP2pParse, ChannelWidthCodes) {
    struct {
        int mhz;
        int code;
    } cases[] = {{0, 0}, {20, 0}, {40, 0}, {80, 1}, {160, 2}, {60, -1}, {-20, -1}, {320, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(ctrl_chwidth_from_mhz(c.mhz), c.code) << c.mhz;
}

// The find command takes an optional leading timeout and then options in free order. With no text
// at all it asks for a full search without a timeout, using the default delay that the caller
// passes in, here 50.
TEST(CtrlP2pParse, FindOptions) {
    struct Case {
        const char* argument; // the text after the word, with its blank
        int result;
        int timeout = 0;
        P2pFindType type = P2pFindType::Full;
        // The text 3-0050F204-1 becomes 0003, 0050f204 and 0001: the outer numbers take two bytes
        // each, high byte first, around the four bytes given in hex.
        const char* dev_type = nullptr; // the requested device type's bytes in hex
        const char* dev_id = nullptr;
        // The 0 here matters only for failing rows, which are not compared. Successful rows spell
        // out 50, the default given to the parser, unless their text sets a delay of its own.
        unsigned delay = 0;
        int freq = 0;
        std::vector<std::string> seek = {};
    };
    // Not every odd value is an error: an unknown type falls back to a full search, while a
    // malformed number, address or device type fails the command. A delay of 0 is accepted but a
    // frequency of 0 is not. An option counts only with a blank before it, so the last row
    // succeeds without finding its name.
    const Case cases[] = {
        {nullptr, 0, 0, P2pFindType::Full, nullptr, nullptr, 50, 0, {}},
        {" 30", 0, 30, P2pFindType::Full, nullptr, nullptr, 50, 0, {}},
        {" 30x", -1},
        {" type=social", 0, 0, P2pFindType::Social, nullptr, nullptr, 50, 0, {}},
        {" 10 type=progressive", 0, 10, P2pFindType::Progressive, nullptr, nullptr, 50, 0, {}},
        {" type=other", 0, 0, P2pFindType::Full, nullptr, nullptr, 50, 0, {}},
        {" dev_id=02:00:00:00:00:0a", 0, 0, P2pFindType::Full, nullptr, PEER, 50, 0, {}},
        {" dev_id=02:00:00:00", -1},
        {" dev_type=3-0050F204-1", 0, 0, P2pFindType::Full, "00030050f2040001", nullptr, 50, 0, {}},
        {" dev_type=3-0050F2041", -1},
        {" delay=250", 0, 0, P2pFindType::Full, nullptr, nullptr, 250, 0, {}},
        {" delay=0", 0, 0, P2pFindType::Full, nullptr, nullptr, 0, 0, {}},
        {" delay=-1", -1},
        {" delay=soon", -1},
        {" freq=2412", 0, 0, P2pFindType::Full, nullptr, nullptr, 50, 2412, {}},
        {" freq=0", -1},
        {" freq=-2412", -1},
        {" seek=org.print", 0, 0, P2pFindType::Full, nullptr, nullptr, 50, 0, {"org.print"}},
        {" 5 seek=a seek=b seek=c type=social",
         0,
         5,
         P2pFindType::Social,
         nullptr,
         nullptr,
         50,
         0,
         {"a", "b", "c"}},
        // The names follow one another; other text ends the list.
        {" seek=a type=social seek=b", 0, 0, P2pFindType::Social, nullptr, nullptr, 50, 0, {"a"}},
        {" seek=1 seek=2 seek=3 seek=4 seek=5 seek=6",
         0,
         0,
         P2pFindType::Full,
         nullptr,
         nullptr,
         50,
         0,
         {"1", "2", "3", "4", "5", "6"}},
        // A seventh name seeks every service: one empty name.
        {" seek=1 seek=2 seek=3 seek=4 seek=5 seek=6 seek=7",
         0,
         0,
         P2pFindType::Full,
         nullptr,
         nullptr,
         50,
         0,
         {""}},
        {"seek=a", 0, 0, P2pFindType::Full, nullptr, nullptr, 50, 0, {}}, // no blank before it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_or_none(c.argument));
        // The parser works on a writable copy of the row's text. The copy is declared before the
        // request, so it outlives any pointer into it that the request may hold.
        std::string argument = c.argument ? c.argument : "";
        P2pFindRequest request;
        // A null argument stands for the command word alone and is passed on as null, not as the
        // empty copy, so that the parser's own null handling is tried.
        ASSERT_EQ(ctrl_p2p_find_parse(c.argument ? argument.data() : nullptr, 50, &request),
                  c.result);
        // These tests promise nothing about a record after a failed parse, so its fields are not
        // compared.
        if (c.result != 0) continue;
        EXPECT_EQ(request.timeout, c.timeout);
        EXPECT_EQ(request.type, c.type);
        EXPECT_EQ(request.dev_type_count, c.dev_type ? 1u : 0u);
        if (c.dev_type) {
            // Two hex digits for each byte and one place for the terminator.
            char hex[2 * WSC_DEV_TYPE_LEN + 1];
            hex_to_text(hex, sizeof hex, request.dev_type, WSC_DEV_TYPE_LEN);
            EXPECT_STREQ(hex, c.dev_type);
        }
        EXPECT_EQ(request.has_dev_id, c.dev_id != nullptr);
        // This is compared without an id too: mac(nullptr) then supplies the expected bytes.
        EXPECT_EQ(bytes_at(request.dev_id), mac(c.dev_id));
        EXPECT_EQ(request.search_delay, c.delay);
        EXPECT_EQ(request.freq, c.freq);
        // The count has to match before the loop, which takes its bound from the expected list and
        // would otherwise read names that the parser did not fill in.
        ASSERT_EQ(request.seek_count, c.seek.size());
        for (size_t i = 0; i < c.seek.size(); i++)
            EXPECT_EQ(request.seek[i], c.seek[i]);
    }
}

// The word or digits after the address choose the method: pbc is a push button, pin is Display
// without a PIN, and digits are Keypad with that PIN. A PIN of 4 or 8 digits is accepted; 5 or 9
// digits, or a letter among them, give CTRL_P2P_INVALID_PIN, which the command answers differently
// from other failures.
TEST(CtrlP2pParse, ConnectMethodsPinsAndOptions) {
    const P2pCommandSettings go_ht40 = settings_with(true, false);
    const P2pCommandSettings go_vht = settings_with(false, true);
    struct Expected {
        // The defaults describe what a bare "pbc" gives with the plain settings, so a row has to
        // name only what differs from that.
        P2pWpsMethod method = P2pWpsMethod::PushButton;
        const char* pin = nullptr;
        bool persistent = false;
        // An id of -1 means that none was given, as -1 does for go_intent below, where 0 is a
        // valid value.
        int persistent_id = -1;
        bool join = false, auth = false, auto_join = false, provdisc = false;
        int go_intent = -1;
        int freq = 0, freq2 = 0;
        bool ht40 = false, vht = false;
        int chwidth = 0;
        std::string ssid;
    };
    // Each call starts from a fresh Expected and returns it by value, so a change made for one row
    // cannot reach another.
    auto with = [](auto change) {
        Expected e;
        change(e);
        return e;
    };
    struct Case {
        // A std::string and not a plain pointer, because the rows with long SSIDs build their text
        // at run time.
        std::string options; // after the peer's address and its blank
        const P2pCommandSettings* settings;
        int result;
        Expected expected;
    };
    const Case cases[] = {
        {"pbc", &plain, 0, {}},
        {"pin", &plain, 0, with([](Expected& e) { e.method = P2pWpsMethod::Display; })},
        {"12345670", &plain, 0, with([](Expected& e) {
             e.method = P2pWpsMethod::Keypad;
             e.pin = "12345670";
         })},
        {"12345670 display", &plain, 0, with([](Expected& e) {
             // The PIN is kept although the method is now Display. A Display request that has its
             // PIN gets no PIN text from ctrl_p2p_connect_reply, while the bare "pin" does.
             e.method = P2pWpsMethod::Display;
             e.pin = "12345670";
         })},
        {"1234 join", &plain, 0, with([](Expected& e) {
             e.method = P2pWpsMethod::Keypad;
             e.pin = "1234";
             e.join = true;
         })},
        {"12345", &plain, CTRL_P2P_INVALID_PIN, {}},
        {"1234567x", &plain, CTRL_P2P_INVALID_PIN, {}},
        {"123456789", &plain, CTRL_P2P_INVALID_PIN, {}},
        {"p2ps", &plain, 0, with([](Expected& e) { e.method = P2pWpsMethod::P2ps; })},
        {"pbc persistent", &plain, 0, with([](Expected& e) { e.persistent = true; })},
        {"pbc persistent=3", &plain, 0, with([](Expected& e) {
             // A connection needs a group owner's group, so id 3 passes and the client group 4
             // does not. The persistent flag is set along with the id, unlike in the group-add
             // command.
             e.persistent = true;
             e.persistent_id = 3;
         })},
        {"pbc persistent=4", &plain, -1, {}}, // a stored group, but a client's
        {"pbc persistent=5", &plain, -1, {}}, // not a stored group
        {"pbc persistent=9", &plain, -1, {}},
        {"pbc persistent=x", &plain, -1, {}},
        // The options are read before the PIN: a bad option answers FAIL, not an invalid PIN.
        {"12345 persistent=9", &plain, -1, {}},
        {"pbc join auth auto provdisc", &plain, 0,
         with([](Expected& e) { e.join = e.auth = e.auto_join = e.provdisc = true; })},
        {"pbc go_intent=0", &plain, 0, with([](Expected& e) { e.go_intent = 0; })},
        {"pbc go_intent=15", &plain, 0, with([](Expected& e) { e.go_intent = 15; })},
        {"pbc go_intent=16", &plain, -1, {}},
        {"pbc go_intent=-1", &plain, -1, {}},
        {"pbc go_intent=high", &plain, -1, {}},
        {"pbc freq=2437", &plain, 0, with([](Expected& e) { e.freq = 2437; })},
        {"pbc freq=0", &plain, -1, {}},
        {"pbc freq2=5775", &plain, 0, with([](Expected& e) {
             // A second frequency sets the 80+80 width without a width option. A value of 0 counts
             // as no second frequency and leaves the width at 0, whereas freq=0 is an error.
             e.freq2 = 5775;
             e.chwidth = P2P_CHWIDTH_80P80;
         })},
        {"pbc freq2=0", &plain, 0, {}},
        {"pbc freq2=-1", &plain, -1, {}},
        {"pbc max_oper_chwidth=80", &plain, 0, with([](Expected& e) { e.chwidth = 1; })},
        {"pbc max_oper_chwidth=160", &plain, 0, with([](Expected& e) { e.chwidth = 2; })},
        {"pbc max_oper_chwidth=60", &plain, -1, {}},
        {"pbc ht40", &plain, 0, with([](Expected& e) { e.ht40 = true; })},
        {"pbc vht", &plain, 0, with([](Expected& e) { e.ht40 = e.vht = true; })},
        {"pbc", &go_ht40, 0, with([](Expected& e) { e.ht40 = true; })},
        {"pbc", &go_vht, 0, with([](Expected& e) { e.ht40 = e.vht = true; })},
        {"pbc ssid=7072696e74", &plain, 0, with([](Expected& e) { e.ssid = "print"; })},
        {"pbc ssid=7072696e74 join", &plain, 0, with([](Expected& e) {
             // The hex pairs 70 72 69 6e 74 spell "print", and the blank ends them. At most 32
             // bytes fit: 64 digits of 4 give 32 times 0x44, the letter D, while 66 digits would
             // give 33 bytes and fail. An odd count, no digits and characters that are not hex
             // fail too.
             e.ssid = "print";
             e.join = true;
         })},
        {"pbc ssid=" + std::string(64, '4'), &plain, 0,
         with([](Expected& e) { e.ssid = std::string(32, 'D'); })},
        {"pbc ssid=" + std::string(66, '4'), &plain, -1, {}},
        {"pbc ssid=707", &plain, -1, {}},
        {"pbc ssid=", &plain, -1, {}},
        {"pbc ssid=zz", &plain, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // The text must stay alive until the row's last check, because the request's PIN may point
        // into it.
        std::string argument = std::string(PEER) + " " + c.options;
        P2pConnectRequest request;
        ASSERT_EQ(ctrl_p2p_connect_parse(argument.data(), *c.settings, &request), c.result);
        if (c.result != 0) continue;
        const Expected& e = c.expected;
        EXPECT_EQ(bytes_at(request.peer), mac(PEER));
        EXPECT_EQ(request.wps_method, e.method);
        EXPECT_EQ(text_or_none(request.pin), text_or_none(e.pin));
        EXPECT_EQ(request.persistent, e.persistent);
        EXPECT_EQ(request.persistent_id, e.persistent_id);
        EXPECT_EQ(request.join, e.join);
        EXPECT_EQ(request.auth, e.auth);
        EXPECT_EQ(request.auto_join, e.auto_join);
        EXPECT_EQ(request.provdisc, e.provdisc);
        EXPECT_EQ(request.go_intent, e.go_intent);
        EXPECT_EQ(request.freq, e.freq);
        EXPECT_EQ(request.freq2, e.freq2);
        EXPECT_EQ(request.ht40, e.ht40);
        EXPECT_EQ(request.vht, e.vht);
        EXPECT_EQ(request.max_oper_chwidth, e.chwidth);
        // An SSID is counted bytes with no promised terminator, so the string is built from
        // pointer and length. Without the option the length of 0 gives an empty string.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(request.ssid), request.ssid_len),
                  e.ssid);
    }

    // The address must be complete and followed by a blank and a method. These texts lack the
    // blank, the method, part of the address and the whole address, and each fails with -1, not as
    // an invalid PIN.
    const char* malformed[] = {"02:00:00:00:00:0apbc", "02:00:00:00:00:0a", "02:00:00:00 pbc",
                               "pbc"};
    for (const char* text : malformed) {
        std::string argument = text;
        P2pConnectRequest request;
        EXPECT_EQ(ctrl_p2p_connect_parse(argument.data(), plain, &request), -1) << text;
    }
}

// Here the text is a list of whole words parted by runs of blanks, and a word the parser does not
// know fails the command, as ht40x, HT40 and auto do. The settings' defaults apply even to the
// bare word, and vht brings ht40 with it, from the text or from the settings.
TEST(CtrlP2pParse, GroupAddTokensAndWidths) {
    const P2pCommandSettings go_ht40 = settings_with(true, false);
    const P2pCommandSettings go_vht = settings_with(false, true);
    struct Case {
        // Passed to the parser directly as constant text, so unlike the find and connect loops
        // this one makes no writable copy.
        const char* argument; // nullptr: the bare word
        const P2pCommandSettings* settings;
        int result;
        bool persistent = false;
        int freq = 0, freq2 = 0;
        bool ht40 = false, vht = false;
        int chwidth = 0;
        int persistent_id = -1;
    };
    // Values follow the order of the fields above. A second frequency wins over a width option:
    // freq2=5775 with max_oper_chwidth=80 gives the 80+80 code, not 1. The client group 4 is
    // accepted here, and persistent=3 sets the id while the persistent flag stays false; only the
    // bare word sets that flag.
    const Case cases[] = {
        {nullptr, &plain, 0},
        {nullptr, &go_ht40, 0, false, 0, 0, true, false},
        {nullptr, &go_vht, 0, false, 0, 0, true, true},
        {"freq=2437 ht40", &plain, 0, false, 2437, 0, true, false},
        {"  freq=2437   vht ", &plain, 0, false, 2437, 0, true, true},
        {"persistent", &plain, 0, true},
        {"max_oper_chwidth=80", &plain, 0, false, 0, 0, false, false, 1},
        {"max_oper_chwidth=160", &plain, 0, false, 0, 0, false, false, 2},
        {"max_oper_chwidth=40", &plain, 0},
        {"max_oper_chwidth=60", &plain, -1},
        {"freq2=5775", &plain, 0, false, 0, 5775, false, false, P2P_CHWIDTH_80P80},
        {"freq2=5775 max_oper_chwidth=80", &plain, 0, false, 0, 5775, false, false,
         P2P_CHWIDTH_80P80},
        {"freq2=-5", &plain, -1},
        {"persistent=3", &plain, 0, false, 0, 0, false, false, 0, 3},
        {"persistent=4 freq=2412", &plain, 0, false, 2412, 0, false, false, 0, 4},
        {"persistent=5", &plain, -1}, // an ordinary network
        {"persistent=9", &plain, -1},
        {"persistent=", &plain, -1},
        {"freq=", &plain, -1},
        {"freq=2412MHz", &plain, -1},
        {"ht40x", &plain, -1},
        {"HT40", &plain, -1},
        {"auto", &plain, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text_or_none(c.argument));
        P2pGroupAddRequest request;
        ASSERT_EQ(ctrl_p2p_group_add_parse(c.argument, *c.settings, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.persistent, c.persistent);
        EXPECT_EQ(request.freq, c.freq);
        EXPECT_EQ(request.freq2, c.freq2);
        EXPECT_EQ(request.ht40, c.ht40);
        EXPECT_EQ(request.vht, c.vht);
        EXPECT_EQ(request.max_oper_chwidth, c.chwidth);
        EXPECT_EQ(request.persistent_id, c.persistent_id);
        // The parser must hand on the very pointer that the look-up returned, or nullptr when no
        // id was given, since the command chooses between its two group operations by this
        // pointer.
        EXPECT_EQ(request.persistent_group,
                  c.persistent_id < 0
                      ? nullptr
                      : find_stored_group(nullptr, c.persistent_id, StoredGroupNeed::Any));
    }
}

// An invitation has two forms. The persistent form names a stored group of either role and may
// leave out the peer; the group form names an interface and must have a peer. Text with neither
// prefix fails, even if it has a valid peer.
TEST(CtrlP2pParse, InviteForms) {
    const P2pCommandSettings go_vht = settings_with(false, true);
    struct Case {
        const char* argument;
        const P2pCommandSettings* settings;
        int result;
        P2pInviteKind kind = P2pInviteKind::Persistent;
        int network_id = -1;
        const char* peer = nullptr;
        int freq = 0, pref = 0, freq2 = 0;
        bool ht40 = false, vht = false;
        int chwidth = 0;
        // The expected name stops at the blank, so the peer option that follows it in the text
        // must not become part of it.
        const char* ifname = nullptr;
        const char* go_dev_addr = nullptr;
    };
    const Case cases[] = {
        {"persistent=3", &plain, 0, P2pInviteKind::Persistent, 3},
        {"persistent=4 peer=02:00:00:00:00:0a freq=2412 pref=2437 ht40", &plain, 0,
         P2pInviteKind::Persistent, 4, PEER, 2412, 2437, 0, true},
        {"persistent=4 vht max_oper_chwidth=160", &plain, 0, P2pInviteKind::Persistent, 4, nullptr,
         0, 0, 0, true, true, 2},
        {"persistent=4 freq2=5775", &plain, 0, P2pInviteKind::Persistent, 4, nullptr, 0, 0, 5775,
         false, false, P2P_CHWIDTH_80P80},
        {"persistent=4", &go_vht, 0, P2pInviteKind::Persistent, 4, nullptr, 0, 0, 0, true, true},
        {"persistent=5", &plain, -1},
        {"persistent=9", &plain, -1},
        {"persistent=4x", &plain, -1},
        {"persistent=4 peer=02:00:00", &plain, -1},
        {"persistent=4 freq=0", &plain, -1},
        {"persistent=4 pref=-1", &plain, -1},
        {"persistent=4 freq2=-1", &plain, -1},
        {"persistent=4 max_oper_chwidth=60", &plain, -1},
        {"group=p2p-wlan0-0 peer=02:00:00:00:00:0a", &plain, 0, P2pInviteKind::Group, -1, PEER, 0,
         0, 0, false, false, 0, "p2p-wlan0-0"},
        {"group=p2p-wlan0-0 peer=02:00:00:00:00:0a go_dev_addr=02:00:00:00:00:0b", &plain, 0,
         P2pInviteKind::Group, -1, PEER, 0, 0, 0, false, false, 0, "p2p-wlan0-0",
         "02:00:00:00:00:0b"},
        {"group=p2p-wlan0-0", &plain, -1},
        {"group=p2p-wlan0-0 peer=02:00:00:00:00", &plain, -1},
        {"group=p2p-wlan0-0 peer=02:00:00:00:00:0a go_dev_addr=x", &plain, -1},
        {"peer=02:00:00:00:00:0a", &plain, -1},
        {"", &plain, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        std::string argument = c.argument;
        P2pInviteCommand command;
        ASSERT_EQ(ctrl_p2p_invite_parse(argument.data(), *c.settings, &command), c.result);
        if (c.result != 0) continue;
        ASSERT_EQ(command.kind, c.kind);
        // The kind says which member of the command was filled in, so the group rows are checked
        // on their own and skip the checks for a stored group.
        if (c.kind == P2pInviteKind::Group) {
            const P2pInviteGroupRequest& group = command.group;
            EXPECT_EQ(text_or_none(group.ifname), c.ifname);
            EXPECT_EQ(bytes_at(group.peer), mac(c.peer));
            EXPECT_EQ(group.has_go_dev_addr, c.go_dev_addr != nullptr);
            EXPECT_EQ(bytes_at(group.go_dev_addr), mac(c.go_dev_addr));
            continue;
        }
        const P2pInviteRequest& request = command.persistent;
        EXPECT_EQ(request.network, find_stored_group(nullptr, c.network_id, StoredGroupNeed::Any));
        EXPECT_EQ(request.has_peer, c.peer != nullptr);
        EXPECT_EQ(bytes_at(request.peer), mac(c.peer));
        // None of the persistent rows carries a go_dev_addr option, so the flag has to be clear in
        // every one of them.
        EXPECT_FALSE(request.has_go_dev_addr);
        EXPECT_EQ(request.freq, c.freq);
        EXPECT_EQ(request.pref_freq, c.pref);
        EXPECT_EQ(request.freq2, c.freq2);
        EXPECT_EQ(request.ht40, c.ht40);
        EXPECT_EQ(request.vht, c.vht);
        EXPECT_EQ(request.max_oper_chwidth, c.chwidth);
    }
}

// These commands share the address form of six hex pairs with colons, but differ in what may come
// before and after it, so each gets a table of its own.
TEST(CtrlP2pParse, PeerAddressedCommands) {
    // Provision Discovery: the method text and its use.
    struct {
        // The method keeps the whole text after the address, so "keypad join" is expected back
        // complete, with the use read from it as well. When both words appear, join wins over
        // auto.
        const char* argument;
        int result;
        const char* method = nullptr;
        P2pProvDiscUse use = P2pProvDiscUse::GoNegotiation;
    } prov_disc[] = {
        {"02:00:00:00:00:0a display", 0, "display", P2pProvDiscUse::GoNegotiation},
        {"02:00:00:00:00:0a keypad join", 0, "keypad join", P2pProvDiscUse::Join},
        {"02:00:00:00:00:0a pbc auto", 0, "pbc auto", P2pProvDiscUse::Auto},
        {"02:00:00:00:00:0a pbc join auto", 0, "pbc join auto", P2pProvDiscUse::Join},
        {"02:00:00:00:00:0a", -1},
        {"02:00:00:00:00:0adisplay", -1},
        {"02:00:00:00 display", -1},
    };
    for (const auto& c : prov_disc) {
        SCOPED_TRACE(c.argument);
        std::string argument = c.argument;
        P2pProvDiscRequest request;
        ASSERT_EQ(ctrl_p2p_prov_disc_parse(argument.data(), &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(bytes_at(request.peer), mac(PEER));
        EXPECT_EQ(text_or_none(request.method), c.method);
        EXPECT_EQ(request.use, c.use);
    }

    struct {
        // FIRST must match exactly, so a trailing blank fails it. After a plain address further
        // text is allowed if a blank parts them, which is why "0a more" passes and "0ab" does not.
        const char* argument;
        int result;
        P2pPeerWhich which = P2pPeerWhich::First;
        const char* address = nullptr;
    } peer[] = {
        {"FIRST", 0, P2pPeerWhich::First, nullptr},
        {"NEXT-02:00:00:00:00:0a", 0, P2pPeerWhich::Next, PEER},
        {"02:00:00:00:00:0a", 0, P2pPeerWhich::Address, PEER},
        {"02:00:00:00:00:0a more", 0, P2pPeerWhich::Address, PEER},
        {"FIRST ", -1},
        {"NEXT-", -1},
        {"02:00:00:00:00:0ab", -1},
    };
    for (const auto& c : peer) {
        SCOPED_TRACE(c.argument);
        P2pPeerRequest request;
        ASSERT_EQ(ctrl_p2p_peer_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.which, c.which);
        EXPECT_EQ(bytes_at(request.address), mac(c.address));
    }

    struct {
        // The prefix "iface=" is what sets iface_addr; with a blank in place of the equals sign
        // the text is read as a malformed address.
        const char* argument;
        int result;
        bool iface_addr;
    } remove_client[] = {
        {"02:00:00:00:00:0a", 0, false},
        {"iface=02:00:00:00:00:0a", 0, true},
        {"iface=02:00", -1, false},
        {"iface 02:00:00:00:00:0a", -1, false},
    };
    for (const auto& c : remove_client) {
        SCOPED_TRACE(c.argument);
        P2pRemoveClientRequest request;
        ASSERT_EQ(ctrl_p2p_remove_client_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(bytes_at(request.address), mac(PEER));
        EXPECT_EQ(request.iface_addr, c.iface_addr);
    }

    // The bare address parser refuses a seventh pair, dashes in place of colons, and a null text.
    uint8_t address[6];
    EXPECT_EQ(ctrl_p2p_addr_parse(PEER, address), 0);
    EXPECT_EQ(bytes_at(address), mac(PEER));
    EXPECT_EQ(ctrl_p2p_addr_parse("02:00:00:00:00:0a:0b", address), -1);
    EXPECT_EQ(ctrl_p2p_addr_parse("02-00-00-00-00-0a", address), -1);
    EXPECT_EQ(ctrl_p2p_addr_parse(nullptr, address), -1);
}

// The commands differ in how they treat missing numbers: listen, presence and ext_listen accept a
// null argument and give zeros, while the offload command needs its four numbers.
TEST(CtrlP2pParse, TimingNumbers) {
    struct {
        const char* argument;
        int result;
        // Text that does not start with a number, such as "x", counts as no timeout and succeeds
        // with 0. Digits with a tail, as in "30s", and a number too large for an int fail.
        int timeout;
    } listen[] = {{nullptr, 0, 0}, {"30", 0, 30},  {"", 0, 0},
                  {"x", 0, 0},     {"30s", -1, 0}, {"99999999999", -1, 0}};
    for (const auto& c : listen) {
        // Starting from -1 shows that the parser really writes the result, as the rows without a
        // number expect 0.
        int timeout = -1;
        EXPECT_EQ(ctrl_p2p_listen_parse(c.argument, &timeout), c.result)
            << text_or_none(c.argument);
        if (c.result == 0) {
            EXPECT_EQ(timeout, c.timeout) << text_or_none(c.argument);
        }
    }

    struct {
        const char* argument;
        int result;
        // Either none, two or four numbers are valid. With two, the second pair is 0, so "100 200"
        // gives 100, 200, 0, 0; one, three or five numbers fail.
        std::vector<int> values = {};
    } presence[] = {
        {nullptr, 0, {0, 0, 0, 0}},
        {"", 0, {0, 0, 0, 0}},
        {"100 200", 0, {100, 200, 0, 0}},
        {"100 200 300 400", 0, {100, 200, 300, 400}},
        {"100", -1},
        {"100 200 300", -1},
        {"100 x", -1},
        {"1 2 3 4 5", -1},
    };
    for (const auto& c : presence) {
        SCOPED_TRACE(text_or_none(c.argument));
        P2pPresenceRequest request;
        ASSERT_EQ(ctrl_p2p_presence_req_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        // The extra parentheses keep the commas of the braced list from splitting the macro's
        // arguments.
        EXPECT_EQ((std::vector<int>{request.duration1, request.interval1, request.duration2,
                                    request.interval2}),
                  c.values);
    }

    struct {
        const char* argument;
        int result;
        // Both numbers or neither: a single one fails, and so does a third.
        int period = 0, interval = 0;
    } ext_listen[] = {
        {nullptr, 0, 0, 0}, {"100 1000", 0, 100, 1000}, {"100", -1}, {"100 1000 1", -1}};
    for (const auto& c : ext_listen) {
        SCOPED_TRACE(text_or_none(c.argument));
        P2pExtListenRequest request;
        ASSERT_EQ(ctrl_p2p_ext_listen_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.period, c.period);
        EXPECT_EQ(request.interval, c.interval);
    }

    struct {
        const char* argument;
        int result;
    } offload[] = {{"2412 100 1000 3", 0},
                   {"2412 100 1000", -1},
                   {"2412 100 1000 3 1", -1},
                   {"a b c d", -1},
                   {nullptr, -1}};
    for (const auto& c : offload) {
        P2pListenOffloadRequest request;
        EXPECT_EQ(ctrl_p2p_lo_start_parse(c.argument, &request), c.result)
            << text_or_none(c.argument);
        if (c.result == 0) {
            EXPECT_EQ(request.freq, 2412);
            EXPECT_EQ(request.period, 100);
            EXPECT_EQ(request.interval, 1000);
            EXPECT_EQ(request.count, 3);
        }
    }
}

// A set command is a field name, a blank and a value whose form depends on the field. The record
// has one field tag and separate members for the different forms, so the loop checks the tag first
// and then gathers the numbers that belong to it.
TEST(CtrlP2pParse, SetFields) {
    struct Case {
        const char* argument;
        int result;
        P2pSetField field = P2pSetField::Discoverability;
        int value = 0;
        // Record order can differ from text order: "listen_channel 36 115" gives {115, 36}, the
        // class before the channel. Without a class, as in "listen_channel 6", the class is 81.
        std::vector<int> numbers = {}; // the field's own numbers, in record order
        const char* text = nullptr;
    };
    // The noa count must lie from 0 to 255, and a count of 0 is valid only with no duration. In
    // client_apsd the four flags become bits from the lowest up, so 1,0,1,0 gives 1 + 4 = 5 and
    // 1,1,1,1 gives 15; text after the fourth flag is ignored.
    const Case cases[] = {
        {"discoverability 1", 0, P2pSetField::Discoverability, 1},
        {"managed 0", 0, P2pSetField::Managed, 0},
        {"listen_channel 6", 0, P2pSetField::ListenChannel, 0, {81, 6}},
        {"listen_channel 36 115", 0, P2pSetField::ListenChannel, 0, {115, 36}},
        {"listen_channel", -1},
        {"listen_channel six", -1},
        {"ssid_postfix -printer", 0, P2pSetField::SsidPostfix, 0, {}, "-printer"},
        {"ssid_postfix ", 0, P2pSetField::SsidPostfix, 0, {}, ""},
        {"noa 1,0,10", 0, P2pSetField::Noa, 0, {1, 0, 10}},
        {"noa 0,0,0", 0, P2pSetField::Noa, 0, {0, 0, 0}},
        {"noa 255,20,10", 0, P2pSetField::Noa, 0, {255, 20, 10}},
        {"noa 0,0,10", -1}, // a duration without a count
        {"noa 256,0,0", -1},
        {"noa 1,-1,0", -1},
        {"noa 1,0,-1", -1},
        {"noa 1,0", -1},
        {"noa 1;0;10", -1},
        {"ps 1", 0, P2pSetField::Ps, 1},
        {"oppps 1", 0, P2pSetField::Oppps, 1},
        {"ctwindow 10", 0, P2pSetField::Ctwindow, 10},
        {"disabled 1", 0, P2pSetField::Disabled, 1},
        {"disabled yes", -1},
        {"disabled", -1},
        {"conc_pref sta", 0, P2pSetField::ConcPref, P2P_CONC_PREF_STA},
        {"conc_pref p2p", 0, P2pSetField::ConcPref, P2P_CONC_PREF_P2P},
        {"conc_pref either", -1},
        {"force_long_sd 1", 0, P2pSetField::ForceLongSd, 1},
        {"peer_filter 02:00:00:00:00:0a", 0, P2pSetField::PeerFilter},
        {"peer_filter 02:00:00", -1},
        {"cross_connect 1", 0, P2pSetField::CrossConnect, 1},
        {"go_apsd disable", 0, P2pSetField::GoApsd, 0, {0, 0}},
        {"go_apsd 3", 0, P2pSetField::GoApsd, 0, {1, 3}},
        {"go_apsd on", -1},
        {"client_apsd disable", 0, P2pSetField::ClientApsd, 0, {0, 0}},
        {"client_apsd 1,0,1,0", 0, P2pSetField::ClientApsd, 0, {1, 5}},
        {"client_apsd 1,1,1,1 and more", 0, P2pSetField::ClientApsd, 0, {1, 15}},
        {"client_apsd 1,0,1", -1},
        {"disallow_freq 2412-2462,5180", 0, P2pSetField::DisallowFreq, 0, {}, "2412-2462,5180"},
        {"disc_int 1 3 -1", 0, P2pSetField::DiscInt, 0, {1, 3, -1}},
        {"disc_int 1 3", -1},
        {"per_sta_psk 1", 0, P2pSetField::PerStaPsk, 1},
        {"disable_ip_addr_req 1", 0, P2pSetField::DisableIpAddrReq, 1},
        {"listen_class 81", -1},
        {"", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        P2pSetRequest request;
        ASSERT_EQ(ctrl_p2p_set_parse(c.argument, &request), c.result);
        if (c.result != 0) continue;
        EXPECT_EQ(request.field, c.field);
        EXPECT_EQ(request.value, c.value);
        std::vector<int> numbers;
        // Fields without numbers of their own leave the list empty, which then has to equal the
        // empty list of their row. The peer filter is checked by its address instead.
        switch (c.field) {
        case P2pSetField::ListenChannel:
            numbers = {request.listen_class, request.listen_channel};
            break;
        case P2pSetField::Noa:
            numbers = {request.noa_count, request.noa_start, request.noa_duration};
            break;
        case P2pSetField::GoApsd:
        case P2pSetField::ClientApsd:
            numbers = {request.apsd_enabled, request.apsd};
            break;
        case P2pSetField::DiscInt:
            numbers = {request.disc_min, request.disc_max, request.disc_max_listen};
            break;
        case P2pSetField::PeerFilter:
            EXPECT_EQ(bytes_at(request.address), mac(PEER));
            break;
        default:
            break;
        }
        EXPECT_EQ(numbers, c.numbers);
        EXPECT_EQ(text_or_none(request.text), text_or_none(c.text));
        // Rows without text must be skipped, because strlen may not be given a null pointer.
        if (c.text) {
            EXPECT_EQ(request.text_length, strlen(c.text));
        }
    }
}

} // namespace

} // namespace ctrl_p2p_parse_test
