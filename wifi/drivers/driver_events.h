// Driver events: the codes with which a back-end reports to the supplicant core, and the
// record that carries each event's data. The back-end clears the whole record before it
// fills one member; every pointer in it is valid only during the report.
#pragma once

#include "wifi/drivers/driver_records.h"
#include "wifi/helpers/text/int_list.h"

#include <cstddef>
#include <cstdint>

enum class DriverEvent : int {
    ASSOC = 0,
    DISASSOC = 1,
    MICHAEL_MIC_FAILURE = 2,
    SCAN_RESULTS = 3, // may come without a record (a scan timeout)
    ASSOCINFO = 4,
    INTERFACE_STATUS = 5,
    PMKID_CANDIDATE = 6,
    STKSTART = 7,
    TDLS = 8,
    FT_RESPONSE = 9,
    IBSS_RSN_START = 10,
    AUTH = 11,
    DEAUTH = 12,
    ASSOC_REJECT = 13,
    AUTH_TIMED_OUT = 14,
    ASSOC_TIMED_OUT = 15,
    WPS_BUTTON_PUSHED = 16,
    TX_STATUS = 17,
    RX_FROM_UNKNOWN = 18,
    RX_MGMT = 19,
    REMAIN_ON_CHANNEL = 20,
    CANCEL_REMAIN_ON_CHANNEL = 21,
    RX_PROBE_REQ = 22,
    NEW_STA = 23,
    EAPOL_RX = 24,
    SIGNAL_CHANGE = 25,
    INTERFACE_ENABLED = 26,
    INTERFACE_DISABLED = 27,
    CHANNEL_LIST_CHANGED = 28,
    INTERFACE_UNAVAILABLE = 29,
    BEST_CHANNEL = 30,
    UNPROT_DEAUTH = 31,
    UNPROT_DISASSOC = 32,
    STATION_LOW_ACK = 33,
    IBSS_PEER_LOST = 34,
    DRIVER_GTK_REKEY = 35,
    SCHED_SCAN_STOPPED = 36,
    DRIVER_CLIENT_POLL_OK = 37,
    EAPOL_TX_STATUS = 38,
    CH_SWITCH = 39,
    WNM = 40,
    CONNECT_FAILED_REASON = 41,
    DFS_RADAR_DETECTED = 42,
    DFS_CAC_FINISHED = 43,
    DFS_CAC_ABORTED = 44,
    DFS_NOP_FINISHED = 45,
    SURVEY = 46,
    SCAN_STARTED = 47,
    AVOID_FREQUENCIES = 48,
    NEW_PEER_CANDIDATE = 49,
    ACS_CHANNEL_SELECTED = 50,
    DFS_CAC_STARTED = 51,
    P2P_LO_STOP = 52,
};

constexpr int DRIVER_EVENT_COUNT = 53;

// The records, by the events that carry them.
namespace driver_event {

// ASSOC and ASSOCINFO.
struct AssocInfo {
    int reassoc;
    const uint8_t* req_ies;
    size_t req_ies_len;
    const uint8_t* resp_ies;
    size_t resp_ies_len;
    const uint8_t* beacon_ies;
    size_t beacon_ies_len;
    unsigned int freq;       // MHz
    uint8_t wmm_params_info; // bit 0: WMM parameters present
    uint8_t wmm_uapsd_queues;
    const uint8_t* addr; // the peer, on the access-point side
    // Left zero by the back-ends of this system.
    int authorized;
    const uint8_t* key_replay_ctr; // 8 bytes
    size_t key_replay_ctr_len;
    const uint8_t* ptk_kck;
    size_t ptk_kck_len;
    const uint8_t* ptk_kek;
    size_t ptk_kek_len;
    uint8_t subnet_status;
};

// DISASSOC and DEAUTH.
struct DisassocInfo {
    const uint8_t* addr;
    uint16_t reason_code;
    const uint8_t* ie;
    size_t ie_len;
    int locally_generated;
};

struct MichaelMicFailure {
    int unicast;
    const uint8_t* src;
};

// SCAN_RESULTS.
struct ScanInfo {
    int aborted;
    const int* freqs;
    size_t num_freqs; // at most 49
    ScanSsid ssids[SCAN_MAX_SSIDS];
    size_t num_ssids;
    int external_scan; // not started by this back-end
    int nl_scan_event; // 1 when it came from a kernel event
};

enum InterfaceStatusEvent : int { INTERFACE_ADDED = 0, INTERFACE_REMOVED = 1 };

struct InterfaceStatus {
    unsigned int ifindex;
    char ifname[100];
    int ievent; // InterfaceStatusEvent
};

struct PmkidCandidate {
    uint8_t bssid[6];
    int index; // priority
    int preauth;
};

struct Tdls {
    uint8_t peer[6];
    int oper; // 0 set up, 1 tear down, 2 discover
    uint16_t reason_code;
};

struct FtIes {
    const uint8_t* ies;
    size_t ies_len;
    int ft_action;
    uint8_t target_ap[6];
    const uint8_t* ric_ies;
    size_t ric_ies_len;
};

struct IbssRsnStart {
    uint8_t peer[6];
};

struct Auth {
    uint8_t peer[6];
    uint8_t bssid[6];
    uint16_t auth_type;
    uint16_t auth_transaction;
    uint16_t status_code;
    const uint8_t* ies;
    size_t ies_len;
};

struct AssocReject {
    const uint8_t* bssid; // may be absent or all zeros
    const uint8_t* resp_ies;
    size_t resp_ies_len;
    uint16_t status_code;
    int timed_out;
};

// AUTH_TIMED_OUT and ASSOC_TIMED_OUT.
struct TimeoutEvent {
    uint8_t addr[6];
};

struct TxStatus {
    uint16_t type;
    uint16_t stype;
    const uint8_t* dst;
    const uint8_t* data; // the whole frame, with its header
    size_t data_len;
    int ack;
};

struct RxFromUnknown {
    const uint8_t* bssid;
    const uint8_t* addr;
    int wds;
};

struct RxMgmt {
    const uint8_t* frame;
    size_t frame_len;
    uint32_t datarate; // 100 kbit/s
    void* drv_priv;    // the back-end's receiving per-BSS record
    int freq;          // MHz
    int ssi_signal;    // dBm
};

// REMAIN_ON_CHANNEL and CANCEL_REMAIN_ON_CHANNEL.
struct RemainOnChannel {
    unsigned int freq;
    unsigned int duration; // ms
};

struct RxProbeReq {
    const uint8_t* sa;
    const uint8_t* da;
    const uint8_t* bssid;
    const uint8_t* ie;
    size_t ie_len;
    int ssi_signal;
};

struct NewSta {
    const uint8_t* addr;
};

struct EapolRx {
    const uint8_t* src;
    const uint8_t* data;
    size_t data_len;
};

struct ChannelListChanged {
    int initiator; // 0 core, 1 user, 2 driver, 3 country element, 4 beacon hint
    int type;      // 0 unknown, 1 country, 2 world, 3 custom world, 4 intersection
    char alpha2[3];
};

struct BestChannel {
    int freq_24;
    int freq_5;
    int freq_overall;
};

// UNPROT_DEAUTH and UNPROT_DISASSOC.
struct UnprotDeauth {
    const uint8_t* sa;
    const uint8_t* da;
    uint16_t reason_code;
};

struct LowAck {
    uint8_t addr[6];
};

struct IbssPeerLost {
    uint8_t peer[6];
};

struct DriverGtkRekey {
    const uint8_t* bssid;
    const uint8_t* replay_ctr; // 8 bytes
};

struct ClientPoll {
    uint8_t addr[6];
};

struct EapolTxStatus {
    const uint8_t* dst;
    const uint8_t* data;
    int data_len;
    int ack;
};

// CH_SWITCH and the DFS events.
struct ChSwitch {
    int freq;
    int ht_enabled;
    int ch_offset; // -1, 0, 1
    int ch_width;  // ChanWidth
    int cf1;
    int cf2;
};

struct ConnectFailedReason {
    uint8_t addr[6];
    int code; // 0 too many stations, 1 station blocked
};

struct SurveyResults {
    unsigned int freq_filter; // 0: all
    SurveyEntry* survey_list; // linked by next; freed by the back-end after the report
};

struct AvoidFrequencies {
    FreqRange* range;
    unsigned int count;
};

struct NewPeerCandidate {
    const uint8_t* peer;
    const uint8_t* ies;
    size_t ie_len;
};

struct P2pLoStop {
    int reason_code;
};

} // namespace driver_event

union DriverEventData {
    driver_event::AssocInfo assoc_info;
    driver_event::DisassocInfo disassoc_info;
    driver_event::DisassocInfo deauth_info;
    driver_event::MichaelMicFailure michael_mic_failure;
    driver_event::ScanInfo scan_info;
    driver_event::InterfaceStatus interface_status;
    driver_event::PmkidCandidate pmkid_candidate;
    driver_event::Tdls tdls;
    driver_event::FtIes ft_ies;
    driver_event::IbssRsnStart ibss_rsn_start;
    driver_event::Auth auth;
    driver_event::AssocReject assoc_reject;
    driver_event::TimeoutEvent timeout_event;
    driver_event::TxStatus tx_status;
    driver_event::RxFromUnknown rx_from_unknown;
    driver_event::RxMgmt rx_mgmt;
    driver_event::RemainOnChannel remain_on_channel;
    driver_event::RxProbeReq rx_probe_req;
    driver_event::NewSta new_sta;
    driver_event::EapolRx eapol_rx;
    SignalInfo signal_change;
    driver_event::ChannelListChanged channel_list_changed;
    driver_event::BestChannel best_chan;
    driver_event::UnprotDeauth unprot_deauth;
    driver_event::UnprotDeauth unprot_disassoc;
    driver_event::LowAck low_ack;
    driver_event::IbssPeerLost ibss_peer_lost;
    driver_event::DriverGtkRekey driver_gtk_rekey;
    driver_event::ClientPoll client_poll;
    driver_event::EapolTxStatus eapol_tx_status;
    driver_event::ChSwitch ch_switch;
    driver_event::ChSwitch dfs_event;
    driver_event::ConnectFailedReason connect_failed_reason;
    driver_event::SurveyResults survey_results;
    driver_event::AvoidFrequencies freq_range;
    driver_event::NewPeerCandidate mesh_peer;
    driver_event::P2pLoStop p2p_lo_stop;
};
