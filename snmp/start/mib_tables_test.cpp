// The MIB's tables as data: the registration table in OID order with each group's initial
// state and row count, rows sorted and unique, keys that exist for every index a row uses,
// handlers that exist, storage for every row. Each test runs in a process of its own,
// before anything initialises the agent, so it sees the tables as they are built.
#include "snmp/mib/mib.h"

#include "core/param_table.h"
#include "net/snmp/ber.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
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
            text += '.';
            text += std::to_string(subid);
        }
    }
    return text;
}

std::string where(const MibGroup& group, const MibVar& row) {
    return dotted(group.oid, group.oid_length) + " " + dotted(row.suffix, row.suffix_length) +
           " (" + (row.name ? row.name : "-") + ")";
}

struct Registration {
    const char* oid;
    int rows; // -1: a group without rows of its own (empty, or answered otherwise)
    bool on;
};

// The registration table: the groups in order, the rows of each, and which start on.
constexpr Registration REGISTRATIONS[] = {
    {"1.3.6.1.2.1.1", 7, true},
    {"1.3.6.1.2.1.2", -1, true},
    {"1.3.6.1.2.1.3", -1, true},
    {"1.3.6.1.2.1.4", -1, true},
    {"1.3.6.1.2.1.5", -1, true},
    {"1.3.6.1.2.1.6", -1, true},
    {"1.3.6.1.2.1.7", -1, true},
    {"1.3.6.1.2.1.10", 13, true},
    {"1.3.6.1.2.1.11", 28, true},
    {"1.3.6.1.2.1.25", 61, true},
    {"1.3.6.1.2.1.43", 280, true},
    {"1.3.6.1.4.1.11.2.3.9.1.1", 28, true},
    {"1.3.6.1.4.1.11.2.3.9.4.2", -1, false},
    {"1.3.6.1.4.1.11.2.4.1", 17, true},
    {"1.3.6.1.4.1.11.2.4.2", -1, false},
    {"1.3.6.1.4.1.11.2.4.3", 27, true},
    {"1.3.6.1.4.1.11.2.13", 1, true},
    {"1.3.6.1.4.1.11.2.15", 2, true},
    {"1.3.6.1.4.1.916.1", 18, true},
    {"1.3.6.1.4.1.916.2", 4, true},
    {"1.3.6.1.4.1.916.4", 8, true},
    {"1.3.6.1.4.1.916.6", 44, true},
    {"1.3.6.1.4.1.1248.1.1", 4, false},
    {"1.3.6.1.4.1.1248.1.2.2", 8, false},
    {"1.3.6.1.4.1.2001.1.1.1.1", 4, false},
    {"1.3.6.1.4.1.2001.1.2.916", 2, false},
    {"1.3.6.1.4.1.2699.1.2.1.1", 3, true},
    {"1.3.6.1.4.1.2699.1.2.1.2.1", 35, true},
    {"1.3.6.1.4.1.2699.1.2.1.3.1", 120, true},
    // 1,535 configuration rows and the agent's own setting, its second read community.
    {"1.3.6.1.4.1.4417.2", 1535 + 1, true},
    {"1.3.6.1.4.1.4417.3", 87, false},
    {"1.3.6.1.4.1.4417.4", -1, false},
    {"1.3.6.1.4.1.5163.43", 36, true},
    {"1.3.6.1.4.1.40931", -1, false},
    {"1.3.6.1.4.1.47208.1", -1, false},
};

// Names of key-bound rows that the parameter table does not have: a Set of them is
// refused, a Get reads an empty text.
bool key_the_table_lacks(const char* name) {
    return !strcmp(name, "nw_name");
}

// The storage bytes of a key's value, for the rows that read it by their width.
int field_width(ParamType type) {
    switch (type) {
    case ParamType::PortNumber:
    case ParamType::OnOff:
    case ParamType::Mode:
        return 1;
    case ParamType::U16:
        return 2;
    default:
        return 4;
    }
}

TEST(MibTables, RegistrationTableInOrderWithItsRowsAndInitialState) {
    auto groups = mib_groups();
    ASSERT_EQ(groups.size(), std::size(REGISTRATIONS));
    for (size_t i = 0; i < groups.size(); ++i) {
        const MibGroup& group = groups[i];
        std::string name = dotted(group.oid, group.oid_length);
        EXPECT_EQ(name, REGISTRATIONS[i].oid) << i;
        EXPECT_NE(group.handlers, nullptr) << name;
        EXPECT_EQ(group.enabled != 0, REGISTRATIONS[i].on) << name;
        EXPECT_EQ(group.rows ? group.count : -1, REGISTRATIONS[i].rows) << name;
        if (i == 0) continue;
        const MibGroup& before = groups[i - 1];
        EXPECT_LT(oid_compare(before.oid, before.oid_length, group.oid, group.oid_length), 0)
            << name;
        bool prefix = before.oid_length <= group.oid_length &&
                      !memcmp(before.oid, group.oid, before.oid_length);
        EXPECT_FALSE(prefix) << name;
    }
}

TEST(MibTables, RowsAreSortedUniqueWithKeysHandlersAndStorage) {
    mib_bind_keys();
    for (const MibGroup& group : mib_groups()) {
        for (int i = 0; group.rows && i < group.count; ++i) {
            const MibVar& row = group.rows[i];
            std::string at = where(group, row);
            EXPECT_GT(row.suffix_length, 0) << at;
            EXPECT_LE(row.suffix_length, MIB_SUFFIX_MAX) << at;
            if (i > 0) {
                EXPECT_LT(mib_suffix_compare(&group.rows[i - 1], &row), 0) << at;
            }
            EXPECT_NE(row.value, nullptr) << at << ": no storage";
            if (row.handler) {
                EXPECT_TRUE(mib_special_exists(row.handler)) << at;
            }
            bool integer = snmp_is_integer_type(row.type);
            if (integer && !row.handler) {
                EXPECT_TRUE(row.length == 1 || row.length == 2 || row.length == 4) << at;
            }
            EXPECT_TRUE(row.present == MIB_READ_ONLY || row.present == MIB_READ_WRITE ||
                        row.present == MIB_WRITE_ONLY)
                << at;
            EXPECT_TRUE(row.access == MIB_ABSENT || row.access == row.present) << at;
            if (row.binding == MIB_BIND_DISCARD) {
                EXPECT_STREQ(row.name, "zebra") << at;
            }
            if (row.binding != MIB_BIND_KEY) continue;
            ASSERT_NE(row.name, nullptr) << at;
            ParamKey key = param_lookup_any(row.name);
            if (key_the_table_lacks(row.name)) {
                EXPECT_FALSE(key) << at;
                continue;
            }
            ASSERT_TRUE(key) << at << ": no such key";
            if (integer && !row.handler) {
                EXPECT_EQ(row.length, field_width(key.row->type)) << at;
            }
            if (row.type == SNMP_IPADDRESS && !row.handler) {
                EXPECT_EQ(key.row->type, ParamType::Ipv4) << at;
            }
        }
    }
}

} // namespace
