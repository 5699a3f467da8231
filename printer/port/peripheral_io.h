// PeripheralIO: the base class of every printer port. Everything above the ports (logical
// printers, jobs, the status poll, SNMP and the web pages) reaches a printer only through
// these virtual operations, addressed by port index through the port manager (ports.h).
//
// A new port kind is one subclass: it sets `kind` and `name`, keeps `connected` and
// `status_word` up to date, overrides `submit_buffer` to take print data, and in `poll` puts
// what the printer sends into `rx_ring` and calls `publish_received`. The main loop runs
// `poll` only when it wakes: for a descriptor in the connection manager's sets, a task, or a
// timer. Progress that no descriptor signals, a port asks for with `poll_again`.
#pragma once

#include "core/data_block.h"
#include "core/task.h"
#include "core/timer.h"
#include "net/snmp/snmp_value.h"
#include "printer/port/back_channel.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

struct NetSocket;
class PJL_Parser;
struct EpsonStatusReader;

// Port kinds (`kind`).
enum PortObjectKind : int32_t {
    PORT_OBJECT_NONE = 0,
    PORT_OBJECT_USB = 1,
    PORT_OBJECT_PARALLEL = 2,
    PORT_OBJECT_SERIAL = 3,
    PORT_OBJECT_DOT4 = 4,
    PORT_OBJECT_QAMP = 6,
    PORT_OBJECT_TYPE_B = 8,
    PORT_OBJECT_LUVO = 9,
    PORT_OBJECT_QAMP_ALT = 10,
};

// Printer families found in the device ID (`family`).
enum PrinterFamily : int32_t {
    FAMILY_NONE = 0,
    FAMILY_HP = 1,
    FAMILY_TESSARO = 2,
    FAMILY_EPSON = 3,
    FAMILY_LABEL = 5,
    FAMILY_WENK = 8,
};

// Printer status word bits (`status_word`, query code 2).
constexpr uint32_t PRT_PAPER_JAM = 0x0001;
constexpr uint32_t PRT_PAPER_EMPTY = 0x0002;
constexpr uint32_t PRT_TONER_LOW = 0x0004;
constexpr uint32_t PRT_COVER_OPEN = 0x0008;
constexpr uint32_t PRT_TONER_EMPTY = 0x0010;
constexpr uint32_t PRT_CASSETTE = 0x0020;
constexpr uint32_t PRT_WARMING_UP = 0x0040;
constexpr uint32_t PRT_OFFLINE = 0x0080;
constexpr uint32_t PRT_ENGINE_ERROR = 0x0100;
constexpr uint32_t PRT_NO_SELECT = 0x0200;
constexpr uint32_t PRT_PAPER_LOW = 0x0400;
constexpr uint32_t PRT_SERVICE_CALL = 0x4000;
constexpr uint32_t PRT_MISC_ERROR = 0x8000;

// Channel handle bits: 0 and negative handles are invalid everywhere.
constexpr int HANDLE_READ = 0x1;
constexpr int HANDLE_WRITE = 0x2;
constexpr int HANDLE_NO_TASK = 0x4;       // opened outside any task: no lock is held
constexpr int HANDLE_CLASS_FLUSH = 0x100; // handle / 256 == 1: close empties the ring

// Data-block flag of a 1284.4 packet record (its buffer goes back to the engine's pool).
constexpr uint32_t DB_DOT4_PACKET = 0x800;

// Query codes.
enum PortQueryCode : int {
    QUERY_STATUS_WORD = 2,      // out: uint32_t
    QUERY_STATUS_TEXT = 3,      // text, capacity: append the status text
    QUERY_DEVICE_ID = 4,        // text, capacity: copy of the device ID
    QUERY_EPSON_STATUS = 5,     // out: DataBlock of 512 bytes
    QUERY_EPSON_RESTART = 6,    // none
    QUERY_CLOSE_DRAIN = 7,      // value: close_drain_limit in ticks
    QUERY_MAIN_SYSTEM_INFO = 8, // out: DataBlock
    QUERY_DATA_SOCKET = 10,     // out: NetSocket*
    QUERY_FLUSH_CHANNEL = 11,   // none
    QUERY_STROBE = 12,          // value (no port answers)
    QUERY_SETHOLD = 13,         // value (no port answers)
    QUERY_SERVICE_NAME = 20,    // value: 1284.4 socket id; text, capacity: its service name
    QUERY_SNMP_GET = 85,        // out: {request, variable}
};

// The argument of a query: codes that carry a value use `value`; answers go through `out`
// (its type per code) or, for texts, into text[0..capacity).
struct PortQuery {
    intptr_t value = 0;
    void* out = nullptr;
    char* text = nullptr;
    size_t capacity = 0;
};

// An object attached to a port that sees every stretch of received data, in list order. It
// may shorten the block, or replace its data by a buffer of its own with the block's flags
// saying how that buffer is released.
class PortHelper {
public:
    enum class Kind { Other, Pjl, Tbcp };
    virtual ~PortHelper() = default;
    virtual Kind kind() const { return Kind::Other; }
    virtual void process_received(DataBlock* block) { (void)block; }
    virtual void idle() {}
};

class PeripheralIO {
public:
    PeripheralIO(int unit, int port_index, const char* name);
    // Virtual, so that the port daemon can drop a stacked 1284.4 engine through the base.
    virtual ~PeripheralIO();
    PeripheralIO(const PeripheralIO&) = delete;
    PeripheralIO& operator=(const PeripheralIO&) = delete;

    // Brings the port up; the base clears raw_status, status_word and close_drain_limit.
    virtual void start();
    // Takes the port down and forgets the printer: the object is as fresh again.
    virtual void stop();
    // (mode, selector or timeout) -> handle, or -1. Inside a task the channel lock is taken
    // (waiting in FIFO order); outside any task no lock is taken and the handle has bit 0x4.
    virtual int open_channel(int mode, intptr_t argument);
    // Copies and removes received bytes; -1 for a handle without the read bit. The time
    // limit is for ports that wait; the base never waits.
    virtual int read(int handle, uint8_t* destination, int capacity, int32_t timeout = 0);
    // 1 when the port took the block (it releases it after sending), 0 when not (the caller
    // still owns it): not connected, the wait for queue space timed out or was cancelled, or
    // the queue was full on a handle opened outside a task.
    virtual int write(int handle, DataBlock* block, int32_t timeout);
    // Ends a channel: drains a write handle (close_drain_limit) and releases the lock.
    virtual void close_channel(int handle);
    // 0 answered, -1 not answered (the base answers codes 2, 4 and 7).
    virtual int query(int handle, int code, PortQuery& argument);
    virtual void poll() {}
    virtual int link_check() { return 0; }
    virtual int skip_dot4_link_test() { return 0; }
    virtual int max_write_block() { return 1460; }
    virtual int max_read_block() { return 1460; }
    virtual int has_snmp_channels() { return 0; }
    virtual int qamp_capable();
    // SNMP error status; 2 (noSuchName) in the base.
    virtual int snmp_get(SnmpOid* oid, SnmpValue* value);
    virtual int snmp_getnext(SnmpOid* oid, SnmpValue* value);
    virtual int snmp_set(SnmpOid* oid, SnmpValue* value);
    virtual int has_web_channel() { return 0; }
    virtual NetSocket* channel_socket(int handle) {
        (void)handle;
        return nullptr;
    }
    // Non-zero when the channel can take or deliver data now, without waiting.
    virtual int ready_check(int mode, intptr_t argument) {
        (void)mode;
        (void)argument;
        return 0;
    }
    // A channel the printer opens towards host socket 1-127, waited for at most limit ticks
    // (0: without limit): its handle, or -1. allocated: the channel record exists already.
    virtual int wait_peer_channel(int socket, int32_t limit, int allocated);
    // Waits until queued writes have left (0 = no time limit).
    virtual void drain(int32_t limit) { (void)limit; }
    // Maker-specific set-up after start; plain is set when the port is driven without a
    // 1284.4 engine. 0 or more on success, -1 on failure.
    virtual int vendor_prepare(int plain) {
        (void)plain;
        return 0;
    }
    virtual int direct_channel_device() { return 0; }
    virtual int printer_online() { return 1; }
    // 1 when the port took the block, 0 when its queue is full. A port that takes it copies
    // the descriptor (callers pass descriptors on their stack) and releases the data with
    // write_buffer_release once sent. The base drops it with "DummyWrite" and answers 1.
    virtual int submit_buffer(DataBlock* block);

    // For a port kind whose progress no descriptor signals: the main loop's wait ends within
    // ticks (at least one), so that poll runs again by then. An earlier wake stays.
    void poll_again(int32_t ticks);
    // Publishes newly received bytes of rx_ring to the helpers and to the owner task
    // (event 0x4000000); called by a subclass's poll.
    void publish_received(int owner);
    // open_channel for printing: mode write with the print selector of this port kind.
    int open_for_print();
    // The oldest back-channel segment in the block (flags 0), without consuming it.
    int backchannel_take(DataBlock* block);
    // Consumes the ring up to the end of the block; an empty ring is reset.
    void backchannel_release(const DataBlock* block);
    // The serial number the attached PJL parser read, or "".
    const char* pjl_serial() const;
    // Item n (1 first) of command_set as {start, length}; n = 0 gives "Unknown". False when
    // there are fewer items.
    bool port_cmdset_item(int n, const char** start, int* length) const;
    // Parses device_id into model, command_set, manufacturer and family.
    void scan_device_id();
    // Sets device_id (truncated to fit) and its end position.
    void device_id_set(const char* text, size_t length);

    // Helpers: appended at the tail, owned by the port until it stops or removes them.
    void helper_add(std::unique_ptr<PortHelper> helper);
    // Removes and frees one helper; false when it is not attached.
    bool helper_remove(PortHelper* helper);
    const std::vector<std::unique_ptr<PortHelper>>& helpers() const { return m_helpers; }

    static constexpr int DEVICE_ID_SIZE = 512;
    static constexpr int MODEL_SIZE = 64;
    static constexpr int MANUFACTURER_SIZE = 64;
    static constexpr int COMMAND_SET_SIZE = 128;

    PeripheralIO* lower;
    int32_t kind = PORT_OBJECT_NONE;
    int32_t family = FAMILY_NONE;
    int32_t port_index;
    int32_t unit;
    const char* name; // not owned
    uint8_t connected = 0;
    Tick created;
    Semaphore lock;
    char device_id[DEVICE_ID_SIZE] = {};
    int32_t device_id_end = 0; // length of device_id; 0 = empty
    char model[MODEL_SIZE] = {};
    char manufacturer[MANUFACTURER_SIZE] = {};
    char command_set[COMMAND_SET_SIZE] = {};
    uint32_t raw_status = 0;
    uint32_t status_word = 0;
    PeripheralIO* heap_marker = nullptr;
    uint8_t rx_bypass = 0;
    int32_t owner_task = -1;
    int32_t close_drain_limit = 0;
    BackChannelRing rx_ring;
    PJL_Parser* pjl_parser = nullptr;
    uint8_t dot4_active = 0;
    EpsonStatusReader* epson_reader = nullptr; // made by query code 6, freed at stop

private:
    std::vector<std::unique_ptr<PortHelper>> m_helpers;
    Timer m_poll_timer; // armed only to bound the main loop's wait; it does nothing
};

// Asks a port: the attached PJL parser first, then the port's class, then the base.
int peripheral_query(PeripheralIO* port, int handle, int code, PortQuery& argument);

// Makes a port object on the heap and sets its heap marker; ends the process with exit
// status 1 when memory is exhausted.
template <typename Port, typename... Arguments> Port* port_alloc(Arguments&&... arguments);
// Frees a port object made by port_alloc; any other object is left alone.
void port_free(PeripheralIO* port);
[[noreturn]] void port_alloc_failed();

// Releases a block a port has written: a ThinPrint buffer back to its pool, a 1284.4 packet
// record back to the engine, anything else by its flags.
void write_buffer_release(DataBlock* block);

// The 1284.4 engine's packet pool takes back its records through this hook.
void dot4_packet_return_set(void (*packet_return)(DataBlock* block));

template <typename Port, typename... Arguments> Port* port_alloc(Arguments&&... arguments) {
    Port* port = new (std::nothrow) Port(static_cast<Arguments&&>(arguments)...);
    if (!port) port_alloc_failed();
    port->heap_marker = port;
    return port;
}
