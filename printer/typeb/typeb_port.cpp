/*
 * Sets a Type-B port up and down, routes the events of its device channels and moves print data.
 * open_device ties a descriptor to typeb_socket_event, which picks the handler by descriptor.
 * Print blocks enter through submit_buffer and leave in write_step, called directly for the first
 * block and by write events after that; write_state decides whether blocks are taken. open_channel
 * holds open_lock until close_channel has emptied the queue. Tasks are started with the current
 * generation, and stop() raises it so that old ones can tell they are outdated.
 */
#include "printer/typeb/typeb_port.h"

#include "board/epsb_io.h"
#include "core/events.h"
#include "core/fd_sets.h"
#include "core/shutdown.h"
#include "net/socket/conn_manager.h"
#include "printer/port/ports.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

constexpr const char* DATA_DEVICE = "/dev/epsb/data";
constexpr int32_t GRANT_WAIT_STEP = 100;
constexpr int GRANT_WAIT_STEPS = 100; // a close waits this long for a grant at most
constexpr int FSYNC_TRIES = 30;

} // namespace

// The descriptors are compared at the time of the event, so a socket closed earlier, with fd -1,
// no longer matches. Only the data channel needs to know the direction; 0x1 and 0x2 are the
// ready_mask bits of the MIB and trap channels.
void typeb_socket_event(int fd, int readable, void* data) {
    auto* port = static_cast<EpsonTypeBPort*>(data);
    if (fd == port->data_socket.fd)
        port->on_data(readable);
    else if (fd == port->mncmd_socket.fd)
        port->on_mncmd();
    else if (fd == port->opcmd_socket.fd)
        port->on_opcmd();
    else if (fd == port->control_socket.fd)
        port->on_control();
    else if (fd == port->mib_socket.fd)
        port->on_channel_ready(&port->mib_socket, 0x1);
    else if (fd == port->trap_socket.fd)
        port->on_channel_ready(&port->trap_socket, 0x2);
}

namespace {

// The context is the address of the descriptor, as write_step passes it to the write queue.
ssize_t epsb_write(void* context, const uint8_t* data, size_t length) {
    return board::epsb_io().write(*static_cast<int*>(context), data, length);
}

} // namespace

EpsonTypeBPort::EpsonTypeBPort(int unit_number, int index)
    : PeripheralIO(unit_number, index, "epson") {
    kind = PORT_OBJECT_TYPE_B;
}

// Sockets go first, so no event can reach the queue while it is dropped.
EpsonTypeBPort::~EpsonTypeBPort() {
    for (NetSocket* socket : {&data_socket, &mib_socket, &control_socket, &trap_socket,
                              &mncmd_socket, &opcmd_socket})
        close_device(socket);
    queue.drop();
}

// Tries again only while the device is busy, with 100 ticks between tries: three tries mean at
// most two waits. Outside a task there is a single try. Returns the descriptor or -1.
int EpsonTypeBPort::open_device(NetSocket* socket, const char* path, int flags, int tries) {
    for (int attempt = 0;; ++attempt) {
        int fd = board::epsb_io().open(path, flags);
        if (fd >= 0) {
            // Filled in before linking, so the manager never meets a socket without its callback.
            socket->fd = fd;
            socket->callback = typeb_socket_event;
            socket->callback_data = this;
            manager_link(socket);
            return fd;
        }
        if (errno != EAGAIN && errno != EBUSY) break;
        if (attempt + 1 >= tries || task_current() < 0) break;
        if (task_wait(EV_CANCEL, 100) & EV_CANCEL) break;
    }
    fprintf(stderr, "%s() open(\"%s\"): %m\n", "EpsonTypeBPort::open_device", path);
    return -1;
}

void EpsonTypeBPort::close_device(NetSocket* socket) {
    if (socket->fd < 0) return;
    // Unwatched and unlinked before the close: the system may give the number to the next file
    // opened, and clearing it later would hit that one. Setting fd to -1 makes a second call
    // harmless.
    clr_readfds(&conn_manager, socket->fd);
    clr_writefds(&conn_manager, socket->fd);
    manager_unlink(socket);
    board::epsb_io().close(socket->fd);
    socket->fd = -1;
    socket->callback = nullptr;
    socket->callback_data = nullptr;
}

// Sets both directions at once, so false switches a direction off. A caller that only wants
// writing changed must repeat the reading state.
void EpsonTypeBPort::watch(NetSocket* socket, bool read, bool write) {
    if (socket->fd < 0) return;
    if (read)
        set_readfds(&conn_manager, socket->fd);
    else
        clr_readfds(&conn_manager, socket->fd);
    if (write)
        set_writefds(&conn_manager, socket->fd);
    else
        clr_writefds(&conn_manager, socket->fd);
}

int EpsonTypeBPort::driver_request(unsigned long request, int value, int* out) {
    // The driver gets a pointer and may overwrite the value, which is how read requests answer.
    // All requests go through the mncmd descriptor, so it must be open.
    int argument = value;
    int result = board::epsb_io().ioctl(mncmd_socket.fd, request, &argument);
    if (out) *out = argument;
    return result;
}

void EpsonTypeBPort::start() {
    PeripheralIO::start();
    if (connected || setup_running) return;
    // Set before the task exists, so that a second start() does not create another. A failed
    // creation clears it again and leaves the next start() free to try.
    setup_running = 1;
    if (task_create(init_task, TYPEB_TASK_STACK, reinterpret_cast<intptr_t>(this), generation,
                    "epson_init") < 0)
        setup_running = 0;
}

void EpsonTypeBPort::stop() {
    // A port whose set-up still runs is left to it: the port daemon stops a port that is not
    // connected yet after every probe.
    if (connected) {
        connected = 0;
        for (NetSocket* socket : {&trap_socket, &control_socket, &mib_socket})
            close_device(socket);
        int control = 0;
        driver_request(board::EPSB_CONTROL_READ, 0, &control);
        // Clears bit 0x80 and keeps the others: 0x85 becomes 0x05.
        driver_request(board::EPSB_CONTROL_WRITE, control & ~0x80);
        // Waits for status bit 0, at most ten times 100 ticks. Outside a task the status is read
        // once.
        for (int tries = 0; tries < 10; ++tries) {
            int status = 0;
            driver_request(board::EPSB_STATUS_READ, 0, &status);
            if ((status & 1) || task_current() < 0) break;
            task_wait(0, 100);
        }
        for (unsigned long request : {board::EPSB_REQUEST_D, board::EPSB_REQUEST_E,
                                      board::EPSB_REQUEST_F, board::EPSB_STATUS_READ})
            driver_request(request, 0);
        // Closed only now, because the driver requests above use this descriptor.
        close_device(&mncmd_socket);
        close_device(&opcmd_socket);
        status_word = 0;
        // The port's tasks see the new generation and end; a waiting one is woken.
        ++generation;
        // Woken before the ids are cleared below, after which nobody could be addressed. Each
        // waiter then finds the generation changed and leaves the port's fields alone.
        for (int task : {trap_task_id, grant_waiter, mib_requester, reply_requester, packet_requester})
            if (task >= 0) task_post(task, EV_CANCEL);
        trap_task_id = grant_waiter = mib_requester = reply_requester = packet_requester = -1;
        close_device(&data_socket);
        write_queue_abandon(this, &queue);
        mode = TYPEB_MODE_NONE;
        ready = 0;
        setup_running = 0;
        write_state = TYPEB_WRITE_INITIAL;
        // A channel still open loses its hold on the lock here. close_channel therefore looks at
        // the count before it releases.
        open_lock = Semaphore{};
    }
    PeripheralIO::stop();
}

void EpsonTypeBPort::on_channel_ready(NetSocket* socket, uint32_t bit) {
    // The task reads the channel: until then the descriptor is not watched.
    clr_readfds(&conn_manager, socket->fd);
    ready_mask |= bit;
    // A MIB event goes to the task inside mib_exchange; without one, and for the trap channel, the
    // trap task is woken.
    int task = socket == &mib_socket && mib_requester >= 0 ? mib_requester : trap_task_id;
    if (task >= 0) task_post(task, EV_TYPEB);
}

void EpsonTypeBPort::on_control() {
    uint8_t byte;
    // The byte is not used: the read serves to notice errors. Of these only ENOLINK and ENODEV
    // count as the loss of the channel.
    if (board::epsb_io().read(control_socket.fd, &byte, 1) >= 0 || device_busy_error(errno)) return;
    if (errno == ENOLINK || errno == ENODEV) {
        // Otherwise the dead descriptor would keep raising events until the restart.
        watch(&control_socket, false, false);
        fprintf(stderr, "EPSON Type-B: the printer's control channel is gone\n");
        shutdown_request(SHUTDOWN_RESTART);
    }
}

void EpsonTypeBPort::on_data(int readable) {
    if (!readable) {
        write_step();
        return;
    }
    uint8_t buffer[1024];
    int room = BackChannelRing::MAX_UNREAD - rx_ring.unread();
    // Asks for no more than the ring can take: with room for 100 bytes, 100 are read and the rest
    // waits in the device.
    int wanted = room < int(sizeof buffer) ? room : int(sizeof buffer);
    if (wanted <= 0) wanted = int(sizeof buffer); // read and drop: the ring is full
    ssize_t count = board::epsb_io().read(data_socket.fd, buffer, size_t(wanted));
    if (count < 0) {
        if (device_busy_error(errno)) return;
        fprintf(stderr, "%s() ::read: %m\n", "EpsonTypeBPort::on_data");
        // Reading stops after an error, but queued print data still goes out.
        watch(&data_socket, false, !queue.empty());
        return;
    }
    rx_ring.put(buffer, int(count));
    publish_received(owner_task);
}

void EpsonTypeBPort::write_step() {
    WriteStep step = write_queue_step(this, &queue, epsb_write, &data_socket.fd, device_busy_error);
    if (step == WriteStep::Failed) {
        // After a write error the whole queue is given up, not just the block that failed; reading
        // goes on.
        write_queue_abandon(this, &queue);
        watch(&data_socket, true, false);
        return;
    }
    if (step == WriteStep::Finished && !queue.empty()) {
        // Each nested call follows a finished block, so the depth is bounded by the blocks queued.
        write_step();
        return;
    }
    // Write events are wanted only while data is left; an idle writable descriptor would report
    // without end.
    watch(&data_socket, true, !queue.empty());
}

void EpsonTypeBPort::poll() {
    // Arms the write watch again for queued blocks, in case it was lost.
    if (!queue.empty() && write_state == TYPEB_WRITE_OPEN && data_socket.fd >= 0)
        watch(&data_socket, true, true);
}

int EpsonTypeBPort::submit_buffer(DataBlock* block) {
    if (write_state != TYPEB_WRITE_OPEN || data_socket.fd < 0 || queue.full()) return 0;
    // Taken before the push. Only a block entering an empty queue starts the writing; with others
    // ahead of it, events already carry the queue on. Returns 0 if the block was not accepted.
    bool was_empty = queue.empty();
    queue.push(*block);
    if (was_empty) write_step();
    return 1;
}

int EpsonTypeBPort::ready_check(int handle_mode, intptr_t) {
    if (!(handle_mode & HANDLE_WRITE)) return 0;
    // Ready with up to seven blocks queued; asking for reading alone yields 0.
    return write_state == TYPEB_WRITE_OPEN && queue.count() <= 7 ? 1 : 0;
}

void EpsonTypeBPort::drain(int32_t limit) {
    if (write_state != TYPEB_WRITE_OPEN) return;
    write_queue_drain(&queue, limit);
}

// One channel at a time: open_lock is taken here and kept on success. In DOT4 mode grant_task is
// started and the data device is not opened here; in the other modes it is opened at once.
int EpsonTypeBPort::open_channel(int handle_mode, intptr_t selector) {
    if (open_lock.count > 0 || !ready) return -1;
    sem_take(&open_lock, 0); // free: taken at once
    int handle = -1;
    if (mode == TYPEB_MODE_DOT4) {
        handle = PeripheralIO::open_channel(handle_mode, selector);
        if (handle > 0 &&
            task_create(grant_task, TYPEB_TASK_STACK, reinterpret_cast<intptr_t>(this), generation,
                        "epson_open_print") < 0) {
            // Without the grant task the handle would be of no use, so the base class's open is
            // undone.
            PeripheralIO::close_channel(handle);
            handle = -1;
        }
    } else {
        int fd = board::epsb_io().open(DATA_DEVICE, O_RDWR | O_NONBLOCK);
        if (fd >= 0) {
            int previous = write_state;
            write_state = TYPEB_WRITE_OPEN;
            handle = PeripheralIO::open_channel(handle_mode, selector);
            if (handle > 0) {
                // The socket is filled only once the handle exists, so a refused open has just the
                // descriptor to close and write_state to put back.
                data_socket.fd = fd;
                data_socket.callback = typeb_socket_event;
                data_socket.callback_data = this;
                manager_link(&data_socket);
                watch(&data_socket, true, true);
            } else {
                write_state = previous;
                board::epsb_io().close(fd);
            }
        }
    }
    // Every failure above ends here; otherwise the port would refuse all later opens.
    if (handle <= 0) sem_release(&open_lock);
    return handle;
}

void EpsonTypeBPort::close_channel(int handle) {
    if (handle <= 0) return;
    // A grant that never comes must not hold the close for good.
    for (int step = 0; write_state == TYPEB_WRITE_GRANTING && step < GRANT_WAIT_STEPS &&
                       task_current() >= 0;
         ++step)
        if (task_wait(EV_CANCEL, GRANT_WAIT_STEP) & EV_CANCEL) break;
    // Blocks that could not be drained are given up, so none is left for the next channel.
    if (write_state == TYPEB_WRITE_OPEN && !write_queue_drain(&queue, 0))
        write_queue_abandon(this, &queue);
    // Outside DOT4 mode the device is asked up to 30 times to flush, 100 ticks apart, before the
    // descriptor is closed. Success, a cancel or running outside a task ends this early.
    if (mode < TYPEB_MODE_DOT4 && data_socket.fd >= 0) {
        for (int tries = 0; tries < FSYNC_TRIES; ++tries) {
            if (board::epsb_io().fsync(data_socket.fd) == 0 || task_current() < 0) break;
            int status = 0;
            driver_request(board::EPSB_STATUS_READ, 0, &status);
            if (task_wait(EV_CANCEL, 100) & EV_CANCEL) break;
        }
        if (mode == TYPEB_MODE_ID) {
            int length = 0;
            // Sent after the flush and before the data device closes; its result does not change
            // the close.
            opcmd(8, nullptr, 0, &length);
        }
    }
    close_device(&data_socket);
    write_state = TYPEB_WRITE_CLOSED; // a grant task still asking ends
    PeripheralIO::close_channel(handle);
    // stop() may have replaced the lock during the waits above, and then there is nothing to
    // release.
    if (open_lock.count > 0) sem_release(&open_lock);
}
