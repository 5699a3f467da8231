// The ENPC request handler: the identity record, the fixed replies, datagrams cut short or
// with huge length fields, the lock with its unlock window bound to its requester, and the
// printer family on an EPSON port.
#include "services/enpc/enpc.h"

#include "net/testing/net_test_support.h"
#include "printer/testing/printer_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using net_test::DEVICE_MAC;

// Builds one datagram: the 14-byte header, then the data. A length_field of -1 writes the true
// data size; any other value is written as given, so a test can claim more data than the datagram
// holds.
std::string request(char letter, int family, int code, const std::string& data = "",
                    int length_field = -1) {
    std::string out = "EPSON";
    out += letter;
    out += char(family);
    out += '\0';
    out += char(code >> 8);
    out += char(code & 0xFF);
    // Bytes 10 and 11 are zero in a request; in the reply the same place carries the status, which
    // ask() reads back.
    out += std::string(2, '\0');
    int length = length_field >= 0 ? length_field : int(data.size());
    out += char(length >> 8);
    out += char(length & 0xFF);
    return out + data;
}

class EnpcTest : public printer_test::PrinterTest {
protected:
    EnpcPeer lan{inet_addr("192.0.2.1"), {0x02, 0, 0, 0, 0, 1}};
    EnpcPeer other{inet_addr("192.0.2.2"), {0x02, 0, 0, 0, 0, 2}};
    uint8_t reply[ENPC_REPLY_MAX];
    EnpcAction action = EnpcAction::None;

    void SetUp() override {
        PrinterTest::SetUp();
        memcpy(product.mac, DEVICE_MAC, 6);
        product.hw_major = 2;
        product.hw_minor = 1;
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.ip_mask = inet_addr("255.255.255.0");
        strcpy(port().manufacturer, "EPSON");
        strcpy(port().model, "LQ-690");
        // The length 35 given here returns in the family 2 cases below, as 5 + 35 + 7 = 47 and 11
        // + 35 + 7 = 53 bytes; another device ID changes both.
        port().device_id_set("MFG:EPSON;CMD:ESCP24,BDC;MDL:LQ-690;", 35);
        // The unlock window outlives a fixture object, so it is closed before and after each test.
        // Left open, it would let a later test's set requests through.
        enpc_lock_reset();
    }
    void TearDown() override {
        enpc_lock_reset();
        PrinterTest::TearDown();
    }
    // {status, data} of the reply; status -1 for no reply.
    std::pair<int, std::string> ask(const std::string& bytes, const EnpcPeer& peer) {
        // The handler gets the real number of bytes, whatever the header's length field claims.
        int length = enpc_request_handle(reinterpret_cast<const uint8_t*>(bytes.data()),
                                         int(bytes.size()), peer, reply, &action);
        // A status is 16 bits wide, 0 to 0xFFFF, so -1 cannot be mistaken for one.
        if (length == 0) return {-1, ""};
        // Checked here for each answered request: the length field of the reply counts the data
        // alone, without the 14 header bytes.
        EXPECT_EQ(reply[12] << 8 | reply[13], length - ENPC_HEADER);
        return {reply[10] << 8 | reply[11],
                std::string(reinterpret_cast<char*>(reply) + ENPC_HEADER, size_t(length - ENPC_HEADER))};
    }
    std::pair<int, std::string> ask(const std::string& bytes) { return ask(bytes, lan); }
};

TEST_F(EnpcTest, IdentityRecord) {
    auto [status, data] = ask(request('Q', 0, 0));
    EXPECT_EQ(status, 0xE000);
    ASSERT_EQ(data.size(), 62u);
    // The expected text holds a NUL, so the string is built with an explicit length; from the bare
    // literal it would end after EP100001.
    EXPECT_EQ(data.substr(0, 12), std::string("EP100001\0NPC", 12));
    EXPECT_EQ(data.substr(32, 4), std::string("\0\x04\0\x01", 4));
    // Offsets 36 and 37 carry the hardware version 2.1 set in SetUp, and offset 40 starts the six
    // bytes of the MAC address.
    EXPECT_EQ(data[36], 2);
    EXPECT_EQ(data[37], 1);
    EXPECT_EQ(data.substr(40, 6), std::string(reinterpret_cast<const char*>(DEVICE_MAC), 6));
    EXPECT_EQ(data[49], 1);
    EXPECT_EQ(data[54], 0x38);
    EXPECT_EQ(data[61], 3);
    // The reply repeats the request's letter in lower case.
    EXPECT_EQ(reply[5], 'q');
}

TEST_F(EnpcTest, RequestsByFamilyAndCode) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        size_t length;
    } cases[] = {
        {"0x0001", request('Q', 0, 0x0001), 0, 8},
        {"0x0003", request('Q', 0, 0x0003), 0, 256},
        {"0x0006 set mark", request('S', 0, 0x0006), 0x1000, 32},
        {"0x0011 device name", request('Q', 0, 0x0011), 0, 317},
        {"0x0010 query", request('Q', 0, 0x0010), 0, 23},
        {"0x0010 set without its fields", request('S', 0, 0x0010, "\0\x02", 2), 0xFFFF, 0},
        {"unknown family 0 code", request('Q', 0, 0x0099), 0xFFFF, 0},
        {"family 1 0x0040", request('Q', 1, 0x0040), 0, 13},
        {"family 1 0x0002 set", request('I', 1, 0x0002), 0x1000, 9},
        {"family 2 device ID", request('Q', 2, 0x0000), 0, 5 + 35 + 7},
        {"family 2 0x0001", request('Q', 2, 0x0001), 0, 11 + 35 + 7},
        {"family 2 0x0011 plain printer", request('Q', 2, 0x0011, std::string(3, '\0')), 0x00F0, 0},
        {"unknown family", request('Q', 7, 0), 0xFFFF, 0},
        {"huge length field", request('Q', 0, 0x0100, "", 0xFFFF), 0, 11},
        {"password request cut short", request('S', 0, 0x0100, "abc", 0xFFFF), 0xFFFF, 0},
    };
    // The rows share one fixture and no password is set in this test, so the set requests among
    // them are not stopped by the lock.
    for (const Case& c : cases) {
        auto [status, data] = ask(c.bytes);
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(data.size(), c.length) << c.what;
    }
    EXPECT_EQ(ask(request('Q', 0, 0x0011)).second.substr(0, 16),
              std::string("\0\x01LQ-690-100001\0", 16));
    // These 13 bytes are one short of the header, so there is no reply at all, not even an error
    // status.
    EXPECT_EQ(ask(std::string("EPSONQ\0\0\0\0\0\0\0", 13)).first, -1) << "header cut short";
    EnpcPeer outside{inet_addr("198.51.100.7"), {}};
    EXPECT_EQ(ask(request('Q', 0, 0), outside).first, -1) << "another subnet";
    EXPECT_EQ(ask(request('S', 0, 0), outside).first, 0xE000) << "sets are not bound to it";
}

// The data is the device's MAC address (6 bytes), the action (1), the seconds (2), the password
// length (2) and the password. With "secret" that makes 11 + 6 = 17 bytes.
std::string password_request(int action, const std::string& password, int seconds = 30) {
    std::string data(reinterpret_cast<const char*>(DEVICE_MAC), 6);
    data += char(action);
    data += char(seconds >> 8);
    data += char(seconds & 0xFF);
    data += char(password.size() >> 8);
    data += char(password.size() & 0xFF);
    return request('S', 0, 0x0100, data + password);
}

TEST_F(EnpcTest, SetsWaitForAnUnlockOfTheirOwnRequester) {
    param_block.passwd = "secret";
    for (char letter : {'S', 'I'})
        EXPECT_EQ(ask(request(letter, 0, 0x0010)), std::make_pair(0x2000, std::string()))
            << letter;
    EXPECT_EQ(ask(password_request(0xF0, "wrong")).first, 0x1000);
    auto [status, data] = ask(password_request(0xF0, "secret"));
    EXPECT_EQ(status, 0);
    // The reply names the action at the same offset as the request. The cast is needed because a
    // signed char would compare as a negative number.
    EXPECT_EQ(uint8_t(data[6]), 0xF0);
    EXPECT_EQ(ask(request('S', 0, 0x0006)).first, 0x1000) << "unlocked for the opener";
    EXPECT_EQ(ask(request('S', 0, 0x0006), other).first, 0x2000) << "not for another";
    EXPECT_EQ(ask(password_request(0xF0, "nope"), other).first, 0x1000);

    // The clock counts 100 ticks a second here, so this is one tick past 64 seconds, well beyond
    // the 30 seconds requested.
    clock.advance(64 * 100 + 1);
    EXPECT_EQ(ask(request('S', 0, 0x0006)).first, 0x2000) << "the window closed";

    // 600 seconds are asked for. After 65 the window would still be open if that number were taken
    // as it is, so the refusal below proves the cap.
    ask(password_request(0xF0, "secret", 600));
    clock.advance(65 * 100);
    EXPECT_EQ(ask(request('S', 0, 0x0006)).first, 0x2000) << "64 seconds at most";

    ask(password_request(0xF0, "secret"));
    // The window stands in for the password: action 0 is accepted with an empty one and then
    // closes the window.
    EXPECT_EQ(ask(password_request(0, "")).first, 0) << "within the window";
    EXPECT_EQ(ask(request('S', 0, 0x0006)).first, 0x2000) << "action 0 locked";

    std::string wrong_mac = password_request(0xFE, "secret");
    // The first data byte belongs to the MAC address. With it changed the request names another
    // device, and is refused with no action although the password is right.
    wrong_mac[ENPC_HEADER] = 0x7E;
    EXPECT_EQ(ask(wrong_mac).first, 0x2000);
    EXPECT_EQ(action, EnpcAction::None);
    EXPECT_EQ(ask(password_request(0xFE, "secret")).first, 0);
    // The handler only reports the reset or restart through action, so the test can ask for both
    // without anything going down.
    EXPECT_EQ(action, EnpcAction::FactoryReset);
    EXPECT_EQ(ask(password_request(0xFF, "secret")).first, 0);
    EXPECT_EQ(action, EnpcAction::Restart);
    // SetUp does not set the password, so the test takes back its own.
    param_block.passwd = "";
}

} // namespace
