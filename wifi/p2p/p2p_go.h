// The group owner's group: its life from the access point's start to its teardown, the
// members joining and leaving, the P2P elements of its Beacon, Probe Responses and
// association responses, the questions other parts ask about it (members, Probe Request
// filters, common channels, presence, discoverability), and the hooks through which the
// access point tells it about stations' P2P elements, the Notice of Absence and stations
// without Wi-Fi Direct. The access point reaches these through its Wi-Fi Direct hooks
// (wifi/ap/ap_p2p_hooks.h, filled by p2p_register.cpp).
#pragma once

#include "wifi/p2p/p2p_go_record.h"

#include <cstddef>
#include <cstdint>

struct ApBss;
struct ApStation;
struct ByteBuffer;
struct P2pEngine;
struct SuppIface;

// Lifecycle. p2pgo_group_new: a new group in the engine's group list, in formation, its
// elements installed and the idle callback told 1; nullptr when memory runs out (the config
// then stays the caller's). p2pgo_formation_done: formation has ended. p2pgo_group_free:
// frees the group, its members and config without any callback. Both take nullptr.
P2pGroup* p2pgo_group_new(P2pEngine* engine, P2pGroupConfig* config);
void p2pgo_formation_done(P2pGroup* group);
void p2pgo_group_free(P2pGroup* group);

// The Wi-Fi Direct group that the interface's access point runs as group owner; nullptr when
// it runs none.
const P2pGroup* p2pgo_group_of(const SuppIface* iface);

// A station joined the group with the elements of its association request: 0, or -1 (no
// group, no memory: the member is not added). A station left (an unknown one changes
// nothing).
int p2pgo_client_joined(P2pGroup* group, const uint8_t* addr, const uint8_t* ies, size_t length);
void p2pgo_client_left(P2pGroup* group, const uint8_t* addr);

// The P2P element of a (Re)Association Response with the P2P status (new buffer), or
// nullptr when memory runs out.
ByteBuffer* p2pgo_assoc_resp_ie(P2pGroup* group, uint8_t status);

// 1 when the group answers a Probe Request by its WPS attributes' requested device type, and
// when the request's P2P attributes pass the device-ID filter; else 0.
int p2pgo_match_dev_type(P2pGroup* group, const ByteBuffer* wps);
int p2pgo_match_dev_id(P2pGroup* group, const ByteBuffer* p2p);

// Members: the interface address of the member with that device address, the device address
// of the member with that interface address (nullptr also when it is all zeros), whether a
// member has that device address, and the count. Each takes a nullptr group (none, 0).
const uint8_t* p2pgo_member_iface_addr(const P2pGroup* group, const uint8_t p2p_dev_addr[6]);
const uint8_t* p2pgo_member_dev_addr(const P2pGroup* group, const uint8_t* addr);
int p2pgo_is_member(const P2pGroup* group, const uint8_t* dev_addr);
unsigned int p2pgo_member_count(const P2pGroup* group);

// 1 when the group is nullptr, has no config or holds as many members as its limit; else 0.
int p2pgo_is_full(const P2pGroup* group);

// The group's interface address (its BSSID).
const uint8_t* p2pgo_iface_addr(const P2pGroup* group);

// 1 when the bytes are this group's P2P Group ID (own device address, then the SSID); else 0.
int p2pgo_match_group_id(const P2pGroup* group, const uint8_t* group_id, size_t length);

// The frequencies every member can use, at most *count of them (the rest of the array
// zeroed); *count becomes the number written. 0, or -1 for a nullptr argument.
int p2pgo_common_freqs(P2pGroup* group, int* freqs, unsigned int* count);

// The P2P status of a Presence Request from that client: 0 or 5 (unable to accommodate).
uint8_t p2pgo_presence_req_status(P2pGroup* group, const uint8_t* client_addr,
                                  const uint8_t* noa, size_t noa_len);

// Sends a GO Discoverability Request to the member with that device address: 0 when the
// driver took the frame, else -1 (no such member, not discoverable, the send failed).
int p2pgo_go_disc_req_send(P2pGroup* group, const uint8_t* dev_id, const uint8_t* requester,
                           int freq);

// The station's P2P element as text: the length written, 0 without one.
int p2pgo_sta_p2p_ie_text(ApBss* bss, ApStation* sta, char* buffer, size_t size);

// The group owner's Notice of Absence (count 255: periodic, kept back while stations without
// Wi-Fi Direct are associated): the driver's result (-1 without the operation), or 0 when the
// schedule was only stored.
int p2pgo_ap_set_noa(ApBss* bss, uint8_t count, int start, int duration);

// The count of associated stations without Wi-Fi Direct went from 0 to 1, or from 1 to 0.
void p2pgo_legacy_sta_joined(ApBss* bss);
void p2pgo_legacy_sta_left(ApBss* bss);
