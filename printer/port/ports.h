// The port manager: the one place where the rest of the system reaches the printer ports.
//
// It owns the tables of port objects, the print-channel handles and the PortState rows, and
// offers a procedural interface by port index 0-7. Print services, the status poll, SNMP and
// the web pages use only this interface, never a PeripheralIO reference, so a port object
// may be swapped (a 1284.4 engine stacked on it) between two of their waits.
#pragma once

#include "core/data_block.h"
#include "core/task.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/status_poll.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr int PORT_SLOTS = 8;

// Flags given to lprinter_open and kept in PortState::flags for the job.
constexpr uint32_t PORT_FLAG_BACKCHANNEL = 0x1;   // the job's client gets the back channel
constexpr uint32_t PORT_FLAG_TBCP = 0x8;          // quote the job's data with TBCP
constexpr uint32_t PORT_FLAG_EPSON_BINARY = 0x10; // binary mode of the EPSON Type-B port
constexpr uint32_t PORT_FLAG_RAW = 0x10000000;    // no framing; the port is the printer number
constexpr uint32_t PORT_FLAG_PROBE = 0x40000000;  // only check the printer's status
constexpr uint32_t PORT_FLAG_CHECK = 0x80000000;  // check without claiming

constexpr int SEARCH_PAIRS = 16;

// The per-port row of the job that holds the port. Only the owner task writes it, except
// status_word, which only the status poll writes.
struct PortState {
    int32_t owner_task = -1; // task that holds the port for a job; -1 = free
    uint8_t header_pending = 0;
    uint32_t flags = 0;
    uint16_t status_word = 0; // last status word seen by the status poll
    int32_t logical_printer = 0;
    int32_t text_line = 0; // PostScript and ZPL text conversions
    int32_t hexdump_offset = 0;
    uint8_t hexdump_bytes[16] = {};
    int32_t hexdump_count = 0;
    uint8_t convert = 0; // the job's data passes the framing and conversion chain
    int32_t match[SEARCH_PAIRS] = {};
    int32_t label_line = 0; // Datamax text conversion
    int32_t job_id = -1;
};

// The shared port tables (index = port index).
extern PeripheralIO* physical_ports[PORT_SLOTS];
extern PeripheralIO* active_ports[PORT_SLOTS];
extern int channel_handles[PORT_SLOTS];
extern PortState port_states[PORT_SLOTS];

// The port configuration the SNMP agent serves: 1 one port, 2 two, 3 more.
extern int32_t port_configuration;

// The two event counters of the EPSON Type-B port (its "PrivateCounter" line).
extern int32_t typeb_private_counters[2];

// The number of printer ports of the product (at most 8).
int port_count();

// The port used for every slot without a port object: never connected, status word 0x0200,
// every write accepted and dropped ("DummyWrite").
PeripheralIO* port_dummy();

// Start-up: the network task, the job list, then the port objects and their tasks.
// Returns 1.
int ports_init();

// The start of the network task that ports_init runs first (net_init_task), registered by
// main; nothing is started while none is registered.
void ports_set_network_start(void (*start)());

// Points every table entry at the dummy port and frees every row (also the TBCP state).
void ports_clear();

// The port factory puts a port object into slot n (physical and active).
void port_install(int n, PeripheralIO* port);

// The port daemon swaps the active object of slot n (under the port-table lock).
void port_set_active(int n, PeripheralIO* port);

// End of the port factory: no channel open, the port configuration, the task "portd".
void ports_start();

// Shutdown: stops every real port under the port-table lock and the USB device tree.
void ports_stop();

// The active port object of slot n (the dummy port for an index outside 0-7). Only for the
// printer code itself: a reference must not be kept across a wait, since the port daemon
// may swap the object.
PeripheralIO* port_active(int n);

// The kind of the physical port in slot n (a PortObjectKind; from the product description
// while the slot has no port object), -1 for a slot without a port.
int port_physical_kind(int n);

// True when slot n holds a port whose printer is connected.
bool port_connected(int n);

// Device-ID fields of the active port, copied; "" for n of 8 or more.
std::string port_model(int n);
std::string port_manufacturer(int n);
std::string port_command_set(int n);
std::string port_device_id(int n); // query code 4; "" when not answered
std::string port_pjl_serial(int n);

// The status word: query code 2 of the active port, else the row's last polled word.
uint16_t port_status_word(int n);

// The data-channel socket for direct transfers (query code 10), nullptr when none.
NetSocket* port_data_socket(int n);

// Non-zero when the print channel can take data now; 0 for n of 8 or more.
int port_can_write(int n);

// Writes the block to the open print channel, TBCP-quoted for a TBCP job. 1 when the port
// took it (the block is no longer the caller's), 0 when not (the caller still owns it).
int port_write(int n, DataBlock* block);

// Opens the print channel (waits for the channel lock). 1 opened, 0 not (handle -1). On
// success the waiting back-channel segments are consumed.
int port_open_channel(int n);
// Closes the print channel; the handle becomes -1. Returns 1.
int port_close_channel(int n);

// The oldest back-channel segment of the active port, in place (1), or 0 when none waits.
int port_backchannel_take(int n, DataBlock* block);
void port_backchannel_release(int n, const DataBlock* block);
// Takes and releases every waiting segment.
void port_backchannel_flush(int n);

// EV_SOCKET_READABLE masked by mask when the active port holds unread bytes, else 0.
uint32_t port_rx_pending_bits(int n, uint32_t mask);

// The job holding port n loses data it was told was written (its printer went away): it must
// not end up completed, so it is aborted, and its task is woken (EV_PORT_DATA, EV_CANCEL).
void port_job_abort(int n);

// Polls every active port once (from the status poll).
void ports_service();

// The first port whose manufacturer contains "EPSON", or -1.
int epson_port_find();

// The management kind code of the port (parallel 0, serial 1, USB 7, LUVO 9, else -1).
int port_type_code(int n);

// No text: the SNMP variable that asks answers an empty string.
int port_no_text(int n);

// The diagnostic "Printer status information" table of the web interface, bounded by
// capacity. Returns the length written.
int printer_status_html(char* buffer, size_t capacity);

// The port-table lock (held while ports are stopped or swapped; waits without limit) and the
// SNMP-bridge lock (one printer SNMP exchange at a time; waits up to 100 ticks).
// take: 1 when held, 0 when refused (a fifth waiter), timed out or cancelled.
int port_table_lock_take();
void port_table_lock_release();
int snmp_bridge_lock_take();
void snmp_bridge_lock_release();
