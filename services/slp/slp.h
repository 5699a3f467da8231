// The SLP agent, the task "SlpD": it answers Service Location Protocol version 1 (RFC 2165)
// service requests for the service type "service:x-orvps:" on UDP 427 (group 224.0.1.22)
// with one URL that names the device (address, name, firmware, network type, product), so
// that the maker's management tools find their print servers. A request that names this
// device may also give it a new IPv4 address, mask and gateway ("via SLP"); not once a
// device password is set (under access control the URL then says ";x-limited-access").
#pragma once

#include "core/data_block.h"
#include "net/socket/net_socket.h"

#include <cstddef>
#include <cstdint>

constexpr int SLP_PORT = 427;
constexpr int SLP_STACK = 2048;
constexpr size_t SLP_PREDICATE_MAX = 1024;
constexpr uint16_t SLP_LIFETIME = 10800; // seconds
constexpr size_t SLP_REPLY_MAX = 1024;

// A new address a request gives (network order); the mask and the gateway only when given.
struct SlpAddressChange {
    bool move = false;
    uint32_t address = 0;
    bool mask_given = false;
    uint32_t mask = 0;
    bool gate_given = false;
    uint32_t gate = 0;
};

// Reads a received datagram as a service request and writes the reply into reply (size
// bytes): its length, or 0 when the request gets none (not SLPv1 SrvRqst, cut short, another
// service type, another device's name). *change tells whether the device moves after it.
size_t slp_reply_build(const uint8_t* request, size_t length, uint8_t* reply, size_t size,
                       SlpAddressChange* change);

// Answers one received request (the datagram and the socket that holds its sender): the reply
// goes out from that socket (port 427) to the sender, then an address change is applied. 1 when a reply was
// sent, else 0.
int slp_request_answer(NetSocket* socket, const DataBlock* datagram);

// Body of the task "SlpD" (SLP_STACK). Ends when its socket cannot be opened or fails; the
// address event (EV_DHCP_COMMITTED) reopens it, so that the group membership follows.
void slp_task(intptr_t, intptr_t);
