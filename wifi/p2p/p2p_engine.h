// The Wi-Fi Direct engine as the glue and the control commands reach it: creation and
// teardown, flush, the settings, the queries, the local ASP advertisements with their service
// hashes, the device-type match, and the peer table's entries as the peer report reads them.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstddef>
#include <cstdint>

struct FreqRangeList;
struct P2pChannels;
struct P2pEngine;
struct P2pEngineConfig;
struct P2psAdvertisement;

constexpr size_t P2P_WPS_VENDOR_EXT_MAX = 10;

// A preferred channel.
struct P2pPrefChannel {
    uint8_t op_class;
    uint8_t channel;
};

// The public part of a peer-table entry.
struct P2pPeerInfo {
    uint8_t p2p_device_addr[6];
    uint8_t pri_dev_type[WSC_DEV_TYPE_LEN];
    char device_name[33];
    char manufacturer[65];
    char model_name[33];
    char model_number[33];
    char serial_number[33];
    int level; // signal level of the last scan result
    uint16_t config_methods;
    uint8_t dev_capab;
    uint8_t group_capab;
    uint8_t wps_sec_dev_type_list[128]; // 8 bytes per secondary device type
    size_t wps_sec_dev_type_list_len;
    ByteBuffer* wps_vendor_ext[P2P_WPS_VENDOR_EXT_MAX];
    ByteBuffer* wfd_subelems;  // never filled here
    ByteBuffer* vendor_elems;  // the peer's other vendor-specific elements, whole
    ByteBuffer* p2ps_instance; // Advertised Service Info data of the last frame carrying it
};

// Lifecycle. p2pcore_init copies the configuration with its texts and preferred channels;
// nullptr when the maximum of peers is 0, the passphrase length is outside 8..63 or memory
// runs out. p2pcore_deinit frees everything (nullptr is fine). p2pcore_flush stops discovery
// and empties the peer table.
P2pEngine* p2pcore_init(const P2pEngineConfig* config);
void p2pcore_deinit(P2pEngine* engine);
void p2pcore_flush(P2pEngine* engine);

// Identity. The texts are copied (nullptr clears): 0, or -1 when the copy fails (the field is
// then empty).
int p2pcore_set_dev_name(P2pEngine* engine, const char* name);
int p2pcore_set_manufacturer(P2pEngine* engine, const char* text);
int p2pcore_set_model_name(P2pEngine* engine, const char* text);
int p2pcore_set_model_number(P2pEngine* engine, const char* text);
int p2pcore_set_serial_number(P2pEngine* engine, const char* text);
void p2pcore_set_config_methods(P2pEngine* engine, uint16_t config_methods);
void p2pcore_set_uuid(P2pEngine* engine, const uint8_t uuid[16]);
void p2pcore_set_pri_dev_type(P2pEngine* engine, const uint8_t type[8]);
// At most 5 are kept.
void p2pcore_set_sec_dev_types(P2pEngine* engine, const uint8_t types[][8], size_t count);

// WPS vendor extensions: all 10 cleared; a copy into the first free slot (0, or -1 when none
// is free, the buffer is nullptr or the copy fails).
void p2pcore_vendor_ext_clear(P2pEngine* engine);
int p2pcore_vendor_ext_add(P2pEngine* engine, const ByteBuffer* extension);

// Channels.
void p2pcore_set_country(P2pEngine* engine, const char country[3]);
// A copy of the list replaces the old one (count 0 or nullptr clears): 0, or -1 when out of
// memory (the old list stays).
int p2pcore_set_pref_chan(P2pEngine* engine, unsigned int count, const P2pPrefChannel* list);
// A copy of the ranges (nullptr or empty clears): 0, or -1 when out of memory.
int p2pcore_set_no_go_freq(P2pEngine* engine, const FreqRangeList* ranges);
void p2pcore_update_channel_lists(P2pEngine* engine, const P2pChannels* channels,
                                  const P2pChannels* cli_channels);
// 0, or -1 when the pair has no frequency.
int p2pcore_set_oper_channel(P2pEngine* engine, uint8_t op_class, uint8_t channel,
                             int configured);
// 0, or -1 when the pair has no frequency or an unforced change would override a configured
// channel. While the engine is busy the change waits for its return to IDLE.
int p2pcore_set_listen_channel(P2pEngine* engine, int op_class, int channel, int forced);
void p2pcore_set_own_freq_preference(P2pEngine* engine, int freq);
void p2pcore_set_best_channels(P2pEngine* engine, int freq_24, int freq_5, int freq_overall);
// At most 100 are kept.
void p2pcore_set_own_pref_freq_list(P2pEngine* engine, const unsigned int* freqs,
                                    unsigned int count);

// Groups and behaviour.
void p2pcore_set_intra_bss(P2pEngine* engine, int enabled);
void p2pcore_set_cross_connect(P2pEngine* engine, int enabled);
void p2pcore_set_peer_filter(P2pEngine* engine, const uint8_t address[6]); // zeros: off
// 0, or -1 when longer than 23 bytes (nullptr clears).
int p2pcore_set_ssid_postfix(P2pEngine* engine, const uint8_t* postfix, size_t length);
void p2pcore_set_managed(P2pEngine* engine, int enabled);
void p2pcore_set_client_discoverability(P2pEngine* engine, int enabled);
// 0, or -1 when min < 0 or max < min. Units of 100 TU; max_tu -1: no cap.
int p2pcore_set_disc_interval(P2pEngine* engine, int min, int max, int max_tu);
// Units of 10 ms.
void p2pcore_set_config_timeout(P2pEngine* engine, uint8_t go_timeout, uint8_t client_timeout);
// 0, or -1 unless 8 <= length <= 63.
int p2pcore_set_passphrase_len(P2pEngine* engine, unsigned int length);
// The glue's table of 15 buffers (kept, not copied; it outlives the engine).
void p2pcore_set_vendor_elems(P2pEngine* engine, ByteBuffer** table);
// Period and interval in ms, both 0 (off) or 0 < period <= interval <= 65535: 0, or -1.
int p2pcore_set_ext_listen(P2pEngine* engine, unsigned int period, unsigned int interval);
void p2pcore_set_intended_addr(P2pEngine* engine, const uint8_t address[6]);

// Peers: 0, or -1 for an unknown peer.
int p2pcore_reject_peer(P2pEngine* engine, const uint8_t* address);
int p2pcore_unauthorize(P2pEngine* engine, const uint8_t* address);

// Queries (the engine's activity, p2pcore_operation_running, is in p2p_scan.h).
int p2pcore_get_listen_channel(const P2pEngine* engine);
P2psAdvertisement* p2pcore_get_asp_list(P2pEngine* engine);
P2psAdvertisement* p2pcore_asp_find(P2pEngine* engine, uint32_t adv_id);
// A random social channel of the configuration's channels: 0, or -1.
int p2pcore_config_random_social(const P2pEngineConfig* config, uint8_t* op_class,
                                 uint8_t* channel);

// ASP advertisements of local P2PS services. cpt_priority is 0-terminated (at most 2).
int p2pcore_asp_add(P2pEngine* engine, int auto_accept, uint32_t adv_id, const char* svc_name,
                    uint8_t svc_state, uint16_t config_methods, const char* svc_info,
                    const uint8_t* cpt_priority);
int p2pcore_asp_delete(P2pEngine* engine, uint32_t adv_id);
void p2pcore_asp_flush(P2pEngine* engine);
// The 6-byte service hash of a name (the wildcard hash for ""): 1, or 0 on failure.
int p2pcore_service_hash(const P2pEngine* engine, const char* name, uint8_t hash[6]);

// 1 when a requested type equals the device type or names its category with zero bytes 2..7.
int p2pcore_dev_type_match(const uint8_t dev_type[8], const uint8_t req_dev_type[][8],
                           size_t count);
// 1 when the WPS attributes do not parse, request no device type, or request one of own
// types; else 0.
int p2pcore_wps_req_dev_type_match(const P2pEngine* engine, const ByteBuffer* wps);

// The peer with that address, the first peer (address nullptr), or with next set the peer
// after the one found; nullptr at the end or when none is found.
const P2pPeerInfo* p2pcore_peer_info(P2pEngine* engine, const uint8_t* address, bool next);

// Writes the further lines of the engine's peer-table entry with info's device address: their
// length (0 when they do not fit), or -1 without engine or entry.
int p2pcore_peer_text(P2pEngine* engine, const P2pPeerInfo* info, char* buffer, size_t size);
