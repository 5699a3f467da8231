/*
 * Receives netlink datagrams into a buffer owned by the socket object and hands their messages one
 * by one to its callback. The order is netlink_socket_init, sock_create, netlink_bind, then
 * netlink_receive, which waits for a datagram and passes it to netlink_walk. The walk itself uses
 * no socket and can run on any suitably aligned bytes.
 */
#include "net/socket/netlink_socket.h"

#include "core/task.h"
#include "net/socket/sock_io.h"

#include <sys/uio.h>

#include <cerrno>
#include <cstdlib>

NetlinkSocket::~NetlinkSocket() {
    // The base destructor runs next and closes the descriptor.
    free(buffer);
    buffer = nullptr;
}

int netlink_socket_init(NetlinkSocket* socket, NetlinkMsgHandler handler) {
    socket->owner = task_current();
    socket->handler = handler;
    socket->buffer_size = NETLINK_BUFFER_SIZE;
    socket->buffer = static_cast<uint8_t*>(malloc(NETLINK_BUFFER_SIZE));
    return socket->buffer ? 1 : 0;
}

int netlink_bind(NetlinkSocket* socket, uint32_t groups) {
    // Port id 0: the kernel picks one that no other netlink socket of the machine holds.
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_pid = 0;
    address.nl_groups = groups;
    if (bind(socket->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 0;
    // Keeps the address as requested, so the port id here stays 0 and is not the one the kernel
    // assigned.
    socket->local.nl = address;
    socket->local_length = sizeof address;
    return 1;
}

int netlink_walk(const uint8_t* data, int length, const sockaddr_nl* sender,
                 NetlinkMsgHandler handler) {
    int left = length;
    const uint8_t* position = data;
    while (left >= int(sizeof(nlmsghdr))) {
        auto* message = reinterpret_cast<const nlmsghdr*>(position);
        int message_length = int(message->nlmsg_len);
        // A length below the header size must stop the walk: a length of 0 would give a step of 0
        // and loop forever.
        if (message_length < int(sizeof(nlmsghdr)) || message_length > left) return 0;
        if (message->nlmsg_type == NLMSG_DONE) return 0;
        if (message->nlmsg_type == NLMSG_ERROR || !handler) return IO_NETLINK;
        if (handler(sender, message) < 0) return IO_NETLINK;
        // Messages start on 4-byte boundaries, so a length of 18 steps 20. The last one may come
        // without its padding; the test below then ends the walk before position passes the data.
        int step = int(NLMSG_ALIGN(unsigned(message_length)));
        if (step >= left) break;
        position += step;
        left -= step;
    }
    return 0;
}

int netlink_receive(NetlinkSocket* socket) {
    if (!socket->buffer) return IO_ERROR;
    sockaddr_nl sender{};
    iovec vector{socket->buffer, size_t(socket->buffer_size)};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &vector;
    header.msg_iovlen = 1;
    ssize_t count;
    for (;;) {
        count = recvmsg(socket->fd, &header, MSG_DONTWAIT);
        if (count > 0) break;
        // Only EAGAIN leads to a wait; every other error, EINTR included, ends the receive.
        if (count == 0 || errno != EAGAIN) return IO_ERROR;
        // Wait for the manager's word that the socket is readable; never block the process.
        if (sock_wait(socket->fd, WaitFor::Readable, EV_SOCKET, 0) == 0)
            return IO_ERROR; // outside a task nothing waits
        errno = 0;
    }
    return netlink_walk(socket->buffer, int(count), &sender, socket->handler);
}

void netlink_socket_destroy(NetlinkSocket* socket) {
    free(socket->buffer);
    // The destructor frees the buffer again, which does nothing once the pointer is null.
    socket->buffer = nullptr;
    sock_reset(socket);
}
