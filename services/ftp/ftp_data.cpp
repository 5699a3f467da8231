/*
 * Turns the address arguments of clients into checked targets and takes a connection's single data
 * socket through its life. A parsed address passes through checked(), which compares hosts as raw
 * bytes, before a caller can hand it to data_prepare_active(). The passive path listens, replies
 * with the port and then blocks the task in wait_for_client(). Both paths end in
 * take_data_socket(), which sets connection->data and data_connected together. Each set-up begins
 * with data_close(), so a connection holds at most one data socket, and data_connect() tells a
 * transfer whether that socket is usable.
 */
#include "services/ftp/ftp_data.h"

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/socket/net_socket.h"
#include "net/socket/sock_io.h"
#include "services/ftp/ftp_connection.h"
#include "services/ftp/ftp_replies.h"

#include <arpa/inet.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// While the client has sent further commands, the control connection stays readable; its
// end is then looked for at this interval instead.
constexpr int32_t CONTROL_CHECK_TICKS = 50;
// Holds 63 characters and a NUL, an EPRT zone suffix included; ftp_parse_eprt() refuses a longer
// address instead of cutting it.
constexpr size_t ADDRESS_TEXT_SIZE = 64;

// The host part of an address in a form that compares: 4 bytes for IPv4 (also when mapped
// into IPv6), 16 for IPv6. 0 for other families.
size_t host_bytes(const sockaddr* address, uint8_t bytes[16]) {
    if (address->sa_family == AF_INET) {
        memcpy(bytes, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
        return 4;
    }
    if (address->sa_family != AF_INET6) return 0;
    const in6_addr& ipv6 = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&ipv6)) {
        memcpy(bytes, ipv6.s6_addr + 12, 4);
        return 4;
    }
    memcpy(bytes, ipv6.s6_addr, 16);
    return 16;
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// A decimal number of at most maximum at *p, advancing p; -1 when there is none or it is
// larger.
long decimal(const char*& p, long maximum) {
    if (!is_digit(*p)) return -1;
    long value = 0;
    while (is_digit(*p)) {
        value = value * 10 + (*p++ - '0');
        // Checked after each digit, so a long run of digits cannot overflow value: with maximum
        // 255, "999999" stops at 999. Leading zeros are accepted.
        if (value > maximum) return -1;
    }
    return value;
}

DataAddress checked(const sockaddr* peer, SockAddr* target) {
    // The parsers fill *target before this check, so a caller may use it only when the result is
    // Valid.
    if (!ftp_same_host(&target->sa, peer)) return DataAddress::Invalid;
    // A link-local peer is reached over the interface the control connection came in on.
    if (target->sa.sa_family == AF_INET6 && peer->sa_family == AF_INET6 &&
        IN6_IS_ADDR_LINKLOCAL(&target->in6.sin6_addr))
        target->in6.sin6_scope_id = reinterpret_cast<const sockaddr_in6*>(peer)->sin6_scope_id;
    return DataAddress::Valid;
}

// At the end of the connection FIONREAD reports 0 bytes, so a closed control connection counts as
// having none and stays watched. A failing ioctl is treated the same way.
bool control_has_bytes(const FtpConnection* connection) {
    int count = 0;
    return ioctl(connection->control.socket->fd, FIONREAD, &count) == 0 && count > 0;
}

// Takes one waiting connection of the listener: the connection when it comes from the
// control connection's peer; any other is closed at once (nullptr).
NetSocket* accept_one(FtpConnection* connection, NetSocket* listener, bool* accepted) {
    *accepted = false;
    auto* peer = new (std::nothrow) NetSocket;
    if (!peer) return nullptr;
    if (!sock_accept(peer, listener->fd)) {
        delete peer;
        return nullptr;
    }
    *accepted = true;
    // *accepted is already true here, which lets the caller tell a refused host (try again at
    // once) from nothing to accept (wait).
    if (ftp_same_host(&peer->remote.sa, &connection->control.socket->remote.sa)) return peer;
    fprintf(stderr, "ftp: data connection from %s refused: not the client\n",
            sock_ntop(&peer->remote.sa, WithPort::No));
    delete peer; // with a reset
    return nullptr;
}

// Waits for the client's data connection on the listener (see data_prepare_passive).
NetSocket* wait_for_client(FtpConnection* connection, NetSocket* listener) {
    int control_fd = connection->control.socket->fd;
    Tick deadline = tick_add(ticks_now(), FTP_PASSIVE_WAIT);
    for (;;) {
        bool accepted = false;
        // Accepting comes before the checks below, so a client that has already connected is taken
        // even if its control connection has closed since or the time is up.
        NetSocket* peer = accept_one(connection, listener, &accepted);
        if (peer) return peer;
        if (accepted) continue; // another host: look for the next one at once
        if (sock_peer_gone(control_fd)) return nullptr;
        // The unsigned subtraction stays right when the tick counter wraps: deadline 0x10 and now
        // 0xFFFFFFF0 give 32 ticks left. Recomputing it on each pass keeps early wake-ups from
        // extending the total wait.
        int32_t left = int32_t(uint32_t(deadline) - uint32_t(ticks_now()));
        if (left <= 0) return nullptr;
        // A control connection with commands waiting stays readable: it is not watched
        // then, and its end is looked for every CONTROL_CHECK_TICKS.
        bool watch_control = !control_has_bytes(connection);
        set_readfds(&conn_manager, listener->fd);
        if (watch_control) set_readfds(&conn_manager, control_fd);
        uint32_t fired = task_wait(EV_SOCKET | EV_CANCEL,
                                   watch_control ? left : std::min(left, CONTROL_CHECK_TICKS));
        // Both watches are removed after each wait, before the caller deletes the listener, and
        // are set afresh on the next pass because watch_control may change.
        clr_readfds(&conn_manager, listener->fd);
        if (watch_control) clr_readfds(&conn_manager, control_fd);
        if (fired & EV_CANCEL) return nullptr;
    }
}

void take_data_socket(FtpConnection* connection, NetSocket* socket, bool connected) {
    // The socket belongs to the running task from here on and stays linked to the manager until
    // data_close() deletes it.
    socket->owner = task_current();
    manager_link(socket);
    connection->data = socket;
    connection->data_connected = connected;
}

} // namespace

bool ftp_same_host(const sockaddr* a, const sockaddr* b) {
    uint8_t first[16];
    uint8_t second[16];
    size_t length = host_bytes(a, first);
    // The lengths must agree before the bytes are compared, as only that many bytes of each buffer
    // are filled. Length 0, an unknown family, matches nothing, not even itself.
    return length > 0 && length == host_bytes(b, second) && memcmp(first, second, length) == 0;
}

bool ftp_native_ipv6(const sockaddr* address) {
    uint8_t bytes[16];
    return host_bytes(address, bytes) == 16;
}

DataAddress ftp_parse_port(const char* text, const sockaddr* peer, SockAddr* target) {
    long numbers[6];
    const char* p = text;
    for (int n = 0; n < 6; ++n) {
        if (n > 0) {
            while (*p == ' ') ++p;
            // At most one comma is skipped between numbers, so "1,,2" fails in decimal() at the
            // second comma.
            if (*p == ',') ++p;
            while (*p == ' ') ++p;
        }
        numbers[n] = decimal(p, 255);
        if (numbers[n] < 0) return DataAddress::Invalid;
    }
    while (*p == ' ') ++p;
    // The high byte comes first: 4,1 is 4 * 256 + 1 = 1025, and 255,255 gives 65535, so the result
    // always fits 16 bits.
    long port = numbers[4] * 256 + numbers[5];
    if (*p != '\0' || port == 0) return DataAddress::Invalid;
    memset(target, 0, sizeof *target);
    target->in.sin_family = AF_INET;
    target->in.sin_port = htons(uint16_t(port));
    uint8_t host[4] = {uint8_t(numbers[0]), uint8_t(numbers[1]), uint8_t(numbers[2]),
                       uint8_t(numbers[3])};
    memcpy(&target->in.sin_addr, host, sizeof host);
    return checked(peer, target);
}

DataAddress ftp_parse_eprt(const char* text, const sockaddr* peer, SockAddr* target) {
    char delimiter = text[0];
    if (delimiter == '\0') return DataAddress::Invalid;
    const char* protocol = text + 1;
    const char* second = strchr(protocol, delimiter);
    if (!second) return DataAddress::Invalid;
    int family = 0;
    // The protocol field must be exactly one character, so "12" leaves family at 0 and is answered
    // as a bad protocol, not taken as 1. This is decided before the address and port fields are
    // looked at.
    if (second - protocol == 1 && *protocol == '1') family = AF_INET;
    if (second - protocol == 1 && *protocol == '2') family = AF_INET6;
    if (family == 0) return DataAddress::BadProtocol;
    const char* host = second + 1;
    const char* third = strchr(host, delimiter);
    if (!third) return DataAddress::Invalid;
    const char* port_text = third + 1;
    const char* fourth = strchr(port_text, delimiter);
    if (!fourth) return DataAddress::Invalid;

    char address[ADDRESS_TEXT_SIZE];
    size_t length = size_t(third - host);
    if (length >= sizeof address) return DataAddress::Invalid;
    memcpy(address, host, length);
    address[length] = '\0';
    // inet_pton() takes no zone, so "fe80::1%lan0" is cut to "fe80::1"; checked() supplies the
    // scope. Under protocol 1 the '%' stays and makes the address invalid.
    if (char* zone = strchr(address, '%'); zone && family == AF_INET6) *zone = '\0';
    const char* p = port_text;
    long port = decimal(p, 65535);
    // decimal() must stop exactly at the fourth delimiter: for "64a" it stops at the 'a', and an
    // empty field gives -1.
    if (port <= 0 || p != fourth) return DataAddress::Invalid;

    memset(target, 0, sizeof *target);
    if (family == AF_INET) {
        target->in.sin_family = AF_INET;
        target->in.sin_port = htons(uint16_t(port));
        if (inet_pton(AF_INET, address, &target->in.sin_addr) != 1) return DataAddress::Invalid;
    } else {
        target->in6.sin6_family = AF_INET6;
        target->in6.sin6_port = htons(uint16_t(port));
        if (inet_pton(AF_INET6, address, &target->in6.sin6_addr) != 1)
            return DataAddress::Invalid;
    }
    return checked(peer, target);
}

void data_close(FtpConnection* connection) {
    // Deleting a null pointer does nothing, so this may be called at any time, also twice. The
    // pointer must be cleared because data_connect() and reply 150 test it.
    delete connection->data; // unlinks and closes it
    connection->data = nullptr;
    connection->data_connected = false;
}

bool data_prepare_active(FtpConnection* connection, const SockAddr& target) {
    data_close(connection);
    auto* socket = new (std::nothrow) NetSocket;
    if (!socket) return false;
    int family = target.sa.sa_family;
    // The target is stored now although the connect comes later: data_connect() passes no address,
    // and reply 150 prints this one.
    sockaddr_copy(&socket->remote.sa, &target.sa);
    socket->remote_length = family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    const NetSocket* control = connection->control.socket;
    // The control connection can be an IPv6 socket while the target is IPv4, when the peer is an
    // IPv4-mapped address; no scope is passed then.
    const sockaddr_in6* scope =
        family == AF_INET6 && control->local.sa.sa_family == AF_INET6 ? &control->local.in6
                                                                       : nullptr;
    if (!sock_create(socket, family, SOCK_STREAM, 0) || socket->family != family ||
        !sock_bind(socket, connection->data_port, BindAddress::Any, scope) ||
        !sock_set_nonblock(socket)) {
        fprintf(stderr, "ftp: active data connection from port %d: %m\n", connection->data_port);
        delete socket;
        return false;
    }
    take_data_socket(connection, socket, false);
    return true;
}

void data_prepare_passive(FtpConnection* connection, int family, int reply) {
    data_close(connection);
    auto* listener = new (std::nothrow) NetSocket;
    if (!listener || !sock_create(listener, family, SOCK_STREAM, 0) ||
        listener->family != family || !sock_bind(listener, 0, BindAddress::Any, nullptr) ||
        !sock_set_nonblock(listener) || !sock_listen(listener, 1)) {
        fprintf(stderr, "ftp: passive data port: %m\n");
        delete listener;
        ftp_reply(connection, REPLY_NO_DATA_CONNECTION, 0);
        return;
    }
    int port = sockaddr_port(&listener->local.sa);
    // Sent only once the socket listens, because the client may connect as soon as it has read the
    // port.
    ftp_reply(connection, reply, port < 0 ? 0 : ntohs(uint16_t(port)));
    listener->owner = task_current();
    manager_link(listener);
    NetSocket* peer = wait_for_client(connection, listener);
    // An accepted peer has its own descriptor, so the listener can go first; the port then takes
    // no second connection.
    delete listener;
    if (peer) take_data_socket(connection, peer, true);
}

bool data_connect(FtpConnection* connection) {
    if (!connection->data) return false;
    if (connection->data_connected) return true;
    // A failed connect drops the prepared target as well, so the client has to set up a new data
    // connection before its next transfer.
    if (!sock_connect(connection->data, 0)) {
        data_close(connection);
        return false;
    }
    connection->data_connected = true;
    return true;
}
