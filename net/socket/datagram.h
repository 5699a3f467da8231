// Datagram sockets: UDP (unicast, broadcast and multicast) and the link-level packet
// socket, with the blocking-call results of net/socket/sock_io.h.
#pragma once

#include "core/data_block.h"
#include "core/unique_fd.h"
#include "net/socket/net_socket.h"
#include "net/socket/sock_io.h"

#include <cstdint>

// Receives one datagram into a new 2048-byte heap block, waiting until one arrives.
// Datagrams from the device's own IPv4 address are dropped (its own multicasts and
// broadcasts). The source goes to the socket's remote address unless it is connected.
int udp_receive(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word);

// Sends one datagram: write() on a connected socket, else sendto() to the remote address;
// waits like sock_write_all while the socket is full.
int sock_send(NetSocket* socket, const void* data, int length, WriteMode mode);

enum class DontRoute { No, Yes };

// Binds a UDP socket to port. Without a group: sock_bind(port, address). A group other than
// 255.255.255.255 is joined as udp_bind_multicast does. 1 or 0.
int udp_bind(NetSocket* socket, int port, const in_addr* group, DontRoute dont_route,
             BindAddress address);

// Binds to port on every address with multicast TTL 1; a group other than 255.255.255.255
// (INADDR_NONE, "no group") is joined on the interface's address, with multicast loop off.
// The local address records the interface's address. 1 or 0.
int udp_bind_multicast(NetSocket* socket, int port, in_addr group, DontRoute dont_route);

// A ready, registered (owner: the current task) non-blocking UDP socket bound to port and
// joined to the group, or nullptr.
NetSocket* multicast_socket_open(in_addr group, int port);

// A non-blocking UDP socket with address reuse, bound to port on every address, for what
// must leave from a service's port while no socket of the service is there to send it.
// While the service's socket is open, a datagram for the port may land on this one instead
// and be lost with it: send from the service's own socket then. Invalid when a step failed.
UniqueFd udp_reply_socket(int port);

// Clears SO_DONTROUTE again on a socket of multicast_socket_open that also sends replies,
// so that they reach a sender behind a router. 1 or 0.
int sock_routed_replies(NetSocket* socket);

// IP_MULTICAST_TTL; 1 or 0.
int sock_multicast_ttl(NetSocket* socket, int ttl);

// The index of the socket's interface, 0 when it cannot be found.
int packet_ifindex(NetSocket* socket);

// Binds a packet socket to {AF_PACKET, IPv4, interface index, the hardware address}; that
// address is also where packet_send sends. 1 or 0.
int packet_bind(NetSocket* socket, int interface_index, const uint8_t hardware_address[6]);

// One read() of up to 2048 bytes into a new heap block: its length (0 or more) when
// something was read, the block then being the caller's to release; else one wait for the
// socket (caller's bits with the timeout) and -1 with an empty block, so the caller calls
// again. -4 when memory is exhausted.
int packet_read(NetSocket* socket, DataBlock* out, int32_t timeout, uint32_t* event_word);

// Sends to the socket's own link-level address, waiting like sock_write_all.
int packet_send(NetSocket* socket, const void* data, int length, WriteMode mode);
