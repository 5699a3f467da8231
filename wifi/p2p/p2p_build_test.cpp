/*
 * Builds P2P and WPS elements into byte buffers and checks them against expected bytes, or parses
 * them back and compares the fields. Many cases share one fixture, an engine record wired to its
 * own config, which also collects the debug lines. A second helper holds a parse result and frees
 * it at scope end. To be parsed, attributes need an element around them: p2pcore_ie_start, the
 * attribute builders, then p2pcore_ie_end. Some cases pass the 255 bytes of one element on
 * purpose, and the last one tries random attribute sets.
 */
#include "wifi/p2p/p2p_build.h"

#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_engine_record.h"
#include "wifi/p2p/p2p_peers.h"
#include "wifi/security/wps/attr/wsc_attrs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace p2p_build_test {

namespace {

// The engine points at cfg, cfg at name and the debug callback at this object, so an Engine must
// stay where it was built: a copy would still point into the first one.
struct Engine {
    P2pEngineConfig cfg{};
    P2pEngine engine{};
    char name[33] = "Office Printer";
    std::vector<std::string> lines;

    Engine() {
        engine.cfg = &cfg;
        memcpy(cfg.country, "XX\x04", 3);
        const uint8_t addr[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
        memcpy(cfg.dev_addr, addr, 6);
        const uint8_t type[8] = {0, 3, 0, 0x50, 0xf2, 4, 0, 1};
        memcpy(cfg.pri_dev_type, type, 8);
        cfg.dev_name = name;
        cfg.reg_class = 81;
        cfg.channel = 6;
        cfg.config_methods = 0x0188;
        cfg.cb_ctx = this;
        cfg.debug_print = [](void* ctx, int, const char* text) {
            static_cast<Engine*>(ctx)->lines.push_back(text);
        };
        engine.dev_capab = 0x25;
    }
};

// Parses the elements of a buffer.
struct Parsed {
    // Members are initialised in declaration order, so msg is zeroed first and then filled by the
    // parse in result. Swapped, the zeroing would wipe the parsed fields.
    P2pMessage msg{};
    int result;
    explicit Parsed(const ByteBuffer* buffer) : result(p2pcore_parse_ies(buffer->data, buffer->used, &msg)) {}
    // Runs whatever the result was. A Parsed must not be copied, or one message would be freed
    // twice.
    ~Parsed() { p2pcore_parse_free(&msg); }
};

// Both headers share the buffer. The Public Action one takes 8 bytes, with category 4 and action 9
// ahead of the OUI; the Action one takes 7, with category 127 and no action byte. Each ends in OUI
// type, subtype and dialog token.
TEST(P2pBuild, HeadersAndSmallAttributes) {
    ByteBufferPtr buffer(bytebuf_new(100));
    p2pcore_add_public_action_hdr(buffer.get(), P2P_PROV_DISC_REQ, 0x42);
    p2pcore_add_action_hdr(buffer.get(), P2P_GO_DISC_REQ, 0);
    const uint8_t expected[] = {4, 9, 0x50, 0x6f, 0x9a, 9, 7, 0x42, 127, 0x50, 0x6f, 0x9a, 9, 3, 0};
    ASSERT_EQ(buffer->used, sizeof expected);
    EXPECT_EQ(0, memcmp(buffer->data, expected, sizeof expected));

    // The attributes stand here without an element: id, two-byte little-endian length, body. Ext
    // listen thus sends 0x0102 as 2, 1. An empty byte list means nothing is written at all, while
    // a null session info still gives an attribute of length 0.
    struct Case {
        const char* name;
        void (*build)(ByteBuffer*);
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"noa without descriptor", [](ByteBuffer* b) { p2pcore_add_noa(b, 3, 1, 0xff, nullptr, nullptr); },
         {12, 2, 0, 3, 0xff}},
        {"ext listen", [](ByteBuffer* b) { p2pcore_add_ext_listen(b, 0x0102, 0x0304); },
         {8, 4, 0, 2, 1, 4, 3}},
        {"session info none", [](ByteBuffer* b) { p2pcore_add_session_info(b, nullptr); }, {22, 0, 0}},
        {"adv id without address", [](ByteBuffer* b) { p2pcore_add_adv_id(b, 1, nullptr); }, {}},
        {"feature capab empty", [](ByteBuffer* b) { p2pcore_add_feature_capab(b, nullptr, 0); }, {}},
        {"service hash without engine", [](ByteBuffer* b) { p2pcore_add_service_hash(b, nullptr); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ByteBufferPtr b(bytebuf_new(100));
        c.build(b.get());
        EXPECT_EQ(std::vector<uint8_t>(b->data, b->data + b->used), c.bytes);
    }
    // One descriptor adds 1 + 4 + 4 + 4 = 13 bytes to the index and CTWindow bytes, so the length
    // is 15 and the whole attribute 18.
    P2pNoaDesc desc{1, 100, 200, 300};
    ByteBufferPtr noa(bytebuf_new(100));
    p2pcore_add_noa(noa.get(), 0, 0, 10, &desc, nullptr);
    EXPECT_EQ(noa->used, 3u + 15u);
    EXPECT_EQ(noa->data[1], 15);
}

// With a peer, its WPS method decides the config methods sent; a peer that is not ready, or none,
// leaves the device's own. Of 0x2288 the bits 0x2000 and 0x0200 drop out and 0x0088 remains; with
// none configured 0x1188 is sent.
TEST(P2pBuild, DeviceInfoConfigMethods) {
    Engine e;
    P2pPeer peer{};
    struct Case {
        const char* name;
        uint16_t own;
        const P2pPeer* peer;
        P2pWpsMethod wps_method;
        uint16_t expected;
    } cases[] = {
        {"PBC peer", 0x0188, &peer, P2pWpsMethod::PushButton, 0x0080},
        {"P2PS peer", 0x0188, &peer, P2pWpsMethod::P2ps, 0x1000},
        {"keypad peer", 0x0188, &peer, P2pWpsMethod::Keypad, 0x0108},
        {"NFC peer", 0x0188, &peer, P2pWpsMethod::Nfc, 0},
        {"peer not ready", 0x0188, &peer, P2pWpsMethod::NotReady, 0x0188},
        {"own methods masked", 0x2288, nullptr, P2pWpsMethod::NotReady, 0x0088},
        {"no own methods", 0, nullptr, P2pWpsMethod::NotReady, 0x1188},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e.cfg.config_methods = c.own;
        peer.wps_method = c.wps_method;
        ByteBufferPtr buffer(bytebuf_new(200));
        size_t pos = p2pcore_ie_start(buffer.get());
        p2pcore_add_device_info(buffer.get(), &e.engine, c.peer);
        ASSERT_EQ(p2pcore_ie_end(buffer.get(), pos), 0);
        Parsed parsed(buffer.get());
        ASSERT_EQ(parsed.result, 0);
        EXPECT_EQ(parsed.msg.config_methods, c.expected);
        EXPECT_STREQ(parsed.msg.device_name, "Office Printer");
    }
}

TEST(P2pBuild, WpsElement) {
    Engine e;
    e.cfg.manufacturer = nullptr;
    char model[] = "PS-8";
    e.cfg.model_name = model;
    ByteBufferPtr ext(bytebuf_from_bytes("\x00\x10\x18\x01", 4));
    // The engine keeps a bare pointer, so ext has to outlive the builds that use it.
    e.engine.wps_vendor_ext[0] = ext.get();
    ByteBufferPtr buffer(bytebuf_new(400));
    ASSERT_EQ(p2pcore_build_wps_ie(&e.engine, buffer.get(), 4, 1), 0);
    ASSERT_EQ(buffer->data[1], buffer->used - 2);
    WscAttrs attrs;
    ASSERT_EQ(wsc_attrs_parse(buffer->data + 6, buffer->used - 6, &attrs), 0);
    ASSERT_NE(attrs.manufacturer, nullptr);
    EXPECT_EQ(attrs.manufacturer_len, 1);
    EXPECT_EQ(attrs.manufacturer[0], ' ');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(attrs.model_name), attrs.model_name_len), "PS-8");
    EXPECT_EQ(wsc_get_be16(attrs.dev_password_id), 4);
    EXPECT_EQ(*attrs.wps_state, WSC_STATE_NOT_CONFIGURED);
    EXPECT_NE(attrs.version2, nullptr);
    // The WFA extension written by the builder is a vendor extension too, but the parser reports
    // it through version2 and does not count it here.
    EXPECT_EQ(attrs.num_vendor_ext, 1u);

    // Past 255 bytes the attributes go on in a further WPS element.
    ByteBufferPtr big_ext(bytebuf_new(200));
    big_ext->used = 200;
    e.engine.wps_vendor_ext[1] = big_ext.get();
    ByteBufferPtr long_ie(bytebuf_new(800));
    ASSERT_EQ(p2pcore_build_wps_ie(&e.engine, long_ie.get(), 4, 1), 0);
    // One full element takes 2 + 255 = 257 bytes, so more than 261 cannot be a single one.
    ASSERT_GT(long_ie->used, 261u);
    EXPECT_EQ(long_ie->data[1], 255);
    {
        Parsed parsed(long_ie.get());
        ASSERT_EQ(parsed.result, 0);
        EXPECT_EQ(parsed.msg.wps_vendor_ext_len[1], 200u);
        EXPECT_STREQ(parsed.msg.device_name, "Office Printer");
    }
    e.engine.wps_vendor_ext[1] = nullptr;

    // The element header of 6 bytes and three attributes of 5 (version, state, response type) make
    // 21; the UUID attribute needs 20 more, which 30 cannot hold.
    ByteBufferPtr small(bytebuf_new(30));
    EXPECT_EQ(p2pcore_build_wps_ie(&e.engine, small.get(), -1, 1), -1);
    ByteBufferPtr tiny(bytebuf_new(2));
    EXPECT_EQ(p2pcore_add_wps_string(tiny.get(), ATTR_MANUFACTURER, ""), -1);
}

TEST(P2pBuild, PreferredChannelElement) {
    ByteBufferPtr buffer(bytebuf_new(50));
    // 2437 MHz converts to class 81, channel 6; 1234 does not convert and is left out. The length
    // 6 is the OUI and type plus one pair of two bytes.
    const int freqs[] = {2437, 1234};
    p2pcore_add_pref_chan_list(buffer.get(), freqs, 2);
    const uint8_t expected[] = {221, 6, 0x00, 0x13, 0x74, 0x00, 81, 6};
    ASSERT_EQ(buffer->used, sizeof expected);
    EXPECT_EQ(0, memcmp(buffer->data, expected, sizeof expected));
    p2pcore_add_pref_chan_list(buffer.get(), freqs, 0);
    EXPECT_EQ(buffer->used, sizeof expected);
}

TEST(P2pBuild, LongStreamsContinueInFurtherElements) {
    // A Channel List of 15 classes with 20 channels and a Device Info with 5 secondary
    // types pass one element's 255 bytes.
    Engine e;
    e.cfg.num_sec_dev_types = 5;
    P2pChannels channels{};
    // Each class takes 2 + 20 bytes, so the 15 make 330, or 336 with country, attribute id and
    // length.
    for (uint8_t i = 0; i < 15; i++) {
        channels.reg_class[i].reg_class = uint8_t(100 + i);
        for (uint8_t k = 0; k < 20; k++) channels.reg_class[i].channel[k] = uint8_t(k + 1);
        channels.reg_class[i].channels = 20;
    }
    channels.reg_classes = 15;
    ByteBufferPtr buffer(bytebuf_new(1000));
    size_t pos = p2pcore_ie_start(buffer.get());
    p2pcore_add_channel_list(buffer.get(), "XX\x04", &channels);
    p2pcore_add_device_info(buffer.get(), &e.engine, nullptr);
    ASSERT_EQ(p2pcore_ie_end(buffer.get(), pos), 0);
    // Every element's length byte matches its body.
    size_t at = 0;
    int elements = 0;
    while (at < buffer->used) {
        ASSERT_EQ(buffer->data[at], 221);
        at += 2 + buffer->data[at + 1];
        elements++;
    }
    EXPECT_EQ(at, buffer->used);
    EXPECT_GE(elements, 2);
    Parsed parsed(buffer.get());
    ASSERT_EQ(parsed.result, 0);
    EXPECT_EQ(parsed.msg.channel_list_len, 3u + 15u * 22u);
    EXPECT_EQ(parsed.msg.num_sec_dev_types, 5);
    EXPECT_STREQ(parsed.msg.device_name, "Office Printer");

    // Without room for the further headers the element is taken back out.
    ByteBufferPtr tight(bytebuf_new(2 + 4 + 3 + 333));
    pos = p2pcore_ie_start(tight.get());
    p2pcore_add_channel_list(tight.get(), "XX\x04", &channels);
    // The buffer ends right behind the list, with nothing left for the 6 header bytes of a second
    // element.
    EXPECT_EQ(p2pcore_ie_end(tight.get(), pos), -1);
    EXPECT_EQ(tight->used, 0u);
}

TEST(P2pBuild, AdvertisedServicesSplitAcrossElements) {
    Engine e;
    ByteBufferPtr buffer(bytebuf_new(1000));
    P2pServiceInfoCursor cursor{};
    // The same opening steps as in p2pcore_add_service_instances, except that the attribute's
    // length bytes are skipped here and first written when an entry is added.
    cursor.ie_len_pos = p2pcore_ie_start(buffer.get());
    cursor.ie_open = true;
    buffer->data[buffer->used++] = P2P_ATTR_ADVERTISED_SERVICE;
    cursor.attr_len_pos = buffer->used;
    buffer->used += 2;
    p2pcore_ie_end(buffer.get(), cursor.ie_len_pos);
    std::string long_name(200, 's');
    ASSERT_EQ(p2pcore_add_service_info(buffer.get(), &e.engine, 1, 0x1000, long_name.c_str(), &cursor), 0);
    // The first entry leaves 41 bytes in its element, so this one is split: 7 fixed bytes and 34
    // of the name stay there, and 166 go into a second element.
    ASSERT_EQ(p2pcore_add_service_info(buffer.get(), &e.engine, 2, 0x1000, long_name.c_str(), &cursor), 0);
    EXPECT_EQ(cursor.total, 2u * 207u);
    EXPECT_EQ(buffer->data[cursor.attr_len_pos] | buffer->data[cursor.attr_len_pos + 1] << 8, 414);
    EXPECT_EQ(p2pcore_add_service_info(buffer.get(), &e.engine, 3, 0, long_name.c_str(), &cursor), -1);
    EXPECT_EQ(e.lines.back(), "Unsufficient buffer, failed to add advertised service info");
    std::string too_long(256, 'x');
    P2pServiceInfoCursor fresh = cursor;
    // With the total reset, 7 + 256 = 263 passes the 600-byte limit, and the limit on the name is
    // the one that refuses.
    fresh.total = 0;
    EXPECT_EQ(p2pcore_add_service_info(buffer.get(), &e.engine, 4, 0, too_long.c_str(), &fresh), -1);

    size_t at = 0;
    while (at < buffer->used) {
        ASSERT_EQ(buffer->data[at], 221);
        at += 2 + buffer->data[at + 1];
    }
    EXPECT_EQ(at, buffer->used);
    Parsed parsed(buffer.get());
    ASSERT_EQ(parsed.result, 0);
    ASSERT_EQ(parsed.msg.adv_service_instance_len, 414u);
    EXPECT_EQ(parsed.msg.adv_service_instance[0], 1);
    EXPECT_EQ(parsed.msg.adv_service_instance[207], 2);
    EXPECT_EQ(parsed.msg.adv_service_instance[207 + 6], 200);
}

TEST(P2pBuild, ServiceInstancesForQueriedHashes) {
    Engine e;
    auto advertisement = [](P2psAdvertisement* next, uint32_t id, uint8_t hash_byte,
                            const char* name) {
        P2psAdvertisement adv{};
        adv.next = next;
        adv.id = id;
        adv.config_methods = 0x1000;
        // A hash_byte of 0 stands for the hash 1, 2, 3, 4, 5, 6, the second one queried below.
        for (uint8_t i = 0; i < 6; i++) adv.hash[i] = hash_byte ? hash_byte : uint8_t(i + 1);
        adv.svc_name = name;
        return adv;
    };
    P2psAdvertisement print = advertisement(nullptr, 7, 0, "org.wi-fi.wfds.print.tx");
    // The list starts at other, whose name lacks the wfds prefix, so the wildcard check has to
    // walk on to print.
    P2psAdvertisement other = advertisement(&print, 8, 9, "org.example");
    memcpy(e.engine.wild_card_hash, "\x6d\xb8\x71\x03\x11\xf8", 6);
    const uint8_t hashes[12] = {0x6d, 0xb8, 0x71, 0x03, 0x11, 0xf8, 1, 2, 3, 4, 5, 6};
    ByteBufferPtr buffer(bytebuf_new(1000));
    p2pcore_add_service_instances(buffer.get(), &e.engine, 2, hashes, &other);
    Parsed parsed(buffer.get());
    ASSERT_EQ(parsed.result, 0);
    // The wildcard entry first, then the matching advertisement.
    ASSERT_EQ(parsed.msg.adv_service_instance_len, 7u + 14u + 7u + 23u);
    // Byte 6 is the name length of the wildcard entry. That entry is 7 + 14 = 21 bytes long, so
    // byte 21 is the low id byte of the print service.
    EXPECT_EQ(parsed.msg.adv_service_instance[6], 14);
    EXPECT_EQ(parsed.msg.adv_service_instance[21], 7);
    ByteBufferPtr none(bytebuf_new(100));
    p2pcore_add_service_instances(none.get(), &e.engine, 0, hashes, &other);
    EXPECT_EQ(none->used, 0u);
    const uint8_t unknown[6] = {7, 7, 7, 7, 7, 7};
    ByteBufferPtr empty(bytebuf_new(100));
    // No hash matches, so the total stays 0 and the attribute header prepared in the scratch
    // buffer is not copied.
    p2pcore_add_service_instances(empty.get(), &e.engine, 1, unknown, &other);
    EXPECT_EQ(empty->used, 0u);
}

TEST(P2pBuild, ElementSets) {
    Engine e;
    ByteBufferPtr probe(bytebuf_new(p2pcore_scan_ie_size(&e.engine)));
    const uint8_t target[6] = {0x02, 1, 2, 3, 4, 5};
    e.engine.ext_listen_interval = 500;
    e.engine.ext_listen_period = 100;
    p2pcore_probe_req_ie(&e.engine, probe.get(), target, WSC_RF_24GHZ);
    {
        Parsed parsed(probe.get());
        ASSERT_EQ(parsed.result, 0);
        EXPECT_EQ(parsed.msg.capability[0], 0x25 & ~0x02);
        EXPECT_EQ(0, memcmp(parsed.msg.device_id, target, 6));
        EXPECT_EQ(parsed.msg.listen_channel[3], 81);
        EXPECT_EQ(parsed.msg.listen_channel[4], 6);
        EXPECT_NE(parsed.msg.ext_listen_timing, nullptr);
        EXPECT_EQ(parsed.msg.p2p_device_info, nullptr);
    }
    EXPECT_EQ(p2pcore_scan_ie_size(nullptr), 0u);

    // No negotiation peer is set, so the password id is -1 and its attribute is missing from the
    // response.
    ByteBuffer* resp = p2pcore_probe_resp_ies(&e.engine, nullptr, 0);
    ASSERT_NE(resp, nullptr);
    {
        Parsed parsed(resp);
        ASSERT_EQ(parsed.result, 0);
        EXPECT_STREQ(parsed.msg.device_name, "Office Printer");
        EXPECT_EQ(parsed.msg.dev_password_id_present, 0);
        EXPECT_EQ(parsed.msg.wps_config_methods, 0x0188);
        EXPECT_EQ(parsed.msg.config_methods, 0x0188);
    }
    bytebuf_free(resp);

    uint8_t out[300];
    // Towards an AP without Manageability: no element.
    const uint8_t plain_attrs[] = {2, 2, 0, 0x25, 0};
    ByteBufferPtr plain(bytebuf_from_bytes(plain_attrs, sizeof plain_attrs));
    EXPECT_EQ(p2pcore_assoc_req_ie(&e.engine, nullptr, out, sizeof out, 0, plain.get()), 0);
    // Id 10 is the Manageability attribute. Its presence alone makes an element due; the value is
    // not looked at.
    const uint8_t managed_attrs[] = {10, 1, 0, 0x03};
    ByteBufferPtr managed(bytebuf_from_bytes(managed_attrs, sizeof managed_attrs));
    // 0x0c sets the concurrent and managed bits. With a group running and cross connection on,
    // that yields owner 0x01 plus cross connection 0x10, the 0x11 checked below.
    e.engine.dev_capab = 0x0c;
    e.engine.num_groups = 1;
    e.engine.cross_connect = 1;
    int n = p2pcore_assoc_req_ie(&e.engine, nullptr, out, sizeof out, 0, managed.get());
    ASSERT_GT(n, 0);
    ByteBufferPtr built(bytebuf_from_bytes(out, size_t(n)));
    {
        Parsed parsed(built.get());
        ASSERT_EQ(parsed.result, 0);
        EXPECT_EQ(parsed.msg.capability[1], 0x11);
    }
    EXPECT_EQ(e.lines.back(), "BSS P2P manageability enabled");
    n = p2pcore_assoc_req_ie(&e.engine, target, out, sizeof out, 1, nullptr);
    ASSERT_GT(n, 0);
    EXPECT_EQ(p2pcore_assoc_req_ie(&e.engine, target, out, 10, 1, nullptr), -1);
}

// Random attribute sets built and parsed back give the values they were built from.
TEST(P2pBuild, RandomSetsRoundTrip) {
    Engine e;
    // The fixed seed gives the same rounds on each run, so a failing round can be repeated by its
    // number.
    std::mt19937 random(58);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        ByteBufferPtr buffer(bytebuf_new(2000));
        size_t pos = p2pcore_ie_start(buffer.get());
        uint8_t status = uint8_t(random());
        uint8_t intent = uint8_t(random() % 31);
        uint8_t addr[6];
        for (uint8_t& b : addr) b = uint8_t(random());
        uint8_t ssid[32];
        size_t ssid_len = random() % 33;
        for (size_t i = 0; i < ssid_len; i++) ssid[i] = uint8_t(random());
        P2pChannels channels{};
        // From 1 to 15 classes of 1 to 20 channels: a long list alone passes 255 bytes, so the
        // split is exercised as well. The channel numbers stay 0, as just the length is compared.
        channels.reg_classes = 1 + random() % 15;
        for (uint32_t i = 0; i < channels.reg_classes; i++) {
            channels.reg_class[i].reg_class = uint8_t(random());
            channels.reg_class[i].channels = 1 + random() % 20;
        }
        unsigned mask = unsigned(random());
        if (mask & 1) p2pcore_add_status(buffer.get(), status);
        if (mask & 2) p2pcore_add_go_intent(buffer.get(), intent);
        if (mask & 4) p2pcore_add_group_id(buffer.get(), addr, ssid, ssid_len);
        if (mask & 8) p2pcore_add_channel_list(buffer.get(), "XX\x04", &channels);
        if (mask & 16) p2pcore_add_device_info(buffer.get(), &e.engine, nullptr);
        if (mask & 32) p2pcore_add_oper_channel(buffer.get(), "XX\x04", 81, 11);
        if (mask & 64) p2pcore_add_session_id(buffer.get(), 0x01020304, addr);
        if (mask & 128) p2pcore_add_persistent_group(buffer.get(), addr, ssid, ssid_len);
        ASSERT_EQ(p2pcore_ie_end(buffer.get(), pos), 0);
        Parsed parsed(buffer.get());
        ASSERT_EQ(parsed.result, 0);
        const P2pMessage& m = parsed.msg;
        // Checked in both directions: a status that was not built must be absent after the parse.
        EXPECT_EQ(m.status != nullptr, bool(mask & 1));
        if (mask & 1) {
            EXPECT_EQ(*m.status, status);
        }
        if (mask & 2) {
            EXPECT_EQ(*m.go_intent, intent);
        }
        if (mask & 4) {
            EXPECT_EQ(m.group_id_len, 6 + ssid_len);
            EXPECT_EQ(0, memcmp(m.group_id + 6, ssid, ssid_len));
        }
        if (mask & 8) {
            size_t expected = 3;
            // Two classes with 5 and 20 channels, for example, give 3 + 7 + 22 = 32 bytes, the 3
            // being the country.
            for (uint32_t i = 0; i < channels.reg_classes; i++) expected += 2 + channels.reg_class[i].channels;
            EXPECT_EQ(m.channel_list_len, expected);
        }
        if (mask & 16) {
            EXPECT_EQ(0, memcmp(m.p2p_device_addr, e.cfg.dev_addr, 6));
        }
        if (mask & 32) {
            EXPECT_EQ(m.operating_channel[4], 11);
        }
        if (mask & 64) {
            EXPECT_EQ(0, memcmp(m.session_mac, addr, 6));
        }
        if (mask & 128) {
            EXPECT_EQ(m.persistent_ssid_len, ssid_len);
        }
    }
}

} // namespace

} // namespace p2p_build_test
