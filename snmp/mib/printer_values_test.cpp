/*
 * Tests the printer value readers against two ways of serving the objects. The fixture switches
 * the registered groups off and makes the last one answer from a map keyed by dotted OID, as a
 * printer's own agent would. One test gives that group a row and the generic table handlers
 * instead, so that the readers put the port's number into the OID. TearDown restores the group and
 * the enabled flags.
 */
#include "snmp/mib/printer_values.h"

#include "net/snmp/ber.h"
#include "snmp/mib/mib.h"
#include "snmp/mib/mib_table.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// A printer's own values, served for the whole of 1.3.6.1 by a group put in place of the
// last registered group while a test runs (the other groups are off meanwhile).
std::map<std::string, int32_t> printer_values;
// The OID of the latest Get as the handler received it, which shows whether a reader changed the
// entry number.
std::string last_asked;

using mib_test::dotted;

int printer_get(SnmpOid* oid, MibGroup*, SnmpValue* value, int) {
    last_asked = dotted(*oid);
    auto found = printer_values.find(last_asked);
    if (found == printer_values.end()) return SNMP_NO_SUCH_NAME;
    value->set_integer(SNMP_INTEGER, found->second);
    return SNMP_NO_ERROR;
}

// Set and GetNext stay null because the readers use nothing but Get.
const MibHandlerSet printer_handlers = {printer_get, nullptr, nullptr};

class PrinterValues : public ::testing::Test {
protected:
    void SetUp() override {
        for (MibGroup& other : mib_groups()) {
            enabled.push_back(other.enabled);
            other.enabled = 0;
        }
        MibGroup& group = mib_groups().back();
        // The copy is taken after the loop has cleared the enabled flag, so it holds 0. TearDown
        // therefore puts the group back first and the flags second.
        saved = group;
        group.rows = nullptr;
        group.count = 0;
        group.enabled = 1;
        group.oid_length = uint8_t(oid_from_text("1.3.6.1", group.oid, MIB_GROUP_OID_MAX));
        group.handlers = &printer_handlers;
        printer_values.clear();
        last_asked.clear();
    }
    void TearDown() override {
        mib_groups().back() = saved;
        for (size_t i = 0; i < enabled.size(); ++i)
            mib_groups()[i].enabled = enabled[i];
    }
    MibGroup saved{};
    std::vector<uint8_t> enabled;
};

TEST_F(PrinterValues, MemoryInKbyteRoundedDown) {
    struct {
        int32_t bytes, kbytes;
    } cases[] = {{1048575, 1023}, {1048576, 1024}, {1023, 0}, {0, 0}};
    for (const auto& test : cases) {
        printer_values["1.3.6.1.2.1.25.2.3.1.5.1"] = test.bytes;
        // Starts at -1 so that an expected 0 proves the value was written.
        int32_t kbytes = -1;
        EXPECT_EQ(printer_memory_kb(2, &kbytes), 1);
        EXPECT_EQ(kbytes, test.kbytes) << test.bytes;
    }
    // The printer's own agent numbers its one printer 1, whatever the port.
    EXPECT_EQ(last_asked, "1.3.6.1.2.1.25.2.3.1.5.1");
}

TEST_F(PrinterValues, CountersAndWhatCannotBeRead) {
    printer_values["1.3.6.1.2.1.43.10.2.1.4.1.1"] = 4711;
    printer_values["1.3.6.1.4.1.5163.43.5.1.1.11.1"] = 99;
    int32_t value = 0;
    EXPECT_EQ(printer_page_count(0, &value), 1);
    EXPECT_EQ(value, 4711);
    EXPECT_EQ(printer_oem_counter(7, &value), 1);
    EXPECT_EQ(value, 99);
    printer_values.clear();
    // A failed read must leave the caller's variable as it was, so -5 has to survive all four
    // calls, two of them with ports outside 0-7.
    value = -5;
    EXPECT_EQ(printer_page_count(0, &value), 0);
    EXPECT_EQ(printer_memory_kb(0, &value), 0);
    EXPECT_EQ(printer_page_count(8, &value), 0);
    EXPECT_EQ(printer_oem_counter(-1, &value), 0);
    EXPECT_EQ(value, -5);
}

// Port 3 asks for entry 3 + 1 = 4, which matches the row's arcs below 1.3.6.1.2.1.43. Port 0 asks
// for entry 1, which has no row, and fails.
TEST_F(PrinterValues, TheDevicesOwnTablesNumberThePrinterByPort) {
    // A table of the device's own, served by the generic handlers: only printer 4's row.
    int32_t count = 321;
    MibVar row{&count,
               "prtMarkerLifeCount.4.1",
               SNMP_INTEGER,
               MIB_READ_ONLY,
               4,
               0,
               MIB_BIND_NONE,
               MIB_READ_ONLY,
               6,
               {10, 2, 1, 4, 4, 1}};
    MibGroup& group = mib_groups().back();
    group.rows = &row;
    group.count = 1;
    group.oid_length = uint8_t(oid_from_text("1.3.6.1.2.1.43", group.oid, MIB_GROUP_OID_MAX));
    group.handlers = &mib_table_handlers;
    int32_t value = 0;
    EXPECT_EQ(printer_page_count(3, &value), 1);
    EXPECT_EQ(value, 321);
    EXPECT_EQ(printer_page_count(0, &value), 0);
}

} // namespace
