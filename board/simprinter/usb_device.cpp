/*
 * Simulated USB devices, a root hub and a printer, served over Unix sockets, one listening socket
 * per plugged device. Device holds the transport: serve() reads request packets, answer()
 * dispatches them to virtual handlers, and replies go straight back on the request socket. Bulk
 * transfers are answered differently: complete() queues their results in the session's outbox and
 * flush() sends them on the separate events socket that OP_OPEN supplies. UsbPrinter overrides the
 * handlers, feeding bulk OUT bytes through host_data() to the print and remote interpreters, while
 * their answers gather in m_back until a bulk IN transfer collects them. Queued transfers hold
 * plain Session pointers, so they must be dropped before their session is destroyed.
 */
#include "board/simprinter/usb_device.h"

#include "board/simprinter/device_id_facts.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace simprinter {

namespace {

using usbsim::Header;

constexpr int32_t STATUS_SHUTDOWN = -ESHUTDOWN;
constexpr uint8_t BULK_OUT = 0x01;
constexpr uint8_t BULK_IN = 0x82;
constexpr uint8_t URB_TYPE_BULK = 3;
constexpr size_t SLOTS_SIZE = usbsim::URB_SLOTS * usbsim::URB_SLOT_BYTES;

// USB descriptors carry 16-bit values low byte first, so 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>* bytes, uint16_t value) {
    bytes->push_back(uint8_t(value & 0xFF));
    bytes->push_back(uint8_t(value >> 8));
}

// Replaces whatever the vector held with an 18-byte device descriptor, so it has to be written
// before any other descriptor. A nonzero strings value announces string indexes 1, 2 and 3 for
// manufacturer, product and serial; zero announces none.
void device_descriptor(std::vector<uint8_t>* bytes, uint16_t bcd_usb, uint8_t device_class,
                       uint16_t vendor, uint16_t product, uint8_t strings) {
    *bytes = {18, 1};
    put16(bytes, bcd_usb);
    bytes->insert(bytes->end(), {device_class, 0, 0, 64});
    put16(bytes, vendor);
    put16(bytes, product);
    put16(bytes, 0x0100);
    bytes->insert(bytes->end(), {uint8_t(strings ? 1 : 0), uint8_t(strings ? 2 : 0),
                                 uint8_t(strings ? 3 : 0), 1});
}

// Appends, unlike device_descriptor(), because endpoints follow their interface inside the
// configuration block. Each call adds 7 bytes, which the callers' total lengths must include.
void endpoint_descriptor(std::vector<uint8_t>* bytes, uint8_t address, uint8_t attributes,
                         uint16_t packet, uint8_t interval) {
    bytes->insert(bytes->end(), {7, 5, address, attributes});
    put16(bytes, packet);
    bytes->push_back(interval);
}

// UTF-8 to UTF-16 code units (characters beyond the BMP become '?').
std::vector<uint16_t> utf16(const std::string& text) {
    std::vector<uint16_t> units;
    for (size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        uint32_t code = '?';
        // The number of continuation bytes follows from the lead byte: 0xC3 shifted right by 5 is
        // 6, so one more byte; 0xE2 shifted right by 4 is 14, so two more.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
        if (extra == 0)
            code = c;
        else if (extra < 3 && i + extra < text.size()) {
            // Keeps the payload bits of the lead byte, then adds six bits per continuation byte.
            // For C3 A9 that is 3, then 3 * 64 + 0x29 = 0xE9. A sequence cut off by the end of the
            // text keeps the '?' set above.
            code = c & (extra == 1 ? 0x1F : 0x0F);
            for (size_t k = 1; k <= extra; ++k)
                code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        units.push_back(uint16_t(code));
        i += extra + 1;
    }
    return units;
}

// Gathers header and payload into one sendmsg() so that they arrive as a single packet. True only
// if the whole packet was accepted; an interrupted call is repeated, and MSG_NOSIGNAL turns a
// closed peer into an error instead of SIGPIPE.
bool send_packet(int fd, const Header& header, const uint8_t* payload, size_t length, int flags) {
    iovec parts[2] = {{const_cast<Header*>(&header), sizeof header},
                      {const_cast<uint8_t*>(payload), length}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = length ? 2 : 1;
    ssize_t sent;
    do
        sent = sendmsg(fd, &message, flags | MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == ssize_t(sizeof header + length);
}

// One buffer shared by all sessions, allocated on first use. Its contents last only until the next
// packet is received, so a handler that keeps data for later must copy it.
std::vector<uint8_t>& receive_buffer() {
    static std::vector<uint8_t> buffer(usbsim::MAX_MESSAGE);
    return buffer;
}

} // namespace

// Closes the descriptors still owned here, so a request that has no use for passed descriptors
// doesn't leak them.
PassedFds::~PassedFds() {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

// Takes ownership in every case: the descriptor goes into the first free slot, or is closed at
// once if no slot is free. A negative value means none was passed.
void PassedFds::take(int fd) {
    if (fd < 0) return;
    for (int& slot : fds)
        if (slot < 0) {
            slot = fd;
            return;
        }
    close(fd);
}

// The call is qualified because the derived part is already gone when this runs; the
// session_ended() reached from here is Device's own, not an override.
Device::~Device() {
    Device::unplug();
}

// Creates the device's socket at a path shaped like usbfs, for example usb_dir/001/005 for bus 1,
// device 5. The members are set only after bind and listen succeed, so a failed plug leaves the
// device's previous state.
bool Device::plug(const std::string& usb_dir, int devnum) {
    char bus_dir[512];
    snprintf(bus_dir, sizeof bus_dir, "%s/%03d", usb_dir.c_str(), m_bus);
    mkdir(bus_dir, 0755);
    char path[600];
    snprintf(path, sizeof path, "%s/%03d", bus_dir, devnum);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path must fit with its terminating zero, hence >= and not >; this also makes the strcpy
    // below fit.
    if (strlen(path) >= sizeof address.sun_path) return false;
    strcpy(address.sun_path, path);
    // A socket file left at this path would make bind() fail with EADDRINUSE.
    unlink(path);
    // SOCK_SEQPACKET keeps message boundaries, which lets one recvmsg() in serve() return exactly
    // one request.
    int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 16) != 0) {
        close(fd);
        return false;
    }
    m_listen = fd;
    m_path = path;
    m_devnum = devnum;
    return true;
}

// end_session() erases the session from the list, which is what ends this loop. Doing nothing when
// already unplugged, it can be called again from the destructor.
void Device::unplug() {
    while (!m_sessions.empty())
        end_session(m_sessions.back().get());
    if (m_listen >= 0) {
        close(m_listen);
        m_listen = -1;
        unlink(m_path.c_str());
    }
}

// The new session has only its request socket; the events socket and the slot memory arrive with
// OP_OPEN.
void Device::accept_session() {
    int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    auto session = std::make_unique<Session>();
    session->requests = fd;
    session->device = this;
    m_sessions.push_back(std::move(session));
}

// Maps the shared transfer slots read-only. On failure slots stays null, and answer() then refuses
// any submit that names a slot. The mapping outlives the descriptor, which the caller may close.
void Device::map_slots(Session* session, int fd) {
    struct stat status;
    // Touching a mapped page beyond the end of the file raises SIGBUS, so a file smaller than the
    // full slot area is not mapped.
    if (fstat(fd, &status) != 0 || size_t(status.st_size) < SLOTS_SIZE) return;
    void* mapping = mmap(nullptr, SLOTS_SIZE, PROT_READ, MAP_SHARED, fd, 0);
    if (mapping != MAP_FAILED) session->slots = static_cast<const uint8_t*>(mapping);
}

// Destroys the session; the pointer is invalid once this returns.
void Device::end_session(Session* session) {
    // Comes first, while the session still exists, so that the device can remove queued transfers
    // pointing to it.
    session_ended(session);
    if (session->requests >= 0) close(session->requests);
    if (session->events >= 0) close(session->events);
    if (session->slots) munmap(const_cast<uint8_t*>(session->slots), SLOTS_SIZE);
    m_sessions.erase(
        std::remove_if(m_sessions.begin(), m_sessions.end(),
                       [session](const auto& entry) { return entry.get() == session; }),
        m_sessions.end());
}

// Sends queued completions in order. True means the session can go on, even if packets remain
// queued because the socket is full or no events socket has been given yet; false means sending
// failed.
bool Device::flush(Session* session) {
    // A round's completions at a time: a printing port has several transfers out at once.
    constexpr size_t BATCH = ROUND_BLOCKS;
    while (!session->outbox.empty() && session->events >= 0) {
        mmsghdr messages[BATCH] = {};
        iovec parts[BATCH];
        size_t count = std::min(BATCH, session->outbox.size());
        for (size_t n = 0; n < count; ++n) {
            std::vector<uint8_t>& packet = session->outbox[n];
            parts[n] = {packet.data(), packet.size()};
            messages[n].msg_hdr.msg_iov = &parts[n];
            messages[n].msg_hdr.msg_iovlen = 1;
        }
        int sent =
            sendmmsg(session->events, messages, unsigned(count), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (sent < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        if (sent < 0) return false;
        // sendmmsg() may accept fewer packets than offered. Only those are removed: if 3 of 8 went
        // out, the next pass starts with the fourth.
        session->outbox.erase(session->outbox.begin(), session->outbox.begin() + sent);
    }
    return true;
}

// Only queues the packet; nothing is sent until flush(). The actual count travels apart from the
// data, so an OUT transfer can report its bytes without carrying any back.
void Device::complete(Session* session, uint32_t tag, int32_t status, uint32_t actual,
                      const uint8_t* data, size_t length) {
    Header header;
    header.op = usbsim::OP_COMPLETE;
    header.tag = tag;
    header.result = status;
    header.arg[0] = actual;
    std::vector<uint8_t> packet(sizeof header + length);
    memcpy(packet.data(), &header, sizeof header);
    if (length) memcpy(packet.data() + sizeof header, data, length);
    session->outbox.push_back(std::move(packet));
}

// Handles a bounded number of waiting requests, then flushes the completions they produced. False
// means the session is finished, because the peer closed it, a packet was malformed or a send
// failed.
bool Device::serve(Session* session) {
    std::vector<uint8_t>& buffer = receive_buffer();
    // Everything the daemon has sent so far, in one go: a printing port sends its blocks back
    // to back. The bound keeps the other devices and the control socket served.
    for (int served = 0; served < ROUND_BLOCKS; ++served) {
        iovec part{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control_data[CMSG_SPACE(2 * sizeof(int))];
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control_data;
        message.msg_controllen = sizeof control_data;
        ssize_t length = recvmsg(session->requests, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        if (length < 0 && (errno == EINTR || errno == EAGAIN)) break;
        // A closed peer gives length 0, which is also shorter than a header, so this check covers
        // end of stream, errors and truncated requests.
        if (length < ssize_t(sizeof(Header))) return false;
        // Declared inside the loop so that descriptors not taken over by a request are closed
        // before the next one is read.
        PassedFds passed;
        for (cmsghdr* part_header = CMSG_FIRSTHDR(&message); part_header;
             part_header = CMSG_NXTHDR(&message, part_header))
            if (part_header->cmsg_level == SOL_SOCKET && part_header->cmsg_type == SCM_RIGHTS) {
                size_t count = (part_header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
                int fds[2] = {-1, -1};
                memcpy(fds, CMSG_DATA(part_header), std::min<size_t>(count, 2) * sizeof(int));
                passed.take(fds[0]);
                passed.take(fds[1]);
            }
        Header request;
        memcpy(&request, buffer.data(), sizeof request);
        if (!answer(session, request, buffer.data() + sizeof request,
                    size_t(length) - sizeof request, passed))
            return false;
    }
    return flush(session);
}

// Every operation except OP_SUBMIT gets one reply with the request's op and tag. A failed
// operation travels in reply.result; the return value is false only if the reply itself could not
// be sent.
bool Device::answer(Session* session, const Header& request, const uint8_t* payload,
                    size_t payload_length, PassedFds& passed) {
    Header reply;
    reply.op = request.op;
    reply.tag = request.tag;
    std::vector<uint8_t> reply_payload;
    switch (request.op) {
    case usbsim::OP_OPEN:
        // A session is opened once. A second OP_OPEN, or one without an events socket, gets
        // -EINVAL.
        if (passed.fds[0] < 0 || session->events >= 0) {
            reply.result = -EINVAL;
            break;
        }
        session->events = passed.release(0);
        fcntl(session->events, F_SETFL, fcntl(session->events, F_GETFL) | O_NONBLOCK);
        if (passed.fds[1] >= 0) map_slots(session, passed.fds[1]);
        m_log->line("open %s", m_name.c_str());
        break;
    case usbsim::OP_READ: {
        std::vector<uint8_t> blob = descriptors();
        // Offset and count are both clamped to the descriptor blob. With 50 bytes, offset 18 and
        // count 100 give 32 bytes, and an offset at or past the end gives an empty result, not an
        // error.
        size_t offset = std::min<size_t>(request.arg[0], blob.size());
        size_t count = std::min<size_t>(request.arg[1], blob.size() - offset);
        reply_payload.assign(blob.begin() + long(offset), blob.begin() + long(offset + count));
        reply.result = int32_t(count);
        break;
    }
    case usbsim::OP_CONNECTINFO:
        reply.arg[0] = uint32_t(m_devnum);
        break;
    case usbsim::OP_HUB_PORTINFO:
        reply.result = hub_ports(&reply_payload);
        break;
    case usbsim::OP_CONTROL:
        reply.result = control(request, payload, payload_length, &reply_payload);
        // The host must never receive more than the length it asked for, whatever the handler put
        // in.
        if (reply_payload.size() > request.arg[4]) reply_payload.resize(request.arg[4]);
        break;
    case usbsim::OP_SUBMIT: {
        int result;
        // Zero means the data follows the header in the packet; otherwise the field is the slot
        // number plus one, so 3 selects slot 2 at offset 2 * URB_SLOT_BYTES. Slot and length are
        // checked before the pointer is formed.
        if (request.arg[3] == 0) {
            result = submit(session, request, payload, payload_length);
        } else {
            size_t slot = request.arg[3] - 1;
            if (!session->slots || slot >= usbsim::URB_SLOTS ||
                request.arg[2] > usbsim::URB_SLOT_BYTES)
                result = -EINVAL;
            else
                result = submit(session, request, session->slots + slot * usbsim::URB_SLOT_BYTES,
                                request.arg[2]);
        }
        // A submit has no direct reply, so a refusal must also become a completion or the host
        // would wait for it forever. A handler returning 0 has queued its completion or will do so
        // later.
        if (result < 0) complete(session, request.tag, result, 0);
        return true;
    }
    case usbsim::OP_DISCARD:
        reply.result = discard(session, request.arg[0]);
        break;
    case usbsim::OP_CLAIM:
    case usbsim::OP_RELEASE:
    case usbsim::OP_SET_CONFIGURATION:
    case usbsim::OP_SET_INTERFACE:
    case usbsim::OP_RESET:
    case usbsim::OP_CLEAR_HALT:
        reply.result = simple(session, request);
        break;
    default:
        reply.result = -EINVAL;
        break;
    }
    return send_packet(session->requests, reply, reply_payload.data(), reply_payload.size(), 0);
}

std::string Device::string_descriptor_text(int) const {
    return {};
}

// The default control endpoint knows only GET_DESCRIPTOR; -EPIPE is how a stalled request appears
// to a Linux host.
int Device::control(const Header& request, const uint8_t*, size_t, std::vector<uint8_t>* in) {
    if (request.arg[0] == 0x80 && request.arg[1] == 6) return standard_descriptor(request, in);
    return -EPIPE;
}

int Device::submit(Session*, const Header&, const uint8_t*, size_t) {
    return -ENOENT;
}

int Device::discard(Session*, uint32_t) {
    return -EINVAL;
}

int Device::simple(Session*, const Header&) {
    return 0;
}

int Device::hub_ports(std::vector<uint8_t>*) {
    return -ENOTTY;
}

// Splits the blob from descriptors() at byte 18: device descriptor before, configuration after.
// Each descriptors() override must therefore begin with exactly one 18-byte device descriptor. The
// result is cut to the requested length, as hosts often read only the first bytes to learn the
// total.
int Device::standard_descriptor(const Header& request, std::vector<uint8_t>* in) const {
    unsigned type = request.arg[2] >> 8;
    unsigned index = request.arg[2] & 0xFF;
    std::vector<uint8_t> blob = descriptors();
    if (type == 1) {
        in->assign(blob.begin(), blob.begin() + 18);
    } else if (type == 2 && index == 0) {
        in->assign(blob.begin() + 18, blob.end());
    } else if (type == 3 && index == 0) {
        *in = {4, 3, 0x09, 0x04};
    } else if (type == 3) {
        std::vector<uint16_t> units = utf16(string_descriptor_text(int(index)));
        if (units.empty()) return -EPIPE;
        // The descriptor's length is a single byte: 126 units give 2 + 252 = 254, while 127 would
        // give 256 and wrap to 0.
        if (units.size() > 126) units.resize(126);
        in->assign({uint8_t(2 + 2 * units.size()), 3});
        for (uint16_t unit : units)
            put16(in, unit);
    } else {
        return -EPIPE;
    }
    if (in->size() > request.arg[4]) in->resize(request.arg[4]);
    return int(in->size());
}

RootHub::RootHub(int bus, EventLog* log) : Device("hub" + std::to_string(bus), bus, log) {}

void RootHub::set_port(int position, int devnum) {
    if (position >= 0 && position < PORTS) m_ports[position] = devnum;
}

// The configuration's total length of 25 is written by hand: 9 for the configuration, 9 for the
// interface and 7 for the endpoint. Adding a descriptor means changing it.
std::vector<uint8_t> RootHub::descriptors() const {
    std::vector<uint8_t> bytes;
    device_descriptor(&bytes, 0x0110, 9, 0x1D6B, 0x0001, 0);
    bytes.insert(bytes.end(), {9, 2, 25, 0, 1, 1, 0, 0xE0, 0});
    bytes.insert(bytes.end(), {9, 4, 0, 0, 1, 9, 0, 0, 0});
    endpoint_descriptor(&bytes, 0x81, 0x03, 2, 255);
    return bytes;
}

// The answer is the port count followed by one device number per port.
int RootHub::hub_ports(std::vector<uint8_t>* out) {
    out->assign({PORTS});
    for (int devnum : m_ports)
        out->push_back(uint8_t(devnum));
    return 0;
}

// The print side is given a callback to to_host(), so whatever it answers ends up in m_back. The
// device ID is read last, when the members it updates exist.
UsbPrinter::UsbPrinter(const PrinterSettings& settings, const RecordSettings& recording,
                       EventLog* log)
    : Device(settings.name, settings.bus, log), m_settings(settings),
      m_recorder(recording, settings.name, log), m_remote(log, settings.name),
      m_print(log, settings.name, m_recorder,
              [this](const std::string& bytes) { to_host(bytes); }) {
    read_device_id();
}

void UsbPrinter::set_device_id(const std::string& text) {
    m_settings.device_id = text;
    read_device_id();
}

// Refreshes everything derived from the device ID text. It must run after each change of that
// text, or EPSON handling in host_data() would follow the old ID.
void UsbPrinter::read_device_id() {
    DeviceIdFacts facts = device_id_facts(m_settings.device_id);
    m_hp = facts.hp;
    m_epson = facts.epson;
    m_print.device_id_changed(m_settings.device_id);
    m_print.pjl.panel().serial = m_settings.serial;
}

// Bytes wait in m_back when no read is pending; otherwise they complete the waiting reads at once.
void UsbPrinter::to_host(const std::string& bytes) {
    m_back += bytes;
    complete_reads();
}

void UsbPrinter::link_ended(const char* reason) {
    // What the printer had still to send belongs to the link that ended.
    m_back.clear();
    m_print.dot4.link_down(reason);
    m_print.pjl.end_of_stream();
    m_hp_handshake = false;
}

// Offers each OUT transfer to the interpreters in a fixed order: the HP handshake swallows it,
// then the 1284.4 link, the EPSON entry request and the EPSON remote commands may each consume it.
// Only what none of them takes is printed.
void UsbPrinter::host_data(const uint8_t* data, size_t length) {
    if (m_hp_handshake) {
        m_log->line("hp-handshake %s %zu", m_name.c_str(), length);
        return;
    }
    if (m_print.dot4.from_host(data, length)) return;
    // EPSON's request to enter its 1284.4 form ("D4") on the protocol-2 interface.
    static const char entry[] = "\x00\x00\x00\x1b\x01@EJL 1284.4\n";
    // sizeof counts the literal's terminating zero, hence the - 1. The request is recognised only
    // at the start of a transfer.
    if (m_epson && m_protocol == 2 && length >= sizeof entry - 1 &&
        memcmp(data, entry, sizeof entry - 1) == 0) {
        m_log->line("epson-entry %s", m_name.c_str());
        m_print.dot4.expect_init(true);
        // The explicit length is needed because the answer contains zero bytes, at which a plain C
        // string would end.
        to_host(std::string("\x00\x00\x00\x08\x01\x00\xc5\x00", 8));
        return;
    }
    std::string answer;
    EpsonConditions conditions;
    conditions.paper_out = m_paper_out;
    conditions.offline = m_offline;
    conditions.jam = m_error;
    if (m_epson && m_remote.take(data, length, conditions, &answer)) {
        if (!answer.empty()) to_host(answer);
        return;
    }
    m_print.print(data, length);
}

std::string UsbPrinter::epson_command(const std::vector<std::string>& words) {
    return m_remote.control(words.size() > 1 ? words[1] : "", words.size() > 2 ? words[2] : "");
}

void UsbPrinter::tick(int64_t now) {
    m_print.pjl.tick();
    m_recorder.tick(now, !m_held.empty());
}

std::string UsbPrinter::dot4_command(const std::vector<std::string>& words,
                                     const std::string& rest) {
    // The conditional yields a temporary std::string, which the const reference keeps alive to the
    // end of the function. Missing words thus read as empty.
    const std::string& verb = words.size() > 1 ? words[1] : "";
    const std::string& argument = words.size() > 2 ? words[2] : "";
    // Handled here and not by the 1284.4 link, because cutting happens when IN transfers are
    // filled, in complete_reads().
    if (verb == "cut" && (argument == "on" || argument == "off")) {
        m_settings.cut_packets = argument == "on";
        return "ok";
    }
    return m_print.dot4.control(words, rest);
}

std::string UsbPrinter::pjl_command(const std::vector<std::string>& words,
                                    const std::string& rest) {
    return m_print.pjl.control(words, rest);
}

// A fixed raw status overrides the conditions. Otherwise select and not-error are set while things
// are well, and paper-empty is set when there is a problem.
uint8_t UsbPrinter::port_status() const {
    if (m_status_fixed) return m_raw_status;
    return uint8_t((m_offline ? 0 : STATUS_SELECT) | (m_error ? 0 : STATUS_NOT_ERROR) |
                   (m_paper_out ? STATUS_PAPER_EMPTY : 0));
}

void UsbPrinter::set_condition(const std::string& which, bool on) {
    if (which == "paper-out") m_paper_out = on;
    if (which == "offline") m_offline = on;
    if (which == "error") m_error = on;
    m_print.agent.condition(which, on);
    // Any condition change ends a fixed raw status, so port_status() is computed from the
    // conditions again.
    m_status_fixed = false;
    m_log->line("%s %s %s", which.c_str(), m_name.c_str(), on ? "on" : "off");
}

// While on, submit() queues OUT transfers without completing them, so the host sees a printer that
// accepts nothing more. Switching it off processes them in arrival order, so the print data stays
// in sequence.
void UsbPrinter::hold(bool on) {
    m_hold = on;
    m_log->line("hold %s %s", m_name.c_str(), on ? "on" : "off");
    if (on) return;
    while (!m_held.empty()) {
        HeldOut transfer = std::move(m_held.front());
        m_held.pop_front();
        host_data(transfer.data.data(), transfer.data.size());
        complete(transfer.session, transfer.tag, 0, uint32_t(transfer.data.size()));
    }
}

void UsbPrinter::stall(bool on) {
    m_stalled = on;
    m_log->line("stall %s %s", m_name.c_str(), on ? "on" : "off");
}

void UsbPrinter::back_channel(const std::string& bytes) {
    // With a 1284.4 link the text rides the print channel.
    m_print.reply(bytes);
}

// Pairs waiting reads with waiting bytes, oldest first, until either runs out. With 20 bytes
// waiting, a 64-byte read completes short with 20; with 100 waiting, it takes 64 and leaves 36 for
// the next.
void UsbPrinter::complete_reads() {
    while (!m_reads.empty() && !m_back.empty()) {
        PendingIn read = m_reads.front();
        m_reads.pop_front();
        size_t count = std::min<size_t>(read.length, m_back.size());
        if (m_settings.cut_packets) {
            // A few bytes per transfer: packets reach the host cut at any byte.
            m_random = m_random * 1103515245u + 12345u;
            // Limits the transfer to 1 to 7 bytes. A previous state of 1 would become 1103527590;
            // its upper half, 16838, leaves 3 when divided by 7, so the limit is 4. The sequence
            // is repeatable from a given start.
            count = std::min<size_t>(count, 1 + (m_random >> 16) % 7);
        }
        complete(read.session, read.tag, 0, uint32_t(count),
                 reinterpret_cast<const uint8_t*>(m_back.data()), count);
        m_back.erase(0, count);
    }
}

// Removes held OUT transfers and waiting reads, of one session or, with a null session, of all. A
// nonzero status is reported for each; status 0 removes them silently, for a session that is going
// away.
void UsbPrinter::drop_pending(int32_t status, Session* only) {
    auto finish = [&](auto& queue) {
        for (auto it = queue.begin(); it != queue.end();) {
            if (only && it->session != only) {
                ++it;
                continue;
            }
            if (status != 0) complete(it->session, it->tag, status, 0);
            it = queue.erase(it);
        }
    };
    finish(m_held);
    finish(m_reads);
}

void UsbPrinter::unplug() {
    if (!plugged()) return;
    m_log->line("unplug %s", m_name.c_str());
    link_ended("unplug");
    // Cleared without completions, since the sessions are closed just below and nobody could
    // receive them.
    m_held.clear();
    m_reads.clear();
    m_recorder.end_job("unplug");
    Device::unplug();
}

std::vector<uint8_t> UsbPrinter::descriptors() const {
    std::vector<uint8_t> bytes;
    device_descriptor(&bytes, 0x0200, 0, m_settings.vendor, m_settings.product, 1);
    std::vector<uint8_t> config = {9, 2, 0, 0, 1, 1, 0, 0xC0, 50};
    for (size_t alternate = 0; alternate < m_settings.protocols.size(); ++alternate) {
        int protocol = m_settings.protocols[alternate];
        // Protocol 1 is the one-way printer interface and has only the OUT endpoint; the others
        // add an IN endpoint. Each protocol becomes an alternate setting of interface 0.
        uint8_t endpoints = protocol == 1 ? 1 : 2;
        config.insert(config.end(),
                      {9, 4, 0, uint8_t(alternate), endpoints, 7, 1, uint8_t(protocol), 0});
        endpoint_descriptor(&config, BULK_OUT, 0x02, 64, 0);
        if (endpoints == 2) endpoint_descriptor(&config, BULK_IN, 0x02, 64, 0);
    }
    // The total length is known only now. Protocols 1 and 2 together give 9 + (9 + 7) + (9 + 14) =
    // 48, stored as 48, 0.
    config[2] = uint8_t(config.size() & 0xFF);
    config[3] = uint8_t(config.size() >> 8);
    bytes.insert(bytes.end(), config.begin(), config.end());
    return bytes;
}

std::string UsbPrinter::string_descriptor_text(int index) const {
    switch (index) {
    case 1:
        return m_settings.manufacturer;
    case 2:
        return m_settings.model;
    case 3:
        return m_settings.serial;
    default:
        return {};
    }
}

// Returns the number of bytes placed in the vector, or a negative errno. Requests it doesn't know
// are logged and stalled, so events.log shows what a host tried.
int UsbPrinter::control(const Header& request, const uint8_t*, size_t, std::vector<uint8_t>* in) {
    unsigned type = request.arg[0];
    unsigned code = request.arg[1];
    unsigned value = request.arg[2];
    unsigned index = request.arg[3];
    unsigned length = request.arg[4];
    const char* name = m_name.c_str();
    if (type == 0x80 && code == 6) {
        int result = standard_descriptor(request, in);
        m_log->line("get-descriptor %s %04x %d", name, value, result);
        return result;
    }
    if (type == 0x80 && code == 0) {
        *in = {1, 0};
        return 2;
    }
    if (type == 0xA1 && code == 0) { // GET_DEVICE_ID: 2-byte big-endian length, then the ID
        // The length prefix counts its own two bytes: a 300-character ID gives 302, sent as 01 2E.
        // Cutting to the requested length leaves the prefix whole in a short read, so the host can
        // learn the full size and ask again.
        size_t total = m_settings.device_id.size() + 2;
        *in = {uint8_t(total >> 8), uint8_t(total & 0xFF)};
        in->insert(in->end(), m_settings.device_id.begin(), m_settings.device_id.end());
        if (in->size() > length) in->resize(length);
        m_log->line("get-device-id %s %zu", name, in->size());
        return int(in->size());
    }
    if (type == 0xA1 && code == 1 && length >= 1) { // GET_PORT_STATUS
        *in = {port_status()};
        m_log->line("get-port-status %s %02x", name, port_status());
        return 1;
    }
    if (m_settings.vendor == 0x03F0 && type == 0xC1 && code == 0 &&
        (value == 'N' || value == 'M')) {
        // HP's vendor exchange: what the host writes between "N" and "M" is not print data.
        m_hp_handshake = value == 'N';
        m_log->line("hp-vendor %s %c", name, char(value));
        *in = {0};
        return 1;
    }
    if (m_settings.vendor == 0x03F0 && type == 0x40 && code == 4) {
        m_log->line("hp-setup %s %04x", name, value);
        return 0;
    }
    if (type == 0x21 && code == 2) { // SOFT_RESET
        m_log->line("soft-reset %s", name);
        m_recorder.end_job("soft-reset");
        return 0;
    }
    m_log->line("control %s %02x %02x %04x %04x %u stall", name, type, code, value, index, length);
    return -EPIPE;
}

// Returns 0 whenever the transfer was accepted, even if it completes with an error; a negative
// return makes answer() queue the completion, so doing both would complete one tag twice. For OUT
// transfers a one-shot failure is tried first, then stall, then hold.
int UsbPrinter::submit(Session* session, const Header& request, const uint8_t* data,
                       size_t length) {
    uint8_t endpoint = uint8_t(request.arg[0]);
    if (request.arg[1] != URB_TYPE_BULK) return -EINVAL;
    const char* name = m_name.c_str();
    if (endpoint == BULK_OUT) {
        if (m_fail_next) {
            int status = m_fail_next;
            m_fail_next = 0;
            m_log->line("out-failed %s %u %d", name, request.tag, status);
            complete(session, request.tag, status, 0);
        } else if (m_stalled) {
            m_log->line("out-stalled %s %u", name, request.tag);
            complete(session, request.tag, -EPIPE, 0);
        } else if (m_hold) {
            m_log->line("out-held %s %u %zu", name, request.tag, length);
            // The bytes are copied because the receive buffer is reused by the next packet and the
            // slot memory belongs to the host side.
            m_held.push_back({session, request.tag, std::vector<uint8_t>(data, data + length)});
        } else {
            host_data(data, length);
            complete(session, request.tag, 0, uint32_t(length));
        }
        return 0;
    }
    bool has_in = std::any_of(m_settings.protocols.begin(), m_settings.protocols.end(),
                              [](int protocol) { return protocol != 1; });
    if (endpoint == BULK_IN && has_in) {
        // The read joins the end of the queue before any is served, so earlier reads get the
        // earlier bytes.
        m_reads.push_back({session, request.tag, request.arg[2]});
        complete_reads();
        return 0;
    }
    return -ENOENT;
}

// Matches session as well as tag, so that one session can't cancel another's transfer. A transfer
// that already completed is no longer queued and gives -EINVAL.
int UsbPrinter::discard(Session* session, uint32_t tag) {
    auto drop = [&](auto& queue) {
        for (auto it = queue.begin(); it != queue.end(); ++it)
            if (it->session == session && it->tag == tag) {
                queue.erase(it);
                return true;
            }
        return false;
    };
    if (!drop(m_held) && !drop(m_reads)) return -EINVAL;
    m_log->line("discard %s %u", m_name.c_str(), tag);
    return 0;
}

int UsbPrinter::simple(Session*, const Header& request) {
    const char* name = m_name.c_str();
    switch (request.op) {
    case usbsim::OP_CLAIM:
        m_log->line("claim %s %u", name, request.arg[0]);
        return request.arg[0] == 0 ? 0 : -EINVAL;
    case usbsim::OP_RELEASE:
        m_log->line("release %s %u", name, request.arg[0]);
        return request.arg[0] == 0 ? 0 : -EINVAL;
    case usbsim::OP_SET_CONFIGURATION:
        m_log->line("set-configuration %s %u", name, request.arg[0]);
        return request.arg[0] <= 1 ? 0 : -EINVAL;
    case usbsim::OP_SET_INTERFACE: {
        m_log->line("set-interface %s %u %u", name, request.arg[0], request.arg[1]);
        // Checked before anything changes, so a refused setting leaves the current link and
        // protocol untouched.
        if (request.arg[0] != 0 || request.arg[1] >= m_settings.protocols.size()) return -EINVAL;
        // Ends the link under the old protocol first; otherwise leftover reply bytes would reach
        // the host through the newly chosen interface.
        link_ended("interface");
        m_protocol = m_settings.protocols[request.arg[1]];
        // The 1284.4 alternate setting: plain data until an Init.
        if (m_protocol == 3) m_print.dot4.expect_init(false);
        return 0;
    }
    case usbsim::OP_RESET:
        m_log->line("reset %s", name);
        link_ended("reset");
        m_stalled = false;
        // After a reset the host still waits for its outstanding transfers, so each one is
        // completed with the shutdown status.
        drop_pending(STATUS_SHUTDOWN, nullptr);
        m_recorder.end_job("reset");
        return 0;
    case usbsim::OP_CLEAR_HALT:
        m_log->line("clear-halt %s %02x", name, request.arg[0]);
        // Clearing the halt on the OUT endpoint ends a simulated stall; other endpoints are only
        // logged.
        if (request.arg[0] == BULK_OUT) m_stalled = false;
        return 0;
    default:
        return -EINVAL;
    }
}

void UsbPrinter::session_ended(Session* session) {
    // Status 0 drops this session's transfers without queueing completions, as its outbox is about
    // to be destroyed. Transfers of other sessions stay queued.
    drop_pending(0, session);
    m_log->line("close %s", m_name.c_str());
}

} // namespace simprinter
