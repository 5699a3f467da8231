// Layer-2 packet sockets: a Linux packet socket bound to one interface and one ethertype
// (EAPOL 0x888E, RSN pre-authentication 0x88C7), read through the event loop, with the
// interface's own and IPv4 addresses.
//
// On a Linux bridge the socket reads the bridge interface; a second, workaround socket
// listens to every ethertype on the member interface behind a socket filter, because some
// kernels hold back frames of an unauthorised port. A frame that both sockets deliver is
// passed on once (SHA-1 hashes of the last two frames), whichever socket is first.
#pragma once

#include "wifi/security/wpa/eapol_key.h"

#include <cstddef>
#include <cstdint>

struct L2Socket;

constexpr uint16_t ETH_P_RSN_PREAUTH_TYPE = 0x88C7;

// Receives (context, source address, frame, length) for each frame.
using L2ReceiveHandler = void (*)(void* context, const uint8_t* source, const uint8_t* frame,
                                  size_t length);

// Opens the socket on the interface for the ethertype; with link_header the frames are sent
// and received with their 14-byte Ethernet header (raw), otherwise without (the kernel adds
// and removes it). own_addr is not read. nullptr on failure.
L2Socket* l2sock_open(const char* ifname, const uint8_t* own_addr, uint16_t ethertype,
                      L2ReceiveHandler handler, void* context, int link_header);

// l2sock_open on the bridge, plus the workaround socket on the member interface (missing
// when it cannot be made). nullptr when the bridge's socket cannot be opened.
L2Socket* l2sock_open_bridge(const char* bridge_ifname, const char* ifname,
                             const uint8_t* own_addr, uint16_t ethertype,
                             L2ReceiveHandler handler, void* context, int link_header);

// Sends one frame to the destination: the bytes sent, or -1 (also for nullptr). With link
// headers the frame must begin with its Ethernet header.
int l2sock_send(L2Socket* socket, const uint8_t* destination, uint16_t ethertype,
                const uint8_t* frame, size_t length);

// Unregisters and closes the socket (and its workaround socket) and frees it; nullptr is
// fine.
void l2sock_close(L2Socket* socket);

// The interface's hardware address, read at open: 0.
int l2sock_own_addr(const L2Socket* socket, uint8_t* address);

// The interface's IPv4 address in dotted form: 0, or -1 when it has none or the text does
// not fit.
int l2sock_ip_addr(const L2Socket* socket, char* text, size_t size);

// An authentication starts on the socket's interface: nothing to do for a packet socket.
void l2sock_auth_start(L2Socket* socket);

// For tests: 1 while the socket still has its workaround socket, else 0; and one read of the
// main socket (workaround 0) or of the workaround socket (1) as the event loop would run it,
// once a frame is there: 1, or 0 when none came within wait_ms (or there is no such socket).
int l2sock_has_workaround(const L2Socket* socket);
int l2sock_receive_now(L2Socket* socket, int workaround, int wait_ms);
