// The group owner's P2P elements: the group capability byte, the Client Info Descriptor of
// a joining station, and the Beacon and Probe Response elements rebuilt and handed to the
// access point after every change of the group.
#pragma once

#include "wifi/helpers/byte_buffer.h"

#include <cstdint>

struct P2pGroup;
struct P2pMessage;

// The group capability byte of the group's P2P Capability attribute.
uint8_t p2pgo_group_capab(const P2pGroup* group);

// The Client Info Descriptor (length byte first) of a station at addr from its parsed P2P
// attributes, which carry Capability and Device Info; nullptr when memory runs out or the
// descriptor would pass the 255 bytes its length byte can count.
ByteBuffer* p2pgo_client_info_build(const uint8_t* addr, const P2pMessage* msg);

// Rebuilds the Probe Response elements, and the Beacon's when the group asks for it, and
// hands them to the group's IE-update callback. Out of memory leaves the installed ones.
void p2pgo_ies_update(P2pGroup* group);
