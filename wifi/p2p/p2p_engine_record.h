// The Wi-Fi Direct engine's record and its configuration: the settings and the 32 callbacks
// that the glue fills once, the engine's state (peers, find, Listen, exchanges, groups,
// P2PS), the local ASP advertisements, and the engine's debug output.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_attrs.h"
#include "wifi/p2p/p2p_channels.h"
#include "wifi/p2p/p2p_engine.h"
#include "wifi/p2p/p2p_group_params.h"

#include <cstddef>
#include <cstdint>

struct P2pPeer;
struct P2pPeerInfo;
struct P2pGroup;
struct P2pSdQuery;
struct P2psProvision;

constexpr size_t P2P_MAX_SEC_DEV_TYPES = 5;
constexpr size_t P2P_VENDOR_ELEM_SLOTS = 15;
constexpr size_t P2P_MAX_SEEK_HASHES = 6;
constexpr size_t P2P_MAX_PREF_FREQS = 100;
constexpr size_t P2PS_CPT_PRIORITY_SIZE = 3; // up to two transports and the terminating 0
constexpr int P2P_DEBUG_TEXT_SIZE = 500;

// Indices of the glue's per-frame-type vendor element table.
enum P2pVendorElemFrame : int {
    VENDOR_ELEM_PROBE_REQ_P2P = 0,
    VENDOR_ELEM_PROBE_RESP_P2P = 1,
    VENDOR_ELEM_PROBE_RESP_P2P_GO = 2,
    VENDOR_ELEM_BEACON_P2P_GO = 3,
    VENDOR_ELEM_P2P_PD_REQ = 4,
    VENDOR_ELEM_P2P_PD_RESP = 5,
    VENDOR_ELEM_P2P_GO_NEG_REQ = 6,
    VENDOR_ELEM_P2P_GO_NEG_RESP = 7,
    VENDOR_ELEM_P2P_GO_NEG_CONF = 8,
    VENDOR_ELEM_P2P_INV_REQ = 9,
    VENDOR_ELEM_P2P_INV_RESP = 10,
    VENDOR_ELEM_P2P_ASSOC_REQ = 11,
    VENDOR_ELEM_P2P_ASSOC_RESP = 12,
};

// Device capability bits beyond those of the attribute parser.
constexpr uint8_t P2P_DEV_CAPAB_INVITATION_PROCEDURE = 0x20;

// P2P status codes the engine core sets.
constexpr int P2P_SC_FAIL_REJECTED_BY_USER = 11;

// States of the engine's state machine.
enum P2pState : int {
    P2P_IDLE = 0,
    P2P_SEARCH = 1,
    P2P_CONNECT = 2,
    P2P_CONNECT_LISTEN = 3,
    P2P_GO_NEG = 4,
    P2P_LISTEN_ONLY = 5,
    P2P_WAIT_PEER_CONNECT = 6,
    P2P_WAIT_PEER_IDLE = 7,
    P2P_SD_DURING_FIND = 8,
    P2P_PROVISIONING = 9,
    P2P_PD_DURING_FIND = 10,
    P2P_INVITE = 11,
    P2P_INVITE_LISTEN = 12,
};

// The settings and callbacks of the engine. The glue fills one on its stack; the engine keeps
// a copy with its own copies of the texts and the preferred channel list.
struct P2pEngineConfig {
    char country[3]; // two letters ("XX": none) and 4 (global operating classes)
    uint8_t reg_class;      // Listen operating class
    uint8_t channel;        // Listen channel
    uint8_t channel_forced; // 1 when the Listen channel was configured
    uint8_t op_reg_class;   // preferred operating class of own groups
    uint8_t op_channel;     // preferred operating channel
    uint8_t cfg_op_channel; // 1 when the operating channel was configured
    P2pChannels channels;     // usable for groups
    P2pChannels cli_channels; // usable only as a client
    unsigned int num_pref_chan;
    P2pPrefChannel* pref_chan;
    uint8_t pri_dev_type[8];
    uint8_t sec_dev_type[P2P_MAX_SEC_DEV_TYPES][8];
    size_t num_sec_dev_types;
    uint8_t dev_addr[6]; // own P2P Device Address
    char* dev_name;
    char* manufacturer;
    char* model_name;
    char* model_number;
    char* serial_number;
    uint8_t uuid[16];
    uint16_t config_methods;
    unsigned int concurrent_operations;
    unsigned int max_peers; // 0 makes creation fail
    unsigned int p2p_intra_bss;
    uint8_t ssid_postfix[P2P_SSID_POSTFIX_MAX];
    size_t ssid_postfix_len;
    unsigned int max_listen;     // ms; 0: no limit
    unsigned int passphrase_len; // 8..63
    void* cb_ctx;                // first argument of every callback

    // The callbacks, in slot order.
    void (*debug_print)(void* ctx, int level, const char* text); // 0
    int (*p2p_scan)(void* ctx, int scan_type, int freq, unsigned int num_req_dev_types,
                    const uint8_t* req_dev_types, const uint8_t* dev_id,
                    uint16_t pw_id); // 1
    int (*send_probe_resp)(void* ctx, const ByteBuffer* frame, unsigned int freq); // 2
    int (*send_action)(void* ctx, unsigned int freq, const uint8_t* dst, const uint8_t* src,
                       const uint8_t* bssid, const uint8_t* body, size_t length,
                       unsigned int wait_time); // 3
    void (*send_action_done)(void* ctx);        // 4
    int (*start_listen)(void* ctx, unsigned int freq, unsigned int duration,
                        const ByteBuffer* probe_resp_ie); // 5
    void (*stop_listen)(void* ctx);                       // 6
    int (*get_noa)(void* ctx, const uint8_t* interface_addr, uint8_t* buffer,
                   size_t size); // 7
    void (*dev_found)(void* ctx, const uint8_t* addr, const P2pPeerInfo* info,
                      int new_device);                  // 8
    void (*dev_lost)(void* ctx, const uint8_t* dev_addr); // 9
    void (*find_stopped)(void* ctx);                      // 10
    void (*go_neg_req_rx)(void* ctx, const uint8_t* src, uint16_t dev_passwd_id,
                          uint8_t go_intent);                 // 11
    void (*go_neg_completed)(void* ctx, P2pGroupParams* params); // 12
    void (*sd_request)(void* ctx, int freq, const uint8_t* sa, uint8_t dialog_token,
                       uint16_t update_indic, const uint8_t* tlvs, size_t tlvs_len); // 13
    void (*sd_response)(void* ctx, const uint8_t* sa, uint16_t update_indic,
                        const uint8_t* tlvs, size_t tlvs_len); // 14
    void (*prov_disc_req)(void* ctx, const uint8_t* peer, uint16_t config_methods,
                          const uint8_t* dev_addr, const uint8_t* pri_dev_type,
                          const char* dev_name, uint16_t supp_config_methods, uint8_t dev_capab,
                          uint8_t group_capab, const uint8_t* group_id,
                          size_t group_id_len); // 15
    void (*prov_disc_resp)(void* ctx, const uint8_t* peer, uint16_t config_methods); // 16
    void (*prov_disc_fail)(void* ctx, const uint8_t* peer, int status, uint32_t adv_id,
                           const uint8_t* adv_mac, const char* deferred_session_resp); // 17
    uint8_t (*invitation_process)(void* ctx, const uint8_t* sa, const uint8_t* go_dev_addr,
                                  const uint8_t* ssid, size_t ssid_len, int* go,
                                  uint8_t* group_bssid, int* force_freq, int persistent_group,
                                  const P2pChannels* channels); // 18
    void (*invitation_received)(void* ctx, const uint8_t* sa, const uint8_t* bssid,
                                const uint8_t* go_dev_addr, const uint8_t* ssid,
                                size_t ssid_len, int status, int op_freq); // 19
    void (*invitation_result)(void* ctx, int status, const uint8_t* bssid,
                              const P2pChannels* channels, const uint8_t* addr, int freq,
                              int peer_oper_freq);                // 20
    int (*go_connected)(void* ctx, const uint8_t* dev_addr); // 21
    void (*presence_resp)(void* ctx, const uint8_t* src, uint8_t status, const uint8_t* noa,
                          size_t noa_len);                 // 22
    int (*is_concurrent_session_active)(void* ctx); // 23
    int (*is_p2p_in_progress)(void* ctx);           // 24
    int (*get_persistent_group)(void* ctx, const uint8_t* addr, const uint8_t* ssid,
                                size_t ssid_len, uint8_t* go_dev_addr, uint8_t* ret_ssid,
                                size_t* ret_ssid_len, uint8_t* intended_iface_addr); // 25
    int (*get_go_info)(void* ctx, uint8_t* intended_addr, uint8_t* ssid, size_t* ssid_len,
                       int* group_iface, unsigned int* freq); // 26
    int (*remove_stale_groups)(void* ctx, const uint8_t* peer, const uint8_t* go,
                               const uint8_t* ssid, size_t ssid_len); // 27
    void (*p2ps_prov_complete)(void* ctx, uint8_t status, const uint8_t* dev,
                               const uint8_t* adv_mac, const uint8_t* ses_mac,
                               const uint8_t* grp_mac, uint32_t adv_id, uint32_t ses_id,
                               uint8_t conncap, int passwd_id, const uint8_t* persist_ssid,
                               size_t persist_ssid_size, int response_done, int prov_start,
                               const char* session_info, const uint8_t* feat_cap,
                               size_t feat_cap_len, unsigned int freq, const uint8_t* group_ssid,
                               size_t group_ssid_len); // 28
    int (*prov_disc_resp_cb)(void* ctx);                // 29
    uint8_t (*p2ps_group_capability)(void* ctx, uint8_t incoming, uint8_t role,
                                     unsigned int* force_freq, unsigned int* pref_freq); // 30
    int (*get_pref_freq_list)(void* ctx, int go, unsigned int* count,
                              unsigned int* freq_list); // 31
};

// An ASP advertisement of a local P2PS service: one heap block holding the record, the
// service name and the service information behind it.
struct P2psAdvertisement {
    P2psAdvertisement* next;
    const char* svc_info; // inside the block, or nullptr
    uint32_t id;
    uint16_t config_methods; // requested methods AND the device's
    uint8_t state;
    uint8_t auto_accept;
    uint8_t hash[6];
    uint8_t cpt_mask;                              // OR of the priority list
    uint8_t cpt_priority[P2PS_CPT_PRIORITY_SIZE]; // transports in order, 0-terminated
    const char* svc_name;                          // inside the block
};

// An Action frame waiting to be sent after a scan: one heap block with the body behind it.
struct P2pPendingAction {
    unsigned int freq;
    uint8_t dst[6];
    uint8_t src[6];
    uint8_t bssid[6];
    unsigned int wait_time;
    size_t length;
    uint8_t* body; // inside the block
};

struct P2pEngine {
    P2pEngineConfig* cfg; // the engine's copy (a test may point it at its own)

    // State machine.
    int state; // P2pState
    int min_disc_int; // units of 100 TU
    int max_disc_int;
    int max_disc_tu; // -1: no cap

    // Peers: the table (newest first), the peers of the running operations.
    DlList<P2pPeer> devices;
    P2pPeer* go_neg_peer;
    P2pPeer* invite_peer;
    P2pPeer* last_p2p_find_peer;

    // Invitation start.
    const uint8_t* invite_go_dev_addr; // nullptr or invite_go_dev_addr_buf
    uint8_t invite_go_dev_addr_buf[6];
    int invite_dev_pw_id; // -1: none

    // Service discovery.
    P2pPeer* sd_peer;
    P2pSdQuery* sd_query;
    P2pSdQuery* sd_queries;
    unsigned int num_p2p_sd_queries; // broadcast queries
    uint8_t sd_query_no_ack[6];

    // Own negotiation values.
    uint8_t intended_addr[6];
    uint8_t go_intent;
    uint8_t next_tie_breaker;

    // SSID of the next group.
    uint8_t ssid[32];
    size_t ssid_len;
    int ssid_set;

    // Own channel preference and the list prepared for the running negotiation.
    uint8_t op_reg_class;
    uint8_t op_channel;
    P2pChannels channels;

    FreqRangeList no_go_freq; // frequencies on which this device may not be GO

    int pending_action_state;

    int pending_listen_freq;
    unsigned int pending_listen_sec;
    unsigned int pending_listen_usec;

    uint8_t dev_capab;

    int in_listen;
    int drv_in_listen; // MHz the driver listens on, 0 none

    // Exchange state of service discovery and invitation.
    ByteBuffer* sd_resp; // fragmented response being sent
    uint8_t sd_resp_addr[6];
    uint8_t sd_resp_dialog_token;
    size_t sd_resp_pos;
    uint8_t sd_frag_id;
    ByteBuffer* sd_rx_resp; // reassembled response being received
    uint16_t sd_rx_update_indic;
    int inv_role;
    int inv_status;
    int inv_op_freq;
    uint8_t inv_bssid[6];
    int inv_bssid_set;
    uint8_t inv_ssid[32];
    size_t inv_ssid_len;
    uint8_t inv_go_dev_addr[6];
    int inv_persistent;

    // Find.
    int find_type;
    unsigned int find_timeout; // s
    uint8_t last_prog_scan_class;
    uint8_t last_prog_scan_chan;
    int p2p_scan_running;
    int start_after_scan; // 0 none, 1 Listen, 2 connect
    uint8_t after_scan_peer[6];
    P2pPendingAction* after_scan_tx;
    uint8_t send_action_in_progress; // bit 0: the queued frame is being sent; bit 1: in flight
    size_t num_req_dev_types;
    uint8_t* req_dev_types;
    uint8_t* find_dev_id; // nullptr or find_dev_id_buf
    uint8_t find_dev_id_buf[6];
    OsTime find_start;

    // Groups this device runs (the GO's group state).
    P2pGroup** groups;
    size_t num_groups;
    P2pPeer* pending_client_disc_go;
    unsigned int pending_client_disc_freq;

    // Extended Listen.
    int ext_listen_only;
    unsigned int ext_listen_period;   // ms
    unsigned int ext_listen_interval; // ms
    unsigned int ext_listen_interval_sec;
    unsigned int ext_listen_interval_usec;

    // Filters and hints.
    uint8_t peer_filter[6]; // all zero: off
    int cross_connect;
    int best_freq_24;
    int best_freq_5;
    int best_freq_overall;
    int own_freq_preference;

    ByteBuffer* wps_vendor_ext[P2P_WPS_VENDOR_EXT_MAX];

    // Provision Discovery.
    uint8_t user_initiated_pd;
    uint8_t pending_pd_devaddr[6];
    int pd_retries;
    int pd_force_freq;

    uint8_t go_timeout;     // units of 10 ms
    uint8_t client_timeout; // units of 10 ms

    unsigned int search_delay; // ms
    int in_search_delay;

    // Listen channel deferred until the state returns to IDLE.
    uint8_t pending_reg_class;
    uint8_t pending_channel;
    uint8_t pending_channel_forced;

    // P2PS.
    P2psAdvertisement* p2ps_adv_list;
    P2psProvision* p2ps_prov;
    uint8_t wild_card_hash[6];
    uint8_t p2ps_seek;
    uint8_t p2ps_seek_hash[P2P_MAX_SEEK_HASHES * 6];
    uint8_t p2ps_seek_count;

    ByteBuffer** vendor_elem; // the glue's table of P2P_VENDOR_ELEM_SLOTS buffers, or nullptr

    unsigned int pref_freq_list[P2P_MAX_PREF_FREQS];
    unsigned int num_pref_freq;

    // Removing a peer during a GO Negotiation fails it first; the negotiation installs it.
    void (*go_neg_failed)(P2pEngine* engine, int status);
    // Members of own groups (the GO's group state answers).
    int (*is_group_member)(P2pEngine* engine, const uint8_t* dev_addr);

    // GO Negotiation: the out-of-band Device Password ID that authorizes any peer's Request
    // (0: none).
    uint16_t authorized_oob_dev_pw_id;

    // Service discovery over GAS: the own service update indicator, and the fragment id the
    // reassembly of a peer's fragmented answer expects next.
    uint16_t srv_update_indic;
    uint8_t sd_rx_next_frag_id;

    // State machine and connection start: the invitation exchange installs its sender and TX
    // status handlers here (none: no invitation runs); the service discovery sender marks a
    // query in flight that goes to every peer.
    int (*invite_req_send)(P2pEngine* engine, P2pPeer* peer, const uint8_t* go_dev_addr,
                           int dev_pw_id);
    void (*invite_tx_status)(P2pEngine* engine, int pending_kind, int success);
    int (*dev_disc_req_send)(P2pEngine* engine, P2pPeer* peer);
    int sd_query_broadcast;

    // Invitation and device discoverability. The running invitation's channel retry (bits
    // below); a received Invitation Request kept for the TX status of its Response (with
    // inv_go_dev_addr, inv_status and inv_op_freq); the client a Device Discoverability
    // Request seeks through pending_client_disc_go; and the seeker's request a GO answers
    // once its client was asked to wake (dialog token 0: none).
    uint8_t inv_channel_retry;
    uint8_t inv_sa[6];
    uint8_t inv_rx_bssid[6];
    int inv_rx_bssid_set;
    uint8_t inv_rx_ssid[32];
    size_t inv_rx_ssid_len;
    uint8_t pending_dev_disc_addr[6];
    uint8_t pending_dev_disc_token;
    uint8_t pending_dev_disc_requester[6];
    int pending_dev_disc_freq;
};

// Bits of inv_channel_retry.
constexpr uint8_t P2P_INV_CHANNEL_RETRY_ALLOWED = 0x01;
constexpr uint8_t P2P_INV_CHANNEL_RETRY_DONE = 0x02;

// Debug text at level 2 (debug), 3 (info) or 5 (error) through slot 0, cut at 500 bytes;
// nothing is formatted without the callback.
void p2pcore_debug(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void p2pcore_info(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void p2pcore_error(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The vendor elements of a frame type, or nullptr.
const ByteBuffer* p2pcore_vendor_elem(const P2pEngine* engine, int frame);

// The off-channel wait of the last Action frame may end.
inline void p2pcore_action_done(const P2pEngine* engine) {
    if (engine->cfg->send_action_done) engine->cfg->send_action_done(engine->cfg->cb_ctx);
}
