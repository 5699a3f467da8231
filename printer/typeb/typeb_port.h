// The EPSON Type-B port: the print server as an interface card in a printer's Type-B slot.
// The slot driver offers three devices (board/epsb_io.h): print data, commands from the
// printer ("mncmd", with the driver's control requests) and commands to the printer
// ("opcmd"). The set-up task "epson_init" asks the printer who it is and settles the mode:
// 1 plain Type-B, 2 Type-B with a device ID (read, like the status text, through the
// command-channel exchange), or 3 for a printer that announces IEEE 1284.4 ("D4"), which
// is driven through the 1284.4 driver's channels: print, control, MIB and trap. In mode 3
// the card reports its network settings to the printer over SNMP on the MIB channel, gets
// the print channel only after the printer's grant trap, and takes new settings and the
// status-page request from the printer's panel as traps (task "epson_trap").
//
// All tasks of the port are cooperative tasks of the main thread. Its locks are the
// kernel's semaphores and every wait for the printer is bounded or ends on cancel, so a
// printer that stops answering cannot hang the daemon's one thread.
#pragma once

#include "core/task.h"
#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"
#include "printer/port_kinds/write_queue.h"
#include "printer/typeb/typeb_reply.h"

#include <cstdint>

struct SnmpOid;
struct SnmpValue;

// Modes.
constexpr int TYPEB_MODE_NONE = 0;
constexpr int TYPEB_MODE_PLAIN = 1;
constexpr int TYPEB_MODE_ID = 2;
constexpr int TYPEB_MODE_DOT4 = 3;

// Write states.
constexpr int TYPEB_WRITE_INITIAL = 0;
constexpr int TYPEB_WRITE_CLOSED = 1;
constexpr int TYPEB_WRITE_GRANTING = 2;
constexpr int TYPEB_WRITE_OPEN = 3;

constexpr int TYPEB_INFO_SIZE = 128;
constexpr int TYPEB_STATUS_SIZE = 510;
constexpr int TYPEB_PACKET_PAYLOAD = 512;
constexpr int TYPEB_BLOCK_SIZE = 8192;
constexpr int TYPEB_TASK_STACK = 2048;

// The callback of every device socket of a Type-B port (data: the port).
void typeb_socket_event(int fd, int readable, void* port);

class EpsonTypeBPort final : public PeripheralIO {
public:
    EpsonTypeBPort(int unit, int port_index);
    ~EpsonTypeBPort() override;

    void start() override;
    void stop() override;
    int open_channel(int mode, intptr_t selector) override;
    void close_channel(int handle) override;
    int query(int handle, int code, PortQuery& argument) override;
    void poll() override;
    int link_check() override { return 1; }
    int max_write_block() override { return TYPEB_BLOCK_SIZE; }
    int max_read_block() override { return TYPEB_BLOCK_SIZE; }
    int has_snmp_channels() override { return mode == TYPEB_MODE_DOT4 ? 1 : 0; }
    int ready_check(int mode, intptr_t argument) override;
    void drain(int32_t limit) override;
    int vendor_prepare(int) override { return 0; }
    int printer_online() override { return info[2] == 'P' ? 1 : 0; }
    int submit_buffer(DataBlock* block) override;

    // SNMP over the MIB channel (mode 3): the error status (0, 2 no such name, 5 any other
    // failure); on 0 the value, and for GetNext the next object in *oid.
    int mib_get(SnmpOid* oid, SnmpValue* value);
    int mib_getnext(SnmpOid* oid, SnmpValue* value);
    int mib_set(const SnmpOid& oid, const SnmpValue& value);
    // The agent's requests for the printer's own objects take the MIB channel too.
    int snmp_get(SnmpOid* oid, SnmpValue* value) override { return mib_get(oid, value); }
    int snmp_getnext(SnmpOid* oid, SnmpValue* value) override { return mib_getnext(oid, value); }
    int snmp_set(SnmpOid* oid, SnmpValue* value) override { return mib_set(*oid, *value); }

    // The exchanges with the printer. Operation command: the status byte (0 when the reply
    // stalled in its trailer), or -1; *length the payload bytes copied to payload (at most
    // capacity). Command channel: the answer's length in answer, or -1.
    int opcmd(uint8_t command, uint8_t* payload, int capacity, int* length);
    int command_channel(const uint8_t* request, int length, uint8_t* answer, int capacity);

    // The socket callbacks (main loop).
    void on_data(int readable);
    void on_mncmd();
    void on_opcmd();
    void on_control();
    void on_channel_ready(NetSocket* socket, uint32_t bit);

    // Task bodies (argument: the port).
    static void init_task(intptr_t port, intptr_t generation);
    static void trap_task(intptr_t port, intptr_t generation);
    static void grant_task(intptr_t port, intptr_t generation);

    int32_t mode = TYPEB_MODE_NONE;
    uint8_t ready = 0;
    uint8_t setup_running = 0;
    char info[TYPEB_INFO_SIZE] = {};
    int32_t write_state = TYPEB_WRITE_INITIAL;
    PortWriteQueue queue;

    NetSocket data_socket;
    NetSocket mib_socket; // the MIB channel: requests written, replies read
    NetSocket control_socket;
    NetSocket trap_socket;
    NetSocket mncmd_socket;
    NetSocket opcmd_socket;
    uint32_t ready_mask = 0; // MIB reply and trap readable
    int32_t mib_requester = -1;
    int32_t trap_task_id = -1;
    int32_t grant_waiter = -1;
    uint8_t granted = 0;

    TypeBReply reply;
    int32_t reply_requester = -1;
    uint8_t packet[TYPEB_PACKET_PAYLOAD + 4] = {};
    int32_t packet_length = 0;
    int32_t packet_state = 0; // 1 pending, 2 announced, 3 sent
    int32_t packet_requester = -1;

    char status_text[TYPEB_STATUS_SIZE + 1] = {};
    int32_t status_length = 0;
    Tick status_refreshed = 0;
    bool status_known = false;

    Semaphore open_lock;
    Semaphore second_lock;
    Semaphore state_lock;
    // Bumped at every stop: a task of an earlier set-up ends when it sees a newer one.
    int32_t generation = 0;

private:
    bool current(int32_t task_generation) const { return task_generation == generation; }
    int open_device(NetSocket* socket, const char* path, int flags, int tries);
    void close_device(NetSocket* socket);
    void watch(NetSocket* socket, bool read, bool write);
    int driver_request(unsigned long request, int value, int* out = nullptr);
    void setup();
    void setup_dot4(bool control_set_now);
    void settings_exchange();
    int mib_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value);
    void status_refresh();
    void status_store(const uint8_t* text, int length);
    bool take_flag(int* flag);
    void release_flag(int* flag);
    uint32_t status_flags();
    void trap_act();
    void write_step();
    int query_text(PortQuery& argument, const char* text, size_t length);
};
