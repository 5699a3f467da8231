// The attribute parser's length rules, the Wi-Fi Alliance extension, the tolerated stray
// byte and zero padding, and the counted arrays.
#include "wifi/security/wps/attr/wsc_attrs.h"

#include "wifi/security/wps/testing/wsc_bytes.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace wsc_attrs_test {

namespace {

using wsc_test::attr;
using wsc_test::Bytes;
using wsc_test::join;

// Checks wsc_attrs_parse on attribute lists built byte by byte. Small helpers make filler values
// and vendor extensions, and the tests join them into lists, parse them and inspect both the
// result and the record. Two tests run tables of cases in which a function checks the record after
// a successful parse; the others step through padding, a stray byte and the array limits. The
// record points into the parsed bytes, so a list has to outlive every look at its values.
Bytes filled(size_t n, uint8_t byte = 0x41) {
    return Bytes(n, byte);
}

// A vendor extension of another vendor (00 50 F2), n value bytes in all.
Bytes foreign_extension(size_t n) {
    // The three id bytes count towards n, so n must be at least 3 for the vendor id to survive the
    // resize.
    Bytes value = {0x00, 0x50, 0xF2};
    value.resize(n, 0x11);
    return attr(ATTR_VENDOR_EXT, value);
}

// The subelements are given as raw id, length, value bytes, which lets a case state a wrong or
// overrunning length.
Bytes wfa_extension(const Bytes& subelements) {
    Bytes value = {0x00, 0x37, 0x2A};
    value.insert(value.end(), subelements.begin(), subelements.end());
    return attr(ATTR_VENDOR_EXT, value);
}

// Passes the vector's own storage without a copy, so pointers in the record are valid only as long
// as the list is.
int parse(const Bytes& list, WscAttrs* attrs) {
    return wsc_attrs_parse(list.data(), list.size(), attrs);
}

// Sizes are chosen on both sides of each limit. The 0x41 filler matters for the OOB password: at
// 30 bytes, bytes 20 and 21 read 0x4141 instead of 0x0007 and the parse fails, while at 38 bytes
// the same filler passes because the id is no longer checked.
TEST(WscAttrs, LengthRules) {
    // Failing cases carry a null check, since a record may be partly filled when the parse returns
    // -1.
    struct {
        const char* name;
        Bytes list;
        int result;
        // What the record must hold afterwards.
        std::function<bool(const WscAttrs&)> holds;
    } cases[] = {
        {"public key of 191 stored", attr(ATTR_PUBLIC_KEY, filled(191)), 0,
         [](const WscAttrs& a) { return a.public_key && a.public_key_len == 191; }},
        {"public key of 192 stored", attr(ATTR_PUBLIC_KEY, filled(192)), 0,
         [](const WscAttrs& a) { return a.public_key_len == 192; }},
        {"public key of 189 ignored", attr(ATTR_PUBLIC_KEY, filled(189)), 0,
         [](const WscAttrs& a) { return !a.public_key && a.public_key_len == 0; }},
        {"public key of 193 ignored", attr(ATTR_PUBLIC_KEY, filled(193)), 0,
         [](const WscAttrs& a) { return !a.public_key; }},
        {"device name of 32 stored", attr(ATTR_DEV_NAME, filled(32)), 0,
         [](const WscAttrs& a) { return a.dev_name_len == 32; }},
        {"device name of 33 ignored", attr(ATTR_DEV_NAME, filled(33)), 0,
         [](const WscAttrs& a) { return !a.dev_name; }},
        {"SSID of 33 ignored", attr(ATTR_SSID, filled(33)), 0,
         [](const WscAttrs& a) { return !a.ssid; }},
        {"manufacturer of 80 kept as 64", attr(ATTR_MANUFACTURER, filled(80)), 0,
         [](const WscAttrs& a) { return a.manufacturer && a.manufacturer_len == 64; }},
        {"model name of 40 kept as 32", attr(ATTR_MODEL_NAME, filled(40)), 0,
         [](const WscAttrs& a) { return a.model_name_len == 32; }},
        {"serial number of 10 kept whole", attr(ATTR_SERIAL_NUMBER, filled(10)), 0,
         [](const WscAttrs& a) { return a.serial_number_len == 10; }},
        {"fixed length met", attr(ATTR_ENROLLEE_NONCE, filled(16)), 0,
         [](const WscAttrs& a) { return a.enrollee_nonce != nullptr; }},
        {"fixed length broken", attr(ATTR_ENROLLEE_NONCE, filled(15)), -1, nullptr},
        {"message type of 2 bytes", attr(ATTR_MSG_TYPE, filled(2)), -1, nullptr},
        {"secondary types: 16 bytes", attr(ATTR_SECONDARY_DEV_TYPE_LIST, filled(16)), 0,
         [](const WscAttrs& a) { return a.sec_dev_type_list_len == 16; }},
        {"secondary types: not a multiple of 8", attr(ATTR_SECONDARY_DEV_TYPE_LIST, filled(12)), -1,
         nullptr},
        {"secondary types: above 128", attr(ATTR_SECONDARY_DEV_TYPE_LIST, filled(136)), -1,
         nullptr},
        {"OOB password of 38", attr(ATTR_OOB_DEVICE_PASSWORD, filled(38)), 0,
         [](const WscAttrs& a) { return a.oob_dev_password_len == 38; }},
        {"OOB password of 22 naming handover",
         attr(ATTR_OOB_DEVICE_PASSWORD, join({filled(20), {0x00, 0x07}})), 0,
         [](const WscAttrs& a) { return a.oob_dev_password_len == 22; }},
        {"OOB password of 30 without handover id", attr(ATTR_OOB_DEVICE_PASSWORD, filled(30)), -1,
         nullptr},
        {"OOB password of 55", attr(ATTR_OOB_DEVICE_PASSWORD, filled(55)), -1, nullptr},
        {"unknown type skipped", join({attr(0x1234, filled(7)), attr(ATTR_VERSION, {0x10})}), 0,
         [](const WscAttrs& a) { return a.version && *a.version == 0x10; }},
        {"short header", {0x10, 0x4A, 0x00}, -1, nullptr},
        {"value past the end", {0x10, 0x4A, 0x00, 0x02, 0x10}, -1, nullptr},
        {"empty list", {}, 0, [](const WscAttrs& a) { return !a.version; }},
    };
    for (const auto& c : cases) {
        // Left uninitialised on purpose of no case: the parser clears the record before it reads
        // the list.
        WscAttrs attrs;
        EXPECT_EQ(parse(c.list, &attrs), c.result) << c.name;
        // An empty std::function must not be called, as that would throw.
        if (c.holds) {
            EXPECT_TRUE(c.holds(attrs)) << c.name;
        }
    }
}

TEST(WscAttrs, ZeroPaddingOnlyWhenEveryByteIsZero) {
    // Three valid attributes come first, so the zeros are met at a header boundary after real
    // content.
    const Bytes m1 = join(
        {attr(ATTR_VERSION, {0x10}), attr(ATTR_MSG_TYPE, {WSC_M1}), attr(ATTR_UUID_E, filled(16))});
    WscAttrs attrs;
    // The first four zeros form a header of type 0 and length 0, and the other six are then
    // checked to be zero as well.
    Bytes padded = join({m1, Bytes(10, 0)});
    EXPECT_EQ(parse(padded, &attrs), 0);
    EXPECT_TRUE(attrs.uuid_e);

    // A non-zero byte among the zeros: the zero header is an empty unknown attribute and
    // parsing goes on with the next header (here one that runs past the end).
    Bytes stray = padded;
    // Offset 7 is the low length byte of the second zero header. That header now reads type 0,
    // length 1 and takes byte 8, which leaves byte 9 alone, too short for another header.
    stray[m1.size() + 7] = 0x01;
    EXPECT_EQ(parse(stray, &attrs), -1);
    // ... or one that reads as a real attribute.
    Bytes mixed = join({m1, Bytes(4, 0), attr(ATTR_RF_BANDS, {0x01})});
    EXPECT_EQ(parse(mixed, &attrs), 0);
    ASSERT_TRUE(attrs.rf_bands);
    EXPECT_EQ(*attrs.rf_bands, 1);
}

TEST(WscAttrs, StrayByteAfterNetworkKey) {
    const Bytes key = attr(ATTR_NETWORK_KEY, {'p', 'a', 's', 's', 'w', 'o', 'r', 'd'});
    const Bytes mac = attr(ATTR_MAC_ADDR, {2, 0, 0, 0, 0, 1});
    WscAttrs attrs;
    // After the key the parser first sees 00 10 20 00, type 0x0010 with length 8192, which
    // overruns. Skipping one byte lines it up with the MAC address header 10 20 00 06.
    Bytes credential = join({attr(ATTR_NETWORK_INDEX, {1}), key, {0x00}, mac});
    ASSERT_EQ(parse(credential, &attrs), 0);
    ASSERT_TRUE(attrs.mac_addr);
    // The last address byte shows that the value was read from the right offset after the skip.
    EXPECT_EQ(attrs.mac_addr[5], 1);
    // The stray byte is not counted as part of the key.
    EXPECT_EQ(attrs.network_key_len, 8);

    // Not after another attribute, and not when the bad header's type looks like one of ours.
    EXPECT_EQ(parse(join({attr(ATTR_NETWORK_INDEX, {1}), {0x00}, mac}), &attrs), -1);
    // The header claims seven bytes and none follow. Its type 0x1020 has the high byte 0x10, so it
    // is taken as a real attribute cut short and no byte is skipped.
    EXPECT_EQ(parse(join({key, {0x10, 0x20, 0x00, 0x07}}), &attrs), -1);
}

TEST(WscAttrs, CountedArrays) {
    Bytes credentials, types, extensions;
    // Eleven entries are one more than the arrays hold, and each carries its index so that the
    // kept ones can be told apart.
    for (int i = 0; i < 11; ++i) {
        const Bytes one = attr(ATTR_CRED, {uint8_t(i)});
        credentials.insert(credentials.end(), one.begin(), one.end());
        const Bytes type = attr(ATTR_REQUESTED_DEV_TYPE, filled(8, uint8_t(i)));
        types.insert(types.end(), type.begin(), type.end());
    }
    WscAttrs attrs;
    ASSERT_EQ(parse(credentials, &attrs), 0) << "an eleventh credential is ignored";
    EXPECT_EQ(attrs.num_cred, 10u);
    // Slot 9 holding the value 9 shows that the first ten were kept in order and the last one was
    // dropped.
    EXPECT_EQ(attrs.cred[9][0], 9);
    EXPECT_EQ(attrs.cred_len[9], 1);
    // The record is reused between parses, which works because each parse clears the counts first.
    ASSERT_EQ(parse(types, &attrs), 0);
    EXPECT_EQ(attrs.num_req_dev_type, 10u);

    for (int i = 0; i < 10; ++i) {
        const Bytes one = foreign_extension(5);
        extensions.insert(extensions.end(), one.begin(), one.end());
    }
    ASSERT_EQ(parse(extensions, &attrs), 0);
    EXPECT_EQ(attrs.num_vendor_ext, 10u);
    // Three vendor id bytes and two payload bytes: the stored length covers both.
    EXPECT_EQ(attrs.vendor_ext_len[0], 5);
    EXPECT_EQ(parse(join({extensions, foreign_extension(5)}), &attrs), -1)
        << "an eleventh foreign vendor extension fails";
    // These lists are temporaries that are gone after the statement, so only results and counts
    // may be checked from here on, not the stored pointers.
    EXPECT_EQ(parse(foreign_extension(1024), &attrs), 0);
    EXPECT_EQ(parse(foreign_extension(1025), &attrs), -1);
    EXPECT_EQ(parse(attr(ATTR_VENDOR_EXT, {0x00, 0x50}), &attrs), 0) << "two bytes: ignored";
    EXPECT_EQ(attrs.num_vendor_ext, 0u);
}

// Each row is wrapped in one vendor extension. In the overrun case, id 1 claims 30 bytes with two
// left, so parsing stops there with result 0 and the Version2 value before it is kept.
TEST(WscAttrs, WiFiAllianceSubelements) {
    // Two addresses make 12 bytes, matching the length byte 12 in the case below; the final 7 is
    // what index 11 must show.
    const Bytes macs = join({filled(6, 0xff), {2, 0, 0, 0, 0, 7}});
    struct {
        const char* name;
        Bytes subelements;
        int result;
        std::function<bool(const WscAttrs&)> holds;
    } cases[] = {
        {"version2 and request to enroll",
         {0, 1, 0x20, 3, 1, 1},
         0,
         [](const WscAttrs& a) {
             return a.version2 && *a.version2 == 0x20 && a.request_to_enroll;
         }},
        {"authorized MACs of any length", join({{0, 1, 0x20, 1, 12}, macs}), 0,
         [](const WscAttrs& a) {
             return a.authorized_macs_len == 12 && a.authorized_macs[11] == 7;
         }},
        {"settings delay and methods",
         {4, 1, 9, 5, 2, 0x01, 0x08, 2, 1, 1},
         0,
         [](const WscAttrs& a) {
             return *a.settings_delay_time == 9 && a.registrar_config_methods &&
                    a.network_key_shareable;
         }},
        {"wrong length of a fixed subelement", {0, 2, 0x20, 0x00}, -1, nullptr},
        {"unknown subelement skipped",
         {9, 3, 1, 2, 3, 0, 1, 0x20},
         0,
         [](const WscAttrs& a) { return a.version2 != nullptr; }},
        {"a length past the end stops quietly",
         {0, 1, 0x20, 1, 30, 1, 2},
         0,
         [](const WscAttrs& a) { return a.version2 && !a.authorized_macs; }},
        {"one byte left over",
         {0, 1, 0x20, 3},
         0,
         [](const WscAttrs& a) { return a.version2 && !a.request_to_enroll; }},
    };
    for (const auto& c : cases) {
        WscAttrs attrs;
        // Kept in a named variable because the check below follows pointers into these bytes.
        const Bytes list = wfa_extension(c.subelements);
        EXPECT_EQ(parse(list, &attrs), c.result) << c.name;
        if (c.holds) {
            EXPECT_TRUE(c.holds(attrs)) << c.name;
        }
        // Wi-Fi Alliance extensions are unpacked into their own fields and must not take up slots
        // meant for foreign ones.
        if (c.result == 0) {
            EXPECT_EQ(attrs.num_vendor_ext, 0u) << c.name;
        }
    }
}

} // namespace

} // namespace wsc_attrs_test
