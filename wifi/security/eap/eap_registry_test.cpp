// The EAP method registry and the EAP packet functions.
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_registry.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace eap_registry_test {

namespace {

using wifi_test::hex;
using wifi_test::to_hex;

// The registry is one list for the whole process, so it is emptied on both sides of each test.
// Otherwise records left by one test would be refused as duplicates in the next.
class Registry : public ::testing::Test {
protected:
    void SetUp() override { eapmeth_unregister_all(); }
    void TearDown() override { eapmeth_unregister_all(); }
};

TEST_F(Registry, StandardRegistrationKeepsItsOrder) {
    ASSERT_EQ(eap_peer_methods_register(), 0);
    char names[128];
    size_t length = eapmeth_list_names(names, sizeof(names));
    EXPECT_STREQ(names, "MD5 TLS MSCHAPV2 PEAP TTLS GTC OTP LEAP FAST WSC");
    EXPECT_EQ(length, strlen(names));
    // A short buffer keeps the names that fit whole.
    char short_names[10];
    // "MD5 TLS" takes 7 characters and a terminator; " MSCHAPV2" would need 9 more, so the list
    // stops there.
    EXPECT_EQ(eapmeth_list_names(short_names, sizeof(short_names)), 7u);
    EXPECT_STREQ(short_names, "MD5 TLS");
    char seven[7];
    EXPECT_EQ(eapmeth_list_names(seven, 0), 0u);
    // With 7 bytes there is no room for the terminator after "MD5 TLS", so only "MD5" remains and
    // the result is 3.
    EXPECT_EQ(eapmeth_list_names(seven, sizeof(seven)), 3u);

    // Starting from -1 shows that the lookup writes the vendor itself, also when the name is not
    // found, as with the lower-case spelling below.
    int vendor = -1;
    EXPECT_EQ(eapmeth_type_by_name("MSCHAPV2", &vendor), EAP_TYPE_MSCHAPV2);
    EXPECT_EQ(vendor, EAP_VENDOR_IETF);
    vendor = -1;
    EXPECT_EQ(eapmeth_type_by_name("mschapv2", &vendor), EAP_TYPE_NONE);
    EXPECT_EQ(vendor, EAP_VENDOR_IETF);
    EXPECT_STREQ(eapmeth_name_of(EAP_VENDOR_IETF, EAP_TYPE_EXPANDED), "expanded");
    EXPECT_STREQ(eapmeth_name_of(EAP_VENDOR_IETF, EAP_TYPE_LEAP), "LEAP");
    EXPECT_STREQ(eapmeth_name_of(EAP_VENDOR_IETF, EAP_TYPE_TLS), "TLS");
    EXPECT_STREQ(eapmeth_name_of(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC), "WSC");
    size_t count = 0;
    const EapMethodOps* first = eapmeth_list(&count);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(count, 10u);
    EXPECT_EQ(first->method, EAP_TYPE_MD5);
    // Running the registration again refuses every method as a duplicate.
    EXPECT_EQ(eap_peer_methods_register(), -2);
}

// The rows build on each other in one registry: the first TLS must be in place for the next three
// to clash with it. The rows for version 2 and for the missing name use types of their own, so a
// clash cannot be what refuses them. Refused records are freed by the registration, so the loop
// keeps no pointer.
TEST_F(Registry, RefusesDuplicatesAndBadRecords) {
    const struct {
        const char* name;
        int version;
        int vendor;
        uint32_t method;
        const char* record_name;
        int expected;
    } cases[] = {
        {"first TLS", 1, 0, 13, "TLS", 0},
        {"TLS again", 1, 0, 13, "TLS", -2},
        {"same name, other type", 1, 0, 99, "TLS", -2},
        {"same type, other name", 1, 0, 13, "TLS2", -2},
        {"version 2", 2, 0, 98, "V2", -1},
        {"no name", 1, 0, 97, nullptr, -1},
        {"vendor method", 1, EAP_VENDOR_WFA, 1, "WSC", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(eapmeth_register(eapmeth_alloc(c.version, c.vendor, c.method, c.record_name)),
                  c.expected)
            << c.name;
    EXPECT_EQ(eapmeth_register(nullptr), -1);
    const EapMethodOps* tls = eapmeth_find(EAP_VENDOR_IETF, EAP_TYPE_TLS);
    ASSERT_NE(tls, nullptr);
    // The refused "TLS2" had the same type, so the name shows that the first record was kept.
    EXPECT_STREQ(tls->name, "TLS");
    int vendor = 0;
    EXPECT_EQ(eapmeth_type_by_name("WSC", &vendor), 1u);
    EXPECT_EQ(vendor, EAP_VENDOR_WFA);
}

// The caller frees the result with bytebuf_free.
ByteBuffer* packet_of(const std::string& text) {
    std::vector<uint8_t> bytes = hex(text);
    return bytebuf_from_bytes(bytes.data(), bytes.size());
}

TEST(EapPacket, HeadersAndPayloads) {
    ByteBuffer* wsc = eap_packet_new(EAP_VENDOR_WFA, EAP_VENDOR_TYPE_WSC, 0, 2, 7);
    ASSERT_NE(wsc, nullptr);
    // An expanded header is 4 bytes plus 8 for type 254, the 3-byte vendor and the 4-byte method,
    // so the length is 12, or 0x0c.
    EXPECT_EQ(to_hex(wsc->data, wsc->used), "0207000cfe00372a00000001");
    bytebuf_free(wsc);

    // The payload size given here only sets the announced length, 5 + 3 = 8. Two bytes are then
    // put in, so the header is wrong until eap_packet_set_length rewrites it to the 7 bytes held.
    ByteBuffer* md5 = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_MD5, 3, 2, 9);
    bytebuf_put(md5, "abcd", 2);
    EXPECT_EQ(to_hex(md5->data, md5->used), "0209000804"
                                            "6162"); // announced 8, holds 7
    eap_packet_set_length(md5);
    EXPECT_EQ(to_hex(md5->data, md5->used), "02090007046162");
    EXPECT_EQ(eap_packet_identifier(md5), 9);
    EXPECT_EQ(eap_packet_type(md5), 4);
    bytebuf_free(md5);

    const struct {
        const char* name;
        const char* packet;
        int vendor;
        uint32_t type;
        // The two checks are separate: the header check looks at lengths only, while the payload
        // lookup also needs the vendor and type to match. An expanded packet of length 11 passes
        // the first, but its type field is one byte short of the 12 the second needs.
        int header_ok;      // eap_packet_header with a type byte
        // The length field counts, not the size of the buffer: a packet that announces 6 but holds
        // 8 bytes has a payload of 6 - 5 = 1.
        int payload_length; // -1: no payload
    } cases[] = {
        {"legacy request", "0101000704aabb", 0, 4, 1, 2},
        {"other type", "0101000704aabb", 0, 5, 1, -1},
        {"surplus bytes ignored", "0101000604aabbcc", 0, 4, 1, 1},
        {"length beyond the bytes", "0101000904aabb", 0, 4, 0, -1},
        {"no type byte", "03010004", 0, 4, 0, -1},
        {"expanded of length 11", "0101000bfe00372a000000", EAP_VENDOR_WFA, 1, 1, -1},
        {"expanded of length 12", "0101000cfe00372a00000001", EAP_VENDOR_WFA, 1, 1, 0},
        {"expanded, other vendor", "0101000dfe00372b00000001ff", EAP_VENDOR_WFA, 1, 1, -1},
        {"expanded asked as legacy", "0101000dfe00372a00000001ff", 0, 254, 1, -1},
        {"three bytes", "010100", 0, 4, 0, -1},
    };
    for (const auto& c : cases) {
        ByteBuffer* packet = packet_of(c.packet);
        EXPECT_EQ(eap_packet_header(packet, 1), c.header_ok) << c.name;
        size_t length = 0;
        const uint8_t* payload = eap_packet_payload(c.vendor, c.type, packet, &length);
        if (c.payload_length < 0) {
            EXPECT_EQ(payload, nullptr) << c.name;
        } else {
            // An empty payload still gives a pointer, with length 0, as for the expanded packet of
            // length 12; nullptr is kept for a packet that does not match or is malformed.
            ASSERT_NE(payload, nullptr) << c.name;
            EXPECT_EQ(length, size_t(c.payload_length)) << c.name;
        }
        bytebuf_free(packet);
    }
    // Both readers accept a missing packet and return 0 for it.
    EXPECT_EQ(eap_packet_identifier(nullptr), 0);
    EXPECT_EQ(eap_packet_type(nullptr), 0);
}

} // namespace

} // namespace eap_registry_test
