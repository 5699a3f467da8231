// The Zebra discovery responder, the task "zebra": it answers the discovery protocol of
// Zebra's network setup tools on UDP zebra_port (default 4201, group 224.0.1.55) with a
// fixed-layout record of the print server and up to four of its printers, and carries out
// the two commands of that protocol, a new IPv4 address ("via Zebra") and a restart, for a
// device without a password.
//
// A requester that lists this device among those it already knows gets no reply, and its
// further discovers are held for 300 seconds.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

constexpr int ZEBRA_STACK = 512;
constexpr size_t ZEBRA_FIELD = 32;              // a community field
constexpr size_t ZEBRA_REPLY_MAX = 358 + 18 * 4;
constexpr int32_t ZEBRA_HOLD_TICKS = 30000;
constexpr int ZEBRA_HOLDS = 8;                  // requesters held at once
// The fixed addend of the community scrambling.
constexpr uint8_t ZEBRA_SCRAMBLE_ADDEND = 0x2D;

// Scrambles a community field in place: the first byte XOR key; each following byte XOR
// key and XOR (the scrambled byte before it + ZEBRA_SCRAMBLE_ADDEND).
void zebra_scramble(uint8_t field[ZEBRA_FIELD], uint8_t key);

// The discover reply into reply (at least ZEBRA_REPLY_MAX bytes): its length, 358 + 18 per
// printer entry.
size_t zebra_reply_build(uint8_t* reply);

// What a request asks of the device.
enum class ZebraAction { None, Reply, SetAddress, Restart };

// Reads one request from a requester: a discover to answer (ZebraAction::Reply), a new
// address to take (*address, network order) and restart, a restart, or nothing. Keeps the
// holds of requesters that know the device already.
ZebraAction zebra_request_handle(const uint8_t* data, size_t length, const sockaddr_in& from,
                                 uint32_t* address);

// Forgets every hold (tests).
void zebra_holds_clear();

// Body of the task "zebra" (ZEBRA_STACK). Ends when its socket cannot be opened or fails.
void zebra_discovery_task(intptr_t, intptr_t);
