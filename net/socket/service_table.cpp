/*
 * Registers the daemon's services as entries in the connection manager's list and opens sockets
 * for them. service_bodies_set must come before services_register_daemon, since a service without
 * a body is skipped. Registration opens nothing; service_open does that later for one entry. A TCP
 * service gets a listener watched for readability, while a datagram service gets its socket and
 * the task that owns it together.
 */
#include "net/socket/service_table.h"

#include "net/socket/conn_manager.h"
#include "net/socket/datagram.h"
#include "net/socket/net_state.h"
#include "net/socket/service_settings.h"

#include <new>

namespace {

// All null until service_bodies_set is called.
ServiceBodies bodies;

constexpr int ENPC_PORT = 3289;

ServiceEntry* append(const char* name, int port, int type, int maximum, TaskBody body,
                     intptr_t argument, int stack_units) {
    if (!body) return nullptr; // the service's code is not part of this build
    return service_add(name, port, type, maximum, body, argument, stack_units);
}

void open_tcp(ServiceEntry* entry) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return;
    // Stored in the entry, so it stays AF_INET6 there even when sock_create falls back to IPv4 for
    // the socket.
    if (net_ipv6_enabled())
        entry->family = AF_INET6; // one dual-stack listener serves IPv4 peers as mapped ones
    if (!sock_create(socket, entry->family, SOCK_STREAM, 0) || !sock_reuseaddr(socket) ||
        !sock_bind(socket, entry->port, BindAddress::Any, nullptr) ||
        !sock_listen(socket, entry->backlog)) {
        // Deleting the object also closes a descriptor that was already open; the service then
        // stays without a listener.
        delete socket;
        return;
    }
    manager_link(socket);
    // No task is made here and the listener's owner stays -1.
    set_readfds(&conn_manager, socket->fd);
}

void open_udp(ServiceEntry* entry) {
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return;
    // ENPC answers on the device's own address (and over IPv6 when that is on); every other
    // datagram service on every address.
    bool enpc = entry->port == ENPC_PORT;
    if (enpc && net_ipv6_enabled()) entry->family = AF_INET6;
    BindAddress address = enpc ? BindAddress::Own : BindAddress::Any;
    if (!sock_create(socket, entry->family, SOCK_DGRAM, 0) || !sock_reuseaddr(socket) ||
        !udp_bind(socket, entry->port, nullptr, DontRoute::No, address) ||
        !sock_set_nonblock(socket)) {
        delete socket;
        return;
    }
    // The task gets the socket as its first argument and the entry's own argument as its second.
    int id = task_create(entry->body, entry->stack_units, reinterpret_cast<intptr_t>(socket),
                         entry->argument, entry->name);
    if (id < 0) {
        delete socket;
        return;
    }
    // The owner is set before the object is linked, so the manager never finds it in its list
    // without a task to post to.
    socket->owner = id;
    manager_link(socket);
}

} // namespace

ServiceEntry* service_add(const char* name, int port, int type, int maximum, TaskBody body,
                          intptr_t argument, int stack_units) {
    auto* entry = new (std::nothrow) ServiceEntry;
    if (!entry) return nullptr;
    entry->name = name;
    entry->port = port;
    entry->family = AF_INET;
    entry->type = type;
    entry->body = body;
    entry->argument = argument;
    entry->stack_units = stack_units;
    bool stream = type == SOCK_STREAM;
    // The connection limit and the backlog have a meaning only for streams; for datagram services
    // both are 0, whatever the caller passed.
    entry->maximum = stream ? maximum : 0;
    entry->backlog = stream ? SERVICE_CONNECTIONS : 0;
    list_append(&conn_manager.services, &entry->link);
    return entry;
}

void service_bodies_set(const ServiceBodies& new_bodies) {
    bodies = new_bodies;
}

// Each call appends a full set of entries, so a second call would register the services twice.
void services_register_daemon() {
    ServiceSettings settings = service_settings();
    constexpr int TCP = SOCK_STREAM;
    constexpr int N = SERVICE_CONNECTIONS;
    // Ports 21 and 990 run the same body; the argument, -1 or 1, tells it which service it is.
    append("ftpd", 21, TCP, N, bodies.ftp, -1, 4096);
    append("ftpsd", 990, TCP, N, bodies.ftp, 1, 4096);
    append("lpd", 515, TCP, N, bodies.lpd, 0, 4096);
    if (settings.http) {
        append("httpd", settings.http_port, TCP, N, bodies.httpd, 0, 3072);
        append("httpsd", settings.https_port, TCP, N, bodies.httpsd, 0, 3072);
    }
    append("ippd", 631, TCP, N, bodies.ipp, 0, 2048);
    // The argument is the printer's index from 0 to 7, and each port takes one connection at a
    // time: if only raw_ports[2] is 9100, one entry is made, with argument 2. The backlog is still
    // SERVICE_CONNECTIONS.
    for (int printer = 0; printer < LOGICAL_PRINTERS; ++printer)
        if (settings.raw_ports[printer] != 0)
            append("tcpd", settings.raw_ports[printer], TCP, 1, bodies.raw_port, printer, 2048);
    if (settings.thinprint_port != 0)
        append("thinprint", settings.thinprint_port, TCP, N, bodies.thinprint, 0, 2048);
    if (settings.enpc) append("Enpc", ENPC_PORT, SOCK_DGRAM, 0, bodies.enpc, 0, 1024);
    append("snmpd", 161, SOCK_DGRAM, 0, bodies.snmp, 0, 2048);
}

// Failure is not reported: the opener deletes its socket and returns, and the entry stays in the
// list.
void service_open(ServiceEntry* entry) {
    if (entry->type == SOCK_STREAM)
        open_tcp(entry);
    else
        open_udp(entry);
}
