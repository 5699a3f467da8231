/*
 * Builds attribute streams byte by byte, wraps them in elements and checks what the parsers, the
 * text form and the extractors make of them. Most streams go through p2pcore_parse_ies by way of
 * ParsedMessage, which owns the joined buffers for as long as the test reads pointers into them.
 * The Group Info, text and extractor tests work on a bare body or a joined buffer instead, mostly
 * without elements around it. Tables of cases cover the limits, with SCOPED_TRACE naming the case
 * that failed. The byte helpers come from p2p_test_bytes.h, so an offset patched by hand depends
 * on the layout they produce.
 */
#include "wifi/p2p/p2p_attrs.h"

#include "wifi/p2p/p2p_ie_dev_addr.h"
#include "wifi/p2p/p2p_scan.h"
#include "wifi/p2p/p2p_test_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace p2p_attrs_test {

using namespace p2ptest;

namespace {

// Parses a P2P attribute stream carried in P2P elements.
int parse_stream(const Bytes& stream, P2pMessage* msg, size_t chunk = 251) {
    // The element list dies when this function returns. Attribute pointers in *msg stay valid
    // since they address the joined buffer that *msg owns, but a pointer into the list itself,
    // such as ssid, must not be read afterwards.
    Bytes ies = p2p_ies(stream, chunk);
    *msg = P2pMessage{};
    // The parser expects a zeroed message, hence the assignment just before. It releases nothing,
    // so *msg must not own buffers from an earlier parse.
    return p2pcore_parse_ies(ies.data(), ies.size(), msg);
}

// Parses in its constructor and frees in its destructor, so a temporary used for one .result check
// cleans up at the end of that statement.
struct ParsedMessage {
    // Must stay declared before result: members initialise in declaration order, and result's
    // initialiser fills msg. The other way round, msg{} would wipe the parsed pointers and the
    // buffers would leak.
    P2pMessage msg{};
    int result;
    explicit ParsedMessage(const Bytes& stream, size_t chunk = 251)
        : result(parse_stream(stream, &msg, chunk)) {}
    // Also runs after a failed parse, where the buffer pointers are already null.
    ~ParsedMessage() { p2pcore_parse_free(&msg); }
};

// Device Info (13) is missing from the table because its inner structure must be valid as well, so
// filler bytes of the right length are not enough; StreamShapes covers it.
TEST(P2pAttrs, EveryAttributeAtItsMinimumLengthAndOneBelow) {
    struct Case {
        uint8_t id;
        size_t min;
    } cases[] = {{0, 1},  {1, 1},  {2, 2},  {3, 6},  {4, 1},  {5, 2},  {6, 5},
                 {7, 6},  {8, 4},  {9, 6},  {10, 1}, {11, 3}, {12, 2}, {15, 6},
                 {17, 5}, {18, 1}, {19, 6}, {21, 6}, {23, 1}, {24, 10}, {25, 8},
                 {26, 10}, {27, 1}, {28, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.id));
        EXPECT_EQ(ParsedMessage(attr(c.id, filled(c.min))).result, 0);
        // One byte more than the minimum passes too: these lengths are lower bounds, and a Service
        // Hash of 7 bytes, for example, is no error.
        EXPECT_EQ(ParsedMessage(attr(c.id, filled(c.min + 1))).result, 0);
        // Listen and Operating Channel take an empty body; every other one fails below.
        if (c.id == 6 || c.id == 17) {
            // Here 5 - 2 = 3 bytes are tried: not empty, yet too short for country, class and
            // channel.
            EXPECT_EQ(ParsedMessage(attr(c.id, filled(c.min - 2))).result, -1);
        } else {
            // For a minimum of 1 this is the empty body, for example a Status attribute with
            // length 0.
            EXPECT_EQ(ParsedMessage(attr(c.id, filled(c.min - 1))).result, -1);
        }
    }
    // Attributes without minimum, and unknown or vendor ids, never fail.
    for (uint8_t id : {14, 16, 20, 22, 29, 200, 221}) {
        SCOPED_TRACE(int(id));
        // The body is empty, the shortest there is, so success shows that no length check applies
        // to these ids.
        EXPECT_EQ(ParsedMessage(attr(id, {})).result, 0);
    }
}

// A stream fails as a whole on one bad piece. Two stray bytes cannot hold the 3-byte header, even
// after a good Status attribute; a header claiming 5 bytes with 1 left runs past the end. Group ID
// stops at 6 + 32 = 38 bytes, so 39 fails. Device Info of 17 bytes has its fixed part, 6 + 2 + 8 +
// 1, but no room for the 4-byte name header.
TEST(P2pAttrs, StreamShapes) {
    struct Case {
        const char* name;
        Bytes stream;
        int result;
    } cases[] = {
        {"two stray bytes", cat({attr(0, {7}), Bytes{3, 6}}), -1},
        {"length past the end", Bytes{0, 5, 0, 1}, -1},
        {"empty listen channel ignored", attr(6, {}), 0},
        {"listen channel of 3 bytes", attr(6, filled(3)), -1},
        {"group id of 5 bytes", attr(15, filled(5)), -1},
        {"group id of 39 bytes", attr(15, filled(39)), -1},
        {"group id with empty ssid", attr(15, filled(6)), 0},
        {"persistent group of 38 bytes", attr(28, filled(38)), 0},
        {"name type 0x1012", attr(13, device_info("printer", 0x188, 0, 0x1012)), -1},
        {"name of 33 bytes", attr(13, device_info(std::string(33, 'n'))), -1},
        {"name of 32 bytes", attr(13, device_info(std::string(32, 'n'))), 0},
        {"device info of 17 bytes", attr(13, filled(17, 0)), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParsedMessage(c.stream).result, c.result);
    }
    // A Device Info whose secondary-type count claims more than the body holds.
    Bytes info = device_info("p");
    // Offset 16 follows address (6), config methods (2) and primary type (8), so it is the count
    // byte. Three types would take 3 * 8 = 24 bytes.
    info[16] = 3;
    EXPECT_EQ(ParsedMessage(attr(13, info)).result, -1);
}

// Covers values that survive the parse unchanged, a repeated attribute, and values derived from a
// length.
TEST(P2pAttrs, ValuesAreKeptAndTheLaterOfTwoWins) {
    // The list adds up to 3 country bytes, 20 * 2 class and count bytes and 20 * 13 channels, 303
    // in all. Only its length is checked below.
    Bytes channels = cat({text("XX"), Bytes{4}});
    for (int i = 0; i < 20; i++) channels.insert(channels.end(), {uint8_t(81 + i), 13});
    const Bytes thirteen = filled(13, 1);
    for (int i = 0; i < 20; i++) channels.insert(channels.end(), thirteen.begin(), thirteen.end());
    ASSERT_GT(channels.size(), 255u);
    Bytes stream = cat({attr(0, {1}), attr(0, {9}), attr(2, {0x25, 0x0b}),
                        attr(13, device_info("Print\x07Room", 0x0108, 2)), attr(11, channels),
                        attr(21, filled(13)), attr(28, cat({filled(6, 2), text("DIRECT-ab")}))});
    ParsedMessage parsed(stream);
    ASSERT_EQ(parsed.result, 0);
    const P2pMessage& m = parsed.msg;
    // Status came twice, first 1 and then 9; the second pointer replaces the first without an
    // error.
    EXPECT_EQ(*m.status, 9);
    EXPECT_EQ(m.capability[1], 0x0b);
    // The control byte 0x07 between the two words was turned into an underscore while the name was
    // copied.
    EXPECT_STREQ(m.device_name, "Print_Room");
    EXPECT_EQ(m.config_methods, 0x0108);
    EXPECT_EQ(m.num_sec_dev_types, 2);
    EXPECT_EQ(0, memcmp(m.p2p_device_addr, DEV_ADDR, 6));
    EXPECT_EQ(0, memcmp(m.pri_dev_type, PRI_TYPE, 8));
    // A Channel List past 255 bytes keeps its whole length.
    EXPECT_EQ(m.channel_list_len, channels.size());
    // 13 bytes hold two hashes of 6; the odd byte left over is not counted.
    EXPECT_EQ(m.service_hash_count, 2);
    // The SSID length is what follows the 6 address bytes: 15 - 6 = 9.
    EXPECT_EQ(m.persistent_ssid_len, 9u);
}

// With a chunk of 1 even the 3-byte attribute header is spread over three elements, so parsing
// element by element could not work. The Device ID behind the name shows that the position is
// still right after the joins.
TEST(P2pAttrs, AttributesSplitAcrossElementsParseAsOneStream) {
    Bytes stream = cat({attr(13, device_info("split")), attr(3, filled(6, 0x42))});
    for (size_t chunk : {1, 5, 17, 251}) {
        SCOPED_TRACE(chunk);
        ParsedMessage parsed(stream, chunk);
        ASSERT_EQ(parsed.result, 0);
        EXPECT_STREQ(parsed.msg.device_name, "split");
        EXPECT_EQ(parsed.msg.device_id[0], 0x42);
    }
}

// WPS attributes use big-endian 16-bit ids and lengths, so the bytes 0x01, 0x88 read as 0x0188.
// The three parses share one msg, which is freed and zeroed between them.
TEST(P2pAttrs, WpsNameFillsOnlyAnEmptyNameAndMalformedWpsFails) {
    Bytes wps = cat({wps_attr(0x104A, {0x10}), wps_attr(0x1011, text("wps-name")),
                     wps_attr(0x1008, {0x01, 0x88}), wps_attr(0x1012, {0x00, 0x04})});
    Bytes only_wps = vendor_ies(wps, 0x0050F204);
    P2pMessage msg{};
    ASSERT_EQ(p2pcore_parse_ies(only_wps.data(), only_wps.size(), &msg), 0);
    EXPECT_STREQ(msg.device_name, "wps-name");
    EXPECT_EQ(msg.wps_config_methods, 0x0188);
    EXPECT_EQ(msg.dev_password_id, 4);
    EXPECT_EQ(msg.dev_password_id_present, 1);
    p2pcore_parse_free(&msg);

    // The two sources carry different names, so the result shows which one is kept.
    Bytes both = cat({p2p_ies(attr(13, device_info("p2p-name"))), only_wps});
    msg = P2pMessage{};
    ASSERT_EQ(p2pcore_parse_ies(both.data(), both.size(), &msg), 0);
    EXPECT_STREQ(msg.device_name, "p2p-name");
    p2pcore_parse_free(&msg);

    // Three bytes are fewer than the 4-byte id and length header of a WPS attribute.
    Bytes broken = vendor_ies(Bytes{0x10, 0x11, 0x00}, 0x0050F204);
    msg = P2pMessage{};
    EXPECT_EQ(p2pcore_parse_ies(broken.data(), broken.size(), &msg), -1);
    // A failed parse leaves nothing to free, which is why no p2pcore_parse_free follows.
    EXPECT_EQ(msg.p2p_attributes, nullptr);
    EXPECT_EQ(msg.wps_attributes, nullptr);
}

TEST(P2pAttrs, ActionBodyAndElements) {
    Bytes ds{3, 1, 6};
    Bytes ssid = cat({Bytes{0, 7}, text("DIRECT-")});
    Bytes body = cat({Bytes{0x2a}, ssid, ds, p2p_ies(attr(4, {0x1f}))});
    // Left uninitialised on purpose: p2pcore_parse zeroes the message itself, unlike
    // p2pcore_parse_ies.
    P2pMessage msg;
    ASSERT_EQ(p2pcore_parse(body.data(), body.size(), &msg), 0);
    EXPECT_EQ(msg.dialog_token, 0x2a);
    EXPECT_EQ(*msg.go_intent, 0x1f);
    // ds_params points past the element header, at the channel, while ssid points at the element
    // id, so its length is at index 1 and its text starts at index 2.
    EXPECT_EQ(msg.ds_params[0], 6);
    ASSERT_NE(msg.ssid, nullptr);
    EXPECT_EQ(msg.ssid[1], 7);
    EXPECT_EQ(0, memcmp(msg.ssid + 2, "DIRECT-", 7));
    p2pcore_parse_free(&msg);
    // An empty body has no dialog token to read.
    EXPECT_EQ(p2pcore_parse(body.data(), 0, &msg), -1);
}

// Joins descriptors whose index becomes the last byte of the device address, so a test can tell
// which client it reads.
Bytes group_info_of(size_t clients, uint8_t secondary = 0) {
    Bytes out;
    for (size_t i = 0; i < clients; i++) {
        Bytes d = client_descriptor(uint8_t(i), "client", secondary);
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}

// The parsed entries point into the body, so the vectors must outlive the checks on info.
TEST(P2pGroupInfo, DescriptorsAndLimits) {
    P2pGroupInfo info;
    Bytes fifty = group_info_of(50);
    // A GO's table holds 50 clients: its Group Info must stay readable.
    ASSERT_EQ(p2pcore_group_info_parse(fifty.data(), fifty.size(), &info), 0);
    EXPECT_EQ(info.num_clients, 50u);
    // The last entry is right only if the walk advanced by the exact size of the 49 descriptors
    // before it.
    EXPECT_EQ(info.client[49].p2p_device_addr[5], 49);
    EXPECT_EQ(info.client[49].p2p_interface_addr[0], 0x06);
    EXPECT_EQ(info.client[49].dev_capab, 0x25);
    EXPECT_EQ(info.client[49].config_methods, 0x0188);
    EXPECT_EQ(info.client[49].dev_name_len, 6u);
    Bytes fifty_one = group_info_of(51);
    EXPECT_EQ(p2pcore_group_info_parse(fifty_one.data(), fifty_one.size(), &info), -1);
    EXPECT_EQ(p2pcore_group_info_parse(nullptr, 0, &info), 0);
    // The count is reset even for a null body; the 50 clients parsed earlier do not linger.
    EXPECT_EQ(info.num_clients, 0u);

    // A descriptor's length byte does not count itself. Its fixed part is 6 + 6 + 1 + 2 + 8 + 1 =
    // 24 bytes, so 23 is too short, 40 with 39 bytes left runs past the end, and exactly 24 leaves
    // no room for the name header.
    struct Case {
        const char* name;
        Bytes bytes;
        int result;
    } cases[] = {
        {"descriptor shorter than 24", Bytes{23}, -1},
        {"descriptor past the end", cat({Bytes{40}, filled(39, 0)}), -1},
        {"two secondary types", group_info_of(2, 2), 0},
        {"no room for the name header", cat({Bytes{24}, filled(24, 0)}), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(p2pcore_group_info_parse(c.bytes.data(), c.bytes.size(), &info), c.result);
    }
    Bytes bad_type = group_info_of(1);
    // Counting the length byte as 0, the secondary-type count is at 24 and the name type at 25 and
    // 26; this changes its low byte.
    bad_type[26] = 0x12; // name type 0x1012
    EXPECT_EQ(p2pcore_group_info_parse(bad_type.data(), bad_type.size(), &info), -1);
    Bytes bad_count = group_info_of(1);
    // After the count come 4 header and 6 name bytes. One claimed type takes 8 of these 10, and
    // the 2 left cannot hold a name header.
    bad_count[24] = 1; // one secondary type that is not there
    EXPECT_EQ(p2pcore_group_info_parse(bad_count.data(), bad_count.size(), &info), -1);
}

// The first literal is split because "\x07c" would read as one hex escape. Size 4 leaves room for
// min(6, 3) = 3 letters and the NUL.
TEST(P2pAttrs, DeviceNameFilter) {
    struct Case {
        Bytes source;
        size_t size;
        const char* expected;
    } cases[] = {
        {text("ab\x07" "c"), 33, "ab_c"},
        {text("\x1f\x01x"), 33, "__x"},
        {text("abcdef"), 4, "abc"},
        {cat({text("a"), Bytes{0}, text("\x07")}), 33, "a"},
        {Bytes{}, 33, ""},
    };
    for (const Case& c : cases) {
        char out[33];
        // Filling with a letter makes a missing terminator show up as extra text.
        memset(out, 'z', sizeof out);
        p2pcore_copy_devname(out, c.size, c.source.data(), c.source.size());
        EXPECT_STREQ(out, c.expected);
    }
}

TEST(P2pAttrs, TextForm) {
    Bytes group = cat({client_descriptor(1, "cl\x01i", 1)});
    Bytes stream = cat({attr(2, {0x25, 0x01}), attr(13, device_info("Printer")), attr(14, group)});
    ByteBufferPtr joined(bytebuf_from_bytes(stream.data(), stream.size()));
    char text_out[600];
    // The return value is the text length, so the string is built from n and does not rely on a
    // terminator.
    int n = p2pcore_attr_text(joined.get(), text_out, text_out + sizeof text_out);
    EXPECT_EQ(std::string(text_out, size_t(n)),
              "p2p_dev_capab=0x25\np2p_group_capab=0x1\n"
              "p2p_primary_device_type=3-0050F204-1\n"
              "p2p_device_name=Printer\n"
              "p2p_device_addr=02:11:22:33:44:55\n"
              "p2p_config_methods=0x188\n"
              "p2p_group_client: dev=02:00:00:00:00:01 iface=06:00:00:00:00:01 dev_capab=0x25 "
              "config_methods=0x188 dev_type=3-0050F204-1 dev_type=3-0050F204-1 dev_name='cl_i'\n");
    // A piece that does not fit ends the text with what fitted.
    n = p2pcore_attr_text(joined.get(), text_out, text_out + 50);
    // The two lines take 19 + 20 = 39 bytes. The next needs 37 more, which exceeds 50, so it is
    // dropped whole.
    EXPECT_EQ(std::string(text_out, size_t(n)), "p2p_dev_capab=0x25\np2p_group_capab=0x1\n");
    // Without attributes the name and methods lines still come; malformed gives -1.
    Bytes empty_stream = attr(20, {});
    ByteBufferPtr empty(bytebuf_from_bytes(empty_stream.data(), empty_stream.size()));
    n = p2pcore_attr_text(empty.get(), text_out, text_out + sizeof text_out);
    EXPECT_EQ(std::string(text_out, size_t(n)), "p2p_device_name=\np2p_config_methods=0x0\n");
    // A Capability attribute with one byte where two are needed.
    Bytes bad{2, 1, 0, 0};
    ByteBufferPtr malformed(bytebuf_from_bytes(bad.data(), bad.size()));
    EXPECT_EQ(p2pcore_attr_text(malformed.get(), text_out, text_out + sizeof text_out), -1);
    // The element-list form: 0 without P2P element.
    Bytes ies = p2p_ies(stream);
    EXPECT_GT(p2pcore_ie_text(ies.data(), ies.size(), text_out, text_out + sizeof text_out), 0);
    // A well-formed SSID element, so 0 means "no P2P element" and not a parse error.
    Bytes no_p2p{0, 1, 'x'};
    EXPECT_EQ(p2pcore_ie_text(no_p2p.data(), no_p2p.size(), text_out, text_out + sizeof text_out), 0);
}

// Device Info wins even though Device ID comes first in the stream. Cross connection is forbidden
// when bit 0x02 is clear: 0x01 forbids, 0x03 permits. In the malformed case the short Capability
// spoils the whole parse, so the Manageability before it has no effect.
TEST(P2pAttrs, Extractors) {
    const uint8_t id_addr[6] = {0x02, 9, 9, 9, 9, 9};
    struct Case {
        const char* name;
        Bytes stream;
        const uint8_t* address;
        uint8_t group_capab;
        int cross_disallowed;
    } cases[] = {
        {"device info wins", cat({attr(3, Bytes(id_addr, id_addr + 6)), attr(13, device_info("x"))}),
         DEV_ADDR, 0, 0},
        {"device id alone", attr(3, Bytes(id_addr, id_addr + 6)), id_addr, 0, 0},
        {"neither", attr(2, {0, 0x81}), nullptr, 0x81, 0},
        {"manageability forbids", attr(10, {0x01}), nullptr, 0, 1},
        {"manageability permits", attr(10, {0x03}), nullptr, 0, 0},
        {"malformed", cat({attr(10, {0x01}), attr(2, {0x1})}), nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBufferPtr joined(bytebuf_from_bytes(c.stream.data(), c.stream.size()));
        const uint8_t* found = p2pcore_ie_dev_addr(joined.get());
        uint8_t copied[6] = {};
        if (c.address) {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(0, memcmp(found, c.address, 6));
            EXPECT_EQ(p2pcore_ie_copy_dev_addr(joined.get(), copied), 0);
            EXPECT_EQ(0, memcmp(copied, c.address, 6));
        } else {
            // A null address in the table means that both the pointer and the copying form must
            // report nothing.
            EXPECT_EQ(found, nullptr);
            EXPECT_EQ(p2pcore_ie_copy_dev_addr(joined.get(), copied), -1);
        }
        EXPECT_EQ(p2pcore_ie_group_capab(joined.get()), c.group_capab);
        EXPECT_EQ(p2pcore_ie_cross_connect_disallowed(joined.get()), c.cross_disallowed);
    }
    // Chunks of 10 bytes split the Device Info, so the element-list form has to join before it can
    // parse.
    Bytes ies = p2p_ies(attr(13, device_info("x")), 10);
    uint8_t address[6];
    EXPECT_EQ(p2pcore_ies_copy_dev_addr(ies.data(), ies.size(), address), 0);
    EXPECT_EQ(0, memcmp(address, DEV_ADDR, 6));
    Bytes no_p2p{0, 0};
    EXPECT_EQ(p2pcore_ies_copy_dev_addr(no_p2p.data(), no_p2p.size(), address), -1);
    EXPECT_EQ(p2pcore_ie_dev_addr(nullptr), nullptr);
}

} // namespace

} // namespace p2p_attrs_test
