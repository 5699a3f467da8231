// The MIB's tables as data: rows sorted and unique, keys that exist, handlers that exist.
// Each test runs in a process of its own, before anything initialises the agent (which
// would sort the rows), so it sees the rows as they are written.
#include "snmp/mib/mib.h"

#include "core/param_table.h"
#include "snmp/codec/ber.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string dotted(const uint8_t* content, int length) {
    std::string text;
    const uint8_t* cursor = content;
    const uint8_t* end = content + length;
    bool first = true;
    while (cursor < end) {
        uint32_t subid = oid_subid_read(&cursor, end);
        if (first) {
            uint32_t arc = subid < 80 ? subid / 40 : 2;
            text = std::to_string(arc) + "." + std::to_string(subid - 40 * arc);
            first = false;
        } else {
            text += "." + std::to_string(subid);
        }
    }
    return text;
}

TEST(MibTables, GroupsAscendAndNoneContainsAnother) {
    auto groups = mib_groups();
    ASSERT_FALSE(groups.empty());
    for (size_t i = 0; i < groups.size(); ++i) {
        const MibGroup& group = groups[i];
        std::string name = dotted(group.oid, group.oid_length);
        EXPECT_GT(group.oid_length, 0) << i;
        EXPECT_NE(group.handlers, nullptr) << name;
        if (i == 0) continue;
        const MibGroup& before = groups[i - 1];
        EXPECT_LT(oid_compare(before.oid, before.oid_length, group.oid, group.oid_length), 0)
            << name;
        bool prefix = before.oid_length <= group.oid_length &&
                      !memcmp(before.oid, group.oid, before.oid_length);
        EXPECT_FALSE(prefix) << name;
    }
}

TEST(MibTables, RowsAreSortedUniqueAndBoundToExistingKeys) {
    int rows = 0;
    for (const MibGroup& group : mib_groups()) {
        std::string name = dotted(group.oid, group.oid_length);
        for (int i = 0; group.rows && i < group.count; ++i) {
            const MibVar& row = group.rows[i];
            std::string where =
                name + " row " + std::to_string(i) + " (" + (row.name ? row.name : "-") + ")";
            ++rows;
            EXPECT_GT(row.suffix_length, 0) << where;
            EXPECT_LE(row.suffix_length, MIB_SUFFIX_MAX) << where;
            if (i > 0) {
                EXPECT_LT(mib_suffix_compare(&group.rows[i - 1], &row), 0) << where;
            }
            if (row.keyed) {
                ASSERT_NE(row.name, nullptr) << where;
                EXPECT_TRUE(param_lookup_any(row.name)) << where << ": no such key";
            }
            if (row.handler) {
                EXPECT_TRUE(mib_special_exists(row.handler)) << where;
            }
            bool integer = snmp_is_integer_type(row.type);
            if (integer && !row.handler) {
                EXPECT_TRUE(row.length == 1 || row.length == 2 || row.length == 4) << where;
            }
            EXPECT_NE(row.value, nullptr) << where;
        }
    }
    EXPECT_GT(rows, 40);
}

} // namespace
