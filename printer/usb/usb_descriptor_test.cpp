/*
 * Checks the USB descriptor parser, the string reader and the protocol search against hand-built
 * bytes and a fake device. The parser tests build a configuration blob, let with_total fill in its
 * length and compare the resulting records field by field. The string tests share a fixture that
 * opens a fake device holding two strings, and read the request log back to see what was sent. The
 * protocol test parses generated printer descriptors and then edits the records to take the
 * printer class away.
 */
#include "printer/usb/usb_descriptor.h"

#include "printer/testing/usb_test_support.h"

#include <gtest/gtest.h>

namespace {

// Writes the real size into bytes 2 and 3, low byte first, so the literals can leave both at 0.
// The blob needs at least four bytes. A 75-byte blob gets 75 and 0.
std::vector<uint8_t> with_total(std::vector<uint8_t> blob) {
    blob[2] = uint8_t(blob.size());
    blob[3] = uint8_t(blob.size() >> 8);
    return blob;
}

// The return value is the number of bytes behind the configuration's stated total. The
// configuration is 75 bytes long, and the 18 bytes of a device descriptor appended after
// with_total must be left untouched and reported as 18.
TEST(UsbParseConfig, InterfacesSettingsEndpointsAndExtraBytes) {
    std::vector<uint8_t> blob = with_total({
        9, 2, 0, 0, 2, 1, 4, 0xC0, 50, // configuration: 2 interfaces, value 1, string 4
        5, 0x21, 1, 2, 3,               // class-specific, before the first interface
        9, 4, 0, 0, 2, 7, 1, 2, 0,      // interface 0, alternate 0: printer, protocol 2
        7, 5, 0x01, 2, 0x40, 0, 0,      // bulk out
        4, 0x25, 9, 9,                  // class-specific after the endpoint
        9, 5, 0x82, 2, 0x00, 2, 0, 7, 8, // bulk in, 9 bytes: refresh 7, synch 8
        9, 4, 0, 1, 1, 7, 1, 3, 5,      // interface 0, alternate 1: protocol 3
        7, 5, 0x03, 2, 0x40, 0, 0,
        9, 4, 1, 0, 1, 3, 0, 0, 0,      // interface 1: another class
        7, 5, 0x84, 3, 8, 0, 10,
    });
    std::vector<uint8_t> device = usb_test::printer_descriptors(0x1234, 1);
    blob.insert(blob.end(), device.begin(), device.begin() + 18);
    UsbConfig config;
    ASSERT_EQ(usb_parse_config(&config, blob.data(), blob.size()), 18) << "bytes left over";
    EXPECT_EQ(config.value, 1);
    EXPECT_EQ(config.string_index, 4);
    EXPECT_EQ(config.extra, (std::vector<uint8_t>{5, 0x21, 1, 2, 3}));
    ASSERT_EQ(config.interfaces.size(), 2u);
    const auto& printer = config.interfaces[0].settings;
    ASSERT_EQ(printer.size(), 2u);
    EXPECT_EQ(printer[0].interface_protocol, 2);
    ASSERT_EQ(printer[0].endpoints.size(), 2u);
    EXPECT_EQ(printer[0].endpoints[0].address, 0x01);
    EXPECT_EQ(printer[0].endpoints[0].max_packet_size, 0x40);
    // Class-specific bytes belong to the record they follow: here the first endpoint, while those
    // ahead of the first interface went to the configuration.
    EXPECT_EQ(printer[0].endpoints[0].extra, (std::vector<uint8_t>{4, 0x25, 9, 9}));
    EXPECT_EQ(printer[0].endpoints[1].address, 0x82);
    // The size is stored low byte first, so 0x00, 2 reads as 0x200.
    EXPECT_EQ(printer[0].endpoints[1].max_packet_size, 0x200);
    EXPECT_EQ(printer[0].endpoints[1].refresh, 7);
    EXPECT_EQ(printer[0].endpoints[1].synch_address, 8);
    EXPECT_EQ(printer[1].alternate_setting, 1);
    EXPECT_EQ(printer[1].interface_protocol, 3);
    EXPECT_EQ(printer[1].string_index, 5);
    ASSERT_EQ(config.interfaces[1].settings.size(), 1u);
    EXPECT_EQ(config.interfaces[1].settings[0].interface_class, 3);
    EXPECT_EQ(config.interfaces[1].settings[0].endpoints[0].attributes, 3);
}

// The first two blobs announce 33 records and must be refused for the count alone, since none of
// those records follow. The third has a descriptor too short to hold its own length and type
// bytes. The last announces 9 bytes with 4 present.
TEST(UsbParseConfig, MalformedBlobs) {
    std::vector<uint8_t> many_interfaces = with_total({9, 2, 0, 0, 33, 1, 0, 0, 0});
    std::vector<uint8_t> many_endpoints =
        with_total({9, 2, 0, 0, 1, 1, 0, 0, 0, 9, 4, 0, 0, 33, 7, 1, 2, 0});
    std::vector<uint8_t> short_descriptor = with_total({9, 2, 0, 0, 1, 1, 0, 0, 0, 1, 4});
    std::vector<uint8_t> past_the_end = with_total({9, 2, 0, 0, 1, 1, 0, 0, 0, 9, 4, 0, 0});
    struct {
        const char* name;
        std::vector<uint8_t> blob;
    } cases[] = {
        {"33 interfaces", many_interfaces},
        {"33 endpoints", many_endpoints},
        {"a descriptor of length 1", short_descriptor},
        {"a length past the end", past_the_end},
    };
    for (auto& test : cases) {
        UsbConfig config;
        EXPECT_EQ(usb_parse_config(&config, test.blob.data(), test.blob.size()), -1) << test.name;
    }
}

TEST(UsbParseConfig, NonEndpointWhereOneIsExpectedLeavesTheRecordEmpty) {
    // The interface announces two endpoints, but a second interface follows the first one.
    std::vector<uint8_t> blob = with_total({9, 2, 0, 0, 2, 1, 0, 0, 0,
                                            9, 4, 0, 0, 2, 7, 1, 2, 0,
                                            7, 5, 0x01, 2, 64, 0, 0,
                                            9, 4, 1, 0, 0, 3, 0, 0, 0});
    UsbConfig config;
    ASSERT_EQ(usb_parse_config(&config, blob.data(), blob.size()), 0);
    // The endpoint list has the announced size, not the number found, so code that walks it must
    // expect a record with address 0.
    ASSERT_EQ(config.interfaces[0].settings[0].endpoints.size(), 2u);
    EXPECT_EQ(config.interfaces[0].settings[0].endpoints[1].address, 0);
    EXPECT_EQ(config.interfaces[1].settings[0].interface_class, 3);
}

class UsbStringTest : public ::testing::Test {
protected:
    usb_test::FakeUsbIo io;
    UsbDevice device;

    // The device stays open for the whole test because the string reader works through device.fd;
    // TearDown closes it.
    void SetUp() override {
        usb_test::FakeDevice fake;
        fake.strings = {{1, u"Acme Printers"}, {2, u"Laser \u00e9\u03a9"}};
        io.add("/fake/1", fake);
        device.fd = io.open("/fake/1");
        ASSERT_GE(device.fd, 0);
    }
    void TearDown() override { io.close(device.fd); }
};

TEST_F(UsbStringTest, LatinOneKeptOthersBecomeQuestionMarks) {
    char text[64];
    EXPECT_EQ(usb_get_string(&device, 1, text, sizeof text), 13);
    EXPECT_STREQ(text, "Acme Printers");
    // The count is in characters without the terminator. U+00E9 fits in one byte and stays 0xE9,
    // while U+03A9 does not and becomes a question mark.
    EXPECT_EQ(usb_get_string(&device, 2, text, sizeof text), 8);
    EXPECT_STREQ(text, "Laser \xe9?");
    EXPECT_EQ(device.lang, 0x0409);
    int language_requests = 0;
    for (const std::string& line : io.log("/fake/1"))
        if (line == "control 80 06 0300 0000") ++language_requests;
    EXPECT_EQ(language_requests, 1) << "the language is fetched once";
}

TEST_F(UsbStringTest, BoundsAndFailures) {
    char text[5];
    // Five bytes hold four characters and the terminator, so a long string is cut and still counts
    // as a success.
    EXPECT_EQ(usb_get_string(&device, 1, text, sizeof text), 4);
    EXPECT_STREQ(text, "Acme");
    EXPECT_EQ(usb_get_string(&device, 0, text, sizeof text), -1) << "index 0";
    EXPECT_EQ(usb_get_string(&device, 1, text, 0), -1) << "no room";
    EXPECT_EQ(usb_get_string(&device, 7, text, sizeof text), -1) << "a string the device lacks";
}

TEST(UsbFindProtocol, HighestOfferedFromTheAskedOneDown) {
    UsbDevice device;
    EXPECT_EQ(usb_find_protocol(&device, 3), -1) << "no configuration records";
    std::vector<uint8_t> blob = usb_test::printer_descriptors(0x1234, 1, {1, 2});
    device.desc = usb_device_descriptor_decode(blob.data());
    device.configs.resize(1);
    // The generated blob starts with the 18-byte device descriptor, which the configuration parser
    // must not see.
    ASSERT_GE(usb_parse_config(&device.configs[0], blob.data() + 18, blob.size() - 18), 0);
    // The device offers protocols 1 and 2: asking for 3 falls back to 2, and asking for 1 does not
    // climb to 2.
    EXPECT_EQ(usb_find_protocol(&device, 3), 2);
    EXPECT_EQ(usb_find_protocol(&device, 1), 1);
    device.configs[0].interfaces[0].settings[0].interface_class = 3;
    device.configs[0].interfaces[0].settings[1].interface_class = 3;
    EXPECT_EQ(usb_find_protocol(&device, 3), -1);
}

} // namespace
