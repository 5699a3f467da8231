// USB vendor preparation: some makers' printers must be put into a given state over USB
// before they print or before a 1284.4 engine can talk to them. A table of vendor and
// product ids picks the HP, the EPSON or the Prolific cable preparation; the preparation
// decides whether the port carries data (its blocked flag).
#include "printer/usb/usb_port.h"

#include "board/usb_io.h"
#include "core/param_block.h"
#include "core/task.h"
#include "printer/usb/usb_treeparse.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

enum Preparation { PREPARE_NONE, PREPARE_HP, PREPARE_EPSON, PREPARE_PROLIFIC };

struct Quirk {
    uint16_t vendor;
    uint16_t product; // 0: any other product
    uint32_t parameter;
    Preparation preparation;
};

constexpr uint16_t VENDOR_HP = 0x03F0;
constexpr uint16_t VENDOR_EPSON = 0x04B8;
constexpr uint16_t VENDOR_PROLIFIC = 0x067B;

constexpr Quirk USB_QUIRKS[] = {
    {VENDOR_HP, 0x0A17, 2, PREPARE_HP},
    {VENDOR_HP, 0x0717, 2, PREPARE_HP},
    {VENDOR_HP, 0x0211, 0, PREPARE_HP},
    {VENDOR_HP, 0, 1, PREPARE_HP},
    {VENDOR_EPSON, 0, 0, PREPARE_EPSON},
    {VENDOR_PROLIFIC, 0x0901, 0, PREPARE_PROLIFIC},
    {0, 0, 0, PREPARE_NONE},
};

// HP parameter bits.
constexpr uint32_t HP_VENDOR_EXCHANGE = 0x1; // the "N"/"M" vendor requests
constexpr uint32_t HP_SETUP_VALUES = 0x2;
constexpr uint16_t HP_SETUP[] = {0x0758, 0x0A1D, 0x0759, 0x0817, 0x05CE, 0x05CD};

constexpr int32_t EPSON_SETTLE_TICKS = 200;
constexpr int32_t EPSON_ANSWER_TICKS = 6000;
constexpr char EPSON_STATUS_REPORT[] = "@BDC ST2\r\n";
constexpr size_t EPSON_STATUS_PREFIX = sizeof EPSON_STATUS_REPORT - 1;

// The Prolific cable is reset once per run of the program.
bool prolific_reset_pending = true;

// The matching row: the first row of the device's vendor, then from there the first row
// with its product or product 0. The end row (vendor 0) stands for no preparation.
const Quirk& quirk_for(uint16_t vendor, uint16_t product) {
    const Quirk* row = USB_QUIRKS;
    while (row->vendor != 0 && row->vendor != vendor)
        ++row;
    while (row->product != 0 && row->product != product)
        ++row;
    return *row;
}

// A one-byte heap block holding 0x00, or a copy of the command.
bool heap_block(DataBlock* block, const void* bytes, int32_t length) {
    if (!data_block_alloc(block, length)) return false;
    memcpy(block->data, bytes, size_t(length));
    block->length = length;
    return true;
}

} // namespace

void usb_vendor_reset_for_test() {
    prolific_reset_pending = true;
}

int UsbPrinterPort::vendor_prepare(int plain) {
    if (!device || !connected) return -1;
    const Quirk& quirk = quirk_for(device->desc.vendor_id, device->desc.product_id);
    if (quirk.vendor != device->desc.vendor_id || quirk.preparation == PREPARE_NONE) {
        blocked = 0;
        return 0;
    }
    switch (quirk.preparation) {
    case PREPARE_HP:
        return hp_prepare(plain, quirk.parameter);
    case PREPARE_EPSON: {
        int result = epson_prepare(plain);
        if (!plain && result == -1) result = epson_prepare(plain);
        return result;
    }
    case PREPARE_PROLIFIC:
        return setup_prolific_cable();
    default:
        blocked = 0;
        return 0;
    }
}

void UsbPrinterPort::drain_back_channel() {
    uint8_t discard[80];
    while (rx_ring.read(discard, sizeof discard) > 0) {
    }
}

int UsbPrinterPort::hp_prepare(int plain, uint32_t parameter) {
    board::usb_io().reset(device->fd);
    if (plain) {
        if (usb_find_protocol(device, 2) == 2) {
            if (!select_interface(2)) {
                blocked = 1;
                return -1;
            }
        }
        // The interface chosen at start carries the data when protocol 2 is not offered.
        blocked = 0;
        drain_back_channel();
        return 1;
    }
    int handle = -1;
    auto fail = [&]() {
        blocked = 1;
        if (handle > 0) PeripheralIO::close_channel(handle);
        return -1;
    };
    int protocol = usb_find_protocol(device, 3) == 3   ? 3
                   : usb_find_protocol(device, 2) == 2 ? 2
                                                       : -1;
    if (protocol < 0 || !select_interface(protocol)) return fail();
    blocked = 0;
    handle = PeripheralIO::open_channel(HANDLE_READ | HANDLE_WRITE, 0);
    if (handle <= 0) return fail();
    int interface = device->interface;
    if (parameter & HP_SETUP_VALUES)
        for (uint16_t value : HP_SETUP)
            if (usb_control(4, 0x40, value, interface, nullptr, 0) < 0) return fail();
    if (parameter & HP_VENDOR_EXCHANGE) {
        uint8_t reply = 0;
        if (usb_control(0, 0xC1, 'N', interface, &reply, 1) < 0) return fail();
        DataBlock zero;
        const uint8_t nothing = 0;
        if (!heap_block(&zero, &nothing, 1)) return fail();
        if (!submit_buffer(&zero)) {
            data_block_release(&zero);
            return fail();
        }
        drain(0);
        if (!device || usb_control(0, 0xC1, 'M', interface, &reply, 1) < 0) return fail();
    }
    drain_back_channel();
    PeripheralIO::close_channel(handle);
    return 1;
}

int UsbPrinterPort::epson_prepare(int plain) {
    if (!device) return -1;
    board::usb_io().reset(device->fd);
    if (usb_find_protocol(device, 2) != 2 || !select_interface(2)) return -1;
    blocked = 0;
    int handle = PeripheralIO::open_channel(HANDLE_READ | HANDLE_WRITE, 0);
    auto fail = [&]() {
        blocked = 1;
        if (handle > 0) PeripheralIO::close_channel(handle);
        return -1;
    };
    if (handle <= 0) return fail();

    uint8_t answer[256];
    Tick settle = tick_add(ticks_now(), EPSON_SETTLE_TICKS);
    while (!tick_reached(ticks_now(), settle) && task_current() >= 0) {
        poll();
        task_wait(EV_SOCKET_READABLE, 50);
        PeripheralIO::read(handle, answer, int(sizeof answer));
    }
    if (plain) {
        PeripheralIO::close_channel(handle);
        return 0;
    }

    static const char command[] = "\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n";
    DataBlock block;
    if (!heap_block(&block, command, int32_t(sizeof command - 1))) return fail();
    if (!submit_buffer(&block)) {
        data_block_release(&block);
        return fail();
    }
    drain(0);

    Tick deadline = tick_add(ticks_now(), EPSON_ANSWER_TICKS);
    int held = 0;
    int expected = 4;
    bool length_known = false;
    for (;;) {
        poll();
        int count = PeripheralIO::read(handle, answer + held, int(sizeof answer) - held);
        if (count > 0) held += count;
        bool report = held > 0 && memcmp(answer, EPSON_STATUS_REPORT,
                                         std::min(size_t(held), EPSON_STATUS_PREFIX)) == 0;
        if (report) {
            // A status report in front of the answer: skipped once it is whole and at
            // least 8 bytes of the answer follow it.
            if (held > 12) {
                int size = 12 + answer[10];
                if (size <= int(sizeof answer) && held >= size + 8) {
                    memmove(answer, answer + size, size_t(held - size));
                    held -= size;
                    continue;
                }
                if (size > int(sizeof answer)) held = 0;
            }
        } else if (held >= 2 && (answer[0] != 0 || answer[1] != 0)) {
            held = 0;
            length_known = false;
            expected = 4;
        } else if (held >= 4 && !length_known) {
            expected = answer[2] << 8 | answer[3];
            length_known = true;
        }
        if (length_known && held >= expected) {
            if (held >= 8 && answer[6] == 0xC5 && answer[7] == 0x00) break;
            return fail();
        }
        if (!connected || tick_reached(ticks_now(), deadline) || task_current() < 0) return fail();
        if (held == int(sizeof answer)) held = 0;
        task_wait(EV_CANCEL | EV_PORT_DATA, 10);
    }
    PeripheralIO::close_channel(handle);
    return 0;
}

int UsbPrinterPort::setup_prolific_cable() {
    usb_pause_ticks(100);
    read_device_id(false);
    if (prolific_reset_pending && device) {
        prolific_reset_pending = false;
        usb_pause_ticks(100);
        reset_device("setup_prolific_cable");
        usb_pause_ticks(100);
        status_poll_on = 0;
        connected = 0;
        if (device) board::usb_io().release_interface(device->fd, unsigned(device->interface));
        if (port_index >= 0 && port_index < PP_COUNT && !param_block.pp[port_index].ecp) {
            uint8_t reply[4];
            usb_control(4, 0xC1, 3, 0, reply, 4);
        }
        if (device && !select_interface(2)) {
            // Out of the connection manager's sets before the descriptor is closed: a
            // closed (or reused) descriptor there breaks every select().
            unwatch_completions();
            discard_all();
            write_slots = submit_credit = read_credit = 0;
            device->on_disconnect = nullptr;
            device->on_disconnect_data = nullptr;
            close_device();
        }
    }
    if (device) {
        status_poll_on = 1;
        connected = 1;
        blocked = 0;
    }
    usb_pause_ticks(100);
    return 0;
}
