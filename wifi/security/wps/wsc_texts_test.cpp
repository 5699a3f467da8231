/*
 * Checks the WPS text and PIN helpers against fixed expected values, and checks that refused input
 * leaves the output alone. UUIDs and device types are read and written back, so reader and writer
 * are tested against each other as well as against literal text. The PIN generator becomes
 * predictable by swapping the entropy source for one of two local functions; that source is state
 * outside the test and has to be put back at the end.
 */
#include "wifi/security/wps/wsc_texts.h"

#include "wifi/crypto/entropy.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace wsc_texts_test {

namespace {

TEST(WscTexts, UuidTextRoundTripAndRefusals) {
    uint8_t uuid[WSC_UUID_LEN];
    // The input mixes upper and lower case on purpose; the text written back must be lower case
    // throughout.
    ASSERT_EQ(uuid_from_text("526480F8-c99b-4be5-a655-58ed5f5d6084", uuid), 0);
    char text[WSC_UUID_TEXT_SIZE];
    ASSERT_EQ(uuid_to_text(uuid, text, sizeof text), 0);
    EXPECT_STREQ(text, "526480f8-c99b-4be5-a655-58ed5f5d6084");
    // One byte short: the 36 characters would fit, but not their terminator.
    EXPECT_EQ(uuid_to_text(uuid, text, 36), -1);
    EXPECT_EQ(uuid_is_zero(uuid), 0);

    const char* bad[] = {
        "526480f8c99b-4be5-a655-58ed5f5d6084",  // a hyphen missing
        "526480f8-c99b-4be5-a655-58ed5f5d608",  // short
        "526480f8-c99b-4be5-a655-58ed5f5d60x4", // not hex
        "526480f-8c99b-4be5-a655-58ed5f5d6084", // hyphen moved
        "",
    };
    for (const char* text_in : bad) {
        // The array starts as zeros, so a single non-zero byte written before the refusal would
        // show up in uuid_is_zero.
        uint8_t untouched[WSC_UUID_LEN] = {};
        EXPECT_EQ(uuid_from_text(text_in, untouched), -1) << text_in;
        EXPECT_EQ(uuid_is_zero(untouched), 1) << text_in;
    }
}

TEST(WscTexts, UuidFromMacIsTheVersion5NameUuid) {
    // SHA-1 of the namespace and the address, version 5 and variant 10, as hashlib gives it.
    const uint8_t mac[6] = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    uint8_t uuid[WSC_UUID_LEN];
    ASSERT_EQ(uuid_from_mac(mac, uuid), 0);
    char text[WSC_UUID_TEXT_SIZE];
    ASSERT_EQ(uuid_to_text(uuid, text, sizeof text), 0);
    // The third group starts with 5, the version, and the fourth with 9, whose top two bits are
    // the variant's 10.
    EXPECT_STREQ(text, "d4c48495-1b46-5f88-9df0-25af35ca35f7");
}

TEST(WscTexts, DeviceTypeTexts) {
    struct {
        const char* text;
        int result;
        const char* written; // nullptr: not read
    } cases[] = {
        {"1-0050F204-1", 0, "1-0050F204-1"},
        {"10-0050f204-5", 0, "10-0050F204-5"},
        {"65535-00000000-65535", 0, "65535-00000000-65535"},
        {"1-0050F2041", -1, nullptr},  // the second hyphen missing
        {"1-0050F20-41", -1, nullptr}, // seven hex digits
        {"1_0050F204-1", -1, nullptr},
        {"x-0050F204-1", 0, "0-0050F204-1"}, // decimal parts read as far as they go
    };
    // A refused text has no written form, so its case ends after the result check. The lower-case
    // "0050f204" comes back in upper case because the writer prints the number afresh.
    for (const auto& c : cases) {
        uint8_t type[WSC_DEV_TYPE_LEN] = {};
        EXPECT_EQ(wsc_devtype_from_text(c.text, type), c.result) << c.text;
        if (c.written == nullptr)
            continue;
        char text[WSC_DEV_TYPE_TEXT_SIZE];
        ASSERT_NE(wsc_devtype_to_text(type, text, sizeof text), nullptr) << c.text;
        EXPECT_STREQ(text, c.written);
    }
    uint8_t type[WSC_DEV_TYPE_LEN] = {0, 1, 0, 0x50, 0xF2, 0x04, 0, 1};
    // "1-0050F204-1" is exactly 12 characters, so this buffer lacks room only for the terminator.
    char small[12];
    EXPECT_EQ(wsc_devtype_to_text(type, small, sizeof small), nullptr);
}

TEST(WscTexts, PinChecksumAndTexts) {
    EXPECT_EQ(wsc_pin_checksum(1234567), 0u);
    EXPECT_EQ(wsc_pin_checksum_ok(12345670), 1);
    EXPECT_EQ(wsc_pin_checksum_ok(12345671), 0);
    EXPECT_EQ(wsc_pin_checksum(0), 0u);
    // 2468135 sums to 15+3+3+8+18+4+6 = 57, so the check digit is 3; this covers a digit other
    // than zero.
    EXPECT_EQ(wsc_pin_checksum_ok(24681353), 1);

    struct {
        const char* text;
        int valid;
    } texts[] = {{"1234", 1}, {"12345670", 1}, {"123", 0}, {"123456789", 0},
                 {"1234-5670", 0}, {"12 4", 0}, {"", 0}, {"00000000", 1}};
    for (const auto& t : texts)
        EXPECT_EQ(wsc_pin_text_valid(t.text), t.valid) << t.text;
}

// Fills the request with ones, so the generator's four bytes make the largest 32-bit value and the
// reduction to seven digits is really exercised.
int fixed_source(uint8_t* buffer, size_t length) {
    memset(buffer, 0xFF, length);
    return 0;
}

int failing_source(uint8_t*, size_t) {
    return -1;
}

TEST(WscTexts, GeneratedPinsCarryTheirChecksum) {
    entropy_set_system_source(fixed_source);
    unsigned pin = 0;
    ASSERT_EQ(wsc_pin_generate(&pin), 0);
    // 0xFFFFFFFF mod 10,000,000 = 4,967,295, and its checksum digit.
    EXPECT_EQ(pin, 4967295u * 10 + wsc_pin_checksum(4967295));
    EXPECT_EQ(wsc_pin_checksum_ok(pin), 1);
    entropy_set_system_source(failing_source);
    // The 7 is a marker: it must survive, as the generator stores its result only after the random
    // bytes have arrived.
    unsigned untouched = 7;
    EXPECT_EQ(wsc_pin_generate(&untouched), -1);
    EXPECT_EQ(untouched, 7u);
    entropy_set_system_source(nullptr);
}

} // namespace

} // namespace wsc_texts_test
