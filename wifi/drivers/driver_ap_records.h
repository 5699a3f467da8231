// The records that pass through a back-end's access-point operations: the access-point
// parameters of ap_configure, the station of sta_add_or_update and its flags, the MAC access
// list, the 802.1X settings, and the channel-switch settings with their Beacon data. The
// access-point code fills them; a back-end reads them during the call only.
#pragma once

#include "wifi/drivers/ieee80211_channels.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// Authentication algorithms of an access point (ApParams::auth_algs).
constexpr uint32_t AP_AUTH_ALG_OPEN = 0x1;
constexpr uint32_t AP_AUTH_ALG_SHARED = 0x2;

// Hidden-SSID modes of the Beacon (ApParams::hide_ssid).
enum HideSsid : int {
    NO_SSID_HIDING = 0,
    HIDDEN_SSID_ZERO_LEN = 1,
    HIDDEN_SSID_ZERO_CONTENTS = 2,
};

// What ap_configure starts or updates: the Beacon, the Probe Response template, the
// security of the BSS and its settings. A value of -1 leaves the driver's setting as it is.
struct ApParams {
    uint8_t* head; // the Beacon up to and with the DS Parameter Set
    size_t head_len;
    uint8_t* tail; // the Beacon's elements after the head
    size_t tail_len;
    int dtim_period;
    int beacon_int;   // time units
    int* basic_rates; // 100 kbit/s, ended by -1; nullptr for none
    uint8_t* proberesp; // Probe Response template for a driver that answers itself, or nullptr
    size_t proberesp_len;
    const uint8_t* ssid;
    size_t ssid_len;
    int hide_ssid; // HideSsid
    WpaCipherSet pairwise_ciphers;
    WpaCipherSet group_cipher;
    WpaKeyMgmtSet key_mgmt_suites;
    uint32_t auth_algs; // AP_AUTH_ALG_*
    WpaProtoSet wpa_version;
    int privacy;
    const ByteBuffer* beacon_ies; // extra elements of a driver that builds the frames, or nullptr
    const ByteBuffer* proberesp_ies;
    const ByteBuffer* assocresp_ies;
    int isolate;
    int cts_protect;
    int preamble;        // short preamble
    int short_slot_time; // -1 outside 802.11g
    int ht_opmode;       // -1 without HT
    int interworking;
    const uint8_t* hessid; // 6 bytes, or nullptr
    uint8_t access_network_type;
    int ap_max_inactivity; // seconds
    uint8_t p2p_go_ctwindow;
    int smps_mode; // the SM power-save field of the HT capabilities (bits 2-3)
    const FreqParams* freq; // or nullptr
    int reenable;           // start beaconing anew
    int pbss;
};

// Station flags of sta_add_or_update and sta_flags_set.
constexpr uint32_t DRV_STA_AUTHORIZED = 0x1;
constexpr uint32_t DRV_STA_WMM = 0x2;
constexpr uint32_t DRV_STA_SHORT_PREAMBLE = 0x4;
constexpr uint32_t DRV_STA_MFP = 0x8;
constexpr uint32_t DRV_STA_TDLS_PEER = 0x10;
constexpr uint32_t DRV_STA_AUTHENTICATED = 0x20;
constexpr uint32_t DRV_STA_ASSOCIATED = 0x40;

constexpr size_t HT_CAPABILITIES_LEN = 26;
constexpr size_t VHT_CAPABILITIES_LEN = 12;

// A station to add to the driver's table, or an update of one.
struct StaAddParams {
    const uint8_t* addr;
    uint16_t aid;
    uint16_t capability;
    const uint8_t* supp_rates; // 500 kbit/s units, basic bit 0x80
    size_t supp_rates_len;
    uint16_t listen_interval;
    const uint8_t* ht_capabilities;  // HT_CAPABILITIES_LEN bytes, or nullptr
    const uint8_t* vht_capabilities; // VHT_CAPABILITIES_LEN bytes, or nullptr
    int vht_opmode_enabled;
    uint8_t vht_opmode;
    uint32_t flags;      // DRV_STA_*
    uint32_t flags_mask; // DRV_STA_* the flags speak for
    int set;             // 0 a new station, 1 an update
    uint8_t qosinfo;
    const uint8_t* ext_capab;
    size_t ext_capab_len;
    const uint8_t* supp_channels;
    size_t supp_channels_len;
    const uint8_t* supp_oper_classes;
    size_t supp_oper_classes_len;
    int support_p2p_ps;
};

// One address of a MAC access list.
struct MacAclAddr {
    uint8_t addr[6];
};

// The MAC access list for a driver that filters addresses itself.
struct MacAclParams {
    uint8_t acl_policy; // non-zero: accept only the listed addresses; 0: deny them
    unsigned int num_mac_acl;
    MacAclAddr* mac_acl;
};

// The 802.1X and WPA settings of a BSS (ap_bss_params_set).
struct BssSecurityParams {
    const char* ifname;
    int enabled;
    WpaProtoSet wpa;
    int ieee802_1x;
    WpaCipherSet wpa_group;
    WpaCipherSet wpa_pairwise;
    WpaKeyMgmtSet wpa_key_mgmt;
    int rsn_preauth;
};

// The frames of one Beacon set: head, tail, the extra elements of Beacon, Probe Response and
// (Re)Association Response, the Probe Response template; then their lengths.
struct BeaconData {
    uint8_t* head;
    uint8_t* tail;
    uint8_t* beacon_ies;
    uint8_t* proberesp_ies;
    uint8_t* assocresp_ies;
    uint8_t* probe_resp;
    size_t head_len;
    size_t tail_len;
    size_t beacon_ies_len;
    size_t proberesp_ies_len;
    size_t assocresp_ies_len;
    size_t probe_resp_len;
};

constexpr int CSA_MAX_COUNTERS = 2;

// A channel switch: the count of Beacons before the switch, whether transmission stops
// meanwhile, the new channel, the Beacon data during and after the switch, and where the
// count bytes lie in the switch Beacon's tail and Probe Response.
struct CsaSettings {
    uint8_t cs_count;
    uint8_t block_tx;
    FreqParams freq_params;
    BeaconData beacon_csa;
    BeaconData beacon_after;
    uint16_t counter_offset_beacon[CSA_MAX_COUNTERS];
    uint16_t counter_offset_presp[CSA_MAX_COUNTERS];
};
