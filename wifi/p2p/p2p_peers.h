// The Wi-Fi Direct peer table: one entry per P2P device heard of (scan results, Probe
// Requests, GO Negotiation Requests, the client lists of scanned groups), bounded by the
// configured maximum with the least recently seen entry evicted, expired after 60 s, and
// read by the glue through the queries below.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine.h"

#include "wifi/p2p/p2p_wps_method.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;


// Peer flags.
constexpr uint32_t P2P_DEV_PROBE_REQ_ONLY = 0x1;
constexpr uint32_t P2P_DEV_REPORTED = 0x2;
constexpr uint32_t P2P_DEV_NOT_YET_READY = 0x4;
constexpr uint32_t P2P_DEV_PD_PEER_DISPLAY = 0x20;
constexpr uint32_t P2P_DEV_PD_PEER_KEYPAD = 0x40;
constexpr uint32_t P2P_DEV_USER_REJECTED = 0x80;
constexpr uint32_t P2P_DEV_PEER_WAITING_RESPONSE = 0x100;
constexpr uint32_t P2P_DEV_PREFER_PERSISTENT_GROUP = 0x200;
constexpr uint32_t P2P_DEV_WAIT_GO_NEG_RESPONSE = 0x400;
constexpr uint32_t P2P_DEV_WAIT_GO_NEG_CONFIRM = 0x800;
constexpr uint32_t P2P_DEV_GROUP_CLIENT_ONLY = 0x1000;
constexpr uint32_t P2P_DEV_FORCE_FREQ = 0x2000;
constexpr uint32_t P2P_DEV_PD_FOR_JOIN = 0x4000;
constexpr uint32_t P2P_DEV_REPORTED_ONCE = 0x8000;
constexpr uint32_t P2P_DEV_PREFER_PERSISTENT_RECONN = 0x10000;
constexpr uint32_t P2P_DEV_PD_BEFORE_GO_NEG = 0x20000;
constexpr uint32_t P2P_DEV_NO_PREF_CHAN = 0x40000;
constexpr uint32_t P2P_DEV_WAIT_INV_REQ_ACK = 0x80000;
constexpr uint32_t P2P_DEV_P2PS_REPORTED = 0x100000;
constexpr uint32_t P2P_DEV_PD_PEER_P2PS = 0x200000;
constexpr uint32_t P2P_DEV_LAST_SEEN_AS_GROUP_CLIENT = 0x400000;

constexpr unsigned int P2P_PEER_EXPIRATION_AGE = 60; // seconds

struct P2pPeer {
    P2pPeer* next;
    P2pPeer* prev;
    OsTime last_seen;
    int listen_freq;
    int oob_go_neg_freq;
    P2pWpsMethod wps_method;
    uint16_t oob_pw_id;
    P2pPeerInfo info;
    uint8_t interface_addr[6];
    uint8_t member_in_go_dev[6];
    uint8_t member_in_go_iface[6];
    int go_neg_req_sent;
    int go_state; // 0 unknown, 1 local, 2 remote
    uint8_t dialog_token;
    uint8_t tie_breaker;
    uint8_t intended_addr[6];
    char country[3];
    P2pChannels channels;
    int oper_freq;
    uint8_t oper_ssid[32];
    size_t oper_ssid_len;
    uint16_t req_config_methods;
    uint16_t wps_prov_info;
    uint32_t flags;
    int status;
    unsigned int connect_reqs;
    unsigned int invitation_reqs;
    unsigned int sd_reqs;
    uint16_t ext_listen_period;
    uint16_t ext_listen_interval;
    uint8_t go_timeout;
    uint8_t client_timeout;
    uint8_t go_neg_conf_sent;
    int go_neg_conf_freq;
    ByteBuffer* go_neg_conf;
    int sd_pending_bcast_queries;
};

// Lookup and lifetime.
P2pPeer* p2pcore_peer_find(P2pEngine* engine, const uint8_t* dev_addr);
P2pPeer* p2pcore_peer_find_by_iface(P2pEngine* engine, const uint8_t* iface_addr);
// The existing entry, or a new zeroed one at the head (the least recently seen entry other
// than `keep` evicted when the table is full); nullptr when out of memory or the maximum is 0.
P2pPeer* p2pcore_peer_create(P2pEngine* engine, const uint8_t* dev_addr, const P2pPeer* keep = nullptr);
// Frees an entry that is already unlinked (device lost reported when it ever was found).
void p2pcore_peer_free(P2pEngine* engine, P2pPeer* peer);
// Expires the entries not seen for more than 60 s (every 10 s from the supplicant's timer);
// nothing without engine.
void p2pcore_expire_peers(P2pEngine* engine);
// Frees every entry.
void p2pcore_peers_free_all(P2pEngine* engine);

// Updates. rx_time nullptr means now.
int p2pcore_peer_add(P2pEngine* engine, const uint8_t* addr, int freq, const OsTime* rx_time,
                     int level, const uint8_t* ies, size_t ies_len, int scan_res);
int p2pcore_scan_result(P2pEngine* engine, const uint8_t* bssid, int freq, const OsTime* rx_time,
                        int level, const uint8_t* ies, size_t ies_len);
void p2pcore_peer_from_probe_req(P2pEngine* engine, const uint8_t* addr, const uint8_t* ies,
                                 size_t ies_len);
P2pPeer* p2pcore_peer_from_go_neg_req(P2pEngine* engine, const uint8_t* addr,
                                      const P2pMessage* msg);
void p2pcore_peer_copy_wps_info(P2pEngine* engine, P2pPeer* peer, int probe_req,
                                const P2pMessage* msg);
void p2pcore_peer_copy_client_info(P2pPeer* peer, const P2pGroupInfoEntry* client);
void p2pcore_peer_set_persistent(P2pPeer* peer, int mode);

// Queries.
int p2pcore_get_interface_addr(P2pEngine* engine, const uint8_t* dev_addr, uint8_t* iface_addr);
int p2pcore_get_dev_addr(P2pEngine* engine, const uint8_t* iface_addr, uint8_t* dev_addr);
int p2pcore_get_oper_freq(P2pEngine* engine, const uint8_t* iface_addr);
const P2pPeerInfo* p2pcore_get_go_neg_peer(P2pEngine* engine);
uint16_t p2pcore_prov_info_get(P2pEngine* engine, const uint8_t* addr);
void p2pcore_prov_info_clear(P2pEngine* engine, const uint8_t* addr);

// The further peer-listing lines of an entry: their length (0 when the fixed lines do not
// fit; a later part that does not fit is left out), or -1 without entry.
int p2pcore_peer_entry_text(const P2pPeer* peer, char* buffer, size_t size);

// "not-ready", "Display", "Keypad", "PBC", "NFC", "P2PS", else "??".
const char* p2pcore_peer_wps_method_text(P2pWpsMethod method);
