// The connection manager: the one place where the print server waits on descriptors.
//
// It keeps the read and write descriptor sets, the list of registered socket objects and
// the table of network services. Once per main-loop pass its poll runs one select(): ready
// descriptors wake their owner tasks, call socket callbacks, or accept a connection into a
// new task of its service.
#pragma once

#include "core/fd_sets.h"
#include "core/node.h"
#include "net/socket/net_socket.h"

#include <cstddef>

struct ConnManager : FdSets {
    Node sockets;  // SocketLink of every registered NetSocket
    Node services; // ServiceEntry records (net/socket/service_table.h)
    bool services_set_up = false;

    constexpr ConnManager() : sockets(&sockets, &sockets), services(&services, &services) {}

    // One pass: sets the services up once their conditions hold, then one select() over the
    // sets that waits at most timeout_ms (0: just look), and dispatches what is ready.
    void poll(int timeout_ms);

    // Opens the service sockets once: returns at once until the interface is up and the
    // device has an IPv4 address, then opens every registered service (net/socket/service_table.h).
    void services_setup();

    // Accepts one pending connection of a listener into a new task of the first service on
    // its port that has room; leaves it queued when none has.
    void conn_accept(NetSocket* listener);
};

extern constinit ConnManager conn_manager;

// Empties the sets and both lists (freeing the service entries, leaving the sockets to
// their owners) and clears the services-set-up flag.
void conn_manager_init();

// Appends a socket at the tail of the socket list (a linked one is reported and relinked).
void manager_link(NetSocket* socket);
// Unlinks a socket when it is in the list.
void manager_unlink(NetSocket* socket);

// Takes every listening socket out of both sets, so no connection is accepted any more.
void manager_clear_listener_fds();

// Closes, resets and frees every registered socket, then deletes the packet-filter rules.
// Only at shutdown, when no task uses its socket any more.
void manager_close_all();

// The ready-made socket callback: posts EV_SOCKET_READABLE (readable) or
// EV_SOCKET_WRITABLE (writable) to the owner of the NetSocket given as data.
void socket_event_to_task(int fd, int readable, void* data);

// Writes the "Connection Status" table for mode 2 (HTML), bounded by size; other modes
// write nothing. Returns the length written.
int conn_status_page(char* buffer, size_t size, int mode);

// The packet-filter rules of the access list, which the manager installs before its services
// open and deletes in manager_close_all. Empty slots do nothing.
struct ConnManagerHooks {
    void (*filter_setup)() = nullptr;
    void (*filter_delete)() = nullptr;
};
void conn_manager_set_hooks(const ConnManagerHooks& hooks);
