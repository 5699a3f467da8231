// The serial port: a printer on one of the board's serial lines, /dev/ttyS%d with the
// port's unit + 1. The line is configured from the port's line parameters through termios
// and its line driver set up through the GPIO device. Print data waits in a queue of eight
// blocks that the connection manager's poll writes out whenever the line can take more;
// what the printer sends goes straight into the back-channel ring. The line has no status:
// the port counts as connected while its device file is open.
#pragma once

#include "core/param_block.h"
#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"
#include "printer/port_kinds/write_queue.h"

#include <termios.h>

// The line settings for the port's parameters: the input, output and local modes of the
// settings read from the line cleared (its control characters kept), then the speed,
// receiver on, modem lines ignored, the character size, XON/XOFF with any character
// restarting output for "xon" and "both" (never RTS/CTS), parity with input checking and
// stripping for a _parity beginning with "e" or "o", and two stop bits for _stopbits 2.
termios serial_line_settings(const termios& current, const PortParams& parameters);

class SerialPort final : public PeripheralIO {
public:
    // Opens and configures the line and sets the line driver up (mcr_setup bit 0). A line
    // that cannot be opened or configured leaves a port without a device.
    SerialPort(int unit, int port_index);
    ~SerialPort() override;

    // Opens the line again when it was lost; connected while it is open.
    void start() override;
    // Drops what waits (the job then aborts) and clears connected; the line stays open.
    void stop() override;
    int query(int handle, int code, PortQuery& argument) override;
    // Publishes what the printer sent to the helpers and the channel's owner.
    void poll() override;
    // 1 while the line is open.
    int link_check() override;
    int max_write_block() override { return 8192; }
    int max_read_block() override { return 8192; }
    // Writing: 1 while fewer than eight blocks wait.
    int ready_check(int mode, intptr_t argument) override;
    void drain(int32_t limit) override;
    // 0 while eight blocks wait; else the block is queued (1) and the line watched for room.
    int submit_buffer(DataBlock* block) override;

    // The line was lost (hung up, or failing for good): the waiting blocks are dropped and
    // the job that holds the port aborted, the descriptor is no longer watched and closed,
    // and the port is no longer connected. The next start opens the line again.
    void line_lost();
    // The callback's two steps.
    void write_step();
    void read_step();

    PortWriteQueue queue;
    termios line{};
    int gpio_fd = -1;
    int tty_fd = -1;
    NetSocket tty_socket;
    char tty_path[24] = {};

private:
    bool open_line();
};

// The callback of the line's socket: readable runs the read step, writable the write step.
void serial_io_callback(int fd, int readable, void* port);
