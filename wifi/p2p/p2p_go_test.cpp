/*
 * Runs a group owner's group through its life and checks what it tells the outside: the elements
 * for Beacon and Probe Response, the idle reports, the log lines and the answers to queries. The
 * GoGroup fixture owns engine and group and keeps the last elements handed over, which ParsedIes
 * reads back through the parser. Its beacon_given speaks of the latest update, so a false value
 * means that the Beacon kept its old elements. Tests that compare exact capability bits call
 * p2pgo_formation_done first, because a new group still carries the formation bit.
 */
#include "wifi/p2p/p2p_go.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/p2p/p2p_go_test_group.h"
#include "wifi/security/wps/attr/wsc_attrs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace p2p_go_test {

using namespace p2pgotest;
using p2ptest::attr;
using p2ptest::cat;
using p2ptest::p2p_ies;

namespace {

// Builds the exact line the group logs for a join, with the client's number as the last address
// byte. The flags p2p and client_info tell whether P2P attributes were found and whether a
// descriptor could be built from them.
std::string add_line(uint8_t n, int p2p, int client_info, unsigned count, unsigned limit) {
    char text[160];
    snprintf(text, sizeof text,
             "Add client 06:10:20:30:40:%02x to group (p2p=%d wfd=0 client_info=%d); "
             "num_members=%u/%u",
             n, p2p, client_info, count, limit);
    return text;
}

// Reduces Group Info to the last byte of each interface address, in the order received, so that a
// test can check both who is listed and in what order.
std::vector<uint8_t> info_clients(const ParsedIes& parsed) {
    std::vector<uint8_t> clients;
    for (size_t i = 0; i < parsed.info.num_clients; i++)
        clients.push_back(parsed.info.client[i].p2p_interface_addr[5]);
    return clients;
}

} // namespace

TEST(P2pGo, CreationFormationAndTeardown) {
    GoGroup go;
    ASSERT_NE(go.group, nullptr);
    // A new group has no clients, so creation itself reports idle once.
    EXPECT_EQ(go.idle, std::vector<int>{1});
    ASSERT_TRUE(go.beacon_given);
    ParsedIes beacon(go.beacon);
    ASSERT_EQ(beacon.result, 0);
    EXPECT_EQ(beacon.msg.capability[0], 0x25); // client discoverability is never offered
    // Owner bit 0x01 and formation bit 0x40 together. After p2pgo_formation_done below just the
    // owner bit is left, in both element sets.
    EXPECT_EQ(beacon.group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER | P2P_GROUP_CAPAB_GROUP_FORMATION);
    // The two element sets differ: the Beacon names the device by its ID alone, while the Probe
    // Response carries the full Device Info with the name.
    ASSERT_NE(beacon.msg.device_id, nullptr);
    EXPECT_EQ(memcmp(beacon.msg.device_id, OWN_DEV, 6), 0);
    EXPECT_EQ(beacon.msg.p2p_device_info, nullptr);

    ParsedIes probe(go.probe_resp);
    ASSERT_EQ(probe.result, 0);
    EXPECT_STREQ(probe.msg.device_name, "Office Printer");
    EXPECT_EQ(probe.msg.group_info, nullptr); // no members, no Group Info

    p2pgo_formation_done(go.group);
    ASSERT_TRUE(go.beacon_given);
    EXPECT_EQ(ParsedIes(go.beacon).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    // Both calls must accept a null group, so that callers need no check of their own.
    p2pgo_formation_done(nullptr);
    p2pgo_group_free(nullptr);
}

TEST(P2pGo, EngineKeepsGroupsInCreationOrder) {
    GoGroup go;
    P2pGroup* second = p2pgo_group_new(&go.engine, go.config(5, 0));
    P2pGroup* third = p2pgo_group_new(&go.engine, go.config(5, 0));
    ASSERT_EQ(go.engine.num_groups, 3u);
    // Frees the middle one of three: the later group has to move up, leaving no hole and keeping
    // the order.
    p2pgo_group_free(second);
    ASSERT_EQ(go.engine.num_groups, 2u);
    EXPECT_EQ(go.engine.groups[0], go.group);
    EXPECT_EQ(go.engine.groups[1], third);
    p2pgo_group_free(third);
    EXPECT_EQ(go.engine.num_groups, 1u);
}

// Each setting adds its own bit to the owner's 0x01: persistent 0x02, reconnect 0x20, traffic
// within the group 0x08, cross connection 0x10, address allocation 0x80. The last row has them
// all: 0x01 + 0x02 + 0x20 + 0x08 + 0x10 + 0x80 = 0xbb.
TEST(P2pGo, GroupCapabilityBits) {
    struct {
        int persistent;
        unsigned intra_bss;
        int cross_connect;
        int ip_alloc;
        uint8_t expected;
    } cases[] = {
        {0, 0, 0, 0, 0x01},
        {1, 0, 0, 0, 0x03},
        {2, 0, 0, 0, 0x23},
        {0, 1, 0, 0, 0x09},
        {0, 0, 1, 0, 0x11},
        {0, 0, 0, 1, 0x81},
        {2, 1, 1, 1, 0xbb},
    };
    for (const auto& c : cases) {
        GoGroup go(5, c.persistent);
        go.cfg.p2p_intra_bss = c.intra_bss;
        go.engine.cross_connect = c.cross_connect;
        go.group->cfg->ip_addr_alloc = c.ip_alloc;
        // The settings above were changed after the group had built its first elements. Ending the
        // formation makes it build them anew, and also takes the formation bit out of the
        // comparison.
        p2pgo_formation_done(go.group);
        EXPECT_EQ(ParsedIes(go.beacon).group_capab(), c.expected) << "persistent " << c.persistent;
        EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), c.expected) << "persistent " << c.persistent;
    }
}

// With room for two clients the second join sets the group limit in both element sets; a
// third does not rebuild the Beacon; the departure that brings the count to one clears it.
TEST(P2pGo, GroupLimitFollowsMembership) {
    GoGroup go(2);
    p2pgo_formation_done(go.group);
    const uint8_t limited = P2P_GROUP_CAPAB_GROUP_OWNER | P2P_GROUP_CAPAB_GROUP_LIMIT;

    // One client of two is below the limit, so the Beacon stays. The first member turns idle from
    // 1 to 0.
    ASSERT_EQ(go.join(1, client_ies(1, "phone-1")), 0);
    EXPECT_FALSE(go.beacon_given);
    EXPECT_EQ(go.idle, (std::vector<int>{1, 0}));
    ASSERT_EQ(go.join(2, client_ies(2, "phone-2")), 0);
    ASSERT_TRUE(go.beacon_given);
    EXPECT_EQ(ParsedIes(go.beacon).group_capab(), limited);
    EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), limited);
    EXPECT_EQ(p2pgo_is_full(go.group), 1);

    // The limit is announced, not enforced: a third client is still taken in. Whoever admits
    // stations has to ask p2pgo_is_full first.
    ASSERT_EQ(go.join(3, client_ies(3, "phone-3")), 0);
    EXPECT_FALSE(go.beacon_given);
    EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), limited);
    // From three to two members the group is still at its limit, so the bit does not change and
    // the Beacon needs no rebuild.
    go.leave(3);
    EXPECT_FALSE(go.beacon_given);
    go.leave(2);
    ASSERT_TRUE(go.beacon_given);
    EXPECT_EQ(ParsedIes(go.beacon).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    EXPECT_TRUE(go.logged("Remove client 06:10:20:30:40:02 from group; num_members=1/2"));
    go.leave(1);
    EXPECT_EQ(go.idle, (std::vector<int>{1, 0, 1}));
    // Remembers the count of updates, since a departure that removes nobody must not push new
    // elements.
    int updates = go.updates;
    go.leave(9); // unknown: nothing
    EXPECT_EQ(go.updates, updates);
}

TEST(P2pGo, ReassociationKeepsOneRecord) {
    GoGroup go;
    go.join(1, client_ies(1, "phone"));
    go.join(1, client_ies(1, "phone renamed"));
    EXPECT_EQ(p2pgo_member_count(go.group), 1u);
    EXPECT_TRUE(go.logged(add_line(1, 1, 1, 1, 5)));
    // Both joins log one member of five. Had the second added a record instead of replacing the
    // first, its line would show two.
    EXPECT_EQ(std::count(go.lines.begin(), go.lines.end(), add_line(1, 1, 1, 1, 5)), 2);
    ParsedIes probe(go.probe_resp);
    ASSERT_EQ(probe.info_result, 0);
    ASSERT_EQ(probe.info.num_clients, 1u);
    // The name in the parsed entry is read by its length, with no reliance on a closing zero. It
    // must be the one from the second association.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(probe.info.client[0].dev_name),
                          probe.info.client[0].dev_name_len),
              "phone renamed");
}

TEST(P2pGo, StationWithoutP2pIsMemberWithoutDescriptor) {
    GoGroup go;
    // An SSID element with "net1" and a supported rates element with one rate; no P2P element is
    // among them.
    const Bytes legacy = {0, 4, 'n', 'e', 't', '1', 1, 1, 0x82};
    ASSERT_EQ(go.join(7, legacy), 0);
    EXPECT_TRUE(go.logged(add_line(7, 0, 0, 1, 5)));
    EXPECT_EQ(p2pgo_member_count(go.group), 1u);
    // The member exists, but its device address was never learned, which the query reports as null
    // instead of six zero bytes.
    EXPECT_EQ(p2pgo_member_dev_addr(go.group, client_iface(7).data()), nullptr);
    ParsedIes probe(go.probe_resp);
    ASSERT_NE(probe.msg.group_info, nullptr); // a Group Info without descriptors
    EXPECT_EQ(probe.msg.group_info_len, 0u);
    // A station without P2P still counts as a client, so the group is no longer idle.
    EXPECT_EQ(go.idle, (std::vector<int>{1, 0}));
}

// Group Info holds the newest descriptors that fit the 500-byte attribute buffer, in P2P
// elements of at most 255 bytes, and reads back through the parser.
TEST(P2pGo, GroupInfoKeepsNewestThatFit) {
    GoGroup go(50);
    const std::string long_name(32, 'n');
    for (uint8_t n = 1; n <= 12; n++) ASSERT_EQ(go.join(n, client_ies(n, long_name, 2)), 0);
    // Has to hold before the walk below, which trusts the length bytes to find the next element.
    ASSERT_TRUE(elements_well_formed(go.probe_resp));
    // Steps over the two header bytes and the payload of one element to the next.
    for (size_t pos = 0; pos < go.probe_resp.size(); pos += 2 + go.probe_resp[pos + 1])
        EXPECT_LE(go.probe_resp[pos + 1], 255);
    ParsedIes probe(go.probe_resp);
    ASSERT_EQ(probe.result, 0);
    ASSERT_EQ(probe.info_result, 0);
    // Each descriptor is 74 bytes; capability, Device Info and the header leave room for 5.
    EXPECT_EQ(info_clients(probe), (std::vector<uint8_t>{12, 11, 10, 9, 8}));
    // The remaining checks show that a descriptor cut from the association request comes through
    // with its fields intact, not just its address.
    const P2pGroupInfoEntry& newest = probe.info.client[0];
    EXPECT_EQ(memcmp(newest.p2p_device_addr, client_dev(12).data(), 6), 0);
    EXPECT_EQ(newest.dev_capab, 0x27);
    EXPECT_EQ(newest.config_methods, 0x0188);
    EXPECT_EQ(newest.num_sec_dev_types, 2);
    EXPECT_EQ(newest.dev_name_len, 32u);
    // Measured on the attributes joined from all P2P elements, as the limit concerns the
    // attributes and not the element headers between them.
    EXPECT_LE(probe.msg.p2p_attributes->used, 500u);
}

// However many members there are, the 500 bytes bound Group Info far below the 50 descriptors
// a receiver accepts: sixty members with the smallest descriptors still give one that parses.
TEST(P2pGo, GroupInfoOfManySmallMembersParses) {
    GoGroup go(100);
    // An empty name gives the smallest descriptor: 25 bytes up to the list of secondary types,
    // none in the list, and the 4-byte header of the name, 29 in all.
    for (uint8_t n = 1; n <= 60; n++) ASSERT_EQ(go.join(n, client_ies(n, "")), 0);
    ParsedIes probe(go.probe_resp);
    ASSERT_EQ(probe.info_result, 0);
    // Fifteen of them take 435 bytes. The newest is client 60 and the fifteenth is 46, which the
    // two lines below check.
    EXPECT_EQ(probe.info.num_clients, 15u); // 29 bytes each
    EXPECT_EQ(probe.info.client[0].p2p_interface_addr[5], 60);
    EXPECT_EQ(probe.info.client[14].p2p_interface_addr[5], 46);
}

// A client whose descriptor would pass 255 bytes is left out of Group Info: its length byte
// would wrap and corrupt the attribute for every peer.
TEST(P2pGo, OversizedDescriptorLeftOut) {
    GoGroup go;
    go.join(1, client_ies(1, "small"));
    // 27 secondary types and a 12-byte name: a Device Info of 249 bytes, a descriptor of 257.
    ASSERT_EQ(go.join(2, client_ies(2, "twelve bytes", 27)), 0);
    // p2p=1 with client_info=0: the attributes were read, but no descriptor was kept. The length
    // byte does not count itself, so 25 + 27 * 8 + 4 + 12 = 257 bytes would need the value 256,
    // one more than it can hold.
    EXPECT_TRUE(go.logged(add_line(2, 1, 0, 2, 5)));
    // Its device address is still known to the access point.
    const uint8_t* dev = p2pgo_member_dev_addr(go.group, client_iface(2).data());
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(memcmp(dev, client_dev(2).data(), 6), 0);
    // One byte less in the name gives 256 bytes and the length value 255, the largest possible.
    go.join(3, client_ies(3, "eleven byte", 27)); // a descriptor of 256 bytes: just fits
    ParsedIes probe(go.probe_resp);
    ASSERT_EQ(probe.info_result, 0);
    // Client 2 is missing while its neighbours on both sides are listed, so leaving it out did not
    // end or damage the list.
    EXPECT_EQ(info_clients(probe), (std::vector<uint8_t>{3, 1}));
}

// Malformed P2P elements in an association request change nothing for the other members,
// and the group keeps serving: a member without descriptor at the worst.
TEST(P2pGo, MalformedAssociationElementsChangeNothing) {
    GoGroup go(200);
    go.join(1, client_ies(1, "good"));
    // The Probe Response with client 1 alone. After each bad client has come and gone, the
    // elements must equal this byte for byte.
    const Bytes expected = go.probe_resp;
    const Bytes good = client_attrs(2, "phone");

    // Attributes with the length each is tried around. Every one is appended to good attributes
    // one byte short, exact and one byte long. The smallest length is 1, so one less is still a
    // valid size.
    struct Minimum {
        uint8_t id;
        size_t length;
    } minimums[] = {{P2P_ATTR_STATUS, 1}, {P2P_ATTR_MINOR_REASON_CODE, 1}, {P2P_ATTR_CAPABILITY, 2},
                    {P2P_ATTR_DEVICE_ID, 6}, {P2P_ATTR_GROUP_OWNER_INTENT, 1},
                    {P2P_ATTR_CONFIGURATION_TIMEOUT, 2}, {P2P_ATTR_LISTEN_CHANNEL, 5},
                    {P2P_ATTR_GROUP_BSSID, 6}, {P2P_ATTR_EXT_LISTEN_TIMING, 4},
                    {P2P_ATTR_INTENDED_INTERFACE_ADDR, 6}, {P2P_ATTR_MANAGEABILITY, 1},
                    {P2P_ATTR_CHANNEL_LIST, 3}, {P2P_ATTR_NOTICE_OF_ABSENCE, 2},
                    {P2P_ATTR_DEVICE_INFO, 21}, {P2P_ATTR_GROUP_ID, 6},
                    {P2P_ATTR_OPERATING_CHANNEL, 5}, {P2P_ATTR_INVITATION_FLAGS, 1},
                    {P2P_ATTR_OOB_GO_NEG_CHANNEL, 6}, {P2P_ATTR_SERVICE_HASH, 6},
                    {P2P_ATTR_CONNECTION_CAPABILITY, 1}, {P2P_ATTR_ADVERTISEMENT_ID, 10},
                    {P2P_ATTR_SESSION_ID, 10}, {P2P_ATTR_PERSISTENT_GROUP, 6}};
    std::vector<Bytes> streams;
    for (const Minimum& m : minimums)
        for (size_t length : {m.length - 1, m.length, m.length + 1})
            streams.push_back(cat({good, attr(m.id, p2ptest::filled(length, 0x01))}));
    // Good attributes cut after every possible byte, from nothing up to one byte short of the
    // whole.
    for (size_t cut = 0; cut < good.size(); cut++)
        streams.push_back(Bytes(good.begin(), good.begin() + long(cut)));
    Bytes past_end = cat({good, attr(P2P_ATTR_GROUP_INFO, p2ptest::client_descriptor(4, "x"))});
    // An attribute starts with its ID and a two-byte length, so offset 3 is the first byte of the
    // payload, here the length byte of the descriptor.
    past_end[good.size() + 3] = 0x40; // a descriptor claiming more than it has
    streams.push_back(past_end);
    Bytes header_past_end = cat({good, attr(P2P_ATTR_GROUP_INFO, {})});
    // Offset 1 is the low byte of the attribute's length: it claims 48 bytes where none follow.
    header_past_end[good.size() + 1] = 0x30; // the attribute runs past the stream
    streams.push_back(header_past_end);

    // Client numbers run from 10 to 250 and start over, so they never meet client 1, whose record
    // has to stay.
    uint8_t n = 10;
    for (const Bytes& stream : streams) {
        // The P2P elements sit between an ordinary SSID and rates element, as in a real request,
        // so the group has to pick them out.
        Bytes ies = cat({{0, 3, 'a', 'b', 'c'}, p2p_ies(stream), {1, 1, 0x82}});
        // Joining must succeed whatever the stream holds: bad P2P data costs the client its
        // descriptor, not its membership.
        ASSERT_EQ(go.join(n, ies), 0);
        go.leave(n);
        ASSERT_EQ(go.probe_resp, expected) << "stream of " << stream.size() << " bytes";
        n = uint8_t(n == 250 ? 10 : n + 1);
    }
    // Elements cut anywhere.
    Bytes whole = client_ies(3, "phone");
    // Here the cut also goes through the element headers, where the loop above kept the elements
    // whole and damaged the attributes inside. It starts with an empty request.
    for (size_t cut = 0; cut < whole.size(); cut++) {
        ASSERT_EQ(go.join(3, Bytes(whole.begin(), whole.begin() + long(cut))), 0);
        go.leave(3);
        ASSERT_EQ(go.probe_resp, expected) << "cut at " << cut;
    }
    EXPECT_EQ(p2pgo_member_count(go.group), 1u);
}

TEST(P2pGo, AssociationResponseElement) {
    GoGroup go;
    ByteBufferPtr success(p2pgo_assoc_resp_ie(go.group, 0));
    ASSERT_NE(success, nullptr);
    // Status 0 adds no attribute: the element has length 4, just the three OUI bytes and the P2P
    // type 0x09.
    EXPECT_EQ(Bytes(success->data, success->data + success->used),
              (Bytes{0xdd, 0x04, 0x50, 0x6f, 0x9a, 0x09}));

    ByteBuffer* table[P2P_VENDOR_ELEM_SLOTS] = {};
    ByteBufferPtr vendor(bytebuf_from_bytes("\xdd\x04\x00\x11\x22\x01", 6));
    // Slot 12 holds the vendor elements for association responses; they go in front of the P2P
    // element.
    table[12] = vendor.get();
    go.engine.vendor_elem = table;
    // A status other than 0 is told to the client in a Status attribute: ID 0, length 1 in two
    // bytes with the low one first, value 3. These 4 bytes raise the element's length from 4 to 8.
    ByteBufferPtr limit(p2pgo_assoc_resp_ie(go.group, 3));
    ASSERT_NE(limit, nullptr);
    EXPECT_EQ(Bytes(limit->data, limit->data + limit->used),
              (Bytes{0xdd, 0x04, 0x00, 0x11, 0x22, 0x01, 0xdd, 0x08, 0x50, 0x6f, 0x9a, 0x09, 0, 1, 0, 3}));
    // Without a group there is no element to add, so the result is null and not an empty buffer.
    EXPECT_EQ(p2pgo_assoc_resp_ie(nullptr, 0), nullptr);
}

TEST(P2pGo, VendorElementsPrecedeP2pElements) {
    GoGroup go;
    ByteBuffer* table[P2P_VENDOR_ELEM_SLOTS] = {};
    ByteBufferPtr probe_vendor(bytebuf_from_bytes("\xdd\x05\x00\x11\x22\x02\x07", 7));
    ByteBufferPtr beacon_vendor(bytebuf_from_bytes("\xdd\x04\x00\x11\x22\x03", 6));
    // Slot 2 belongs to the Probe Response and slot 3 to the Beacon. The elements differ in
    // content and size, so a mix-up would show.
    table[2] = probe_vendor.get();
    table[3] = beacon_vendor.get();
    go.engine.vendor_elem = table;
    // The table was set after the group had been made, so a rebuild is needed to bring its
    // elements in.
    p2pgo_formation_done(go.group);
    ASSERT_TRUE(go.beacon_given);
    EXPECT_EQ(Bytes(go.probe_resp.begin(), go.probe_resp.begin() + 7),
              Bytes(probe_vendor->data, probe_vendor->data + 7));
    EXPECT_EQ(Bytes(go.beacon.begin(), go.beacon.begin() + 6),
              Bytes(beacon_vendor->data, beacon_vendor->data + 6));
    // The P2P elements must still be found by the parser behind the vendor's.
    EXPECT_EQ(ParsedIes(go.probe_resp).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    EXPECT_EQ(ParsedIes(go.beacon).group_capab(), P2P_GROUP_CAPAB_GROUP_OWNER);
    // The table and its buffers are destroyed before go, which was declared earlier, so the
    // engine's pointer is cleared while they still exist.
    go.engine.vendor_elem = nullptr;
}

TEST(P2pGo, DeviceTypeFilter) {
    GoGroup go;
    go.join(1, client_ies(1, "camera", 0, 10)); // primary category 10
    go.join(2, client_ies(2, "phone", 1, 10));  // secondary type of category 3
    // Packs each requested type into its own attribute 0x106a: a 4-byte header and the 8-byte
    // type, 12 bytes in all.
    auto req = [](std::initializer_list<Bytes> types) {
        Bytes wps;
        for (const Bytes& type : types) wps = cat({wps, p2ptest::wps_attr(0x106a, type)});
        return wps;
    };
    const Bytes display_only = {0x00, 0x07, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x01};
    // A type is a two-byte category, a four-byte OUI with its type, and a two-byte subcategory.
    // With zeros after the category it asks for the whole category, so category 10 finds the
    // camera, while the same category with subcategory 5 finds nobody. Requests that name no type
    // or cannot be parsed are let through.
    struct {
        const char* what;
        Bytes wps;
        int expected;
    } cases[] = {
        {"no requested type", p2ptest::wps_attr(0x1008, {0x01, 0x88}), 1},
        {"unparsable", {0x10, 0x6a, 0x00}, 1},
        {"own primary", req({Bytes(OWN_TYPE, OWN_TYPE + 8)}), 1},
        {"category 10 wildcard", req({{0x00, 0x0a, 0, 0, 0, 0, 0, 0}}), 1},
        {"category 10 with OUI", req({{0x00, 0x0a, 0x00, 0x50, 0xF2, 0x04, 0x00, 0x05}}), 0},
        {"category 7", req({display_only}), 0},
        {"one of two", req({display_only, {0x00, 0x0a, 0, 0, 0, 0, 0, 0}}), 1},
    };
    for (const auto& c : cases) {
        ByteBufferPtr wps(bytebuf_from_bytes(c.wps.data(), c.wps.size()));
        EXPECT_EQ(p2pgo_match_dev_type(go.group, wps.get()), c.expected) << c.what;
    }

    // A member's secondary types count only when its descriptor holds them all.
    go.leave(1);
    // The 12 is the size of a single requested type attribute. Nobody has category 11 yet, so the
    // first answer is 0.
    ByteBufferPtr wps(bytebuf_from_bytes(req({{0x00, 0x0b, 0, 0, 0, 0, 0, 0}}).data(), 12));
    EXPECT_EQ(p2pgo_match_dev_type(go.group, wps.get()), 0);
    // With client 1 gone, the head of the list is client 2, which has one secondary type. Its
    // descriptor is now changed in place.
    ByteBuffer* descriptor = go.group->members->client_info;
    // Offsets 25 and 26 are the category of the first secondary type, high byte first.
    descriptor->data[25] = 0x00;
    descriptor->data[26] = 0x0b; // the secondary type becomes category 11
    EXPECT_EQ(p2pgo_match_dev_type(go.group, wps.get()), 1);
    // Nine types would need 25 + 9 * 8 = 97 bytes, more than the descriptor has. The matching
    // first entry must not count then.
    descriptor->data[24] = 9; // announces nine: the member no longer matches
    EXPECT_EQ(p2pgo_match_dev_type(go.group, wps.get()), 0);
    // One byte below the minimum of 25. The primary type of category 10 is still in memory, so the
    // request for category 10 would match if the length were not checked first.
    descriptor->used = 24; // too short for any type
    descriptor->data[24] = 0;
    ByteBufferPtr camera(bytebuf_from_bytes(req({{0x00, 0x0a, 0, 0, 0, 0, 0, 0}}).data(), 12));
    EXPECT_EQ(p2pgo_match_dev_type(go.group, camera.get()), 0);
}

TEST(P2pGo, DeviceIdFilter) {
    GoGroup go;
    go.join(1, client_ies(1, "phone"));
    // The filter goes by device address: the owner's and a member's match, a member's interface
    // address does not. The unparsable row announces 6 bytes and brings one; like a request
    // without a Device ID it is let through.
    struct {
        const char* what;
        Bytes attrs;
        int expected;
    } cases[] = {
        {"no Device ID", attr(P2P_ATTR_CAPABILITY, {0x25, 0}), 1},
        {"unparsable", {P2P_ATTR_DEVICE_ID, 6, 0, 1}, 1},
        {"own device", attr(P2P_ATTR_DEVICE_ID, Bytes(OWN_DEV, OWN_DEV + 6)), 1},
        {"member", attr(P2P_ATTR_DEVICE_ID, client_dev(1)), 1},
        {"member's interface", attr(P2P_ATTR_DEVICE_ID, client_iface(1)), 0},
        {"stranger", attr(P2P_ATTR_DEVICE_ID, client_dev(9)), 0},
    };
    for (const auto& c : cases) {
        ByteBufferPtr p2p(bytebuf_from_bytes(c.attrs.data(), c.attrs.size()));
        EXPECT_EQ(p2pgo_match_dev_id(go.group, p2p.get()), c.expected) << c.what;
    }
}

TEST(P2pGo, MemberQueries) {
    GoGroup go(2);
    go.join(1, client_ies(1, "phone"));
    // An SSID element and nothing else: this member has no known device address.
    go.join(2, Bytes{0, 1, 'x'});
    const uint8_t* iface = p2pgo_member_iface_addr(go.group, client_dev(1).data());
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(memcmp(iface, client_iface(1).data(), 6), 0);
    // Client 2 is in the group, but it cannot be found by an address it never gave.
    EXPECT_EQ(p2pgo_member_iface_addr(go.group, client_dev(2).data()), nullptr);
    EXPECT_EQ(p2pgo_member_iface_addr(nullptr, client_dev(1).data()), nullptr);
    EXPECT_EQ(p2pgo_is_member(go.group, client_dev(1).data()), 1);
    // Membership is asked by device address; the interface address of the same client is not
    // accepted in its place.
    EXPECT_EQ(p2pgo_is_member(go.group, client_iface(1).data()), 0);
    // The peer table asks the engine, which asks every group: members do not expire.
    ASSERT_NE(go.engine.is_group_member, nullptr);
    EXPECT_EQ(go.engine.is_group_member(&go.engine, client_dev(1).data()), 1);
    EXPECT_EQ(go.engine.is_group_member(&go.engine, client_dev(9).data()), 0);
    // Members without P2P count too, and with two of two the group is full.
    EXPECT_EQ(p2pgo_member_count(go.group), 2u);
    EXPECT_EQ(p2pgo_member_count(nullptr), 0u);
    EXPECT_EQ(p2pgo_is_full(go.group), 1);
    EXPECT_EQ(p2pgo_is_full(nullptr), 1);
    go.leave(2);
    EXPECT_EQ(p2pgo_is_full(go.group), 0);
    EXPECT_EQ(memcmp(p2pgo_iface_addr(go.group), GROUP_BSSID, 6), 0);
    EXPECT_EQ(p2pgo_client_joined(nullptr, client_iface(1).data(), nullptr, 0), -1);

    // A Group ID is the owner's device address followed by the SSID, here 6 + 17 = 23 bytes.
    Bytes id = cat({Bytes(OWN_DEV, OWN_DEV + 6), p2ptest::text("DIRECT-ab-Printer")});
    EXPECT_EQ(p2pgo_match_group_id(go.group, id.data(), id.size()), 1);
    // One byte short: rejected by the length, although all the bytes given are right.
    EXPECT_EQ(p2pgo_match_group_id(go.group, id.data(), id.size() - 1), 0);
    // Changes one bit of the device address while length and SSID stay right, so the address
    // comparison alone has to refuse.
    id[0] ^= 1;
    EXPECT_EQ(p2pgo_match_group_id(go.group, id.data(), id.size()), 0);
}

TEST(P2pGo, CommonFrequencies) {
    GoGroup go;
    // Makes a list with one operating class, 81, holding the given 2.4 GHz channels.
    auto channels = [](std::initializer_list<uint8_t> list) {
        P2pChannels result{};
        result.reg_classes = 1;
        result.reg_class[0].reg_class = 81;
        for (uint8_t channel : list) result.reg_class[0].channel[result.reg_class[0].channels++] = channel;
        return result;
    };
    go.cfg.channels = channels({1, 6, 11});
    go.join(1, client_ies(1, "phone"));
    go.join(2, client_ies(2, "laptop"));
    go.join(3, Bytes{0, 1, 'x'}); // no peer entry: does not narrow
    // The phone shares channels 1 and 6 with the owner's 1, 6 and 11. It is the one member that
    // narrows the result.
    p2pcore_peer_find(&go.engine, client_dev(1).data())->channels = channels({1, 6});
    P2pPeer* laptop = p2pcore_peer_find(&go.engine, client_dev(2).data());
    ASSERT_NE(laptop, nullptr);
    laptop->channels = P2pChannels{}; // no list: does not narrow

    // Filled with -1 to show that the places after the result are really cleared to 0.
    int freqs[4] = {-1, -1, -1, -1};
    unsigned int count = 4;
    ASSERT_EQ(p2pgo_common_freqs(go.group, freqs, &count), 0);
    EXPECT_EQ(count, 2u);
    // Channels 1 and 6 are 2412 and 2437 MHz.
    EXPECT_EQ(std::vector<int>(freqs, freqs + 4), (std::vector<int>{2412, 2437, 0, 0}));
    // With room for one the list is cut to its first frequency, which still arrives although the
    // conversion needs a place for its closing 0.
    count = 1;
    ASSERT_EQ(p2pgo_common_freqs(go.group, freqs, &count), 0);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(freqs[0], 2412);
    EXPECT_EQ(p2pgo_common_freqs(go.group, nullptr, &count), -1);
    EXPECT_EQ(p2pgo_common_freqs(nullptr, freqs, &count), -1);
    EXPECT_TRUE(go.logged("Group common channels: 81:1,6"));
}

TEST(P2pGo, PresenceRequestStatus) {
    GoGroup go;
    go.join(1, client_ies(1, "phone"));
    go.join(2, Bytes{0, 1, 'x'}); // a member without descriptor
    // Static because a lambda passed as a plain function pointer cannot capture; it reaches the
    // value this way.
    static int noa_result;
    go.cfg.get_noa = [](void*, const uint8_t* interface_addr, uint8_t*, size_t size) {
        // The real result is returned only when the call asks for this group's BSSID and offers
        // the 50-byte buffer. Otherwise -9 comes back, and rows such as 13 would then miss their
        // expected status.
        return memcmp(interface_addr, GROUP_BSSID, 6) == 0 && size == 50 ? noa_result : -9;
    };
    // A result above 0 is the length of an advertised schedule. 13 bytes mean that one is running,
    // so the request is refused with 5; with 0 nothing is advertised and it is granted.
    struct {
        int noa_result;
        uint8_t expected;
        const char* line;
    } cases[] = {
        {0, 0, "No NoA being advertized"},
        {13, 5, nullptr},
        {-1, 5, "Failed to fetch current NoA"},
        {-2, 0, "Failed to fetch current NoA"},
    };
    const Bytes noa = {0, 0};
    for (const auto& c : cases) {
        noa_result = c.noa_result;
        // Emptied for each row, because two rows expect the same line and the earlier one must not
        // satisfy the later.
        go.lines.clear();
        EXPECT_EQ(p2pgo_presence_req_status(go.group, client_iface(1).data(), noa.data(), noa.size()),
                  c.expected)
            << c.noa_result;
        if (c.line) {
            EXPECT_TRUE(go.logged(c.line)) << c.noa_result;
        }
    }
    go.lines.clear();
    // Refused before the schedule is asked for, first for a stranger and then for a member without
    // a descriptor.
    EXPECT_EQ(p2pgo_presence_req_status(go.group, client_iface(9).data(), nullptr, 0), 5);
    EXPECT_TRUE(go.logged("Client was not in this group"));
    EXPECT_EQ(p2pgo_presence_req_status(go.group, client_iface(2).data(), nullptr, 0), 5);
    // Without the callback the schedule cannot be known, which counts as a failed fetch and
    // refuses the request.
    go.cfg.get_noa = nullptr;
    EXPECT_EQ(p2pgo_presence_req_status(go.group, client_iface(1).data(), nullptr, 0), 5);
}

// The request goes to the member's interface address from the group's; when the driver does
// not take it the caller learns so at once, so that the requester is answered with status 5.
TEST(P2pGo, GoDiscoverabilityRequest) {
    GoGroup go;
    go.join(1, client_ies(1, "phone"));
    // Device capability 0x25 instead of the usual 0x27: the missing 0x02 is client
    // discoverability, so this client cannot be asked to listen.
    go.join(2, p2ptest::p2p_ies(client_attrs(2, "sleepy", 0, 3, 0x25)));
    struct Sent {
        unsigned int freq;
        Bytes dst, src, bssid, body;
        unsigned int wait;
    };
    // Static for the same reason as any state a plain function pointer must reach. It outlives one
    // run of the test, so it is reset before use.
    static std::vector<Sent> sent;
    static int send_result;
    sent.clear();
    send_result = 0;
    go.cfg.send_action = [](void*, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                            const uint8_t* bssid, const uint8_t* body, size_t length,
                            unsigned int wait) {
        // Copies the addresses and the body, since the request buffer is released as soon as the
        // sending function returns.
        sent.push_back({freq, Bytes(dst, dst + 6), Bytes(src, src + 6), Bytes(bssid, bssid + 6),
                        Bytes(body, body + length), wait});
        return send_result;
    };
    const Bytes requester = client_dev(7);
    ASSERT_EQ(p2pgo_go_disc_req_send(go.group, client_dev(1).data(), requester.data(), 2437), 0);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].freq, 2437u);
    // The caller names the client by its device address, but the frame has to go to the interface
    // address it uses in the group.
    EXPECT_EQ(sent[0].dst, client_iface(1));
    EXPECT_EQ(sent[0].src, Bytes(GROUP_BSSID, GROUP_BSSID + 6));
    EXPECT_EQ(sent[0].bssid, Bytes(GROUP_BSSID, GROUP_BSSID + 6));
    // A P2P Action frame without attributes: category 127, the OUI with type 0x09, subtype 3 and
    // dialog token 0.
    EXPECT_EQ(sent[0].body, (Bytes{127, 0x50, 0x6f, 0x9a, 0x09, 3, 0}));
    EXPECT_EQ(sent[0].wait, 200u);
    // Set before the frame is handed over, so that the engine can tell which request a later
    // transmit status belongs to.
    EXPECT_EQ(go.engine.pending_action_state, 12);
    EXPECT_TRUE(go.logged("Schedule GO Discoverability Request to be sent to 02:10:20:30:40:01"));

    EXPECT_EQ(p2pgo_go_disc_req_send(go.group, client_dev(9).data(), requester.data(), 2437), -1);
    // The address in this line is the group's own interface address, not that of the client asked
    // for.
    EXPECT_TRUE(go.logged("Requested client was not in this group 02:aa:bb:cc:dd:ef"));
    EXPECT_EQ(p2pgo_go_disc_req_send(go.group, client_dev(2).data(), requester.data(), 2437), -1);
    EXPECT_TRUE(go.logged("Requested client does not support client discoverability"));
    // Still the one frame from above: both refusals happen before anything is sent.
    EXPECT_EQ(sent.size(), 1u);

    // The client is fit and the request is built, but the driver turns it down. The caller must
    // get -1, as no answer from the client will follow.
    send_result = -1;
    EXPECT_EQ(p2pgo_go_disc_req_send(go.group, client_dev(1).data(), requester.data(), 2437), -1);
    EXPECT_TRUE(go.logged("Failed to send Action frame"));
}

} // namespace p2p_go_test
