/*
 * Routes print data, back-channel data and queries for a slot number to the object that currently
 * serves the slot. One table holds the physical ports, the other the active ones, which differ
 * while an engine is stacked on a port; unused slots point at a shared dummy. Start-up clears the
 * tables, has the factory fill them and starts the port daemon, which then swaps active entries
 * under the table lock. A print job opens a channel, whose handle is kept per slot for the writes,
 * and closes it at the end.
 */
#include "printer/port/ports.h"

#include "core/product_params.h"
#include "printer/job/job_list.h"
#include "printer/job/print_job.h"
#include "printer/port/port_daemon.h"
#include "printer/port/port_factory.h"
#include "printer/port/tbcp.h"

#include <cstring>
#include <new>

PeripheralIO* physical_ports[PORT_SLOTS];
PeripheralIO* active_ports[PORT_SLOTS];
// -1 means no open channel. Each entry is written out because one left out would start as 0.
int channel_handles[PORT_SLOTS] = {-1, -1, -1, -1, -1, -1, -1, -1};
PortState port_states[PORT_SLOTS];
int32_t port_configuration = 1;
int32_t typeb_private_counters[2];

namespace {

// The dummy takes every write and drops it ("DummyWrite"), so a slot without a printer
// never blocks its writer.
class DummyPort final : public PeripheralIO {
public:
    DummyPort() : PeripheralIO(0, 0, "") {}
    int write(int, DataBlock* block, int32_t) override { return submit_buffer(block); }
};

// The port-table and SNMP-bridge locks admit four waiters.
constexpr int LOCK_WAITERS = 4;
Semaphore port_table_lock;
Semaphore snmp_bridge_lock;

bool valid(int n) {
    return n >= 0 && n < PORT_SLOTS;
}

bool is_real(const PeripheralIO* port) {
    return port && port != port_dummy();
}

// Returns 0 at once when four tasks already wait, otherwise the result of the semaphore. Only a
// caller that got a nonzero result may release the lock.
int lock_take(Semaphore* semaphore, int32_t timeout) {
    if (semaphore->waiting >= LOCK_WAITERS) return 0;
    return sem_take(semaphore, timeout);
}

// Without a real object in the slot, the configured kind answers. -1 means neither exists or the
// index is beyond the product's ports.
int object_kind(int index) {
    if (index < 0 || index >= PORT_SLOTS || index >= port_count()) return -1;
    if (is_real(physical_ports[index])) return physical_ports[index]->kind;
    return port_kinds[index] != PORT_KIND_NONE ? int(port_kinds[index]) : -1;
}

int object_unit(int index) {
    if (index < 0 || index >= PORT_SLOTS || index >= port_count()) return -1;
    if (is_real(physical_ports[index])) return physical_ports[index]->unit;
    if (port_kinds[index] == PORT_KIND_NONE) return -1;
    // Counts as the factory does: with USB, parallel, USB configured, index 2 gives unit 1.
    int unit = 0;
    for (int earlier = 0; earlier < index; ++earlier)
        if (port_kinds[earlier] == port_kinds[index]) ++unit;
    return unit;
}

// Returns a copy, so the caller holds no pointer into a port that the daemon may replace. An index
// out of range gives an empty string.
std::string text_of(int n, const char* (*field)(PeripheralIO*)) {
    if (n < 0 || n >= PORT_SLOTS) return {};
    return field(port_active(n));
}

} // namespace

int port_count() {
    // Compared as unsigned before the cast, so a huge value is cut to PORT_SLOTS instead of
    // turning negative.
    return product.printer_ports > uint32_t(PORT_SLOTS) ? PORT_SLOTS : int(product.printer_ports);
}

PeripheralIO* port_dummy() {
    // Never destroyed: the tables may point at it until the process ends.
    alignas(DummyPort) static unsigned char storage[sizeof(DummyPort)];
    // Built on the first call, in static storage; placement new registers no destructor to run at
    // exit.
    static DummyPort* dummy = new (storage) DummyPort();
    return dummy;
}

namespace {
void (*network_start)() = nullptr;
} // namespace

void ports_set_network_start(void (*start)()) {
    network_start = start;
}

int ports_init() {
    // Before the ports, the network task "net_init_task" (interface bring-up, then the
    // IPv4/IPv6 start-up).
    if (network_start) network_start();
    joblist_load();
    // Must come before the factory, which leaves slots without a kind untouched and relies on the
    // dummy being there.
    ports_clear();
    ports_create();
    return 1;
}

// Never returns null: a bad index or an unset entry gives the dummy, so callers use the result
// without a check.
PeripheralIO* port_active(int n) {
    if (!valid(n) || !active_ports[n]) return port_dummy();
    return active_ports[n];
}

int port_physical_kind(int n) {
    return object_kind(n);
}

// Only resets the tables. The objects are neither stopped nor freed, so whoever owns them must do
// that first.
void ports_clear() {
    for (int n = 0; n < PORT_SLOTS; ++n) {
        physical_ports[n] = active_ports[n] = port_dummy();
        channel_handles[n] = -1;
        port_states[n] = PortState{};
    }
    tbcp_reset();
}

// Fills both tables, so a new port serves its own slot until an engine is stacked on it.
void port_install(int n, PeripheralIO* port) {
    if (n < 0 || n >= PORT_SLOTS) return;
    physical_ports[n] = active_ports[n] = port ? port : port_dummy();
}

// Null goes back to the physical port. The physical table is left alone, so the port below a
// stacked engine stays reachable.
void port_set_active(int n, PeripheralIO* port) {
    if (n < 0 || n >= PORT_SLOTS) return;
    active_ports[n] = port ? port : physical_ports[n];
}

void ports_start() {
    for (int& handle : channel_handles)
        handle = -1;
    int count = port_count();
    // Two ports give 2, three or more give 3; with one port or none the value is left as it is.
    if (count > 1) port_configuration = count == 2 ? 2 : 3;
    port_object_hooks_set({object_kind, object_unit});
    if (task_find("portd") < 0) task_create(port_daemon_task, 1024, 0, 0, "portd");
}

void ports_stop() {
    int portd = task_find("portd");
    // Posted before the lock is taken: the daemon looks for the stop event right after it gets the
    // lock, so it ends instead of probing a port being shut down.
    if (portd >= 0) task_post(portd, EV_STOP);
    int held = port_table_lock_take();
    for (PeripheralIO* port : active_ports)
        if (is_real(port)) port->stop();
    // Follows the stops because it releases the USB printers, which the ports may still need while
    // stopping.
    usb_ports_shutdown();
    // The ports are stopped even when the lock was refused, but only a lock really taken is given
    // back.
    if (held) port_table_lock_release();
}

bool port_connected(int n) {
    return n >= 0 && n < PORT_SLOTS && port_active(n)->connected;
}

std::string port_model(int n) {
    return text_of(n, [](PeripheralIO* port) -> const char* { return port->model; });
}

std::string port_manufacturer(int n) {
    return text_of(n, [](PeripheralIO* port) -> const char* { return port->manufacturer; });
}

std::string port_command_set(int n) {
    return text_of(n, [](PeripheralIO* port) -> const char* { return port->command_set; });
}

std::string port_pjl_serial(int n) {
    return text_of(n, [](PeripheralIO* port) { return port->pjl_serial(); });
}

std::string port_device_id(int n) {
    if (n < 0 || n >= PORT_SLOTS) return {};
    char text[PeripheralIO::DEVICE_ID_SIZE];
    PortQuery query;
    query.text = text;
    query.capacity = sizeof text;
    // The buffer is not initialised, so it is read only after the query reports success.
    if (peripheral_query(port_active(n), 0, QUERY_DEVICE_ID, query) != 0) return {};
    return text;
}

uint16_t port_status_word(int n) {
    if (n < 0 || n >= PORT_SLOTS) return 0;
    uint32_t word = 0;
    PortQuery query;
    query.out = &word;
    // A port that does not answer is represented by the status word last stored for its slot.
    if (peripheral_query(port_active(n), 0, QUERY_STATUS_WORD, query) != 0)
        return port_states[n].status_word;
    return uint16_t(word);
}

NetSocket* port_data_socket(int n) {
    if (n < 0 || n >= PORT_SLOTS) return nullptr;
    NetSocket* socket = nullptr;
    PortQuery query;
    query.out = &socket;
    if (peripheral_query(port_active(n), 0, QUERY_DATA_SOCKET, query) != 0) return nullptr;
    return socket;
}

int port_can_write(int n) {
    if (n < 0 || n >= PORT_SLOTS) return 0;
    return port_active(n)->ready_check(HANDLE_WRITE, 0);
}

// A result of 0 means nothing was accepted and the block still belongs to the caller, who can
// offer it again. With the TBCP flag set, a quoted copy is sent in place of the block.
int port_write(int n, DataBlock* block) {
    if (!valid(n)) return 0;
    PeripheralIO* port = port_active(n);
    if (!(port_states[n].flags & PORT_FLAG_TBCP)) return port->write(channel_handles[n], block, 0);
    DataBlock copy = tbcp_quote(*block);
    if (!copy.data) return 0;
    int result = port->write(channel_handles[n], &copy, 0);
    // Exactly one of the two blocks is released here: the original once the port has taken the
    // copy, or the copy when the port refused it.
    if (result)
        data_block_release(block);
    else
        data_block_release(&copy);
    return result;
}

int port_open_channel(int n) {
    if (!valid(n)) return 0;
    int handle = port_active(n)->open_for_print();
    // Zero and negative handles both mean failure and are stored as -1.
    channel_handles[n] = handle > 0 ? handle : -1;
    if (handle <= 0) return 0;
    // Drops data still unread from before, so the new job does not take it for its own printer's
    // answer.
    port_backchannel_flush(n);
    return 1;
}

int port_close_channel(int n) {
    if (!valid(n)) return 1;
    port_active(n)->close_channel(channel_handles[n]);
    channel_handles[n] = -1;
    return 1;
}

int port_backchannel_take(int n, DataBlock* block) {
    return valid(n) ? port_active(n)->backchannel_take(block) : 0;
}

void port_backchannel_release(int n, const DataBlock* block) {
    if (valid(n)) port_active(n)->backchannel_release(block);
}

// Every block taken must be given back before the next one is taken. A bad index yields no block,
// so the loop ends at once.
void port_backchannel_flush(int n) {
    DataBlock block;
    while (port_backchannel_take(n, &block))
        port_backchannel_release(n, &block);
}

uint32_t port_rx_pending_bits(int n, uint32_t mask) {
    if (n < 0 || n >= PORT_SLOTS) return 0;
    return port_active(n)->rx_ring.unread() > 0 ? EV_SOCKET_READABLE & mask : 0;
}

// Does nothing for a slot without an owner. An owner without a job, or whose job is no longer
// found, is still woken.
void port_job_abort(int n) {
    if (!valid(n)) return;
    const PortState& row = port_states[n];
    if (row.owner_task < 0) return;
    if (PrintJob* job = row.job_id >= 0 ? job_find(row.job_id) : nullptr) job_abort(job);
    // A task that drops its own data knows already; a cancel left pending would end its
    // next wait.
    if (row.owner_task != task_current()) task_post(row.owner_task, EV_PORT_DATA | EV_CANCEL);
}

void ports_service() {
    for (int n = 0; n < port_count(); ++n)
        port_active(n)->poll();
}

// Matches EPSON anywhere in the manufacturer's name, in capitals only; the lowest matching slot
// wins.
int epson_port_find() {
    for (int n = 0; n < port_count(); ++n)
        if (strstr(port_active(n)->manufacturer, "EPSON")) return n;
    return -1;
}

int port_type_code(int n) {
    return port_kind_code(n);
}

int port_no_text(int) {
    return 0;
}

int port_table_lock_take() {
    return lock_take(&port_table_lock, 0);
}

// Call it only after a successful take, since an extra release could let two tasks hold the lock
// together.
void port_table_lock_release() {
    sem_release(&port_table_lock);
}

// Waits at most 100 ticks; the SNMP routes answer a refusal with noSuchName, so the agent uses its
// own values instead of hanging.
int snmp_bridge_lock_take() {
    return lock_take(&snmp_bridge_lock, 100);
}

void snmp_bridge_lock_release() {
    sem_release(&snmp_bridge_lock);
}
