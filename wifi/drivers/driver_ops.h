// DriverOps: the operations record of one driver back-end, and the table of back-ends.
//
// The supplicant core, the access-point code and the Wi-Fi Direct glue reach an interface
// only through its back-end's record. The record is 129 words in a fixed order: the name,
// the description, then 127 operation slots. An empty slot means the back-end does not offer
// the operation; every caller checks the slot first (the access-point wrappers take an empty
// slot as success, the station code skips the step or fails it with -1). Every operation but
// the open operations takes the back-end's private handle first (install_key and
// key_seqnum_get take the interface name before it). Results are 0 or a non-negative count,
// or -1 or a negative Linux error number passed through from the kernel. Back-ends report
// through driver_report and driver_report_global (driver_report.h), which reach the
// supplicant core's supp_driver_event and supp_driver_event_global, from the event loop,
// never from inside an operation.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstddef>
#include <cstdint>

// The operations take these types by pointer, so the names are enough here. Code that fills or
// reads one of the records must include its definition.
struct ApIfaceParams;
struct ApParams;
struct AssocParams;
struct AuthParams;
struct BssSecurityParams;
struct ByteBuffer;
struct CsaSettings;
struct FreqParams;
struct MacAclParams;
struct StaAddParams;

// A back-end fills this with a designated initializer that names the slots it offers; the default
// values leave the others nullptr. C++ requires such initializers to follow declaration order, so
// moving a member can break a back-end's build. Each member is one pointer wide, which lets the
// record also be read as an array of words indexed by slot number.
struct DriverOps {
    const char* name = nullptr;        // 0: compared whole with the configured driver name
    const char* description = nullptr; // 1

    // Station state and keys.
    int (*query_bssid)(void* priv, uint8_t* bssid) = nullptr; // 2
    // No buffer size is passed, so the caller must provide room for the longest SSID, 32 bytes. An
    // SSID may contain zero bytes and is not a C string.
    int (*query_ssid)(void* priv, uint8_t* ssid) = nullptr;   // 3
    // Both lengths depend on alg: a CCMP key is 16 bytes, while a TKIP key is 32 because it
    // includes the MIC keys.
    int (*install_key)(const char* ifname, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx,
                       int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key,
                       size_t key_len) = nullptr; // 4

    // Opening and closing.
    void* (*iface_open)(void* ctx, const char* ifname) = nullptr; // 5
    void (*iface_close)(void* priv) = nullptr;                    // 6
    int (*apply_params)(void* priv, const char* param) = nullptr; // 7

    // Association.
    int (*tkip_countermeasures)(void* priv, int enabled) = nullptr;                        // 8
    int (*send_deauth)(void* priv, const uint8_t* addr, uint16_t reason_code) = nullptr;   // 9
    // A result of 0 does not mean associated. The outcome follows from the event loop, as ASSOC,
    // ASSOC_REJECT or ASSOC_TIMED_OUT, after this call has returned.
    int (*start_association)(void* priv, AssocParams* params) = nullptr;                   // 10
    // Neither array has a length parameter: bssid is 6 bytes and a PMKID is 16.
    int (*pmkid_add)(void* priv, const uint8_t* bssid, const uint8_t* pmkid) = nullptr;    // 11
    int (*pmkid_remove)(void* priv, const uint8_t* bssid, const uint8_t* pmkid) = nullptr; // 12
    int (*pmkid_flush)(void* priv) = nullptr;                                              // 13

    // What the driver offers and what it is.
    int (*query_capabilities)(void* priv, DriverCapa* capa) = nullptr; // 14
    void (*poll_driver)(void* priv) = nullptr;                         // 15
    unsigned int (*query_ifindex)(void* priv) = nullptr;               // 16
    const char* (*query_ifname)(void* priv) = nullptr;                 // 17
    const uint8_t* (*query_mac_addr)(void* priv) = nullptr;            // 18
    int (*link_operstate_set)(void* priv, int state) = nullptr;        // 19
    int (*mlme_protection_set)(void* priv, const uint8_t* addr, int protect_type,
                               int key_type) = nullptr;                                    // 20
    // The array has no end mark. Its length comes back through num_modes, and that count is what
    // hw_modes_find needs to stay inside it.
    HwMode* (*query_hw_modes)(void* priv, uint16_t* num_modes, uint16_t* flags) = nullptr; // 21
    // Has no address parameters, unlike action_frame_send, so the addresses must already stand in
    // the header within data.
    int (*mgmt_frame_send)(void* priv, const uint8_t* data, size_t data_len, int noack,
                           unsigned int freq, const uint16_t* csa_offs,
                           size_t csa_offs_len) = nullptr; // 22
    int (*ft_ies_update)(void* priv, const uint8_t* md, const uint8_t* ies,
                         size_t ies_len) = nullptr;               // 23
    // Release the set with scan_results_free, which also frees the results and their array; a
    // plain free would leak those.
    ScanResults* (*scan_results_fetch)(void* priv) = nullptr;     // 24
    int (*country_set)(void* priv, const char* alpha2) = nullptr; // 25
    // The buffer comes without a size. Two letters and a terminator need 3 characters, as in
    // ChannelListChanged::alpha2.
    int (*country_get)(void* priv, char* alpha2) = nullptr;       // 26

    // Global data of the back-end, shared by its interfaces.
    void* (*global_open)(void* ctx) = nullptr;                                              // 27
    // The global handle is shared, so close the interfaces opened with it first and the global
    // data last.
    void (*global_close)(void* global) = nullptr;                                           // 28
    // Takes the handle that global_open returned, so that call comes first. nl80211 fills this
    // slot and leaves iface_open empty, while wext and wired do the reverse; a caller has to look
    // at both slots to find the way to open an interface.
    void* (*iface_open_with_global)(void* ctx, const char* ifname, void* global) = nullptr; // 29
    // Reserved words hold the later slots in place. Without this one scan_start would move from
    // slot 31 to 30, and the size check below would fail.
    void* reserved_30 = nullptr;                                                            // 30

    // Scanning and authentication.
    int (*scan_start)(void* priv, ScanParams* params) = nullptr; // 31
    // The peer's answer arrives later as an AUTH event, or AUTH_TIMED_OUT when there is none, not
    // through the result.
    int (*auth_send)(void* priv, AuthParams* params) = nullptr;  // 32

    // Access-point role.
    int (*ap_configure)(void* priv, ApParams* params) = nullptr;               // 33
    int (*ap_acl_set)(void* priv, MacAclParams* params) = nullptr;             // 34
    void* (*ap_iface_open)(void* ctx, ApIfaceParams* params) = nullptr;        // 35
    // Counterpart of ap_iface_open. The wired back-end fills both this pair and iface_open with
    // iface_close, so a handle must go back through the pair it came from.
    void (*ap_iface_close)(void* priv) = nullptr;                              // 36
    int (*ap_bss_params_set)(void* priv, BssSecurityParams* params) = nullptr; // 37
    int (*ap_privacy_set)(void* priv, int enabled) = nullptr;                  // 38
    // seq has no size parameter; the packet number of TKIP and CCMP takes six bytes.
    int (*key_seqnum_get)(const char* ifname, void* priv, const uint8_t* addr, int idx,
                          uint8_t* seq) = nullptr;                                          // 39
    int (*ap_stations_flush)(void* priv) = nullptr;                                         // 40
    int (*ap_generic_elem_set)(void* priv, const uint8_t* elem, size_t elem_len) = nullptr; // 41
    int (*sta_stats_read)(void* priv, StaStats* stats, const uint8_t* addr) = nullptr;      // 42
    // encrypt depends on the state of the pairwise key: the first four-way handshake goes out in
    // the clear because no key is installed yet, while a later rekey can be protected by the
    // current key.
    int (*ap_eapol_send)(void* priv, const uint8_t* addr, const uint8_t* data, size_t data_len,
                         int encrypt, const uint8_t* own_addr,
                         uint32_t flags) = nullptr; // 43
    // Here own_addr comes before the station's addr. Both have the same type, so the compiler does
    // not notice when they are swapped.
    int (*sta_deauth_send)(void* priv, const uint8_t* own_addr, const uint8_t* addr,
                           uint16_t reason) = nullptr; // 44
    int (*sta_disassoc_send)(void* priv, const uint8_t* own_addr, const uint8_t* addr,
                             uint16_t reason) = nullptr;                   // 45
    int (*sta_delete)(void* priv, const uint8_t* addr) = nullptr;          // 46
    // Unlike query_ssid, this passes the size of the buffer, in len.
    int (*ap_ssid_get)(void* priv, uint8_t* buf, int len) = nullptr;       // 47
    int (*ap_ssid_set)(void* priv, const uint8_t* buf, int len) = nullptr; // 48
    int (*ap_countermeasures_set)(void* priv, int enabled) = nullptr;      // 49
    int (*sta_add_or_update)(void* priv, StaAddParams* params) = nullptr;  // 50
    // The answer is the return value itself, so 0 is a valid reading and not just success; a
    // negative value is a failure.
    int (*sta_inactivity_get)(void* priv, const uint8_t* addr) = nullptr;  // 51
    int (*sta_stats_clear)(void* priv, const uint8_t* addr) = nullptr;     // 52
    int (*ap_channel_set)(void* priv, FreqParams* freq) = nullptr;         // 53
    int (*rts_threshold_set)(void* priv, int rts) = nullptr;               // 54
    int (*frag_threshold_set)(void* priv, int frag) = nullptr;             // 55
    // The change is given as bits to add and a mask of bits to keep. From 0x3, a flags_or of 0x4
    // and a flags_and with bit 0 cleared lead to 0x6.
    int (*sta_flags_set)(void* priv, const uint8_t* addr, unsigned int total_flags,
                         unsigned int flags_or, unsigned int flags_and) = nullptr; // 56
    int (*tx_queue_params_set)(void* priv, int queue, int aifs, int cw_min, int cw_max,
                               int burst_time) = nullptr; // 57
    // drv_priv, force_ifname and if_addr are outputs. The two buffers come without sizes: an
    // address takes 6 bytes, and a Linux interface name up to 16 with its terminator.
    int (*virtual_iface_add)(void* priv, IfaceKind kind, const char* ifname, const uint8_t* addr,
                             void* bss_ctx, void** drv_priv, char* force_ifname, uint8_t* if_addr,
                             const char* bridge, int use_existing, int setup_ap) = nullptr; // 58
    // The interface is identified by kind and name, not by a handle. If the driver returned
    // another name through force_ifname, that is the one to pass.
    int (*virtual_iface_remove)(void* priv, IfaceKind kind, const char* ifname) = nullptr;  // 59
    int (*sta_vlan_set)(void* priv, const uint8_t* addr, const char* ifname,
                        int vlan_id) = nullptr; // 60
    int (*ap_commit)(void* priv) = nullptr;     // 61
    // The destination comes before the source, the order of an Ethernet header; swapped arguments
    // would still compile.
    int (*ether_frame_send)(void* priv, const uint8_t* dst, const uint8_t* src, uint16_t proto,
                            const uint8_t* data, size_t data_len) = nullptr; // 62
    void* reserved_63 = nullptr;                                             // 63
    void* reserved_64 = nullptr;                                             // 64
    int (*ap_wps_ies_set)(void* priv, const ByteBuffer* beacon, const ByteBuffer* proberesp,
                          const ByteBuffer* assocresp) = nullptr;     // 65
    // This is the IEEE 802.1X controlled port. Until it is authorized only EAPOL frames pass, so
    // it is opened after the keys are in place; opening it earlier would let data out before it
    // can be protected.
    int (*port_authorized_set)(void* priv, int authorized) = nullptr; // 66
    // ifname_wds is an output without a size, so it needs room for a full interface name.
    int (*wds_sta_set)(void* priv, const uint8_t* addr, int aid, int enable,
                       const char* bridge_ifname, char* ifname_wds) = nullptr; // 67

    // Frames off the operating channel.
    int (*action_frame_send)(void* priv, unsigned int freq, unsigned int wait, const uint8_t* dst,
                             const uint8_t* src, const uint8_t* bssid, const uint8_t* data,
                             size_t data_len, int no_cck) = nullptr; // 68
    // Ends early the stay on the channel that action_frame_send asked for with wait. It returns
    // nothing, so a caller cannot learn here whether a wait was running.
    void (*action_wait_cancel)(void* priv) = nullptr;                // 69
    // duration is in milliseconds. The call only asks: the REMAIN_ON_CHANNEL event tells that the
    // radio is there, and CANCEL_REMAIN_ON_CHANNEL that the stay has ended, so frames that depend
    // on the channel wait for the first.
    int (*remain_on_channel_start)(void* priv, unsigned int freq,
                                   unsigned int duration) = nullptr; // 70
    int (*remain_on_channel_cancel)(void* priv) = nullptr;           // 71
    // Switches the RX_PROBE_REQ events on or off.
    int (*probe_req_reporting)(void* priv, int report) = nullptr;    // 72

    // Roles, power and signal.
    int (*ap_mode_leave)(void* priv) = nullptr;                                         // 73
    int (*p2p_client_leave)(void* priv) = nullptr;                                      // 74
    void (*on_suspend)(void* priv) = nullptr;                                           // 75
    // Check this slot apart from on_suspend: nl80211 fills slot 76 and leaves 75 empty.
    void (*on_resume)(void* priv) = nullptr;                                            // 76
    // Crossings are reported as SIGNAL_CHANGE. The hysteresis keeps a level that hovers around the
    // threshold from raising an event at each small change.
    int (*signal_threshold_watch)(void* priv, int threshold, int hysteresis) = nullptr; // 77
    int (*raw_frame_send)(void* priv, const uint8_t* data, size_t data_len,
                          int encrypt) = nullptr;                                            // 78
    int (*noa_get)(void* priv, uint8_t* buf, size_t buf_len) = nullptr;                      // 79
    int (*noa_set)(void* priv, uint8_t count, int start, int duration) = nullptr;            // 80
    int (*p2p_powersave_set)(void* priv, int legacy_ps, int opp_ps, int ctwindow) = nullptr; // 81
    int (*ampdu_set)(void* priv, int ampdu) = nullptr;                                       // 82
    const char* (*radio_name_get)(void* priv) = nullptr;                                     // 83
    void* reserved_84 = nullptr;                                                             // 84
    void* reserved_85 = nullptr;                                                             // 85
    void* reserved_86 = nullptr;                                                             // 86

    // Bridging, QoS and wake-up.
    int (*qos_map_set)(void* priv, const uint8_t* qos_map, uint8_t qos_map_len) = nullptr; // 87
    // ipaddr has no length of its own; version decides it, 4 bytes for IPv4 and 16 for IPv6. addr
    // is the link-layer address that the IP address maps to.
    int (*bridge_ip_neigh_add)(void* priv, uint8_t version, const uint8_t* ipaddr, int prefixlen,
                               const uint8_t* addr) = nullptr;                                // 88
    int (*bridge_ip_neigh_del)(void* priv, uint8_t version, const uint8_t* ipaddr) = nullptr; // 89
    int (*bridge_port_attr_set)(void* priv, int attr, unsigned int value) = nullptr;          // 90
    int (*bridge_net_param_set)(void* priv, int param, int value) = nullptr;                  // 91
    // Takes the kind of record wowlan_triggers_parse builds, which has already refused triggers
    // the driver does not support.
    int (*wowlan_set)(void* priv, const WowlanTriggers* triggers) = nullptr;                  // 92
    // Fills the same record type that a SIGNAL_CHANGE event carries, so both can be read by the
    // same code.
    int (*signal_query)(void* priv, SignalInfo* info) = nullptr;                              // 93
    int (*auth_mode_set)(void* priv, int auth_algs) = nullptr;                                // 94
    int (*vendor_command)(void* priv, unsigned int vendor_id, unsigned int subcmd,
                          const uint8_t* data, size_t data_len, ByteBuffer* reply) = nullptr; // 95
    // Hands over the keys that protect group rekeying, so the driver can answer a rekey by itself.
    // The 8-byte replay counter then moves on without the supplicant; the DRIVER_GTK_REKEY event
    // brings the new value back, and without it later key frames would be judged against an old
    // counter.
    void (*rekey_offload_set)(void* priv, const uint8_t* kek, size_t kek_len, const uint8_t* kck,
                              size_t kck_len,
                              const uint8_t* replay_ctr) = nullptr; // 96
    void* reserved_97 = nullptr;                                    // 97
    void* reserved_98 = nullptr;                                    // 98
    void* reserved_99 = nullptr;                                    // 99
    void* reserved_100 = nullptr;                                   // 100

    // Scheduled scans, stations and channels.
    int (*sched_scan_start)(void* priv, ScanParams* params) = nullptr; // 101
    int (*sched_scan_stop)(void* priv) = nullptr;                      // 102
    // There is no result. A station that answers shows up as DRIVER_CLIENT_POLL_OK, so a caller
    // has to treat silence over time as the failure.
    void (*client_poll)(void* priv, const uint8_t* own_addr, const uint8_t* addr,
                        int qos) = nullptr;                                   // 103
    // The argument is inverted: 1 turns the radio off, 0 turns it on.
    int (*radio_off)(void* priv, int disabled) = nullptr;                     // 104
    int (*channel_switch_start)(void* priv, CsaSettings* settings) = nullptr; // 105
    // tsid and addr together name the traffic stream; pass the same pair to tx_ts_del to remove
    // it.
    int (*tx_ts_add)(void* priv, uint8_t tsid, const uint8_t* addr, uint8_t user_prio,
                     uint16_t admitted_time) = nullptr;                          // 106
    int (*tx_ts_del)(void* priv, uint8_t tsid, const uint8_t* addr) = nullptr;   // 107
    void* reserved_108 = nullptr;                                                // 108
    void* reserved_109 = nullptr;                                                // 109
    // Starts the channel availability check that radar channels need before beaconing. A result of
    // 0 only means it has begun: wait for DFS_CAC_FINISHED, and expect DFS_CAC_ABORTED or
    // DFS_RADAR_DETECTED instead.
    int (*radar_cac_start)(void* priv, FreqParams* freq) = nullptr;              // 110
    int (*ap_stop_beaconing)(void* priv) = nullptr;                              // 111
    // The result says only whether the request worked. The entries arrive in a SURVEY event, whose
    // list the back-end frees after the report, so a receiver copies what it wants to keep.
    int (*survey_get)(void* priv, unsigned int freq) = nullptr;                  // 112
    int (*status_text)(void* priv, char* buf, size_t buf_len) = nullptr;         // 113
    int (*roaming_set)(void* priv, int allowed, const uint8_t* bssid) = nullptr; // 114
    int (*mac_addr_set)(void* priv, const uint8_t* addr) = nullptr;              // 115
    void* reserved_116 = nullptr;                                                // 116
    void* reserved_117 = nullptr;                                                // 117
    void* reserved_118 = nullptr;                                                // 118
    void* reserved_119 = nullptr;                                                // 119
    int (*band_set)(void* priv, int band) = nullptr;                             // 120
    // num is the one place for a size: it has to carry the room in freq_list going in and the
    // number of entries coming out.
    int (*freq_pref_list_get)(void* priv, IfaceKind kind, unsigned int* num,
                              unsigned int* freq_list) = nullptr;               // 121
    int (*freq_pref_set)(void* priv, int freq) = nullptr;                       // 122
    int (*scan_abort)(void* priv) = nullptr;                                    // 123
    int (*data_frame_filters_set)(void* priv, uint32_t filter_flags) = nullptr; // 124
    // Returns two arrays of the same length, ext_capa_len bytes each; a bit in the mask tells
    // whether the same bit in ext_capa is meaningful. Both are read through const pointers.
    int (*ext_capab_get)(void* priv, IfaceKind kind, const uint8_t** ext_capa,
                         const uint8_t** ext_capa_mask,
                         unsigned int* ext_capa_len) = nullptr; // 125
    // Listens for period out of each interval, count times: 100, 500 and 3 give three stays of
    // 100, one in each 500. The P2P_LO_STOP event reports the end.
    int (*p2p_listen_offload_start)(void* priv, unsigned int freq, unsigned int period,
                                    unsigned int interval, unsigned int count,
                                    const ByteBuffer* device_types,
                                    const ByteBuffer* probe_resp_ies) = nullptr;           // 126
    int (*p2p_listen_offload_stop)(void* priv) = nullptr;                                  // 127
    int (*default_scan_ies_set)(void* priv, const uint8_t* ies, size_t ies_len) = nullptr; // 128
};

// Two text pointers plus 127 slots, 1032 bytes where a pointer has 8. The check catches an added
// or dropped word but not two swapped members, since the size stays the same; a new operation
// therefore takes over a reserved word.
constexpr size_t DRIVER_OPS_WORDS = 129;
static_assert(sizeof(DriverOps) == DRIVER_OPS_WORDS * sizeof(void*),
              "DriverOps is 129 words in slot order");

// The back-ends, each defined in its own file.
extern const DriverOps driver_nl80211_ops;
// These declarations also matter to the defining files: a namespace-scope const has internal
// linkage in C++ unless it was declared extern before, and the driver table could not link to it.
extern const DriverOps driver_wext_ops;
extern const DriverOps driver_wired_ops;

// The driver table: nl80211, wext, wired, ended by nullptr.
extern const DriverOps* const driver_table[];

// The entries of the driver table (3).
size_t driver_table_count();
