// The control sockets' view of their clients' queues: the kernel's UNIX socket diagnostics
// (NETLINK_SOCK_DIAG), one dump of the namespace's sockets with their names and the length
// of the datagram at the head of each receive queue.
#include "wifi/supplicant/ctrl/ctrl_peers.h"

#include "core/unique_fd.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace {

constexpr size_t DUMP_BUFFER = 32768;
// A dump of the namespace's sockets comes at once; one that stalls is given up.
constexpr int DUMP_WAIT_MS = 200;

struct DiagRequest {
    nlmsghdr header;
    unix_diag_req request;
};

// One socket of the dump: its name and head, when it has a name.
void take_socket(const nlmsghdr* header, void (*seen)(const CtrlPeerQueue&, void*), void* context) {
    if (header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) return;
    auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    if (message->udiag_type != SOCK_DGRAM) return;
    CtrlPeerQueue queue{nullptr, 0, 0};
    auto* attribute = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(message) +
                                                      NLMSG_ALIGN(sizeof *message));
    size_t left = header->nlmsg_len - NLMSG_LENGTH(sizeof *message);
    while (left >= NLA_HDRLEN && attribute->nla_len >= NLA_HDRLEN && attribute->nla_len <= left) {
        const char* payload = reinterpret_cast<const char*>(attribute) + NLA_HDRLEN;
        size_t length = attribute->nla_len - NLA_HDRLEN;
        if (attribute->nla_type == UNIX_DIAG_NAME) {
            queue.name = payload;
            queue.name_length = length;
        } else if (attribute->nla_type == UNIX_DIAG_RQLEN && length >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen rqlen;
            memcpy(&rqlen, payload, sizeof rqlen);
            queue.head_length = rqlen.udiag_rqueue;
        }
        size_t step = NLA_ALIGN(attribute->nla_len);
        if (step >= left) break;
        left -= step;
        attribute =
            reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attribute) + step);
    }
    if (queue.name && queue.name_length > 0) seen(queue, context);
}

} // namespace

int ctrl_peers_read_queues(void (*seen)(const CtrlPeerQueue& queue, void* context), void* context) {
    UniqueFd fd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (!fd) return -1;
    timeval wait{0, DUMP_WAIT_MS * 1000};
    setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.request.sdiag_family = AF_UNIX;
    request.request.udiag_states = ~0u;
    request.request.udiag_show = UDIAG_SHOW_NAME | UDIAG_SHOW_RQLEN;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd.get(), &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) != ssize_t(sizeof request))
        return -1;
    alignas(nlmsghdr) static char buffer[DUMP_BUFFER];
    for (;;) {
        ssize_t length = recv(fd.get(), buffer, sizeof buffer, 0);
        if (length <= 0) return -1;
        size_t left = size_t(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) return -1;
            if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY) take_socket(header, seen, context);
        }
    }
}
