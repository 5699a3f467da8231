// The special variable handlers: rows whose value is computed rather than stored name one
// by its index (1-39), and the variable layer calls it instead of reading or writing the
// storage. The handlers live beside the tables they serve; the table of handlers by index
// is put together where the registration table is (snmp/start/).
#pragma once

#include "snmp/mib/mib.h"

#include <cstdint>
#include <span>

// A handler: on a read (is_set 0) it fills the value (an integer, or a text or bytes with
// their length); on a write (is_set 1) the value holds what was received (an integer, or
// the text the variable layer built; for the IpAddress handler the four bytes). Returns an
// SNMP status.
using MibSpecialHandler = int (*)(MibVar* row, SnmpValue* value, int is_set);

constexpr int MIB_HANDLERS = 40;

// Handler indices. The indices 1, 4, 5, 8, 13, 14, 16 and 21-23 are named by no row and
// have no handler.
constexpr uint8_t MIB_HANDLER_TIME = 2;             // uptime, current time, channel ages
constexpr uint8_t MIB_HANDLER_COMMAND = 3;          // the command variables
constexpr uint8_t MIB_HANDLER_AUTH_TRAPS = 6;       // snmpEnableAuthenTraps
constexpr uint8_t MIB_HANDLER_EMULATION = 7;        // sp_mode, lpN_mode
constexpr uint8_t MIB_HANDLER_ON_OFF = 9;           // on/off keys
constexpr uint8_t MIB_HANDLER_PORT_TEXT = 10;       // printer type, model, maker, device ID
constexpr uint8_t MIB_HANDLER_PWG_PRINTER = 11;     // the PWG printer table
constexpr uint8_t MIB_HANDLER_PWG_PORT = 12;        // the PWG port table
constexpr uint8_t MIB_HANDLER_SECRET = 15;          // secret keys, read as "*****"
constexpr uint8_t MIB_HANDLER_HP_PASSWORD = 17;     // "SET" / "NOT_SET"
constexpr uint8_t MIB_HANDLER_LINK_TYPE = 18;       // the link type code
constexpr uint8_t MIB_HANDLER_HP_CONSTANT = 19;     // 0x33000009, writes accepted
constexpr uint8_t MIB_HANDLER_HOST_ADDRESS = 20;    // host records as IpAddress
constexpr uint8_t MIB_HANDLER_EMPTY_TEXT = 24;      // an empty text
constexpr uint8_t MIB_HANDLER_PRINTER_PORT = 25;    // lpN_prt_port
constexpr uint8_t MIB_HANDLER_WIFI = 26;            // Wi-Fi keys and status
constexpr uint8_t MIB_HANDLER_JOBS = 27;            // the job table
constexpr uint8_t MIB_HANDLER_PRINTER_QUERY = 28;   // printer values by query code
constexpr uint8_t MIB_HANDLER_INTERPRETER = 29;     // marker, interpreter, console display
constexpr uint8_t MIB_HANDLER_EPSON_STATUS = 30;    // pprtError.1, EPSON status monitor
constexpr uint8_t MIB_HANDLER_PRINTER_STATUS = 31;  // Host Resources printer status
constexpr uint8_t MIB_HANDLER_BONJOUR_NAME = 32;    // ppN_rdzv_currname
constexpr uint8_t MIB_HANDLER_PRINTER_GENERAL = 33; // Printer MIB general and alert rows
constexpr uint8_t MIB_HANDLER_MAIL_DUE = 34;        // nf_pop3_p3next
constexpr uint8_t MIB_HANDLER_MAIL_SIGNATURE = 35;  // nf_smtp_sign
constexpr uint8_t MIB_HANDLER_TESSARO_QUERY = 36;   // Tessaro rows that read the printer
constexpr uint8_t MIB_HANDLER_SERVICE_INFO = 37;    // the hardware version text
constexpr uint8_t MIB_HANDLER_INFO_916 = 38;        // the 916 group's information rows
constexpr uint8_t MIB_HANDLER_ACTION_916 = 39;      // the 916 group's actions

// The handlers by index (filled where the registration table is); an empty slot is an
// index without a handler.
std::span<const MibSpecialHandler> mib_special_handlers();

// Calls handler index for the row. An index without a handler answers noSuchName.
int mib_special_call(int index, MibVar* row, SnmpValue* value, int is_set);

// True when there is a handler for the index.
bool mib_special_exists(int index);

// Sub-identifier k of the row's suffix counted from its end (1 = the last), or from its
// start with k negative (-1 = the first); -1 when the suffix is shorter.
int32_t mib_suffix_subid(const MibVar* row, int k);

// The text into the value (cut to the record), with its length.
void mib_value_text(SnmpValue* value, const char* text);
