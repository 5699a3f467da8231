// The USB printer port: drives a printer of the USB printer class directly over usbdevfs
// (board/usb_io.h), with no kernel printer driver. It claims the printer interface of the
// device the USB device tree assigned to its unit, reads the IEEE 1284 device ID, carries
// print data as bulk-out URBs from a pool shared by all USB ports (up to 8 in the kernel,
// 32 accepted per port) and back-channel data with one bulk-in URB at a time, polls the
// port status and notices unplugging. Finished URBs are reaped from the connection
// manager's poll when the device file signals them.
#pragma once

#include "net/socket/net_socket.h"
#include "printer/port/peripheral_io.h"
#include "printer/usb/usb_descriptor.h"

#include <linux/usbdevice_fs.h>

#include <cstdint>

class UsbPrinterPort;

constexpr int URB_POOL_SIZE = 96;
constexpr int URB_READ_SIZE = 2048;
constexpr int USB_WRITE_SLOTS = 32;
constexpr int USB_SUBMIT_CREDIT = 8;
constexpr int USB_BLOCK_MAX = 16384;
constexpr uint16_t USB_STATUS_ABSENT = 0x200;

// Event bits a finished write posts to the task that queued it.
constexpr uint32_t EV_USB_WRITE_DONE = 0x800 | 0x4;

// One record of the URB pool: a read or a write in the kernel, queued, or free.
struct UrbSlot {
    UrbSlot* next = nullptr;
    UrbSlot* prev = nullptr;
    uint8_t kind = 0; // 'I' read, 'O' write
    int32_t owner = -1;
    UsbPrinterPort* port = nullptr;
    DataBlock block{}; // a write's block; the URB points at its data
    uint8_t data[URB_READ_SIZE] = {};
    usbdevfs_urb urb{}; // last: the kernel's record ends in a flexible array
};

// A list of pool records, oldest first.
struct UrbList {
    UrbSlot* head = nullptr;
    UrbSlot* tail = nullptr;
    int count = 0;

    bool empty() const { return head == nullptr; }
    UrbSlot* front() const { return head; }
    void push_back(UrbSlot* slot);
    UrbSlot* pop_front();
    void remove(UrbSlot* slot);
};

// The shared pool: made once (by the USB task, or a test); records are never freed.
void usb_urb_pool_init();
int usb_urb_pool_free();
// A free record, or nullptr (printing "PANIC: no more unused urbs !!" once per shortage).
UrbSlot* urb_slot_take();
void urb_slot_return(UrbSlot* slot);

class UsbPrinterPort final : public PeripheralIO {
public:
    UsbPrinterPort(int unit, int port_index);
    ~UsbPrinterPort() override;

    void start() override;
    void stop() override;
    int write(int handle, DataBlock* block, int32_t timeout) override;
    int query(int handle, int code, PortQuery& argument) override;
    void poll() override;
    int link_check() override;
    int max_write_block() override { return USB_BLOCK_MAX; }
    int max_read_block() override { return USB_BLOCK_MAX; }
    int ready_check(int mode, intptr_t argument) override;
    void drain(int32_t limit) override;
    int vendor_prepare(int plain) override;
    int submit_buffer(DataBlock* block) override;

    // One control transfer on the device with a 500 ms limit: bytes transferred, or -1 when
    // the port has no open device or the transfer failed (after clearing a halt on
    // endpoint 0 and a wait of 25 ticks).
    int usb_control(int request, int request_type, int value, int index, void* buffer, int length);
    // Claims the first alternate setting of the printer class with the protocol and takes
    // its bulk endpoints. 1 on success, 0 on failure.
    int select_interface(int protocol);
    // Reads the device ID; once: without waiting for a non-empty one. A changed reply is
    // stored and parsed (the port's LED goes on). The length, or -1 when the request failed.
    int read_device_id(bool once);
    // The printer went away (or failed): every URB is dropped, the device released, the job
    // that holds the port is aborted.
    void disconnect();
    // The status poll of the USB task: 1 while the poll is off, 0 when not due, -1 when the
    // request failed; sets usb_status.
    int status_poll();
    // CONNECTINFO on the open device: false when it fails or no device is held.
    bool connection_check();
    // A URB of this port came back from the kernel.
    void urb_complete(UrbSlot* slot);

    // Vendor preparations (usb_vendor.cpp).
    int hp_prepare(int plain, uint32_t parameter);
    int epson_prepare(int plain);
    int setup_prolific_cable();

    UsbDevice* device = nullptr;
    uint8_t bulk_out = 0;
    uint8_t bulk_in = 0;
    NetSocket event_socket;
    UrbList write_queue;
    int32_t write_slots = 0;
    int32_t submit_credit = 0;
    int32_t read_credit = 0;
    UrbList in_flight;
    uint8_t status_poll_on = 0;
    uint8_t unidirectional = 0;
    Tick next_status_poll = 0;
    uint8_t blocked = 1;
    uint16_t usb_status = USB_STATUS_ABSENT;
    Tick next_read = 0;
    int32_t read_interval = 0;
    uint8_t last_reply[1024] = {};

private:
    void close_device();
    void watch_completions();
    void unwatch_completions();
    bool submit_oldest_write();
    void submit_read();
    void discard_all();
    // Drops every write of the port, queued or in the kernel; reads go on.
    void discard_writes();
    void reset_device(const char* caller);
    void drain_back_channel();
};

// The USB port in slot n, or nullptr.
UsbPrinterPort* usb_port_at(int n);

// Body of the task "usb_printer_portd" (stack 2048 units, arguments unused): the tree
// discovery, then every 500 ticks a rescan, a poll, a connection check and a status poll of
// every USB port, until usb_ports_shutdown.
void usb_printer_portd_task(intptr_t argument1, intptr_t argument2);

// Waits ticks inside a task (the USB ports' pauses between device requests); outside one
// nothing can wait.
void usb_pause_ticks(int32_t ticks);

// Makes the next Prolific preparation the first of the run again (tests).
void usb_vendor_reset_for_test();

// The connection manager's callback for a port's device file: reaps one finished URB.
void urb_ready_callback(int fd, int readable, void* port);
