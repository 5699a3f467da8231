// The SNMPv1 agent's request processing: decoding a message, the community and access
// checks, processing the PDU through the MIB, and building and sending the response.
//
// Only SNMPv1 is spoken; a message of any other version is dropped. Every decoding step is
// bounded by the received data: a malformed message, or one whose OID or value is longer
// than the agent's records, is dropped without a response.
#pragma once

#include "core/data_block.h"
#include "core/task.h"
#include "net/snmp/snmp_value.h"

#include <cstdint>

struct NetSocket;

// Where a request came from.
enum SnmpTransport : int { transport_udp = 0, transport_printer = 1 };

constexpr int SNMP_COMMUNITY_MAX = 16;
constexpr int SNMP_MESSAGE_SIZE = 1436;
constexpr int SNMP_UDP_RESPONSE_LIMIT = 1368;
constexpr int SNMP_PRINTER_RESPONSE_LIMIT = 992;

// The request context; one lives on the stack of the task that uses it.
struct SnmpRequest {
    DataBlock received; // the datagram; data and length advance as it is decoded
    char community[SNMP_COMMUNITY_MAX + 1] = {}; // as received, port suffix included
    int pdu_type = 0;
    int32_t request_id = 0;
    int error_status = 0;
    int error_index = 0;
    uint8_t message[SNMP_MESSAGE_SIZE] = {}; // response varbinds, then the finished message
    int varbind_length = 0;                  // bytes of the varbind list, SEQUENCE included
    int message_length = 0;
    int trap_generic = 0;
    int trap_specific = 0;
    int transport = transport_udp;
    NetSocket* socket = nullptr;
    int port = 0; // printer port index 0-7
};

// The statistics of the snmp group, indexed by their MIB-II object number (1-29); every
// counter starts at 0.
enum SnmpStat : int {
    snmpInPkts = 1,
    snmpOutPkts = 2,
    snmpInBadVersions = 3,
    snmpInBadCommunityNames = 4,
    snmpInBadCommunityUses = 5,
    snmpInASNParseErrs = 6,
    snmpInTooBigs = 8,
    snmpInNoSuchNames = 9,
    snmpInBadValues = 10,
    snmpInReadOnlys = 11,
    snmpInGenErrs = 12,
    snmpInTotalReqVars = 13,
    snmpInTotalSetVars = 14,
    snmpInGetRequests = 15,
    snmpInGetNexts = 16,
    snmpInSetRequests = 17,
    snmpInGetResponses = 18,
    snmpInTraps = 19,
    snmpOutTooBigs = 20,
    snmpOutNoSuchNames = 21,
    snmpOutBadValues = 22,
    snmpOutGenErrs = 24,
    snmpOutGetRequests = 25,
    snmpOutGetNexts = 26,
    snmpOutSetRequests = 27,
    snmpOutGetResponses = 28,
    snmpOutTraps = 29,
};
constexpr int SNMP_STATS = 30;
extern uint32_t snmp_stats[SNMP_STATS];

// After the response: 4 (none), or the stop (0), restart (2) or factory reset (3) that a
// Set handler asked for. Reset to 4 at the start of every message.
extern int snmp_shutdown_mode;

// Decodes one message from the request's data, checks version and community, processes
// the PDU, and builds and sends the response (then runs the shutdown a Set asked for).
void snmp_message(SnmpRequest* request);

// Processes the PDU at the request's data under the PDU lock: 1 when a response varbind
// list is ready in the request (PDU type, request id, error status and index, varbinds),
// 0 when the request is dropped.
int snmp_pdu(SnmpRequest* request);

// Encodes the complete message (response or trap) in the message buffer around the
// varbind list and sets the message length. 1, or 0 when it does not fit.
int snmp_message_build(SnmpRequest* request);

// Sends the finished message to the socket's remote address on the UDP transport.
void snmp_send_udp(SnmpRequest* request);

// The agent's clock: ticks since the agent started (snmp_init), from the monotonic process
// clock. sysUpTime and the trap time stamps.
uint32_t snmp_uptime();
void snmp_uptime_start();

// Test access to the agent-wide PDU lock.
Semaphore* snmp_pdu_lock();
