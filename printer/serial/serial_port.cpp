/*
 * Drives a printer over a non-blocking tty from the main loop. The constructor or start() opens
 * and configures the line and links its socket to conn_manager, whose callback then runs read_step
 * or write_step. Outgoing blocks enter the queue in submit_buffer and leave it in write_step;
 * incoming bytes go from read_step into rx_ring, and poll() publishes them. The methods share
 * tty_fd as their state: -1 means no usable line, and line_lost() brings the port back to that
 * until a later start() succeeds.
 */
#include "printer/serial/serial_port.h"

#include "board/board_device.h"
#include "board/serial_line.h"
#include "net/socket/conn_manager.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

namespace {

constexpr int LINE_READ_PIECE = 1024;

// The default covers 9600 itself and every rate without a case, so 14400 runs at B9600 instead of
// failing.
speed_t line_speed(int32_t rate) {
    switch (rate) {
    case 150:
        return B150;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 1800:
        return B1800;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    default:
        return B9600;
    }
}

tcflag_t character_size(int bits) {
    switch (bits) {
    case 5:
        return CS5;
    case 6:
        return CS6;
    case 7:
        return CS7;
    default:
        return CS8;
    }
}

bool line_busy(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// The context is the address of the port's tty_fd, as write_step passes it.
ssize_t line_write(void* context, const uint8_t* data, size_t length) {
    return ::write(*static_cast<int*>(context), data, length);
}

// A read of 0 bytes is the end of the line only when it hung up; with VMIN 0 a tty answers
// 0 whenever nothing waits.
bool hung_up(int fd) {
    // The zero timeout keeps this from stalling the main loop. poll reports POLLHUP, POLLERR and
    // POLLNVAL without being asked, so requesting POLLIN is enough.
    pollfd state{fd, POLLIN, 0};
    return poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLERR | POLLNVAL));
}

} // namespace

termios serial_line_settings(const termios& current, const PortParams& parameters) {
    termios line = current;
    line.c_iflag = 0;
    line.c_oflag = 0;
    line.c_lflag = 0;
    // This has to come before the speed is set: Linux keeps the speed bits in c_cflag, and
    // clearing it later would lose them.
    line.c_cflag = 0;
    speed_t speed = line_speed(parameters.baudrate);
    cfsetospeed(&line, speed);
    cfsetispeed(&line, speed);
    line.c_cflag |= CREAD | CLOCAL;
    line.c_cflag |= character_size(parameters.databits);
    const char* flow = parameters.flowcontrol ? parameters.flowcontrol : "";
    if (!strcasecmp(flow, "xon") || !strcasecmp(flow, "both")) line.c_iflag |= IXON | IXOFF | IXANY;
    // Only the first letter counts, in either case: "Odd" gives 'o', while "mark", "none" and a
    // null string leave parity off. The cast keeps tolower defined where plain char is negative.
    char parity =
        char(tolower(static_cast<unsigned char>(parameters.parity ? *parameters.parity : 0)));
    if (parity == 'e' || parity == 'o') {
        line.c_cflag |= PARENB;
        if (parity == 'o') line.c_cflag |= PARODD;
        line.c_iflag |= INPCK | ISTRIP;
    }
    if (parameters.stopbits == 2) line.c_cflag |= CSTOPB;
    return line;
}

SerialPort::SerialPort(int unit_number, int index) : PeripheralIO(unit_number, index, "serial") {
    kind = PORT_OBJECT_SERIAL;
    snprintf(tty_path, sizeof tty_path, "/dev/ttyS%d", unit + 1);
    // The callback has to be in place before open_line() links the socket to the manager.
    tty_socket.callback = serial_io_callback;
    tty_socket.callback_data = this;
    gpio_fd = board::open_device("/dev/gpio", O_WRONLY);
    if (gpio_fd >= 0 &&
        board::device_request(gpio_fd, board::GPIO_LINE_DRIVER_QUERY, nullptr) >= 0) {
        // Only bit 0 counts, so 3 gives 1 and 2 gives 0. The value itself travels in the pointer
        // argument; it is not an address.
        intptr_t driver = param_block.mcr_setup & 1;
        board::device_request(gpio_fd, board::GPIO_LINE_DRIVER_SET,
                              reinterpret_cast<void*>(driver));
    }
    open_line();
}

SerialPort::~SerialPort() {
    queue.drop();
    if (tty_fd >= 0) {
        // Unlinked while the descriptor is still open, because the system may hand out the same
        // number again after the close.
        manager_unlink(&tty_socket);
        sock_close(&tty_socket, 0, 0);
    }
    if (gpio_fd >= 0) close(gpio_fd);
}

// Sets tty_fd only after the line is open and configured, so the other methods can take tty_fd >=
// 0 as proof of both. A failure on the way closes the socket again and returns false.
bool SerialPort::open_line() {
    if (!sock_open_path(&tty_socket, tty_path, O_RDWR | O_NOCTTY | O_NONBLOCK)) return false;
    termios current;
    const PortParams& parameters =
        param_block.pp[port_index >= 0 && port_index < PP_COUNT ? port_index : 0];
    if (tcgetattr(tty_socket.fd, &current) != 0) {
        sock_close(&tty_socket, 0, 0);
        return false;
    }
    line = serial_line_settings(current, parameters);
    if (board::serial_line_apply(tty_socket.fd, line) != 0) {
        sock_close(&tty_socket, 0, 0);
        return false;
    }
    tty_fd = tty_socket.fd;
    manager_link(&tty_socket);
    set_readfds(&conn_manager, tty_fd);
    return true;
}

void SerialPort::line_lost() {
    write_queue_abandon(this, &queue);
    if (tty_fd >= 0) {
        manager_unlink(&tty_socket);
        sock_close(&tty_socket, 0, 0);
    }
    // With -1 here, serial_io_callback ignores an event that still carries the old descriptor.
    tty_fd = -1;
    connected = 0;
}

void SerialPort::start() {
    PeripheralIO::start();
    if (tty_fd < 0) open_line();
    connected = tty_fd >= 0 ? 1 : 0;
}

void SerialPort::stop() {
    write_queue_abandon(this, &queue);
    if (tty_fd >= 0) clr_writefds(&conn_manager, tty_fd);
    connected = 0;
    PeripheralIO::stop();
}

int SerialPort::query(int handle, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = 0;
        return 0;
    case QUERY_STATUS_TEXT:
        if (!argument.text || argument.capacity == 0) return -1;
        snprintf(argument.text, argument.capacity, "serial status: ");
        return 0;
    default:
        return PeripheralIO::query(handle, code, argument);
    }
}

void SerialPort::poll() {
    // A full ring was taken out of the read set (left in it, the line would stay readable
    // and keep the main loop from waiting); it goes back once a reader made room.
    if (tty_fd >= 0 && !conn_manager.in_read(tty_fd) &&
        rx_ring.unread() < BackChannelRing::MAX_UNREAD)
        set_readfds(&conn_manager, tty_fd);
    publish_received(owner_task);
}

int SerialPort::link_check() {
    return tty_fd >= 0 ? 1 : 0;
}

int SerialPort::ready_check(int mode, intptr_t) {
    if (!(mode & HANDLE_WRITE)) return 1;
    return queue.full() ? 0 : 1;
}

void SerialPort::drain(int32_t limit) {
    write_queue_drain(&queue, limit);
}

int SerialPort::submit_buffer(DataBlock* block) {
    // On 0 the block is not taken and stays with the caller.
    if (queue.full() || tty_fd < 0) return 0;
    queue.push(*block);
    set_writefds(&conn_manager, tty_fd);
    return 1;
}

void SerialPort::write_step() {
    // Without this, an idle line, which is nearly always writable, would call the step on every
    // pass.
    if (queue.empty()) {
        clr_writefds(&conn_manager, tty_fd);
        return;
    }
    // While the line takes whole blocks, the next one goes too.
    WriteStep step;
    do
        step = write_queue_step(this, &queue, line_write, &tty_fd, line_busy);
    while (step == WriteStep::Finished);
    if (step == WriteStep::Failed) {
        // A line that hung up fails every write at once, and stays writable.
        perror("::write");
        line_lost();
    }
}

void SerialPort::read_step() {
    // The read is limited by the ring's free space and by the buffer: with 300 bytes free it asks
    // for 300, with 5000 free for 1024. The rest waits in the tty.
    int room = BackChannelRing::MAX_UNREAD - rx_ring.unread();
    if (room > LINE_READ_PIECE) room = LINE_READ_PIECE;
    if (room <= 0) {
        clr_readfds(&conn_manager, tty_fd);
        return;
    }
    uint8_t buffer[LINE_READ_PIECE];
    ssize_t count = ::read(tty_fd, buffer, size_t(room));
    if (count > 0) {
        rx_ring.put(buffer, int(count));
        return;
    }
    // Nothing to read yet, or a signal came first: the line stays watched and a later pass tries
    // again.
    if (count < 0 && (line_busy(errno) || errno == EINTR)) return;
    // A line that hung up reads end-of-file or fails, and stays readable.
    if (count < 0) perror("::read");
    if (count < 0 || hung_up(tty_fd)) line_lost();
}

void serial_io_callback(int fd, int readable, void* data) {
    auto* port = static_cast<SerialPort*>(data);
    // If an earlier event already lost the line, tty_fd is -1 and this one must not touch the
    // descriptor.
    if (fd != port->tty_fd) return;
    if (readable)
        port->read_step();
    else
        port->write_step();
}
