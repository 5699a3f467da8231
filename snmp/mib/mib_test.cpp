// Dispatch through the registration table and the variable layer with its binding to the
// configuration.
#include "snmp/mib/mib.h"

#include "core/params_test_fixture.h"
#include "core/testing/kernel_test_support.h"
#include "net/snmp/ber.h"
#include "net/testing/net_test_support.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib_special.h"
#include "snmp/mib/mib_table.h"
#include "snmp/mib2/mib2.h"
#include "snmp/start/snmp_init.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using mib_test::dotted_all_arcs;
using mib_test::integer;
using mib_test::octets;
using mib_test::oid_of;
using mib_test::text_of;

// Fixture that starts the parameter store and the agent before each test, connects the store to
// the MIB through the hooks and points the MIB-II readers at small files under the board root.
// TearDown puts the file names and hooks back. A test that changes the access of a row or the
// handlers of a group undoes that itself.
class Mib : public params_test::ParamsTest {
protected:
    std::string files_directory;

    void SetUp() override {
        // An empty root would turn the directory below into /mib2 on the host's own file system,
        // so set-up stops here before anything is written.
        ASSERT_FALSE(net_test::board_root().empty());
        ParamsTest::SetUp();
        // The hooks go in ahead of params_init, so a hook call made by the store from then on
        // reaches the MIB functions.
        ParamsHooks hooks;
        hooks.mib_bind_string = mib_bind_string;
        hooks.mib_ipaddr_index_update = mib_ipaddr_index_update;
        params_hooks_set(hooks);
        params_init();
        snmp_init();
        mib_bind_keys();
        // The MIB-II groups read files of the test's own: no interfaces, no tables.
        files_directory = net_test::board_root() + "/mib2";
        std::filesystem::create_directories(files_directory);
        // Just the two heading lines that the /proc/net/dev readers skip, so no interface line
        // follows.
        params_test::write_file(files_directory + "/dev", "Inter-|   Receive\n face |bytes\n");
        params_test::write_file(files_directory + "/empty", "heading\n");
        // The counters come as a pair of lines, names above values, matched by position:
        // Forwarding is 2 and DefaultTTL is 64.
        params_test::write_file(files_directory + "/snmp", "Ip: Forwarding DefaultTTL\nIp: 2 64\n");
        Mib2Files files;
        std::string dev = files_directory + "/dev";
        std::string empty = files_directory + "/empty";
        std::string snmp = files_directory + "/snmp";
        // Mib2Files holds bare pointers, so the strings must outlive SetUp. The pointers are taken
        // from the member's elements and not from the locals, which are gone before the first
        // request.
        paths = {dev, empty, snmp};
        files.dev = paths[0].c_str();
        files.arp = files.route = files.tcp = files.udp = paths[1].c_str();
        files.snmp = paths[2].c_str();
        mib2_files_set(files);
    }

    void TearDown() override {
        // A default Mib2Files names the /proc files again and drops the copies read from the
        // test's files. It has to happen before the fixture, and with it the strings in paths, is
        // destroyed.
        mib2_files_set(Mib2Files{});
        params_hooks_set({});
        ParamsTest::TearDown();
        mib_bind_keys();
    }

    std::vector<std::string> paths;
};

// The OID is both input and output: on success mib_getnext replaces it with the OID of the object
// found. The start need not name an object, so 1.3.6.1.2.1.1.200, which lies behind the system
// variables, leads to the first interfaces object just as 1.3.6.1.2.1.1.7.0 does.
TEST_F(Mib, GetNextFromBeforeAGroupReturnsItsFirstObject) {
    struct {
        const char* request;
        int status;
        const char* found;
    } cases[] = {
        {"1.3.6.1.2.1", 0, "1.3.6.1.2.1.1.1.0"},
        {"1.3", 0, "1.3.6.1.2.1.1.1.0"},
        {"1.3.6.1.2.1.1.3.0", 0, "1.3.6.1.2.1.1.4.0"},
        // Past the last system variable the walk goes on in the interfaces group.
        {"1.3.6.1.2.1.1.7.0", 0, "1.3.6.1.2.1.2.1.0"},
        {"1.3.6.1.2.1.1.200", 0, "1.3.6.1.2.1.2.1.0"},
        // From the last object of MIB-II on to Host Resources.
        {"1.3.6.1.2.1.11.30.0", 0, "1.3.6.1.2.1.25.2.2.0"},
        // From the device configuration group's last row to the OEM printer group.
        {"1.3.6.1.4.1.4417.2.42.19.0", 0, "1.3.6.1.4.1.5163.43.5.1.1.1.1"},
        // Past the end of the MIB, also for an OID whose first byte is above 80.
        {"1.3.6.1.9", 2, nullptr},
        {"2.100.3", 2, nullptr},
        {"1.4", 2, nullptr},
    };
    for (const auto& test : cases) {
        SnmpOid oid = oid_of(test.request);
        SnmpValue value;
        EXPECT_EQ(mib_getnext(&oid, &value, 0), test.status) << test.request;
        if (test.found) {
            EXPECT_EQ(dotted_all_arcs(oid), test.found) << test.request;
        }
        // When nothing follows, the OID must come back exactly as it was sent.
        if (!test.found) {
            EXPECT_EQ(dotted_all_arcs(oid), test.request);
        }
    }
}

// GetNext takes 1.3.6.1.2.1 as a starting point, but Get and Set need the OID of an object. A
// prefix above the groups and an OID between them therefore get the same answer.
TEST_F(Mib, GetAndSetOfOidsNoGroupOwns) {
    for (const char* name : {"1.3.6.1", "1.3.6.1.2.1", "1.3.6.1.2.1.9.1.0", "1.3.6.1.4.1.99"}) {
        SnmpOid oid = oid_of(name);
        SnmpValue value = integer(1);
        EXPECT_EQ(mib_get(&oid, &value, 0), SNMP_NO_SUCH_NAME) << name;
        EXPECT_EQ(mib_set(&oid, &value, 0), SNMP_NO_SUCH_NAME) << name;
    }
}

TEST_F(Mib, SystemGroupReadsTheConfiguration) {
    ASSERT_EQ(params_set("sys_location", "Room 12"), PARAMS_STORED);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.6.0");
    SnmpValue value;
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    EXPECT_EQ(value.type, SNMP_OCTETS);
    EXPECT_EQ(text_of(value), "Room 12");

    oid = oid_of("1.3.6.1.2.1.1.7.0");
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    EXPECT_EQ(value.type, SNMP_INTEGER);
    EXPECT_EQ(value.integer(), 72);

    oid = oid_of("1.3.6.1.2.1.1.2.0");
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    // An object identifier arrives as its BER content bytes. They are put into an SnmpOid so that
    // the helper can print them in dotted form.
    SnmpOid found;
    found.length = uint8_t(value.length);
    memcpy(found.content, value.data, found.length);
    EXPECT_EQ(dotted_all_arcs(found), "1.3.6.1.4.1.4417.2.1.1.0");

    oid = oid_of("1.3.6.1.2.1.1.1.0");
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the rest of the description open.
    EXPECT_EQ(text_of(value).rfind("ORV ", 0), 0u) << text_of(value);
}

// Follows one Set through its effects: the field in param_block, the echo in the value, the record
// in the partition and the change flag. A Get afterwards must read the same text.
TEST_F(Mib, SetOfABoundTextGoesThroughTheParameterStore) {
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.5.0");
    SnmpValue value = octets("printer-7");
    ASSERT_EQ(mib_set(&oid, &value, 0), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.sys_name, "printer-7");
    EXPECT_EQ(text_of(value), "printer-7"); // the echo
    // The partition is read back as key and text pairs in which the newest record is the last.
    auto records = params_test::records_of(partition_bytes());
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back(), std::make_pair(std::string("sys_name"), std::string("printer-7")));
    EXPECT_EQ(snmp_config_changed, 2);

    // The same value again is no error, though nothing new is stored.
    value = octets("printer-7");
    EXPECT_EQ(mib_set(&oid, &value, 0), SNMP_NO_ERROR);

    SnmpValue read;
    ASSERT_EQ(mib_get(&oid, &read, 0), 0);
    EXPECT_EQ(text_of(read), "printer-7");
}

// The status tells the reason: a wrong type, length or content gives badValue, a row that cannot
// be written readOnly, and an OID without a row noSuchName. The text of 65 characters is one over
// the limit, and "a\0b" is built with its length of 3 because the literal alone would end at the
// NUL.
TEST_F(Mib, SetsThatTheStoreOrTheRowRefuse) {
    params_set("sys_name", "before");
    struct {
        const char* name;
        SnmpValue value;
        int status;
    } cases[] = {
        {"1.3.6.1.2.1.1.5.0", octets(std::string(65, 'x')), SNMP_BAD_VALUE}, // over 64
        {"1.3.6.1.2.1.1.5.0", integer(5), SNMP_BAD_VALUE},                   // wrong type
        {"1.3.6.1.2.1.1.5.0", octets(std::string("a\0b", 3)), SNMP_BAD_VALUE},
        {"1.3.6.1.2.1.1.7.0", integer(1), SNMP_READ_ONLY},
        {"1.3.6.1.2.1.1.3.0", integer(1), SNMP_READ_ONLY},
        {"1.3.6.1.2.1.1.8.0", integer(1), SNMP_NO_SUCH_NAME},
        {"1.3.6.1.2.1.11.1.0", integer(1), SNMP_READ_ONLY},
        {"1.3.6.1.2.1.2.1.0", integer(1), SNMP_READ_ONLY},
    };
    // The cases are not const because mib_set takes the value by pointer and may write its echo
    // there.
    for (auto& test : cases) {
        SnmpOid oid = oid_of(test.name);
        EXPECT_EQ(mib_set(&oid, &test.value, 0), test.status) << test.name;
    }
    EXPECT_STREQ(param_block.sys_name, "before");
}

// Here the changes come from the store and not from a Set. Get must return the second text,
// neither the one bound in SetUp nor the one after the first change.
TEST_F(Mib, BoundTextsFollowEveryChange) {
    params_set("sys_contact", "first");
    params_set("sys_contact", "second");
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.4.0");
    SnmpValue value;
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    EXPECT_EQ(text_of(value), "second");
}

TEST_F(Mib, WriteOnlyAndAbsentRowsAreSkipped) {
    mib_set_access("sys_contact", MIB_WRITE_ONLY);
    mib_set_access("sys_name", MIB_ABSENT);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.3.0");
    SnmpValue value;
    ASSERT_EQ(mib_getnext(&oid, &value, 0), 0);
    EXPECT_EQ(dotted_all_arcs(oid), "1.3.6.1.2.1.1.6.0");
    oid = oid_of("1.3.6.1.2.1.1.4.0");
    EXPECT_EQ(mib_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    value = octets("hidden");
    EXPECT_EQ(mib_set(&oid, &value, 0), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.sys_contact, "hidden");
    EXPECT_EQ(text_of(value), "hidden"); // a write-only row does not echo what it holds
    oid = oid_of("1.3.6.1.2.1.1.5.0");
    EXPECT_EQ(mib_set(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    // Other tests walk over these two rows, so their access goes back to read-write.
    mib_set_access("sys_contact", MIB_READ_WRITE);
    mib_set_access("sys_name", MIB_READ_WRITE);
}

// These rows are built by hand and passed straight to mibvar_set, without a lookup in the
// registration table. With MIB_BIND_KEY the row's name is the parameter key and the value ends up
// in the store; dummy merely gives the rows a storage pointer that is not null.
TEST_F(Mib, KeyedRowsOfOtherTypes) {
    uint8_t dummy = 0;
    MibVar secret{&dummy, "passwd", SNMP_DISPLAY_STRING, MIB_READ_WRITE,
                  16,     0,        MIB_BIND_KEY,        MIB_READ_WRITE,
                  2,      {1, 0}};
    SnmpValue value = octets("geheim");
    ASSERT_EQ(mibvar_set(&secret, &value), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.passwd, "geheim");
    // The masked text stands for "unchanged".
    value = octets("*****");
    EXPECT_EQ(mibvar_set(&secret, &value), SNMP_NO_ERROR);
    EXPECT_STREQ(param_block.passwd, "geheim");

    MibVar address{&dummy,         "ip_addr", SNMP_IPADDRESS, MIB_READ_WRITE, 4, 0, MIB_BIND_KEY,
                   MIB_READ_WRITE, 2,         {2, 0}};
    const uint8_t bytes[4] = {10, 1, 2, 200};
    value.set_bytes(SNMP_IPADDRESS, bytes, 4);
    ASSERT_EQ(mibvar_set(&address, &value), SNMP_NO_ERROR);
    auto records = params_test::records_of(partition_bytes());
    ASSERT_GE(records.size(), 2u);
    // The four address bytes are stored as text with three digits each, so 10, 1, 2, 200 becomes
    // 010.001.002.200. Setting the address also records ip_set_by, which is why the address is the
    // last record but one.
    EXPECT_EQ(records[records.size() - 2],
              std::make_pair(std::string("ip_addr"), std::string("010.001.002.200")));
    EXPECT_EQ(records.back(), std::make_pair(std::string("ip_set_by"), std::string("1")));
    // The same bytes cut to three are no IPv4 address and are refused.
    value.set_bytes(SNMP_IPADDRESS, bytes, 3);
    EXPECT_EQ(mibvar_set(&address, &value), SNMP_BAD_VALUE);

    MibVar number{&dummy,         "ip_set_by", SNMP_INTEGER, MIB_READ_WRITE, 2, 0, MIB_BIND_KEY,
                  MIB_READ_WRITE, 2,           {3, 0}};
    // 99 would fit the two-byte row; it is the range of the key that refuses it.
    value = integer(99);
    EXPECT_EQ(mibvar_set(&number, &value), SNMP_BAD_VALUE) << "out of the key's range";

    MibVar hidden{
        &dummy, "ipsec_config", SNMP_INTEGER, MIB_READ_WRITE, 2, 0, MIB_BIND_KEY, MIB_READ_WRITE,
        2,      {4, 0}};
    value = integer(1);
    EXPECT_EQ(mibvar_set(&hidden, &value), SNMP_BAD_VALUE) << "a hidden key is not set";
}

// Without a key the value goes straight into the row's storage, bounded by the row's length. Text
// that is too long is cut, while a number that is too wide is refused.
TEST_F(Mib, UnkeyedStorageIsWrittenWithinItsLength) {
    char text[8] = "old";
    MibVar row{text,        "cell", SNMP_DISPLAY_STRING, MIB_READ_WRITE,
               sizeof text, 0,      MIB_BIND_NONE,       MIB_READ_WRITE,
               2,           {1, 0}};
    SnmpValue value = octets("a longer text");
    ASSERT_EQ(mibvar_set(&row, &value), SNMP_NO_ERROR);
    // Eight bytes hold seven characters and the terminating NUL.
    EXPECT_STREQ(text, "a longe");
    int16_t number = 0;
    MibVar cell{&number,        "cell2", SNMP_INTEGER, MIB_READ_WRITE, 2, 0, MIB_BIND_NONE,
                MIB_READ_WRITE, 2,       {2, 0}};
    // The cell counts as unsigned: 0xFFFF is accepted although an int16_t then reads as -1, hence
    // the casts in the checks. The value -1 is 0xFFFFFFFF in 32 bits and is too wide.
    value = integer(0xFFFF);
    ASSERT_EQ(mibvar_set(&cell, &value), SNMP_NO_ERROR);
    EXPECT_EQ(uint16_t(number), 0xFFFF);
    // A number wider than the cell is refused, not cut.
    for (int32_t wide : {0x10000, -1}) {
        value = integer(wide);
        EXPECT_EQ(mibvar_set(&cell, &value), SNMP_BAD_VALUE) << wide;
        EXPECT_EQ(uint16_t(number), 0xFFFF) << wide;
    }
    // A row with neither key nor storage has nowhere to read or write, so both directions answer
    // genErr.
    MibVar none{nullptr,        "cell3", SNMP_INTEGER, MIB_READ_WRITE, 4, 0, MIB_BIND_NONE,
                MIB_READ_WRITE, 2,       {3, 0}};
    EXPECT_EQ(mibvar_set(&none, &value), SNMP_GEN_ERR);
    EXPECT_EQ(mibvar_get(&none, &value), SNMP_GEN_ERR);
}

TEST_F(Mib, OwnAddressAnswersIpAdEntIfIndex) {
    // Writing the field directly bypasses the store and its hook, so the index has to be updated
    // by hand. The last arc, 130, takes two bytes in BER (0x81 0x02), so the index in the OID is
    // longer than the four address bytes.
    param_block.ip_addr = htonl(0x0A000082); // 10.0.0.130: a byte above 127
    mib_ipaddr_index_update();
    SnmpOid oid = oid_of("1.3.6.1.2.1.4.20.1.2.10.0.0.130");
    SnmpValue value;
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    EXPECT_EQ(value.integer(), 1);
    oid = oid_of("1.3.6.1.2.1.4.20.1.2.10.0.0.131");
    EXPECT_EQ(mib_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    param_block.ip_addr = 0;
}

// Counts entries into the two handlers below; the test sets it to 0 before each part.
int nested_calls;

int nesting_get(SnmpOid* oid, MibGroup*, SnmpValue* value, int port) {
    ++nested_calls;
    return mib_get(oid, value, port); // calls itself until the guard answers
}

int nesting_getnext(SnmpOid* oid, MibGroup*, SnmpValue* value, int port) {
    ++nested_calls;
    return mib_getnext(oid, value, port);
}

// Gives the system group handlers that call back into the dispatcher. Get may nest once: the outer
// call and one inner call reach the handler, the next is refused and its status travels back out.
// GetNext refuses the first inner call, and the outer walk treats that as a group without an
// answer.
TEST_F(Mib, NestedCallsAreBounded) {
    SnmpOid system = oid_of("1.3.6.1.2.1.1");
    MibGroup* group = mib_group_find(system.content, system.length);
    ASSERT_NE(group, nullptr);
    // The replacement set is a local of this test, so the group must get its old pointer back
    // before the test returns. The checks in between are EXPECTs, which do not leave the function
    // early.
    const MibHandlerSet* saved = group->handlers;
    MibHandlerSet nesting{nesting_get, mib_readonly_set, nesting_getnext};
    group->handlers = &nesting;

    nested_calls = 0;
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
    SnmpValue value;
    EXPECT_EQ(mib_get(&oid, &value, 0), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(nested_calls, 2); // the handler ran twice; the third mib_get was refused

    nested_calls = 0;
    EXPECT_EQ(mib_getnext(&oid, &value, 0), 0); // refused inside; the next group answers
    EXPECT_EQ(nested_calls, 1);
    EXPECT_EQ(dotted_all_arcs(oid), "1.3.6.1.2.1.2.1.0");
    group->handlers = saved;

    // The guards are free again afterwards.
    oid = oid_of("1.3.6.1.2.1.1.1.0");
    EXPECT_EQ(mib_get(&oid, &value, 0), 0);
}

// The clock starts at 10000 so that the result shows a difference and not the bare tick count:
// 10250 - 10000 = 250. Ticks of 10 ms are the hundredths of a second that TimeTicks counts, so no
// conversion is needed.
TEST_F(Mib, UptimeCountsFromTheAgentsStart) {
    kernel_test::ManualClock clock(10000);
    snmp_uptime_start();
    clock.advance(250);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.3.0");
    SnmpValue value;
    ASSERT_EQ(mib_get(&oid, &value, 0), 0);
    EXPECT_EQ(value.type, SNMP_TIMETICKS);
    EXPECT_EQ(value.integer(), 250);
}

// None of these switches may add or remove a group, and the system group must still answer
// afterwards.
TEST_F(Mib, EditionSwitchesPassByGroupsOfOtherBuilds) {
    size_t before = mib_groups().size();
    for (int code : {1, 3, 5, 9, 10})
        mib_edition_switch(code, 1);
    EXPECT_EQ(mib_groups().size(), before);
    SnmpOid oid = oid_of("1.3.6.1.2.1.1.1.0");
    SnmpValue value;
    EXPECT_EQ(mib_get(&oid, &value, 0), 0);
}

TEST(MibOid, FromText) {
    uint8_t buffer[16];
    // 1.3 shares one byte, the arcs 6, 1, 4 and 1 take one each and 4417 takes two, 7 in all.
    EXPECT_EQ(oid_from_text("1.3.6.1.4.1.4417", buffer, 16), 7);
    // 4417 = 34 * 128 + 65, so its first byte is 34 with the continuation bit set, 0xA2, and the
    // second is 0x41.
    EXPECT_EQ(buffer[5], 0xA2);
    EXPECT_EQ(oid_from_text(".1.3", buffer, 16), 1);
    // 0 means failure. Besides malformed text, this covers a lone first arc, a first arc above 2
    // and a second arc above 39 under root 1.
    for (const char* bad : {"", "1", "1.3.", "1..3", "1.x", "3.1", "1.40"})
        EXPECT_EQ(oid_from_text(bad, buffer, 16), 0) << bad;
    // The text is valid but needs 7 + 8 = 15 bytes, more than the 8 allowed here.
    EXPECT_EQ(oid_from_text("1.3.6.1.4.1.4417.2.3.4.5.6.7.8.9", buffer, 8), 0);
}

} // namespace
