/*
 * Builds traps and sends them to the two configured destinations. snmp_trap_send() makes two
 * passes over one shared request: it decides whether the destination wants the trap, encodes the
 * varbinds, builds the message around them and hands it to send_trap(). Status traps are judged
 * against trap_last_status, which moves on after both passes. Ahead of that,
 * SnmpdSubscription::notify() drops the status events that neither mask of the port asks for.
 */
#include "snmp/agent/snmp_trap.h"

#include "core/params.h"
#include "core/task.h"
#include "core/unique_fd.h"
#include "net/guard/reply_limit.h"
#include "net/snmp/ber.h"
#include "net/socket/net_socket.h"
#include "printer/port/ports.h"
#include "snmp/agent/snmp_agent.h"
#include "snmp/mib/mib.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstring>

uint16_t trap_last_status[PP_COUNT];

namespace {

// 1.3.6.1.4.1.4417.2.2.2.1.2: the port status words; the port number follows.
constexpr uint8_t STATUS_WORD_OID[] = {43, 6, 1, 4, 1, 0xA2, 0x41, 2, 2, 2, 1, 2};

struct Destination {
    HostAddr* host;
    const char* community;
    uint8_t authentication;
    uint8_t printer;
};

Destination destination(int n) {
    if (n == 1)
        return {&param_block.nf_trap_ip1, param_block.nf_trap_com1, param_block.nf_trap_aut1,
                param_block.nf_trap_pr1};
    return {&param_block.nf_trap_ip2, param_block.nf_trap_com2, param_block.nf_trap_aut2,
            param_block.nf_trap_pr2};
}

uint16_t trap_mask(int port, int n) {
    const NotifyParams& notify = param_block.nf[port];
    return n == 1 ? notify.trap_mask1 : notify.trap_mask2;
}

// The varbind list of a status trap: the status word's OID with the masked word.
int status_varbinds(SnmpRequest* request, const SnmpOid& oid, int32_t value) {
    uint8_t* start = request->message;
    const uint8_t* end = start + SNMP_MESSAGE_SIZE;
    int length = ber_oid_encode(start, end, &oid);
    if (!length) return 0;
    int value_length = ber_int_encode(start + length, end, SNMP_INTEGER, uint32_t(value));
    if (!value_length) return 0;
    // Wrapped twice in place: first the OID and value into a varbind, then that varbind into the
    // list. A 0 from any step makes the result 0, which snmp_trap_send() takes as a message that
    // cannot be built.
    int varbind = ber_tlv_wrap(start, end, SNMP_SEQUENCE, uint32_t(length + value_length));
    return varbind ? ber_tlv_wrap(start, end, SNMP_SEQUENCE, uint32_t(varbind)) : 0;
}

// Sends the built trap to the destination. The agent's socket is IPv4: an IPv6 literal gets
// a socket of its own family.
void send_trap(SnmpRequest* request, HostAddr* host) {
    request->transport = transport_udp;
    if (!request->socket) return;
    if (!host_lookup_ok(host)) return;
    if (host->ipv6) {
        trap_datagram_send(host, request->message, request->message_length);
        return;
    }
    sock_set_remote_ipv4(request->socket, host->ipv4, SNMP_TRAP_PORT);
    snmp_send_udp(request);
}

// A bad community can arrive thousands of times a second: its traps to one destination are
// held to the limit of answers to one address.
bool authentication_trap_allowed(HostAddr* host) {
    // The lookup comes first because the limit is kept by address, and the address fields are read
    // right after it.
    if (!host_lookup_ok(host)) return false;
    if (host->ipv6) return reply_allowed(reinterpret_cast<const sockaddr*>(&host->address6));
    return reply_allowed_ipv4(host->ipv4);
}

} // namespace

int snmp_trap_send(SnmpRequest* request, int code) {
    // Code 519 is 2 * 256 + 7: port index 2, specific trap 519 % 256 - 6 = 1, and an OID ending in
    // 3, as the port numbers in the OID start at 1.
    int port = code / 256;
    bool specific = code > 5;
    if (specific && (port < 0 || port >= PP_COUNT)) return 0;
    SnmpOid status_oid;
    memcpy(status_oid.content, STATUS_WORD_OID, sizeof STATUS_WORD_OID);
    // A single byte holds this sub-identifier only while port + 1 is below 128.
    status_oid.content[sizeof STATUS_WORD_OID] = uint8_t(port + 1);
    status_oid.length = sizeof STATUS_WORD_OID + 1;

    for (int n = 1; n <= 2; ++n) {
        Destination to = destination(n);
        // The request is filled anew on each pass, since building the message overwrites the
        // buffer the varbinds were encoded in.
        request->pdu_type = SNMP_TRAP;
        request->varbind_length = 0;
        if (!specific) {
            // The destination's own switch is tested first, so one that wants no authentication
            // traps costs neither a lookup nor a share of the reply limit.
            if (code == SNMP_TRAP_AUTHENTICATION_FAILURE &&
                (!to.authentication || !authentication_trap_allowed(to.host)))
                continue;
            request->trap_generic = code;
            request->trap_specific = 0;
            // An empty list still has its tag and length, so varbind_length is not 0 and passes
            // the check below.
            request->varbind_length = ber_tlv_wrap(
                request->message, request->message + SNMP_MESSAGE_SIZE, SNMP_SEQUENCE, 0);
        } else {
            // The status word is read afresh for each destination.
            SnmpOid oid = status_oid;
            SnmpValue value;
            // The read works on a copy of the OID, so status_oid stays the name that goes into the
            // trap. A failed read returns before trap_last_status moves, and the change stays due
            // for the next call.
            int status = mib_get(&oid, &value, 0);
            if (status != SNMP_NO_ERROR) return status;
            if (!to.printer) continue;
            uint16_t word = uint16_t(value.integer());
            uint16_t mask = trap_mask(port, n);
            // Only a change within the mask counts. From 0x0008 to 0x0018 with mask 0x0010 a trap
            // goes out with the value 0x0010; with mask 0x0008 none does. A bit that clears is a
            // change too, and is then sent as 0.
            if (!((word ^ trap_last_status[port]) & mask)) continue;
            request->trap_generic = 6;
            request->trap_specific = code % 256 - 6;
            request->varbind_length = status_varbinds(request, status_oid, word & mask);
        }
        if (!request->varbind_length) return 0;
        snprintf(request->community, sizeof request->community, "%s",
                 to.community ? to.community : "");
        if (!snmp_message_build(request)) return 0;
        send_trap(request, to.host);
    }
    // Moved on after the loop so that both destinations compare with the same old word. It moves
    // even if neither wanted the trap, so a mask widened later does not report old changes.
    if (specific) trap_last_status[port] = port_states[port].status_word;
    return 2;
}

namespace {

void subscription_task_exit(intptr_t, intptr_t) {
    task_exit();
}

} // namespace

SnmpdSubscription::SnmpdSubscription()
    : PrtNotSubscription(subscription_task_exit, "snmpd", 2048) {}

void SnmpdSubscription::notify(const StatusEvent& event) {
    int port = event.port_index;
    if (port < 0 || port >= PP_COUNT) return;
    const NotifyParams& notify = param_block.nf[port];
    // This needs port_states to hold the word from before the event; once the new word is stored
    // there, the difference is 0 and the event is dropped.
    uint32_t changed = event.status_word ^ port_states[port].status_word;
    if (changed & uint32_t(notify.trap_mask1 | notify.trap_mask2))
        PrtNotSubscription::notify(event);
}

bool snmp_printer_traps_wanted() {
    if (!param_block.nf_trap_pr1 && !param_block.nf_trap_pr2) return false;
    int ports = port_count();
    // A coarse test: the mask need not belong to the destination that is switched on, as
    // snmp_trap_send() pairs the two for each trap.
    for (int p = 0; p < ports && p < PP_COUNT; ++p)
        if (param_block.nf[p].trap_mask1 || param_block.nf[p].trap_mask2) return true;
    return false;
}

bool trap_datagram_send(HostAddr* destination, const uint8_t* message, int length) {
    sockaddr_storage address{};
    socklen_t address_length;
    if (destination->ipv6) {
        sockaddr_in6 six = destination->address6;
        // Family and port are set on a copy, so the destination's stored address keeps its own.
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(SNMP_TRAP_PORT);
        memcpy(&address, &six, sizeof six);
        address_length = sizeof six;
    } else {
        if (!destination->ipv4) return false;
        sockaddr_in four{};
        four.sin_family = AF_INET;
        // Taken over without conversion, so ipv4 must already be in network byte order.
        four.sin_addr.s_addr = destination->ipv4;
        four.sin_port = htons(SNMP_TRAP_PORT);
        memcpy(&address, &four, sizeof four);
        address_length = sizeof four;
    }
    UniqueFd fd(socket(address.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    ++snmp_stats[snmpOutPkts];
    ++snmp_stats[snmpOutTraps];
    if (sendto(fd.get(), message, size_t(length), 0, reinterpret_cast<sockaddr*>(&address),
               address_length) < 0) {
        perror("snmp_send_udp");
        return false;
    }
    return true;
}
