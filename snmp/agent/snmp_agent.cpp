/*
 * Answers SNMPv1 requests and builds traps. snmp_message checks the envelope and the community,
 * snmp_pdu runs the varbinds against the MIB and leaves the response list at the start of
 * request->message, snmp_message_build puts the headers in front of it, and snmp_send_udp sends
 * the result. The steps depend on that order, since each takes its input from the fields of the
 * request that the one before has filled. The OID and value being worked on are shared by the
 * whole agent and guarded by pdu_lock.
 */
#include "snmp/agent/snmp_agent.h"

#include "core/param_block.h"
#include "core/shutdown.h"
#include "core/ticks.h"
#include "net/guard/password_guard.h"
#include "net/snmp/ber.h"
#include "net/socket/datagram.h"
#include "net/socket/net_socket.h"
#include "snmp/agent/snmp_trap.h"
#include "snmp/mib/mib.h"

#include <cstdio>
#include <cstring>

uint32_t snmp_stats[SNMP_STATS];
// Cleared when a message starts and passed to shutdown_request once its answer has been sent, so a
// value stored while the PDU is processed takes effect after the reply.
int snmp_shutdown_mode = SHUTDOWN_NONE;

namespace {

// The agent-wide records of the PDU being processed, used only under pdu_lock.
Semaphore pdu_lock;
// varbind_append encodes these two, so whatever the MIB calls leave in them becomes the answer.
SnmpOid request_oid;
SnmpValue request_value;

// Means nothing until agent_started is set; snmp_uptime sees to that.
Tick agent_start;
bool agent_started = false;

// 1.3.6.1.4.1.4417.3: the objects the printer bridge may reach.
constexpr uint8_t PRINTER_OBJECTS_OID[] = {43, 6, 1, 4, 1, 0xA2, 0x41, 3};

// 1.3.6.1.2.1.11: the enterprise of the generic traps.
constexpr uint8_t SNMP_ENTERPRISE[] = {43, 6, 1, 2, 1, 11};

// Holds pdu_lock for a scope. Taking it can fail after the wait, so the user has to ask held()
// before touching the shared records; the destructor gives back only what was taken.
class PduLock {
public:
    PduLock() : m_held(sem_take(&pdu_lock, 100) != 0) {}
    ~PduLock() {
        if (m_held) sem_release(&pdu_lock);
    }
    bool held() const { return m_held; }

private:
    bool m_held;
};

// The length of the known text when the community begins with it, else -1.
int begins_with(const char* community, int length, const char* known) {
    // The length is compared first, which keeps memcmp within the received community.
    int known_length = int(strlen(known));
    if (known_length > length || memcmp(community, known, size_t(known_length))) return -1;
    return known_length;
}

// The port index selected by the community's suffix: empty 0; else an optional ".", an
// optional "_" and exactly one digit 1-8. -1 for anything else.
int port_of_suffix(const char* suffix, int length) {
    if (length == 0) return 0;
    int i = 0;
    if (i < length && suffix[i] == '.') ++i;
    if (i < length && suffix[i] == '_') ++i;
    // Exactly one character must be left, and this is tested before it is read: "._3" gives port
    // 2, while "_12" and a lone "." give -1.
    if (length - i != 1 || suffix[i] < '1' || suffix[i] > '8') return -1;
    return suffix[i] - '1';
}

// Checks the community and the access for the PDU tag; sets the port index. False for a bad
// community. A community other than a read community is a guess at the password, which the
// password guard checks for the sender; a guess the guard holds back is a bad community.
bool community_accepts(SnmpRequest* request, int length, uint8_t pdu_tag) {
    const char* community = request->community;
    const char* passwd = param_block.passwd ? param_block.passwd : "";
    const char* read_community2 = param_block.read_community2 ? param_block.read_community2 : "";
    int matched = -1;
    // The first text that fits ends the search, and matched keeps its length. The second read
    // community counts only if it is not empty, and "epson" only while the monitor is enabled and
    // no password is set.
    bool read_community = (matched = begins_with(community, length, "public")) >= 0 ||
                          (*read_community2 &&
                           (matched = begins_with(community, length, read_community2)) >= 0) ||
                          (param_block.epson_monitor && !*passwd &&
                           (matched = begins_with(community, length, "epson")) >= 0);
    // The suffix is looked at only after a match, so matched is never -1 here.
    read_community = read_community && port_of_suffix(community + matched, length - matched) >= 0;
    bool authenticated = false;
    if (*passwd) {
        // The read communities are no guesses: their comparison is not held back or counted.
        GuardSource source;
        if (!read_community && request->transport == transport_udp && request->socket)
            source = guard_source(&request->socket->remote.sa);
        // The password is compared as a prefix because a port suffix may follow it, as in
        // "secret_2" for port 1.
        PasswordVerdict verdict =
            password_check(source, community, size_t(length), GuardMatch::Prefix, GuardWait::No);
        authenticated = verdict == PasswordVerdict::Right;
        // The suffix now begins behind the password, whatever a read community matched before.
        if (authenticated) matched = int(strlen(passwd));
    }
    if (!authenticated && !read_community) return false;
    // Checked again for the password's suffix: a right password with a bad suffix is refused as
    // well.
    int port = port_of_suffix(community + matched, length - matched);
    if (port < 0) return false;
    request->port = port;
    // With a password set, only the password may write. Without one, an accepted read community
    // may write too.
    if (pdu_tag == SNMP_SET) return !*passwd || authenticated;
    // With a password set, the read communities can read only while access control is off.
    return !*passwd || authenticated || !param_block.access_control;
}

// Allows an OID that begins with the printer objects' prefix, and only if the panel parameter of
// the port is set. A port out of range is looked up as port 0.
bool printer_may_ask(const SnmpRequest* request) {
    if (request_oid.length < int(sizeof PRINTER_OBJECTS_OID) ||
        memcmp(request_oid.content, PRINTER_OBJECTS_OID, sizeof PRINTER_OBJECTS_OID))
        return false;
    int port = request->port >= 0 && request->port < PP_COUNT ? request->port : 0;
    return param_block.pp[port].panel != 0;
}

// Appends one response varbind at offset; returns its bytes, 0 when it does not fit.
int varbind_append(SnmpRequest* request, int offset, int status) {
    uint8_t* start = request->message + offset;
    const uint8_t* end = request->message + SNMP_MESSAGE_SIZE;
    // Name and value are encoded one behind the other, and the sequence header is wrapped around
    // both at the end, when their length is known.
    int length = ber_oid_encode(start, end, &request_oid);
    if (!length) return 0;
    // The value goes out on success and is sent back for a bad value; any other error carries a
    // null in its place.
    int value_length = status == SNMP_NO_ERROR || status == SNMP_BAD_VALUE
                           ? ber_value_encode(start + length, end, &request_value)
                           : ber_null_encode(start + length, end);
    if (!value_length) return 0;
    return ber_tlv_wrap(start, end, SNMP_SEQUENCE, uint32_t(length + value_length));
}

// Puts the head bytes in front of the first length bytes of the message. False when the
// message would not fit.
bool prepend(SnmpRequest* request, const uint8_t* head, int head_length, int length) {
    if (head_length + length > SNMP_MESSAGE_SIZE) return false;
    // Source and target overlap, hence memmove, and it must come before the head is copied over
    // the old start. With a head of 20 and 100 bytes of message, bytes 0 to 99 move to 20 to 119.
    memmove(request->message + head_length, request->message, size_t(length));
    memcpy(request->message, head, size_t(head_length));
    return true;
}

// An integer counts as four bytes, however short its encoding may be; other types count their
// content.
int value_size(const SnmpValue& value) {
    return snmp_is_integer_type(value.type) ? 4 : value.length;
}

} // namespace

void snmp_message(SnmpRequest* request) {
    ++snmp_stats[snmpInPkts];
    const uint8_t* p = request->received.data;
    const uint8_t* end = p + (request->received.length > 0 ? request->received.length : 0);
    if (!p || p >= end || *p != SNMP_SEQUENCE) {
        ++snmp_stats[snmpInBadVersions];
        return;
    }
    // Drops a mode left by an earlier message, which would otherwise be applied after this one.
    snmp_shutdown_mode = SHUTDOWN_NONE;
    auto parse_error = [] { ++snmp_stats[snmpInASNParseErrs]; };

    uint8_t tag;
    uint32_t length;
    int used = ber_header_decode(p, end, &tag, &length);
    // The sequence must fill the datagram exactly, so trailing bytes are a parse error just like
    // missing ones.
    if (!used || length != uint32_t(end - (p + used))) return parse_error();
    p += used;

    int32_t version;
    if (p >= end || *p != SNMP_INTEGER) return parse_error();
    used = ber_int_decode(p, end, &version);
    // Version 0 on the wire is SNMPv1, the only one answered.
    if (!used || version != 0) return parse_error();
    p += used;

    if (p >= end || *p != SNMP_OCTETS) return parse_error();
    // Goes in as the room in the buffer and comes back as the length of the community.
    int community_length = SNMP_COMMUNITY_MAX + 1;
    used = ber_octets_decode(p, end, reinterpret_cast<uint8_t*>(request->community),
                             &community_length);
    if (!used) return parse_error();
    p += used;
    request->port = 0;
    // At least the PDU's tag must be left, since the access check reads it.
    if (p >= end) return parse_error();

    if (!community_accepts(request, community_length, *p)) {
        ++snmp_stats[snmpInBadCommunityNames];
        // A bad community gets no answer; the sender notices nothing, and the trap reports it.
        snmp_trap_send(request, SNMP_TRAP_AUTHENTICATION_FAILURE);
        return;
    }

    // From here the received data is the PDU alone, which is where snmp_pdu starts reading.
    request->received.data = const_cast<uint8_t*>(p);
    request->received.length = int32_t(end - p);
    if (!snmp_pdu(request)) return;
    // Set before the build, which takes both the header layout and the outer tag from it.
    request->pdu_type = SNMP_RESPONSE;
    if (!snmp_message_build(request)) return;
    snmp_send_udp(request);
    // Comes after the send, so that the answer is on its way before a restart begins.
    shutdown_request(snmp_shutdown_mode);
}

// Returns 1 when there is a response to build, with the varbind list in the message and its size
// in varbind_length. An SNMP error such as an unknown name is also a response and returns 1; 0
// means that nothing is to be sent.
int snmp_pdu(SnmpRequest* request) {
    PduLock lock;
    if (!lock.held()) return 0;
    bool udp = request->transport == transport_udp;
    // Only requests that came over UDP are counted; the printer bridge uses the same code without
    // touching the input counters.
    auto parse_error = [udp] {
        if (udp) ++snmp_stats[snmpInASNParseErrs];
        return 0;
    };

    const uint8_t* p = request->received.data;
    const uint8_t* end = p + (request->received.length > 0 ? request->received.length : 0);
    if (!p || p >= end) return parse_error();
    uint8_t pdu_tag = *p;
    if (pdu_tag == SNMP_GET) {
        if (udp) ++snmp_stats[snmpInGetRequests];
    } else if (pdu_tag == SNMP_GETNEXT) {
        if (udp) ++snmp_stats[snmpInGetNexts];
    } else if (pdu_tag == SNMP_SET) {
        if (udp) ++snmp_stats[snmpInSetRequests];
    } else {
        return parse_error();
    }
    request->pdu_type = pdu_tag;
    request->error_status = 0;
    request->error_index = 0;

    uint8_t tag;
    uint32_t length;
    int used = ber_header_decode(p, end, &tag, &length);
    if (!used) return parse_error();
    p += used;
    int32_t ignored;
    // Request id, error status and error index. Only the id is kept, since the other two have no
    // meaning in a request.
    for (int32_t* field : {&request->request_id, &ignored, &ignored}) {
        if (p >= end || *p != SNMP_INTEGER) return parse_error();
        used = ber_int_decode(p, end, field);
        if (!used) return parse_error();
        p += used;
    }
    used = ber_header_decode(p, end, &tag, &length);
    // The list must reach to the end of the data, so nothing may follow it.
    if (!used || tag != SNMP_SEQUENCE || length != uint32_t(end - (p + used))) return parse_error();
    p += used;

    int appended = 0;
    int limit = udp ? SNMP_UDP_RESPONSE_LIMIT : SNMP_PRINTER_RESPONSE_LIMIT;
    for (int number = 1; p < end; ++number) {
        used = ber_header_decode(p, end, &tag, &length);
        if (!used || tag != SNMP_SEQUENCE) return parse_error();
        const uint8_t* varbind_end = p + used + length;
        p += used;
        used = ber_name_decode(p, varbind_end, &request_oid);
        if (!used) return parse_error();
        p += used;
        // Cleared for each varbind, so that no value from the one before can reach the answer.
        request_value = SnmpValue{};
        used = ber_value_decode(p, varbind_end, &request_value);
        // Name and value together must fill the varbind exactly.
        if (!used || p + used != varbind_end) return parse_error();
        p = varbind_end;

        int status;
        // To the printer a forbidden object looks like one that does not exist, and the MIB is not
        // called for it.
        if (request->transport == transport_printer && !printer_may_ask(request)) {
            status = SNMP_NO_SUCH_NAME;
        } else if (pdu_tag == SNMP_GET) {
            status = mib_get(&request_oid, &request_value, request->port);
        } else if (pdu_tag == SNMP_SET) {
            status = mib_set(&request_oid, &request_value, request->port);
        } else {
            status = mib_getnext(&request_oid, &request_value, request->port);
        }

        // An estimate made before encoding: with 100 bytes appended, an OID of 10 and an integer
        // it is 100 + 41 + 10 + 4 = 155. Above the limit of the transport the answer becomes "too
        // big".
        int estimate = appended + 41 + request_oid.length + value_size(request_value);
        if (estimate > limit) status = SNMP_TOO_BIG;
        if (status == SNMP_NO_ERROR && udp)
            ++snmp_stats[pdu_tag == SNMP_SET ? snmpInTotalSetVars : snmpInTotalReqVars];
        // A varbind that is too big is left out; one with any other error is still appended, so
        // the response names the object that failed.
        if (status != SNMP_TOO_BIG) {
            int written = varbind_append(request, appended, status);
            if (written)
                appended += written;
            else
                status = SNMP_TOO_BIG;
        }
        // The first error ends the loop. The index counts from 1: if the third varbind names an
        // unknown object, the index is 3 and the list holds the two before it and the failed one.
        if (status != SNMP_NO_ERROR) {
            request->error_status = status;
            request->error_index = number;
            break;
        }
    }
    int list = ber_tlv_wrap(request->message, request->message + SNMP_MESSAGE_SIZE, SNMP_SEQUENCE,
                            uint32_t(appended));
    if (!list) return parse_error();
    request->varbind_length = list;
    return 1;
}

// Works from the inside out: the varbind list already lies at the start of the message, and each
// layer is encoded in head, moved in front and wrapped. A return of 0 may leave the message half
// built, so it must not be sent then.
int snmp_message_build(SnmpRequest* request) {
    uint8_t head[128];
    const uint8_t* head_end = head + sizeof head;
    int head_length = 0;
    // Adds up the encoded bytes. A failed encoding returns false, and the chains of || below then
    // stop before the -1 could be used as an offset.
    auto add = [&](int written) {
        head_length = written ? head_length + written : -1;
        return written != 0;
    };
    if (request->pdu_type == SNMP_TRAP) {
        SnmpOid enterprise;
        // Generic traps 0 to 5 carry the SNMP enterprise; 6 stands for a trap specific to the
        // device and carries the device's own.
        bool generic = request->trap_generic < 6;
        const uint8_t* source = generic ? SNMP_ENTERPRISE : DEVICE_ENTERPRISE;
        enterprise.length = generic ? sizeof SNMP_ENTERPRISE : sizeof DEVICE_ENTERPRISE;
        memcpy(enterprise.content, source, enterprise.length);
        SnmpValue agent_address;
        agent_address.set_bytes(SNMP_IPADDRESS, &param_block.ip_addr, 4);
        // SNMPv1 fixes the order of a trap's fields: enterprise, agent address, generic and
        // specific number, uptime. The varbinds follow.
        if (!add(ber_oid_encode(head, head_end, &enterprise)) ||
            !add(ber_value_encode(head + head_length, head_end, &agent_address)) ||
            !add(ber_int_encode(head + head_length, head_end, SNMP_INTEGER,
                                uint32_t(request->trap_generic))) ||
            !add(ber_int_encode(head + head_length, head_end, SNMP_INTEGER,
                                uint32_t(request->trap_specific))) ||
            !add(ber_int_encode(head + head_length, head_end, SNMP_TIMETICKS, snmp_uptime())))
            return 0;
    } else {
        // A response has the id, the error status and the error index in front of the varbinds.
        if (!add(ber_int_encode(head, head_end, SNMP_INTEGER, uint32_t(request->request_id))) ||
            !add(ber_int_encode(head + head_length, head_end, SNMP_INTEGER,
                                uint32_t(request->error_status))) ||
            !add(ber_int_encode(head + head_length, head_end, SNMP_INTEGER,
                                uint32_t(request->error_index))))
            return 0;
    }
    if (!prepend(request, head, head_length, request->varbind_length)) return 0;
    const uint8_t* end = request->message + SNMP_MESSAGE_SIZE;
    int pdu = ber_tlv_wrap(request->message, end, uint8_t(request->pdu_type),
                           uint32_t(head_length + request->varbind_length));
    if (!pdu) return 0;

    // The same buffer now serves the outer layer, the version and the community; its earlier
    // content is already in the message.
    head_length = 0;
    // The search for the NUL is bounded, so a community of full length needs none. It is sent as
    // received, with any port suffix.
    int community_length = int(strnlen(request->community, SNMP_COMMUNITY_MAX));
    if (!add(ber_int_encode(head, head_end, SNMP_INTEGER, 0))) return 0;
    SnmpValue community;
    community.set_bytes(SNMP_OCTETS, request->community, community_length);
    if (!add(ber_value_encode(head + head_length, head_end, &community))) return 0;
    if (!prepend(request, head, head_length, pdu)) return 0;
    int message = ber_tlv_wrap(request->message, end, SNMP_SEQUENCE, uint32_t(head_length + pdu));
    if (!message) return 0;
    request->message_length = message;

    // Counted when the response is built, not when it is sent, and for each transport.
    if (request->pdu_type == SNMP_RESPONSE) {
        switch (request->error_status) {
        case SNMP_TOO_BIG:
            ++snmp_stats[snmpOutTooBigs];
            break;
        case SNMP_NO_SUCH_NAME:
            ++snmp_stats[snmpOutNoSuchNames];
            break;
        case SNMP_BAD_VALUE:
            ++snmp_stats[snmpOutBadValues];
            break;
        case SNMP_GEN_ERR:
            ++snmp_stats[snmpOutGenErrs];
            break;
        default:
            break;
        }
    }
    return 1;
}

void snmp_send_udp(SnmpRequest* request) {
    // Other transports and other PDU types leave here without a send and without a count.
    if (request->transport != transport_udp) return;
    bool response = request->pdu_type == SNMP_RESPONSE;
    if (!response && request->pdu_type != SNMP_TRAP) return;
    if (request->socket &&
        sock_send(request->socket, request->message, request->message_length, WriteMode::Wait) < 0)
        perror("snmp_send_udp");
    ++snmp_stats[snmpOutPkts];
    ++snmp_stats[response ? snmpOutGetResponses : snmpOutTraps];
}

uint32_t snmp_uptime() {
    // The first question starts the clock if nothing else has, so the uptime then begins near 0.
    if (!agent_started) snmp_uptime_start();
    // Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and a
    // present of 0x10 give 32.
    return uint32_t(ticks_now()) - uint32_t(agent_start);
}

// A second call moves the start, and the uptime counts from 0 again.
void snmp_uptime_start() {
    agent_start = ticks_now();
    agent_started = true;
}

// Gives other code access to the lock, which is local to this file. snmp_pdu takes it by itself,
// so its callers need not.
Semaphore* snmp_pdu_lock() {
    return &pdu_lock;
}
