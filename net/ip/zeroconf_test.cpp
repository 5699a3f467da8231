// The claiming task "ZConf" against a scripted LAN: a free first candidate, candidates that
// are all taken, a static address, and a link change during the announcements. The task's
// ARP requests go nowhere; the LAN's answers are handed to the ARP handler as frames.
#include "net/ip/zeroconf.h"

#include "core/param_block.h"
#include "core/testing/kernel_test_support.h"
#include "net/ip/arp.h"
#include "net/ip/link_local.h"
#include "net/ip/net_init.h"
#include "net/ip/net_start.h"
#include "net/link/mii.h"
#include "net/link/net_link.h"
#include "net/socket/net_state.h"
#include "net/testing/private_netns.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <unistd.h>
#include <vector>

namespace {

int bonjour_starts = 0;

void bonjour_stand_in(intptr_t, intptr_t) {
    ++bonjour_starts;
    task_exit();
}

class Zeroconf : public ::testing::Test {
protected:
    void SetUp() override {
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        // The simulated PHY follows the carrier of the veth called as the device's interface.
        ASSERT_EQ(net_test::run("ip link add eth0 type veth peer name lan0 && ip link set eth0 up "
                                "&& ip link set lan0 up"),
                  0);
        net_set_active_interface("eth0");
        mii_phy_reset("eth0");
        // The kernel raises the veth's carrier a moment after the link, in its own time (on
        // a busy machine, later): the tests' ticks run far faster, so a test that started
        // before it would count the task's wait for the link among the claim's ticks.
        for (int tries = 0; !mii_link_ok(1) && tries < 3000; ++tries)
            usleep(10000);
        ASSERT_EQ(mii_link_ok(1), 1) << "eth0's carrier";
        saved = param_block;
        param_block.ip_zconf = 1;
        param_block.bonjour = 1;
        param_block.ip_addr = 0;
        param_block.ip_mask = 0;
        NetStartHooks hooks;
        hooks.bonjour_task = bonjour_stand_in;
        hooks.zeroconf_task = zeroconf_task;
        net_start_hooks_set(hooks);
        bonjour_starts = 0;
        link_local_reset();
        arp_table_reset();
        zeroconf_state_set(ZEROCONF_PROBING);
    }
    void TearDown() override {
        net_start_hooks_set({});
        param_block = saved;
        link_local_reset();
        arp_table_reset();
    }

    // Another host claims an address (an ARP reply from it).
    static void claim(uint32_t address) {
        uint8_t packet[ARP_PACKET] = {0, 1, 8, 0, 6, 4, 0, 2, 2, 0, 0, 0, 0, 0x42};
        memcpy(packet + 14, &address, 4);
        arp_receive(packet, ARP_PACKET);
    }

    // Runs the task tick by tick for at most ticks; lan runs before every tick.
    void run(int32_t ticks, const std::function<void()>& lan = [] {}) {
        task_create(zeroconf_task, ZEROCONF_STACK, 0, 0, "ZConf");
        for (int32_t tick = 0; tick < ticks; ++tick) {
            lan();
            kernel_test::run_ready();
            if (task_find("ZConf") < 0) return;
            clock.advance(1);
        }
    }

    kernel_test::ManualClock clock;
    ParamBlock saved;
};

TEST_F(Zeroconf, AFreeCandidateIsKeptAfterOneProbeAndTwoAnnouncements) {
    Tick start = ticks_now();
    run(1000);
    EXPECT_LT(task_find("ZConf"), 0);
    uint32_t first;
    link_local_reset();
    link_local_from_mac(net_own_mac(), &first);
    EXPECT_EQ(param_block.ip_addr, first);
    EXPECT_EQ(param_block.ip_set_by, 6);
    // Four probe passes of 33 ticks, then 33 ticks between the announcements.
    EXPECT_GE(ticks_now() - start, 4 * 33 + 33);
    EXPECT_LT(ticks_now() - start, 4 * 33 + 33 + 10);
    EXPECT_EQ(zeroconf_state(), ZEROCONF_CLAIMED);
    EXPECT_FALSE(zeroconf_claiming());
    kernel_test::run_ready();
    EXPECT_EQ(bonjour_starts, 1);
    // The interface holds it, with the class B mask of a link-local address.
    EXPECT_NE(net_test::output_of("ip -4 addr show dev eth0").find("/16"), std::string::npos);
}

TEST_F(Zeroconf, TakenCandidatesAreLeftAndFromTheTenthAttemptOnSpaced) {
    // Every candidate is taken: the LAN answers each one as soon as it is probed.
    std::vector<Tick> changes;
    uint32_t seen = 0;
    run(12 * 110 + 200, [&] {
        if (param_block.ip_addr != seen) {
            seen = param_block.ip_addr;
            changes.push_back(ticks_now());
        }
        if (seen != 0 && zeroconf_claiming()) claim(seen);
    });
    // changes[n]: candidate n taken after attempt n was answered; the wait follows the
    // pick from the tenth attempt on.
    ASSERT_GE(changes.size(), 14u);
    for (size_t n = 1; n <= 10; ++n)
        EXPECT_LE(changes[n] - changes[n - 1], 2) << n;
    for (size_t n = 11; n < 14; ++n)
        EXPECT_GE(changes[n] - changes[n - 1], 110) << n;
    EXPECT_EQ(bonjour_starts, 0);
}

TEST_F(Zeroconf, AnAddressSetByOthersDuringTheProbeStays) {
    // The first candidate is taken; while the second is probed a DHCP lease arrives.
    uint32_t first = 0;
    bool leased = false;
    run(1000, [&] {
        if (first == 0 && param_block.ip_addr != 0) {
            first = param_block.ip_addr;
            claim(first);
        } else if (!leased && first != 0 && param_block.ip_addr != first) {
            param_block.ip_addr = inet_addr("192.168.1.50");
            leased = true;
        }
    });
    EXPECT_TRUE(leased);
    EXPECT_EQ(param_block.ip_addr, inet_addr("192.168.1.50"));
    EXPECT_EQ(zeroconf_state(), ZEROCONF_CLAIMED);
}

TEST_F(Zeroconf, WithAStaticAddressOnlyBonjourStarts) {
    param_block.ip_addr = inet_addr("192.168.1.10");
    run(100);
    kernel_test::run_ready();
    EXPECT_EQ(param_block.ip_addr, inet_addr("192.168.1.10"));
    EXPECT_EQ(bonjour_starts, 1);

    param_block.bonjour = 0;
    run(100);
    kernel_test::run_ready();
    EXPECT_EQ(bonjour_starts, 1);
}

TEST_F(Zeroconf, ALinkChangeDuringTheAnnouncementsProbesAgain) {
    bool changed = false;
    int probes_after_change = 0;
    run(2000, [&] {
        // Between the two announcements: the first probe's four passes are over.
        if (!changed && zeroconf_claiming() && param_block.ip_addr != 0 &&
            task_waits_for(task_find("ZConf"), EV_LINK)) {
            changed = true;
            // The link monitor's event (its message with sequence 1 stands for one).
            nlmsghdr event{};
            event.nlmsg_len = sizeof event;
            event.nlmsg_seq = 1;
            msg_handler(nullptr, &event);
        } else if (changed && zeroconf_claiming()) {
            ++probes_after_change;
        }
    });
    EXPECT_TRUE(changed);
    EXPECT_GT(probes_after_change, 100); // probed again before keeping it
    EXPECT_EQ(zeroconf_state(), ZEROCONF_CLAIMED);
    kernel_test::run_ready();
    EXPECT_EQ(bonjour_starts, 1);
}

} // namespace
