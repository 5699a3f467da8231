// The records that pass through a driver back-end's operations: capabilities, hardware
// modes and channels, scan requests and results, the signal record and survey entries.
#pragma once

#include "wifi/helpers/bit_set.h"
#include "wifi/helpers/os_services.h"

#include <cstddef>
#include <cstdint>

// Key management the driver supports (DriverCapa::key_mgmt). Not the AKM bits of the
// security protocols (WpaKeyMgmt).
enum class DriverKeyMgmt : uint32_t {
    Wpa = 0x1,
    Wpa2 = 0x2,
    WpaPsk = 0x4,
    Wpa2Psk = 0x8,
    WpaNone = 0x10,
    Ft = 0x20,
    FtPsk = 0x40,
    WapiPsk = 0x80,
    SuiteB = 0x100,
    SuiteB192 = 0x200,
};
constexpr bool bit_set_enum(DriverKeyMgmt) {
    return true;
}

// Ciphers the driver supports (DriverCapa::enc). Not the cipher bits of the security
// protocols (WpaCipher).
enum class DriverEnc : uint32_t {
    Wep40 = 0x1,
    Wep104 = 0x2,
    Tkip = 0x4,
    Ccmp = 0x8,
    Wep128 = 0x10, // read so by the WEP usability check; GET_CAPABILITY names it "NONE"
    Gcmp = 0x20,
    Gcmp256 = 0x40,
    Ccmp256 = 0x80,
    Bip = 0x100,
    BipGmac128 = 0x200,
    BipGmac256 = 0x400,
    BipCmac256 = 0x800,
    GroupCipherNotUsed = 0x1000,
};
constexpr bool bit_set_enum(DriverEnc) {
    return true;
}

// Authentication algorithms (DriverCapa::auth).
enum class DriverAuth : uint32_t {
    Open = 0x1,
    Shared = 0x2,
    Leap = 0x4,
};
constexpr bool bit_set_enum(DriverAuth) {
    return true;
}

// The 64-bit driver flags, by bit number; their texts are driver_flag_name's.
enum class DriverFlag : uint64_t {
    DriverIe = 1ull << 0,
    SetKeysAfterAssoc = 1ull << 1,
    DfsOffload = 1ull << 2,
    FourWayHandshake = 1ull << 3,
    Wired = 1ull << 4,
    Sme = 1ull << 5,
    Ap = 1ull << 6,
    SetKeysAfterAssocDone = 1ull << 7,
    Ht2040Coex = 1ull << 8,
    P2pConcurrent = 1ull << 9,
    P2pDedicatedInterface = 1ull << 10,
    P2pCapable = 1ull << 11,
    ApTeardownSupport = 1ull << 12,
    P2pMgmtAndNonP2p = 1ull << 13,
    SaneErrorCodes = 1ull << 14,
    OffchannelTx = 1ull << 15,
    EapolTxStatus = 1ull << 16,
    DeauthTxStatus = 1ull << 17,
    BssSelection = 1ull << 18,
    TdlsSupport = 1ull << 19,
    TdlsExternalSetup = 1ull << 20,
    ProbeRespOffload = 1ull << 21,
    ApUapsd = 1ull << 22,
    InactivityTimer = 1ull << 23,
    ApMlme = 1ull << 24,
    Sae = 1ull << 25,
    ObssScan = 1ull << 26,
    Ibss = 1ull << 27,
    Radar = 1ull << 28,
    DedicatedP2pDevice = 1ull << 29,
    QosMapping = 1ull << 30,
    ApCsa = 1ull << 31,
    Mesh = 1ull << 32,
    AcsOffload = 1ull << 33,
    KeyMgmtOffload = 1ull << 34,
    TdlsChannelSwitch = 1ull << 35,
    HtIbss = 1ull << 36,
    VhtIbss = 1ull << 37,
    SupportHwModeAny = 1ull << 38,
    OffchannelSimultaneous = 1ull << 39,
    FullApClientState = 1ull << 40,
    P2pListenOffload = 1ull << 41,
};
constexpr bool bit_set_enum(DriverFlag) {
    return true;
}

// Spatial-multiplexing power-save modes.
enum class SmpsMode : uint32_t {
    Static = 0x1,
    Dynamic = 0x2,
};
constexpr bool bit_set_enum(SmpsMode) {
    return true;
}

enum class ProbeRespOffload : uint32_t {
    Wps = 0x1,
    Wps2 = 0x2,
    P2p = 0x4,
    Interworking = 0x8,
};
constexpr bool bit_set_enum(ProbeRespOffload) {
    return true;
}

enum class RrmFlag : uint32_t {
    DsParamSetInProbes = 0x1,
    WfaTpcInProbes = 0x2,
    Quiet = 0x4,
    TxPowerInsertion = 0x8,
    RadioMeasurement = 0x10,
};
constexpr bool bit_set_enum(RrmFlag) {
    return true;
}

// The key algorithm codes of install_key. Not cipher bits of either kind.
enum class KeyAlg : int {
    None = 0, // delete the key
    Wep = 1,
    Tkip = 2,
    Ccmp = 3,
    Bip = 4,
    Pmk = 5,
    Gcmp = 6,
    Sms4 = 7,
    Krk = 8,
    Gcmp256 = 9,
    Ccmp256 = 10,
    BipGmac128 = 11,
    BipGmac256 = 12,
    BipCmac256 = 13,
};

// Interface kinds of virtual_iface_add and its siblings.
enum class IfaceKind : int {
    Station = 0,
    ApVlan = 1,
    ApBss = 2,
    P2pGo = 3,
    P2pClient = 4,
    P2pGroup = 5, // a P2P group whose role is not known yet
    P2pDevice = 6,
    Mesh = 7,
};

// Wake-on-WLAN triggers, one flag byte each.
struct WowlanTriggers {
    uint8_t any;
    uint8_t disconnect;
    uint8_t magic_pkt;
    uint8_t gtk_rekey_failure;
    uint8_t eap_identity_req;
    uint8_t four_way_handshake;
    uint8_t rfkill_release;
};

// Single-bit capabilities of DriverCapa::capability_bits.
constexpr uint8_t CAPA_WMM_AC = 0x1;
constexpr uint8_t CAPA_MAC_ADDR_RAND_SCAN = 0x2;
constexpr uint8_t CAPA_MAC_ADDR_RAND_SCHED_SCAN = 0x4;

// What a driver offers, filled by query_capabilities.
struct DriverCapa {
    BitSet<DriverKeyMgmt> key_mgmt;
    BitSet<DriverEnc> enc;
    BitSet<DriverAuth> auth;
    BitSet<DriverFlag> flags;
    BitSet<SmpsMode> smps_modes;
    uint8_t capability_bits; // CAPA_*
    int32_t max_scan_ssids;
    int32_t max_sched_scan_ssids;
    int32_t max_sched_scan_plans;
    int32_t max_sched_scan_plan_interval; // seconds
    int32_t max_sched_scan_plan_iterations;
    int32_t sched_scan_supported;
    int32_t max_match_sets;
    uint32_t max_remain_on_chan; // ms
    uint32_t max_stations;
    BitSet<ProbeRespOffload> probe_resp_offloads;
    uint32_t max_acl_mac_addrs;
    uint32_t num_multichan_concurrent;
    // Extended capabilities; both arrays belong to the back-end.
    const uint8_t* extended_capa;
    const uint8_t* extended_capa_mask;
    uint32_t extended_capa_len;
    WowlanTriggers wowlan_triggers;
    BitSet<RrmFlag> rrm_flags;
    uint32_t conc_capab;
    uint32_t max_conc_chan_2_4;
    uint32_t max_conc_chan_5_0;
    uint16_t max_csa_counters;
};

// Hardware modes (HwMode::mode) and the results of the frequency conversions.
enum class HwModeType : int {
    Ieee80211b = 0,
    Ieee80211g = 1,
    Ieee80211a = 2,
    Ieee80211ad = 3,
    Any = 4,          // hw_modes_find: any band
    NotSupported = 5, // not a channel, or not known yet
};

// HwChannel::flag bits.
constexpr uint32_t HW_CHANNEL_DISABLED = 0x1;
constexpr uint32_t HW_CHANNEL_NO_IR = 0x2;
constexpr uint32_t HW_CHANNEL_RADAR = 0x8;
constexpr uint32_t HW_CHANNEL_HT40_PLUS = 0x10;
constexpr uint32_t HW_CHANNEL_HT40_MINUS = 0x20;
constexpr uint32_t HW_CHANNEL_HT40 = 0x40;
constexpr uint32_t HW_CHANNEL_DFS_MASK = 0x300;
constexpr uint32_t HW_CHANNEL_DFS_USABLE = 0x100;
constexpr uint32_t HW_CHANNEL_DFS_UNAVAILABLE = 0x200;
constexpr uint32_t HW_CHANNEL_DFS_AVAILABLE = 0x300;
constexpr uint32_t HW_CHANNEL_VHT_10_70 = 0x800; // 1st..4th 20 MHz of an 80 MHz block
constexpr uint32_t HW_CHANNEL_VHT_30_50 = 0x1000;
constexpr uint32_t HW_CHANNEL_VHT_50_30 = 0x2000;
constexpr uint32_t HW_CHANNEL_VHT_70_10 = 0x4000;
constexpr uint32_t HW_CHANNEL_INDOOR_ONLY = 0x10000;
constexpr uint32_t HW_CHANNEL_GO_CONCURRENT = 0x20000;
constexpr uint32_t HW_CHANNEL_VHT_160_FIRST = 0x100000; // 1st of 8 parts; each next doubles

struct HwChannel {
    uint16_t chan;
    int32_t freq; // MHz
    uint32_t flag;
    int32_t max_tx_power; // dBm
    uint32_t dfs_cac_ms;
};

// HwMode::flags bits; both are set when a mode is created.
constexpr uint32_t HW_MODE_HT_INFO_KNOWN = 0x1;
constexpr uint32_t HW_MODE_VHT_INFO_KNOWN = 0x2;

struct HwMode {
    HwModeType mode;
    int num_channels;
    HwChannel* channels; // heap, owned by the mode
    int num_rates;
    int32_t* rates; // 100 kbit/s units; heap, owned by the mode
    uint16_t ht_capab;
    uint8_t mcs_set[16];
    uint8_t a_mpdu_params;
    uint32_t vht_capab;
    uint8_t vht_mcs_set[8];
    uint32_t flags;
};

constexpr int SCAN_MAX_SSIDS = 16;

struct ScanSsid {
    const uint8_t* ssid;
    size_t ssid_len; // 0: the wildcard SSID
};

struct ScanFilterSsid {
    uint8_t ssid[32];
    size_t ssid_len;
};

struct SchedScanPlan {
    uint32_t interval; // seconds
    uint32_t iterations;
};

enum class ScanFlag : uint8_t {
    P2pProbe = 0x1, // no CCK rates
    OnlyNew = 0x2,  // report only results of this scan
    LowPriority = 0x4,
    RandomMac = 0x8, // randomise the source address
};
constexpr bool bit_set_enum(ScanFlag) {
    return true;
}

// A scan request; the caller owns it, except the filter SSIDs, which the nl80211 back-end
// takes over.
struct ScanParams {
    ScanSsid ssids[SCAN_MAX_SSIDS];
    size_t num_ssids;
    const uint8_t* extra_ies;
    size_t extra_ies_len;
    int* freqs; // zero-terminated; nullptr: all channels
    ScanFilterSsid* filter_ssids;
    size_t num_filter_ssids;
    int filter_rssi; // dBm, 0 for none
    BitSet<ScanFlag> flags;
    const uint8_t* mac_addr;
    const uint8_t* mac_addr_mask;
    SchedScanPlan* sched_scan_plans;
    size_t num_sched_scan_plans;
    const uint8_t* bssid; // scan for this BSSID only, or nullptr
};

// ScanResult::flags bits.
constexpr uint32_t SCAN_QUAL_INVALID = 0x1;
constexpr uint32_t SCAN_NOISE_INVALID = 0x2;
constexpr uint32_t SCAN_LEVEL_INVALID = 0x4;
constexpr uint32_t SCAN_LEVEL_DBM = 0x8;
constexpr uint32_t SCAN_ASSOCIATED = 0x20;

// One BSS of a scan: a fixed part, then in the same allocation the Probe Response elements
// and behind them the Beacon elements.
struct ScanResult {
    uint32_t flags;
    uint8_t bssid[6];
    int32_t freq; // MHz
    uint16_t beacon_int;
    uint16_t caps;
    int32_t qual;
    int32_t noise;
    int32_t level;
    uint64_t tsf;
    uint32_t age;            // ms
    uint32_t est_throughput; // kbit/s, filled by the supplicant core
    int32_t snr;             // filled by the supplicant core
    size_t ie_len;
    size_t beacon_ie_len;
};

inline const uint8_t* scan_result_ies(const ScanResult* result) {
    return reinterpret_cast<const uint8_t*>(result + 1);
}

inline const uint8_t* scan_result_beacon_ies(const ScanResult* result) {
    return scan_result_ies(result) + result->ie_len;
}

// A set of scan results: the caller owns it and frees it with scan_results_free.
struct ScanResults {
    ScanResult** res;
    size_t num;
    OsTime fetch_time;
};

// Channel widths of the signal record and the channel-switch events.
enum ChanWidth : int {
    CHAN_WIDTH_20_NOHT = 0,
    CHAN_WIDTH_20 = 1,
    CHAN_WIDTH_40 = 2,
    CHAN_WIDTH_80 = 3,
    CHAN_WIDTH_80P80 = 4,
    CHAN_WIDTH_160 = 5,
    CHAN_WIDTH_UNKNOWN = 6,
};

// The signal record of signal_query and of the SIGNAL_CHANGE event.
struct SignalInfo {
    uint32_t frequency; // MHz
    int32_t above_threshold;
    int32_t current_signal; // dBm; -9999 when unknown
    int32_t avg_signal;
    int32_t avg_beacon_signal;
    int32_t current_noise;  // dBm; 9999 when unknown
    int32_t current_txrate; // kbit/s
    int32_t chanwidth;      // ChanWidth
    int32_t center_frq1;
    int32_t center_frq2;
};

// The counters of one station, filled by sta_stats_read (zeroed first).
struct StaStats {
    uint32_t rx_packets;
    uint32_t tx_packets;
    uint64_t rx_bytes;
    uint64_t tx_bytes;
    uint32_t bytes_64bit; // the byte counters are 64-bit ones
    uint32_t inactive_msec;
    uint32_t tx_retry_failed;
};

// SurveyEntry::filled bits.
constexpr uint32_t SURVEY_HAS_NF = 0x1;
constexpr uint32_t SURVEY_HAS_CHAN_TIME = 0x2;
constexpr uint32_t SURVEY_HAS_CHAN_TIME_BUSY = 0x4;
constexpr uint32_t SURVEY_HAS_CHAN_TIME_RX = 0x8;
constexpr uint32_t SURVEY_HAS_CHAN_TIME_TX = 0x10;

// One channel survey measurement.
struct SurveyEntry {
    int ifidx;
    uint32_t freq; // MHz
    int8_t nf;     // noise, dBm
    uint64_t channel_time;
    uint64_t channel_time_busy;
    uint64_t channel_time_rx;
    uint64_t channel_time_tx;
    uint32_t filled;
    SurveyEntry* next;
    SurveyEntry* prev;
};

// What ap_iface_open is given: the interface and its settings, and where the back-end writes
// the interface's own address.
struct ApIfaceParams {
    const char* ifname = nullptr;
    const uint8_t* bssid = nullptr;      // the address to set, or nullptr
    const char* driver_params = nullptr; // the parameter text, or nullptr
    const char* const* bridges = nullptr;
    size_t num_bridges = 0;
    int use_pae_group_addr = 0;  // EAPOL frames to the PAE group address, not to the station
    uint8_t* own_addr = nullptr; // out: 6 bytes
};
