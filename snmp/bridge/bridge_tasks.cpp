// The bridge tasks "QAMP SNMPD" and "qamp_trapd", one pair per printer port with 1284.4.
#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/task.h"
#include "net/snmp/ber.h"
#include "printer/port/peripheral_io.h"
#include "printer/port/ports.h"
#include "printer/printer_snmp/channel_exchange.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/bridge/snmp_bridge_link.h"

#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr int BRIDGE_STACK = 2048;
constexpr int32_t LINK_POLL = 100;
constexpr int CHANNEL_MODE = 3;
constexpr const char* SNMPD_NAME = "QAMP SNMPD";
constexpr const char* TRAPD_NAME = "qamp_trapd";

int snmpd_tasks[PP_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};
int trapd_tasks[PP_COUNT] = {-1, -1, -1, -1, -1, -1, -1, -1};

bool port_present(int port) {
    return port_active(port) != port_dummy();
}

// Waits until the port's printer is connected and offers its SNMP channels: the port object,
// or nullptr when the task is to end (no port object, or a port that carries SNMP itself).
PeripheralIO* wait_for_link(int port) {
    for (;;) {
        PeripheralIO* printer = port_active(port);
        if (!port_present(port)) return nullptr;
        if (printer->kind == PORT_OBJECT_TYPE_B) return nullptr;
        if (printer->has_snmp_channels()) break;
        task_wait(0, LINK_POLL);
    }
    // What was sent to this task before the link came belongs to no session.
    task_poll_events(~0u);
    DataBlock stale;
    while (task_queue_get(&stale))
        data_block_release(&stale);
    for (;;) {
        if (!port_present(port)) return nullptr;
        PeripheralIO* printer = port_active(port);
        // The link's keep-alive is the port daemon's: on a 1284.4 engine it is a command
        // exchange, which another task must not run beside it.
        if (printer->connected && printer->has_snmp_channels()) return printer;
        task_wait(0, LINK_POLL);
    }
}

// A task that ends its session starts again for the same port while the port is there and
// 1284.4 is on; after a channel that did not open it waits first.
[[noreturn]] void restart(int port, TaskBody body, const char* name, int* ids, bool failed) {
    if (failed) task_wait(0, LINK_POLL);
    ids[port] = -1;
    if (port_present(port) && param_block.pp[port].ieee1284_4)
        ids[port] = task_create(body, BRIDGE_STACK, port, 0, name);
    task_exit();
}

// The reply to the printer's request: GetResponse with the response varbinds.
int reply_build(const SnmpRequest& request, uint8_t* out) {
    const uint8_t* end = out + BRIDGE_BUFFER;
    int length = 0;
    for (int32_t field :
         {request.request_id, int32_t(request.error_status), int32_t(request.error_index)}) {
        int written = ber_int_encode(out + length, end, SNMP_INTEGER, uint32_t(field));
        if (!written) return 0;
        length += written;
    }
    if (end - (out + length) < request.varbind_length) return 0;
    memcpy(out + length, request.message, size_t(request.varbind_length));
    return ber_tlv_wrap(out, end, SNMP_RESPONSE, uint32_t(length + request.varbind_length));
}

bool write_reply(PeripheralIO* printer, int handle, const uint8_t* bytes, int length) {
    DataBlock block;
    if (!data_block_alloc(&block, length)) return false;
    memcpy(block.data, bytes, size_t(length));
    block.length = length;
    if (printer->write(handle, &block, PRINTER_SNMP_WAIT) == 1) return true;
    data_block_release(&block);
    return false;
}

// One session on the printer's channel: each complete message goes to take (with the
// channel's handle) until the port goes, loses its SNMP channels or the read fails. False
// when the channel did not open.
template <typename Take>
bool channel_session(int port, PeripheralIO* printer, int channel, Take take) {
    std::unique_ptr<BridgeReader> reader(new (std::nothrow) BridgeReader);
    int handle = reader ? printer->open_channel(CHANNEL_MODE, channel) : -1;
    if (handle <= 0) return false;
    while (port_active(port) == printer) {
        task_wait(0, 1);
        if (!printer->has_snmp_channels()) break;
        int length = bridge_read_message(printer, handle, reader.get());
        if (length < 0) break;
        if (length > 0) take(handle, reader->buffer, length);
    }
    if (port_active(port) == printer) printer->close_channel(handle);
    return true;
}

} // namespace

void qamp_snmpd_task(intptr_t port_argument, intptr_t) {
    int port = int(port_argument);
    if (port < 0 || port >= PP_COUNT) task_exit();
    PeripheralIO* printer = wait_for_link(port);
    if (!printer) task_exit();
    bool opened = false;
    {
        std::unique_ptr<uint8_t[]> reply(new (std::nothrow) uint8_t[BRIDGE_BUFFER]);
        std::unique_ptr<SnmpRequest> request(new (std::nothrow) SnmpRequest);
        if (reply && request)
            opened = channel_session(
                port, printer, BRIDGE_SNMP_CHANNEL, [&](int handle, uint8_t* message, int length) {
                    // A bare PDU: no SEQUENCE, version or community.
                    request->received.data = message;
                    request->received.length = length;
                    request->transport = transport_printer;
                    request->socket = nullptr;
                    request->port = port;
                    snmp_shutdown_mode = SHUTDOWN_NONE;
                    if (snmp_pdu(request.get()) != 1) return;
                    int reply_length = reply_build(*request, reply.get());
                    if (reply_length) write_reply(printer, handle, reply.get(), reply_length);
                    shutdown_request(snmp_shutdown_mode);
                });
    }
    restart(port, qamp_snmpd_task, SNMPD_NAME, snmpd_tasks, !opened);
}

void qamp_trapd_task(intptr_t port_argument, intptr_t) {
    int port = int(port_argument);
    if (port < 0 || port >= PP_COUNT) task_exit();
    PeripheralIO* printer = wait_for_link(port);
    if (!printer) task_exit();
    alert_table_sync(port);
    if (port_active(port) != printer) task_exit();
    counter_table_sync(port);
    if (port_active(port) != printer) task_exit();
    bool opened = channel_session(
        port, printer, BRIDGE_TRAP_CHANNEL,
        [port](int, uint8_t* message, int length) { printer_trap_forward(port, message, length); });
    restart(port, qamp_trapd_task, TRAPD_NAME, trapd_tasks, !opened);
}

void bridge_tasks_start() {
    int ports = port_count();
    for (int i = 0; i < ports && i < PP_COUNT; ++i) {
        if (!param_block.pp[i].ieee1284_4) continue;
        trapd_tasks[i] = task_create(qamp_trapd_task, BRIDGE_STACK, i, 0, TRAPD_NAME);
        snmpd_tasks[i] = task_create(qamp_snmpd_task, BRIDGE_STACK, i, 0, SNMPD_NAME);
    }
}
