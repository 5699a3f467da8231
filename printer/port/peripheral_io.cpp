/*
 * Carries the behaviour printer ports share: opening and closing channels under a lock, moving
 * data both ways, and owning the attached helpers. Print data goes from write to the virtual
 * submit_buffer, offered again after each wait until the port takes it. Received bytes sit in
 * rx_ring until publish_received shows them to the helpers and lists them as segments for
 * backchannel_take and backchannel_release. A task that opens a channel holds the lock until
 * close_channel, so other tasks queue behind it.
 */
#include "printer/port/peripheral_io.h"

#include "core/param_block.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/port/epson_status.h"
#include "printer/port/printer_hooks.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

void (*dot4_packet_return)(DataBlock* block) = nullptr;

// The address just past the area counts as inside, because a segment may end exactly there and
// backchannel_release tests its end address too.
bool in_area(const BackChannelRing& ring, const uint8_t* pointer) {
    return pointer >= ring.area() && pointer <= ring.area() + BackChannelRing::AREA;
}

} // namespace

PeripheralIO::PeripheralIO(int unit_number, int index, const char* port_name)
    : lower(this), port_index(index), unit(unit_number), name(port_name), created(ticks_now()) {}

PeripheralIO::~PeripheralIO() {
    epson_reader_free(this);
    fprintf(stderr, "%s %p killme\n", "~PeripheralIO", static_cast<void*>(this));
}

void PeripheralIO::start() {
    raw_status = 0;
    status_word = 0;
    close_drain_limit = 0;
}

// pjl_parser points into m_helpers, so it is cleared before the list frees its objects. The
// Bonjour rebuild comes last, when the printer's identity is already empty.
void PeripheralIO::stop() {
    pjl_parser = nullptr;
    epson_reader_free(this);
    rx_ring.reset();
    lock = Semaphore{};
    owner_task = -1;
    m_helpers.clear();
    rx_bypass = 0;
    close_drain_limit = 0;
    connected = 0;
    device_id[0] = '\0';
    device_id_end = 0;
    model[0] = manufacturer[0] = command_set[0] = '\0';
    family = FAMILY_NONE;
    printer_bonjour_rebuild(port_index);
}

// Write mode (2) gives handle 2 inside a task and 2 | 4 = 6 outside one. The argument matters only
// outside a task, where ready_check gets it.
int PeripheralIO::open_channel(int mode, intptr_t argument) {
    if (task_current() < 0) {
        if (!ready_check(mode & (HANDLE_READ | HANDLE_WRITE), argument)) return -1;
        return (mode & (HANDLE_READ | HANDLE_WRITE)) | HANDLE_NO_TASK;
    }
    if (!sem_take(&lock, 0)) return -1;
    owner_task = task_current();
    // Inside a task the handle never carries the no-lock bit: close must release the lock.
    if (mode & (HANDLE_READ | HANDLE_WRITE)) return mode & (HANDLE_READ | HANDLE_WRITE);
    // A mode with neither bit opens nothing, so the lock taken above goes back; otherwise later
    // openers would wait behind it.
    owner_task = -1;
    sem_release(&lock);
    return -1;
}

int PeripheralIO::read(int handle, uint8_t* destination, int capacity, int32_t) {
    // The sign needs its own test: -1, the result of a failed open, has the read bit set.
    if (handle <= 0 || !(handle & HANDLE_READ)) return -1;
    return rx_ring.read(destination, capacity);
}

// The same block is offered again after each EV_PORT_DATA, so timeout limits a single wait, not
// the whole call. A port that disconnects during the wait ends the loop with 0.
int PeripheralIO::write(int handle, DataBlock* block, int32_t timeout) {
    if (handle <= 0 || !(handle & HANDLE_WRITE)) return 0;
    while (connected && submit_buffer(block) == 0) {
        // Outside a task nothing may wait; the block was not queued and stays the caller's.
        if (handle & HANDLE_NO_TASK) return 0;
        if (task_wait(EV_CANCEL | EV_PORT_DATA, timeout) != EV_PORT_DATA) return 0;
    }
    return connected ? 1 : 0;
}

void PeripheralIO::close_channel(int handle) {
    if (handle <= 0) return;
    // 0x103 / 256 is 1 and empties the ring; 0x203 / 256 is 2 and does not. Handles opened outside
    // a task are covered too.
    if (handle / 256 == 1) rx_ring.reset();
    if (handle & HANDLE_NO_TASK) return;
    if (connected && (handle & HANDLE_WRITE)) drain(close_drain_limit);
    if (lock.count <= 0) return; // not held: a second close must not unbalance the lock
    owner_task = -1;
    sem_release(&lock);
}

int PeripheralIO::query(int, int code, PortQuery& argument) {
    switch (code) {
    case QUERY_STATUS_WORD:
        if (!argument.out) return -1;
        *static_cast<uint32_t*>(argument.out) = PRT_NO_SELECT;
        return 0;
    case QUERY_DEVICE_ID:
        if (!argument.text || argument.capacity == 0) return -1;
        snprintf(argument.text, argument.capacity, "%.*s", int(device_id_end), device_id);
        return 0;
    case QUERY_CLOSE_DRAIN:
        close_drain_limit = int32_t(argument.value);
        return 0;
    default:
        return -1;
    }
}

int PeripheralIO::qamp_capable() {
    return strstr(command_set, "QAMP") ? 1 : 0;
}

int PeripheralIO::snmp_get(SnmpOid*, SnmpValue*) {
    return 2;
}
int PeripheralIO::snmp_getnext(SnmpOid*, SnmpValue*) {
    return 2;
}
int PeripheralIO::snmp_set(SnmpOid*, SnmpValue*) {
    return 2;
}

int PeripheralIO::wait_peer_channel(int, int32_t, int) {
    return -1;
}

int PeripheralIO::submit_buffer(DataBlock* block) {
    printf("DummyWrite\n");
    write_buffer_release(block);
    return 1;
}

// With now at 100 and the timer due at 105, ticks 10 gives 110 and changes nothing, while ticks 2
// gives 102 and rearms it.
void PeripheralIO::poll_again(int32_t ticks) {
    if (ticks < 1) ticks = 1;
    if (m_poll_timer.armed() && !tick_before(tick_add(ticks_now(), ticks), m_poll_timer.due))
        return;
    timer_arm(&m_poll_timer, ticks);
}

void PeripheralIO::publish_received(int owner) {
    if (rx_bypass) return;
    int32_t start, length;
    if (!rx_ring.publish_stretch(&start, &length)) return;
    uint8_t* stretch = rx_ring.area() + start;
    DataBlock block{stretch, length, length, stretch, 0};
    for (auto& helper : m_helpers)
        helper->process_received(&block);

    // Without an owner no task will fetch the bytes, so the ring is emptied once the helpers have
    // seen them.
    if (owner < 0) {
        if (rx_ring.unread() > 0) rx_ring.reset();
        data_block_release(&block);
        return;
    }
    task_post(owner, EV_SOCKET_READABLE);

    // An untouched block becomes a segment in place. If a helper cut 8 bytes to 4, the lengths
    // differ and replace_stretch gets the 4; null data counts as length 0.
    if (block.data == stretch && block.flags == 0 && block.length == length)
        rx_ring.add_segment(start, length);
    else
        rx_ring.replace_stretch(start, length, block.data, block.data ? block.length : 0);
    // Comes last because replace_stretch still needs the buffer a helper may have supplied.
    data_block_release(&block);
}

// A failed open is tried again with selector 0 only when the selector is odd; 130 is even, so
// those kinds get one attempt.
int PeripheralIO::open_for_print() {
    int selector = 0;
    if (kind == PORT_OBJECT_DOT4 || kind == PORT_OBJECT_QAMP || kind == PORT_OBJECT_QAMP_ALT)
        selector = 130;
    else if (kind == PORT_OBJECT_PARALLEL && unit >= 0 && unit < PP_COUNT)
        selector = param_block.pp[unit].ecp;
    int handle = open_channel(HANDLE_WRITE, selector);
    if (handle <= 0 && (selector & 1)) handle = open_channel(HANDLE_WRITE, 0);
    return handle;
}

int PeripheralIO::backchannel_take(DataBlock* block) {
    return rx_ring.take_segment(block) ? 1 : 0;
}

// Consumption follows the block's end, so a caller that shortens length by 1 leaves one byte
// unread. Blocks outside the ring are ignored.
void PeripheralIO::backchannel_release(const DataBlock* block) {
    if (!block->data || !in_area(rx_ring, block->data)) return;
    const uint8_t* end = block->data + block->length;
    if (!in_area(rx_ring, end)) return;
    rx_ring.consume_to(int32_t(end - rx_ring.area()));
    if (rx_ring.unread() == 0) rx_ring.reset();
}

const char* PeripheralIO::pjl_serial() const {
    return pjl_parser ? pjl_parser->serial() : "";
}

// In "PJL,,PCL" item 2 is found with length 0 because a comma ends it. An empty last item, as in
// "PJL," or an empty command_set, is not found.
bool PeripheralIO::port_cmdset_item(int n, const char** start, int* length) const {
    if (n == 0) {
        *start = "Unknown";
        *length = 7;
        return true;
    }
    if (n < 0) return false;
    const char* item = command_set;
    for (int index = 1;; ++index) {
        const char* comma = strchr(item, ',');
        int item_length = comma ? int(comma - item) : int(strlen(item));
        if (index == n) {
            if (item_length == 0 && !comma) return false;
            *start = item;
            *length = item_length;
            return true;
        }
        if (!comma) return false;
        item = comma + 1;
    }
}

void PeripheralIO::device_id_set(const char* text, size_t length) {
    length = std::min(length, size_t(DEVICE_ID_SIZE - 1));
    memcpy(device_id, text, length);
    device_id[length] = '\0';
    device_id_end = int32_t(length);
}

void PeripheralIO::helper_add(std::unique_ptr<PortHelper> helper) {
    m_helpers.push_back(std::move(helper));
}

bool PeripheralIO::helper_remove(PortHelper* helper) {
    auto found = std::find_if(m_helpers.begin(), m_helpers.end(),
                              [helper](const auto& entry) { return entry.get() == helper; });
    if (found == m_helpers.end()) return false;
    // The erase below destroys the helper, so the plain pointer to it must go first.
    if (static_cast<PortHelper*>(pjl_parser) == helper) pjl_parser = nullptr;
    m_helpers.erase(found);
    return true;
}

int peripheral_query(PeripheralIO* port, int handle, int code, PortQuery& argument) {
    if (port->pjl_parser && port->pjl_parser->query(code, argument) == 0) return 0;
    return port->query(handle, code, argument);
}

void port_alloc_failed() {
    fprintf(stderr, "port_alloc(): out of memory\n");
    exit(1);
}

// Only port_alloc makes heap_marker equal the object's own address, so ports on the stack are not
// deleted.
void port_free(PeripheralIO* port) {
    if (!port) return;
    fprintf(stderr, "%s %p %p killme\n", "operator delete", static_cast<void*>(port->heap_marker),
            static_cast<void*>(port));
    if (port->heap_marker == port) delete port;
}

void dot4_packet_return_set(void (*packet_return)(DataBlock* block)) {
    dot4_packet_return = packet_return;
}

void write_buffer_release(DataBlock* block) {
    if ((block->flags & DB_DOT4_PACKET) && dot4_packet_return) {
        dot4_packet_return(block);
        // With the flag cleared, the general release below no longer sees a packet record.
        block->flags &= ~DB_DOT4_PACKET;
    }
    data_block_release(block);
}
