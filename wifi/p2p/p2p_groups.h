// Wi-Fi Direct groups as the control commands drive them: autonomous and stored persistent
// groups, invitations, clients, cross connection and the channel lists. (Group removal, which
// the supplicant core calls as well, is declared with the core's Wi-Fi Direct calls.)
//
// Stored persistent groups live in the interface configuration (disabled 2), which is never
// written back: they last until the supplicant stops (p2p_sup_persistent*.cpp). An
// invitation goes out through the engine's invitation (p2p_invite.h).
#pragma once

#include "wifi/p2p/p2p_requests.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct P2pChannels;
struct SuppGlobal;
struct SuppIface;

// Starts an autonomous group owner (frequency 0: the engine's choice). 0, or -1.
int p2psup_group_add(SuppIface* iface, bool persistent, int freq, int freq2, bool ht40, bool vht,
                     int max_oper_chwidth);

// Restarts a stored persistent group (disabled 2). 0, or -1.
int p2psup_group_add_persistent(SuppIface* iface, NetworkBlock* network, int freq,
                                int negotiated_freq, int freq2, bool ht40, bool vht,
                                int max_oper_chwidth, const P2pChannels* channels,
                                int connection_timeout, bool record_connection_start);

// The stored persistent group with that peer (address nullptr: any), or with that SSID
// (nullptr: any); nullptr when there is none.
NetworkBlock* p2psup_find_persistent(SuppIface* iface, const uint8_t* address, const uint8_t* ssid,
                                     size_t ssid_len);

// Invites a peer into a stored persistent group. 0, a negative channel code, or -1.
int p2psup_invite(SuppIface* iface, const P2pInviteRequest& request);

// Invites the peer into the running group on the named interface (GO device address nullptr:
// none). 0, a negative channel code, or -1.
int p2psup_invite_to_group(SuppIface* iface, const char* ifname, const uint8_t peer[6],
                           const uint8_t* go_dev_addr);

// Removes the client (a P2P device address, or an interface address with the flag) from every
// group and stored persistent group.
void p2psup_remove_client(SuppIface* iface, const uint8_t address[6], bool iface_addr);

// Switches cross connection. 0, or -1 when Wi-Fi Direct is off.
int p2psup_set_cross_connect(SuppGlobal* global, bool enabled);

// Recomputes the channel lists and hands them to the engine (trigger 4: the disallowed
// frequencies changed).
void p2psup_refresh_channel_list(SuppIface* iface, int trigger);
