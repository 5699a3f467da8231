// The DHCP and BOOTP client, task "bootp": obtains the device's IPv4 address, mask,
// router and server settings from a DHCP server (RFC 2131) or a BOOTP server (RFC 951),
// keeps a DHCP lease alive (renewal by unicast, rebinding by broadcast), and falls back to
// a link-local address when a lease from either is lost.
//
// Learned values go into the parameters through params_set and into the interface through
// the IPv4 setters. Before the first lease replies are read from a packet socket (the
// device may have no address yet), afterwards from a UDP socket on port 68.
#pragma once

#include "core/data_block.h"
#include "core/ticks.h"
#include "net/clients/dhcp_message.h"

#include <cstdint>

struct NetSocket;

enum DhcpState : int {
    DHCP_INIT_REBOOT = 0,
    DHCP_REBOOTING = 1,
    DHCP_INIT = 2,
    DHCP_SELECTING = 3,
    DHCP_REQUESTING = 4,
    DHCP_BOUND = 5,
    DHCP_RENEWING = 6,
    DHCP_REBINDING = 7,
    DHCP_STOPPED = 8, // end of one run of the state machine
};

// How a message goes out: as a broadcast (the broadcast flag asks the server to answer by
// broadcast too) or to the server alone.
enum class DhcpSendMode { Broadcast, Unicast };

// Which address a DHCPREQUEST asks for: the one just offered, or the one leased before.
enum class DhcpAddressChoice { Offered, Leased };

constexpr int32_t DHCP_IDLE_TICKS = 30000;  // the task ends after this long without work
constexpr int32_t DHCP_REPLY_TICKS = 500;
constexpr int32_t DHCP_ARP_CHECK_TICKS = 200;
constexpr int BOOTP_STACK = 1024;

struct DhcpClient;

// The client's way to the network; the real one below, tests put in their own.
struct DhcpTransport {
    // Open the packet socket (when none is open) or the UDP socket on port 68: 1 or 0.
    int (*packet_open)(DhcpClient* client);
    int (*udp_open)(DhcpClient* client);
    // Send the message as a broadcast frame, or to the server over the UDP socket: 1 or 0.
    int (*raw_send)(DhcpClient* client, DhcpSendMode mode);
    int (*udp_send)(DhcpClient* client, DhcpSendMode mode);
    // A matching reply (dhcp_reply_wait's contract), or -1 when none came in time.
    int (*reply_wait)(DhcpClient* client, DataBlock* out, int32_t timeout);
    // Waits for a link change: true when one came, false after timeout ticks (0: no limit).
    bool (*link_wait)(DhcpClient* client, int32_t timeout);
    // True when another host answers an ARP probe for the address within 200 ticks.
    bool (*address_in_use)(DhcpClient* client, uint32_t address);
};

struct DhcpClient {
    int state = DHCP_INIT;
    uint8_t message_type = 0; // option 53 of the last reply
    uint8_t message[DHCP_MESSAGE] = {};
    uint32_t lease = 0; // seconds; 0 infinite
    uint32_t t1 = 0;
    uint32_t t2 = 0;
    uint32_t mask = 0;   // from the last reply, 0 when none
    uint32_t router = 0; // from the last reply, 0 when none
    uint32_t udp_address = 0; // the interface address the UDP socket was made for
    char host_name[DHCP_HOST_NAME] = {};
    char domain[DHCP_DOMAIN] = {};
    Tick deadline = 0;
    NetSocket* packet_socket = nullptr;
    NetSocket* udp_socket = nullptr;
    Tick start_tick = 0;
    uint8_t mac[6] = {};
    // The server a reply must come from; 0 while any server may answer (selecting,
    // rebooting, rebinding).
    uint32_t server_filter = 0;
    const DhcpTransport* transport = nullptr;
};

// Values kept between replies, one copy for the process.
struct DhcpLeaseValues {
    uint32_t offered = 0; // yiaddr of the last reply
    uint32_t server = 0;  // the server identifier of the last reply
    uint32_t relay = 0;   // giaddr of the last reply
};
DhcpLeaseValues& dhcp_lease_values();

// The network's transport.
extern const DhcpTransport dhcp_network_transport;

// Body of the task "bootp": allocates the record, runs the client, closes both sockets,
// frees the record and exits.
void bootp_task(intptr_t, intptr_t);

// Fills the record: the fixed part of the request with the device's MAC address (the
// product description's), state INIT, deadline now + 30000, start tick now, the network
// transport.
void dhcp_client_init(DhcpClient* client);

// The client's main loop: DHCP runs while ip_dhcp is on, a BOOTREQUEST follows each run
// while ip_bootp is on; it returns once the deadline passes without work, both are off,
// or a BOOTP reply has been applied.
void dhcp_client_run(DhcpClient* client);

// One step of the DHCP state machine.
void dhcp_state_step(DhcpClient* client);

// Build the message with a fresh random transaction id and send it (1 sent, 0 not).
int dhcp_discover_send(DhcpClient* client);
int dhcp_request_send(DhcpClient* client, DhcpSendMode mode, DhcpAddressChoice choice);
int dhcp_decline_send(DhcpClient* client, uint32_t address);
int bootp_request_send(DhcpClient* client);

// The real transport's operations.
int dhcp_raw_send(DhcpClient* client, DhcpSendMode mode);
int dhcp_udp_send(DhcpClient* client, DhcpSendMode mode);
// Waits up to timeout ticks for a reply that matches the last request (cookie, BOOTREPLY,
// chaddr, transaction id), has well-formed options and, while a server is chosen, comes
// from that server. Returns its byte count with the reply in *out (the caller releases
// it), or -1.
int dhcp_reply_wait(DhcpClient* client, DataBlock* out, int32_t timeout);

// The value of option 53 of a reply, 0 when absent.
uint8_t dhcp_msg_type(const DataBlock* reply);

// Takes over the reply's values: the offered address, server identifier and relay
// address, the record's mask, router, lease timers (T1 <= T2 <= lease), host name and
// domain, and the parameters it names (params_set without force).
void dhcp_options_parse(DhcpClient* client, const DataBlock* reply);

// Puts the offered address into effect with its mask and router; kind 2 BOOTP, 3 DHCP.
void dhcp_lease_apply(DhcpClient* client, int kind);

// When the current address came from this kind: a link-local address instead.
void dhcp_fallback_zeroconf(DhcpClient* client, int kind);

// Closes the packet socket, or both sockets, of the record.
void dhcp_packet_close(DhcpClient* client);
void dhcp_sockets_close(DhcpClient* client);
