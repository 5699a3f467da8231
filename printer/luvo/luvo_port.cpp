/*
 * Drives a printer through a set of dot4 device files, one per channel. start opens the control
 * channel, whose success makes the port connected; the other channels are opened on request by
 * selector, and the handle given out is the file descriptor, which channel_of turns back into its
 * socket. Print data is queued by write and submit_buffer and goes to the device from poll, while
 * the other channels are read and written directly by the calling task, which waits. SNMP requests
 * and the device ID borrow the snmp-h2p channel for one exchange at a time.
 */
#include "printer/luvo/luvo_port.h"

#include "board/luvo_io.h"
#include "core/param_block.h"
#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/sock_io.h"
#include "printer/port/port_snmp.h"
#include "printer/port/printer_hooks.h"
#include "printer/port_kinds/luvo_channel.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr const char* LUVO_CONTROL_DEVICE = "/dev/dot4/luvo/control";
constexpr const char* LUVO_PRINT_DEVICE = "/dev/dot4/luvo/print";
constexpr const char* LUVO_STREAM_DEVICE = "/dev/dot4/luvo/stream";
// The printer's own agent answers its device ID at 1.3.6.1.4.1.40931.3.2.1.1.
constexpr uint8_t LUVO_DEVICE_ID_OID[] = {0x06, 0x0C, 0x2B, 0x06, 0x01, 0x04, 0x01,
                                          0x82, 0xBF, 0x63, 0x03, 0x02, 0x01, 0x01};
// Tag and length byte, then the 12 bytes the length announces; a longer or shorter OID has to
// change the length byte too.
static_assert(sizeof LUVO_DEVICE_ID_OID == 2 + 0x0C);

// The context points at the socket's fd field, not at a copy, so the queue follows the channel
// when it is closed and opened again.
ssize_t channel_write(void* context, const uint8_t* data, size_t length) {
    return ::write(*static_cast<int*>(context), data, length);
}

// A parameter of 0 leaves the driver's own limit in place.
void queue_limit(int fd, const char* path, unsigned long request, uint32_t value) {
    if (value != 0) board::luvo_io().queue_limit(fd, path, request, value);
}

} // namespace

LuvoPort::LuvoPort(int unit_number, int index) : PeripheralIO(unit_number, index, "luvo") {
    kind = PORT_OBJECT_LUVO;
    port_index = 0;
}

LuvoPort::~LuvoPort() {
    queue.drop();
}

// Closed channels hold a negative fd, so without the first check a handle of -1 would match the
// first closed channel.
NetSocket* LuvoPort::channel_of(int fd) {
    if (fd < 0) return nullptr;
    for (NetSocket* socket :
         {&control_ch, &print_ch, &http_ch, &snmp_h2p_ch, &snmp_p2h_ch, &trap_p2h_ch})
        if (socket->fd == fd) return socket;
    for (NetSocket& socket : stream_ch)
        if (socket.fd == fd) return &socket;
    return nullptr;
}

// Opens without blocking, then waits for luvo_open_ready to settle the result. callback_data
// doubles as the flag for that: set while the open is undecided, cleared once the channel is
// accepted or closed. Returns the fd, or a negative value after a failure.
int LuvoPort::open_device(NetSocket* socket, const char* path, int flags) {
    if (!sock_open_path(socket, path, flags | O_NONBLOCK)) return -1;
    int fd = socket->fd;
    socket->callback = luvo_open_ready;
    socket->callback_data = this;
    manager_link(socket);
    if (socket == &control_ch)
        set_readfds(&conn_manager, fd);
    else
        set_writefds(&conn_manager, fd);
    if (task_current() < 0) {
        luvo_open_ready(fd, socket == &control_ch, this); // nothing can wait: one probe
    } else {
        // The driver may answer EBUSY for good: the wait is bounded. A tick at a time, so
        // that no event of the task's own is taken.
        Tick deadline = tick_add(ticks_now(), LUVO_OPEN_TICKS);
        while (socket->callback_data && !tick_reached(ticks_now(), deadline))
            task_wait(0, 1);
    }
    // Still undecided, because the wait ran out or the single probe met EBUSY. The open is given
    // up, and the cleared callback_data makes a late luvo_open_ready return at once.
    if (socket->callback_data) {
        socket->callback = nullptr;
        socket->callback_data = nullptr;
        sock_close(socket, 0, 0);
    }
    // The link served the open only; read and write link the socket again for their own waits.
    manager_unlink(socket);
    if (socket->fd >= 0) {
        clr_readfds(&conn_manager, socket->fd);
        clr_writefds(&conn_manager, socket->fd);
    }
    return socket->fd;
}

// Called by the connection manager, or directly by open_device when no task is running. EBUSY
// leaves everything as it is for another call; any other error closes the channel, so open_device
// finds a negative fd.
void luvo_open_ready(int fd, int, void* data) {
    auto* port = static_cast<LuvoPort*>(data);
    NetSocket* socket = port->channel_of(fd);
    if (!socket) socket = &port->control_ch;
    if (!socket->callback_data) return;
    // The access mode is a masked field, not a single bit, since O_RDONLY is 0. Only the print
    // channel can be write-only, when port_mode is not 0.
    bool write_only = (socket->open_flags & O_ACCMODE) == O_WRONLY;
    if (board::luvo_io().probe(fd, write_only) != 0) {
        if (errno == EBUSY) return; // not connected by the driver yet
        sock_close(socket, 0, 0);
    } else {
        clr_readfds(&conn_manager, fd);
        clr_writefds(&conn_manager, fd);
    }
    // Clearing callback_data is what ends the wait in open_device.
    socket->callback = nullptr;
    socket->callback_data = nullptr;
}

// A closed channel is skipped, so stop can pass every channel without knowing which are open.
void LuvoPort::close_device(NetSocket* socket) {
    if (socket->fd < 0) return;
    sock_close(socket, 0, 0);
    manager_unlink(socket);
}

void LuvoPort::start() {
    PeripheralIO::start();
    luvo_print_channel.open = 0;
    if (control_ch.fd < 0) open_device(&control_ch, LUVO_CONTROL_DEVICE, O_RDONLY);
    // Has to be set before read_device_id, because open_channel refuses everything on a port that
    // is not connected.
    connected = control_ch.fd >= 0 ? 1 : 0;
    if (!connected) return;
    printer_mib_edition_switch(10, 1);
    printer_mib_edition_switch(9, 1);
    read_device_id();
}

void LuvoPort::stop() {
    if (connected) {
        // A stuck printer must not hold the port daemon or the shutdown: nothing drains.
        write_queue_abandon(this, &queue);
        luvo_print_channel.open = 0;
        for (NetSocket* socket : {&print_ch, &http_ch, &snmp_h2p_ch, &snmp_p2h_ch, &trap_p2h_ch})
            close_device(socket);
        for (NetSocket& socket : stream_ch)
            close_device(&socket);
        // close_channel leaves the control channel alone, so it stays open from start until here.
        close_device(&control_ch);
    }
    connected = 0;
    PeripheralIO::stop();
}

// Returns the fd as handle, or -1 when the port is not connected, the selector is unknown, the
// channel is in use or the device does not open. Apart from the streams each channel has one
// socket, so a second open fails until the first user closes it.
int LuvoPort::open_channel(int, intptr_t selector) {
    if (!connected) return -1;
    NetSocket* socket = nullptr;
    const char* path = nullptr;
    int flags = O_RDWR;
    switch (selector) {
    case 0:
    case LUVO_SELECT_PRINT:
        socket = &print_ch;
        path = LUVO_PRINT_DEVICE;
        flags = param_block.pp[0].port_mode == 0 ? O_RDWR : O_WRONLY;
        break;
    case LUVO_SELECT_SNMP_H2P:
        socket = &snmp_h2p_ch;
        path = "/dev/dot4/luvo/snmp-h2p";
        break;
    case LUVO_SELECT_HTTP:
        socket = &http_ch;
        path = "/dev/dot4/luvo/http";
        break;
    case LUVO_SELECT_SNMP_P2H:
        socket = &snmp_p2h_ch;
        path = "/dev/dot4/luvo/snmp-p2h";
        break;
    case LUVO_SELECT_TRAP:
        socket = &trap_p2h_ch;
        path = "/dev/dot4/luvo/trap-p2h";
        flags = O_RDONLY;
        break;
    case LUVO_SELECT_STREAM:
        // Takes the first unused stream; with all in use socket stays null and the open fails
        // below.
        for (NetSocket& stream : stream_ch)
            if (stream.fd < 0) {
                socket = &stream;
                break;
            }
        path = LUVO_STREAM_DEVICE;
        break;
    default:
        return -1;
    }
    if (!socket || socket->fd >= 0) return -1;
    int fd = open_device(socket, path, flags);
    if (fd < 0) return -1;
    // The limits belong to an open device, so they are set again after each open.
    if (selector == LUVO_SELECT_STREAM) {
        queue_limit(fd, path, board::LUVO_STREAM_H2P_LIMIT, param_block.cch2p_qlimit);
        queue_limit(fd, path, board::LUVO_STREAM_P2H_LIMIT, param_block.ccp2h_qlimit);
    } else if (socket == &print_ch) {
        queue_limit(fd, path, board::LUVO_PRINT_H2P_LIMIT, param_block.dch2p_qlimit);
        owner_task = task_current(); // the writer that finished blocks wake
        luvo_print_channel.open = 1;
        luvo_print_channel.opened = luvo_print_channel.last_data = ticks_now();
    }
    return fd;
}

// The socket is linked to the connection manager only for the length of the call, and owner names
// the one task waiting on it. An unknown handle reads as 0.
int LuvoPort::read(int handle, uint8_t* destination, int capacity, int32_t timeout) {
    NetSocket* socket = channel_of(handle);
    if (!socket) return 0;
    socket->owner = task_current();
    manager_link(socket);
    int result = sock_read_wait(socket, destination, capacity, timeout, nullptr);
    manager_unlink(socket);
    socket->owner = -1;
    return result;
}

// On 1 the block has passed to the queue or been released; on 0 it still belongs to the caller.
int LuvoPort::write(int handle, DataBlock* block, int32_t timeout) {
    NetSocket* socket = channel_of(handle);
    if (!socket) return 0;
    if (socket == &print_ch) {
        // The queue is emptied by the main loop's poll: a full one is waited for, as a
        // port's write does, so a printer slower than the network does not fail the job.
        for (;;) {
            // Checked on every pass, because stop or a failed write step can close the channel
            // while this task waits.
            if (!connected || print_ch.fd < 0) return 0;
            if (submit_buffer(block)) return 1;
            if (task_current() < 0) return 0;
            // The comparison is exact: only the data event leads to another try, while a cancel or
            // a time-out fails the write.
            if (task_wait(EV_CANCEL | EV_PORT_DATA, timeout) != EV_PORT_DATA) return 0;
        }
    }
    socket->owner = task_current();
    manager_link(socket);
    int written = sock_write_wait(socket, block->data, block->length, WriteMode::Wait, timeout);
    manager_unlink(socket);
    socket->owner = -1;
    // A short write counts as failed, even if part of the block has gone out.
    if (written != block->length) return 0;
    data_block_release(block);
    return 1;
}

// The queue is written through print_ch.fd, so it has to drain before the device closes.
// owner_task is cleared after that, since finished blocks wake that task.
void LuvoPort::close_channel(int handle) {
    NetSocket* socket = channel_of(handle);
    if (!socket || socket == &control_ch) return;
    if (socket == &print_ch) {
        // The limit ends the wait: what still waits then is dropped and the job aborts.
        if (!write_queue_drain(&queue, close_drain_limit)) write_queue_abandon(this, &queue);
        luvo_print_channel.open = 0;
        owner_task = -1;
    }
    close_device(socket);
}

int LuvoPort::query(int handle, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = 0;
        return 0;
    case QUERY_DEVICE_ID:
        // Read afresh for each query. If the channel is busy or the printer does not answer, the
        // ID from an earlier read stays and is what the base class works with.
        read_device_id();
        return PeripheralIO::query(handle, code, argument);
    case QUERY_DATA_SOCKET:
        // Hands out the port's own socket, not a copy, and only while the print channel is open.
        if (!argument.out || print_ch.fd < 0) return -1;
        *static_cast<NetSocket**>(argument.out) = &print_ch;
        return 0;
    case QUERY_FLUSH_CHANNEL: {
        NetSocket* socket = channel_of(handle);
        if (!socket) return -1;
        return board::luvo_io().flush(socket->fd) == 0 ? 0 : -1;
    }
    default:
        return PeripheralIO::query(handle, code, argument);
    }
}

void LuvoPort::poll() {
    write_step();
}

// One pass over the print queue. After a failure the closed fd makes write and submit_buffer
// refuse further blocks until the channel is opened again.
void LuvoPort::write_step() {
    switch (write_queue_step(this, &queue, channel_write, &print_ch.fd, device_busy_error)) {
    case WriteStep::Idle:
        return;
    case WriteStep::Failed:
        // The channel is gone: what waits can no longer be printed.
        close_device(&print_ch);
        luvo_print_channel.open = 0;
        write_queue_abandon(this, &queue);
        return;
    default:
        // Nothing tells when a full channel takes more: the next pass tries again.
        if (!queue.empty()) poll_again(1);
        return;
    }
}

// A port that is not connected has no link to lose and reports 1; otherwise a failing unread query
// on the control channel reports 0.
int LuvoPort::link_check() {
    if (!connected) return 1;
    return board::luvo_io().unread(control_ch.fd) < 0 ? 0 : 1;
}

// Opens and closes the channel around a single request. As that channel has one socket, a request
// made while another is under way gets 2, the same as when the device does not open.
int LuvoPort::snmp_exchange(int pdu_type, SnmpOid* oid, SnmpValue* value) {
    int handle = open_channel(0, LUVO_SELECT_SNMP_H2P);
    if (handle < 0) return 2;
    int status = snmp_over_channel(this, handle, pdu_type, oid, value);
    close_channel(handle);
    return status;
}

int LuvoPort::snmp_get(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_GET, oid, value);
}

int LuvoPort::snmp_getnext(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_GETNEXT, oid, value);
}

int LuvoPort::snmp_set(SnmpOid* oid, SnmpValue* value) {
    return snmp_exchange(SNMP_PDU_SET, oid, value);
}

void LuvoPort::read_device_id() {
    int handle = open_channel(0, LUVO_SELECT_SNMP_H2P);
    if (handle < 0) return;
    char text[DEVICE_ID_SIZE];
    int status = snmp_over_channel_text(this, handle, LUVO_DEVICE_ID_OID, text, sizeof text);
    close_channel(handle);
    // A failed read leaves the stored ID untouched.
    if (status != 0) return;
    // The length is bounded by the buffer, in case the text fills it without a terminator.
    device_id_set(text, strnlen(text, sizeof text));
    scan_device_id();
}

NetSocket* LuvoPort::channel_socket(int handle) {
    return connected ? channel_of(handle) : nullptr;
}

// Only writing can be held up, and only by a full print queue; the handle plays no part.
int LuvoPort::ready_check(int mode, intptr_t) {
    if (!(mode & HANDLE_WRITE)) return 1;
    return queue.full() ? 0 : 1;
}

// Never waits: 0 means the block was not taken and stays with the caller, and write builds its
// waiting on that. The poll request is what gets a queued block moving.
int LuvoPort::submit_buffer(DataBlock* block) {
    if (queue.full() || print_ch.fd < 0) return 0;
    queue.push(*block);
    poll_again(1);
    return 1;
}
