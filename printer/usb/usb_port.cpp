/*
 * Moves print data and printer replies between tasks and a USB printer through asynchronous kernel
 * transfers. start claims the device and fills the counters; write hands a block to submit_buffer,
 * which queues it in a pool record, and submit_oldest_write passes it to the kernel. urb_complete
 * takes finished records back, releases their blocks and sends the next queued one, while poll
 * retries refused writes and keeps a read going. write_slots limits the blocks a port accepts and
 * submit_credit those in the kernel, so each path that adds or drops a record has to keep both in
 * step. disconnect undoes start from any state and can be called repeatedly.
 */
#include "printer/usb/usb_port.h"

#include "board/usb_io.h"
#include "core/gpio.h"
#include "core/param_block.h"
#include "core/product_params.h"
#include "net/socket/conn_manager.h"
#include "printer/port/epson_status.h"
#include "printer/port/ports.h"
#include "printer/usb/usb_treeparse.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr unsigned CONTROL_TIMEOUT_MS = 500;
constexpr int32_t CONTROL_RETRY_TICKS = 25;
constexpr int32_t DEVICE_ID_WAIT_TICKS = 6000;
constexpr int32_t STATUS_POLL_TICKS = 500;
constexpr int32_t PROLIFIC_READY_TICKS = 12000;
constexpr int USB_STATUS_PROTOCOL_ERROR = -71; // -EPROTO

// Port status byte of the printer class.
constexpr uint8_t PORT_PAPER_EMPTY = 0x20;
constexpr uint8_t PORT_SELECT = 0x10;
// Select and this bit are set when all is well, paper empty when it is not. A byte of 0x18
// therefore means ready.
constexpr uint8_t PORT_NOT_ERROR = 0x08;

// The pool shared by every USB port.
UrbSlot* pool_records = nullptr;
UrbList pool_free;
bool pool_shortage_told = false;

UsbPrinterPort* usb_ports[PORT_SLOTS];

bool project_298() {
    return product.hw_project == 298;
}

// The low two bits of the attributes give the transfer type, and 2 is bulk. An interrupt endpoint,
// with 3, is passed over.
bool is_bulk(const UsbEndpoint& endpoint) {
    return (endpoint.attributes & 0x3) == 2;
}

} // namespace

// A negative task_current() means the caller is not a task, so the pause is skipped and loops
// built on it need another way to end.
void usb_pause_ticks(int32_t ticks) {
    if (task_current() >= 0) task_wait(0, ticks);
}

void UrbList::push_back(UrbSlot* slot) {
    slot->next = nullptr;
    slot->prev = tail;
    if (tail)
        tail->next = slot;
    else
        head = slot;
    tail = slot;
    ++count;
}

UrbSlot* UrbList::pop_front() {
    UrbSlot* slot = head;
    if (slot) remove(slot);
    return slot;
}

// The slot must be on this very list. Membership is not checked, and a slot from another list
// would spoil the head, tail and count of both.
void UrbList::remove(UrbSlot* slot) {
    if (slot->prev)
        slot->prev->next = slot->next;
    else
        head = slot->next;
    if (slot->next)
        slot->next->prev = slot->prev;
    else
        tail = slot->prev;
    slot->next = slot->prev = nullptr;
    --count;
}

void usb_urb_pool_init() {
    // A second call changes nothing. After a failed allocation the pointer stays null, so the pool
    // is empty and a later call tries again.
    if (pool_records) return;
    pool_records = new (std::nothrow) UrbSlot[URB_POOL_SIZE]();
    if (!pool_records) return;
    for (int n = 0; n < URB_POOL_SIZE; ++n)
        pool_free.push_back(&pool_records[n]);
}

int usb_urb_pool_free() {
    return pool_free.count;
}

UrbSlot* urb_slot_take() {
    UrbSlot* slot = pool_free.pop_front();
    if (!slot && !pool_shortage_told) {
        fprintf(stderr, "PANIC: no more unused urbs !!\n");
        pool_shortage_told = true;
    }
    return slot;
}

// The slot must already be off its list, because push_back overwrites its links. A write's block
// must be released first as well: clearing the field here only forgets it.
void urb_slot_return(UrbSlot* slot) {
    slot->kind = 0;
    slot->owner = -1;
    slot->port = nullptr;
    slot->block = DataBlock{};
    memset(&slot->urb, 0, sizeof slot->urb);
    pool_free.push_back(slot);
    pool_shortage_told = false;
}

UsbPrinterPort* usb_port_at(int n) {
    return n >= 0 && n < PORT_SLOTS ? usb_ports[n] : nullptr;
}

UsbPrinterPort::UsbPrinterPort(int unit_number, int index)
    : PeripheralIO(unit_number, index, "usb") {
    kind = PORT_OBJECT_USB;
    if (index >= 0 && index < PP_COUNT) {
        const PortParams& settings = param_block.pp[index];
        unidirectional = settings.port_mode == 1;
        // Rounds the division by ten up, so a small setting does not turn into no interval at all:
        // 1 gives 1, 25 gives 3, and 0 stays 0.
        read_interval = (int32_t(settings.compat_poll) + 9) / 10;
    }
    // The creation time has already been reached, so the first read is due at once.
    next_read = created;
    event_socket.callback = urb_ready_callback;
    event_socket.callback_data = this;
    if (index >= 0 && index < PORT_SLOTS) usb_ports[index] = this;
}

UsbPrinterPort::~UsbPrinterPort() {
    disconnect();
    // Another port object may have taken over this index since; its entry must stay.
    if (port_index >= 0 && port_index < PORT_SLOTS && usb_ports[port_index] == this)
        usb_ports[port_index] = nullptr;
}

void UsbPrinterPort::watch_completions() {
    manager_link(&event_socket);
    if (board::usb_io().completion_set() == board::UsbCompletionSet::Write)
        set_writefds(&conn_manager, event_socket.fd);
    else
        set_readfds(&conn_manager, event_socket.fd);
}

// Clears both sets, so it need not know which one watch_completions chose. It has to run while
// event_socket.fd is still valid, which means before close_device.
void UsbPrinterPort::unwatch_completions() {
    if (event_socket.fd >= 0) {
        clr_writefds(&conn_manager, event_socket.fd);
        clr_readfds(&conn_manager, event_socket.fd);
    }
    manager_unlink(&event_socket);
}

// Gives the device up without touching the printer: the file closed, the reference dropped.
void UsbPrinterPort::close_device() {
    if (!device) return;
    board::usb_io().close(device->fd);
    device->fd = -1;
    event_socket.fd = -1;
    usb_device_ref(device, -1);
    device = nullptr;
}

void UsbPrinterPort::reset_device(const char* caller) {
    if (board::usb_io().reset(device->fd) != 0)
        fprintf(stderr, "%s USBDEVFS_RESET error on %d failed %s\n", caller, port_index,
                strerror(errno));
}

void UsbPrinterPort::start() {
    if (device) {
        // Still claimed from before a stop: give that claim up and start afresh, else the
        // port could never connect again while the printer stays plugged in.
        if (connected) return;
        disconnect();
    }
    UsbDevice* assigned = usb_unit_device(unit);
    if (!assigned || usb_device_ref(assigned, +1) < 2) return;
    int fd = board::usb_io().open(assigned->path);
    if (fd < 0) {
        usb_device_ref(assigned, -1);
        return;
    }
    assigned->fd = fd;
    device = assigned;

    // One device is pinned to protocol 1. For the others the search begins at 3 and goes down to
    // the highest protocol the device offers.
    int protocol = device->desc.vendor_id == 0x0A50 && device->desc.product_id == 0x01A1
                       ? 1
                       : usb_find_protocol(device, 3);
    if (protocol < 0) {
        close_device();
        return;
    }
    if (project_298()) {
        if (dot4_active) {
            usb_pause_ticks(100);
            Tick deadline = tick_add(ticks_now(), PROLIFIC_READY_TICKS);
            uint8_t status[4] = {};
            // Polls until the top two status bits clear, the request fails or the deadline passes.
            // Outside a task it does not loop, since nothing could pause between the requests.
            while (usb_control(3, 0xC1, 0, 0, status, 4) >= 0 && (status[0] & 0xC0) &&
                   !tick_reached(ticks_now(), deadline) && task_current() >= 0)
                usb_pause_ticks(25);
            dot4_active = 0;
        }
        reset_device("start");
        if (port_index < PP_COUNT && !param_block.pp[port_index].ecp) {
            uint8_t reply[4];
            usb_control(4, 0xC1, 3, 0, reply, 4);
            printf("%s nibble mode port:%d forced\n", "start", port_index);
        }
    }
    if (!select_interface(protocol)) {
        close_device();
        return;
    }
    // Only an empty ID ends the start. A failed request gives -1, and the port still connects.
    if (read_device_id(true) == 0) {
        // A printer without a device ID yet: let go of it, so that the next probe tries
        // again from the start.
        board::usb_io().release_interface(device->fd, unsigned(device->interface));
        close_device();
        return;
    }
    status_poll_on = 1;
    connected = 1;
    device->on_disconnect = [](void* port) { static_cast<UsbPrinterPort*>(port)->disconnect(); };
    device->on_disconnect_data = this;
    // The counters must be full before completions are watched and the base class starts, as both
    // can lead to transfers. blocked is not cleared here, so a connected port can still refuse
    // data.
    read_credit = 1;
    submit_credit = USB_SUBMIT_CREDIT;
    write_slots = USB_WRITE_SLOTS;
    usb_status = 0;
    event_socket.fd = device->fd;
    watch_completions();
    PeripheralIO::start();
}

int UsbPrinterPort::select_interface(int protocol) {
    bulk_out = bulk_in = 0;
    if (!device) return 0;
    board::UsbIo& io = board::usb_io();
    for (const UsbConfig& config : device->configs)
        for (const UsbInterface& interface : config.interfaces)
            for (const UsbAltSetting& setting : interface.settings) {
                if (setting.interface_class != USB_CLASS_PRINTER_CODE ||
                    setting.interface_subclass != 1 || setting.interface_protocol != protocol)
                    continue;
                // The first matching setting decides: if its claim fails, no other setting is
                // tried.
                if (io.claim_interface(device->fd, setting.interface_number) != 0) return 0;
                io.set_configuration(device->fd, config.value);
                io.set_interface(device->fd, setting.interface_number, setting.alternate_setting);
                device->interface = setting.interface_number;
                device->config_value = config.value;
                device->altsetting = setting.alternate_setting;
                for (const UsbEndpoint& endpoint : setting.endpoints) {
                    if (!is_bulk(endpoint)) continue;
                    // The top address bit marks the direction towards the host: 0x82 becomes
                    // bulk_in, 0x01 bulk_out. With several endpoints of one direction the last one
                    // wins. Without an inbound one bulk_in stays 0 and submit_read does nothing.
                    if (endpoint.address & 0x80)
                        bulk_in = endpoint.address;
                    else
                        bulk_out = endpoint.address;
                }
                return 1;
            }
    return 0;
}

int UsbPrinterPort::usb_control(int request, int request_type, int value, int index, void* buffer,
                                int length) {
    if (!device || device->fd < 0) return -1;
    usbdevfs_ctrltransfer transfer{};
    transfer.bRequestType = uint8_t(request_type);
    transfer.bRequest = uint8_t(request);
    transfer.wValue = uint16_t(value);
    transfer.wIndex = uint16_t(index);
    transfer.wLength = uint16_t(length);
    transfer.timeout = CONTROL_TIMEOUT_MS;
    transfer.data = buffer;
    board::UsbIo& io = board::usb_io();
    int result = io.control(device->fd, &transfer);
    if (result >= 0) return result;
    // The halt is cleared so that later requests can get through. This request is not sent again;
    // a caller that wants another try has to make it.
    io.clear_halt(device->fd, 0);
    usb_pause_ticks(CONTROL_RETRY_TICKS);
    return -1;
}

int UsbPrinterPort::read_device_id(bool once) {
    uint8_t reply[1024] = {};
    Tick deadline = tick_add(ticks_now(), DEVICE_ID_WAIT_TICKS);
    int received;
    int length;
    for (;;) {
        // The index carries the interface in the high byte and the alternate setting in the low
        // one: interface 1 with setting 2 gives 0x0102.
        received = usb_control(
            0, 0xA1, 0, (device ? device->interface << 8 | device->altsetting : 0), reply, 1023);
        if (received < 0) return -1;
        // The first two bytes hold the length, high byte first, and count themselves: 0x00 0x6B is
        // 107, with 105 bytes of text. A reply shorter than two bytes counts as empty.
        length = received >= 2 ? reply[0] << 8 | reply[1] : 0;
        if (once || length != 0 || tick_reached(ticks_now(), deadline) || task_current() < 0) break;
        if (task_wait(EV_STOP, 100) & EV_STOP) {
            // The port daemon's own loop must still see its stop event.
            task_post(task_current(), EV_STOP);
            break;
        }
    }
    if (memcmp(reply, last_reply, sizeof reply) == 0) return length;
    port_led_set(port_index, true);
    // The printer's own length is not relied on. If it says 107 but 60 bytes arrived, the text is
    // min(105, 58) = 58 bytes; a length of 1 would give -1, which becomes 0.
    int text_length = std::min({length - 2, received - 2, DEVICE_ID_SIZE - 1});
    device_id_set(reinterpret_cast<const char*>(reply + 2), size_t(std::max(text_length, 0)));
    scan_device_id();
    if (family == FAMILY_HP) status_poll_on = 0;
    return length;
}

// The caller takes one submit_credit before calling. A refused submission gives it back and leaves
// the block at the front of the queue, so the print data keeps its order for the next try.
bool UsbPrinterPort::submit_oldest_write() {
    UrbSlot* slot = write_queue.front();
    if (!slot || !device) return false;
    if (board::usb_io().submit_urb(device->fd, &slot->urb) != 0) {
        ++submit_credit;
        return false;
    }
    write_queue.remove(slot);
    in_flight.push_back(slot);
    return true;
}

// Returns 1 once the port has taken the block over, and 0 when it still belongs to the caller.
int UsbPrinterPort::write(int handle, DataBlock* block, int32_t timeout) {
    if (handle <= 0 || !(handle & HANDLE_WRITE)) return 0;
    for (;;) {
        // A port without its printer, or one not prepared, takes nothing: data dropped here
        // would count as printed.
        if (!connected || blocked) return 0;
        if (submit_buffer(block)) return 1;
        if (handle & HANDLE_NO_TASK) return 0;
        // Only a plain EV_PORT_DATA leads to another try. A timeout ends the write, and so does a
        // cancel, even when both events arrive together.
        if (task_wait(EV_CANCEL | EV_PORT_DATA, timeout) != EV_PORT_DATA) return 0;
    }
}

// A result of 1 means the block is dealt with, whether queued, dropped or flushed, and the caller
// must not use it again. With 0 nothing was taken.
int UsbPrinterPort::submit_buffer(DataBlock* block) {
    if (blocked || !connected) {
        discard_all();
        write_buffer_release(block);
        return 1;
    }
    if (write_slots == 0) return 0;
    // An empty block acts as a flush: it waits without a time limit until the earlier writes are
    // finished.
    if (block->length <= 0) {
        drain(0);
        write_buffer_release(block);
        return 1;
    }
    UrbSlot* slot = urb_slot_take();
    if (!slot) return 0; // another port holds the pool: wait for a record like for a slot
    slot->kind = 'O';
    slot->owner = task_current();
    slot->port = this;
    slot->block = *block;
    slot->urb.type = USBDEVFS_URB_TYPE_BULK;
    slot->urb.endpoint = bulk_out;
    slot->urb.buffer = block->data;
    slot->urb.buffer_length = block->length;
    // The way back from a reaped URB to its record; ready_check reads it.
    slot->urb.usercontext = slot;
    write_queue.push_back(slot);
    --write_slots;
    // Without credit the block just stays queued, and urb_complete or poll sends it later. With 32
    // slots and 8 credits, the ninth block in a row waits here.
    if (submit_credit == 0) return 1;
    --submit_credit;
    submit_oldest_write();
    return 1;
}

void UsbPrinterPort::submit_read() {
    if (!bulk_in || read_credit <= 0 || !connected || unidirectional || blocked || !device)
        return;
    // Nothing signals the moments below: the port asks the main loop to come back then.
    if (!tick_reached(ticks_now(), next_read)) {
        // Subtracting as unsigned keeps the distance right when the tick counter wraps: from -5 to
        // 5 it is 10.
        poll_again(int32_t(uint32_t(next_read) - uint32_t(ticks_now())));
        return;
    }
    // A read starts only if a full 2048 bytes would fit, because its size is not known until it
    // returns.
    if (BackChannelRing::MAX_UNREAD - rx_ring.unread() < URB_READ_SIZE) {
        poll_again(1); // until the job's task has taken what the printer sent
        return;
    }
    UrbSlot* slot = urb_slot_take();
    if (!slot) return; // a finished transfer gives one back
    // Set before the submission, so a refused read also waits out the interval.
    next_read = tick_add(ticks_now(), read_interval);
    slot->kind = 'I';
    slot->port = this;
    slot->urb.type = USBDEVFS_URB_TYPE_BULK;
    slot->urb.endpoint = bulk_in;
    slot->urb.buffer = slot->data;
    slot->urb.buffer_length = URB_READ_SIZE;
    slot->urb.usercontext = slot;
    if (board::usb_io().submit_urb(device->fd, &slot->urb) != 0) {
        urb_slot_return(slot);
        return;
    }
    --read_credit;
    in_flight.push_back(slot);
}

void UsbPrinterPort::urb_complete(UrbSlot* slot) {
    in_flight.remove(slot);
    // Status and kind are saved now because urb_slot_return clears both before the error handling
    // below.
    int status = slot->urb.status;
    bool write = slot->kind == 'O';
    if (!write) {
        if (slot->urb.actual_length > 0) {
            rx_ring.put(slot->data, std::min(slot->urb.actual_length, URB_READ_SIZE));
            // Data arrived, so more may follow: the next read is due at once. After an empty read
            // the interval still applies.
            next_read = created;
        }
        ++read_credit;
    } else {
        // Block and owner must be used before the record goes back to the pool, which wipes them.
        write_buffer_release(&slot->block);
        task_post(slot->owner, EV_USB_WRITE_DONE);
        ++write_slots;
        ++submit_credit;
        // The credit just regained passes straight to the oldest queued block, which keeps the
        // kernel supplied without waiting for poll.
        if (!write_queue.empty()) {
            --submit_credit;
            submit_oldest_write();
        }
    }
    urb_slot_return(slot);
    task_broadcast(EV_PORT_DATA);
    // A failed read needs no more than its credit back, since submit_read tries again later. Only
    // write errors reach the job.
    if (!write || status == 0) return;
    if (status == USB_STATUS_PROTOCOL_ERROR) {
        blocked = 1;
        // disconnect aborts the job itself, hence the return.
        disconnect();
        return;
    }
    // A stalled or failed block never reached the printer.
    if (status == -EPIPE && device) board::usb_io().clear_halt(device->fd, bulk_out);
    port_job_abort(port_index);
}

void UsbPrinterPort::poll() {
    if (blocked) return;
    // Credit and queued blocks exist together after a refused submission.
    if (submit_credit > 0 && !write_queue.empty()) {
        --submit_credit;
        // A refused submission is tried again on the next tick.
        if (!submit_oldest_write()) poll_again(1);
    }
    submit_read();
    publish_received(owner_task);
}

int UsbPrinterPort::ready_check(int mode, intptr_t) {
    if (!(mode & HANDLE_WRITE)) return 1;
    // A lost printer counts as ready so that the waiting writer wakes up and learns of it from
    // write, which then returns 0.
    if (!connected) {
        if (port_index >= 0 && port_index < PORT_SLOTS)
            task_post(port_states[port_index].owner_task, EV_PORT_DATA | EV_CANCEL);
        task_post(owner_task, EV_PORT_DATA | EV_CANCEL);
        return 1;
    }
    board::UsbIo& io = board::usb_io();
    // Reaps finished transfers without waiting, and only until one write slot is free.
    // urb_complete may disconnect the port, so blocked and device are tested again on each pass.
    while (!blocked && write_slots == 0 && device) {
        usbdevfs_urb* urb = nullptr;
        if (io.reap_urb_ndelay(device->fd, &urb) != 0 || !urb) break;
        auto* slot = static_cast<UrbSlot*>(urb->usercontext);
        if (slot && slot->port == this) urb_complete(slot);
    }
    return blocked || write_slots == 0 ? 0 : 1;
}

void UsbPrinterPort::drain(int32_t limit) {
    Tick start = ticks_now();
    while (write_slots < USB_WRITE_SLOTS && !blocked) {
        if (task_current() < 0) return; // nothing can wait outside a task
        int32_t wait = 0;
        if (limit > 0) {
            int32_t passed = ticks_now() - start;
            if (passed > limit) return;
            // The extra tick carries the wait past the limit, so the test above then ends the
            // loop: with a limit of 100 and 40 passed it waits 61. It also keeps the value above
            // 0, which here stands for no limit.
            wait = limit - passed + 1;
        }
        // A cancelled job's data is not printed: a printer that holds it must not keep the
        // job's task (and the client it serves) waiting.
        if (task_wait(EV_PORT_DATA | EV_CANCEL, wait) & EV_CANCEL) {
            discard_writes();
            return;
        }
    }
}

void UsbPrinterPort::discard_writes() {
    board::UsbIo& io = board::usb_io();
    for (UrbList* list : {&in_flight, &write_queue}) {
        UrbSlot* slot = list->front();
        while (slot) {
            // Taken first, because remove clears the links and the record then joins the free
            // list.
            UrbSlot* next = slot->next;
            if (slot->kind == 'O') {
                bool submitted = list == &in_flight;
                list->remove(slot);
                if (submitted && device && device->fd >= 0) io.discard_urb(device->fd, &slot->urb);
                write_buffer_release(&slot->block);
                urb_slot_return(slot);
                ++write_slots;
                // Only blocks handed to the kernel had used a credit; queued ones had used just a
                // slot.
                if (submitted) ++submit_credit;
            }
            slot = next;
        }
    }
    // Wakes writers that were waiting for a slot.
    task_broadcast(EV_PORT_DATA);
}

int UsbPrinterPort::link_check() {
    uint8_t reply[4] = {};
    if (project_298())
        usb_control(3, 0xC1, 0, 0, reply, 4);
    else if (device)
        usb_control(1, 0xA1, 0, device->interface, reply, 1);
    return connected;
}

bool UsbPrinterPort::connection_check() {
    if (!device || device->fd < 0) return false;
    usbdevfs_connectinfo info{};
    return board::usb_io().connect_info(device->fd, &info) == 0;
}

int UsbPrinterPort::status_poll() {
    if (!status_poll_on) return 1;
    if (unidirectional || !tick_reached(ticks_now(), next_status_poll)) return 0;
    next_status_poll = tick_add(ticks_now(), STATUS_POLL_TICKS);
    uint8_t byte = 0;
    if (usb_control(1, 0xA1, 0, device ? device->interface : 0, &byte, 1) < 0) {
        // One failed request switches the poll off until start turns it on again, so a printer
        // that does not answer is not asked every time.
        status_poll_on = 0;
        usb_status = 0;
        return -1;
    }
    uint16_t status = 0;
    // Two of the three bits are tested for being clear: 0x18 gives no flags, 0x38 only paper
    // empty, and 0x10 only the error flag.
    if (byte & PORT_PAPER_EMPTY) status |= PRT_PAPER_EMPTY;
    if (!(byte & PORT_NOT_ERROR)) status |= PRT_MISC_ERROR;
    if (!(byte & PORT_SELECT)) status |= PRT_NO_SELECT;
    usb_status = status;
    return 1;
}

int UsbPrinterPort::query(int handle, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = connected ? usb_status : USB_STATUS_ABSENT;
        return 0;
    case QUERY_STATUS_TEXT: {
        if (!argument.text || argument.capacity < 2048) return 0;
        // The line is appended to text already in the buffer. If no terminator is found, or no
        // room is left after it, the buffer stays as it is.
        size_t used = strnlen(argument.text, argument.capacity);
        if (used >= argument.capacity - 1) return 0;
        char* out = argument.text + used;
        size_t room = argument.capacity - used;
        if (!connected || !device)
            snprintf(out, room, "No printer device connected !!");
        else
            snprintf(out, room, "%s %s, devnum: %d, fd: %d ",
                     device->bus && device->bus->index + 1 == 3 ? "USB2.0: " : "USB1.1: ",
                     device->path, device->devnum, device->fd);
        return 0;
    }
    case QUERY_DEVICE_ID:
        // For this vendor the ID is read afresh before the base class answers. Up to five tries
        // also cover failed requests, which return at once.
        if (device && device->desc.vendor_id == 0x0B75)
            for (int tries = 0; tries < 5; ++tries)
                if (read_device_id(false) > 0) break;
        return PeripheralIO::query(handle, code, argument);
    case QUERY_EPSON_STATUS:
    case QUERY_EPSON_RESTART:
        return epson_reader_query(this, code, argument);
    case 14:
    case 15:
        return 0;
    default:
        return PeripheralIO::query(handle, code, argument);
    }
}

void UsbPrinterPort::stop() {
    usb_status = USB_STATUS_ABSENT;
    if (project_298() && dot4_active) {
        // Waits until the device ID comes back empty or fails, for at most 12000 ticks.
        Tick deadline = tick_add(ticks_now(), PROLIFIC_READY_TICKS);
        while (task_current() >= 0 && !tick_reached(ticks_now(), deadline) &&
               read_device_id(true) > 0)
            usb_pause_ticks(25);
    }
    PeripheralIO::stop();
    // Other boards keep the claim after a stop, and the next start has to deal with it.
    if (project_298()) disconnect();
}

// Takes reads as well as writes and leaves slots and credits alone; disconnect sets them to zero
// afterwards.
void UsbPrinterPort::discard_all() {
    board::UsbIo& io = board::usb_io();
    for (UrbList* list : {&in_flight, &write_queue}) {
        while (UrbSlot* slot = list->pop_front()) {
            if (device && device->fd >= 0) io.discard_urb(device->fd, &slot->urb);
            if (slot->kind == 'O') write_buffer_release(&slot->block);
            urb_slot_return(slot);
        }
    }
}

void UsbPrinterPort::disconnect() {
    // Both flags change before the device test, so a port without a device is closed to writers
    // too.
    connected = 0;
    blocked = 1;
    if (!device) return;
    // The order matters: the steps from here to close_device need the open file, and the records
    // must leave the lists before it closes.
    unwatch_completions();
    discard_all();
    next_read = created;
    bulk_out = bulk_in = 0;
    write_slots = submit_credit = read_credit = 0;
    board::UsbIo& io = board::usb_io();
    io.reset(device->fd);
    io.release_interface(device->fd, unsigned(device->interface));
    // Cleared while the device is still referenced, so that the device tree cannot call back into
    // a port that has let go of it or been destroyed.
    device->on_disconnect = nullptr;
    device->on_disconnect_data = nullptr;
    close_device();
    port_job_abort(port_index);
    port_led_set(port_index, false);
}
