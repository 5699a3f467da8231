/*
 * Checks how the three printer-side handler sets divide requests between the printer and the
 * table. An AgentPort installed as port 0 plays the printer: it answers from a map or with one
 * fixed GetNext reply and logs every request, so a test can tell who answered. Each test switches
 * its edition on (10 printer-first, 3 EPSON, 1 HP emulation), sends requests through the MibTest
 * helpers and compares status, value or log. The groups' handlers are shared state that outlives a
 * test, so they have to be put back afterwards.
 */
#include "snmp/printer_side/printer_side.h"

#include "snmp/mib/mib_table.h"
#include "snmp/testing/mib_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace mib_test;

namespace {

const std::string PRINTER_MIB = "1.3.6.1.2.1.43";
const std::string HOST_RESOURCES = "1.3.6.1.2.1.25";

// A printer with an agent of its own: objects by dotted OID, and a log of what it was asked.
class AgentPort final : public PeripheralIO {
public:
    explicit AgentPort(int32_t printer_family) : PeripheralIO(0, 0, "agent") {
        kind = PORT_OBJECT_LUVO;
        family = printer_family;
        connected = 1;
    }
    std::map<std::string, int32_t> objects;
    std::vector<std::string> asked;
    std::string next_answer; // when set, GetNext answers this OID whatever was asked

    int has_snmp_channels() override { return 1; }
    int snmp_get(SnmpOid* oid, SnmpValue* value) override {
        // Logged before the lookup, so objects the printer does not know show up in the log too.
        asked.push_back("get " + dotted_or_short(*oid));
        auto found = objects.find(dotted(*oid));
        if (found == objects.end()) return SNMP_NO_SUCH_NAME;
        value->set_integer(SNMP_INTEGER, found->second);
        return 0;
    }
    // Refuses every Set, so a Set that succeeds or changes a row can only have gone to the table.
    int snmp_set(SnmpOid* oid, SnmpValue*) override {
        asked.push_back("set " + dotted_or_short(*oid));
        return SNMP_NO_SUCH_NAME;
    }
    // With next_answer empty the printer knows no next object, and a walk then shows the table
    // alone.
    int snmp_getnext(SnmpOid* oid, SnmpValue* value) override {
        asked.push_back("getnext " + dotted_or_short(*oid));
        if (!next_answer.empty()) {
            *oid = oid_of(next_answer);
            // A fixed value is enough, as the tests look only at the OID that comes back.
            value->set_integer(SNMP_INTEGER, 1);
            return 0;
        }
        return SNMP_NO_SUCH_NAME;
    }

private:
    // A short HP address ("2.10.2...") has a first byte below 40: shown byte by byte.
    static std::string dotted_or_short(const SnmpOid& oid) {
        // An OID under 1.3 begins with 43, a short address with 2 or 3. The length is tested
        // first, so an empty OID's content is not read.
        if (oid.length == 0 || oid.content[0] >= 40) return dotted(oid);
        std::string text;
        for (int i = 0; i < oid.length; ++i) {
            if (i) text += '.';
            text += std::to_string(oid.content[i]);
        }
        return text;
    }
};

class PrinterSideTest : public MibTest {
protected:
    AgentPort printer{FAMILY_LABEL};

    void SetUp() override {
        MibTest::SetUp();
        port_install(0, &printer);
    }
    // Runs even when a failed ASSERT has ended the test early and skipped its own switch-off, so
    // the next test starts with the table handlers.
    void TearDown() override {
        for (const std::string& group : {HOST_RESOURCES, PRINTER_MIB}) {
            SnmpOid oid = oid_of(group);
            mib_group_find(oid.content, oid.length)->handlers = &mib_table_handlers;
        }
        mib_edition_switch(1, 0);
        mib_edition_switch(10, 0);
        MibTest::TearDown();
    }
};

TEST_F(PrinterSideTest, PrinterFirstFallsBackToTheTable) {
    mib_edition_switch(10, 1);
    printer.objects[PRINTER_MIB + ".10.2.1.4.1.1"] = 777;
    struct {
        std::string oid;
        int status;
        int32_t number;
    } cases[] = {
        {PRINTER_MIB + ".10.2.1.4.1.1", 0, 777},         // the printer's counter
        {HOST_RESOURCES + ".2.2.0", 0, 8192},            // not in the printer: the table's row
        {PRINTER_MIB + ".99.1.0", SNMP_NO_SUCH_NAME, 0}, // neither has it
    };
    for (const auto& c : cases) {
        SnmpValue value;
        EXPECT_EQ(get(c.oid, &value), c.status) << c.oid;
        // After noSuchName the value means nothing, so it is compared only on success.
        if (c.status == 0) {
            EXPECT_EQ(value.integer(), c.number) << c.oid;
        }
    }
}

TEST_F(PrinterSideTest, APrinterGetNextThatDoesNotMoveOnEndsThePrintersPart) {
    mib_edition_switch(10, 1);
    // Taken while the printer has no next object, so this is the table's own answer and the
    // yardstick for the cases below.
    std::string table_next = next(HOST_RESOURCES + ".2.2.0");
    ASSERT_FALSE(table_next.empty());
    struct {
        const char* what;
        std::string answer;
    } cases[] = {
        {"backwards", HOST_RESOURCES + ".1.1.0"},
        {"the same object", HOST_RESOURCES + ".2.2.0"},
        {"outside the group", "1.3.6.1.2.1.1.1.0"},
    };
    for (const auto& c : cases) {
        printer.next_answer = c.answer;
        EXPECT_EQ(next(HOST_RESOURCES + ".2.2.0"), table_next) << c.what;
    }
    // Inside the group and after .2.2.0, so this answer is accepted in place of the table's.
    printer.next_answer = HOST_RESOURCES + ".2.2.5";
    EXPECT_EQ(next(HOST_RESOURCES + ".2.2.0"), HOST_RESOURCES + ".2.2.5");
}

TEST_F(PrinterSideTest, AnEpsonSetNeverReachesTheTable) {
    mib_edition_switch(3, 1);
    const std::string row = "1.3.6.1.4.1.1248.1.1";
    // The printer knows no next object, so this is the first row of the group's table.
    std::string first = next(row);
    ASSERT_FALSE(first.empty());
    SnmpValue before;
    ASSERT_EQ(get(first, &before), 0);
    SnmpValue changed = before;
    // One more than before, so a write that slipped through to the table would show in the last
    // comparison.
    changed.set_integer(before.type, before.integer() + 1);
    EXPECT_EQ(set(first, changed), SNMP_NO_SUCH_NAME);
    SnmpValue after;
    ASSERT_EQ(get(first, &after), 0);
    EXPECT_EQ(after.integer(), before.integer());
    // The read reached the printer first and only then fell back to the table.
    EXPECT_EQ(printer.asked.back(), "get " + first);
    // Needed here because TearDown resets only editions 1 and 10.
    mib_edition_switch(3, 0);
}

TEST_F(PrinterSideTest, HpEmulationAsksShortAddresses) {
    mib_edition_switch(1, 1);
    SnmpValue value;
    get(PRINTER_MIB + ".10.2.1.4.1.1", &value);
    get(HOST_RESOURCES + ".2.2.0", &value);
    set(PRINTER_MIB + ".5.1.1.17.1", integer(1));
    // The instance 0 of .2.2.0 is gone from "3.2.2", while the last 1 of the counter's OID stays.
    EXPECT_EQ(printer.asked,
              (std::vector<std::string>{"get 2.10.2.1.4.1.1", "get 3.2.2", "set 2.5.1.1.17.1"}));
    // Without a table fallback the printer's noSuchName stands.
    EXPECT_EQ(get(HOST_RESOURCES + ".2.2.0", &value), SNMP_NO_SUCH_NAME);

    // A GetNext answer's short address comes back into the group it names.
    SnmpOid address;
    address.length = 3;
    address.content[0] = 3;
    address.content[1] = 2;
    address.content[2] = 3;
    SnmpOid back;
    SnmpOid group_oid = oid_of(HOST_RESOURCES);
    MibGroup* group = mib_group_find(group_oid.content, group_oid.length);
    ASSERT_TRUE(hp_address_to_oid(&address, group, &back));
    EXPECT_EQ(dotted(back), HOST_RESOURCES + ".2.3");
    // With the same Host Resources group, a lead byte of 2 still gives a Printer MIB OID.
    address.content[0] = 2;
    ASSERT_TRUE(hp_address_to_oid(&address, group, &back));
    EXPECT_EQ(dotted(back), PRINTER_MIB + ".2.3");
    mib_edition_switch(1, 0);
    EXPECT_EQ(get(HOST_RESOURCES + ".2.2.0", &value), 0) << "switched off: the table again";
    EXPECT_EQ(value.integer(), 8192);
}

} // namespace
