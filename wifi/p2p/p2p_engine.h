// The Wi-Fi Direct engine as the control commands reach it: its settings, its flush, and the
// peer table's entries as the peer report reads them.
//
// Until the engine is built there is no engine to reach (the commands answer "FAIL" before
// they call these), and these answer with their failure or nothing.
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/security/wps/wsc_texts.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;

constexpr size_t P2P_WPS_VENDOR_EXT_MAX = 10;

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

// Engine settings; the ones with a result give 0, or -1 for a refused value.
void p2pcore_set_client_discoverability(P2pEngine* engine, int enabled);
void p2pcore_set_managed(P2pEngine* engine, int enabled);
int p2pcore_set_listen_channel(P2pEngine* engine, int op_class, int channel, int forced);
int p2pcore_set_ssid_postfix(P2pEngine* engine, const uint8_t* postfix, size_t length);
void p2pcore_set_peer_filter(P2pEngine* engine, const uint8_t address[6]); // zeros: off
int p2pcore_set_disc_interval(P2pEngine* engine, int min, int max, int max_tu);

// Clears the engine's peers and pending operations.
void p2pcore_flush(P2pEngine* engine);

// The peer with that address, the first peer (address nullptr), or with next set the peer
// after the one found; nullptr at the end or when none is found.
const P2pPeerInfo* p2pcore_peer_info(P2pEngine* engine, const uint8_t* address, bool next);

// Writes the engine's further peer lines: their length (0 when they do not fit), or -1 without
// a peer.
int p2pcore_peer_text(const P2pPeerInfo* info, char* buffer, size_t size);
