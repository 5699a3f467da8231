/*
 * Fills the printer tables by hand and checks which alerts and counters the notification pages are
 * offered. The tables are global, so the fixture clears them before and after each test. The
 * returned lists are shared buffers that the next call overwrites.
 */
#include "web/mib/printer_choices.h"

#include "snmp/bridge/printer_tables.h"
#include "web/pieces/page_inputs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class PrinterChoices : public ::testing::Test {
protected:
    void SetUp() override { printer_tables_clear(); }
    void TearDown() override { printer_tables_clear(); }

    static void alert(int port, int row, int entry, const std::string& name) {
        printer_alert_table[port][row].entry = entry;
        printer_alert_table[port][row].name.assign(name.data(), int(name.size()));
    }
};

// Only rows 1-63 whose entry number is their row number and that have a name are offered.
TEST_F(PrinterChoices, AlertEntriesAreTheNamedRowsOfTheirOwnNumber) {
    // Row 0 matches its own number, but code 0 marks the end of the list, so it must not be
    // offered.
    alert(1, 0, 0, "Row zero");
    alert(1, 2, 2, "Cover open");
    alert(1, 3, 7, "Elsewhere");
    alert(1, 4, 4, "");
    alert(1, 63, 63, "Last");
    alert(0, 5, 5, "Other port");
    const PrinterAlertChoice* entries = printer_alert_entries(1);
    std::string offered;
    // Collected into a string before the calls below reuse the same array.
    for (const PrinterAlertChoice* entry = entries; entry->code != 0; ++entry)
        offered += std::to_string(entry->code) + "=" + entry->name + ";";
    EXPECT_EQ(offered, "2=Cover open;63=Last;");
    // A port outside the range gives an empty list, not a null pointer.
    EXPECT_EQ(printer_alert_entries(-1)->code, 0);
    EXPECT_EQ(printer_alert_entries(PP_COUNT)->code, 0);
}

TEST_F(PrinterChoices, CountersOneToThreeWithTheirNameAndUnit) {
    PrinterCounterEntry& labels = qamp_counter_table[2][1];
    labels.entry = 1;
    labels.name.assign("Printed labels", 14);
    labels.unit.assign("labels", 6);
    qamp_counter_table[2][2].entry = 3; // not its row
    qamp_counter_table[2][3].entry = 3;
    qamp_counter_table[2][0].entry = 0; // counter 0 is not offered
    // choices[n] stands for table row n + 1, so the mismatched row 2 shows up as choices[1].
    const PrinterCounterChoice* choices = printer_counter_choices(2);
    EXPECT_TRUE(choices[0].defined);
    EXPECT_STREQ(choices[0].name, "Printed labels");
    EXPECT_STREQ(choices[0].unit, "labels");
    EXPECT_FALSE(choices[1].defined);
    EXPECT_TRUE(choices[2].defined);
    EXPECT_STREQ(choices[2].unit, "");
    EXPECT_FALSE(printer_counter_choices(0)[0].defined);
}

} // namespace
