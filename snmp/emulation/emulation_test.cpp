// The printer makers' groups: the 916 group's rows without a key of their own, its
// DHCP/BOOTP switch and actions, the HP memory cells and password rows.
#include "snmp/emulation/emulation.h"

#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib_table.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace mib_test;

const std::string NETWORK_916 = "1.3.6.1.4.1.916.6.3.1.4";

using EmulationMib = MibTest;

TEST_F(EmulationMib, RowsWithoutAKeyOfTheirOwnStoreNothing) {
    size_t before = records().size();
    SnmpValue echo;
    // The reply carries what the row holds, not what was sent: 9200 goes in, and the port still in
    // param_block, 9100, comes back.
    EXPECT_EQ(set(NETWORK_916 + ".17.0", integer(9200), &echo), SNMP_NO_ERROR);
    EXPECT_EQ(echo.integer(), 9100);
    EXPECT_EQ(set(NETWORK_916 + ".14.0", octets("text"), &echo), SNMP_NO_ERROR);
    EXPECT_EQ(text_of(echo), "");
    // The type is checked even though the value would be discarded.
    EXPECT_EQ(set(NETWORK_916 + ".17.0", octets("text")), SNMP_BAD_VALUE) << "the wrong type";
    EXPECT_EQ(set(NETWORK_916 + ".8.0", integer(2)), SNMP_READ_ONLY);
    EXPECT_EQ(records().size(), before);
    EXPECT_EQ(number("1.3.6.1.4.1.916.1.10.0"), 1) << "the configuration has not changed";

    // The address is a key of its own.
    const uint8_t address[4] = {192, 0, 2, 33};
    SnmpValue value;
    value.set_bytes(SNMP_IPADDRESS, address, 4);
    EXPECT_EQ(set(NETWORK_916 + ".1.0", value), SNMP_NO_ERROR);
    auto stored = records();
    ASSERT_GE(stored.size(), 2u);
    EXPECT_EQ(stored[stored.size() - 2],
              std::make_pair(std::string("ip_addr"), std::string("192.000.002.033")));
    EXPECT_EQ(stored.back(), std::make_pair(std::string("ip_set_by"), std::string("1")));
    EXPECT_EQ(number("1.3.6.1.4.1.916.1.10.0"), 2);
}

TEST_F(EmulationMib, DhcpBootpSwitch) {
    // The switch row reads 2 as soon as either key is on, so both must be off before it can read
    // 1.
    ASSERT_EQ(params_set("ip_dhcp", "off"), PARAMS_STORED);
    ASSERT_EQ(params_set("ip_bootp", "off"), PARAMS_STORED);
    EXPECT_EQ(number(NETWORK_916 + ".4.0"), 1);
    EXPECT_EQ(set(NETWORK_916 + ".4.0", integer(2)), SNMP_NO_ERROR);
    EXPECT_TRUE(param_block.ip_dhcp && param_block.ip_bootp);
    // Row 6 reports the same state as row 4 through the same handler but refuses a Set.
    EXPECT_EQ(number(NETWORK_916 + ".6.0"), 2);
    EXPECT_EQ(set(NETWORK_916 + ".6.0", integer(1)), SNMP_READ_ONLY);
    EXPECT_EQ(set(NETWORK_916 + ".4.0", integer(1)), SNMP_NO_ERROR);
    EXPECT_FALSE(param_block.ip_dhcp || param_block.ip_bootp);
}

TEST_F(EmulationMib, ActionsActOnTwoOnly) {
    const std::string actions = "1.3.6.1.4.1.916.2";
    struct {
        const char* row;
        int32_t value;
        int shutdown;
    } cases[] = {{".2.0", 1, SHUTDOWN_NONE},
                 {".2.0", 2, SHUTDOWN_RESTART},
                 {".4.0", 2, SHUTDOWN_FACTORY_RESET},
                 {".3.0", 3, SHUTDOWN_NONE}};
    for (const auto& test : cases) {
        // The handler sets the mode and never clears it. Without this line the last case, which
        // expects no shutdown, would still see the factory reset of the case before it.
        snmp_shutdown_mode = SHUTDOWN_NONE;
        SnmpValue echo;
        EXPECT_EQ(set(actions + test.row, integer(test.value), &echo), SNMP_NO_ERROR);
        EXPECT_EQ(echo.integer(), 0);
        EXPECT_EQ(snmp_shutdown_mode, test.shutdown) << test.row << " " << test.value;
    }
    snmp_shutdown_mode = SHUTDOWN_NONE;
    // No such task may exist yet, or finding one after the Set would not prove that the Set
    // created it.
    EXPECT_LT(task_find("ZSPage"), 0);
    EXPECT_EQ(set(actions + ".3.0", integer(2)), SNMP_NO_ERROR);
    EXPECT_GE(task_find("ZSPage"), 0);
    // Without a free task record the status page cannot be printed.
    while (task_create([](intptr_t, intptr_t) {}, 256, 0, 0, "filler") >= 0) {
    }
    // With the task records used up task_create returns a negative number, which the handler turns
    // into a general error instead of the usual 0.
    EXPECT_EQ(set(actions + ".3.0", integer(2)), SNMP_GEN_ERR);
}

// The groups are switched on here and off again by the closing loop. The checks are all EXPECT,
// which carries on after a failure; a failed ASSERT would leave the test early and keep the groups
// on.
TEST_F(EmulationMib, HpCellsAndPassword) {
    for (const char* group : {"1.3.6.1.4.1.11.2.3.9.1.1", "1.3.6.1.4.1.11.2.4.3",
                              "1.3.6.1.4.1.11.2.13", "1.3.6.1.4.1.11.2.15"})
        mib_group_enable(group, 1);
    const std::string general = "1.3.6.1.4.1.11.2.3.9.1.1";
    EXPECT_EQ(number(general + ".10.0"), 110);
    SnmpValue echo;
    EXPECT_EQ(set(general + ".10.0", integer(5), &echo), SNMP_NO_ERROR);
    // Unlike the discarding rows of the 916 group, this cell keeps what is written: 110 before, 5
    // after.
    EXPECT_EQ(number(general + ".10.0"), 5);
    // A one-byte cell takes no wider number.
    const std::string cell = "1.3.6.1.4.1.11.2.4.3.5.1.0";
    // 255 is the largest number one byte holds, so 256 is refused and the cell keeps its 3.
    EXPECT_EQ(set(cell, integer(256)), SNMP_BAD_VALUE);
    EXPECT_EQ(number(cell), 3);
    // The write-only cell is set but never read, and a walk passes it by.
    SnmpValue value;
    EXPECT_EQ(set("1.3.6.1.4.1.11.2.13.1.2.1.1", integer(7)), SNMP_NO_ERROR);
    EXPECT_EQ(get("1.3.6.1.4.1.11.2.13.1.2.1.1", &value), SNMP_NO_SUCH_NAME);
    // The walk leaves the group without an answer from it and lands on the first row of the next
    // enabled one, which is why 11.2.15 has to be on as well.
    EXPECT_EQ(next("1.3.6.1.4.1.11.2.13"), "1.3.6.1.4.1.11.2.15.1.1.0");
    EXPECT_EQ(text("1.3.6.1.4.1.11.2.15.1.2.0"), "NOT_SET");
    // The password reaches param_block, but the reply says no more than that one is set.
    EXPECT_EQ(set("1.3.6.1.4.1.11.2.15.1.1.0", octets("geheim"), &echo), SNMP_NO_ERROR);
    EXPECT_EQ(text_of(echo), "SET");
    EXPECT_STREQ(param_block.passwd, "geheim");
    EXPECT_EQ(set("1.3.6.1.4.1.11.2.15.1.2.0", octets("other")), SNMP_READ_ONLY);
    // The gdStatusDisplay text is the port type code in decimal.
    EXPECT_EQ(text(general + ".3.0"), "7");
    for (const char* group : {"1.3.6.1.4.1.11.2.3.9.1.1", "1.3.6.1.4.1.11.2.4.3",
                              "1.3.6.1.4.1.11.2.13", "1.3.6.1.4.1.11.2.15"})
        mib_group_enable(group, 0);
}

} // namespace
