// Wi-Fi Direct as the association code calls it through the supplicant's Wi-Fi Direct hooks
// (wifi/supplicant/p2p_hooks.h): the P2P element of an Association Request, the single-channel
// conflict of a new connection, and what it must know of disassociations and failed
// handshakes. The cross-connection rule and the IP address allocation of an AP's P2P elements
// are read with the attribute extractors of p2p_attrs.h, through the same hooks.
#pragma once

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct NetworkBlock;
struct SuppIface;

// Appends the P2P element for the BSS to the buffer (room in *length, out its length) when it
// fits; p2p_group: the association joins a Wi-Fi Direct group. 0, or -1 when nothing was
// added (Wi-Fi Direct off, no BSS, or a group while the configuration disables Wi-Fi Direct).
int p2psup_build_assoc_p2p_ie(SuppIface* iface, BssEntry* bss, uint8_t* buffer, size_t* length,
                              int p2p_group);

// Resolves a channel conflict of a station connection on the frequency (with the station's
// network) with a Wi-Fi Direct group on another frequency of a one-channel radio: 0 go on, -1
// stop the station connection (its network may have been disabled).
int p2psup_resolve_freq_conflict(SuppIface* iface, int freq, NetworkBlock* station_network);

// A disassociation, and a deauthentication with a reason (1 when the interface was removed
// by it), of a client.
void p2psup_disassoc_notif(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                           const uint8_t* ies, size_t ie_length, int locally_generated);
int p2psup_deauth_notif(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                        const uint8_t* ies, size_t ie_length, int locally_generated);

// A failed 4-way handshake of a Wi-Fi Direct client: above 0 when Wi-Fi Direct handles it.
int p2psup_4way_failed(SuppIface* iface);
