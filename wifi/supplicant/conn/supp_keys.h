// Security suites and keys: before each association attempt the choice of protocol (WPA or
// RSN), pairwise and group cipher and key management for a network with the own WPA/RSN
// element of the Association Request; the static WEP keys or none for networks without WPA;
// the group key of WPA-None; the driver's key installs with the interface's record of keys
// known to be absent, and the deletion of keys when a connection ends.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstddef>
#include <cstdint>

constexpr size_t WEP40_KEY_LEN = 5;

struct BssEntry;
struct NetworkBlock;
struct SuppIface;

// Chooses the suites for the network with the BSS (nullptr: from the element the driver
// reported for its own association) and writes the own WPA/RSN element into the buffer
// (*length in: room, out: length). 0, or -1 with its event when nothing fits together.
int supp_set_suites(SuppIface* iface, BssEntry* bss, NetworkBlock* network, uint8_t* element,
                    size_t* length);

// The policy of a network without WPA: key management WPS, IEEE 802.1X without WPA, or none;
// no WPA/RSN elements; the ciphers of its first WEP key (none without one).
void supp_set_non_wpa_policy(SuppIface* iface, NetworkBlock* network);

// Installs the network's static WEP keys: 1 when a key was set, else 0.
int supp_set_wep_keys(SuppIface* iface, NetworkBlock* network);

// Installs the WPA-None group key of an IBSS network from its PSK: 0, or -1 with its event.
int supp_set_wpa_none_key(SuppIface* iface, NetworkBlock* network);

// The driver's install_key, keeping the record of keys known to be absent: its result, -1
// without the operation. Algorithm None deletes.
int supp_drv_set_key(SuppIface* iface, KeyAlg alg, const uint8_t* address, int key_index,
                     int set_tx, const uint8_t* seq, size_t seq_length, const uint8_t* key,
                     size_t key_length);

// Deletes the keys 0-3 not known to be absent and, for a peer address, its pairwise key;
// afterwards every key is known to be absent.
void supp_clear_keys(SuppIface* iface, const uint8_t* address);
