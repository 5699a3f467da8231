// The rows of the Printer MIB (1.3.6.1.2.1.43) for printer 1, with the per-printer console
// and marker rows of printers 1-5: general, localization, input trays 1-5, output, marker,
// colorant, media path, channel, interpreters 1-6, console display lines 1-4, console
// lights and alerts.
#include "snmp/printer_mib/printer_mib.h"

#include "snmp/mib/mib_columns.h"
#include "snmp/mib/mib_special.h"

namespace {

// Such a row carries no value of its own, only the handler index, which the handler table maps to
// printer_query_handler. Text rows get a length of 64 and other types 4, so query("8.2.1.13.1",
// MIB_TEXT) makes a 64-byte row.
constexpr MibColumn query(const char* suffix, uint8_t type = SNMP_INTEGER) {
    return mib_handled(suffix, MIB_HANDLER_PRINTER_QUERY, type, type == MIB_TEXT ? 64 : 4);
}
// Follows the length rule of query(): a type other than MIB_TEXT, such as the SNMP_COUNTER of the
// life count, gets 4.
constexpr MibColumn interpreter(const char* suffix, uint8_t type = SNMP_INTEGER) {
    return mib_handled(suffix, MIB_HANDLER_INTERPRETER, type, type == MIB_TEXT ? 64 : 4);
}
// Served by printer_general_handler, which the general group and the alert entry share.
constexpr MibColumn general(const char* suffix, uint8_t type = SNMP_INTEGER) {
    return mib_handled(suffix, MIB_HANDLER_PRINTER_GENERAL, type, type == MIB_TEXT ? 64 : 4);
}
constexpr MibColumn display_line(const char* suffix, const char* name) {
    return mib_per_printer(interpreter(suffix, MIB_TEXT), name);
}

// Suffixes are relative to 1.3.6.1.2.1.43. Where a suffix has no #, the index is appended: each(1,
// 3) turns 7.1.1.2.1 into 7.1.1.2.1.1 to 7.1.1.2.1.3, all with the same text, and the two console
// size columns get the printer number in the same way.
constexpr MibColumn PRINTER_GENERAL[] = {
    mib_constant("5.1.1.1.1", 1, SNMP_COUNTER),
    mib_constant("5.1.1.2.1", 1),
    general("5.1.1.3.1"),
    mib_text("5.1.1.4.1", ""),
    general("5.1.1.5.1", MIB_TEXT),
    mib_constant("5.1.1.6.1", 1),
    mib_constant("5.1.1.7.1", 1),
    mib_constant("5.1.1.8.1", 1),
    mib_constant("5.1.1.9.1", 1),
    mib_constant("5.1.1.10.1", 1),
    mib_per_printer(query("5.1.1.11"), "prt#ConsoleNumberOfDisplayLines"),
    mib_per_printer(query("5.1.1.12"), "prt#ConsoleNumberOfDisplayChars"),
    mib_constant("5.1.1.13.1", 3),
    general("5.1.1.17.1", MIB_TEXT).named("prtGeneralSerial").absent(),
    mib_constant("5.3.1.2.1.1", 1),
    mib_text("7.1.1.2.1", "en", 8).each(1, 3),
    mib_text("7.1.1.3.1", "EN", 8).each(1, 3),
    mib_constant("7.1.1.4.1.1", 3),
};

// Each column becomes one row per tray, so 8.2.1.9.1 gives 8.2.1.9.1.1 to 8.2.1.9.1.5; 18 columns
// make 90 rows. The value -2 is the Printer MIB's "unknown", given for the media dimensions. The
// queried columns need the handler to read the tray from the last subidentifier, as all five rows
// share one definition.
constexpr MibColumn INPUTS[] = {
    mib_constant("8.2.1.2.1", 7).each(1, 5),
    mib_constant("8.2.1.3.1", 4).each(1, 5),
    mib_constant("8.2.1.4.1", -2).each(1, 5),
    mib_constant("8.2.1.5.1", -2).each(1, 5),
    mib_constant("8.2.1.6.1", -2).each(1, 5),
    mib_constant("8.2.1.7.1", -2).each(1, 5),
    query("8.2.1.8.1").each(1, 5),
    query("8.2.1.9.1").each(1, 5),
    query("8.2.1.10.1").each(1, 5),
    mib_constant("8.2.1.11.1", 5).each(1, 5),
    query("8.2.1.12.1", MIB_TEXT).each(1, 5),
    query("8.2.1.13.1", MIB_TEXT).named("prt#InputName").each(1, 5),
    query("8.2.1.14.1", MIB_TEXT).each(1, 5),
    query("8.2.1.15.1", MIB_TEXT).each(1, 5),
    mib_text("8.2.1.16.1", "").each(1, 5),
    query("8.2.1.17.1", MIB_TEXT).each(1, 5),
    query("8.2.1.18.1", MIB_TEXT).each(1, 5),
    mib_constant("8.2.1.19.1", 5).each(1, 5),
};

// Most rows exist for printer 1 only, but the life count has its # in the middle and runs from
// 10.2.1.4.1.1 to 10.2.1.4.5.1. A walk therefore meets counters of printers 2-5 that have no other
// marker columns beside them. That counter goes through the interpreter handler, not the query
// handler.
constexpr MibColumn OUTPUT_MARKER[] = {
    mib_constant("9.2.1.2.1.1", 4),
    query("9.2.1.3.1.1"),
    mib_constant("9.2.1.4.1.1", -2),
    mib_constant("9.2.1.5.1.1", -2),
    query("9.2.1.6.1.1"),
    query("9.2.1.7.1.1", MIB_TEXT),
    mib_text("9.2.1.8.1.1", ""),
    mib_text("9.2.1.9.1.1", ""),
    mib_text("9.2.1.10.1.1", ""),
    mib_text("9.2.1.11.1.1", ""),
    mib_text("9.2.1.12.1.1", ""),
    mib_constant("9.2.1.13.1.1", 5),
    mib_constant("9.2.1.19.1.1", 4),
    mib_constant("9.2.1.20.1.1", 3),
    query("9.2.1.21.1.1"),
    query("9.2.1.22.1.1"),
    query("9.2.1.23.1.1"),
    query("9.2.1.24.1.1"),
    mib_constant("10.2.1.2.1.1", 7),
    // prtMarkerCounterUnit: impressions.
    mib_constant("10.2.1.3.1.1", 7),
    mib_per_printer(interpreter("10.2.1.4.#.1", SNMP_COUNTER), "prt#MarkerLifeCount"),
    mib_constant("10.2.1.5.1.1", 0, SNMP_COUNTER),
    mib_constant("10.2.1.6.1.1", 1),
    mib_constant("10.2.1.7.1.1", 0),
    mib_constant("10.2.1.8.1.1", 4),
    mib_constant("10.2.1.9.1.1", -2),
    mib_constant("10.2.1.10.1.1", -2),
    mib_constant("10.2.1.11.1.1", -2),
    mib_constant("10.2.1.12.1.1", -2),
    mib_constant("10.2.1.13.1.1", -2),
    mib_constant("10.2.1.14.1.1", -2),
    mib_constant("10.2.1.15.1.1", 5),
    mib_constant("12.1.1.2.1.1", 1),
    mib_constant("12.1.1.3.1.1", 3),
    mib_text("12.1.1.4.1.1", "unknown"),
    mib_constant("12.1.1.5.1.1", 2),
};

// The 11 interpreter columns expand to 66 rows, with the interpreter number last. The channel row
// 14.1.1.4.1.1 uses the same handler, which also serves the life count and the display lines, so a
// change to printer_interpreter_handler touches suffixes under 10, 14, 15 and 16.
constexpr MibColumn PATHS_CHANNELS_INTERPRETERS[] = {
    mib_constant("13.4.1.2.1.1", 17),
    mib_constant("13.4.1.3.1.1", 4),
    mib_constant("13.4.1.4.1.1", -1),
    mib_constant("13.4.1.5.1.1", -2),
    mib_constant("13.4.1.6.1.1", -2),
    mib_constant("13.4.1.7.1.1", -2),
    mib_constant("13.4.1.8.1.1", -2),
    mib_constant("13.4.1.9.1.1", 5),
    mib_text("13.4.1.10.1.1", "Simplex"),
    mib_constant("13.4.1.11.1.1", 5),
    mib_constant("14.1.1.2.1.1", 1),
    mib_text("14.1.1.3.1.1", "TypeB 2"),
    interpreter("14.1.1.4.1.1"),
    mib_constant("14.1.1.5.1.1", 1),
    mib_constant("14.1.1.6.1.1", 1),
    mib_constant("14.1.1.7.1.1", 0),
    mib_constant("14.1.1.8.1.1", 5),
    interpreter("15.1.1.2.1").each(1, 6),
    interpreter("15.1.1.3.1", MIB_TEXT).each(1, 6),
    mib_text("15.1.1.4.1", "").each(1, 6),
    interpreter("15.1.1.5.1", MIB_TEXT).named("prtEMU----").each(1, 6),
    interpreter("15.1.1.6.1", MIB_TEXT).each(1, 6),
    mib_constant("15.1.1.7.1", 1).each(1, 6),
    interpreter("15.1.1.8.1").each(1, 6),
    interpreter("15.1.1.9.1").each(1, 6),
    interpreter("15.1.1.10.1").each(1, 6),
    interpreter("15.1.1.11.1").each(1, 6),
    interpreter("15.1.1.12.1").each(1, 6),
};

// Four display lines for five printers make 20 rows. In the alert table the depth matters:
// 18.1.1.2.1 is an absent row, while 18.1.1.2.1.1, one level deeper, is the real entry that the
// general handler answers.
constexpr MibColumn CONSOLE_ALERTS[] = {
    display_line("16.5.1.2.#.1", "prt#ConsoleDisplayBufferText1"),
    display_line("16.5.1.2.#.2", "prt#ConsoleDisplayBufferText2"),
    display_line("16.5.1.2.#.3", "prt#ConsoleDisplayBufferText3"),
    display_line("16.5.1.2.#.4", "prt#ConsoleDisplayBufferText4"),
    mib_constant("17.6.1.2.1.1", 0).named("prtConsoleOnTime").absent(),
    mib_constant("17.6.1.3.1.1", 0).named("prtConsoleOffTime").absent(),
    // The alert table's entry of the EPSON printer; the rows one level up are absent.
    mib_constant("18.1.1.2.1", 0).absent(),
    mib_constant("18.1.1.3.1", 0).absent(),
    mib_constant("18.1.1.4.1", 0).absent(),
    mib_constant("18.1.1.5.1", 0).absent(),
    mib_constant("18.1.1.6.1", 0).absent(),
    mib_constant("18.1.1.7.1", 0).absent(),
    mib_constant("18.1.1.8.1", 0).absent(),
    general("18.1.1.2.1.1"),
    general("18.1.1.3.1.1"),
    mib_constant("18.1.1.4.1.1", 1),
    mib_constant("18.1.1.5.1.1", -1),
    mib_constant("18.1.1.6.1.1", -2),
    general("18.1.1.7.1.1"),
    general("18.1.1.8.1.1", MIB_TEXT),
    mib_constant("18.1.1.9.1.1", 0, SNMP_TIMETICKS).named("prtAlertTime").absent(),
};

// A column array that is not listed here never reaches the agent's table. The result has to stay
// constexpr because it is passed on as a template argument.
constexpr auto PRINTER =
    mib_join(PRINTER_GENERAL, INPUTS, OUTPUT_MARKER, PATHS_CHANNELS_INTERPRETERS, CONSOLE_ALERTS);

} // namespace

// Expansion turns the each() and per-printer columns into single rows, so callers see finished
// suffixes without ranges or # signs.
MibTableRef mib_printer_table() {
    return mib_expanded<PRINTER>();
}
