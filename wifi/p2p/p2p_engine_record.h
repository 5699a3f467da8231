// The Wi-Fi Direct engine's record and its configuration, as far as the attribute builders,
// the channel lists and the peer table read them, and the engine's debug output. The engine
// core (creation, setters, state machine) fills them; tests fill them by hand.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/dl_list.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/int_list.h"
#include "wifi/p2p/p2p_channels.h"

#include <cstddef>
#include <cstdint>

struct P2pPeer;
struct P2pPeerInfo;
struct P2pGroup;

constexpr size_t P2P_MAX_SEC_DEV_TYPES = 5;
constexpr size_t P2P_VENDOR_ELEM_SLOTS = 15;
constexpr size_t P2P_MAX_SEEK_HASHES = 6;
constexpr int P2P_DEBUG_TEXT_SIZE = 500;

// Indices of the per-frame-type vendor element table used here.
enum P2pVendorElemFrame : int {
    VENDOR_ELEM_PROBE_REQ_P2P = 0,
    VENDOR_ELEM_PROBE_RESP_P2P = 1,
    VENDOR_ELEM_P2P_ASSOC_REQ = 11,
};

struct P2pChannelPair {
    uint8_t op_class;
    uint8_t channel;
};

struct P2pEngineConfig {
    char country[3];
    uint8_t reg_class; // Listen operating class
    uint8_t channel;   // Listen channel
    uint8_t channel_forced;
    uint8_t op_reg_class;
    uint8_t op_channel;
    uint8_t cfg_op_channel;
    P2pChannels channels;
    P2pChannels cli_channels;
    unsigned int num_pref_chan;
    P2pChannelPair* pref_chan;
    uint8_t pri_dev_type[8];
    uint8_t sec_dev_type[P2P_MAX_SEC_DEV_TYPES][8];
    size_t num_sec_dev_types;
    uint8_t dev_addr[6];
    char* dev_name;
    char* manufacturer;
    char* model_name;
    char* model_number;
    char* serial_number;
    uint8_t uuid[16];
    uint16_t config_methods;
    unsigned int concurrent_operations;
    unsigned int max_peers;
    unsigned int p2p_intra_bss;
    uint8_t ssid_postfix[23];
    size_t ssid_postfix_len;
    unsigned int max_listen;
    unsigned int passphrase_len;
    void* cb_ctx;

    // Callbacks this part of the engine calls (the engine core keeps the others).
    void (*debug_print)(void* ctx, int level, const char* text);                    // slot 0
    void (*dev_found)(void* ctx, const uint8_t* addr, const P2pPeerInfo* info,
                      int new_device);                                              // slot 8
    void (*dev_lost)(void* ctx, const uint8_t* dev_addr);                           // slot 9
    int (*go_connected)(void* ctx, const uint8_t* dev_addr);                        // slot 21
};

// An ASP advertisement of a local P2PS service.
struct P2psAdvertisement {
    P2psAdvertisement* next;
    uint32_t id;
    uint16_t config_methods;
    uint8_t hash[6];
    char svc_name[256];
};

struct P2pEngine {
    P2pEngineConfig* cfg;

    DlList<P2pPeer> devices; // newest first
    P2pPeer* go_neg_peer;
    P2pPeer* invite_peer;
    P2pPeer* sd_peer;
    P2pPeer* pending_client_disc_go;
    P2pPeer* last_p2p_find_peer;

    uint8_t op_reg_class;
    uint8_t op_channel;
    P2pChannels channels; // prepared for the running negotiation
    FreqRangeList no_go_freq;

    uint8_t dev_capab;
    int cross_connect;
    uint8_t peer_filter[6];

    P2pGroup** groups;
    size_t num_groups;

    unsigned int ext_listen_period;
    unsigned int ext_listen_interval;

    OsTime find_start;
    ByteBuffer* wps_vendor_ext[10];
    ByteBuffer** vendor_elem; // the glue's table of P2P_VENDOR_ELEM_SLOTS buffers, or nullptr

    P2psAdvertisement* p2ps_adv_list;
    uint8_t wild_card_hash[6];
    uint8_t p2ps_seek;
    uint8_t p2ps_seek_hash[P2P_MAX_SEEK_HASHES * 6];
    uint8_t p2ps_seek_count;

    // Removing a peer during a GO Negotiation fails it first; the engine core installs it.
    void (*go_neg_failed)(P2pEngine* engine, int status);
    // Members of own groups (the GO's group state answers).
    int (*is_group_member)(P2pEngine* engine, const uint8_t* dev_addr);
};

// Debug text "fmt" at level 2 (debug) through slot 0, cut at 500 bytes; nothing without the
// callback.
void p2pcore_debug(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void p2pcore_info(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void p2pcore_error(const P2pEngine* engine, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The vendor elements of a frame type, or nullptr.
const ByteBuffer* p2pcore_vendor_elem(const P2pEngine* engine, int frame);
