// What the files of the access-point glue share: the set of access-point radios of a
// supplicant and the callbacks the glue installs on each BSS.
#pragma once

#include "wifi/ap/ap_records.h"

struct NetworkBlock;
struct SuppIface;

// The first BSS of the interface's running access point, or nullptr.
ApBss* apmode_first_bss(SuppIface* iface);

// The supplicant's set (made on first use), an interface's radio added to it and removed
// again (nullptr removes nothing); the set is freed once it holds no radio. 0, or -1 when out
// of memory.
ApInterfaceSet* apmode_set_acquire(SuppIface* iface);
int apmode_set_add(ApInterfaceSet* set, ApInterface* ap);
void apmode_set_remove(SuppIface* iface, ApInterface* ap);

// Fills the radio's configuration from the network and the interface: 0, or -1.
int apmode_fill_config(SuppIface* iface, NetworkBlock* network, ApConfig* conf, int uapsd);

// Installs the glue's callbacks on a BSS of the interface's access point: 0, or -1.
int apmode_bss_callbacks(SuppIface* iface, ApBss* bss);

// The timer that disables the access point's own PIN (first context: the interface).
void apmode_ap_pin_expired(void* iface, void* unused);
