/*
 * Plays an Epson-style printer to a print server through Unix stream sockets, one socket for each
 * device of the chosen personality. open() creates the listeners, and each call to watch() hands
 * the event loop callbacks that accept connections and read from them. receive() uses the first
 * byte of a connection to tell wire requests from raw data, then passes the buffered input to
 * request() or data(), which routes it by device name. Answers and traps leave through send() on
 * the device's newest data connection. The conditions set by command() are shared state, read
 * again for each status reply.
 */
#include "board/simprinter/typeb_printer.h"

#include "board/epsb_sim_wire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace simprinter {

namespace {

const char* const SLOT_DEVICES[] = {"data", "mncmd", "opcmd"};
// Added only for the "d4" personality, so other personalities have no "mib" or "trap" device and
// send() on those names does nothing.
const char* const DOT4_DEVICES[] = {"print", "control", "mib", "trap"};

// Object identifiers as BER content, from dotted text.
std::string oid(const std::string& dotted) {
    // The loop runs at least once, even for empty text, so arcs[0] below exists.
    std::vector<uint32_t> arcs;
    size_t start = 0;
    while (start <= dotted.size()) {
        size_t dot = dotted.find('.', start);
        arcs.push_back(uint32_t(strtoul(dotted.substr(start, dot - start).c_str(), nullptr, 10)));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    // The first two arcs share one byte, 40 times the first plus the second: 1.3 gives 43, or
    // 0x2B.
    std::string out(1, char(arcs[0] * 40 + (arcs.size() > 1 ? arcs[1] : 0)));
    for (size_t n = 2; n < arcs.size(); ++n) {
        std::string groups;
        uint32_t value = arcs[n];
        // Base 128, built from the low end, so only the first group made, which ends up last, has
        // its top bit clear. 1248 leaves 0x60 and then 9, giving 89 60. The do-while lets an arc
        // of 0 still produce one byte.
        do {
            groups.insert(groups.begin(), char((value & 0x7F) | (groups.empty() ? 0 : 0x80)));
            value >>= 7;
        } while (value);
        out += groups;
    }
    return out;
}

// The reverse of oid(), used for log lines. Splitting the first byte by 40 suits OIDs that start
// with 0 or 1: 0x2B gives "1.3". A last arc whose closing byte is absent is dropped.
std::string dotted(const std::string& content) {
    if (content.empty()) return "";
    std::string out = std::to_string(uint8_t(content[0]) / 40) + "." +
                      std::to_string(uint8_t(content[0]) % 40);
    uint32_t value = 0;
    for (size_t n = 1; n < content.size(); ++n) {
        value = value << 7 | (uint8_t(content[n]) & 0x7F);
        if (!(uint8_t(content[n]) & 0x80)) {
            out += '.'; // apart: g++ 12 -O3 warns falsely (-Wrestrict) on "." + string
            out += std::to_string(value);
            value = 0;
        }
    }
    return out;
}

// Picks the shortest of three length forms: 5 is written 05, 200 is 81 C8 and 300 is 82 01 2C. Two
// length bytes are the most it writes, so content must stay below 65536 bytes.
std::string typeb_tlv(uint8_t tag, const std::string& content) {
    std::string out(1, char(tag));
    size_t length = content.size();
    if (length < 0x80) {
        out += char(length);
    } else if (length < 0x100) {
        out += '\x81';
        out += char(length);
    } else {
        out += '\x82';
        out += char(length >> 8);
        out += char(length & 0xFF);
    }
    return out + content;
}

std::string integer(int32_t value) {
    std::string bytes;
    // Skips leading zero bytes but keeps the last byte, so 0 is still encoded as one byte. A
    // negative value keeps all four.
    for (int shift = 24; shift >= 0; shift -= 8)
        if (!bytes.empty() || (value >> shift & 0xFF) || shift == 0) bytes += char(value >> shift);
    // BER integers are signed, so a positive value whose first byte has the top bit set needs a
    // zero in front: 128 becomes 02 02 00 80, where 80 alone would read as -128.
    if (uint8_t(bytes[0]) & 0x80 && value >= 0) bytes.insert(bytes.begin(), '\0');
    return typeb_tlv(0x02, bytes);
}

std::string ip_bytes(const std::string& text) {
    in_addr address{};
    inet_pton(AF_INET, text.c_str(), &address);
    return std::string(reinterpret_cast<char*>(&address), 4);
}

// A bounded BER reader over a string.
struct Ber {
    // Held by reference, so the string must outlive the reader.
    const std::string& bytes;
    size_t at = 0;
    size_t end;

    bool header(uint8_t* tag, size_t* length) {
        // at never passes end, which keeps this unsigned subtraction from wrapping. After a false
        // result at may already have moved, so a caller has to give up on the input.
        if (end - at < 2) return false;
        *tag = uint8_t(bytes[at++]);
        size_t first = uint8_t(bytes[at++]);
        if (first & 0x80) {
            size_t count = first & 0x7F;
            // Refuses the indefinite form (count 0) and lengths of more than two bytes, which
            // matches what typeb_tlv() can write.
            if (count == 0 || count > 2 || end - at < count) return false;
            first = 0;
            for (size_t n = 0; n < count; ++n) first = first << 8 | uint8_t(bytes[at++]);
        }
        *length = first;
        // Checking the length against the space left in the enclosing element lets take() and
        // enter() use it without another test.
        return first <= end - at;
    }
    bool take(uint8_t* tag, std::string* content) {
        size_t length;
        if (!header(tag, &length)) return false;
        *content = bytes.substr(at, length);
        at += length;
        return true;
    }
    // Steps into a constructed element by narrowing end to its content. The outer end is not kept,
    // so elements after the container can no longer be reached.
    bool enter() {
        uint8_t tag;
        size_t length;
        if (!header(&tag, &length)) return false;
        end = at + length;
        return true;
    }
};

// Must stay above PRINT_REQUEST, which is built from it: constants in one source file are
// initialized in the order they are written.
const std::string CARD = "1.3.6.1.4.1.1248.1.3.2.1";
// Kept as encoded bytes, so that a request's OID can be compared and looked up without decoding
// it.
const std::string DEVICE_ID_OBJECT = oid("1.3.6.1.4.1.1248.1.2.2.1.1.1.1.1");
const std::string STATUS_OBJECT = oid("1.3.6.1.4.1.1248.1.2.2.1.1.1.4.1");
const std::string ERROR_STATE_OBJECT = oid("1.3.6.1.2.1.25.3.5.1.2.1");
const std::string PRINT_REQUEST = oid(CARD + ".2.1.0");

} // namespace

TypeBPrinter::TypeBPrinter(const std::string& directory, const std::string& name,
                           const std::string& personality, const std::string& device_id,
                           const RecordSettings& recording, EventLog* log)
    : LinePrinter(name, recording, log), m_personality(personality), m_device_id(device_id) {
    auto add = [this](const char* device_name, const std::string& path) {
        auto device = std::make_unique<Device>();
        device->name = device_name;
        device->path = path;
        m_devices.push_back(std::move(device));
    };
    for (const char* device : SLOT_DEVICES) add(device, directory + "/epsb/" + device);
    if (personality == "d4")
        for (const char* device : DOT4_DEVICES) add(device, directory + "/dot4/epsb/" + device);
    // The table maps encoded OIDs to a tag and raw content, the form in which mib_request() copies
    // them into a reply.
    for (const char* arc : {".3.1.0", ".3.2.0", ".3.3.0"}) m_objects[oid(CARD + arc)] = {0x02, "\x01"};
    // The length is given explicitly because the literal "\0" would make an empty string rather
    // than one zero byte.
    m_objects[oid(CARD + ".5.1.1.0")] = {0x02, std::string(1, '\0')};
    // This value and the next two are placeholders that make the keys exist for Get and GetNext;
    // mib_request() fills them in before it looks anything up.
    m_objects[DEVICE_ID_OBJECT] = {0x04, ""};
    m_objects[STATUS_OBJECT] = {0x04, ""};
    m_objects[ERROR_STATE_OBJECT] = {0x04, ""};
}

TypeBPrinter::~TypeBPrinter() {
    for (auto& device : m_devices) {
        for (auto& connection : device->connections) close(connection->fd);
        if (device->listener >= 0) {
            close(device->listener);
            unlink(device->path.c_str());
        }
    }
}

bool TypeBPrinter::open() {
    for (auto& device : m_devices) {
        std::string directory = device->path.substr(0, device->path.rfind('/'));
        // Creates each parent in turn: for "/tmp/p/epsb" it tries "/", "/tmp" and "/tmp/p", and
        // the call after the loop makes the last level. Results are ignored because existing
        // directories are normal; a real failure shows up at bind().
        for (size_t slash = 1; slash != std::string::npos; slash = directory.find('/', slash + 1))
            mkdir(directory.substr(0, slash).c_str(), 0755);
        mkdir(directory.c_str(), 0755);
        // A socket file left by an earlier run would make bind() fail with "address in use".
        unlink(device->path.c_str());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // Equal size is refused too, so that the path keeps a terminating zero in sun_path.
        // Listeners opened before a failure are left for the destructor to close.
        if (device->path.size() >= sizeof address.sun_path) return false;
        device->path.copy(address.sun_path, device->path.size());
        device->listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (device->listener < 0 ||
            bind(device->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(device->listener, 8) != 0)
            return false;
    }
    m_log->line("plug %s %s", m_name.c_str(), m_personality.c_str());
    return true;
}

TypeBPrinter::Device* TypeBPrinter::device(const std::string& name) {
    for (auto& device : m_devices)
        if (device->name == name) return device.get();
    return nullptr;
}

int TypeBPrinter::data_fd(const std::string& name) {
    Device* found = device(name);
    if (!found) return -1;
    // Searched from the back so that a client that reconnects gets the replies, not its older
    // connection. Connections that carry wire requests are passed over.
    for (auto it = found->connections.rbegin(); it != found->connections.rend(); ++it)
        if ((*it)->kind == board::EPSB_WIRE_DATA) return (*it)->fd;
    return -1;
}

// Without a data connection the bytes are dropped silently. A short write is logged and not
// retried, and MSG_NOSIGNAL keeps a closed peer from killing the process with SIGPIPE.
void TypeBPrinter::send(const std::string& device_name, const std::string& bytes) {
    int fd = data_fd(device_name);
    if (fd < 0 || bytes.empty()) return;
    // The card reads at once; the socket buffer holds far more than one reply.
    if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
        m_log->line("typeb send-failed %s %s", m_name.c_str(), device_name.c_str());
}

std::string TypeBPrinter::status_text() const {
    return epson_status_text(m_conditions);
}

// Uses the bits of hrPrinterDetectedErrorState, which SNMP numbers from the top of the byte:
// noPaper is bit 1, hence 0x40. Conditions add up, so paper out with an open cover gives 0x48.
uint8_t TypeBPrinter::error_state() const {
    uint8_t state = 0;
    if (m_conditions.offline) state |= 0x02;
    if (m_conditions.jam) state |= 0x04;
    if (m_conditions.cover_open) state |= 0x08;
    if (m_conditions.paper_out) state |= 0x40;
    return state;
}

// The 16-bit length goes low byte first and counts only the payload, not the status byte after it.
// An empty payload with status 0x20 becomes 80 00 00 20.
std::string TypeBPrinter::framed(const std::string& payload, uint8_t status) const {
    std::string out = "\x80";
    out += char(payload.size() & 0xFF);
    out += char(payload.size() >> 8);
    return out + payload + char(status);
}

void TypeBPrinter::operation(uint8_t command) {
    m_log->line("typeb opcmd %s %d", m_name.c_str(), command);
    std::string info = m_personality == "d4" ? "ESP PRG(02.00)SPD0fast,D4" : "ESP PRG(01.23)SPD0fast";
    switch (command) {
    case 3:
        send("opcmd", m_personality == "plain" ? std::string("\xE0") : framed(info, 0x20));
        break;
    case 6: case 7: case 8: case 11: case 12: case 17:
        send("opcmd", "\xA0");
        break;
    case 20:
        // Starts an exchange on the other channel: byte 21 goes out on mncmd, and
        // from_card_mncmd() then collects the packet that a later command 21 answers from.
        send("opcmd", framed("", 0x20));
        m_packet_stage = 1;
        send("mncmd", std::string(1, char(21)));
        break;
    case 21:
        // m_packet stays as it is after the answer, so a repeated command 21 gets the same kind of
        // reply. A packet other than the two known here gets an empty payload with status 0x40.
        if (m_packet == std::string(3, '\0'))
            send("opcmd", framed(std::string(5, '\0') + m_device_id, 0x20));
        else if (m_packet == std::string("\x01\x00\x00", 3))
            send("opcmd", framed(std::string(3, '\0') + status_text(), 0x20));
        else
            send("opcmd", framed("", 0x40));
        break;
    default:
        send("opcmd", "\xA0");
        break;
    }
}

// Works through mncmd input according to m_packet_stage: 1 waits for a packet, 2 for a four-byte
// acknowledgement, 0 for nothing. Returning early leaves a partial message in the buffer until
// more bytes arrive.
void TypeBPrinter::from_card_mncmd(Connection* connection) {
    std::string& input = connection->input;
    while (!input.empty()) {
        // 0x95 is the 21 sent by operation() with the top bit set; the 0x94 checked further down
        // is likewise 20.
        if (m_packet_stage == 1 && uint8_t(input[0]) == 0x95) {
            if (input.size() < 3) return;
            size_t length = uint8_t(input[1]) | uint8_t(input[2]) << 8;
            // The extra four are the lead byte, two length bytes and one trailing byte. A
            // three-byte packet therefore needs seven bytes in the buffer.
            if (input.size() < length + 4) return;
            m_packet = input.substr(3, length);
            std::string hex;
            char digits[3];
            for (char c : m_packet) {
                snprintf(digits, sizeof digits, "%02x", uint8_t(c));
                hex += digits;
            }
            m_log->line("typeb packet %s %s", m_name.c_str(), hex.c_str());
            input.erase(0, length + 4);
            m_packet_stage = 2;
            send("mncmd", std::string(1, char(20)));
        } else if (m_packet_stage == 2 && input.size() >= 4) {
            // A wrong acknowledgement is only logged; the exchange ends either way.
            m_log->line("typeb packet-ack %s %s", m_name.c_str(),
                        input.compare(0, 4, "\x94\x00\x00\x34", 4) == 0 ? "ok" : "wrong");
            input.erase(0, 4);
            m_packet_stage = 0;
        } else if (m_packet_stage == 2) {
            return;
        } else {
            // Takes a single byte, so in stage 1 stray bytes ahead of the 0x95 are logged and
            // skipped one at a time.
            m_log->line("typeb mncmd-answer %s %02x", m_name.c_str(), uint8_t(input[0]));
            input.erase(0, 1);
        }
    }
}

void TypeBPrinter::send_trap(const std::string& enterprise, int generic, int specific,
                             const std::string& varbinds) {
    std::string body = typeb_tlv(0x06, enterprise) + typeb_tlv(0x40, std::string(4, '\0')) +
                       integer(generic) + integer(specific) + typeb_tlv(0x43, std::string(1, '\0')) +
                       typeb_tlv(0x30, varbinds);
    send("trap", typeb_tlv(0xA4, body));
    m_log->line("typeb trap %s %s %d %d", m_name.c_str(), dotted(enterprise).c_str(), generic,
                specific);
}

void TypeBPrinter::mib_request(Connection* connection) {
    std::string bytes = connection->input;
    // Everything buffered is taken as one request, so a PDU has to arrive whole in a single read.
    connection->input.clear();
    Ber ber{bytes, 0, bytes.size()};
    uint8_t type = bytes.empty() ? 0 : uint8_t(bytes[0]);
    std::string id, ignored, varbind_oid, value;
    uint8_t tag = 0, value_tag = 0;
    // Walks a bare PDU in wire order: the PDU itself, request ID, two integers that are ignored,
    // the binding list, then its first binding. Later bindings are not read. A failure at any step
    // is logged and gets no reply.
    if (!ber.enter() || !ber.take(&tag, &id) || !ber.take(&tag, &ignored) ||
        !ber.take(&tag, &ignored) || !ber.enter() || !ber.enter() ||
        !ber.take(&tag, &varbind_oid) || tag != 0x06 || !ber.take(&value_tag, &value)) {
        m_log->line("typeb mib-malformed %s %zu", m_name.c_str(), bytes.size());
        return;
    }
    // The low four bits select the operation, so 0xA3 and 0xE3 are both a Set. Bit 0x40 only
    // affects the log line.
    uint8_t kind = type & 0x0F;
    bool card_type = (type & 0x40) != 0;
    int status = 0;
    std::string answer_oid = varbind_oid;
    std::pair<uint8_t, std::string> answer{0x05, ""};
    // Refreshed on each request, so changed conditions show up without a notification. It also
    // means that a Set on one of these three objects lasts only until the next request.
    m_objects[DEVICE_ID_OBJECT].second = m_device_id;
    m_objects[STATUS_OBJECT].second = status_text();
    m_objects[ERROR_STATE_OBJECT].second = std::string(1, char(error_state()));
    if (kind == 3) {
        std::string shown = value_tag == 0x02 ? std::to_string(uint8_t(value.empty() ? 0 : value.back()))
                            : value_tag == 0x40 && value.size() == 4
                                ? std::to_string(uint8_t(value[0])) + "." + std::to_string(uint8_t(value[1])) +
                                      "." + std::to_string(uint8_t(value[2])) + "." +
                                      std::to_string(uint8_t(value[3]))
                                : value;
        m_log->line("typeb set %s %s %s%s", m_name.c_str(), dotted(varbind_oid).c_str(),
                    shown.c_str(), card_type ? "" : " (plain type)");
        // Accepts any OID and creates the entry when it is new, after which Get and GetNext find
        // it too.
        m_objects[varbind_oid] = {value_tag, value};
        answer = {value_tag, value};
        if (varbind_oid == PRINT_REQUEST && !value.empty() && value.back() == 1) {
            // Each withheld grant uses up one count. The Set itself is still answered as a
            // success; only the trap stays away.
            if (m_withhold > 0) {
                --m_withhold;
                m_log->line("typeb grant-withheld %s", m_name.c_str());
            } else {
                send_trap(oid(CARD + ".2"), 6, 1, typeb_tlv(0x30, typeb_tlv(0x06, oid(CARD + ".2.2")) + integer(1)));
            }
        }
    } else if (kind == 0) {
        auto found = m_objects.find(varbind_oid);
        if (found == m_objects.end())
            status = 2;
        else
            answer = found->second;
    } else if (kind == 1) {
        // upper_bound finds the first key after the requested one, which need not exist itself.
        // Keys compare as unsigned bytes, and that follows arc order as long as differing arcs
        // encode to the same length or one of them is below 128.
        auto found = m_objects.upper_bound(varbind_oid);
        if (found == m_objects.end()) {
            status = 2;
        } else {
            answer_oid = found->first;
            answer = found->second;
        }
    } else {
        status = 5;
    }
    // The inner SEQUENCE is the binding, the outer one the list. After an error it holds the
    // requested OID with a NULL value.
    std::string varbind = typeb_tlv(0x30, typeb_tlv(0x30, typeb_tlv(0x06, answer_oid) + typeb_tlv(answer.first, answer.second)));
    // The request ID is echoed as the bytes received, so its encoding comes back unchanged.
    std::string pdu = typeb_tlv(0xA2, typeb_tlv(0x02, id) + integer(status) + integer(0) + varbind);
    send("mib", pdu);
}

void TypeBPrinter::request(Device* device, Connection* connection) {
    // Requests have a fixed size; several in one read are answered in order, and a partial one
    // stays buffered.
    while (connection->input.size() >= sizeof(board::EpsbWireRequest)) {
        board::EpsbWireRequest asked;
        // Copied out because the string's buffer gives no alignment guarantee for the struct.
        memcpy(&asked, connection->input.data(), sizeof asked);
        connection->input.erase(0, sizeof asked);
        // The value is echoed by default, so fsync and unknown request codes return what was sent.
        board::EpsbWireAnswer answer{0, asked.value};
        if (asked.request == board::EPSB_WIRE_FSYNC) {
            m_log->line("typeb fsync %s %s", m_name.c_str(), device->name.c_str());
        } else {
            switch (asked.request) {
            case 0xC004450A:
                answer.value = m_control;
                break;
            case 0xC0044509:
                m_control = asked.value;
                // Writing a control value with bit 0x80 clear, such as 0x05, raises status bit 0,
                // which stays up until request 0xC004450B clears it. Both values belong to the
                // printer, not to one device or connection.
                if (!(m_control & 0x80)) m_status |= 1;
                break;
            case 0xC004450C:
                answer.value = m_status;
                break;
            case 0xC004450B:
                m_status &= ~1;
                break;
            default:
                break;
            }
            m_log->line("typeb ioctl %s %s %08x %d", m_name.c_str(), device->name.c_str(),
                        asked.request, answer.value);
        }
        ::send(connection->fd, &answer, sizeof answer, MSG_NOSIGNAL);
    }
}

void TypeBPrinter::data(Device* device, Connection* connection) {
    std::string& input = connection->input;
    if (device->name == "opcmd") {
        for (char command : input) operation(uint8_t(command));
        input.clear();
    } else if (device->name == "mncmd") {
        from_card_mncmd(connection);
    } else if (device->name == "mib") {
        mib_request(connection);
    } else if (device->name == "trap") {
        // Acknowledgements are logged in pairs of bytes.
        for (size_t n = 0; n + 1 < input.size(); n += 2)
            m_log->line("typeb trap-ack %s %02x%02x", m_name.c_str(), uint8_t(input[n]),
                        uint8_t(input[n + 1]));
        input.clear();
    } else if (device->name == "print" || device->name == "data") {
        // The first two bytes on "print" are logged and kept out of the recording; "data" has no
        // such lead. Until both have arrived the input stays buffered.
        if (device->name == "print" && !m_lead_seen) {
            if (input.size() < 2) return;
            m_log->line("typeb lead %s %02x%02x", m_name.c_str(), uint8_t(input[0]),
                        uint8_t(input[1]));
            input.erase(0, 2);
            m_lead_seen = true;
        }
        m_recorder.data(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        input.clear();
    } else {
        input.clear(); // control: nothing comes from the card
    }
}

void TypeBPrinter::receive(Device* device, Connection* connection) {
    char buffer[16384];
    ssize_t count = recv(connection->fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (count <= 0) {
        // No data yet or an interrupted call is no reason to close; any other error is treated
        // like the peer hanging up.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) return;
        close(connection->fd);
        // Only marked here, because the callbacks made by watch() hold raw pointers to the
        // connection; the next watch() erases it.
        connection->fd = -1;
        return;
    }
    std::string bytes(buffer, size_t(count));
    // Kind 0 means that the first byte has not been seen. That byte is removed so that the
    // handlers see only payload.
    if (connection->kind == 0) {
        connection->kind = bytes[0];
        bytes.erase(0, 1);
        // Each new data connection on "print" brings its own two lead bytes.
        if (connection->kind == board::EPSB_WIRE_DATA && device->name == "print") m_lead_seen = false;
    }
    connection->input += bytes;
    if (connection->kind == board::EPSB_WIRE_REQUESTS)
        request(device, connection);
    else
        data(device, connection);
}

void TypeBPrinter::accept_on(Device* device) {
    int fd = accept4(device->listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    // The listener stays open after "gone", so a client still connects but sees the connection
    // close at once.
    if (device->refused) {
        close(fd);
        return;
    }
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    device->connections.push_back(std::move(connection));
}

void TypeBPrinter::watch(const Watch& watch) {
    for (auto& owned : m_devices) {
        Device* device = owned.get();
        auto& list = device->connections;
        // Dead connections are erased before new callbacks are made. Callbacks from an earlier
        // call must not run after this, since they may point to an erased connection.
        for (size_t n = 0; n < list.size();)
            if (list[n]->fd < 0)
                list.erase(list.begin() + long(n));
            else
                ++n;
        watch(device->listener, POLLIN, [this, device](short) { accept_on(device); });
        for (auto& connection : list) {
            // The raw pointer stays valid while accept_on() grows the list, because the vector
            // moves the owning pointers and not the connections.
            Connection* raw = connection.get();
            watch(raw->fd, POLLIN, [this, device, raw](short) { receive(device, raw); });
        }
    }
}

std::string TypeBPrinter::command(const std::string& line) {
    std::vector<std::string> argv = words(line);
    const std::string verb = argv.empty() ? "" : argv[0];
    const std::string argument = argv.size() > 1 ? argv[1] : "";
    const std::string value = argv.size() > 2 ? argv[2] : "";
    if (verb == "paper-out" || verb == "cover" || verb == "jam" || verb == "offline") {
        // Any argument other than "on" clears the condition. Nothing is sent; the print server
        // sees the change when it next asks.
        bool on = argument == "on";
        (verb == "paper-out" ? m_conditions.paper_out
         : verb == "cover"   ? m_conditions.cover_open
         : verb == "jam"     ? m_conditions.jam
                             : m_conditions.offline) = on;
        m_log->line("%s %s %s", verb.c_str(), m_name.c_str(), on ? "on" : "off");
    } else if (verb == "grant" && argument == "withhold") {
        // Without a number one grant is withheld; "grant withhold 2" holds back the next two.
        m_withhold = value.empty() ? 1 : atoi(value.c_str());
    } else if (verb == "panel" && m_personality == "d4") {
        // Simulates a setting changed at the printer's own panel. Only a trap goes out: m_objects
        // is left alone, so a later Get does not show the new value.
        std::string varbind;
        if (argument == "address" || argument == "mask" || argument == "gateway") {
            const char* arc = argument == "address" ? ".5.1.3.0" : argument == "mask" ? ".5.1.4.0" : ".5.1.5.0";
            varbind = typeb_tlv(0x30, typeb_tlv(0x06, oid(CARD + arc)) + typeb_tlv(0x40, ip_bytes(value)));
            send_trap(oid(CARD + ".5"), 6, 1, varbind);
        } else if (argument == "method") {
            varbind = typeb_tlv(0x30, typeb_tlv(0x06, oid(CARD + ".5.1.2.0")) + integer(atoi(value.c_str())));
            send_trap(oid(CARD + ".5"), 6, 1, varbind);
        } else if (argument == "statuspage") {
            send_trap(oid(CARD + ".5"), 6, 5, "");
        } else {
            return "error panel";
        }
    } else if (verb == "gone") {
        Device* control = device("control");
        if (!control) return "error no control channel";
        // Set before the open connections are closed, so that accept_on() turns away a client that
        // tries to reconnect.
        control->refused = true;
        for (auto& connection : control->connections) {
            close(connection->fd);
            connection->fd = -1;
        }
        m_log->line("typeb gone %s", m_name.c_str());
    } else if (verb == "cut") {
        m_recorder.end_job("cut");
    } else if (verb == "status") {
        return "ok " + m_name + " personality=" + m_personality +
               " jobs=" + std::to_string(m_recorder.jobs());
    } else {
        return "error unknown command";
    }
    return "ok";
}

} // namespace simprinter
