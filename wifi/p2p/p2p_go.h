// The group owner's group as the control commands and the access point read and tell it:
// the group an interface runs, which interface address a client of the group uses, the members
// joining and leaving, the P2P element of an association response, the Probe Request filters,
// a station's P2P element as text, and the count of stations without Wi-Fi Direct.
//
// Until the group owner's group is built no interface runs one: no group has members, every
// filter matches, and the access point's hooks change nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApStation;
struct ByteBuffer;
struct P2pGroup;
struct SuppIface;

// The Wi-Fi Direct group that the interface's access point runs as group owner; nullptr when
// it runs none.
const P2pGroup* p2pgo_group_of(const SuppIface* iface);

// The interface address of the group's client with that P2P device address; nullptr when the
// group has no such client (also for a group that is nullptr).
const uint8_t* p2pgo_member_iface_addr(const P2pGroup* group, const uint8_t p2p_dev_addr[6]);

// The P2P device address of the client with that interface address; nullptr when the group
// has no such client or its device address is all zeros.
const uint8_t* p2pgo_member_dev_addr(const P2pGroup* group, const uint8_t* addr);

// A station joined the group with the elements of its association request: 0, or -1 (no
// group, no memory). A station left (an unknown one changes nothing).
int p2pgo_client_joined(P2pGroup* group, const uint8_t* addr, const uint8_t* ies, size_t length);
void p2pgo_client_left(P2pGroup* group, const uint8_t* addr);

// The P2P element of a (Re)Association Response with the P2P status, or nullptr.
ByteBuffer* p2pgo_assoc_resp_ie(P2pGroup* group, uint8_t status);

// 1 when the group answers a Probe Request by its WPS attributes' requested device type, and
// when the request's P2P attributes pass the device-ID filter; else 0.
int p2pgo_match_dev_type(P2pGroup* group, const ByteBuffer* wps);
int p2pgo_match_dev_id(P2pGroup* group, const ByteBuffer* p2p);

// The station's P2P element as text: the length written, 0 without one.
int p2pgo_sta_p2p_ie_text(ApBss* bss, ApStation* sta, char* buffer, size_t size);

// The count of associated stations without Wi-Fi Direct went from 0 to 1, or from 1 to 0.
void p2pgo_legacy_sta_joined(ApBss* bss);
void p2pgo_legacy_sta_left(ApBss* bss);
