// The Zebra discover reply field by field, the known-device hold per requester, the
// community scrambling, and the set-address and restart commands.
#include "services/zebra/zebra.h"

#include "net/testing/net_test_support.h"
#include "services/testing/service_test_support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using net_test::DEVICE_MAC;

// The count follows the number of entries unless one is given, which lets a test announce more or
// fewer entries than it sends. It is written low byte first.
std::string discover(std::initializer_list<std::string> known, int count = -1) {
    std::string out = "\x2E\x2C\x3A\x01";
    int n = count >= 0 ? count : int(known.size());
    out += char(n & 0xFF);
    out += char(n >> 8);
    for (const std::string& entry : known)
        out += entry;
    return out;
}

sockaddr_in requester(const char* address, uint16_t port) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = inet_addr(address);
    from.sin_port = htons(port);
    return from;
}

// The scrambling undone as the setup tools do.
std::string unscramble(const uint8_t* field, uint8_t key) {
    // Each plain byte comes from its scrambled byte and the scrambled one before it, both read
    // from the untouched input. The result ends at the first NUL, so bytes behind the text are not
    // seen here.
    std::string plain(ZEBRA_FIELD, '\0');
    plain[0] = char(field[0] ^ key);
    for (size_t n = 1; n < ZEBRA_FIELD; ++n)
        plain[n] = char(field[n] ^ key ^ uint8_t(field[n - 1] + ZEBRA_SCRAMBLE_ADDEND));
    return plain.substr(0, plain.find('\0'));
}

// Gives the tests a device with fixed product data and no password. The product record and the
// hold table are global, so the first is saved and restored and the second is cleared on both
// sides of a test.
class Zebra : public service_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        // Saved after the base class has set up, so TearDown restores the state which that left,
        // and does so before the base class cleans up.
        saved_product = product;
        snprintf(product.default_name, sizeof product.default_name, "PS-5E1001");
        snprintf(product.product_name, sizeof product.product_name, "PS-1101 USB Print Server");
        memcpy(product.mac, DEVICE_MAC, 6);
        product.hw_project = 303;
        product.year = 2026;
        product.month = 12;
        product.serial_no = 1001;
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.ip_mask = inet_addr("255.255.255.0");
        param_block.ip_gate = inet_addr("192.0.2.1");
        param_block.ip_dhcp = 0;
        param_block.passwd = "";
        zebra_holds_clear();
    }
    void TearDown() override {
        product = saved_product;
        zebra_holds_clear();
        ServiceTest::TearDown();
    }
    // The handler writes the address through its pointer, so a test that does not care about it
    // still has to lend a variable.
    ZebraAction handle(const std::string& data, const sockaddr_in& from, uint32_t* address = nullptr) {
        uint32_t ignored = 0;
        return zebra_request_handle(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                    from, address ? address : &ignored);
    }
    ProductParams saved_product;
};

TEST_F(Zebra, TheReplyHoldsEachFieldAtItsOffset) {
    port(0).model[0] = '\0';
    snprintf(port(0).model, sizeof port(0).model, "ZT410 with a long model name");
    uint8_t reply[ZEBRA_REPLY_MAX];
    size_t length = zebra_reply_build(reply);
    // One port: 358 + 18 = 376.
    ASSERT_EQ(length, 376u);
    // Cuts a copy of the field at its first NUL; a field filled to the end has none and comes back
    // whole.
    auto text = [&](size_t offset, size_t size) {
        std::string field(reinterpret_cast<char*>(reply + offset), size);
        return field.substr(0, field.find('\0'));
    };
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), 4), "\x3A\x2C\x2E\x03");
    EXPECT_EQ(text(4, 8), "303");
    // The 20-byte field holds the first 20 characters of the name and no NUL.
    EXPECT_EQ(text(12, 20), "PS-1101 USB Print Se");
    // Year 2026 gives the 6 and month 12 the 360.
    EXPECT_EQ(text(32, 7), "6360A");
    EXPECT_EQ(text(39, 10), "10.4.17B");
    EXPECT_EQ(text(49, 5), "ZBR");
    EXPECT_EQ(memcmp(reply + 54, DEVICE_MAC, 6), 0);
    // The project in three digits and the serial number in five: 303 and 01001.
    EXPECT_EQ(text(60, 10), "30301001");
    EXPECT_EQ(reply[70], 0);
    EXPECT_EQ(memcmp(reply + 72, &param_block.ip_addr, 4), 0);
    EXPECT_EQ(memcmp(reply + 76, &param_block.ip_mask, 4), 0);
    EXPECT_EQ(memcmp(reply + 80, &param_block.ip_gate, 4), 0);
    // Only the part before the interface name is compared, as the rest is not set by this fixture.
    EXPECT_EQ(text(84, 128).substr(0, 10), "PS-5E1001@");
    // The keys are the first and last bytes of the address set above, 192 and 10.
    EXPECT_EQ(unscramble(reply + 212, 192), "public");
    EXPECT_EQ(unscramble(reply + 244, 10), "public");
    EXPECT_EQ(text(276, 80), "None");
    EXPECT_EQ(reply[356], 1);
    EXPECT_EQ(reply[357], 1);
    EXPECT_EQ(reply[358], 1);
    // The first entry begins at 357 with two bytes of 1; its model text follows at 359 and is cut
    // to 16 characters.
    EXPECT_EQ(text(359, 16), "ZT410 with a lon");
    EXPECT_EQ(reply[375], 0);

    // Two ports: 394 bytes; six: four entries, 430 bytes.
    use_ports(2);
    EXPECT_EQ(zebra_reply_build(reply), 394u);
    // Six ports are cut to four entries: 358 + 72 = 430, which fills the buffer exactly.
    use_ports(6);
    EXPECT_EQ(zebra_reply_build(reply), 430u);
    EXPECT_EQ(reply[356], 4);
}

TEST_F(Zebra, WithAPasswordTheSecondCommunityIsEmpty) {
    param_block.passwd = "secret";
    uint8_t reply[ZEBRA_REPLY_MAX];
    zebra_reply_build(reply);
    EXPECT_EQ(unscramble(reply + 244, 10), "");
    EXPECT_EQ(unscramble(reply + 212, 192), "public");
    // unscramble stops at the first NUL and would miss anything behind it. Comparing all 32 bytes
    // with a scrambled zero field shows that nothing else is carried.
    uint8_t zeros[ZEBRA_FIELD] = {};
    zebra_scramble(zeros, 10);
    EXPECT_EQ(memcmp(reply + 244, zeros, ZEBRA_FIELD), 0);
}

TEST_F(Zebra, ARequesterThatKnowsTheDeviceIsHeldFor300Seconds) {
    // The last three bytes of the device's MAC, which is all that a known-device entry holds. The
    // explicit length keeps the zero byte.
    const std::string own("\x10\x00\x01", 3);
    const std::string other("\x10\x00\x02", 3);
    sockaddr_in tool = requester("192.0.2.1", 4201);
    sockaddr_in other_tool = requester("192.0.2.2", 4201);
    struct Case {
        const char* what;
        std::string data;
        ZebraAction expected;
    } first[] = {
        {"too short", std::string("\x2E\x2C\x3A\x01\x00", 5), ZebraAction::None},
        {"wrong mark", std::string("\x2E\x2C\x3B\x01\x00\x00", 6), ZebraAction::None},
        {"knows others", discover({other}), ZebraAction::Reply},
        {"own entry cut short", discover({other, own.substr(0, 2)}, 2), ZebraAction::Reply},
        {"own entry beyond the count", discover({other, own}, 1), ZebraAction::Reply},
        {"other command", std::string("\x2E\x2C\x3A\x09\x00\x00", 6), ZebraAction::None},
    };
    // The cases share one requester, so a hold left by any of them would turn a later expected
    // reply into None. An entry counts only if it is complete and within the stated count.
    for (const Case& c : first)
        EXPECT_EQ(handle(c.data, tool), c.expected) << c.what;

    // The hold begins at this tick; the clock then stops one tick short of its end.
    EXPECT_EQ(handle(discover({other, own}), tool), ZebraAction::None);
    clock.advance(ZEBRA_HOLD_TICKS - 1);
    EXPECT_EQ(handle(discover({}), tool), ZebraAction::None); // held
    // Another requester on the same port is answered all the same.
    EXPECT_EQ(handle(discover({}), other_tool), ZebraAction::Reply);
    // The last tick completes the 30000, and the same request is answered again.
    clock.advance(1);
    EXPECT_EQ(handle(discover({}), tool), ZebraAction::Reply);
}

TEST_F(Zebra, CommandsNeedTheMacTheirBytesAndNoPassword) {
    sockaddr_in tool = requester("192.0.2.1", 4201);
    // Mark and command, three bytes of the MAC and the new address, 11 bytes in all. The first
    // ten, tried below, lack the last address byte.
    std::string set = std::string("\x2E\x2C\x3A\x02\x10\x00\x01", 7) + std::string("\xC0\x00\x02\x32", 4);
    std::string restart = std::string("\x2E\x2C\x3A\x03\x10\x00\x01", 7);
    uint32_t address = 0;
    EXPECT_EQ(handle(set, tool, &address), ZebraAction::SetAddress);
    EXPECT_EQ(address, inet_addr("192.0.2.50"));
    EXPECT_EQ(handle(set.substr(0, 10), tool), ZebraAction::None);
    // The last byte, 0x0A, makes this the address the device already has.
    std::string same = set.substr(0, 7) + std::string("\xC0\x00\x02\x0A", 4);
    EXPECT_EQ(handle(same, tool), ZebraAction::None);
    std::string other_mac = set;
    // Byte 6 is the last of the MAC bytes, so the request now names another device.
    other_mac[6] = 0x02;
    EXPECT_EQ(handle(other_mac, tool), ZebraAction::None);
    EXPECT_EQ(handle(restart, tool), ZebraAction::Restart);
    EXPECT_EQ(handle(restart.substr(0, 6), tool), ZebraAction::None);
    // Both datagrams were accepted above, so the password alone makes the difference.
    param_block.passwd = "secret";
    EXPECT_EQ(handle(set, tool), ZebraAction::None);
    EXPECT_EQ(handle(restart, tool), ZebraAction::None);
}

} // namespace
