// The ARP handler: conflicts with a link-local address while probing and while defending,
// the table of claimants, and arp_resolve waking on an answer.
#include "net/ip/arp.h"

#include "core/param_block.h"
#include "core/testing/kernel_test_support.h"
#include "net/ip/link_local.h"
#include "net/ip/net_start.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Mac = std::array<uint8_t, 6>;
const Mac OTHER = {0x02, 0x00, 0x00, 0x00, 0x00, 0x42};
// A device of the same make as this one: its OUI is the board's own.
const Mac SAME_MAKE = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x02};

// Lays the packet out by hand in network order. Only the low byte of the operation is stored (1
// request, 2 reply), and the target MAC stays zero.
std::array<uint8_t, ARP_PACKET> arp_packet(uint16_t operation, const Mac& sender_mac,
                                           const char* sender, const char* target) {
    std::array<uint8_t, ARP_PACKET> packet{};
    packet[1] = 1;
    packet[2] = 0x08;
    packet[4] = 6;
    packet[5] = 4;
    packet[7] = uint8_t(operation);
    memcpy(packet.data() + 8, sender_mac.data(), 6);
    uint32_t sender_address = inet_addr(sender);
    uint32_t target_address = inet_addr(target);
    memcpy(packet.data() + 14, &sender_address, 4);
    memcpy(packet.data() + 24, &target_address, 4);
    return packet;
}

int claims_started = 0;

// Counts claim starts instead of claiming. It runs as a task, so a test calls run_ready before it
// reads the count.
void zeroconf_stand_in(intptr_t, intptr_t) {
    ++claims_started;
    task_exit();
}

// Starts each test as a device with a link-local address under ip_zconf, the condition for
// arp_receive to look for conflicts. Parameters, hooks and claim state are global, so TearDown
// puts them back for the tests that follow.
class Arp : public ::testing::Test {
protected:
    void SetUp() override {
        saved = param_block;
        param_block.ip_zconf = 1;
        param_block.ip_addr = inet_addr("169.254.7.7");
        param_block.ip_mask = inet_addr("255.255.0.0");
        arp_table_reset();
        NetStartHooks hooks;
        hooks.zeroconf_task = zeroconf_stand_in;
        net_start_hooks_set(hooks);
        claims_started = 0;
    }
    void TearDown() override {
        net_start_hooks_set({});
        param_block = saved;
        zeroconf_state_set(ZEROCONF_PROBING);
        arp_table_reset();
    }
    void receive(uint16_t operation, const Mac& mac, const char* sender, const char* target) {
        auto packet = arp_packet(operation, mac, sender, target);
        EXPECT_EQ(arp_receive(packet.data(), int(packet.size())), 1);
    }

    kernel_test::ManualClock clock;
    ParamBlock saved;
};

TEST_F(Arp, DefendedAddressIsClaimedAnewOnlyAfterTwoConflictsWithin2001Ticks) {
    zeroconf_state_set(ZEROCONF_CLAIMED);
    // Each conflict comes 2500 ticks after the one before, beyond the 2001 limit, so it only moves
    // last_conflict forward.
    for (int n = 0; n < 3; ++n) {
        receive(1, OTHER, "169.254.7.7", "169.254.7.7");
        clock.advance(2500);
        kernel_test::run_ready();
    }
    EXPECT_EQ(claims_started, 0);
    EXPECT_EQ(zeroconf_state(), ZEROCONF_CLAIMED);

    clock.advance(-1000); // 1500 ticks after the last conflict
    // The target is a different address this time: the sender using the own address is enough for
    // a conflict.
    receive(2, OTHER, "169.254.7.7", "169.254.1.1");
    kernel_test::run_ready();
    EXPECT_EQ(claims_started, 1);
    EXPECT_EQ(zeroconf_state(), ZEROCONF_PICK);
}

TEST_F(Arp, ProbeAnswersEnterTheTableWhateverTheMake) {
    zeroconf_state_set(ZEROCONF_PROBING);
    receive(2, SAME_MAKE, "169.254.7.7", "0.0.0.0");
    ArpEntry* entry = arp_table_find(inet_addr("169.254.7.7"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(memcmp(entry->mac, SAME_MAKE.data(), 6), 0);

    // Another host probing for the same address (sender 0.0.0.0) is entered under it.
    arp_table_reset();
    receive(1, OTHER, "0.0.0.0", "169.254.7.7");
    ASSERT_NE(arp_table_find(inet_addr("169.254.7.7")), nullptr);

    // Unrelated traffic is no conflict; an entry ages out after 99999 ticks.
    arp_table_reset();
    receive(1, OTHER, "169.254.9.9", "169.254.8.8");
    EXPECT_EQ(arp_table_find(inet_addr("169.254.9.9")), nullptr);
    receive(2, OTHER, "169.254.7.7", "0.0.0.0");
    // The age is now exactly the limit, and freshness needs an age below it.
    clock.advance(ARP_FRESH_TICKS);
    EXPECT_EQ(arp_table_find(inet_addr("169.254.7.7")), nullptr);
}

TEST_F(Arp, TableKeepsTheOwnSubnetAndReplacesTheOldestEntry) {
    param_block.ip_zconf = 0;
    param_block.ip_addr = inet_addr("192.168.1.10");
    param_block.ip_mask = inet_addr("255.255.255.0");
    Mac mac = OTHER;
    arp_table_update(inet_addr("10.0.0.1"), mac.data());
    EXPECT_EQ(arp_table_find(inet_addr("10.0.0.1")), nullptr);
    // Fills all ten entries with .101 to .110, one tick apart, so their ages are distinct and .101
    // is the oldest.
    for (int n = 1; n <= ARP_ENTRIES; ++n) {
        mac[5] = uint8_t(n);
        char address[16];
        snprintf(address, sizeof address, "192.168.1.%d", 100 + n);
        arp_table_update(inet_addr(address), mac.data());
        clock.advance(1);
    }
    arp_table_update(inet_addr("192.168.1.101"), mac.data()); // refreshed: now the newest
    clock.advance(1);
    // The table is full and .200 is new, so it must replace an entry; after the refresh of .101
    // that is .102.
    arp_table_update(inet_addr("192.168.1.200"), mac.data());
    EXPECT_EQ(arp_table_find(inet_addr("192.168.1.102")), nullptr); // the oldest went
    EXPECT_NE(arp_table_find(inet_addr("192.168.1.101")), nullptr);
    EXPECT_NE(arp_table_find(inet_addr("192.168.1.200")), nullptr);
}

TEST_F(Arp, ResolveWakesOnTheAnswerAndGivesUpAfterItsPasses) {
    zeroconf_state_set(ZEROCONF_PROBING);
    // Static because the task body is a lambda without captures. The start value is neither null
    // nor a real entry, so a result the task never wrote cannot pass for a null one.
    static ArpEntry* found = reinterpret_cast<ArpEntry*>(1);
    static bool done = false;
    done = false;
    task_create(
        [](intptr_t, intptr_t) {
            found = arp_resolve(inet_addr("169.254.7.7"), 148, 1);
            done = true;
            task_exit();
        },
        512, 0, 0, "resolver");
    // Runs the task up to its first wait, with one request sent.
    kernel_test::run_ready();
    clock.advance(40); // the second pass is under way
    kernel_test::run_ready();
    // The handler enters the sender and broadcasts the event; the task returns only when run_ready
    // lets it search the table again.
    receive(2, OTHER, "169.254.7.7", "0.0.0.0");
    kernel_test::run_ready();
    ASSERT_TRUE(done);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->address, inet_addr("169.254.7.7"));

    arp_table_reset();
    done = false;
    task_create(
        [](intptr_t, intptr_t) {
            // Nobody answers for this address. found still holds the entry from the first half, so
            // the null checked at the end must come from this call.
            found = arp_resolve(inet_addr("169.254.7.8"), 148, 1);
            done = true;
            task_exit();
        },
        512, 0, 0, "resolver");
    // 148 / 33 gives 4 passes, 132 ticks in all: at 131 the last wait is still running, and two
    // ticks later it is over.
    kernel_test::run_for(clock, 4 * 33 - 1);
    EXPECT_FALSE(done); // four passes of 33 ticks
    kernel_test::run_for(clock, 2);
    EXPECT_TRUE(done);
    EXPECT_EQ(found, nullptr);
}

} // namespace
