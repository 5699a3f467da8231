// The simulated usbdevfs back-end: each request becomes a message to the simulated printer
// (board/usb_sim_wire.h). The descriptor the daemon gets for an open device file is the
// event channel, so the connection manager watches it for finished URBs.
#include "board/usb_io.h"

#include "board/fail_with_errno.h"
#include "board/usb_sim_wire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace board {

namespace {

using usbsim::Header;

// Replies come at once from the simulator; this only bounds a simulator that hangs.
constexpr int USB_REPLY_WAIT_MS = 5000;
// A port keeps at most 8 writes and a read in the kernel, 16 KB each.
constexpr int REQUEST_BUFFER_BYTES = 1 << 20;

struct Submitted {
    usbdevfs_urb* urb;
    int slot; // the shared slot that holds its data, or -1
};

struct Session {
    int requests = -1;                  // the request channel
    uint64_t position = 0;              // read position in the descriptors
    uint32_t next_tag = 1;              // request and URB tags
    std::map<uint32_t, Submitted> urbs; // submitted, not yet reaped or discarded
    uint8_t* slots = nullptr;           // the shared URB slots, or none
    uint32_t slots_in_use = 0;          // a bit per slot

    int take_slot() {
        if (!slots) return -1;
        for (size_t n = 0; n < usbsim::URB_SLOTS; ++n)
            if (!(slots_in_use & 1u << n)) {
                slots_in_use |= 1u << n;
                return int(n);
            }
        return -1;
    }
    void release(const Submitted& submitted) {
        if (submitted.slot >= 0) slots_in_use &= ~(1u << submitted.slot);
    }
};

constexpr size_t SLOTS_SIZE = usbsim::URB_SLOTS * usbsim::URB_SLOT_BYTES;
static_assert(usbsim::URB_SLOTS <= 32, "a bit per slot");

// The shared slots of a new session: the mapping, with the file in *fd; nullptr (and -1)
// when shared memory is not to be had, and submissions carry their data themselves.
uint8_t* map_slots(int* fd) {
    *fd = memfd_create("usb-urb-slots", MFD_CLOEXEC);
    if (*fd >= 0 && ftruncate(*fd, off_t(SLOTS_SIZE)) == 0) {
        void* mapping = mmap(nullptr, SLOTS_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, *fd, 0);
        if (mapping != MAP_FAILED) return static_cast<uint8_t*>(mapping);
    }
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
    return nullptr;
}

// One buffer for every message: the daemon's USB code runs on its main thread only, and a
// task's stack is too small for a message.
std::vector<uint8_t>& message_buffer() {
    static std::vector<uint8_t> buffer(usbsim::MAX_MESSAGE);
    return buffer;
}

// Sends one message, with up to two descriptors (-1: none). False with errno set; ENODEV
// when the simulator went away.
bool send_message(int fd, const Header& header, const void* payload, size_t length,
                  int passed_fd = -1, int second_fd = -1) {
    iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                      {const_cast<void*>(payload), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length > 0 ? 2 : 1;
    alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
    if (passed_fd >= 0) {
        int passed[2] = {passed_fd, second_fd};
        size_t count = second_fd >= 0 ? 2 : 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(count * sizeof(int));
        cmsghdr* rights = CMSG_FIRSTHDR(&message);
        rights->cmsg_level = SOL_SOCKET;
        rights->cmsg_type = SCM_RIGHTS;
        rights->cmsg_len = CMSG_LEN(count * sizeof(int));
        memcpy(CMSG_DATA(rights), passed, count * sizeof(int));
    }
    ssize_t sent;
    do
        sent = sendmsg(fd, &message, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    if (sent < 0 && (errno == EPIPE || errno == ECONNRESET)) errno = ENODEV;
    return sent == ssize_t(sizeof header + length);
}

class SimulatedUsbIo final : public UsbIo {
public:
    int open(const char* path) override {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (strlen(path) >= sizeof address.sun_path) return fail_with_errno(ENAMETOOLONG);
        strcpy(address.sun_path, path);
        int requests = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        if (requests < 0) return -1;
        int pair[2];
        if (connect(requests, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
            int error = errno == ECONNREFUSED ? ENODEV : errno;
            ::close(requests);
            return fail_with_errno(error);
        }
        // Room for every transfer the port may have outstanding, so that a submission never
        // waits for the simulator; a simulator that hangs ends a send after the reply wait.
        int buffer_size = REQUEST_BUFFER_BYTES;
        setsockopt(requests, SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size);
        timeval send_wait{USB_REPLY_WAIT_MS / 1000, 0};
        setsockopt(requests, SOL_SOCKET, SO_SNDTIMEO, &send_wait, sizeof send_wait);
        Session session;
        session.requests = requests;
        int slots_fd;
        session.slots = map_slots(&slots_fd);
        Header header;
        header.op = usbsim::OP_OPEN;
        header.tag = session.next_tag++;
        bool sent = send_message(requests, header, nullptr, 0, pair[1], slots_fd);
        ::close(pair[1]);
        if (slots_fd >= 0) ::close(slots_fd);
        Header reply;
        if (!sent || exchange_reply(requests, header.tag, &reply, USB_REPLY_WAIT_MS) < 0 ||
            reply.result < 0) {
            int error = sent && reply.result < 0 ? -reply.result : ENODEV;
            ::close(requests);
            ::close(pair[0]);
            if (session.slots) munmap(session.slots, SLOTS_SIZE);
            return fail_with_errno(error);
        }
        fcntl(pair[0], F_SETFL, fcntl(pair[0], F_GETFL) | O_NONBLOCK);
        sessions()[pair[0]] = std::move(session);
        return pair[0];
    }

    void close(int fd) override {
        auto found = sessions().find(fd);
        if (found == sessions().end()) return;
        ::close(found->second.requests);
        ::close(fd);
        if (found->second.slots) munmap(found->second.slots, SLOTS_SIZE);
        sessions().erase(found);
    }

    ssize_t read(int fd, void* buffer, size_t length) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        Header header;
        header.op = usbsim::OP_READ;
        header.arg[0] = uint32_t(session->position);
        header.arg[1] = uint32_t(std::min(length, usbsim::MAX_PAYLOAD));
        const uint8_t* payload;
        int length_in = request(session, header, nullptr, 0, &payload, USB_REPLY_WAIT_MS);
        if (length_in < 0) return -1;
        size_t count = std::min(size_t(length_in), length);
        memcpy(buffer, payload, count);
        session->position += count;
        return ssize_t(count);
    }

    int control(int fd, usbdevfs_ctrltransfer* transfer) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        bool in = transfer->bRequestType & 0x80;
        Header header;
        header.op = usbsim::OP_CONTROL;
        header.arg[0] = transfer->bRequestType;
        header.arg[1] = transfer->bRequest;
        header.arg[2] = transfer->wValue;
        header.arg[3] = transfer->wIndex;
        header.arg[4] = transfer->wLength;
        header.arg[5] = transfer->timeout;
        size_t out_length = in || !transfer->data ? 0 : transfer->wLength;
        const uint8_t* payload;
        int timeout = int(transfer->timeout ? transfer->timeout : 5000) + 1000;
        int length = request(session, header, transfer->data, out_length, &payload, timeout);
        if (length < 0) return -1;
        int result = last_result;
        if (in && transfer->data) {
            size_t count = std::min(
                {size_t(length), size_t(transfer->wLength), size_t(result > 0 ? result : 0)});
            memcpy(transfer->data, payload, count);
        }
        return result;
    }

    // Like the kernel's, a submission only hands the transfer over: the simulator sends no
    // reply, and a transfer it refuses finishes at once with the refusal as its status.
    int submit_urb(int fd, usbdevfs_urb* urb) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        if (urb->buffer_length < 0 || size_t(urb->buffer_length) > usbsim::MAX_PAYLOAD)
            return fail_with_errno(EINVAL);
        bool in = urb->endpoint & 0x80;
        Header header;
        header.op = usbsim::OP_SUBMIT;
        header.arg[0] = urb->endpoint;
        header.arg[1] = urb->type;
        header.arg[2] = uint32_t(urb->buffer_length);
        header.tag = session->next_tag++;
        size_t length = in ? 0 : size_t(urb->buffer_length);
        Submitted submitted{urb, length <= usbsim::URB_SLOT_BYTES ? session->take_slot() : -1};
        if (submitted.slot >= 0) {
            memcpy(session->slots + size_t(submitted.slot) * usbsim::URB_SLOT_BYTES, urb->buffer,
                   length);
            header.arg[3] = uint32_t(submitted.slot + 1);
            length = 0;
        }
        if (!send_message(session->requests, header, urb->buffer, length)) {
            session->release(submitted);
            return -1;
        }
        session->urbs[header.tag] = submitted;
        urb->status = -EINPROGRESS;
        urb->actual_length = 0;
        return 0;
    }

    int reap_urb_ndelay(int fd, usbdevfs_urb** urb) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        std::vector<uint8_t>& buffer = message_buffer();
        for (;;) {
            ssize_t length = recv(fd, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (length < 0 && errno == EINTR) continue;
            if (length < 0 && errno == EAGAIN) return -1;
            if (length <= 0) return fail_with_errno(ENODEV);
            if (size_t(length) < sizeof(Header)) continue;
            Header header;
            memcpy(&header, buffer.data(), sizeof header);
            auto found = session->urbs.find(header.tag);
            if (header.op != usbsim::OP_COMPLETE || found == session->urbs.end())
                continue; // a URB discarded meanwhile
            usbdevfs_urb* finished = found->second.urb;
            session->release(found->second);
            session->urbs.erase(found);
            size_t payload = size_t(length) - sizeof header;
            int actual = int(std::min<uint32_t>(header.arg[0], uint32_t(finished->buffer_length)));
            if (finished->endpoint & 0x80) {
                actual = int(std::min(size_t(actual), payload));
                memcpy(finished->buffer, buffer.data() + sizeof header, size_t(actual));
            }
            finished->status = header.result;
            finished->actual_length = actual;
            *urb = finished;
            return 0;
        }
    }

    int discard_urb(int fd, usbdevfs_urb* urb) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        auto found = std::find_if(session->urbs.begin(), session->urbs.end(),
                                  [urb](const auto& entry) { return entry.second.urb == urb; });
        if (found == session->urbs.end()) return fail_with_errno(EINVAL);
        Header header;
        header.op = usbsim::OP_DISCARD;
        header.arg[0] = found->first;
        Submitted discarded = found->second;
        session->urbs.erase(found);
        int result = simple(session, header);
        // Once the discard is answered the simulator has read the submission; a simulator
        // that does not answer keeps the slot.
        if (result >= 0 || errno != ETIMEDOUT) session->release(discarded);
        return result;
    }

    int claim_interface(int fd, unsigned interface) override {
        return simple(fd, usbsim::OP_CLAIM, interface);
    }
    int release_interface(int fd, unsigned interface) override {
        return simple(fd, usbsim::OP_RELEASE, interface);
    }
    int set_configuration(int fd, unsigned value) override {
        return simple(fd, usbsim::OP_SET_CONFIGURATION, value);
    }
    int set_interface(int fd, unsigned interface, unsigned alternate) override {
        return simple(fd, usbsim::OP_SET_INTERFACE, interface, alternate);
    }
    int reset(int fd) override { return simple(fd, usbsim::OP_RESET); }
    int clear_halt(int fd, unsigned endpoint) override {
        return simple(fd, usbsim::OP_CLEAR_HALT, endpoint);
    }

    int connect_info(int fd, usbdevfs_connectinfo* info) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        Header header;
        header.op = usbsim::OP_CONNECTINFO;
        const uint8_t* payload;
        if (request(session, header, nullptr, 0, &payload, USB_REPLY_WAIT_MS) < 0) return -1;
        info->devnum = last_reply.arg[0];
        info->slow = uint8_t(last_reply.arg[1]);
        return 0;
    }

    int hub_portinfo(int fd, usbdevfs_hub_portinfo* info) override {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        Header header;
        header.op = usbsim::OP_HUB_PORTINFO;
        const uint8_t* payload;
        int length = request(session, header, nullptr, 0, &payload, USB_REPLY_WAIT_MS);
        if (length < 0) return -1;
        if (length < 1) return fail_with_errno(EPROTO);
        memset(info, 0, sizeof *info);
        info->nports = char(std::min<int>(payload[0], int(usbsim::HUB_PORTS_MAX)));
        memcpy(info->port, payload + 1,
               std::min(size_t(length) - 1, size_t(usbsim::HUB_PORTS_MAX)));
        return 0;
    }

    UsbCompletionSet completion_set() const override { return UsbCompletionSet::Read; }

private:
    Header last_reply;
    int last_result = 0;

    static std::map<int, Session>& sessions() {
        static std::map<int, Session> table;
        return table;
    }

    static Session* find(int fd) {
        auto found = sessions().find(fd);
        return found == sessions().end() ? nullptr : &found->second;
    }

    // Waits for the reply with the tag (older replies are dropped). The payload length, or
    // -1 with errno (ENODEV when the simulator went, ETIMEDOUT).
    int exchange_reply(int fd, uint32_t tag, Header* reply, int timeout_ms,
                       const uint8_t** payload = nullptr) {
        std::vector<uint8_t>& buffer = message_buffer();
        for (;;) {
            pollfd wait{fd, POLLIN, 0};
            int ready = poll(&wait, 1, timeout_ms);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) return fail_with_errno(ETIMEDOUT);
            if (ready < 0) return -1;
            ssize_t length = recv(fd, buffer.data(), buffer.size(), 0);
            if (length < 0 && errno == EINTR) continue;
            if (length <= 0) return fail_with_errno(ENODEV);
            if (size_t(length) < sizeof(Header)) continue;
            memcpy(reply, buffer.data(), sizeof *reply);
            if (reply->tag != tag) continue;
            if (payload) *payload = buffer.data() + sizeof *reply;
            return int(size_t(length) - sizeof *reply);
        }
    }

    // Sends the request with a tag of its own and waits for the reply. The reply's payload
    // length (the payload stays in the message buffer until the next request), or -1 with
    // errno: the reply's error, or ENODEV when the simulator went.
    int request(Session* session, Header header, const void* data, size_t length,
                const uint8_t** payload, int timeout_ms) {
        header.tag = session->next_tag++;
        if (!send_message(session->requests, header, data, length)) return -1;
        int received =
            exchange_reply(session->requests, header.tag, &last_reply, timeout_ms, payload);
        if (received < 0) return -1;
        last_result = last_reply.result;
        if (last_reply.result < 0) return fail_with_errno(-last_reply.result);
        return received;
    }

    int simple(Session* session, Header header) {
        const uint8_t* payload;
        if (request(session, header, nullptr, 0, &payload, USB_REPLY_WAIT_MS) < 0) return -1;
        return last_result;
    }

    int simple(int fd, uint32_t op, uint32_t argument0 = 0, uint32_t argument1 = 0) {
        Session* session = find(fd);
        if (!session) return fail_with_errno(EBADF);
        Header header;
        header.op = op;
        header.arg[0] = argument0;
        header.arg[1] = argument1;
        return simple(session, header);
    }
};

} // namespace

UsbIo& usb_io_simulated() {
    static SimulatedUsbIo simulated;
    return simulated;
}

} // namespace board
