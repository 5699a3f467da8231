// The Wi-Fi Direct glue's own state and the helpers its files share: the per-interface record
// behind SuppIface::p2p, the group-interface roles, the removal reasons, the channel lists
// built from the driver, the frequency choice of a new group owner and the group interface's
// name. Only the glue (wifi/p2p/p2p_sup_*.cpp) includes this.
#pragma once

#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_sup_connect_state.h"
#include "wifi/p2p/p2p_sup_persistent.h"
#include "wifi/supplicant/supp_context.h"

#include <cstddef>
#include <cstdint>

// Room for the preferred channels a Wi-Fi Direct negotiation offers, and for the
// frequencies the radio's interfaces use at once.
constexpr unsigned MAX_PREF_FREQS = 100;
constexpr unsigned MAX_USED_FREQS = 16;

struct ByteBuffer;
struct NetworkBlock;
struct P2pGroup;
struct P2pGroupParams;
struct RadioWork;
struct SuppGlobal;
struct SuppIface;

// SuppIface::p2p_group_interface: the interface was made for a group, as its owner or as a
// client.
constexpr int P2P_GROUP_IFACE_NONE = 0;
constexpr int P2P_GROUP_IFACE_GO = 1;
constexpr int P2P_GROUP_IFACE_CLIENT = 2;

// Why a group ends; the removal event carries the reason's suffix.
enum class P2pRemoveReason : int {
    Silent = 1, // no event, no hook
    FormationFailed = 2,
    Requested = 3,
    Idle = 4,
    Unavailable = 5,
    GoEndingSession = 6,
    PskFailure = 7,
    FreqConflict = 8,
    Reform = 9, // removed to be formed again: no suffix
};

// The suffix of "P2P-GROUP-REMOVED" for the reason ("" for none).
const char* p2psup_remove_reason_text(P2pRemoveReason reason);

constexpr size_t P2P_MAX_FREQ_LIST = 50;
constexpr size_t P2P_UPLINK_NAME_MAX = 99;

// The glue's record of an interface (SuppIface::p2p), made on first use and freed with the
// interface.
struct P2pSupIface {
    P2pGroupParams* go_params;    // the parameters of the group owner being started
    int formation_completed;      // the group's formation has ended successfully
    int first_conn_timeout;       // seconds a new group owner waits for its first client
    int group_iface_counter;      // numbers the group interfaces this interface makes
    int freq_restriction[P2P_MAX_FREQ_LIST + 1]; // 0-terminated; empty: no restriction
    int cross_connect_enabled;
    int cross_connect_in_use;
    char cross_connect_uplink[P2P_UPLINK_NAME_MAX + 1];
    char* wps_pin; // the PIN a forming group owner arms for its peer, or nullptr
    P2pGroup* go_group; // the engine's group of the running group owner, or nullptr

    // Discovery, Listen and frame transport (p2p_sup_scan.cpp, p2p_sup_listen.cpp,
    // p2p_sup_action.cpp, p2p_sup_discovery.cpp).
    RadioWork* listen_work;       // the running "p2p-listen" work, or nullptr
    RadioWork* send_action_work;  // the running "p2p-send-action" work, or nullptr
    unsigned int pending_listen_freq;     // a Listen asked of the driver, not yet begun
    unsigned int pending_listen_duration; // its duration in ms
    unsigned int roc_freq;        // the frequency the driver was asked to stay on
    OsTime last_p2p_scan;         // when the last P2P scan was started
    int listen_offload_running;
    int presence_resp_awaited;    // a Presence Request went out; its Response is awaited

    // Connection set-up (p2p_sup_connect*.cpp, p2p_sup_join.cpp, p2p_sup_prov_disc.cpp).
    P2pSupConnect connect;

    // Invitations (p2p_sup_invite*.cpp).
    P2pSupInvite invite;
};

// The interface's record (made when missing; nullptr only when out of memory).
P2pSupIface* p2psup_iface_state(SuppIface* iface);
// Frees it, with the group-parameter copy.
void p2psup_iface_state_free(SuppIface* iface);
// Drops the group-parameter copy (wiped: it holds the passphrase).
void p2psup_go_params_drop(SuppIface* iface);

// 1 when the frequency lies in the disallowed or the avoided ranges of the supplicant.
int p2psup_freq_disallowed(const SuppGlobal* global, int freq);

// The engine's channel lists from the driver's hardware modes (the defaults without them):
// own channels and client-only channels. Sets the 2.4 GHz flag of the supplicant. 0, or -1.
int p2psup_channel_lists(SuppIface* iface, P2pChannels* own, P2pChannels* client_only);

// The frequency a group-add request asks for (0, 2 or 5, or MHz): the checked frequency, 0
// for no preference, or -1.
int p2psup_requested_freq(SuppIface* iface, int freq);

// The frequency of a new group owner on the interface: the requested one when usable, else
// the cascade of shared frequencies, configuration, driver hints, preferences and fixed
// candidates. channels (nullptr: any) limits the choice. MHz, or -1.
int p2psup_go_freq_choose(SuppIface* iface, int requested, const P2pChannels* channels);

// The name of the counter-th group interface of an interface: "p2p-IFNAME-N" ("p2p-dev-"
// stripped from IFNAME), or "p2p-N" when that is longer than 15 characters. 0, or -1 when it
// does not fit.
int p2psup_group_iface_name(const char* ifname, int counter, char* name, size_t size);

// ---- Group owner (p2p_sup_go.cpp) ----
SuppIface* p2psup_group_iface_get(SuppIface* iface, bool go);
// A separate group interface: whether the interface wants one; reserving one of that kind
// with the driver (0, or -1); initialising the reserved one as GO or client (nullptr on
// failure, which drops the reservation); dropping the reservation.
enum class IfaceKind : int;
bool p2psup_wants_group_iface(SuppIface* iface);
int p2psup_group_iface_reserve(SuppIface* iface, IfaceKind kind);
SuppIface* p2psup_group_iface_init(SuppIface* iface, bool go);
void p2psup_group_iface_drop_pending(SuppIface* iface, IfaceKind kind);
int p2psup_go_params_prepare(SuppIface* iface, P2pGroupParams* params, int freq, int vht_center_freq2,
                             int ht40, int vht, int max_oper_chwidth, const P2pChannels* channels);
void p2psup_go_start(SuppIface* iface, const P2pGroupParams* params, bool in_formation);
void p2psup_go_configured(void* iface, void* params);
void p2psup_group_started_event(SuppIface* iface, bool go, NetworkBlock* network, int freq,
                                const uint8_t* psk, const char* passphrase,
                                const uint8_t* go_dev_addr, bool persistent, const char* extra);
void p2psup_go_ie_update_cb(void* iface, ByteBuffer* beacon_ies, ByteBuffer* proberesp_ies);
void p2psup_go_idle_cb(void* iface, int idle);

// ---- Formation (p2p_sup_formation.cpp) ----
void p2psup_formation_timeout_cb(void* p2pdev, void* unused);
void p2psup_formation_done(SuppIface* iface, bool success, bool already_removing);
void p2psup_formation_failed(SuppIface* iface, bool already_removing);
// The GO device address and persistent flag of a client's group owner from its BSS.
void p2psup_go_dev_addr_from_bss(SuppIface* iface, const uint8_t* ssid, size_t ssid_len,
                                 uint8_t go_dev_addr[6], int* persistent);
// A stored persistent group with that GO device address and SSID (client: mode 0).
NetworkBlock* p2psup_find_stored_group(SuppIface* iface, const uint8_t* go_dev_addr,
                                       const uint8_t* ssid, size_t ssid_len, bool client);

// ---- Removal and upkeep (p2p_sup_remove.cpp, p2p_sup_upkeep.cpp) ----
int p2psup_group_delete(SuppIface* iface, P2pRemoveReason reason);
void p2psup_idle_timeout_set(SuppIface* iface);
void p2psup_idle_timeout_cb(void* iface, void* unused);
void p2psup_psk_failure_remove_cb(void* iface, void* unused);
void p2psup_freq_conflict_remove_cb(void* iface, void* unused);
void p2psup_group_remove_deferred_cb(void* iface, void* unused);
void p2psup_go_relocate_cb(void* iface, void* unused);
void p2psup_go_channels_check_cb(void* iface, void* unused);
void p2psup_cross_connect_setup(SuppIface* iface);
struct SharedFreqData;
void p2psup_go_channels_check(SuppIface* iface, const SharedFreqData* used, int count, int trigger);
// The best of the frequencies in use on the radio for a new group (0: none).
int p2psup_pick_shared_freq(SuppIface* iface, const SharedFreqData* used, int count);
// 1 while a new group owner waits for its first client, for at most 10 s; then 0.
int p2psup_go_waiting_for_client(SuppIface* iface);
void p2psup_cross_connect_uplink_up(SuppIface* iface);
void p2psup_cross_connect_uplink_down(SuppIface* iface);

// True while Wi-Fi Direct runs and is not disabled.
inline bool p2p_enabled(const SuppGlobal* global) {
    return global->p2p && !global->p2p_disabled;
}

// The interface's Wi-Fi Direct state.
inline P2pSupIface* state_of(SuppIface* iface) {
    return static_cast<P2pSupIface*>(iface->p2p);
}
