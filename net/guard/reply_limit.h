// A limit on the datagrams the device sends to one address. Answers to UDP requests (Zebra,
// SLP, ENPC, mDNS legacy unicast) go to whatever source a datagram names, which anyone can
// forge, and they are larger than the questions: so that the device cannot be used to flood
// a third party, each destination address gets at most REPLY_RATE datagrams a second, with
// bursts of REPLY_BURST (a token bucket per address). What the limit holds back is counted.
#pragma once

#include <sys/socket.h>

#include <cstdint>

constexpr int REPLY_RATE = 20;  // datagrams a second to one address
constexpr int REPLY_BURST = 64; // sent at once after a quiet time (a tool's round of questions)
constexpr int REPLY_DESTINATIONS = 64;

// True when a datagram to the address may leave now (it takes the address's token); false
// when the address has had its share: the caller drops the datagram, which is counted. A
// family other than AF_INET and AF_INET6 is never limited.
bool reply_allowed(const sockaddr* destination);
// The same for an IPv4 address in network order (replies built at frame level).
bool reply_allowed_ipv4(uint32_t address);

// Datagrams held back since the start.
uint32_t replies_withheld();

// Forgets every address and the count (tests).
void reply_limit_reset();
