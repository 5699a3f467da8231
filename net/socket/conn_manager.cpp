/*
 * Runs the program's network sockets from one select() loop and hands events to callbacks or
 * tasks. Poll copies the registered descriptor bits into select's sets, waits, and looks up each
 * ready descriptor in the socket list. A readable listener without callback or owner leads to
 * conn_accept, which starts a task for the new connection and counts it against its service. The
 * socket list, the service list and the two bitmaps all live in the global conn_manager, and the
 * services open during a poll once the network is up.
 */
#include "net/socket/conn_manager.h"

#include "core/html_text.h"
#include "core/task.h"
#include "core/text_writer.h"
#include "net/socket/net_state.h"
#include "net/socket/peer_check.h"
#include "net/socket/service_table.h"

#include <fcntl.h>
#include <sys/select.h>

#include <cerrno>
#include <cstdio>
#include <new>

// Initialised before any dynamic initialiser runs, so code in other static constructors cannot
// meet it unconstructed.
constinit ConnManager conn_manager;

namespace {

// Both hooks are optional and are tested before each call.
ConnManagerHooks manager_hooks;

NetSocket* socket_of(Node* node) {
    return static_cast<SocketLink*>(node)->socket;
}

// The node is a member inside the entry, so the entry is found by stepping back over the member's
// offset. It must be a node of the services list and never the list head, which has no entry
// around it.
ServiceEntry* service_of(Node* node) {
    return reinterpret_cast<ServiceEntry*>(reinterpret_cast<char*>(node) -
                                           offsetof(ServiceEntry, link));
}

// A negative maximum means no limit, while a maximum of 0 admits nobody.
bool has_room(const ServiceEntry* entry) {
    return entry->maximum < 0 || entry->live < entry->maximum;
}

// The first service on the port that may take one more connection.
ServiceEntry* service_with_room(int port) {
    // Several entries may share a port. When the first has 2 of 2 connections live, the next entry
    // on that port is tried, so list order sets the preference.
    Node* head = &conn_manager.services;
    for (Node* node = head->next; node != head; node = node->next) {
        ServiceEntry* entry = service_of(node);
        if (entry->port == port && has_room(entry)) return entry;
    }
    return nullptr;
}

// A descriptor closed behind the manager's back makes every select() fail with EBADF, and
// then nothing would be served any more: drop such descriptors from the sets.
void drop_closed_descriptors() {
    for (int fd = 0; fd < conn_manager.bound; ++fd) {
        if (!conn_manager.in_read(fd) && !conn_manager.in_write(fd)) continue;
        // Only EBADF proves that the descriptor is gone; one that fails for another reason stays
        // registered.
        if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
        fprintf(stderr, "%s: descriptor %d closed while registered\n", "poll", fd);
        clr_readfds(&conn_manager, fd);
        clr_writefds(&conn_manager, fd);
    }
}

void dispatch_readable(int fd) {
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head;) {
        // The successor is read before the callback runs, because the callback may remove and
        // delete its own socket.
        Node* next = node->next;
        NetSocket* socket = socket_of(node);
        if (socket->fd == fd) {
            // Without a callback the owning task is woken, or an unowned listener accepts, and the
            // search ends there. After a callback the walk goes on, so further records with the
            // same descriptor are served too.
            if (!socket->callback) {
                if (socket->owner >= 0)
                    task_post(socket->owner, EV_SOCKET);
                else if (socket->listening)
                    conn_manager.conn_accept(socket);
                return;
            }
            socket->callback(fd, 1, socket->callback_data);
        }
        node = next;
    }
}

// Differs from the readable case in that the walk goes on after every match. A socket with neither
// callback nor owner has nobody to tell, so the event is only logged.
void dispatch_writable(int fd, int uncounted) {
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head;) {
        Node* next = node->next;
        NetSocket* socket = socket_of(node);
        if (socket->fd == fd) {
            if (socket->callback)
                socket->callback(fd, 0, socket->callback_data);
            else if (socket->owner >= 0)
                task_post(socket->owner, EV_SOCKET);
            else
                fprintf(stderr, "%s:%d %p illegal call TCP_OK n:%d fd:%d?!\n", "poll", 776,
                        static_cast<void*>(socket), uncounted, fd);
        }
        node = next;
    }
}

} // namespace

void conn_manager_init() {
    conn_manager.bound = 0;
    for (uint32_t& word : conn_manager.read)
        word = 0;
    for (uint32_t& word : conn_manager.write)
        word = 0;
    // Socket records are just taken off the list, neither closed nor deleted, whereas the service
    // entries below are freed here.
    Node* sockets = &conn_manager.sockets;
    while (sockets->next != sockets)
        sockets->next->unlink();
    Node* services = &conn_manager.services;
    while (services->next != services) {
        ServiceEntry* entry = service_of(services->next);
        entry->link.unlink();
        delete entry;
    }
    // Makes the next poll register and open the services again.
    conn_manager.services_set_up = false;
}

void ConnManager::poll(int timeout_ms) {
    // Tried on every poll until it succeeds, and before the test of bound, since a first poll has
    // no descriptors yet.
    if (!services_set_up) services_setup();
    // With no descriptors but a positive timeout, select still runs and serves as a plain sleep.
    if (bound == 0 && timeout_ms <= 0) return;
    fd_set readable;
    fd_set writable;
    FD_ZERO(&readable);
    FD_ZERO(&writable);
    // Fresh sets are needed on each call because select overwrites them with its result.
    for (int fd = 0; fd < bound; ++fd) {
        if (in_read(fd)) FD_SET(fd, &readable);
        if (in_write(fd)) FD_SET(fd, &writable);
    }
    // A listener whose services are all full stays readable until a connection ends; left
    // in the set it would turn the wait into a busy loop.
    Node* head = &sockets;
    for (Node* node = head->next; node != head; node = node->next) {
        NetSocket* socket = socket_of(node);
        // Only listeners that would reach conn_accept are held back; those with a callback or an
        // owner stay in the set. The registered bit itself is not touched, so the listener returns
        // as soon as a service has room.
        if (socket->listening && !socket->callback && socket->owner < 0 && socket->fd >= 0 &&
            socket->fd < bound && !service_with_room(socket->port))
            FD_CLR(socket->fd, &readable);
    }
    // 2500 ms becomes 2 seconds and 500000 microseconds.
    timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int ready = select(bound, &readable, &writable, nullptr, &timeout);
    if (ready < 0) {
        // Other failures, such as an interrupting signal, need no repair, and the next poll simply
        // tries again. The sets are undefined after an error, so nothing is dispatched.
        if (errno == EBADF) drop_closed_descriptors();
        return;
    }
    // Callbacks and accepts can change bound during the loop, but the result sets cover only the
    // descriptors select was given.
    int limit = bound;
    // Ready counts set bits, not descriptors: one that is both readable and writable takes two
    // off. The scan ends once all are accounted for.
    for (int fd = 0; ready > 0 && fd < limit; ++fd) {
        if (FD_ISSET(fd, &readable)) {
            dispatch_readable(fd);
            --ready;
        }
        if (FD_ISSET(fd, &writable)) {
            dispatch_writable(fd, ready);
            --ready;
        }
    }
}

void ConnManager::services_setup() {
    // Until the interface is up and has an IPv4 address nothing is marked as done, so the attempt
    // is repeated later.
    if (services_set_up || !net_interface_up() || net_own_ipv4() == 0) return;
    // The hook runs before any service is opened, so no listener is active ahead of it.
    if (manager_hooks.filter_setup) manager_hooks.filter_setup();
    services_register_daemon();
    Node* head = &services;
    for (Node* node = head->next; node != head; node = node->next)
        service_open(service_of(node));
    services_set_up = true;
}

void ConnManager::conn_accept(NetSocket* listener) {
    // The entry is looked up again here because poll's check only shaped the wait, and an earlier
    // accept in the same round may have taken the last place.
    ServiceEntry* entry = service_with_room(listener->port);
    if (!entry || entry->type != SOCK_STREAM ||
        (entry->family != AF_INET && entry->family != AF_INET6))
        return;
    auto* socket = new (std::nothrow) ConnSocket;
    if (!socket) return;
    if (!sock_accept(socket, listener->fd) || !sock_set_nonblock(socket)) {
        delete socket;
        return;
    }
    // While the access list is in force it covers every connection, also those the packet
    // filter does not see (IPv6) or could not be installed for.
    if (!peer_check_allows(&socket->remote.sa)) {
        fprintf(stderr, "conn_accept: %s refused by the access list\n",
                sock_ntop(&socket->remote.sa, WithPort::No));
        delete socket; // a reset
        return;
    }
    socket->port = listener->port;
    socket->last_activity = ticks_now();
    // The new task receives the socket pointer as an integer argument. If creation fails, the
    // socket still belongs to this function and is deleted here.
    int id = task_create(entry->body, entry->stack_units, reinterpret_cast<intptr_t>(socket),
                         entry->argument, entry->name);
    if (id < 0) {
        delete socket; // an accepted connection goes with a reset
        return;
    }
    // From here on a readable event without a callback is posted to this task.
    socket->owner = id;
    // Counted only once the task exists, so the failures above have nothing to undo. The task
    // layer is given the counter's address for this connection.
    ++entry->live;
    task_set_service(id, &entry->live);
    manager_link(socket);
}

void manager_link(NetSocket* socket) {
    list_append(&conn_manager.sockets, &socket->link);
}

// Takes the record off the list and nothing more; the descriptor stays open and its bits stay set.
void manager_unlink(NetSocket* socket) {
    socket->link.unlink();
}

void manager_clear_listener_fds() {
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head; node = node->next) {
        NetSocket* socket = socket_of(node);
        if (socket->listening && socket->fd >= 0) {
            // The listeners stay open and listed, but poll no longer watches them, so no new
            // connections are accepted through it.
            clr_readfds(&conn_manager, socket->fd);
            clr_writefds(&conn_manager, socket->fd);
        }
    }
}

void manager_close_all() {
    Node* head = &conn_manager.sockets;
    // The head is read afresh in each round, so the loop relies on the close, the reset or the
    // deletion taking the record off the list.
    while (head->next != head) {
        NetSocket* socket = socket_of(head->next);
        sock_close(socket, 0, 0);
        sock_reset(socket);
        delete socket;
    }
    // Runs after the last socket is gone, the reverse of the order in services_setup.
    if (manager_hooks.filter_delete) manager_hooks.filter_delete();
}

// A socket callback for tasks that need to tell the directions apart: with it they get separate
// readable and writable events, without it EV_SOCKET for both. The callback data must be the
// socket itself, and a socket without an owner is ignored.
void socket_event_to_task(int, int readable, void* data) {
    auto* socket = static_cast<NetSocket*>(data);
    if (!socket || socket->owner < 0) return;
    task_post(socket->owner, readable ? EV_SOCKET_READABLE : EV_SOCKET_WRITABLE);
}

int conn_status_page(char* buffer, size_t size, int mode) {
    if (mode != 2 || size == 0) return 0;
    TextWriter out(buffer, size);
    out.append("<HR><H3>Connection Status</H3>\n");
    out.append("<TABLE BORDER=\"0\" CELLPADDING=\"2\"><tbody valign=\"top\">\n");
    // Eleven widths for the eleven headings below; the closing 0 has no column of its own.
    static const int widths[] = {100, 50, 50, 50, 50, 100, 100, 100, 100, 50, 200, 0};
    char row[256];
    html_th_row(row, sizeof row, widths);
    out.append(row);
    out.append("<tr align=right><th>conn</th><th>port</th><th>pfamily</th><th>socktype</th>"
               "<th>sockfd</th><th>o_flags</th><th>remote</th><th>cb_function</th>"
               "<th>cb_data</th><th>state</th><th align=left>task</th></tr>\n");
    Node* head = &conn_manager.sockets;
    for (Node* node = head->next; node != head; node = node->next) {
        NetSocket* socket = socket_of(node);
        // The range is tested first, because a closed socket has a negative descriptor and would
        // index outside the bitmap.
        bool in_read =
            socket->fd >= 0 && socket->fd < FD_SET_BITS && conn_manager.in_read(socket->fd);
        bool in_write =
            socket->fd >= 0 && socket->fd < FD_SET_BITS && conn_manager.in_write(socket->fd);
        // The address is formatted only for the two IP families; a socket without a peer, such as
        // a listener, can show an empty cell.
        const char* remote =
            socket->remote.sa.sa_family == AF_INET || socket->remote.sa.sa_family == AF_INET6
                ? sock_ntop(&socket->remote.sa, WithPort::No)
                : "";
        // The letters after the descriptor show which sets it is registered in, and the state
        // column gives connected and then listening, so a plain listener reads 0 / 1.
        out.format("<tr align=right><td>%08x</td><td>%d</td><td>%d</td><td>%d</td><td>%d "
                   "%c%c</td><td>%08x</td><td>%s</td><td>%p</td><td>%p</td><td>%d / "
                   "%d</td><td align=left>%s (%d)</td></tr>\n",
                   unsigned(reinterpret_cast<uintptr_t>(socket)), socket->port, socket->family,
                   socket->type, socket->fd, in_read ? 'r' : '-', in_write ? 'w' : '-',
                   unsigned(socket->open_flags), remote, reinterpret_cast<void*>(socket->callback),
                   socket->callback_data, socket->connected ? 1 : 0, socket->listening ? 1 : 0,
                   task_name(socket->owner), socket->owner);
    }
    out.append("</tbody></TABLE>\n");
    return int(out.length());
}

// The hooks are copied, so the caller's structure may go away afterwards. They have to be set
// before the poll that opens the services, or the setup hook is missed.
void conn_manager_set_hooks(const ConnManagerHooks& new_hooks) {
    manager_hooks = new_hooks;
}
