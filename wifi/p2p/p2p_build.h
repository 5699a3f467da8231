// P2P builders: the Public Action and Action headers, P2P elements with their length fix-up,
// one builder per attribute, the Device Info, the Advertised Service Info across elements,
// the preferred-channel element, the WPS element of P2P frames, and the element sets of
// Probe Requests, (Re)Association Requests and Probe Responses.
//
// The buffer must have room for what a builder writes unless the builder says it checks
// (then -1 and a partly written buffer that the caller drops).
#pragma once

#include "wifi/helpers/byte_buffer.h"
#include "wifi/p2p/p2p_channels.h"

#include <cstddef>
#include <cstdint>

struct P2pEngine;
struct P2pPeer;
struct P2psAdvertisement;

// Public Action subtypes.
enum P2pPublicActionType : uint8_t {
    P2P_GO_NEG_REQ = 0,
    P2P_GO_NEG_RESP = 1,
    P2P_GO_NEG_CONF = 2,
    P2P_INVITATION_REQ = 3,
    P2P_INVITATION_RESP = 4,
    P2P_DEV_DISC_REQ = 5,
    P2P_DEV_DISC_RESP = 6,
    P2P_PROV_DISC_REQ = 7,
    P2P_PROV_DISC_RESP = 8,
};

// Action (category 127) subtypes.
enum P2pActionType : uint8_t {
    P2P_NOA = 0,
    P2P_PRESENCE_REQ = 1,
    P2P_PRESENCE_RESP = 2,
    P2P_GO_DISC_REQ = 3,
};

struct P2pNoaDesc {
    uint8_t count_type;
    uint32_t duration;
    uint32_t interval;
    uint32_t start_time;
};

void p2pcore_add_public_action_hdr(ByteBuffer* buffer, uint8_t subtype, uint8_t dialog_token);
void p2pcore_add_action_hdr(ByteBuffer* buffer, uint8_t subtype, uint8_t dialog_token);

// Opens a P2P element: the offset of its length byte.
size_t p2pcore_ie_start(ByteBuffer* buffer);
// Closes it. A body past 255 bytes goes on in further P2P elements; 0, or -1 when the buffer
// lacks room for their headers (then the whole element is taken back out).
int p2pcore_ie_end(ByteBuffer* buffer, size_t length_pos);

// The same for any vendor element opened by hand (id, length placeholder, OUI and type).
int p2p_vendor_element_end(ByteBuffer* buffer, size_t length_pos, uint32_t oui_type);

void p2pcore_add_status(ByteBuffer* buffer, uint8_t status);
void p2pcore_add_capability(ByteBuffer* buffer, uint8_t dev_capab, uint8_t group_capab);
void p2pcore_add_device_id(ByteBuffer* buffer, const uint8_t* dev_addr);
void p2pcore_add_go_intent(ByteBuffer* buffer, uint8_t go_intent);
void p2pcore_add_config_timeout(ByteBuffer* buffer, uint8_t go_timeout, uint8_t client_timeout);
void p2pcore_add_listen_channel(ByteBuffer* buffer, const char* country, uint8_t reg_class,
                                uint8_t channel);
void p2pcore_add_group_bssid(ByteBuffer* buffer, const uint8_t* bssid);
void p2pcore_add_ext_listen(ByteBuffer* buffer, uint16_t period, uint16_t interval);
void p2pcore_add_intended_addr(ByteBuffer* buffer, const uint8_t* iface_addr);
void p2pcore_add_channel_list(ByteBuffer* buffer, const char* country, const P2pChannels* chan);
// Nothing beyond index and CTWindow when a descriptor is nullptr.
void p2pcore_add_noa(ByteBuffer* buffer, uint8_t noa_index, uint8_t opp_ps, uint8_t ctwindow,
                     const P2pNoaDesc* desc1, const P2pNoaDesc* desc2);
void p2pcore_add_device_info(ByteBuffer* buffer, const P2pEngine* engine, const P2pPeer* peer);
void p2pcore_add_group_id(ByteBuffer* buffer, const uint8_t* dev_addr, const uint8_t* ssid,
                          size_t ssid_len);
void p2pcore_add_p2p_interface(ByteBuffer* buffer, const P2pEngine* engine);
void p2pcore_add_oper_channel(ByteBuffer* buffer, const char* country, uint8_t reg_class,
                              uint8_t channel);
void p2pcore_add_invitation_flags(ByteBuffer* buffer, uint8_t flags);
void p2pcore_add_service_hash(ByteBuffer* buffer, const P2pEngine* engine);
void p2pcore_add_session_info(ByteBuffer* buffer, const char* info);
void p2pcore_add_conn_capab(ByteBuffer* buffer, uint8_t connection_cap);
void p2pcore_add_adv_id(ByteBuffer* buffer, uint32_t id, const uint8_t* mac);
void p2pcore_add_session_id(ByteBuffer* buffer, uint32_t id, const uint8_t* mac);
void p2pcore_add_feature_capab(ByteBuffer* buffer, const uint8_t* feature_cap, size_t length);
void p2pcore_add_persistent_group(ByteBuffer* buffer, const uint8_t* dev_addr,
                                  const uint8_t* ssid, size_t ssid_len);

// Where an Advertised Service Info attribute stands between entries: the open element's
// length byte (when open), the running total and the attribute's length field.
struct P2pServiceInfoCursor {
    bool ie_open;
    size_t ie_len_pos;
    size_t total;
    size_t attr_len_pos;
};

// One service entry (id, config methods, name) of an open Advertised Service Info
// attribute, continuing in new P2P elements where one is full: 0, or -1 past 600 bytes of
// entries, for a name of 256 bytes or more, or an open element of a broken length.
int p2pcore_add_service_info(ByteBuffer* buffer, const P2pEngine* engine, uint32_t adv_id,
                             uint16_t config_methods, const char* svc_name,
                             P2pServiceInfoCursor* cursor);
// The local services matching the queried hashes, in their own P2P elements.
void p2pcore_add_service_instances(ByteBuffer* buffer, const P2pEngine* engine, size_t hash_count,
                                   const uint8_t* hashes, const P2psAdvertisement* adv_list);

// The preferred-channel vendor element of the frequencies that convert; nothing for 0.
void p2pcore_add_pref_chan_list(ByteBuffer* buffer, const int* freqs, unsigned int count);

// A WPS text attribute (nullptr or empty: one space): 0, or -1 without room.
int p2pcore_add_wps_string(ByteBuffer* buffer, uint16_t attr, const char* text);

// The WPS element of P2P frames (pw_id -1: no Device Password ID; all: the device
// attributes too): 0, or -1 without room.
int p2pcore_build_wps_ie(const P2pEngine* engine, ByteBuffer* buffer, int pw_id, int all);

// The P2P element of Probe Requests (after the Probe Request vendor elements); the room it
// may need.
void p2pcore_probe_req_ie(const P2pEngine* engine, ByteBuffer* buffer, const uint8_t* dev_id,
                          unsigned int bands);
size_t p2pcore_scan_ie_size(P2pEngine* engine);

// The P2P element of a (Re)Association Request into out: its length (0 when none is due),
// or -1 when it does not fit.
int p2pcore_assoc_req_ie(P2pEngine* engine, const uint8_t* bssid, uint8_t* out, size_t size,
                         int p2p_group, const ByteBuffer* bss_p2p_attributes);

// The elements of a Probe Response (new buffer), or nullptr.
ByteBuffer* p2pcore_probe_resp_ies(P2pEngine* engine, const uint8_t* query_hashes,
                                   uint8_t query_count);
