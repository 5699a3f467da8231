// The glue's connection set-up state of an interface (kept in P2pSupIface::connect) and the
// helpers its files share: the stored "P2P_CONNECT" parameters that a fallback or a re-run
// uses again, the join and its scans, the client's WPS start, the P2PS default PIN and the
// negotiation frequencies. Only the glue (wifi/p2p/p2p_sup_*.cpp) includes this.
#pragma once

#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

struct NetworkBlock;
struct P2pGroupParams;
struct ScanResults;
struct SuppIface;

// P2pSupConnect::flags.
constexpr unsigned P2P_CONNECT_AUTO_JOIN = 0x01;
constexpr unsigned P2P_CONNECT_AUTO_PD = 0x02; // Provision Discovery, then join (use 2)
constexpr unsigned P2P_CONNECT_PERSISTENT = 0x04;
constexpr unsigned P2P_CONNECT_FALLBACK = 0x08; // fall back to GO Negotiation
constexpr unsigned P2P_CONNECT_PD_FIRST = 0x10;
constexpr unsigned P2P_CONNECT_HT40 = 0x20;
constexpr unsigned P2P_CONNECT_VHT = 0x40;
constexpr unsigned P2P_CONNECT_USER_PD = 0x80; // user-initiated Provision Discovery

// WPS config methods of Provision Discovery.
constexpr uint16_t P2P_CONFIG_DISPLAY = 0x0008;
constexpr uint16_t P2P_CONFIG_PUSHBUTTON = 0x0080;
constexpr uint16_t P2P_CONFIG_KEYPAD = 0x0100;
constexpr uint16_t P2P_CONFIG_P2PS = 0x1000;

// The peer-GO marker of a Provision Discovery.
constexpr int P2P_PEER_GO_NOT_SEEN = 1;
constexpr int P2P_PEER_GO_SEEN = 2;

// Join scans before a join gives up; scans that look again for a GO seen only earlier.
constexpr int P2P_MAX_JOIN_SCANS = 10;
constexpr int P2P_MAX_PD_RESCANS = 5;

// The default PIN of P2PS provisioning, which every P2PS peer knows, and how long it stays
// armed on a group owner: the WPS walk time.
constexpr const char* P2PS_DEFAULT_PIN = "12345670";
constexpr int P2PS_DEFAULT_PIN_TIMEOUT_S = 120;

struct P2pSupConnect {
    uint8_t peer[6];            // the peer's device address
    uint8_t join_iface_addr[6]; // the group owner being joined
    uint8_t join_dev_addr[6];
    char pin[10];
    int wps_method;      // P2pWpsMethod
    int join_wps_method; // the method of the join's WPS
    int go_intent;
    int freq;
    int persistent_id; // a stored persistent group, or -1
    int freq2;         // second VHT centre frequency
    int max_oper_chwidth;
    OsTime auto_join_start;
    unsigned flags; // P2P_CONNECT_*
    int pd_before_join; // a Provision Discovery before the join is pending
    int join_scan_count;
    int pd_rescans;
    int peer_go; // P2P_PEER_GO_*, 0: not set
    int reserved_group_iface; // a separate group interface is reserved for the group
    uint8_t join_ssid[32];
    size_t join_ssid_len;
    uint16_t pd_config_method; // of an automatic Provision Discovery (use 2)
    uint8_t p2ps_pin_peer[6];  // the peer that may use the P2PS default PIN (zeros: any)
};

// The interface's connection state (nullptr only when out of memory).
P2pSupConnect* p2psup_connect_state(SuppIface* iface);

// Repeats "P2P_CONNECT" with the stored parameters as GO Negotiation: 0, or negative.
int p2psup_connect_rerun(SuppIface* iface);
// Falls back from a join to GO Negotiation (removing the group first on request): 0, or 1
// when the group interface was removed.
int p2psup_fallback_to_go_neg(SuppIface* iface, bool remove_group);

// Scans for the group owner to join (freq 0: the peer's known one; ssid nullptr: any group).
void p2psup_join_scan(SuppIface* iface, int freq, const uint8_t* ssid, size_t ssid_len);
// The join scan's retry timeout (first context: the interface); the scan-results handler that
// ignores results.
void p2psup_join_scan_retry_cb(void* iface, void* unused);
void p2psup_scan_results_ignored(SuppIface* iface, ScanResults* results);
// Ends a join scan's result handling (results are then ignored): true when one was set.
bool p2psup_join_scan_handler_cancel(SuppIface* iface);
// The frame to dst was not acknowledged: when it was the Provision Discovery Request before a
// join to that peer and fallback is enabled, the join falls back to GO Negotiation.
void p2psup_join_pd_not_acked(SuppIface* iface, const uint8_t* dst);
// Starts the join's WPS on the client group interface: 0, or -1.
int p2psup_join_start(SuppIface* iface, const uint8_t* ssid, size_t ssid_len, int freq);
// Counts a join scan: true when the join gave up.
bool p2psup_join_scan_count(SuppIface* iface);
// -1 no BSS of the peer's group, 0 seen only before the auto-join began, 1 seen since.
int p2psup_peer_go_seen(SuppIface* iface, const uint8_t* dev_addr);
// The client's WPS toward the group owner of the parameters.
void p2psup_client_wps_start(SuppIface* iface, const P2pGroupParams* params);

// Forced and preferred frequency of a negotiation: 0, -2 (no free channel) or -3 (the
// frequency is not supported). go: this device will be GO.
int p2psup_choose_neg_freqs(SuppIface* iface, int freq, bool go, int* force_freq,
                            int* pref_freq);
// A free channel on the radio; the frequency is in use on the radio.
bool p2psup_radio_has_free_channel(SuppIface* iface);
bool p2psup_radio_uses_freq(SuppIface* iface, int freq);

// The WPS config method of a Provision Discovery before a join with that WPS method.
uint16_t p2psup_join_pd_config_method(int wps_method);

// Arms the P2PS default PIN on the group owner interface, for the peer when one is known,
// for the WPS walk time. 0, or -1.
int p2psup_p2ps_default_pin_arm(SuppIface* go, const uint8_t* peer);
// Marks (on the P2P device interface) that the peer enrols with the P2PS default PIN.
void p2psup_p2ps_peer_pin_mark(SuppIface* iface, const uint8_t* peer);

// The first stored persistent group this device owns, or nullptr.
NetworkBlock* p2psup_stored_persistent_go(SuppIface* iface);
// Starts the group a P2PS provisioning asked for: the stored persistent GO group again, or a
// new persistent GO on the frequency (0: any). 0, or -1.
int p2psup_p2ps_group_start(SuppIface* iface, int freq);

// Cancels a remain-on-channel the interface asked of the driver, if one is pending.
void p2psup_roc_cancel(SuppIface* iface);

// Removes a pending (reserved) group interface of the interface.
void p2psup_pending_group_iface_remove(SuppIface* iface);
