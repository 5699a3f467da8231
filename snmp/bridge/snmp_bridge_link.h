// The printer-link SNMP bridge: a label printer on an IEEE 1284.4 link (or the LUVO port)
// sends its SNMP requests to the print server on channel 138, which "QAMP SNMPD" answers
// with the agent's own PDU processor, and its traps on channel 139, which "qamp_trapd"
// forwards to the trap destinations and turns into status and page-counter mails, after
// mirroring the printer's alert and counter tables (snmp/bridge/printer_tables.h).
//
// Printer input is bounded: a message longer than the 2,048-byte buffer ends the channel
// session like a read error; bytes after a complete message are kept for the next one; a
// message left unfinished for a whole wait (100 ticks) is dropped.
#pragma once

#include <cstdint>

class PeripheralIO;

constexpr int BRIDGE_BUFFER = 2048;
constexpr int BRIDGE_SNMP_CHANNEL = 138;
constexpr int BRIDGE_TRAP_CHANNEL = 139;

// The bytes of one channel session: what was read and not yet taken.
struct BridgeReader {
    uint8_t buffer[BRIDGE_BUFFER];
    int filled = 0;
    int taken = 0; // bytes of the message handed out last, dropped at the next read
};

// Reads one complete BER message into the start of the reader's buffer (every read waits
// at most 100 ticks): its bytes, 0 when nothing complete arrived (the bytes of a message
// begun are dropped then), or a negative result for a failed read, a malformed header or a
// message longer than the buffer.
int bridge_read_message(PeripheralIO* port, int handle, BridgeReader* reader);

// Takes a printer trap (a bare Trap-PDU, enterprise 1.3.6.1.4.1.4417.4, specific 3 for an
// alert entry, 4 for a counter): updates the port's cached row and, when columns 1, 2 and 4
// are present, forwards an alert to the trap destinations that list it and sends the status
// or page-counter mails. 1 for a well-formed printer trap, else 0 (ignored).
int printer_trap_forward(int port, const uint8_t* message, int length);

// Mirror the printer's alert and counter tables through the agent's MIB, telling the
// printer (column 3) which entries to report by trap.
void alert_table_sync(int port);
void counter_table_sync(int port);

// The page-counter mail of counter entry for mail destination j (1 or 2).
void counter_mail_send(int port, int j, int entry);

// The bodies of the bridge tasks, argument the port index.
void qamp_snmpd_task(intptr_t port, intptr_t unused);
void qamp_trapd_task(intptr_t port, intptr_t unused);

// Creates both tasks for each printer port whose _1284_4 is on.
void bridge_tasks_start();
