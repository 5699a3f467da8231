// The parallel port's life, channels, poll and write queue; the IEEE 1284 link (status
// lines, negotiation, device ID) is in ppdev_link.cpp, the queries in ppdev_query.cpp.
#include "printer/parallel/ppdev_port.h"

#include "board/ppdev_io.h"
#include "core/param_block.h"
#include "core/task.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace {

ssize_t ppdev_write(void* context, const uint8_t* data, size_t length) {
    return board::ppdev_io().write(*static_cast<int*>(context), data, length);
}

} // namespace

Ieee1284_Ppdev::Ieee1284_Ppdev(int unit_number, int index)
    : PeripheralIO(unit_number, index, "lpt") {
    kind = PORT_OBJECT_PARALLEL;
    // The division rounds up, so a setting of 1 still polls: 1 gives 1, 25 gives 3 and 0 stays 0,
    // which switches the nibble poll off. A unit out of range also keeps 0.
    if (unit >= 0 && unit < PP_COUNT)
        poll_interval = (int32_t(param_block.pp[unit].compat_poll) + 9) / 10;
    open_device();
}

// The release needs the open descriptor and so comes before the close.
Ieee1284_Ppdev::~Ieee1284_Ppdev() {
    queue.drop();
    release();
    close_device();
}

bool Ieee1284_Ppdev::open_device() {
    char path[24];
    snprintf(path, sizeof path, "/dev/parport%d", unit);
    board::PpdevIo& io = board::ppdev_io();
    int descriptor = io.open(path);
    if (descriptor < 0) return false;
    // The descriptor is held twice, here and in dev_socket; close_device resets both together.
    dev_socket.fd = fd = descriptor;
    dev_socket.open_flags = O_RDWR | O_NONBLOCK;
    dev_socket.nonblocking = true;
    dev_socket.connected = true;
    claim();
    timeval limit{0, 20000};
    if (io.set_time(fd, limit) != 0) {
        perror("PPSETTIME");
    } else {
        release();
        claim();
    }
    return true;
}

void Ieee1284_Ppdev::close_device() {
    if (fd < 0) return;
    board::ppdev_io().close(fd);
    fd = dev_socket.fd = -1;
    dev_socket.connected = false;
    // Closing the device ends the claim as well, so a later release has nothing to do and claim
    // can work again after a new open.
    claimed = 0;
}

// Can be called again at no cost while the port is held. After a failure claimed stays 0, and
// negotiate refuses every mode.
void Ieee1284_Ppdev::claim() {
    if (fd < 0 || claimed) return;
    if (board::ppdev_io().claim(fd) == 0)
        claimed = 1;
    else
        perror("PPCLAIM");
}

void Ieee1284_Ppdev::release() {
    if (!claimed) return;
    if (board::ppdev_io().release(fd) != 0) perror("PPRELEASE");
    claimed = 0;
}

void Ieee1284_Ppdev::start() {
    PeripheralIO::start();
    // A write error closed the device: the printer may be back.
    if (fd < 0)
        open_device();
    else
        claim();
    mode = PPDEV_COMPAT;
    ecp_channel = 0;
    connected = compliant = 0;
    probe_start = 0;
    // With no printer attached, start ends with connected at 0 and no probe series begun.
    if (parport_absent(status_byte())) return;
    // Only a task can wait; when start runs outside one, task_current() is negative and the probe
    // follows at once.
    if (task_current() >= 0) task_wait(0, 1);
    probe_device_id();
}

void Ieee1284_Ppdev::stop() {
    // terminate checks connected, compliant and claimed, so it has to run before they are cleared
    // and before the port is released.
    if (mode != PPDEV_COMPAT) terminate();
    write_queue_abandon(this, &queue);
    mode = PPDEV_COMPAT;
    ecp_channel = 0;
    connected = compliant = 0;
    release();
    PeripheralIO::stop();
}

int Ieee1284_Ppdev::open_channel(int mode_bits, intptr_t selector) {
    int handle = PeripheralIO::open_channel(mode_bits, selector);
    if (handle <= 0 || !(selector & 1)) return handle;
    // Only the open that makes the switch gets the marked handle, for example 1 becoming 0x301.
    // Another open while ECP is running shares the mode, and closing that handle leaves ECP on.
    bool switched = mode == PPDEV_COMPAT;
    if (mode != PPDEV_COMPAT && mode != PPDEV_ECP) {
        PeripheralIO::close_channel(handle);
        return -1;
    }
    if (switched && !negotiate(PPDEV_ECP)) {
        // The base class has already given out the handle, so a refused switch must hand it back
        // before reporting -1.
        PeripheralIO::close_channel(handle);
        return -1;
    }
    mode = PPDEV_ECP;
    return (handle & 0x7) | (switched ? HANDLE_SWITCHED_ECP : 0);
}

void Ieee1284_Ppdev::close_channel(int handle) {
    PeripheralIO::close_channel(handle);
    if (handle > 0 && (handle >> 8) == (HANDLE_SWITCHED_ECP >> 8)) {
        terminate();
        mode = PPDEV_COMPAT;
    }
}

// The reading channel is closed before the received data is published. If it cannot be opened, the
// pass skips reading but still writes the queue.
void Ieee1284_Ppdev::poll() {
    int handle = open_channel(HANDLE_READ, 0);
    if (handle > 0) {
        back_channel_poll();
        close_channel(handle);
        publish_received(owner_task);
    }
    write_step();
}

void Ieee1284_Ppdev::back_channel_poll() {
    if (!connected || fd < 0) return;
    if (mode == PPDEV_ECP) {
        // Nothing signals reverse data but the lines: while it flows, come back soon.
        if (!(status_byte() & PP_STATUS_NFAULT) && read_parport(0) > 0) poll_again(1);
        return;
    }
    if (mode != PPDEV_COMPAT || poll_interval <= 0) return;
    Tick now = ticks_now();
    if (tick_before(now, tick_add(last_poll, poll_interval))) return;
    // Noted before the negotiation, so a printer that refuses nibble mode is asked again only
    // after a full interval.
    last_poll = now;
    if (!negotiate(PPDEV_NIBBLE)) return;
    mode = PPDEV_NIBBLE;
    if (!(status_byte() & PP_STATUS_NFAULT)) read_parport(0);
    // The port must be back in compatibility mode here, because the write step of the same poll
    // sends print data.
    terminate();
}

// The write gets the address of fd as its context, so it uses whichever descriptor is open at that
// moment. On failure the error is printed first, before closing the device can change errno.
void Ieee1284_Ppdev::write_step() {
    switch (write_queue_step(this, &queue, ppdev_write, &fd, device_busy_error)) {
    case WriteStep::Idle:
        return;
    case WriteStep::Failed:
        // The blocks that wait can no longer reach the printer: the job aborts, and the
        // next start opens the device again.
        perror("::write");
        close_device();
        write_queue_abandon(this, &queue);
        connected = 0;
        return;
    default:
        // A busy printer is tried again on the next pass; nothing else would wake the loop.
        if (!queue.empty()) poll_again(1);
        return;
    }
}

// Reading is always ready; writing is ready while the queue has room, the same limit that
// submit_buffer applies.
int Ieee1284_Ppdev::ready_check(int mode_bits, intptr_t) {
    if (!(mode_bits & HANDLE_WRITE)) return 1;
    return queue.full() ? 0 : 1;
}

void Ieee1284_Ppdev::drain(int32_t limit) {
    write_queue_drain(&queue, limit);
}

int Ieee1284_Ppdev::submit_buffer(DataBlock* block) {
    if (queue.full() || fd < 0) return 0;
    queue.push(*block);
    // Asks for an early pass of the main loop, since queued data is written only by poll.
    poll_again(1);
    return 1;
}
