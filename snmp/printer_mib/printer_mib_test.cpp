// Host Resources, the Printer MIB and the PWG tables against printer ports that answer from
// tables the test fills: the printer's status, its alert, its values by query code, and the
// rows of printers the device does not have.
#include "snmp/printer_mib/printer_mib.h"

#include "core/param_block.h"
#include "printer/port/ports.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace mib_test;

const std::string HR_DEVICE = "1.3.6.1.2.1.25.3.2.1";
const std::string HR_PRINTER = "1.3.6.1.2.1.25.3.5.1";
const std::string PRINTER = "1.3.6.1.2.1.43";

using PrinterMib = MibTest;

TEST_F(PrinterMib, HostResourcesShowTheStatusWord) {
    port().identify("MFG:Acme;MDL:Laser 5;CMD:PCL,PJL;");
    EXPECT_EQ(text(HR_DEVICE + ".3.1"), "Acme Laser 5");
    struct {
        uint32_t status;
        bool printing;
        uint8_t error_state;
        int32_t device, printer;
    } cases[] = {
        {0x0000, false, 0x00, 2, 3}, // idle
        {0x0000, true, 0x00, 2, 4},  // printing
        {0x0040, false, 0x00, 2, 5}, // warming up
        {0x0002, false, 0x40, 5, 1}, // paper empty
        {0x1000, false, 0x40, 5, 1}, // manual feed
        {0x0200, false, 0x02, 5, 1}, // not selected
        {0x0240, false, 0x02, 5, 5}, // offline while warming up
        {0x0282, false, 0x42, 5, 1}, // paper empty and offline
        {0x0008, true, 0x08, 5, 1},  // cover open
        {0x0400, false, 0x80, 3, 3}, // paper low: a warning
        {0x0004, true, 0x20, 3, 4},  // toner low while printing
        {0x4000, false, 0x01, 3, 3}, // service call
        {0x0011, false, 0x14, 5, 1}, // toner empty, jammed
    };
    for (const auto& test : cases) {
        port().status = test.status;
        port_states[0].owner_task = test.printing ? 3 : -1;
        SnmpValue state;
        ASSERT_EQ(get(HR_PRINTER + ".2.1", &state), SNMP_NO_ERROR);
        EXPECT_EQ(state.type, SNMP_OCTETS);
        ASSERT_EQ(state.length, 1) << test.status;
        EXPECT_EQ(state.data[0], test.error_state) << test.status;
        EXPECT_EQ(number(HR_DEVICE + ".5.1"), test.device) << test.status;
        EXPECT_EQ(number(HR_PRINTER + ".1.1"), test.printer) << test.status;
    }
    port_states[0].owner_task = -1;
    // The second printer's rows show port 2; a third printer the device lacks has none.
    port(1).status = 0x0200;
    EXPECT_EQ(number(HR_DEVICE + ".5.2"), 5);
    SnmpValue value;
    EXPECT_EQ(get(HR_DEVICE + ".5.3", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(next(HR_DEVICE + ".1.2"), HR_DEVICE + ".2.1");
    // hrDeviceId has no product OID: 0.0.
    ASSERT_EQ(get(HR_DEVICE + ".4.1", &value), SNMP_NO_ERROR);
    EXPECT_EQ(value.type, SNMP_OID);
    EXPECT_EQ(value.length, 1);
    EXPECT_EQ(value.data[0], 0);
}

TEST_F(PrinterMib, AlertOfTheFirstEpsonPrinter) {
    const std::string alert = PRINTER + ".18.1.1";
    // Without an EPSON printer there is no alert.
    port().status = 0x0002;
    EXPECT_EQ(number(alert + ".7.1.1"), 0);
    port(1).identify("MFG:EPSON;MDL:Stylus;CMD:ESCPL2,BDC;");
    struct {
        uint32_t status;
        int32_t code;
    } cases[] = {{0x0000, 0}, {0x0001, 8},  {0x0002, 808}, {0x0006, 808},
                 {0x0008, 3}, {0x0040, 24}, {0x0400, 807}, {0x4000, 30},
                 {0x8000, 1}, {0x0100, 2},  {0x0200, 2}};
    for (const auto& test : cases) {
        port(1).status = test.status;
        EXPECT_EQ(number(alert + ".7.1.1"), test.code) << test.status;
    }
    port(1).status = 0x0002;
    EXPECT_EQ(text(alert + ".8.1.1"), "Paper empty");
    EXPECT_EQ(number(alert + ".4.1.1"), 1);
    SnmpValue value;
    EXPECT_EQ(get(alert + ".2.1.1", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(get(alert + ".9.1.1", &value), SNMP_NO_SUCH_NAME) << "prtAlertTime is absent";
}

TEST_F(PrinterMib, ValuesByQueryCode) {
    port().numbers = {{33, 1234}, {34, 2}, {35, 16}, {81, 65536}, {140, 250}, {151, 0}};
    port().texts = {{36, "READY"}, {37, "Tray 2 empty"}, {110, "Cassette 1"}, {88, "FW 2.1"}};
    EXPECT_EQ(number(PRINTER + ".10.2.1.4.1.1"), 1234) << "prtMarkerLifeCount.1.1";
    EXPECT_EQ(number(PRINTER + ".5.1.1.11.1"), 2);
    EXPECT_EQ(number(PRINTER + ".5.1.1.12.1"), 16);
    EXPECT_EQ(text(PRINTER + ".16.5.1.2.1.1"), "READY");
    EXPECT_EQ(text(PRINTER + ".16.5.1.2.1.2"), "Tray 2 empty");
    EXPECT_EQ(number("1.3.6.1.2.1.25.2.3.1.5.1"), 65536);
    EXPECT_EQ(number(PRINTER + ".8.2.1.9.1.1"), 250); // code 140
    EXPECT_EQ(number(PRINTER + ".8.2.1.10.1.2"), 0);  // code 151
    EXPECT_EQ(text(PRINTER + ".8.2.1.13.1.1"), "Cassette 1");
    EXPECT_EQ(text(PRINTER + ".15.1.1.6.1.1"), "FW 2.1");
    EXPECT_EQ(number("1.3.6.1.4.1.5163.43.5.1.1.11.1"), 64); // KByte
    EXPECT_EQ(number("1.3.6.1.4.1.5163.43.5.1.1.12.1"), 32); // half
    // What the printer does not answer is passed by; a page count it does not tell is 0.
    SnmpValue value;
    EXPECT_EQ(get(PRINTER + ".8.2.1.9.1.3", &value), SNMP_NO_SUCH_NAME);
    EXPECT_EQ(next(PRINTER + ".8.2.1.9.1.1"), PRINTER + ".8.2.1.10.1.2");
    EXPECT_EQ(number(PRINTER + ".10.2.1.4.2.1"), 0);
    EXPECT_EQ(number("1.3.6.1.2.1.25.2.3.1.5.2"), 0);
    // The interpreters: family and the command set's languages.
    port().identify("MFG:Acme;MDL:Laser 5;CMD:PCL,POSTSCRIPT;");
    EXPECT_EQ(number(PRINTER + ".15.1.1.2.1.1"), 1);
    EXPECT_EQ(text(PRINTER + ".15.1.1.3.1.2"), "POSTSCRIPT");
    EXPECT_EQ(get(PRINTER + ".15.1.1.3.1.3", &value), SNMP_NO_SUCH_NAME);
}

// An EPSON Type-B port's interpreters take family, addressability, character sets, two-way
// and their text from the command-set row of the language each command-set item names;
// another port with the same command set answers the fixed values.
TEST_F(PrinterMib, TypeBInterpretersFollowTheCommandSetTable) {
    const std::string interpreter = PRINTER + ".15.1.1.";
    port().identify("MFG:EPSON;MDL:TM-T88;CMD:ESCPL2,BDC,GDI;");
    struct {
        int column, i;
        int32_t type_b, other; // numbers; texts below
    } numbers[] = {
        {2, 1, 9, 1},   {2, 2, 10, 1},  {2, 3, 1, 1},  {2, 4, 1, 1}, // ESCPL2, BDC, GDI, none
        {8, 1, -1, -1}, {9, 2, -1, -1}, {10, 1, 2, 2}, {10, 2, 3, 2},
        {11, 2, 3, 2},  {12, 1, 4, 4},  {12, 2, 3, 4}, {12, 3, 4, 4},
    };
    struct {
        int i;
        const char *type_b, *other;
    } texts[] = {{1, "ESC/P Level 2", "Page description language"},
                 {2, "EPSON Bidirectional Control", "Job language"},
                 {3, "Text", "Text"}};
    for (bool type_b : {true, false}) {
        port().kind = type_b ? PORT_OBJECT_TYPE_B : PORT_OBJECT_USB;
        for (const auto& c : numbers)
            EXPECT_EQ(number(interpreter + std::to_string(c.column) + ".1." + std::to_string(c.i)),
                      type_b ? c.type_b : c.other)
                << "column " << c.column << " interpreter " << c.i << (type_b ? " Type-B" : "");
        for (const auto& c : texts)
            EXPECT_EQ(text(interpreter + "5.1." + std::to_string(c.i)),
                      type_b ? c.type_b : c.other)
                << c.i;
    }
    port().kind = PORT_OBJECT_USB;
}

TEST_F(PrinterMib, PwgPortsFollowTheLogicalPrinters) {
    port().identify("MFG:Acme;MDL:Laser 5;");
    const std::string ports = "1.3.6.1.4.1.2699.1.2.1.3.1.1";
    EXPECT_EQ(number(ports + ".2.1.1"), 1);
    EXPECT_EQ(number(ports + ".2.2.1"), 2) << "no printer on port 2";
    EXPECT_EQ(number(ports + ".6.1.1"), 9100);
    EXPECT_EQ(number(ports + ".6.2.1"), 9101);
    ASSERT_EQ(params_set("lp2_prt_port", "1"), PARAMS_STORED);
    EXPECT_EQ(number(ports + ".6.2.1"), 0) << "no logical printer prints on port 2";
    param_block.ip_addr = htonl(0xC000020A);
    EXPECT_EQ(text(ports + ".4.1.2"), "lpr://192.0.2.10/lp1");
    EXPECT_EQ(text(ports + ".4.2.3"), "http://192.0.2.10/ipp/lp2");
    const std::string printers = "1.3.6.1.4.1.2699.1.2.1.2.1.1";
    EXPECT_EQ(text(printers + ".2.1"), "Laser 5");
    EXPECT_EQ(text(printers + ".7.1"), "public");
    ASSERT_EQ(params_set("passwd", "geheim"), PARAMS_STORED);
    EXPECT_EQ(text(printers + ".7.1"), "*****");
}

TEST_F(PrinterMib, ReadOnlyObjectsOfPrintersStayReadOnly) {
    for (const char* name : {"1.3.6.1.2.1.25.3.2.1.1.1", "1.3.6.1.2.1.25.2.3.1.3.2",
                             "1.3.6.1.4.1.2699.1.2.1.3.1.1.3.1.1"}) {
        EXPECT_EQ(set(name, integer(5)), SNMP_READ_ONLY) << name;
    }
    EXPECT_EQ(number("1.3.6.1.2.1.25.3.2.1.1.1"), 1);
    EXPECT_EQ(number("1.3.6.1.2.1.25.3.2.1.1.2"), 2);
}

} // namespace
