/*
 * Checks through mib_getnext that the group's GetNext uses the table while no hook is registered,
 * and the hook once there is one.
 */
#include "snmp/emulation/mib_oem_printer.h"

#include "net/snmp/ber.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

namespace {

using mib_test::oid_of;

// The printer code's handler: answers the one column it knows with its first row.
int tray_column(SnmpOid* oid, MibGroup*, SnmpValue* value, int port) {
    SnmpOid column = oid_of("1.3.6.1.4.1.5163.43.8.1.1.4");
    // The answer's OID is two sub-identifiers longer than the column, so asking again from it
    // gives noSuchName.
    if (oid->length != column.length) return SNMP_NO_SUCH_NAME;
    *oid = oid_of("1.3.6.1.4.1.5163.43.8.1.1.4.1.1");
    value->set_integer(SNMP_INTEGER, 40 + port);
    return SNMP_NO_ERROR;
}

TEST(MibOemPrinter, GetNextAsksThePrinterCodeFirst) {
    // Lies between the table's 5.x and 20.x rows, where it has none of its own.
    SnmpOid oid = oid_of("1.3.6.1.4.1.5163.43.8.1.1.4");
    SnmpValue value;
    // The hook is global state, so the test clears it before the first half and again at the end.
    mib_oem_printer_getnext_set(nullptr);
    ASSERT_EQ(mib_getnext(&oid, &value, 2), SNMP_NO_ERROR);
    SnmpOid table_next = oid_of("1.3.6.1.4.1.5163.43.20.1.1.2.1.1");
    EXPECT_EQ(std::string(oid.content, oid.content + oid.length),
              std::string(table_next.content, table_next.content + table_next.length))
        << "without the printer code the table's next row answers";
    EXPECT_EQ(value.integer(), 4);

    // The first call replaced the OID with its answer, so the start is set again.
    oid = oid_of("1.3.6.1.4.1.5163.43.8.1.1.4");
    mib_oem_printer_getnext_set(tray_column);
    ASSERT_EQ(mib_getnext(&oid, &value, 2), SNMP_NO_ERROR);
    SnmpOid expected = oid_of("1.3.6.1.4.1.5163.43.8.1.1.4.1.1");
    EXPECT_EQ(std::string(oid.content, oid.content + oid.length),
              std::string(expected.content, expected.content + expected.length));
    EXPECT_EQ(value.integer(), 42) << "the port argument reaches the handler";
    mib_oem_printer_getnext_set(nullptr);
}

} // namespace
