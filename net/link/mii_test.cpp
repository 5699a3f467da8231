// The link mode decoded from MII registers, and the simulated board's PHY on a veth.
#include "net/link/mii.h"

#include "board/mii_registers.h"
#include "core/product_params.h"
#include "net/testing/private_netns.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

// Registers a row does not list stay 0, so a row names only the ones its outcome rests on. Indexes
// must be below MII_REGISTERS.
struct Registers {
    uint16_t r[MII_REGISTERS] = {};
    Registers(std::initializer_list<std::pair<int, uint16_t>> values) {
        for (auto [reg, value] : values)
            r[reg] = value;
    }
};

// mii_decode gets probe as a function without arguments, so a row's answer has to reach it through
// this variable.
int probe_value = -1;
int probe() {
    return probe_value;
}

// Each row feeds one register set to mii_decode and checks the mode and both flags. In the generic
// rows registers 4 and 5 are the abilities of the two sides: 0x01E1 and 0x00E1 share 0x00E1, whose
// highest ability bit, 0x0080, is 100 half. 0x0281 on both sides also shares 0x0200, so T4 is
// expected; 0x0100 and 0x0080 share nothing, which gives MII_UNKNOWN.
TEST(Mii, DecodesTheLinkModeFromTheRegisters) {
    // Bits of register 1. UP joins all three: link present, able to negotiate, negotiation
    // finished.
    constexpr uint16_t LINK = 0x0004, CAN_NEGOTIATE = 0x0008, COMPLETE = 0x0020;
    // NEGOTIATE belongs to register 0, ACK to register 5. Two rows leave ACK out and still expect
    // a mode, with register 4 at 0: 0x0180 in register 5 alone gives 100 full.
    constexpr uint16_t NEGOTIATE = 0x1000, ACK = 0x4000;
    constexpr uint16_t UP = LINK | CAN_NEGOTIATE | COMPLETE;
    struct Case {
        const char* name;
        Registers registers;
        uint32_t phy_id;
        // What probe returns for the row. The 0x002060C0 rows turn on it: 0x0008 expects 1000
        // full, 0x0000 expects 1000 half, and -1, the failed request, expects 10 half.
        int probe;
        int mode;
        // Not limited to a mode set by hand: the rows without link and the one still negotiating
        // expect true as well.
        bool forced;
        // Checked apart from mode because the two can differ: the 0x00070430 row for 10 expects
        // MII_10_FULL with this flag false.
        bool full;
    } cases[] = {
        {"unreadable", {{0, 0xFFFF}, {1, UP}}, 0, -1, MII_NO_LINK, true, false},
        {"no link", {{0, NEGOTIATE}, {1, CAN_NEGOTIATE}}, 0, -1, MII_NO_LINK, true, false},
        {"forced 100 full", {{0, 0x2100}, {1, LINK}}, 0, -1, MII_100_FULL, true, true},
        {"forced 1000 half", {{0, 0x0040}, {1, LINK}}, 0, -1, MII_1000_HALF, true, false},
        {"forced 10 half", {{0, 0x0000}, {1, LINK}}, 0, -1, MII_10_HALF, true, false},
        {"negotiating", {{0, NEGOTIATE}, {1, LINK | CAN_NEGOTIATE}}, 0, -1, MII_NEGOTIATING, true,
         false},
        {"10 half announced, no acknowledgement",
         {{0, NEGOTIATE}, {1, UP}, {5, 0x0020}}, 0, -1, MII_10_HALF, false, false},
        {"100 full announced, no acknowledgement",
         {{0, NEGOTIATE}, {1, UP}, {5, 0x0180}}, 0, -1, MII_100_FULL, false, true},
        {"nothing announced", {{0, NEGOTIATE}, {1, UP}, {5, 0}}, 0, -1, MII_NO_LINK, true, false},
        {"generic: best common ability",
         {{0, NEGOTIATE}, {1, UP}, {4, 0x01E1}, {5, ACK | 0x00E1}}, 0x00112230, -1, MII_100_HALF,
         false, false},
        {"generic: T4 before 100 half",
         {{0, NEGOTIATE}, {1, UP}, {4, 0x0281}, {5, ACK | 0x0281}}, 0x00112230, -1, MII_100_T4,
         false, false},
        {"generic: nothing in common",
         {{0, NEGOTIATE}, {1, UP}, {4, 0x0100}, {5, ACK | 0x0080}}, 0x00112230, -1, MII_UNKNOWN,
         false, false},
        {"0x00070430: 1000 full", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {17, 0x1000}, {28, 0x20}},
         MII_PHY_07_0430, -1, MII_1000_FULL, false, true},
        {"0x00070430: 100 half", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {16, 0x1000}},
         MII_PHY_07_0430, -1, MII_100_HALF, false, false},
        {"0x00070430: 10", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {22, 0x40}}, MII_PHY_07_0430, -1,
         MII_10_FULL, false, false},
        {"0x004DD070: 1000 full", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {17, 0xA000}},
         MII_PHY_4D_D070, -1, MII_1000_FULL, false, true},
        {"0x004DD070: 100 half", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {17, 0x4000}},
         MII_PHY_4D_D070, -1, MII_100_HALF, false, false},
        {"0x004DD070: both speed bits", {{0, NEGOTIATE}, {1, UP}, {5, ACK}, {17, 0xC000}},
         MII_PHY_4D_D070, -1, MII_UNKNOWN, false, false},
        {"0x002060C0: register 28 bit 3", {{0, NEGOTIATE}, {1, UP}, {5, ACK}}, MII_PHY_20_60C0,
         0x0008, MII_1000_FULL, false, true},
        {"0x002060C0: register 28 clear", {{0, NEGOTIATE}, {1, UP}, {5, ACK}}, MII_PHY_20_60C0,
         0x0000, MII_1000_HALF, false, false},
        {"0x002060C0: request failed", {{0, NEGOTIATE}, {1, UP}, {5, ACK}}, MII_PHY_20_60C0, -1,
         MII_10_HALF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Has to be set before the decode below, which may call probe.
        probe_value = c.probe;
        // Both flags start as the opposite of what the no-link rows expect, so those rows fail if
        // mii_decode returns without writing them.
        bool forced = false;
        bool full = true;
        EXPECT_EQ(mii_decode(c.registers.r, c.phy_id, &forced, &full, probe), c.mode);
        EXPECT_EQ(forced, c.forced);
        EXPECT_EQ(full, c.full);
    }
}

TEST(Mii, ModeTextsFollowTheNetworkType) {
    // product is shared by the whole test program, so the type is put back at the end. The EXPECT
    // checks between do not return on failure, so the last line is reached.
    uint32_t saved = product.network_type;
    product.network_type = 1;
    EXPECT_STREQ(mii_mode_name(MII_100_FULL, 0), "100BaseTX FULL");
    EXPECT_STREQ(mii_mode_name(MII_100_T4, 1), "100BaseT4");
    EXPECT_STREQ(mii_mode_name(11, 0), "Unexpected value");
    product.network_type = 4;
    EXPECT_STREQ(mii_mode_name(MII_100_HALF, 0), "100BaseFX HALF");
    product.network_type = 5;
    EXPECT_STREQ(mii_mode_name(MII_100_FULL, 1), "100BaseTX/FX FULL");
    product.network_type = saved;
}

enum class Carrier { On, Off };

// 0 once the interface's carrier is as asked (within 5 s), else the shell's failure.
int wait_for_carrier(const char* interface, Carrier carrier) {
    // The pipeline's status is grep's, so the first match leaves the loop with 0; 100 rounds of
    // 0.05 s make the 5 s. ip prints NO-CARRIER only for an interface that is itself up, so
    // waiting for Off needs the interface left up.
    std::string command = std::string("for i in $(seq 100); do ip link show ") + interface +
                          (carrier == Carrier::Off ? " | grep -q NO-CARRIER" :
                                                     " | grep -q LOWER_UP") +
                          " && exit 0; sleep 0.05; done; exit 1";
    return net_test::run(command);
}

// The simulated board makes the registers up from the interface: a veth in a namespace of
// the test's own.
TEST(Mii, SimulatedPhyFollowsTheInterface) {
    if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
    // Both ends must be up: a veth end has carrier only while its peer is up too.
    ASSERT_EQ(net_test::run("ip link add wired0 type veth peer name far0 && "
                            "ip link set wired0 up && ip link set far0 up"),
              0);
    // The kernel turns a veth's carrier on and off a moment after the link request.
    ASSERT_EQ(wait_for_carrier("wired0", Carrier::On), 0);
    uint32_t saved = product.network_type;
    product.network_type = 1;
    mii_phy_reset("wired0");
    // Neither 0 nor 1, so the check on 0 below proves that mii_read_status wrote the flag.
    int forced = -1;
    EXPECT_EQ(mii_read_status(&forced), MII_1000_FULL); // a veth runs at 10 Gbit/s
    EXPECT_EQ(forced, 0);
    EXPECT_EQ(mii_phy().phy_id, MII_PHY_4D_D070);
    EXPECT_EQ(mii_link_ok(0), 1);
    EXPECT_EQ(mii_link_speed(), 1000000000u);
    EXPECT_EQ(mii_read(17) & 0x0400, 0x0400); // the real-time link bit
    char text[128];
    net_interface(text, sizeof text, 0);
    EXPECT_STREQ(text, "1000BaseT/SX FULL (negotiated)");

    // Taking the far end down acts like a pulled cable: wired0 stays up and loses only its
    // carrier.
    ASSERT_EQ(net_test::run("ip link set far0 down"), 0);
    ASSERT_EQ(wait_for_carrier("wired0", Carrier::Off), 0);
    EXPECT_EQ(mii_link_ok(1), 0);
    // No mii_read_status call comes between the link change and this check, so the stored mode
    // must have been renewed without one.
    EXPECT_EQ(mii_phy().mode, MII_NO_LINK);
    EXPECT_EQ(mii_read(17) & 0x0400, 0);
    EXPECT_EQ(mii_link_speed(), 0u);
    char page[1024];
    mii_register_page(page, sizeof page, 0);
    // Register 1 at 0x7949 has neither the link bit 0x0004 nor the completion bit 0x0020. Register
    // 3 ends in 2 where the PHY identifier above ends in 0: the last digit is the chip's revision.
    EXPECT_NE(strstr(page, "  [00]:0x1140 [01]:0x7949 [02]:0x004d [03]:0xd072"), nullptr);
    product.network_type = saved;
}

} // namespace
