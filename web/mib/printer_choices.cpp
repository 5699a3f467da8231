#include "web/mib/printer_choices.h"

#include "core/param_block.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "snmp/bridge/printer_tables.h"
#include "web/pieces/page_inputs.h"

#include <cstdio>

namespace {

constexpr int ALERT_NAME_SIZE = 64;

// Copies of the names: the page is written over several waits, while the bridge may replace
// the table's texts.
char alert_names[PRINTER_ALERTS][ALERT_NAME_SIZE];
PrinterAlertChoice alert_choices[PRINTER_ALERTS];
PrinterCounterChoice counter_choices[PRINTER_COUNTER_CHOICES];

bool port_valid(int port) {
    return port >= 0 && port < PP_COUNT;
}

} // namespace

bool printer_is_label_printer(int port) {
    PeripheralIO* active = port_active(port);
    return active && active->qamp_capable();
}

const PrinterAlertChoice* printer_alert_entries(int port) {
    // Rows 1-63 whose entry number is their row number and that have a name.
    int count = 0;
    for (int row = 1; port_valid(port) && row < PRINTER_ALERTS; ++row) {
        const PrinterAlertEntry& alert = printer_alert_table[port][row];
        if (alert.entry != row || alert.name.empty()) continue;
        snprintf(alert_names[count], ALERT_NAME_SIZE, "%s", alert.name.c_str());
        alert_choices[count].code = row;
        alert_choices[count].name = alert_names[count];
        ++count;
    }
    alert_choices[count] = PrinterAlertChoice();
    return alert_choices;
}

const PrinterCounterChoice* printer_counter_choices(int port) {
    // Counters 1-3: the rows whose entry number is their row number, with their name and unit.
    for (int n = 0; n < PRINTER_COUNTER_CHOICES; ++n) {
        PrinterCounterChoice& choice = counter_choices[n];
        choice = PrinterCounterChoice();
        if (!port_valid(port) || n + 1 >= PRINTER_COUNTERS) continue;
        const PrinterCounterEntry& counter = qamp_counter_table[port][n + 1];
        if (counter.entry != n + 1) continue;
        choice.defined = true;
        snprintf(choice.name, sizeof choice.name, "%s", counter.name.c_str());
        snprintf(choice.unit, sizeof choice.unit, "%s", counter.unit.c_str());
    }
    return counter_choices;
}
