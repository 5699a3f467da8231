// The Type-B port's tasks: the set-up "epson_init" with the 1284.4 settings exchange, the
// print-channel grant "epson_open_print" and the trap reader "epson_trap".
#include "printer/typeb/typeb_port.h"

#include "board/epsb_io.h"
#include "core/events.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/shutdown.h"
#include "net/ip/ipv4_settings.h"
#include "net/socket/conn_manager.h"
#include "printer/pages/status_page.h"
#include "printer/port/ports.h"
#include "printer/typeb/typeb_snmp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr const char* MNCMD_DEVICE = "/dev/epsb/mncmd";
constexpr const char* OPCMD_DEVICE = "/dev/epsb/opcmd";
constexpr const char* CONTROL_DEVICE = "/dev/dot4/epsb/control";
constexpr const char* MIB_DEVICE = "/dev/dot4/epsb/mib";
constexpr const char* TRAP_DEVICE = "/dev/dot4/epsb/trap";
constexpr const char* PRINT_DEVICE = "/dev/dot4/epsb/print";
constexpr int MNCMD_TRIES = 120;
constexpr int CHANNEL_TRIES = 10;
constexpr int STATUS_CLEAR_TRIES = 30;
constexpr int32_t TRAP_WAIT = 1000;
constexpr int TRAP_READ = 512;
const uint8_t TRAP_ACK[] = {0xC2, 0x00};

// The printer's objects (1.3.6.1.4.1.1248.1.3.2.1 ...) and the device ID object.
SnmpOid card(std::initializer_list<uint32_t> tail) {
    SnmpOid oid = typeb_oid({1, 3, 6, 1, 4, 1, 1248, 1, 3, 2, 1});
    for (uint32_t arc : tail) {
        if (arc >= 128) oid.content[oid.length++] = uint8_t(0x80 | arc >> 7);
        oid.content[oid.length++] = uint8_t(arc & 0x7F);
    }
    return oid;
}

const SnmpOid DEVICE_ID_OID = typeb_oid({1, 3, 6, 1, 4, 1, 1248, 1, 2, 2, 1, 1, 1, 1, 1});

SnmpValue integer(int32_t number) {
    SnmpValue value;
    value.set_integer(SNMP_INTEGER, number);
    return value;
}

SnmpValue text(const char* bytes) {
    SnmpValue value;
    value.set_bytes(SNMP_OCTETS, bytes, int(strlen(bytes)));
    return value;
}

SnmpValue address(uint32_t network_order) {
    SnmpValue value;
    value.set_bytes(SNMP_IPADDRESS, &network_order, 4);
    return value;
}

bool same(const SnmpOid& a, const SnmpOid& b) {
    return a.length == b.length && memcmp(a.content, b.content, a.length) == 0;
}

uint32_t address_of(const SnmpValue& value) {
    uint32_t result = 0;
    if (value.length == 4) memcpy(&result, value.data, 4);
    return result;
}

} // namespace

void EpsonTypeBPort::init_task(intptr_t argument, intptr_t task_generation) {
    auto* port = reinterpret_cast<EpsonTypeBPort*>(argument);
    if (port->current(int32_t(task_generation))) port->setup();
    if (port->current(int32_t(task_generation))) port->setup_running = 0;
    task_exit();
}

void EpsonTypeBPort::setup() {
    int32_t my_generation = generation;
    if (task_wait(EV_CANCEL, 100) & EV_CANCEL) return;
    if (open_device(&mncmd_socket, MNCMD_DEVICE, O_RDWR | O_NONBLOCK, MNCMD_TRIES) < 0) return;
    int control = 0;
    driver_request(board::EPSB_CONTROL_READ, 0, &control);
    driver_request(board::EPSB_REQUEST_E, 0);
    watch(&mncmd_socket, true, false);
    if (open_device(&opcmd_socket, OPCMD_DEVICE, O_RDWR | O_NONBLOCK, 1) < 0) return;
    driver_request(board::EPSB_CONTROL_READ, 0, &control);
    bool control_set_now = !(control & 0x80);
    if (control_set_now) driver_request(board::EPSB_CONTROL_WRITE, control | 0x80);

    uint8_t answer[TYPEB_INFO_SIZE];
    int length = 0;
    int status = opcmd(3, answer, TYPEB_INFO_SIZE - 1, &length);
    if (status < 0 || !current(my_generation)) return;
    task_wait(EV_CANCEL, 50);
    if (!current(my_generation)) return;
    if (status >= 0xE0) {
        mode = TYPEB_MODE_PLAIN;
        ready = 1;
        connected = 1;
        opcmd(6, nullptr, 0, &length);
        return;
    }
    memcpy(info, answer, size_t(length));
    info[length] = '\0';
    if (strstr(info, "d4") || strstr(info, "D4")) {
        setup_dot4(control_set_now);
        return;
    }
    mode = TYPEB_MODE_ID;
    ready = 1;
    connected = 1;
    for (uint8_t command : {17, 11, 7})
        if (opcmd(command, nullptr, 0, &length) < 0) task_wait(EV_CANCEL, 100);
    static const uint8_t DEVICE_ID_REQUEST[] = {0, 0, 0};
    uint8_t id[TYPEB_REPLY_PAYLOAD];
    int id_length = command_channel(DEVICE_ID_REQUEST, 3, id, sizeof id);
    if (id_length > 5) {
        device_id_set(reinterpret_cast<char*>(id) + 5, size_t(id_length - 5));
        scan_device_id();
    }
    static const uint8_t STATUS_REQUEST[] = {1, 0, 0};
    command_channel(STATUS_REQUEST, 3, id, sizeof id);
    status_refreshed = ticks_now();
    for (uint8_t command : {7, 6, 12}) opcmd(command, nullptr, 0, &length);
    if (!strstr(info, "SPD0fast")) driver_request(board::EPSB_SLOW_MODE, 0);
}

void EpsonTypeBPort::setup_dot4(bool control_set_now) {
    int32_t my_generation = generation;
    if (control_set_now)
        for (int wait = 0; wait < 5 && current(my_generation); ++wait) task_wait(EV_CANCEL, 100);
    mode = TYPEB_MODE_DOT4;
    for (int tries = 0; tries < STATUS_CLEAR_TRIES && current(my_generation); ++tries) {
        int status = 0;
        driver_request(board::EPSB_STATUS_READ, 0, &status);
        if (!(status & 1)) break;
        driver_request(board::EPSB_STATUS_CLEAR, 0);
        if (task_wait(EV_CANCEL, 100) & EV_CANCEL) return;
    }
    if (!current(my_generation)) return;
    if (open_device(&control_socket, CONTROL_DEVICE, O_RDWR | O_NONBLOCK, CHANNEL_TRIES) < 0) return;
    watch(&control_socket, true, false);
    if (open_device(&mib_socket, MIB_DEVICE, O_RDWR | O_NONBLOCK, CHANNEL_TRIES) < 0) return;
    if (open_device(&trap_socket, TRAP_DEVICE, O_RDWR | O_NONBLOCK, CHANNEL_TRIES) < 0) return;
    board::epsb_io().write(trap_socket.fd, TRAP_ACK, sizeof TRAP_ACK);
    watch(&trap_socket, true, false);
    connected = 1;
    if (task_create(trap_task, TYPEB_TASK_STACK, reinterpret_cast<intptr_t>(this), generation,
                    "epson_trap") < 0) {
        // Without its trap reader the port never gets the print channel.
        shutdown_request(SHUTDOWN_RESTART);
        return;
    }
    settings_exchange();
}

void EpsonTypeBPort::settings_exchange() {
    SnmpOid oid = card({3, 1, 0});
    SnmpValue value;
    mib_get(&oid, &value);
    oid = DEVICE_ID_OID;
    if (mib_get(&oid, &value) == 0 && !snmp_is_integer_type(value.type)) {
        device_id_set(reinterpret_cast<char*>(value.data),
                      strnlen(reinterpret_cast<char*>(value.data), size_t(value.length)));
        scan_device_id();
    }
    for (uint32_t arc : {2u, 3u}) {
        oid = card({3, arc, 0});
        mib_get(&oid, &value);
    }
    oid = card({5, 1, 1, 0});
    if (mib_get(&oid, &value) == 0) {
        mib_set(card({5, 1, 1, 0}), integer(1));
        mib_set(card({5, 1, 2, 0}), integer(2));
        mib_set(card({5, 1, 3, 0}), address(param_block.ip_addr));
        mib_set(card({5, 1, 4, 0}), address(param_block.ip_mask));
        mib_set(card({5, 1, 5, 0}), address(param_block.ip_gate));
        bool dynamic = param_block.ip_dhcp || param_block.ip_bootp || param_block.ip_zconf;
        mib_set(card({5, 1, 2, 0}), integer(dynamic ? 2 : 1));
        mib_set(card({5, 5, 1, 0}), integer(1));
    }
    char version[16];
    snprintf(version, sizeof version, "HW:%02d.%02d", 2, 2);
    mib_set(card({4, 2, 0}), text(version));
    snprintf(version, sizeof version, "HW:%02d.%02d", 1, 1);
    mib_set(card({4, 3, 0}), text(version));
    mib_set(card({4, 1, 0}), text("ORV-EPSON"));
    mib_set(card({5, 6, 1, 0}), integer(1));
    write_state = TYPEB_WRITE_GRANTING;
    ready = 1;
}

void EpsonTypeBPort::grant_task(intptr_t argument, intptr_t task_generation) {
    auto* port = reinterpret_cast<EpsonTypeBPort*>(argument);
    const SnmpOid request = card({2, 1, 0});
    for (;;) {
        if (!port->current(int32_t(task_generation))) task_exit();
        port->granted = 0;
        port->write_state = TYPEB_WRITE_GRANTING;
        port->grant_waiter = task_current();
        if (port->mib_set(request, integer(1)) != 0) break;
        task_wait(EV_TYPEB | EV_CANCEL, 100);
        if (!port->current(int32_t(task_generation))) task_exit();
        if (port->write_state != TYPEB_WRITE_GRANTING) break; // the channel was closed
        if (port->granted) {
            int fd = board::epsb_io().open(PRINT_DEVICE, O_RDWR | O_NONBLOCK);
            if (fd < 0) break;
            int value = 1;
            board::epsb_io().ioctl(fd, board::EPSB_DOT4_PRINT_MODE, &value);
            bool binary = port_states[port->port_index].flags & PORT_FLAG_EPSON_BINARY;
            const uint8_t lead[] = {0x05, uint8_t(binary ? 0x03 : 0x01)};
            board::epsb_io().write(fd, lead, sizeof lead);
            board::epsb_io().fsync(fd);
            value = 0;
            board::epsb_io().ioctl(fd, board::EPSB_DOT4_PRINT_MODE, &value);
            port->data_socket.fd = fd;
            port->data_socket.callback = typeb_socket_event;
            port->data_socket.callback_data = port;
            manager_link(&port->data_socket);
            port->watch(&port->data_socket, true, true);
            port->write_state = TYPEB_WRITE_OPEN;
            if (port->owner_task >= 0) task_post(port->owner_task, EV_PORT_DATA);
            break;
        }
        if (port->mib_set(request, integer(0)) != 0) break;
        if (task_wait(EV_CANCEL, 100) & EV_CANCEL) break;
    }
    if (port->current(int32_t(task_generation))) port->grant_waiter = -1;
    task_exit();
}

void EpsonTypeBPort::trap_task(intptr_t argument, intptr_t task_generation) {
    auto* port = reinterpret_cast<EpsonTypeBPort*>(argument);
    port->trap_task_id = task_current();
    for (;;) {
        if (!port->current(int32_t(task_generation))) task_exit();
        port->ready_mask &= ~0x2u;
        port->watch(&port->trap_socket, true, false);
        task_wait(EV_TYPEB | EV_CANCEL, TRAP_WAIT);
        if (!port->current(int32_t(task_generation))) task_exit();
        if (!(port->ready_mask & 0x2)) continue;
        port->trap_act();
    }
}

void EpsonTypeBPort::trap_act() {
    uint8_t bytes[TRAP_READ];
    ssize_t count = board::epsb_io().read(trap_socket.fd, bytes, sizeof bytes);
    if (count < 0) {
        if (errno == EAGAIN) return;
        fprintf(stderr, "EPSON Type-B: the trap channel failed: %m\n");
        watch(&trap_socket, false, false);
        shutdown_request(SHUTDOWN_RESTART);
        return;
    }
    static TypeBTrap trap; // large: kept off the task's stack
    if (typeb_trap_decode(bytes, int(count), &trap)) {
        static const SnmpOid PANEL = card({5});
        if (same(trap.enterprise, PANEL) && trap.generic == 6 && trap.specific == 5)
            task_create(statuspage_print_task, PAGE_TASK_STACK, -1, PAGE_MODE_STATUS, "SPg3");
        for (int n = 0; n < trap.count; ++n) {
            const SnmpOid& oid = trap.oids[n];
            const SnmpValue& value = trap.values[n];
            if (same(oid, card({2, 2}))) {
                granted = 1;
                if (grant_waiter >= 0) task_post(grant_waiter, EV_TYPEB);
            } else if (same(oid, card({5, 1, 3, 0})) && address_of(value) &&
                       address_of(value) != param_block.ip_addr) {
                ip_setaddr(address_of(value), 1, IP_SET_BY_PANEL);
            } else if (same(oid, card({5, 1, 4, 0})) && address_of(value) != param_block.ip_mask) {
                ip_setmask(address_of(value), 1);
            } else if (same(oid, card({5, 1, 5, 0})) && address_of(value) != param_block.ip_gate) {
                ip_setgate(address_of(value), 1);
            } else if (same(oid, card({5, 1, 2, 0})) && snmp_is_integer_type(value.type)) {
                const char* setting = value.integer() == 1 ? "off" : value.integer() == 2 ? "on" : nullptr;
                if (setting)
                    for (const char* name : {"ip_dhcp", "ip_zconf", "ip_bootp"}) params_set(name, setting);
            }
        }
    }
    board::epsb_io().write(trap_socket.fd, TRAP_ACK, sizeof TRAP_ACK);
}
