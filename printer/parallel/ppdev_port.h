// The parallel port: a printer on an IEEE 1284 port, driven through the ppdev requests of
// board/ppdev_io.h. It prints in compatibility mode, reads the printer's device ID in
// nibble mode, polls for back-channel data in nibble mode at the port's _compat_poll
// interval, and runs ECP mode with channel addresses for the 1284.4 engine (or a caller
// that asks for it). The status lines give the status word, tell whether a printer is
// attached at all, and fill a status table. Print data waits in a queue of eight blocks
// that the main loop's poll writes out without blocking.
#pragma once

#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"
#include "printer/port_kinds/write_queue.h"

#include <cstdint>

// The negotiated modes (`mode`).
enum PpdevMode : int32_t {
    PPDEV_COMPAT = 0,
    PPDEV_DEVICE_ID = 1,
    PPDEV_NIBBLE = 2,
    PPDEV_ECP = 3,
    PPDEV_BYTE = 5,
};

// Status lines (PPRSTATUS).
constexpr uint8_t PP_STATUS_NFAULT = 0x08; // low: error; in reverse phases low: data waits
constexpr uint8_t PP_STATUS_SELECT = 0x10;
constexpr uint8_t PP_STATUS_PAPEROUT = 0x20;
constexpr uint8_t PP_STATUS_NACK = 0x40;
constexpr uint8_t PP_STATUS_BUSY = 0x80; // inverted by the interface: set = not busy
// Handle bits of an open that switched the port to ECP (close returns it to compatibility).
constexpr int HANDLE_SWITCHED_ECP = 0x300;
// Ticks after which a series of device-ID probes ends.
constexpr int32_t PROBE_SERIES_TICKS = 30000;

class Ieee1284_Ppdev final : public PeripheralIO {
public:
    // Opens /dev/parport<unit>, claims it and sets the ppdev time-out to 20 ms.
    Ieee1284_Ppdev(int unit, int port_index);
    ~Ieee1284_Ppdev() override;

    // Claims the port (opening the device again after a write error closed it), and when a
    // printer is there, probes its device ID.
    void start() override;
    // Leaves any mode, drops what waits (the job aborts), releases the port.
    void stop() override;
    // An odd selector switches the port to ECP (the handle then carries 0x300).
    int open_channel(int mode, intptr_t selector) override;
    void close_channel(int handle) override;
    int query(int handle, int code, PortQuery& argument) override;
    // The back-channel poll, publish_received, then one write of the queue.
    void poll() override;
    // Printer presence from the status lines; probes the device ID while it is empty.
    int link_check() override;
    int ready_check(int mode, intptr_t argument) override;
    void drain(int32_t limit) override;
    int direct_channel_device() override { return 0; }
    // 0 while eight blocks wait or the device is not open; else the block is queued (1).
    int submit_buffer(DataBlock* block) override;

    // 1 when the port is in the wanted mode now (the caller records it), 0 when not.
    int negotiate(int wanted);
    // Back to compatibility mode.
    void terminate();
    // The status lines (0x78, or 0 on the label-printer hardware, when they cannot be read:
    // both mean no printer).
    uint8_t status_byte();
    bool parport_absent(uint8_t status) const;
    // The status word, also kept in status_word.
    uint32_t status_word_now();
    // The device-ID read while the port is in device-ID mode.
    void read_parport_id();
    void probe_device_id();
    // Reads what the printer sends into rx_ring (at most limit bytes when limit > 0): the
    // bytes read.
    int read_parport(int limit);
    // ECP channel address (query 15): 0, or -1 when not in ECP, out of range or failed.
    int set_ecp_channel(intptr_t address);
    // The status table of query 3, appended to the text; nothing below 128 bytes.
    void status_table(char* text, size_t capacity);

    int32_t mode = PPDEV_COMPAT;
    int32_t ecp_channel = 0;
    int fd = -1;
    uint8_t claimed = 0;
    uint8_t compliant = 0;
    PortWriteQueue queue;
    Tick probe_start = 0;
    NetSocket dev_socket;
    int32_t poll_interval = 0;
    Tick last_poll = 0;

private:
    bool open_device();
    void close_device();
    void claim();
    void release();
    void back_channel_poll();
    void write_step();
    bool label_hardware() const;
};
