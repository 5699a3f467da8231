// Layer-2 packet sockets: a Linux packet socket bound to one interface and one ethertype
// (EAPOL 0x888E, RSN pre-authentication 0x88C7), read through the event loop, with the
// interface's own and IPv4 addresses.
#pragma once

#include <cstddef>
#include <cstdint>

struct L2Socket;

constexpr uint16_t ETH_P_EAPOL_TYPE = 0x888E;
constexpr uint16_t ETH_P_RSN_PREAUTH_TYPE = 0x88C7;

// Receives (context, source address, frame, length) for each frame.
using L2ReceiveHandler = void (*)(void* context, const uint8_t* source, const uint8_t* frame,
                                  size_t length);

// Opens the socket on the interface for the ethertype; with link_header the frames are sent
// and received with their 14-byte Ethernet header (raw), otherwise without (the kernel adds
// and removes it). own_addr is not read. nullptr on failure.
L2Socket* l2sock_open(const char* ifname, const uint8_t* own_addr, uint16_t ethertype,
                      L2ReceiveHandler handler, void* context, int link_header);

// Sends one frame to the destination: the bytes sent, or -1 (also for nullptr).
int l2sock_send(L2Socket* socket, const uint8_t* destination, uint16_t ethertype,
                const uint8_t* frame, size_t length);

// Unregisters and closes the socket and frees it; nullptr is fine.
void l2sock_close(L2Socket* socket);

// The interface's hardware address, read at open: 0.
int l2sock_own_addr(const L2Socket* socket, uint8_t* address);

// The interface's IPv4 address in dotted form: 0, or -1 when it has none or the text does
// not fit.
int l2sock_ip_addr(const L2Socket* socket, char* text, size_t size);
