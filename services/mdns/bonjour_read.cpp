// What the responder reads: each received message's questions, answers and authority
// records against its own names, and the steps that follow from them (probing,
// announcing, the waiting answers).
#include "core/param_block.h"
#include "core/params.h"
#include "services/mdns/bonjour_state.h"
#include "services/mdns/mdns_wire.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string_view>

namespace bonjour {
namespace {

// Turns received messages into waiting bits and state changes, and turns those into sends.
// message_receive checks a whole datagram first, then lets questions set bits in state.pending and
// lets records clear them or report a conflict. probe_step moves state.counter from probing
// through the announcement to running, one step per STEP_TICKS. answer_pending decides from the
// waiting bits and state.scheduled whether to send now, in part or later. A conflict links the two
// halves: it sets the counter back so that probing begins again.
constexpr int RECORDS_MAX = 100;
// An answer the querier lists suppresses ours only while more than half of its lifetime is left;
// at half or less the record is sent again to refresh it.
constexpr uint32_t KNOWN_PTR_TTL = TTL_PTR / 2;
constexpr uint32_t KNOWN_OTHER_TTL = TTL_OTHER / 2;
// Ticks to wait before a shared answer, used in turn, so that responders asked at the same moment
// are less likely to answer together.
constexpr int32_t SHARED_DELAYS[] = {3, 6, 9, 12};
enum SectionKind { SECTION_QUESTION = 1, SECTION_ANSWER = 2, SECTION_AUTHORITY = 3 };

struct NameMatch {
    enum Kind { None, Host, Service, Instance } kind = None;
    // Set for Service and Instance; port is set for Instance only. Host leaves both at -1.
    int row = -1;
    int port = -1;
};

NameMatch match(const MdnsName& name) {
    NameMatch found;
    if (name.count == 2) {
        if (mdns_label_equal(name.text(0), state.host) && mdns_label_equal(name.text(1), "local"))
            found.kind = NameMatch::Host;
        return found;
    }
    // "_ipp._tcp.local" has 3 labels and gives 0, with an instance label in front it gives 1.
    // Shorter names give a negative number and are refused with the longer ones.
    int type = name.count - 3; // the service label: after an optional instance label
    if (type != 0 && type != 1) return found;
    if (!mdns_label_equal(name.text(type + 1), "_tcp") ||
        !mdns_label_equal(name.text(type + 2), "local"))
        return found;
    int row = 0;
    while (row < SERVICES && !mdns_label_equal(name.text(type), SERVICE_NAMES[row]))
        ++row;
    if (row == SERVICES) return found;
    if (type == 0) {
        found.kind = NameMatch::Service;
        found.row = row;
        return found;
    }
    // Compares names only. Whether the port's service is offered is decided when the answers are
    // planned.
    for (int port = 0; port < state.port_count; ++port) {
        if (mdns_label_equal(name.text(0), state.names[port])) {
            found.kind = NameMatch::Instance;
            found.row = row;
            found.port = port;
            return found;
        }
    }
    return found;
}

// Walks the questions, answers and authority records without acting: a message that
// leaves the datagram anywhere there is dropped whole.
bool well_formed(const uint8_t* data, size_t length, int questions, int records) {
    // Runs before anything is acted on, because questions and records change the shared state as
    // they are read. The reading loops in message_receive rely on this pass and do not check their
    // results.
    MdnsReader in(data, length);
    in.skip(MDNS_HEADER);
    MdnsName name;
    uint16_t type = 0, klass = 0, data_length = 0;
    uint32_t ttl = 0;
    for (int n = 0; n < questions; ++n)
        if (!in.name(&name) || !in.u16(&type) || !in.u16(&klass)) return false;
    for (int n = 0; n < records; ++n) {
        if (!in.name(&name) || !in.u16(&type) || !in.u16(&klass) || !in.u32(&ttl) ||
            !in.u16(&data_length))
            return false;
        size_t data_start = in.offset();
        size_t data_end = data_start + data_length;
        if (!in.skip(data_length)) return false;
        if (type == TYPE_PTR || type == TYPE_SRV) {
            // The name in the data lies inside the data.
            MdnsReader inner(data, data_end);
            // The target name of an SRV record follows priority, weight and port, 2 bytes each.
            if (!inner.seek(data_start + (type == TYPE_SRV ? 6 : 0)) || !inner.name(&name))
                return false;
        }
    }
    return !in.failed();
}

void schedule_shared(Tick now) {
    // An answer already scheduled keeps its time, so further questions cannot push it back.
    if (state.scheduled != 0) return;
    Tick due = tick_add(now, SHARED_DELAYS[state.delay_turn++ % 4]);
    // 0 means nothing is scheduled, so a due time that wraps to exactly 0 is moved to 1.
    state.scheduled = due != 0 ? due : 1;
}

void ask(Query& query, int row, int port, uint8_t bits) {
    // Recorded twice: state.pending collects what the group is owed from all messages, query.asked
    // holds what this message wanted, for a direct legacy reply.
    bits_set(row, port, bits);
    query.asked[row][port] |= uint8_t(bits & ~BIT_SHARED);
}

void question(const NameMatch& name, uint16_t type, Query& query, Tick now) {
    // PTR is absent from the ANY case because an instance name owns no PTR record; the service
    // name does, and that case adds it below.
    uint8_t bits = type == TYPE_PTR   ? BIT_PTR
                   : type == TYPE_SRV ? BIT_SRV
                   : type == TYPE_TXT ? BIT_TXT
                   : type == TYPE_A   ? BIT_A
                   : type == TYPE_ANY ? uint8_t(BIT_SRV | BIT_TXT | BIT_A)
                                      : 0;
    switch (name.kind) {
    case NameMatch::Host:
        // The address is one record for the whole host, so the row is arbitrary; ROW_PRINTER
        // merely carries the bit.
        if (type == TYPE_A || type == TYPE_ANY)
            for (int port = 0; port < state.port_count; ++port)
                ask(query, ROW_PRINTER, port, BIT_HOST);
        break;
    case NameMatch::Instance:
        if (bits) ask(query, name.row, name.port, bits);
        break;
    case NameMatch::Service:
        if (type == TYPE_ANY) bits = BIT_SRV | BIT_PTR | BIT_TXT | BIT_A;
        if (!bits) break;
        for (int port = 0; port < state.port_count; ++port)
            ask(query, name.row, port, uint8_t(bits | BIT_SHARED));
        // Other devices may answer for the same service type, so PTR answers wait their turn.
        if (type == TYPE_PTR || type == TYPE_ANY) schedule_shared(now);
        break;
    case NameMatch::None: break;
    }
}

void known_answer(Query& query, int row, int port, uint8_t bits) {
    // Clears the bit for earlier questioners as well as for the message being read.
    bits_clear(row, port, bits);
    query.asked[row][port] &= uint8_t(~bits);
}

bool ptr_waiting() {
    for (int row = 0; row < SERVICES; ++row)
        for (int port = 0; port < PORTS; ++port)
            if (state.pending[row][port] & BIT_PTR) return true;
    return false;
}

// The SRV data against the own record of the instance: >0 when the other compares
// greater, <0 when less, 0 when equal.
int compare_srv(MdnsReader& in, int row, int port) {
    uint16_t priority = 0, weight = 0, service_port = 0;
    MdnsName target;
    in.u16(&priority);
    in.u16(&weight);
    in.u16(&service_port);
    in.name(&target);
    // Our own records carry 0 for both, so any other value compares greater.
    if (priority != 0 || weight != 0) return 1;
    uint16_t own = state.service_port[row][port];
    if (service_port != own) return service_port > own ? 1 : -1;
    std::string_view host = state.host;
    if (target.count == 2 && mdns_label_equal(target.text(0), host) &&
        mdns_label_equal(target.text(1), "local"))
        return 0;
    std::string_view first = target.count > 0 ? target.text(0) : std::string_view();
    // In wire form a label begins with its length byte, so the shorter label is the lesser one
    // whatever its letters: "zz" sorts before "abc".
    if (first.size() != host.size()) return first.size() < host.size() ? -1 : 1;
    return first.compare(host);
}

enum class ConflictKind { Service, Address };

// Different data for an own record. Returns true when the conflict is reported (probing
// restarts at once with cleared bits).
bool conflict(int section, bool other_greater, ConflictKind kind, int port, Tick now) {
    // We give way when the other data is greater, or when an answer arrives before we are running,
    // since its sender already uses the name.
    if (other_greater || (section == SECTION_ANSWER && state.counter < STATE_RUNNING)) {
        rename(kind == ConflictKind::Address ? -1 : port);
        return true;
    }
    // Our data wins, so the name stays. The first such conflict only schedules new probing and
    // keeps the waiting answers; another within CONFLICT_HOLD is reported, and the hold still
    // counts from the first.
    Tick& last = kind == ConflictKind::Service ? state.last_srv_conflict : state.last_address_conflict;
    if (last == 0 || !tick_before(now, tick_add(last, CONFLICT_HOLD))) {
        last = now;
        state.counter = STATE_RESTART;
        return false;
    }
    return true;
}

// One answer or authority record; true when it reports a conflict.
bool record(int section, const MdnsName& owner, uint16_t type, uint32_t ttl, MdnsReader& data,
            size_t data_length, Query& query, Tick now) {
    if (type == TYPE_PTR) {
        MdnsName instance;
        data.name(&instance);
        NameMatch pointed = match(instance);
        // For PTR the instance named in the data identifies our record, because the owner name is
        // shared by all instances.
        if (pointed.kind == NameMatch::Instance && ttl > KNOWN_PTR_TTL) {
            known_answer(query, pointed.row, pointed.port, BIT_PTR);
            // With the last waiting PTR suppressed there is nothing left to delay.
            if (!ptr_waiting()) state.scheduled = 0;
        }
        return false;
    }
    NameMatch name = match(owner);
    bool known = ttl > KNOWN_OTHER_TTL;
    if (name.kind == NameMatch::Instance) {
        // The lifetime alone decides here; the text itself is not compared.
        if (type == TYPE_TXT && known) known_answer(query, name.row, name.port, BIT_TXT);
        if (type != TYPE_SRV) return false;
        int order = compare_srv(data, name.row, name.port);
        if (order == 0) {
            if (known) known_answer(query, name.row, name.port, BIT_SRV);
            return false;
        }
        return conflict(section, order > 0, ConflictKind::Service, name.port, now);
    }
    if (name.kind == NameMatch::Host && type == TYPE_A && data_length == 4) {
        uint32_t other = 0;
        data.u32(&other);
        uint32_t own = ntohl(param_block.ip_addr);
        int order = other == own ? 0 : other > own ? 1 : -1;
        if (order == 0) {
            // One address record serves every entry, so a known one clears the address bits in the
            // whole table.
            if (known)
                for (int row = 0; row < SERVICES; ++row)
                    for (int port = 0; port < PORTS; ++port)
                        known_answer(query, row, port, BITS_ADDRESS);
            return false;
        }
        return conflict(section, order > 0, ConflictKind::Address, -1, now);
    }
    return false;
}

void store_names() {
    for (int port = 0; port < state.port_count; ++port) {
        char key[32];
        // Parameters count ports from 1: port 0 is stored as "pp1_rdzv_name".
        snprintf(key, sizeof key, "pp%d_rdzv_name", port + 1);
        params_set(key, state.names[port], PARAMS_NO_FORCE);
    }
}

} // namespace

bool message_receive(const uint8_t* data, size_t length, const sockaddr_in& from) {
    if (length < size_t(MDNS_HEADER)) return false;
    MdnsReader in(data, length);
    uint16_t id, flags, counts[4];
    in.u16(&id);
    in.u16(&flags);
    for (uint16_t& count : counts)
        in.u16(&count);
    // Bounds the work one datagram can cause. The additional section counts here although it is
    // not read.
    if (counts[0] + counts[1] + counts[2] + counts[3] > RECORDS_MAX) return false;
    if (!well_formed(data, length, counts[0], counts[1] + counts[2])) return false;

    Tick now = ticks_now();
    Query query;
    query.id = id;
    query.flags = flags;
    query.from.address = from.sin_addr.s_addr;
    query.from.port = ntohs(from.sin_port);
    bool conflicted = false;
    MdnsName name;
    uint16_t type = 0, klass = 0, data_length = 0;
    uint32_t ttl = 0;
    // Questions go first, so that the known answers after them can take back bits just set.
    for (int n = 0; n < counts[0]; ++n) {
        in.name(&name);
        in.u16(&type);
        in.u16(&klass);
        question(match(name), type, query, now);
    }
    for (int n = 0; n < counts[1] + counts[2]; ++n) {
        in.name(&name);
        in.u16(&type);
        in.u16(&klass);
        in.u32(&ttl);
        in.u16(&data_length);
        // Ends with this record's data but begins at the message, for the same reason as in
        // well_formed.
        MdnsReader record_data(data, in.offset() + data_length);
        record_data.seek(in.offset());
        in.skip(data_length);
        int section = n < counts[1] ? SECTION_ANSWER : SECTION_AUTHORITY;
        if (record(section, name, type, ttl, record_data, data_length, query, now))
            conflicted = true;
    }
    bool truncated = flags & MDNS_FLAG_TRUNCATED;
    if (conflicted) {
        // Waiting answers were gathered under names that may just have changed, so they are
        // dropped and probing starts over from now.
        state.counter = 0;
        state.step_time = now;
        state.scheduled = 0;
        bits_clear_all();
        // Tells the caller that the sender marked more of this message to follow.
        return truncated;
    }
    // A legacy query (a question not from port 5353): answered at once, straight back, and
    // only when it asked for something of ours.
    bool response = flags & MDNS_FLAG_RESPONSE;
    if (!truncated && !response && query.from.port != MDNS_PORT) send(SendKind::Legacy, &query);
    return truncated;
}

void probe_step() {
    Tick now = ticks_now();
    if (state.counter == STATE_RESTART) {
        // The first probe leaves one STEP_TICKS after this, not in the same call.
        state.counter = 0;
        state.step_time = now;
        return;
    }
    if (state.counter >= STATE_RUNNING || tick_before(now, tick_add(state.step_time, STEP_TICKS)))
        return;
    if (state.counter < STATE_ANNOUNCE) {
        send(SendKind::HostProbe);
        send(SendKind::ServiceProbe);
        ++state.counter;
    } else {
        send(SendKind::Announcement);
        state.counter = STATE_RUNNING;
        // Stored only after probing has ended without a further conflict, so a name lost on the
        // way is not kept.
        if (state.conflicts != 0) store_names();
    }
    state.step_time = now;
}

void answer_pending() {
    uint8_t waiting = 0;
    // Bits of services not offered are left out, otherwise they would trigger sends that carry
    // nothing.
    for (int row = 0; row < SERVICES; ++row)
        for (int port = 0; port < PORTS; ++port)
            if (offered(row, port)) waiting |= state.pending[row][port];
    // The address is answered even when no printer is attached, so these bits count without the
    // check for an offered service.
    for (int row = 0; row < SERVICES; ++row)
        for (int port = 0; port < state.port_count; ++port)
            waiting |= uint8_t(state.pending[row][port] & BITS_ADDRESS);
    if (!(waiting & BIT_PTR)) state.scheduled = 0;
    if ((waiting & uint8_t(~BIT_SHARED)) == 0) return;
    // PTR answers are not due yet. Direct SRV, TXT and address questions need not wait for them
    // and go out alone; entries marked shared stay for the later send.
    if ((waiting & BIT_PTR) && state.scheduled != 0 && tick_before(ticks_now(), state.scheduled)) {
        if (waiting & uint8_t(~(BIT_PTR | BIT_SHARED))) send(SendKind::Immediate);
        return;
    }
    send(SendKind::AllPending);
}

} // namespace bonjour
