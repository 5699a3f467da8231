// IEEE 802.11 elements: the parser that turns an element list (the body of a Beacon, Probe
// Response or (Re)Association frame, or a stored scan result) into a record of pointers, the
// single-element and vendor-element lookups, the BSSID of a frame header, the WMM
// access-category settings and the 802.11b-only test.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

// Element ids.
enum ElementId : uint8_t {
    EID_SSID = 0,
    EID_SUPP_RATES = 1,
    EID_DS_PARAMS = 3,
    EID_CF_PARAMS = 4,
    EID_TIM = 5,
    EID_CHALLENGE = 16,
    EID_PWR_CAPABILITY = 33,
    EID_SUPPORTED_CHANNELS = 36,
    EID_ERP_INFO = 42,
    EID_HT_CAP = 45,
    EID_RSN = 48,
    EID_EXT_SUPP_RATES = 50,
    EID_MOBILITY_DOMAIN = 54,
    EID_FAST_BSS_TRANSITION = 55,
    EID_TIMEOUT_INTERVAL = 56,
    EID_SUPPORTED_OPERATING_CLASSES = 59,
    EID_HT_OPERATION = 61,
    EID_RRM_ENABLED_CAPABILITIES = 70,
    EID_SSID_LIST = 84,
    EID_BSS_MAX_IDLE_PERIOD = 90,
    EID_LINK_ID = 101,
    EID_INTERWORKING = 107,
    EID_QOS_MAP_SET = 110,
    EID_MESH_CONFIG = 113,
    EID_MESH_ID = 114,
    EID_PEER_MGMT = 117,
    EID_EXT_CAPAB = 127,
    EID_AMPE = 139,
    EID_MIC = 140,
    EID_MULTI_BAND = 158,
    EID_VHT_CAP = 191,
    EID_VHT_OPERATION = 192,
    EID_VHT_OPERATING_MODE_NOTIFICATION = 199,
    EID_VENDOR_SPECIFIC = 221,
};

// Vendor elements are searched by OUI and type as one big-endian 32-bit value.
constexpr uint32_t OUI_TYPE_WPA = 0x0050F201;
constexpr uint32_t OUI_TYPE_WMM = 0x0050F202;
constexpr uint32_t OUI_TYPE_WPS = 0x0050F204;
constexpr uint32_t OUI_TYPE_P2P = 0x506F9A09;
constexpr uint32_t OUI_TYPE_WFD = 0x506F9A0A;
constexpr uint32_t OUI_TYPE_HS20 = 0x506F9A10;
constexpr uint32_t OUI_TYPE_OSEN = 0x506F9A12;
constexpr uint32_t OUI_TYPE_MBO = 0x506F9A16;

constexpr int MAX_MULTI_BAND_IES = 5;

// The parsed elements of one list. Every pointer points into the parsed list, at the element
// body (after id and length; for vendor elements at the OUI); absent elements are nullptr
// with length 0. A later element of the same id replaces the earlier one.
struct ParsedElements {
    const uint8_t* ssid;
    const uint8_t* supp_rates;
    const uint8_t* ds_params;
    const uint8_t* challenge;
    const uint8_t* erp_info;
    const uint8_t* ext_supp_rates;
    const uint8_t* wpa_ie;
    const uint8_t* rsn_ie;
    const uint8_t* wmm; // WMM information or parameter element
    const uint8_t* wmm_tspec;
    const uint8_t* wps_ie;
    const uint8_t* supp_channels;
    const uint8_t* mdie;
    const uint8_t* ftie;
    const uint8_t* timeout_int;
    const uint8_t* ht_capabilities;
    const uint8_t* ht_operation;
    const uint8_t* mesh_config;
    const uint8_t* mesh_id;
    const uint8_t* peer_mgmt;
    const uint8_t* vht_capabilities;
    const uint8_t* vht_operation;
    const uint8_t* vht_opmode_notif;
    const uint8_t* vendor_ht_cap;
    const uint8_t* vendor_vht;
    const uint8_t* p2p;
    const uint8_t* wfd;
    const uint8_t* link_id;
    const uint8_t* interworking;
    const uint8_t* qos_map_set;
    const uint8_t* hs20;
    const uint8_t* ext_capab;
    const uint8_t* bss_max_idle_period;
    const uint8_t* ssid_list;
    const uint8_t* osen;
    const uint8_t* mbo;
    const uint8_t* ampe;
    const uint8_t* mic;
    const uint8_t* pref_freq_list;
    const uint8_t* supp_op_classes;
    const uint8_t* rrm_enabled;

    uint8_t ssid_len;
    uint8_t supp_rates_len;
    uint8_t challenge_len;
    uint8_t ext_supp_rates_len;
    uint8_t wpa_ie_len;
    uint8_t rsn_ie_len;
    uint8_t wmm_len;
    uint8_t wmm_tspec_len;
    uint8_t wps_ie_len;
    uint8_t supp_channels_len;
    uint8_t mdie_len;
    uint8_t ftie_len;
    uint8_t mesh_config_len;
    uint8_t mesh_id_len;
    uint8_t peer_mgmt_len;
    uint8_t vendor_ht_cap_len;
    uint8_t vendor_vht_len;
    uint8_t p2p_len;
    uint8_t wfd_len;
    uint8_t interworking_len;
    uint8_t qos_map_set_len;
    uint8_t hs20_len;
    uint8_t ext_capab_len;
    uint8_t ssid_list_len;
    uint8_t osen_len;
    uint8_t mbo_len;
    uint8_t ampe_len;
    uint8_t mic_len;
    uint8_t pref_freq_list_len;
    uint8_t supp_op_classes_len;
    uint8_t rrm_enabled_len;

    struct {
        const uint8_t* ie;
        uint8_t ie_len;
    } mb_ies[MAX_MULTI_BAND_IES];
    uint8_t mb_ies_count;
};

enum ParseResult : int {
    PARSE_OK = 0,
    PARSE_UNKNOWN = 1, // some elements were skipped as unknown
    PARSE_FAILED = -1, // an element runs past the end, or one byte remains
};

// Parses the list into *elements (zeroed first).
int ieee80211_elements_parse(const uint8_t* list, size_t length, ParsedElements* elements);

// The first element with that id (its id byte) whose body lies wholly inside the list;
// nullptr when absent or for a nullptr list.
const uint8_t* ieee80211_find_element(const uint8_t* list, size_t length, uint8_t id);

// The first vendor element of that OUI and type (its id byte) whose body lies wholly inside
// the list; nullptr when absent or for a nullptr list.
const uint8_t* ieee80211_find_vendor_element(const uint8_t* list, size_t length, uint32_t oui_type);

// The bodies after the OUI and type of every vendor element of that OUI and type, in list
// order, in a new buffer of capacity `length`; nullptr when none matches or memory is short.
ByteBuffer* ieee80211_vendor_ie_gather(const uint8_t* list, size_t length, uint32_t oui_type);

// The BSSID inside an 802.11 header, or nullptr. Only bytes the frame holds are read: a
// management or data frame needs its 24-byte header. Management frames give the third
// address, PS-Poll the first, data frames to the DS (four-address ones too) the first and
// from the DS only the second; data frames within an IBSS give none.
const uint8_t* ieee80211_frame_bssid(const uint8_t* header, size_t length);

// One access category's WMM parameters.
struct WmmAcParam {
    int cwmin;
    int cwmax;
    int aifs;
    int txop_limit;
    int acm; // admission control mandatory
};

// Sets one field from a setting "wmm_ac_<be|bk|vi|vo>_<aifs|cwmin|cwmax|txop_limit|acm>" (the
// 7-character "wmm_ac_" prefix is matched by the caller). The array holds BE, BK, VI, VO. 0,
// or -1 for an unknown category or field or a value out of range (nothing stored).
int wmm_ac_param_parse(WmmAcParam ac[4], const char* name, const char* value);

// 1 when the Supported Rates and Extended Supported Rates hold at least one rate and only
// 802.11b rates (1, 2, 5.5 and 11 Mb/s, the basic-rate bit aside); else 0.
int ieee80211_is_11b_only(const ParsedElements* elements);
