// What the driver events, scanning and network selection call of the association work: the
// association events' handlers, the end of an association and what follows it, and the
// association's helpers that a scan or a selection needs.
#pragma once

#include "wifi/drivers/driver_events.h"

#include <cstddef>
#include <cstdint>

struct BssEntry;
struct NetworkBlock;
struct ScanResults;
struct SuppIface;

// The association events (the record may be nullptr where a driver sends none).
void supp_event_assoc(SuppIface* iface, DriverEventData* data);
// ASSOCINFO: the association's elements to the key machine: 0, or negative to end an ASSOC.
int supp_event_associnfo(SuppIface* iface, DriverEventData* data);
void supp_event_disassoc(SuppIface* iface, DriverEventData* data);
void supp_event_deauth(SuppIface* iface, DriverEventData* data);
void supp_event_michael_mic_failure(SuppIface* iface, DriverEventData* data);
void supp_event_assoc_reject(SuppIface* iface, DriverEventData* data);
void supp_event_auth(SuppIface* iface, DriverEventData* data);
void supp_event_auth_timed_out(SuppIface* iface, DriverEventData* data);
void supp_event_assoc_timed_out(SuppIface* iface, DriverEventData* data);
void supp_event_eapol_rx(SuppIface* iface, DriverEventData* data);
void supp_event_pmkid_candidate(SuppIface* iface, DriverEventData* data);
void supp_event_driver_gtk_rekey(SuppIface* iface, DriverEventData* data);

// The association is lost: the interface forgets it (DISCONNECTED, no BSSID, no current BSS
// or network, EAPOL ports down). Nothing but the access-point stop while it is disabled.
void supp_mark_disassoc(SuppIface* iface);

// Reports "CTRL-EVENT-DISCONNECTED ..." for an association or attempt that ended.
void supp_report_disconnected(SuppIface* iface, int reason, int locally_generated);

// The end of an association (DISASSOC, DEAUTH): the report, failure counting, the fast
// reconnect or a rescan, and the removal of a lost access point's entry.
void supp_disassoc_finish(SuppIface* iface, const uint8_t* bssid, uint16_t reason,
                          int locally_generated, const uint8_t* ies, size_t ie_length,
                          int deauth);

// The enabled network that fits the driver's current association, or nullptr.
NetworkBlock* supp_network_of_driver_assoc(SuppIface* iface);

// Starts EAPOL for the network, as the driver associated on its own.
void supp_eapol_start_config(SuppIface* iface, NetworkBlock* network);

// A new random own address when the setting asks for one per connection or scan: 0, or -1.
int supp_random_addr_update(SuppIface* iface);

// The Extended Capabilities element for the interface (at most 18 bytes) into the buffer:
// its length, 0 when there is nothing to say.
size_t supp_build_ext_capab(SuppIface* iface, uint8_t* buffer, size_t room);

// The network's management-frame protection: 0 off, 1 optional, 2 required.
int supp_network_pmf(SuppIface* iface, NetworkBlock* network);

// The BSS that a pending connection attempt targets left the table.
void supp_connect_work_bss_removed(SuppIface* iface, BssEntry* bss);

// Asks the monitors for a network's credential field ("PSK_PASSPHRASE", ...).
void supp_ctrl_req_send(SuppIface* iface, const char* field, NetworkBlock* network);

// The SME's overlapping-BSS scan takes the results: 1, else 0.
int sme_proc_obss_scan(SuppIface* iface, ScanResults* results);
