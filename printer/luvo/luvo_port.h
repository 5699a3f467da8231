// The LUVO port: a printer whose IEEE 1284.4 link the kernel runs. The driver publishes each
// of the printer's services as a channel device under /dev/dot4/luvo (board/luvo_io.h); the
// port opens them on demand, each into a socket object of its own: the control channel,
// which tells that the printer is there, the print channel, the printer's web pages, SNMP
// from the host and from the printer, the printer's traps, and up to eight general data
// streams. Print data written through the port waits in a queue of eight blocks that the
// main loop's poll writes into the print channel; a raw port's direct transfer writes into
// the print channel's device itself (luvo_channel.h). The port always sits in slot 0.
#pragma once

#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"
#include "printer/port_kinds/write_queue.h"

#include <cstdint>

// Channel selectors of open_channel (the print channel also answers to 0).
constexpr int LUVO_SELECT_PRINT = 130;
constexpr int LUVO_SELECT_SNMP_H2P = 129;
constexpr int LUVO_SELECT_HTTP = 137;
constexpr int LUVO_SELECT_SNMP_P2H = 138;
constexpr int LUVO_SELECT_TRAP = 139;
constexpr int LUVO_SELECT_STREAM = 140;
constexpr int LUVO_STREAMS = 8;
// Ticks an open waits at most for the driver to connect the channel.
constexpr int32_t LUVO_OPEN_TICKS = 1000;

class LuvoPort final : public PeripheralIO {
public:
    LuvoPort(int unit, int port_index);
    ~LuvoPort() override;

    // Opens the control channel; once it is open the printer's MIB groups are switched on
    // and its device ID is read.
    void start() override;
    // Closes every open channel without draining (what waits is dropped and the job
    // aborts), clears connected.
    void stop() override;
    // Opens the channel device of the selector (the mode is not used): its descriptor, which
    // is the channel's handle, or -1.
    int open_channel(int mode, intptr_t selector) override;
    int read(int handle, uint8_t* destination, int capacity, int32_t timeout) override;
    // Print channel: the block is queued, waiting up to timeout ticks for room; other
    // channels: written completely. 1 when taken (the port releases it), 0 when not.
    int write(int handle, DataBlock* block, int32_t timeout) override;
    // Closes the channel; the print channel first drains, for at most close_drain_limit.
    void close_channel(int handle) override;
    int query(int handle, int code, PortQuery& argument) override;
    // The print channel's write step.
    void poll() override;
    // 1, unless the port is connected and the control channel's unread-byte count fails.
    int link_check() override;
    int has_snmp_channels() override { return 1; }
    int qamp_capable() override { return 1; }
    int snmp_get(SnmpOid* oid, SnmpValue* value) override;
    int snmp_getnext(SnmpOid* oid, SnmpValue* value) override;
    int snmp_set(SnmpOid* oid, SnmpValue* value) override;
    int has_web_channel() override { return 1; }
    NetSocket* channel_socket(int handle) override;
    int ready_check(int mode, intptr_t argument) override;
    void drain(int32_t) override {}
    int direct_channel_device() override { return 1; }
    int submit_buffer(DataBlock* block) override;

    // Opens a channel device into its socket and waits (at most LUVO_OPEN_TICKS) until the
    // driver reports the channel usable: the descriptor, or -1.
    int open_device(NetSocket* socket, const char* path, int flags);
    // The open channel whose descriptor is fd, or nullptr.
    NetSocket* channel_of(int fd);
    // Reads the device ID from the printer's own agent; keeps the old one on failure.
    void read_device_id();

    PortWriteQueue queue;
    NetSocket control_ch;
    NetSocket print_ch;
    NetSocket http_ch;
    NetSocket snmp_h2p_ch;
    NetSocket snmp_p2h_ch;
    NetSocket trap_p2h_ch;
    NetSocket stream_ch[LUVO_STREAMS];

private:
    void close_device(NetSocket* socket);
    int snmp_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value);
    void write_step();
};

// The callback of a channel that is being opened: probes the device; a channel the driver
// has not connected yet (EBUSY) waits for the next call, any other refusal closes it.
void luvo_open_ready(int fd, int readable, void* port);
