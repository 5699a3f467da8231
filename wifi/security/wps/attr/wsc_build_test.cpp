// The attribute builders and their checked room, the device attributes, the vendor-element
// wrapping, the element queries and the BSS report's WPS lines.
#include "wifi/security/wps/attr/wsc_build.h"

#include "wifi/helpers/ieee80211/ieee80211_elements.h"
#include "wifi/security/wps/attr/wsc_dump.h"
#include "wifi/security/wps/attr/wsc_ie.h"
#include "wifi/security/wps/testing/wsc_bytes.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace wsc_build_test {

namespace {

using wifi_test::hex;
using wifi_test::to_hex;
using wsc_test::attr;
using wsc_test::Bytes;
using wsc_test::join;

// Checks the WPS builders, the vendor elements made from them, the queries on received attributes
// and the text report, mostly against exact bytes or text. Expected attributes come from the attr,
// join and hex helpers rather than the builders under test, so a mistake in a builder cannot hide
// in both sides. Messages are held in WscBuffer, which frees them when a test ends, also after a
// failed ASSERT. Several tests share the Device fixture, and some swap one of its texts for an
// overlong one.
Bytes bytes_of(const ByteBuffer* buffer) {
    return Bytes(buffer->data, buffer->data + buffer->used);
}

WscBuffer from(const Bytes& bytes) {
    return WscBuffer(bytebuf_from_bytes(bytes.data(), bytes.size()));
}

// A sample record with one text of each kind: set, empty (model name) and missing (device name,
// left nullptr by the zeroed record). The texts are made with strdup because the destructor
// releases them with free; a test that replaces one must free the old text and store another heap
// copy.
struct Device {
    WscDeviceData dev{};
    Device() {
        dev.manufacturer = strdup("Maker");
        dev.model_name = strdup("");
        dev.model_number = strdup("N1");
        dev.serial_number = strdup("S1");
        dev.config_methods = 0x2388;
        dev.rf_bands = WSC_RF_24GHZ;
        dev.os_version = 0x01020304;
        const Bytes type = hex("0003 0050F204 0001");
        memcpy(dev.pri_dev_type, type.data(), 8);
    }
    ~Device() { wsc_device_data_free(&dev); }
};

TEST(WscBuild, DeviceAttributesWriteBlanksForMissingTexts) {
    Device device;
    WscBuffer msg(bytebuf_new(200));
    // The first call ends with the device name and the second adds the OS version, so the expected
    // list below has them in that order.
    ASSERT_EQ(wsc_put_device_attrs(msg.get(), &device.dev), 0);
    ASSERT_EQ(wsc_put_os_version(msg.get(), &device.dev), 0);
    EXPECT_EQ(
        to_hex(bytes_of(msg.get())),
        to_hex(join({attr(ATTR_MANUFACTURER, {'M', 'a', 'k', 'e', 'r'}),
                     attr(ATTR_MODEL_NAME, {' '}), // empty: one blank
                     attr(ATTR_MODEL_NUMBER, {'N', '1'}), attr(ATTR_SERIAL_NUMBER, {'S', '1'}),
                     attr(ATTR_PRIMARY_DEV_TYPE, hex("0003 0050F204 0001")),
                     attr(ATTR_DEV_NAME, {' '}), // missing: one blank
                     attr(ATTR_OS_VERSION, hex("81020304"))})));

    // Read back into another record: the texts as received, the blanks included.
    WscAttrs attrs;
    ASSERT_EQ(wsc_attrs_parse(msg.get(), &attrs), 0);
    // Has to start zeroed, since reading frees whatever the text fields point to.
    WscDeviceData peer{};
    ASSERT_EQ(wsc_read_device_attrs(&attrs, &peer), 0);
    EXPECT_STREQ(peer.manufacturer, "Maker");
    EXPECT_STREQ(peer.device_name, " ");
    // The category 0003 is big-endian, so its low byte is the second one.
    EXPECT_EQ(peer.pri_dev_type[1], 3);
    uint32_t version = 0;
    ASSERT_EQ(wsc_read_os_version(&attrs, &version), 0);
    // The bit added on sending is still there after reading: 0x01020304 went out, 0x81020304 comes
    // back.
    EXPECT_EQ(version, 0x81020304u);
    uint8_t bands = 0;
    // No RF Bands attribute was written, so the read has to report it as absent.
    EXPECT_EQ(wsc_read_rf_bands(&attrs, &bands), -1);
    // Also clears the pointers, which lets the same record be filled again below.
    wsc_device_data_free(&peer);

    // A missing one fails, after the earlier ones were taken.
    WscBuffer partial = from(join({attr(ATTR_MANUFACTURER, {'X'}), attr(ATTR_MODEL_NAME, {'Y'})}));
    // Uses attrs a second time. The -1 below depends on the parse dropping the first message's
    // results: a model number left over from it would let the read go on.
    ASSERT_EQ(wsc_attrs_parse(partial.get(), &attrs), 0);
    EXPECT_EQ(wsc_read_device_attrs(&attrs, &peer), -1);
    EXPECT_STREQ(peer.manufacturer, "X");
    EXPECT_STREQ(peer.model_name, "Y");
    wsc_device_data_free(&peer);
}

TEST(WscBuild, BuildersRefuseRatherThanOverrunTheirBuffer) {
    Device device;
    // The fixture leaves this text nullptr, for which free does nothing.
    free(device.dev.device_name);
    device.dev.device_name = strdup(std::string(300, 'n').c_str());
    // The name needs 4 + 300 = 304 bytes and Version needs 5. Room 4 is one short for Version and
    // room 5 just fits it. Room 308 would hold the name alone, but after Version only 303 bytes
    // are left, so the name is refused in each case.
    for (size_t room : {0, 4, 5, 20, 60, 308}) {
        WscBuffer msg(bytebuf_new(room));
        const int version = wsc_put_version(msg.get());
        EXPECT_EQ(version, room >= 5 ? 0 : -1) << room;
        // Taken after the Version call, so the comparison covers only the refused name.
        const size_t before = msg->used;
        EXPECT_EQ(wsc_put_dev_name(msg.get(), &device.dev), -1) << room;
        EXPECT_EQ(msg->used, before) << "nothing written on refusal, room " << room;
        EXPECT_LE(msg->used, msg->capacity);
    }
    // Exactly 4 + 300 bytes: the check must allow a buffer to be filled to its last byte.
    WscBuffer exact(bytebuf_new(304));
    EXPECT_EQ(wsc_put_dev_name(exact.get(), &device.dev), 0);
    EXPECT_EQ(exact->used, 304u);
    // Even an empty value needs its 4 header bytes, and the buffer is full.
    EXPECT_EQ(wsc_put_attr(exact.get(), ATTR_SSID, nullptr, 0), -1);

    // Has room enough for the 65540 bytes, so the refusal can only come from the limit on the
    // value's length.
    WscBuffer big(bytebuf_new(70000));
    const Bytes huge(65536, 1);
    EXPECT_EQ(wsc_put_attr(big.get(), ATTR_NETWORK_KEY, huge.data(), huge.size()), -1);
}

TEST(WscBuild, WiFiAllianceExtension) {
    const Bytes macs = hex("ffffffffffff 020000000007");
    // Each case gives the whole attribute. The length in its second group is 6 for vendor id and
    // Version2, 9 with the enroll flag, and 0x14 = 20 with two addresses (6 + 2 + 12).
    struct {
        bool enroll;
        const Bytes* macs;
        size_t count;
        const char* expected;
    } cases[] = {
        {false, nullptr, 0, "1049 0006 00372a 000120"},
        {true, nullptr, 0, "1049 0009 00372a 000120 030101"},
        {false, &macs, 2, "1049 0014 00372a 000120 010c ffffffffffff 020000000007"},
        {true, &macs, 0, "1049 0009 00372a 000120 030101"}, // no count: no list
    };
    for (const auto& c : cases) {
        WscBuffer msg(bytebuf_new(100));
        ASSERT_EQ(
            wsc_put_wfa_extension(msg.get(), c.enroll, c.macs ? c.macs->data() : nullptr, c.count),
            0);
        EXPECT_EQ(to_hex(bytes_of(msg.get())), to_hex(hex(c.expected))) << c.expected;
    }
    // One byte less than the smallest extension, which takes 4 + 6 = 10.
    WscBuffer tight(bytebuf_new(9));
    EXPECT_EQ(wsc_put_wfa_extension(tight.get(), false, nullptr, 0), -1);
    EXPECT_EQ(tight->used, 0u);
}

TEST(WscIe, EncapsulateCutsInto251BytePieces) {
    // Each byte holds its index modulo 256, so a byte lost or repeated at the cut between the
    // pieces shows.
    Bytes list(300);
    for (size_t i = 0; i < list.size(); ++i)
        list[i] = uint8_t(i);
    WscBuffer attrs = from(list);
    WscBuffer ie(wsc_ie_encapsulate(attrs.get()));
    ASSERT_TRUE(ie);
    // 300 bytes split into 251 and 49, and each piece adds 6: element id, length and the 4 OUI
    // bytes.
    ASSERT_EQ(ie->used, 300u + 2 * 6);
    const uint8_t* first = ie->data;
    EXPECT_EQ(to_hex(first, 6), "ddff0050f204");
    // Index 250 is the last byte of the first piece, right after the 6 header bytes.
    EXPECT_EQ(first[6 + 250], 250);
    // The first element takes 2 bytes of id and length plus the 255 they announce, so the second
    // starts at offset 257.
    const uint8_t* second = ie->data + 2 + 255;
    EXPECT_EQ(to_hex(second, 6), "dd350050f204"); // 49 bytes and the 4 OUI bytes
    EXPECT_EQ(second[6], 251);

    // The gathering of the element parser gives the list back.
    WscBuffer gathered(ieee80211_vendor_ie_gather(ie->data, ie->used, 0x0050F204));
    ASSERT_TRUE(gathered);
    EXPECT_EQ(bytes_of(gathered.get()), list);
}

TEST(WscIe, RequestElements) {
    WscBuffer assoc(wsc_build_assoc_request_ie(WSC_REQ_ENROLLEE));
    ASSERT_TRUE(assoc);
    // The length 0x18 is 24: the 4 OUI bytes and attributes of 5, 5 and 10 bytes.
    EXPECT_EQ(to_hex(bytes_of(assoc.get())), "dd180050f204"
                                             "104a000110"
                                             "103a000101"
                                             "1049000600372a000120");
    WscBuffer response(wsc_build_assoc_response_ie());
    ASSERT_TRUE(response);
    EXPECT_EQ(to_hex(bytes_of(response.get())), "dd180050f204"
                                                "104a000110"
                                                "103b000103"
                                                "1049000600372a000120");

    Device device;
    const uint8_t uuid[16] = {1, 2, 3};
    // Two types of 8 bytes in one run, matching the count of 2 passed below.
    const Bytes requested = hex("000a0050f2040005 00030050f2040001");
    WscBuffer probe(wsc_build_probe_request_ie(DEV_PW_PUSHBUTTON, &device.dev, uuid,
                                               WSC_REQ_ENROLLEE, 2, requested.data()));
    ASSERT_TRUE(probe);
    // The parser works on bare attributes, so the element headers and OUI are stripped first.
    WscBuffer payload(ieee80211_vendor_ie_gather(probe->data, probe->used, 0x0050F204));
    WscAttrs attrs;
    ASSERT_EQ(wsc_attrs_parse(payload.get(), &attrs), 0);
    ASSERT_TRUE(attrs.request_to_enroll && attrs.dev_password_id && attrs.uuid_e);
    EXPECT_EQ(wsc_get_be16(attrs.dev_password_id), DEV_PW_PUSHBUTTON);
    EXPECT_EQ(wsc_get_be16(attrs.config_methods), 0x2388);
    EXPECT_EQ(attrs.num_req_dev_type, 2u);
    // The fixture has no secondary types, and the list is then left out altogether instead of
    // being sent empty.
    EXPECT_FALSE(attrs.sec_dev_type_list);
    EXPECT_EQ(payload->data[1], ATTR_VERSION & 0xFF) << "Version comes first";

    // A registrar's request has no Request to Enroll; overlong texts build nothing.
    WscBuffer registrar(
        wsc_build_probe_request_ie(0, &device.dev, uuid, WSC_REQ_REGISTRAR, 0, nullptr));
    WscBuffer registrar_payload(
        ieee80211_vendor_ie_gather(registrar->data, registrar->used, 0x0050F204));
    ASSERT_EQ(wsc_attrs_parse(registrar_payload.get(), &attrs), 0);
    EXPECT_FALSE(attrs.request_to_enroll);
    free(device.dev.model_name);
    // The old text was freed just above, and the new one is a heap copy again, so the fixture's
    // destructor can free it.
    device.dev.model_name = strdup(std::string(480, 'm').c_str());
    // Wrapped in a WscBuffer so that a message built against expectation would still be freed.
    EXPECT_FALSE(WscBuffer(wsc_build_probe_request_ie(0, &device.dev, uuid, 1, 0, nullptr)));
}

TEST(WscIe, Queries) {
    const Bytes version2 = attr(ATTR_VENDOR_EXT, hex("00372a 000120"));
    const Bytes own = hex("020000000009");
    const Bytes selected = attr(ATTR_SELECTED_REGISTRAR, {1});
    const Bytes pbc = attr(ATTR_DEV_PASSWORD_ID, {0, 4});
    const Bytes pin = attr(ATTR_DEV_PASSWORD_ID, {0, 0});
    // Builds an extension with Version2 and then subelement 01: one length byte and the addresses.
    // Two addresses give the length 12.
    auto macs = [](const char* list) {
        Bytes value = hex("00372a 000120 01");
        const Bytes addresses = hex(list);
        value.push_back(uint8_t(addresses.size()));
        value.insert(value.end(), addresses.begin(), addresses.end());
        return attr(ATTR_VENDOR_EXT, value);
    };
    // Both authorized columns expect 2 when the own address is matched, 1 for the broadcast
    // address and 0 for neither. The first match in the list decides, hence the two cases with the
    // same addresses in opposite order. The v1 column is the same query with its last argument 1;
    // it differs only for "selected without id", which carries no Version2.
    struct {
        const char* name;
        Bytes payload;
        int pushbutton, pin_mode, authorized, authorized_v1, is_v2;
    } cases[] = {
        {"push button", join({selected, pbc, version2}), 1, 0, 0, 0, 1},
        {"PIN", join({selected, pin, version2}), 0, 1, 0, 0, 1},
        {"selected without id", selected, 0, 1, 0, 1, 0},
        {"not selected", join({attr(ATTR_SELECTED_REGISTRAR, {0}), pbc}), 0, 0, 0, 0, 0},
        {"own address listed", join({selected, pin, macs("020000000009")}), 0, 1, 2, 2, 1},
        {"broadcast first", join({selected, pin, macs("ffffffffffff020000000009")}), 0, 1, 1, 1, 1},
        {"own address first", join({selected, pin, macs("020000000009ffffffffffff")}), 0, 1, 2, 2,
         1},
        {"another address", join({selected, pin, macs("020000000008")}), 0, 1, 0, 0, 1},
        {"unparsable", {0x10, 0x41, 0x00, 0x02, 1}, 0, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        WscBuffer msg = from(c.payload);
        EXPECT_EQ(wsc_msg_selects_pushbutton(msg.get()), c.pushbutton) << c.name;
        EXPECT_EQ(wsc_msg_selects_pin(msg.get()), c.pin_mode) << c.name;
        EXPECT_EQ(wsc_check_authorized_mac(msg.get(), own.data(), 0), c.authorized) << c.name;
        EXPECT_EQ(wsc_check_authorized_mac(msg.get(), own.data(), 1), c.authorized_v1) << c.name;
        // Compared as true or false, so the test does not fix which nonzero value the query
        // returns.
        EXPECT_EQ(wsc_msg_is_v2(msg.get()) != 0, c.is_v2 != 0) << c.name;
    }

    WscBuffer with = from(selected), without = from(attr(ATTR_VERSION, {0x10}));
    // A single byte is too short for even an attribute header, so this message cannot be parsed.
    WscBuffer broken = from({0x10});
    // The result works like a sort comparison: negative puts the first message ahead. The one with
    // a selected registrar comes first, and one that cannot be parsed ranks behind it, whichever
    // side it is on.
    EXPECT_EQ(wsc_compare_ap_priority(with.get(), without.get()), -1);
    EXPECT_EQ(wsc_compare_ap_priority(without.get(), with.get()), 1);
    EXPECT_EQ(wsc_compare_ap_priority(with.get(), with.get()), 0);
    EXPECT_EQ(wsc_compare_ap_priority(broken.get(), with.get()), 1);
    EXPECT_EQ(wsc_compare_ap_priority(with.get(), broken.get()), -1);

    const Bytes uuid(16, 0x5a);
    WscBuffer carrying = from(attr(ATTR_UUID_E, uuid));
    ASSERT_TRUE(wsc_msg_uuid_e(carrying.get()));
    // The last of the 16 bytes, so the returned pointer must lead to the value itself and not to
    // the attribute header before it.
    EXPECT_EQ(wsc_msg_uuid_e(carrying.get())[15], 0x5a);
    EXPECT_FALSE(wsc_msg_uuid_e(with.get()));
}

TEST(WscDump, BssLinesWithAControlByteInTheName) {
    // The device name contains a line break followed by "ssid=", and a zero byte. Printed as they
    // are, the first would add a false line to the report and the second would cut it short; the
    // expected text has an underscore for each.
    const Bytes payload = join({
        attr(ATTR_VERSION, {0x10}),
        attr(ATTR_WPS_STATE, {2}),
        attr(ATTR_AP_SETUP_LOCKED, {1}),
        attr(ATTR_SELECTED_REGISTRAR, {1}),
        attr(ATTR_DEV_PASSWORD_ID, {0, 4}),
        attr(ATTR_SELECTED_REGISTRAR_CONFIG_METHODS, {0x06, 0x88}),
        attr(ATTR_PRIMARY_DEV_TYPE, hex("0003 0050F204 0001")),
        attr(ATTR_DEV_NAME, {'P', 'r', '\n', 's', 's', 'i', 'd', '=', 0, 'x'}),
        attr(ATTR_CONFIG_METHODS, {0x23, 0x88}),
    });
    WscBuffer attrs = from(payload);
    WscBuffer ies(wsc_ie_encapsulate(attrs.get()));
    const std::string expected = "wps_state=configured\n"
                                 "wps_ap_setup_locked=1\n"
                                 "wps_selected_registrar=1\n"
                                 "wps_device_password_id=4\n"
                                 "wps_selected_registrar_config_methods=0x0688\n"
                                 "wps_primary_device_type=3-0050F204-1\n"
                                 "wps_device_name=Pr_ssid=_x\n"
                                 "wps_config_methods=0x2388\n";
    char text[400];
    // Another element before the WPS one, as in a real BSS.
    Bytes list = {0, 3, 'a', 'p', '1'};
    list.insert(list.end(), ies->data, ies->data + ies->used);
    // The result is the length of the text without its terminator, and the text has to be
    // terminated for the string comparison that follows.
    ASSERT_EQ(wsc_bss_attr_text(list.data(), list.size(), text, text + sizeof text),
              expected.size());
    EXPECT_EQ(std::string(text), expected);

    // A line that does not fit ends the text with the lines before it.
    const size_t two_lines = strlen("wps_state=configured\nwps_ap_setup_locked=1\n");
    char small[60];
    // The two lines take 43 bytes and the limit leaves 5 more, while the third line needs 25. It
    // must be dropped whole, not cut.
    EXPECT_EQ(wsc_attrs_to_text(attrs.get(), small, small + two_lines + 5), two_lines);
    EXPECT_EQ(std::string(small), expected.substr(0, two_lines));

    WscBuffer unconfigured = from(attr(ATTR_WPS_STATE, {1}));
    EXPECT_EQ(wsc_attrs_to_text(unconfigured.get(), text, text + sizeof text),
              strlen("wps_state=unconfigured\n"));
    // Just the element that stood before the WPS one above, so there is nothing to report and the
    // length is 0.
    const Bytes no_wps = {0, 3, 'a', 'p', '1'};
    EXPECT_EQ(wsc_bss_attr_text(no_wps.data(), no_wps.size(), text, text + sizeof text), 0u);
}

} // namespace

} // namespace wsc_build_test
