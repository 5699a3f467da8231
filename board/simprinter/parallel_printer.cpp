/*
 * Simulates a parallel printer as a server on a Unix socket, where one message carries one ppdev
 * request. serve() receives it, answer() picks the operation, and host_write() passes written
 * bytes to the print path or, in ECP, offers them to its dot4 part first. Bytes for the host
 * gather in m_back until a read takes them. The sessions share one mode, one back channel and one
 * link state, so closing any of them puts the printer back into compatibility mode.
 */
#include "board/simprinter/parallel_printer.h"

#include "board/ppdev_sim_wire.h"
#include "board/simprinter/device_id_facts.h"

#include <linux/parport.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace simprinter {

namespace {

using ppdevsim::Reply;
using ppdevsim::Request;

// What one write takes at most: a port's FIFO with the driver's time-out.
constexpr size_t WRITE_PIECE = 4096;

constexpr uint8_t STATUS_IDLE = 0xD8;   // not busy, nAck high, selected, no error
constexpr uint8_t STATUS_ABSENT = 0x78; // floating lines

bool is_ecp(int32_t mode) {
    return (mode & IEEE1284_MODE_ECP) != 0;
}

std::string take(std::string* from, size_t length) {
    std::string bytes = from->substr(0, length);
    from->erase(0, bytes.size());
    return bytes;
}

} // namespace

// m_print is declared last in the class, so m_back already exists when the callback into it is set
// up. The device ID is read in the body because that step needs a finished m_print.
ParallelPrinter::ParallelPrinter(const ParallelSettings& settings, const RecordSettings& recording,
                                 EventLog* log)
    : LinePrinter(settings.name, recording, log), m_settings(settings),
      m_print(log, settings.name, m_recorder,
              [this](const std::string& bytes) { m_back += bytes; }) {
    read_device_id();
}

ParallelPrinter::~ParallelPrinter() {
    for (int fd : m_sessions)
        close(fd);
    if (m_listen >= 0) {
        close(m_listen);
        unlink(m_settings.path.c_str());
    }
}

// Has to run after each change of the device ID: link_step() compares against the values cached
// here, not against the text.
void ParallelPrinter::read_device_id() {
    DeviceIdFacts facts = device_id_facts(m_settings.device_id);
    m_link_values[0] = facts.link_values[0];
    m_link_values[1] = facts.link_values[1];
    m_print.device_id_changed(m_settings.device_id);
}

bool ParallelPrinter::open() {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating zero, which makes the strcpy() below fit.
    if (m_settings.path.size() >= sizeof address.sun_path) return false;
    strcpy(address.sun_path, m_settings.path.c_str());
    // A socket file left by an earlier run would make bind() fail with EADDRINUSE.
    unlink(m_settings.path.c_str());
    m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (m_listen < 0) return false;
    if (bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listen, 4) != 0) {
        close(m_listen);
        m_listen = -1;
        return false;
    }
    m_log->line("plug %s %s", m_name.c_str(), m_settings.path.c_str());
    return true;
}

// Starts from the idle lines and changes bits per condition, so conditions combine: offline alone
// gives 0xC8, paper out alone 0xB8. Paper out with hold gives 0x38; had nAck stayed high it would
// be 0x78, the absent value.
uint8_t ParallelPrinter::status_lines() const {
    if (!m_present) return STATUS_ABSENT;
    uint8_t status = STATUS_IDLE;
    if (m_offline) status &= uint8_t(~PARPORT_STATUS_SELECT);
    // Out of paper the printer holds nAck low, so its lines never read like floating ones.
    if (m_paper_out) status = uint8_t((status | PARPORT_STATUS_PAPEROUT) & ~PARPORT_STATUS_ACK);
    if (m_hold) status &= uint8_t(~PARPORT_STATUS_BUSY);
    bool data_waits = m_mode & IEEE1284_DEVICEID ? !m_id_reply.empty() : !m_back.empty();
    // In the reverse modes nFault low says that data waits.
    bool fault_line_low = m_mode == IEEE1284_MODE_COMPAT ? m_fault : data_waits;
    if (fault_line_low) status &= uint8_t(~PARPORT_STATUS_ERROR);
    return status;
}

// ECP reports forward idle even with reverse data waiting; there the host learns of it from nFault
// in status_lines().
int32_t ParallelPrinter::phase() const {
    if (m_mode == IEEE1284_MODE_COMPAT || is_ecp(m_mode)) return ppdevsim::PHASE_FWD_IDLE;
    bool data_waits = m_mode & IEEE1284_DEVICEID ? !m_id_reply.empty() : !m_back.empty();
    return data_waits ? ppdevsim::PHASE_HBUSY_DAVAIL : ppdevsim::PHASE_REV_IDLE;
}

// Empties m_back just when a link was up or awaited; otherwise queued data stays for a later read.
// The step history goes in either case, so half a link sequence cannot be completed after the next
// entry into ECP.
void ParallelPrinter::leave_ecp(const char* reason) {
    if (m_print.dot4.linked() || m_print.dot4.awaiting_init()) {
        m_print.dot4.link_down(reason);
        m_print.pjl.end_of_stream();
        m_back.clear();
    }
    m_link_steps.clear();
}

// Returns 0 or a negative errno; a refused request leaves the mode as it was. Compatibility mode
// is handled before the checks, so the way back works for an unplugged printer too.
int32_t ParallelPrinter::negotiate(int32_t wanted) {
    int32_t base = wanted & ~(IEEE1284_DEVICEID | IEEE1284_ADDR);
    if (base == IEEE1284_MODE_COMPAT) {
        if (is_ecp(m_mode)) leave_ecp("compat");
        m_mode = IEEE1284_MODE_COMPAT;
        m_id_reply.clear();
        return 0;
    }
    if (!m_present || !m_settings.ieee1284) return -EIO;
    if (base != IEEE1284_MODE_NIBBLE && base != IEEE1284_MODE_BYTE && base != IEEE1284_MODE_ECP)
        return -EINVAL;
    if (wanted & IEEE1284_DEVICEID) {
        // The two length bytes go high byte first and count themselves: a 300-byte ID gives 302,
        // sent as 01 2E. Asking again starts the ID from the beginning.
        size_t length = m_settings.device_id.size() + 2;
        m_id_reply =
            std::string{char(length >> 8 & 0xFF), char(length & 0xFF)} + m_settings.device_id;
        m_log->line("device-id-read %s", m_name.c_str());
    }
    if (is_ecp(wanted) && !is_ecp(m_mode)) m_log->line("ecp %s", m_name.c_str());
    m_mode = wanted;
    return 0;
}

// Compares the latest steps with the sequence that opens the link. With link values 1 and 2 that
// is address 81, address 82, data 00, address 81 in hex; with a second value of 0 it is address 81
// twice. Older steps fall out of the four-entry window, so stray addresses before the sequence do
// no harm.
void ParallelPrinter::link_step(bool address, uint8_t byte) {
    m_link_steps.push_back({address, byte});
    if (m_link_steps.size() > 4) m_link_steps.erase(m_link_steps.begin());
    if (!m_link_values[0]) return;
    uint8_t first = uint8_t(0x80 | m_link_values[0]);
    std::vector<LinkStep> wanted = {{true, first}, {true, first}};
    if (m_link_values[1])
        wanted = {
            {true, first}, {true, uint8_t(0x80 | m_link_values[1])}, {false, 0}, {true, first}};
    if (m_link_steps.size() < wanted.size()) return;
    bool match = std::equal(wanted.begin(), wanted.end(), m_link_steps.end() - long(wanted.size()),
                            [](const LinkStep& a, const LinkStep& b) {
                                return a.address == b.address && a.byte == b.byte;
                            });
    if (!match) return;
    // Without this the last address could count towards a second match.
    m_link_steps.clear();
    m_log->line("ecp-link %s", m_name.c_str());
    m_back.clear();
    m_print.dot4.expect_init(false);
}

// Returns the count taken or a negative errno. The -EAGAIN check comes first, so a failure armed
// with fail-next waits until the printer takes data again.
int32_t ParallelPrinter::host_write(const uint8_t* data, size_t length) {
    if (!m_present || m_hold) return -EAGAIN;
    if (m_fail_next) {
        m_fail_next = false;
        m_log->line("out-failed %s", m_name.c_str());
        return -EIO;
    }
    // Of a 10000-byte write 4096 bytes are taken; the caller has to send the other 5904 in further
    // writes.
    size_t taken = std::min(length, WRITE_PIECE);
    if (!is_ecp(m_mode)) {
        if (m_mode != IEEE1284_MODE_COMPAT) return -EINVAL;
        m_print.print(data, taken);
        return int32_t(taken);
    }
    if (m_mode & IEEE1284_ADDR) {
        for (size_t n = 0; n < taken; ++n) {
            m_log->line("ecp-address %s %02x", m_name.c_str(), data[n]);
            link_step(true, data[n]);
        }
        return int32_t(taken);
    }
    if (taken == 1 && !m_print.dot4.linked()) {
        // The zero byte between the two addresses of the link bytes is not print data.
        bool link_byte = data[0] == 0 && m_link_values[1] && !m_link_steps.empty() &&
                         m_link_steps.back().address &&
                         m_link_steps.back().byte == (0x80 | m_link_values[1]);
        m_log->line("ecp-data %s %02x", m_name.c_str(), data[0]);
        // Comes after link_byte was worked out, since it appends this byte and back() would then
        // no longer be the address.
        link_step(false, data[0]);
        if (link_byte) return 1;
    }
    if (!m_print.dot4.from_host(data, taken)) m_print.print(data, taken);
    return int32_t(taken);
}

int32_t ParallelPrinter::answer(uint32_t op, int32_t argument, const uint8_t* data, size_t length,
                                int32_t* value, std::string* in) {
    switch (op) {
    case ppdevsim::OP_CLAIM:
    case ppdevsim::OP_RELEASE:
    case ppdevsim::OP_SET_TIME:
        return 0;
    case ppdevsim::OP_READ_STATUS:
        *value = status_lines();
        return 0;
    case ppdevsim::OP_NEGOTIATE:
        return negotiate(argument);
    case ppdevsim::OP_GET_MODE:
        *value = m_mode;
        return 0;
    case ppdevsim::OP_GET_PHASE:
        *value = phase();
        return 0;
    case ppdevsim::OP_READ: {
        if (m_mode == IEEE1284_MODE_COMPAT) return -EINVAL;
        // A negative count reads nothing instead of turning into a huge size_t.
        size_t wanted = argument > 0 ? size_t(argument) : 0;
        *in = take(m_mode & IEEE1284_DEVICEID ? &m_id_reply : &m_back, wanted);
        return int32_t(in->size());
    }
    case ppdevsim::OP_WRITE:
        return host_write(data, length);
    default:
        return -EINVAL;
    }
}

// SOCK_SEQPACKET keeps message bounds, so one recv() yields one request with its data. The
// sessions can share the static buffer because a request is answered before the next is received.
void ParallelPrinter::serve(int fd) {
    static uint8_t buffer[sizeof(Request) + ppdevsim::MAX_TRANSFER];
    ssize_t length = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (length < 0 && (errno == EAGAIN || errno == EINTR)) return;
    // End of file, a receive error and a message too short for a Request all end the session here.
    if (length < ssize_t(sizeof(Request))) {
        // The device was closed: whatever the host left open ends with it.
        close(fd);
        m_sessions.erase(std::find(m_sessions.begin(), m_sessions.end(), fd));
        if (is_ecp(m_mode)) leave_ecp("close");
        m_mode = IEEE1284_MODE_COMPAT;
        return;
    }
    Request request;
    memcpy(&request, buffer, sizeof request);
    Reply reply;
    std::string in;
    reply.result = answer(request.op, request.argument, buffer + sizeof request,
                          size_t(length) - sizeof request, &reply.value, &in);
    // Header and read data go out as one message, so the host gets both with one receive.
    iovec parts[2] = {{&reply, sizeof reply}, {in.data(), in.size()}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = in.empty() ? 1 : 2;
    sendmsg(fd, &message, MSG_NOSIGNAL);
}

std::string ParallelPrinter::command(const std::string& line) {
    std::vector<std::string> argv = words(line);
    const std::string& verb = argv.empty() ? "" : argv[0];
    std::string argument = argv.size() > 1 ? argv[1] : "";
    bool on = argument == "on";
    if (verb == "unplug" || verb == "plug") {
        if (m_present == (verb == "plug"))
            return verb == "plug" ? "error plugged" : "error unplugged";
        m_present = verb == "plug";
        // leave_ecp() empties m_back only if a link was up or awaited, so it is emptied here in
        // any case. m_mode stays until the host negotiates or closes the device.
        if (!m_present) {
            leave_ecp("unplug");
            m_back.clear();
            m_recorder.end_job("unplug");
        }
        m_log->line("%s %s", verb.c_str(), m_name.c_str());
    } else if (verb == "paper-out" || verb == "offline" || verb == "error" || verb == "hold" ||
               verb == "ieee1284") {
        if (argument != "on" && argument != "off") return "error on or off";
        // The ieee1284 switch counts from the next negotiation on and does not end a mode already
        // entered.
        bool& flag = verb == "paper-out" ? m_paper_out
                     : verb == "offline" ? m_offline
                     : verb == "error"   ? m_fault
                     : verb == "hold"    ? m_hold
                                         : m_settings.ieee1284;
        flag = on;
        m_log->line("%s %s %s", verb.c_str(), m_name.c_str(), argument.c_str());
    } else if (verb == "fail-next") {
        m_fail_next = true;
        m_log->line("fail-next %s", m_name.c_str());
    } else if (verb == "device-id") {
        m_settings.device_id = rest_after(line, 1);
        read_device_id();
        m_log->line("device-id %s", m_name.c_str());
    } else if (verb == "back-channel") {
        std::string text = rest_after(line, 1);
        m_print.reply(text);
        m_log->line("back-channel %s %zu", m_name.c_str(), text.size());
    } else if (verb == "dot4") {
        return m_print.dot4.control(argv, rest_after(line, 2));
    } else if (verb == "pjl") {
        return m_print.pjl.control(argv, rest_after(line, 2));
    } else if (verb == "cut") {
        m_recorder.end_job("cut");
    } else if (verb == "status") {
        char text[160];
        snprintf(text, sizeof text, "ok %s present=%d lines=%02x mode=%x jobs=%d", m_name.c_str(),
                 m_present ? 1 : 0, status_lines(), unsigned(m_mode), m_recorder.jobs());
        return text;
    } else {
        return "error unknown command";
    }
    return "ok";
}

void ParallelPrinter::watch(const Watch& watch) {
    if (m_listen < 0) return;
    watch(m_listen, POLLIN, [this](short) {
        int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) m_sessions.push_back(fd);
    });
    for (int fd : m_sessions)
        watch(fd, POLLIN, [this, fd](short) {
            // If this is called after the session was closed, serve() must not run: it would read
            // a closed descriptor and erase at end().
            if (std::find(m_sessions.begin(), m_sessions.end(), fd) != m_sessions.end()) serve(fd);
        });
}

void ParallelPrinter::tick(int64_t now) {
    m_print.pjl.tick();
    m_recorder.tick(now, false);
}

} // namespace simprinter
