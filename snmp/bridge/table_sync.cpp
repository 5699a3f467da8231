// Mirroring the printer's alert and counter tables through the agent's MIB (the group
// 1.3.6.1.4.1.4417.4, answered by the printer first).
#include "core/param_block.h"
#include "core/text_codecs.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/bridge/snmp_bridge_link.h"
#include "snmp/mib/mib.h"

#include <cstring>

namespace {

// 1.3.6.1.4.1.4417.4.1.1.1 and 1.3.6.1.4.1.4417.4.2.1.1; column and entry follow.
constexpr uint8_t ALERT_TABLE[] = {43, 6, 1, 4, 1, 0xA2, 0x41, 4, 1, 1, 1};
constexpr uint8_t COUNTER_TABLE[] = {43, 6, 1, 4, 1, 0xA2, 0x41, 4, 2, 1, 1};
constexpr int TABLE_PREFIX = sizeof ALERT_TABLE;

SnmpOid cell(const uint8_t* table, int column, int entry) {
    SnmpOid oid;
    memcpy(oid.content, table, TABLE_PREFIX);
    oid.content[TABLE_PREFIX] = uint8_t(column);
    oid.content[TABLE_PREFIX + 1] = uint8_t(entry);
    oid.length = TABLE_PREFIX + 2;
    return oid;
}

// Reads one cell; false when the printer does not answer it.
bool cell_get(const uint8_t* table, int column, int entry, int port, SnmpValue* value) {
    SnmpOid oid = cell(table, column, entry);
    return mib_get(&oid, value, port) == SNMP_NO_ERROR;
}

void cell_text(const uint8_t* table, int column, int entry, int port, PrinterText& text) {
    SnmpValue value;
    if (cell_get(table, column, entry, port, &value) &&
        (value.type == SNMP_OCTETS || value.type == SNMP_BYTES))
        text.assign(value.data, value.length);
}

bool cell_number(const uint8_t* table, int column, int entry, int port, int32_t* number) {
    SnmpValue value;
    if (!cell_get(table, column, entry, port, &value) || !snmp_is_integer_type(value.type))
        return false;
    *number = value.integer();
    return true;
}

// Walks column 1 of the table: calls take(entry) for each entry number the printer lists.
template <typename Take> void walk_entries(const uint8_t* table, int port, Take take) {
    SnmpOid oid;
    memcpy(oid.content, table, TABLE_PREFIX);
    oid.length = TABLE_PREFIX;
    // Entries are at most one byte each: the walk ends after at most 128 rows.
    for (int rows = 0; rows < 128; ++rows) {
        SnmpValue value;
        if (mib_getnext(&oid, &value, port) != SNMP_NO_ERROR) return;
        if (oid.length <= TABLE_PREFIX || memcmp(oid.content, table, TABLE_PREFIX) ||
            oid.content[TABLE_PREFIX] != 1 || !snmp_is_integer_type(value.type))
            return;
        // An entry number above 127 has no one-byte cell address: passed by.
        if (value.integer() >= 0 && value.integer() < 128) take(value.integer());
    }
}

// Tells the printer whether to report the entry by trap (column 3).
void report_set(const uint8_t* table, int entry, int port, bool report) {
    SnmpOid oid = cell(table, 3, entry);
    SnmpValue value;
    value.set_integer(SNMP_INTEGER, report ? 1 : 0);
    mib_set(&oid, &value, port);
}

} // namespace

void alert_table_sync(int port) {
    if (port < 0 || port >= PP_COUNT) return;
    const NotifyParams& lists = param_block.nf[port];
    walk_entries(ALERT_TABLE, port, [&](int32_t entry) {
        bool report = num_in_list(lists.mail_list1, entry) ||
                      num_in_list(lists.mail_list2, entry) ||
                      num_in_list(lists.trap_list1, entry) || num_in_list(lists.trap_list2, entry);
        report_set(ALERT_TABLE, entry, port, report);
        if (entry < 0 || entry >= PRINTER_ALERTS) return;
        PrinterAlertEntry& row = printer_alert_table[port][entry];
        row.entry = entry;
        row.report = report;
        int32_t number;
        if (cell_number(ALERT_TABLE, 2, entry, port, &number)) row.active = number != 0;
        cell_text(ALERT_TABLE, 4, entry, port, row.name);
        if (cell_number(ALERT_TABLE, 5, entry, port, &number)) row.severity = number;
        cell_text(ALERT_TABLE, 6, entry, port, row.subject);
    });
}

void counter_table_sync(int port) {
    if (port < 0 || port >= PP_COUNT) return;
    const NotifyParams& notify = param_block.nf[port];
    walk_entries(COUNTER_TABLE, port, [&](int32_t entry) {
        bool report = (notify.mAccPCnt1 && entry == notify.mAccPCntIdx1) ||
                      (notify.mAccPCnt2 && entry == notify.mAccPCntIdx2);
        report_set(COUNTER_TABLE, entry, port, report);
        if (entry < 0 || entry >= PRINTER_COUNTERS) return;
        PrinterCounterEntry& row = qamp_counter_table[port][entry];
        bool first = row.entry < 0;
        row.entry = entry;
        row.report = report;
        int32_t number;
        if (cell_number(COUNTER_TABLE, 2, entry, port, &number)) row.value = uint32_t(number);
        // Pages are counted from the first reading on.
        if (first) row.last_mailed = row.value;
        cell_text(COUNTER_TABLE, 4, entry, port, row.name);
        cell_text(COUNTER_TABLE, 5, entry, port, row.unit);
        cell_text(COUNTER_TABLE, 6, entry, port, row.subject);
    });
}
