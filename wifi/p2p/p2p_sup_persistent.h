// Stored persistent groups and invitations inside the Wi-Fi Direct glue: the invitation state
// of an interface (kept in P2pSupIface::invite), the stored groups with their client lists and
// per-client PSKs, and the running groups the invitation callbacks ask about. Only the glue
// (wifi/p2p/p2p_sup_*.cpp) includes this.
//
// Stored groups are networks of the interface configuration with disabled 2; the
// configuration is never written back, so they last until the supplicant stops.
#pragma once

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct P2pChannels;
struct SuppGlobal;
struct SuppIface;

// Clients a stored persistent group owner remembers; PSKs it keeps before an addition (one
// more after it).
constexpr size_t P2P_MAX_STORED_CLIENTS = 100;
constexpr size_t P2P_MAX_STORED_PSKS = 100;
// Seconds a re-invoked group owner waits for its first client.
constexpr int P2P_REINVOKE_GO_WAIT_S = 15;

// The invitation this interface sent last, with the group parameters its restart uses.
struct P2pSupInvite {
    int persistent_id = -1; // the stored group invited into; -1: a running group
    int freq = 0;           // the frequency asked for that group (0: any)
    int freq2 = 0;          // second VHT centre frequency
    int ht40 = 0;
    int vht = 0;
    int max_oper_chwidth = 0;
};

// The pending client PSK (SuppGlobal::add_psk) of a group owner in formation. The PSK comes
// first so that a release that wipes 32 bytes wipes the secret.
struct P2pPendingClientPsk {
    uint8_t psk[32];
    uint8_t address[6];
    uint8_t p2p; // 1: the address is a P2P device address, 0: an interface address
};
// Drops (wiped) the pending client PSK.
void p2psup_pending_client_psk_drop(SuppGlobal* global);

// Saves the configuration after a change of its stored groups when it asks for updates.
void p2psup_stored_groups_save(SuppIface* iface);

// Stores the group that started on group_iface (its current network) as a persistent group of
// the P2P device interface, with the GO device address (the own one for a group owner). The
// stored network's id, or -1.
int p2psup_persistent_group_store(SuppIface* p2pdev, const NetworkBlock* group,
                                  const uint8_t go_dev_addr[6]);

// A persistent group owner's access point is configured: the group is stored and the stored
// per-client PSKs go into the access point's PSK list.
void p2psup_persistent_go_started(SuppIface* go_iface);

// A client connected to a persistent group owner: it goes to the end of the stored group's
// client list (at most 100 entries; a full list drops its oldest entry).
void p2psup_persistent_client_connected(SuppIface* go_iface, const uint8_t* p2p_dev_addr);

// Removes the address from a stored group's client list; a client group whose group owner is
// that address is deleted instead when the address is not listed.
void p2psup_persistent_group_remove_client(SuppIface* iface, NetworkBlock* stored,
                                           const uint8_t address[6]);

// The running persistent group owner of this device, one with members first; nullptr.
SuppIface* p2psup_find_running_persistent_go(SuppGlobal* global);
// The interface that runs a group with that SSID, or nullptr.
SuppIface* p2psup_running_group_with_ssid(SuppGlobal* global, const uint8_t* ssid, size_t ssid_len);

// The own address of a new group owner for a stored group: a reserved group interface's
// when the interface wants one, else its own (its parent's for a dedicated P2P device). 0,
// or -1 when the group interface cannot be reserved.
int p2psup_persistent_go_address(SuppIface* iface, uint8_t address[6]);

// Whether the frequency is in the list (any frequency when there is no list).
bool p2psup_freq_in_channels(const P2pChannels* channels, int freq);
