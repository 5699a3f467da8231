// One socket looked up by inode, and the connected sockets dumped, through the kernel's UNIX
// socket diagnostics.
#include "wifi/supplicant/ctrl/ctrl_diag.h"

#include <cerrno>
#include <cstring>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <sys/socket.h>
#include <sys/stat.h>

namespace {

// The state the diagnostics give a connected datagram socket (the kernel's TCP_ESTABLISHED).
constexpr unsigned int TCP_ESTABLISHED_STATE = 1;
// One recv takes one part of a dump, and what does not fit in the buffer is cut off and lost, so
// this must hold the largest part.
constexpr size_t DUMP_BUFFER = 32768;

struct DiagRequest {
    nlmsghdr header;
    unix_diag_req request;
};

// Shared by the requests on every diagnostics socket. Answers are matched against the latest
// number, so an answer must be read to its end before the next request goes out: a request made in
// between turns the rest into leftovers that are passed over.
uint32_t sequence = 0;

int send_request(int diag, uint32_t inode, uint32_t states, uint32_t show, bool dump) {
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0);
    request.header.nlmsg_seq = ++sequence;
    request.request.sdiag_family = AF_UNIX;
    request.request.udiag_states = states;
    request.request.udiag_ino = inode;
    request.request.udiag_show = show;
    request.request.udiag_cookie[0] = request.request.udiag_cookie[1] = ~0u; // any
    // The port number stays 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return sendto(diag, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel),
                  sizeof kernel) == ssize_t(sizeof request)
               ? 0
               : -1;
}

// The attributes of one answer; the name is left pointing into the answer.
void take_attributes(const nlmsghdr* header, CtrlDiagSocket* found, const char** name = nullptr,
                     size_t* name_length = nullptr) {
    auto* message = static_cast<const unix_diag_msg*>(NLMSG_DATA(header));
    auto* attribute = reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(message) +
                                                      NLMSG_ALIGN(sizeof *message));
    // Callers check that the message holds a whole unix_diag_msg first; with a shorter one this
    // subtraction would wrap.
    size_t left = header->nlmsg_len - NLMSG_LENGTH(sizeof *message);
    // An attribute shorter than its own header would give a step of 0 and loop forever, and one
    // longer than what is left would be read past the answer.
    while (left >= NLA_HDRLEN && attribute->nla_len >= NLA_HDRLEN && attribute->nla_len <= left) {
        const char* payload = reinterpret_cast<const char*>(attribute) + NLA_HDRLEN;
        size_t length = attribute->nla_len - NLA_HDRLEN;
        if (attribute->nla_type == UNIX_DIAG_NAME && name) {
            *name = payload;
            *name_length = length;
        } else if (attribute->nla_type == UNIX_DIAG_RQLEN && length >= sizeof(unix_diag_rqlen)) {
            unix_diag_rqlen queue;
            memcpy(&queue, payload, sizeof queue);
            found->head = queue.udiag_rqueue;
        } else if (attribute->nla_type == UNIX_DIAG_PEER && length >= sizeof(uint32_t)) {
            memcpy(&found->peer, payload, sizeof found->peer);
        } else if (attribute->nla_type == UNIX_DIAG_VFS && length >= sizeof(unix_diag_vfs)) {
            unix_diag_vfs file;
            memcpy(&file, payload, sizeof file);
            found->vfs_inode = file.udiag_vfs_ino;
        }
        // Attributes are padded to 4 bytes, but the last may end without padding: with nla_len 9
        // and 9 bytes left the step is 12, and 9 - 12 would wrap.
        size_t step = NLA_ALIGN(attribute->nla_len);
        if (step >= left) break;
        left -= step;
        attribute =
            reinterpret_cast<const nlattr*>(reinterpret_cast<const char*>(attribute) + step);
    }
}

} // namespace

// The result is cleared first, so an attribute the kernel leaves out, such as the peer of an
// unconnected socket, reads as 0.
int ctrl_diag_lookup(int diag, uint32_t inode, CtrlDiagSocket* found) {
    *found = CtrlDiagSocket{};
    if (diag < 0) {
        errno = EBADF;
        return -1;
    }
    if (send_request(diag, inode, ~0u, UDIAG_SHOW_RQLEN | UDIAG_SHOW_PEER | UDIAG_SHOW_VFS, false) <
        0)
        return -1;
    // The answer comes within the request; one left over from an earlier request that gave
    // up is passed over by its sequence number.
    alignas(nlmsghdr) char buffer[1024];
    // Ends at the first message with the current number, or with -1 once the queue is empty, as
    // recv does not wait.
    for (;;) {
        ssize_t length = recv(diag, buffer, sizeof buffer, MSG_DONTWAIT);
        if (length <= 0) return -1;
        auto* header = reinterpret_cast<nlmsghdr*>(buffer);
        if (!NLMSG_OK(header, size_t(length)) || header->nlmsg_seq != sequence) continue;
        if (header->nlmsg_type == NLMSG_ERROR) {
            auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(header));
            // The kernel sends a negated errno: -2 becomes ENOENT, no such socket. A 0 is an
            // acknowledgement without an answer and becomes EIO.
            errno = error->error < 0 ? -error->error : EIO;
            return -1;
        }
        if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
            header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
            return -1;
        take_attributes(header, found);
        return 0;
    }
}

// Only the end mark of the dump gives 0; on -1, found may already have been called for some of the
// sockets.
int ctrl_diag_connected_to(int diag, uint32_t to,
                           void (*found)(const char* name, size_t name_length, uint32_t inode,
                                         void* context),
                           void* context) {
    if (diag < 0) {
        errno = EBADF;
        return -1;
    }
    // States are a bit mask, so state 1 is asked for as 1 << 1 = 2. Connected stream sockets match
    // too and drop out by their peer below.
    if (send_request(diag, 0, 1u << TCP_ESTABLISHED_STATE, UDIAG_SHOW_NAME | UDIAG_SHOW_PEER,
                     true) < 0)
        return -1;
    // Static to keep 32 KiB off the stack. Names handed to found point into it and are overwritten
    // by the next part, so found must copy what it keeps and must not start another dump.
    alignas(nlmsghdr) static char buffer[DUMP_BUFFER];
    for (;;) {
        // The kernel makes each part of a dump as the one before it is read.
        ssize_t length = recv(diag, buffer, sizeof buffer, MSG_DONTWAIT);
        if (length <= 0) return -1;
        size_t left = size_t(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, left);
             header = NLMSG_NEXT(header, left)) {
            // Parts of an earlier dump that was given up may still be queued; their end mark must
            // not end this one.
            if (header->nlmsg_seq != sequence) continue;
            if (header->nlmsg_type == NLMSG_DONE) return 0;
            if (header->nlmsg_type == NLMSG_ERROR) return -1;
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
                header->nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg)))
                continue;
            CtrlDiagSocket socket{};
            const char* name = nullptr;
            size_t name_length = 0;
            take_attributes(header, &socket, &name, &name_length);
            // A client that never bound an address has no name attribute and is passed over.
            if (socket.peer == to && name)
                found(name, name_length,
                      static_cast<const unix_diag_msg*>(NLMSG_DATA(header))->udiag_ino, context);
        }
    }
}

bool ctrl_diag_answers(int fd) {
    struct stat status;
    CtrlDiagSocket found;
    // fstat on the descriptor gives the inode of the socket itself, which the diagnostics look up,
    // not that of its file in the file system. Without a diagnostics socket the lookup gets -1 and
    // the result is false.
    return fstat(fd, &status) == 0 &&
           ctrl_diag_lookup(ctrl_diag_own(), uint32_t(status.st_ino), &found) == 0;
}
