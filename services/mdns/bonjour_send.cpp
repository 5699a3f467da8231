// What the responder sends: its records, the message kinds made of them (spread over up
// to eight messages with compressed names), and the socket they leave by.
#include "core/param_block.h"
#include "core/unique_fd.h"
#include "net/guard/reply_limit.h"
#include "net/link/net_link.h"
#include "net/socket/datagram.h"
#include "net/socket/net_state.h"
#include "printer/port/ports.h"
#include "services/mdns/bonjour_state.h"
#include "services/mdns/mdns_wire.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <strings.h>

namespace bonjour {
namespace {

// Builds and sends each kind of message in three stages. plan_kind lists the items wanted, in
// section order; write_item turns them into records in state.buffer, with a new message begun when
// one is full; the transmit function sends the finished messages. style_of carries the differences
// between kinds, such as lifetimes and the flush bit, so one writer serves them all. Writing an
// answer also clears its waiting bits, except in a legacy reply. The section values index the
// message counts and follow the order of the DNS header.
enum Section : uint8_t { QUESTION = 0, ANSWER = 1, AUTHORITY = 2, ADDITIONAL = 3 };
constexpr int HOST_ROW = -1;  // the item names the host
constexpr int TYPE_NAME = -1; // a question for the service-type name

// One record or question of a message plan.
struct Item {
    uint8_t section;
    uint16_t type;
    int8_t row;
    int8_t port;
};

struct Plan {
    // Room for the largest plan: SRV, PTR and TXT per service and port, in two sections, plus the
    // single address items.
    static constexpr int ITEMS = 3 * SERVICES * PORTS * 2 + 4;
    Item items[ITEMS];
    int count = 0;

    void add(Section section, uint16_t type, int row, int port) {
        if (count < ITEMS) items[count++] = {section, type, int8_t(row), int8_t(port)};
    }
};

// Null selects the socket; another function set here receives the finished messages instead.
Transmit transmit_function = nullptr;

using Names = const char (*)[NAME_SIZE];

int instance_labels(int row, int port, std::string_view labels[4], Names names = state.names) {
    // The views point at the name arrays and copy nothing, so the names must not change while the
    // labels are in use.
    labels[0] = names[port];
    labels[1] = SERVICE_NAMES[row];
    labels[2] = "_tcp";
    labels[3] = "local";
    return 4;
}

int owner_labels(const Item& item, std::string_view labels[4], Names names) {
    // An address record belongs to the host whatever row it carries. A question of type A for an
    // instance keeps the instance name.
    if (item.row == HOST_ROW || (item.type == TYPE_A && item.section != QUESTION)) {
        labels[0] = state.host;
        labels[1] = "local";
        return 2;
    }
    // A PTR record is owned by the service type, with the instance in its data. A question has no
    // data, so the port value says which name is meant.
    bool type_name = item.section == QUESTION ? item.port == TYPE_NAME : item.type == TYPE_PTR;
    if (type_name) {
        labels[0] = SERVICE_NAMES[item.row];
        labels[1] = "_tcp";
        labels[2] = "local";
        return 3;
    }
    return instance_labels(item.row, item.port, labels, names);
}

bool contains_nocase(const std::string& text, const char* word) {
    size_t length = strlen(word);
    for (size_t at = 0; at + length <= text.size(); ++at)
        if (strncasecmp(text.data() + at, word, length) == 0) return true;
    return false;
}

void txt_string(MdnsWriter& out, const std::string& text) {
    // The length goes in one byte, so longer text is cut to 255.
    size_t length = std::min<size_t>(text.size(), 255);
    out.u8(uint8_t(length));
    out.bytes(text.data(), length);
}

void txt_write(MdnsWriter& out, int row, int port) {
    std::string model = port_model(port);
    if (row == ROW_HTTP || model.empty()) {
        // TXT data may not be empty; a single zero length byte is the shortest valid form.
        out.u8(0); // one empty string
        return;
    }
    std::string manufacturer = port_manufacturer(port);
    std::string commands = port_command_set(port);
    // Queue names count from 1: port 0 is "lp1" for LPD and "ipp/lp1" for IPP.
    std::string number = std::to_string(port + 1);
    txt_string(out, "txtvers=1");
    txt_string(out, "qtotal=1");
    bool postscript = contains_nocase(commands, "PostScript");
    bool pdf = contains_nocase(commands, "PDF");
    if (postscript)
        txt_string(out, std::string("pdl=application/postscript,application/vnd.hp-PCL,"
                                    "application/vnd.hp-PCLXL") +
                            (pdf ? ",application/pdf" : ""));
    else
        txt_string(out, pdf ? "pdl=application/pdf" : "pdl=raw");
    if (row == ROW_PRINTER) txt_string(out, "rp=lp" + number);
    if (row == ROW_IPP || row == ROW_IPPS) txt_string(out, "rp=ipp/lp" + number);
    txt_string(out, "ty=" + manufacturer + " " + model);
    txt_string(out, "product=(" + model + ")");
    txt_string(out, "usb_MFG=" + manufacturer);
    txt_string(out, "usb_MDL=" + model);
    // Follows the row order of SERVICE_NAMES: "_printer" gets 10, "_pdl-datastream" 20, "_ipp" 30,
    // "_ipps" 40.
    txt_string(out, "priority=" + std::to_string(10 * (row + 1)));
    txt_string(out, "adminurl=http://" + std::string(state.host) + ".local.");
    const char* note = param_block.sys_descr;
    if (note && note[0] != '\0') txt_string(out, std::string("note=") + note);
    txt_string(out, "Transparent=T");
    txt_string(out, "Binary=T");
}

// How a kind writes its records.
struct Style {
    bool flush;      // unique records carry the cache-flush bit
    bool goodbye;    // TTL 0, the announced names
    bool additional; // answers bring their additional records
    bool keeps_bits; // the legacy reply leaves the waiting bits as they are
    Names names;
};

Style style_of(SendKind kind) {
    // Values in order: flush, goodbye, additional, keeps_bits, names. The goodbye alone uses the
    // announced names, since the current ones may have changed after the last announcement.
    switch (kind) {
    case SendKind::Announcement: return {true, false, false, false, state.names};
    case SendKind::Immediate:
    case SendKind::AllPending: return {true, false, true, false, state.names};
    case SendKind::Legacy: return {false, false, true, true, state.names};
    case SendKind::Goodbye: return {false, true, false, false, state.announced_names};
    default: return {false, false, false, false, state.names};
    }
}

bool write_item(MdnsWriter& out, const Item& item, const Style& style) {
    std::string_view labels[4];
    int count = owner_labels(item, labels, style.names);
    if (!out.name(labels, count) || !out.u16(item.type)) return false;
    if (item.section == QUESTION) return out.u16(MDNS_CLASS_IN);
    // The flush bit tells receivers to drop other records of that name and type. Other devices
    // hold PTR records under the same service name, so those never carry it.
    bool unique = item.type != TYPE_PTR && style.flush;
    uint32_t ttl = style.goodbye ? 0 : item.type == TYPE_PTR ? TTL_PTR : TTL_OTHER;
    out.u16(uint16_t(MDNS_CLASS_IN | (unique ? MDNS_CACHE_FLUSH : 0)));
    out.u32(ttl);
    size_t length_at = out.length();
    // Placeholder for the data length, which is known only after the names in the data have been
    // compressed; it is filled in below.
    out.u16(0);
    switch (item.type) {
    case TYPE_PTR:
        // The owner name is already written, so the same array can take the name in the data.
        instance_labels(item.row, item.port, labels, style.names);
        out.name(labels, 4);
        break;
    case TYPE_SRV: {
        out.u16(0); // priority
        out.u16(0); // weight
        out.u16(state.service_port[item.row][item.port]);
        std::string_view host[2] = {state.host, "local"};
        out.name(host, 2);
        break;
    }
    case TYPE_TXT: txt_write(out, item.row, item.port); break;
    // Kept in network byte order, so the four bytes are copied as they are.
    case TYPE_A: out.bytes(&param_block.ip_addr, 4); break;
    }
    if (out.failed()) return false;
    // The 2 taken off are the length field itself.
    out.put16(length_at, uint16_t(out.length() - length_at - 2));
    return true;
}

// The records sent as answers clear their bits (except in a legacy reply).
void note_sent(const Item& item, const Style& style) {
    // Bits go when the record is written into the buffer, before the message is transmitted.
    if (item.section != ANSWER || style.keeps_bits) return;
    switch (item.type) {
    case TYPE_SRV: bits_clear(item.row, item.port, BIT_SRV); break;
    case TYPE_TXT: bits_clear(item.row, item.port, BIT_TXT); break;
    case TYPE_PTR:
        bits_clear(item.row, item.port, BIT_PTR);
        state.scheduled = 0;
        break;
    case TYPE_A:
        // A single address record answers every entry that waits for the address.
        for (int row = 0; row < SERVICES; ++row)
            for (int port = 0; port < PORTS; ++port)
                bits_clear(row, port, BITS_ADDRESS);
        break;
    }
}

// The records of one message so far, for its additional section.
struct MessageRecords {
    uint8_t answered[SERVICES][PORTS] = {};
    // Kept apart from answered, so that a record added for one answer is not added a second time.
    uint8_t added[SERVICES][PORTS] = {};
    bool address_answered = false;
    bool address_wanted = false;

    void answer(const Item& item) {
        if (item.section != ANSWER) return;
        if (item.type == TYPE_A) {
            address_answered = true;
            return;
        }
        uint8_t bit = item.type == TYPE_SRV ? BIT_SRV : item.type == TYPE_PTR ? BIT_PTR : BIT_TXT;
        answered[item.row][item.port] |= bit;
        // SRV and PTR lead the receiver to the host, so its address is worth adding; TXT does not.
        if (item.type != TYPE_TXT) address_wanted = true;
    }
};

// The additional records of a message: the SRV and TXT of each instance whose PTR was
// answered, and the address once, at the end. false when they did not fit.
bool write_additional(MdnsWriter& out, MessageRecords& records, const Style& style,
                      uint16_t* count) {
    for (int row = 0; row < SERVICES; ++row) {
        for (int port = 0; port < PORTS; ++port) {
            if (!(records.answered[row][port] & BIT_PTR)) continue;
            for (uint16_t type : {TYPE_SRV, TYPE_TXT}) {
                uint8_t bit = type == TYPE_SRV ? BIT_SRV : BIT_TXT;
                // Skips what the message already holds in either section.
                if ((records.answered[row][port] | records.added[row][port]) & bit) continue;
                size_t mark = out.length();
                if (!write_item(out, {ADDITIONAL, type, int8_t(row), int8_t(port)}, style)) {
                    // Takes back the half-written record, so the message ends with its last whole
                    // one and its count stays right.
                    out.rewind(mark);
                    return false;
                }
                records.added[row][port] |= bit;
                ++*count;
            }
        }
    }
    if (records.address_wanted && !records.address_answered) {
        size_t mark = out.length();
        if (!write_item(out, {ADDITIONAL, TYPE_A, HOST_ROW, 0}, style)) {
            out.rewind(mark);
            return false;
        }
        ++*count;
    }
    return true;
}

bool any_address_bits(bool unshared_only) {
    for (int row = 0; row < SERVICES; ++row) {
        // Goes over the product's ports without asking what is offered: the host address is
        // answered without a printer too.
        for (int port = 0; port < state.port_count; ++port) {
            uint8_t bits = state.pending[row][port];
            if (unshared_only && (bits & BIT_SHARED)) continue;
            if (bits & BITS_ADDRESS) return true;
        }
    }
    return false;
}

void plan_waiting(Plan& plan, uint8_t kinds, bool unshared_only) {
    for (int row = 0; row < SERVICES; ++row) {
        for (int port = 0; port < PORTS; ++port) {
            uint8_t bits = state.pending[row][port];
            // For immediate answers an entry that was also asked for by service type is left
            // waiting whole.
            if (!offered(row, port) || (unshared_only && (bits & BIT_SHARED))) continue;
            bits &= kinds;
            if (bits & BIT_SRV) plan.add(ANSWER, TYPE_SRV, row, port);
            if (bits & BIT_PTR) plan.add(ANSWER, TYPE_PTR, row, port);
            if (bits & BIT_TXT) plan.add(ANSWER, TYPE_TXT, row, port);
        }
    }
    // Planned once at the end, however many entries asked for it.
    if (any_address_bits(unshared_only)) plan.add(ANSWER, TYPE_A, HOST_ROW, 0);
}

void plan_legacy(Plan& plan, const Query& query) {
    // Outlives the section loop, so an address found in the first pass appears as question and as
    // answer.
    bool address = false;
    // Legacy resolvers expect their question repeated in the reply, hence the first pass.
    for (Section section : {QUESTION, ANSWER}) {
        for (int row = 0; row < SERVICES; ++row) {
            bool type_named = false;
            for (int port = 0; port < PORTS; ++port) {
                uint8_t bits = query.asked[row][port];
                if (port < state.port_count && (bits & BITS_ADDRESS)) address = true;
                if (!offered(row, port)) continue;
                if (bits & BIT_SRV) plan.add(section, TYPE_SRV, row, port);
                // All ports of a row share one service-type question, so it is repeated once,
                // while each port gives its own PTR answer.
                if ((bits & BIT_PTR) && (section == ANSWER || !type_named)) {
                    plan.add(section, TYPE_PTR, row, section == QUESTION ? TYPE_NAME : port);
                    type_named = true;
                }
                if (bits & BIT_TXT) plan.add(section, TYPE_TXT, row, port);
            }
        }
        if (address) plan.add(section, TYPE_A, HOST_ROW, 0);
    }
}

void plan_kind(Plan& plan, SendKind kind, const Query* query) {
    switch (kind) {
    case SendKind::HostProbe:
        plan.add(QUESTION, TYPE_ANY, HOST_ROW, 0);
        // A probe shows the record we intend to use in the authority section, so that two hosts
        // probing at once can compare their data.
        plan.add(AUTHORITY, TYPE_A, HOST_ROW, 0);
        break;
    case SendKind::ServiceProbe:
        // All questions come before the authority records, because a message must hold its
        // sections in order.
        for (Section section : {QUESTION, AUTHORITY})
            for (int row = 0; row < SERVICES; ++row)
                for (int port = 0; port < PORTS; ++port)
                    if (offered(row, port))
                        plan.add(section, section == QUESTION ? TYPE_ANY : TYPE_SRV, row, port);
        break;
    case SendKind::Announcement:
        // Remembers names and offers as they are announced; the goodbye withdraws exactly these,
        // whatever the ports say by then.
        memcpy(state.announced_names, state.names, sizeof state.names);
        for (int row = 0; row < SERVICES; ++row) {
            for (int port = 0; port < PORTS; ++port) {
                state.announced[row][port] = offered(row, port);
                if (!state.announced[row][port]) continue;
                plan.add(ANSWER, TYPE_SRV, row, port);
                plan.add(ANSWER, TYPE_PTR, row, port);
                plan.add(ANSWER, TYPE_TXT, row, port);
            }
        }
        plan.add(ANSWER, TYPE_A, HOST_ROW, 0);
        break;
    case SendKind::Immediate: plan_waiting(plan, BIT_SRV | BIT_TXT, true); break;
    case SendKind::AllPending: plan_waiting(plan, BIT_SRV | BIT_PTR | BIT_TXT, false); break;
    case SendKind::Legacy:
        if (query) plan_legacy(plan, *query);
        break;
    case SendKind::Goodbye:
        for (int row = 0; row < SERVICES; ++row)
            for (int port = 0; port < PORTS; ++port)
                if (state.announced[row][port]) plan.add(ANSWER, TYPE_PTR, row, port);
        break;
    }
}

int socket_transmit(const Destination& to, const Message* messages, int count) {
    // The task's own socket, bound to 5353: another socket bound there, even for a moment,
    // could take a query that arrives meanwhile and lose it with itself. Only the goodbye of
    // a responder whose task has ended needs one.
    UniqueFd own;
    int fd = state.socket ? state.socket->fd : -1;
    if (fd < 0) {
        own = udp_reply_socket(MDNS_PORT);
        if (!own || !socket_prepare(own.get())) return 0;
        fd = own.get();
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    // Address 0 stands for the group; otherwise the reply goes to the port the question came from.
    peer.sin_addr.s_addr = to.address != 0 ? to.address : htonl(GROUP);
    peer.sin_port = htons(to.address != 0 ? to.port : MDNS_PORT);
    int sent = 0;
    for (; sent < count; ++sent) {
        ssize_t length = sendto(fd, messages[sent].data, messages[sent].length,
                                MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer),
                                sizeof peer);
        // Stops at the first message not sent whole; MSG_DONTWAIT makes a full socket buffer end
        // the loop instead of blocking the task.
        if (length != ssize_t(messages[sent].length)) break;
    }
    return sent;
}

} // namespace

bool socket_prepare(int fd) {
    // The group has no route on a device without a gateway: name the interface.
    ip_mreqn interface{};
    interface.imr_ifindex =
        net_ifindex() ? net_ifindex() : int(if_nametoindex(net_active_interface()));
    // Keeps our own multicasts from coming back to this host, where they would be read like those
    // of another device.
    uint8_t loop = 0;
    // Multicast DNS messages are sent with an IP TTL of 255; direct replies use an ordinary value.
    uint8_t multicast_ttl = 255;
    int unicast_ttl = 64;
    return setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &interface, sizeof interface) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &multicast_ttl, sizeof multicast_ttl) == 0 &&
           setsockopt(fd, IPPROTO_IP, IP_TTL, &unicast_ttl, sizeof unicast_ttl) == 0;
}

void transmit_set(Transmit transmit) {
    transmit_function = transmit;
}

int send(SendKind kind, const Query* query) {
    // Nothing leaves after the goodbye until start_run clears this, otherwise a late answer would
    // bring the withdrawn names back.
    if (state.silent) return 0;
    Plan plan;
    plan_kind(plan, kind, query);
    Style style = style_of(kind);
    uint16_t flags = 0;
    if (kind != SendKind::HostProbe && kind != SendKind::ServiceProbe)
        flags = MDNS_FLAG_RESPONSE | MDNS_FLAG_AUTHORITATIVE;
    // The reply takes over the flag bits of the query and adds the response bits to them.
    if (kind == SendKind::Legacy && query) flags |= query->flags;

    size_t used = 0;
    int messages = 0;
    int next = 0;
    bool full = false;
    while (next < plan.count && messages < MESSAGES && !full) {
        // Messages lie one after another in the one buffer and must stay there until all are
        // transmitted.
        uint8_t* start = state.buffer + used;
        MdnsWriter out(start, sizeof state.buffer - used);
        // Room for the header; id, flags and counts are filled in once the records are known.
        if (!out.bytes("\0\0\0\0\0\0\0\0\0\0\0\0", MDNS_HEADER)) break;
        Message& message = state.messages[messages];
        message = Message{{0, 0, 0, 0}, start, 0};
        MessageRecords records;
        int first = next;
        while (next < plan.count) {
            const Item& item = plan.items[next];
            size_t mark = out.length();
            if (!write_item(out, item, style)) {
                out.rewind(mark);
                full = true; // the buffer is used up: building stops
                break;
            }
            ++message.counts[item.section];
            records.answer(item);
            note_sent(item, style);
            ++next;
            // Checked after the record is written, so the one that crosses the limit still belongs
            // to this message and the next item opens a new one.
            if (out.length() > MESSAGE_FULL) break;
        }
        // Not even one record fitted, so this message, a bare header, is not counted.
        if (next == first) break;
        if (style.additional && !write_additional(out, records, style, &message.counts[ADDITIONAL]))
            full = true;
        uint16_t id = kind == SendKind::Legacy && query ? query->id : 0;
        out.put16(0, id);
        out.put16(2, flags);
        // The four counts stand at offsets 4, 6, 8 and 10.
        for (int section = 0; section < 4; ++section)
            out.put16(4 + 2 * size_t(section), message.counts[section]);
        message.length = out.length();
        used += out.length();
        ++messages;
    }
    // While names are being probed they are not ours yet, so questions waiting for them are
    // dropped, even when the probe has nothing to send.
    if (kind == SendKind::ServiceProbe) bits_clear_all();
    if (messages == 0) return 0;
    // Every message but the last says that more follows. Byte 2 is the upper half of the flags,
    // hence the shift by 8.
    for (int n = 0; n + 1 < messages; ++n)
        state.messages[n].data[2] |= uint8_t(MDNS_FLAG_TRUNCATED >> 8);

    Destination to;
    if (kind == SendKind::Legacy && query) to = query->from;
    // An answer straight to the asking address only while that address has its share: its
    // source may be forged.
    if (to.address != 0) {
        // Each message is charged separately; when the share runs out, the first ones still go and
        // the rest are dropped.
        int allowed = 0;
        while (allowed < messages && reply_allowed_ipv4(to.address))
            ++allowed;
        messages = allowed;
        if (messages == 0) return 0;
    }
    Transmit transmit = transmit_function ? transmit_function : socket_transmit;
    return transmit(to, state.messages, messages);
}

} // namespace bonjour

void bonjour_goodbye() {
    using namespace bonjour;
    if (!state.made) return;
    // Has to come before silent is set, which would stop it as well.
    send(SendKind::Goodbye);
    state.conflicts = 0;
    state.silent = true;
}
