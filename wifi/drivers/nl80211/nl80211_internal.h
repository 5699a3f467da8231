// The nl80211 back-end's own records and the services its parts share: the global record of
// a supplicant run, the per-interface driver record, the per-BSS record, the command path
// (build, send, collect the answer) and the internal steps that one part calls in another.
// Nothing outside wifi/drivers/nl80211/ and its tests includes this header; the supplicant
// core sees the back-end only through driver_nl80211_ops.
#pragma once

#include "wifi/drivers/driver_events.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/drivers/driver_records.h"
#include "wifi/drivers/ieee80211_channels.h"

#include <cstddef>
#include <cstdint>
#include <linux/nl80211.h>
#include <net/if.h>
#include <netlink/attr.h>
#include <netlink/genl/genl.h>
#include <netlink/msg.h>

struct nl_cb;
struct nl_sock;
struct RfkillWatch;
struct RtnlListener;
struct ifinfomsg;
struct AssocParams;
struct AuthParams;

struct Nl80211Driver;
struct Nl80211Bss;
struct Nl80211WiphyData;

constexpr size_t NL80211_IFNAME_SIZE = IFNAMSIZ; // 15 characters and the terminator
constexpr int NL80211_INLINE_IF_INDICES = 16;
constexpr int NL80211_MAX_IFTYPE_EXT_CAPA = 11;
constexpr int NL80211_MAX_ACTION_COOKIES = 20;
constexpr size_t NL80211_SSID_MAX = 32;
constexpr size_t NL80211_WEP_KEY_MAX = 16;

// The scan state of a driver; only the status text reads it.
enum class ScanState : int {
    NoScan = 0,
    ScanRequested = 1,
    ScanStarted = 2,
    ScanCompleted = 3,
    ScanAborted = 4,
    SchedScanStarted = 5,
    SchedScanStopped = 6,
    SchedScanResults = 7,
};

// One supplicant run's shared state of the back-end.
struct Nl80211Global {
    void* ctx = nullptr; // the supplicant's global context
    Nl80211Driver* interfaces = nullptr;
    int if_add_ifindex = -1;     // the interface the last virtual_iface_add created
    uint64_t if_add_wdevid = 0;  // the wireless device of the last P2P device created
    bool if_add_wdevid_set = false;
    RtnlListener* rtnl = nullptr;
    nl_cb* cb = nullptr;         // shared by the command and the event socket
    nl_sock* nl = nullptr;       // commands
    int nl80211_id = 0;          // the family id of "nl80211"
    int ioctl_sock = -1;         // AF_INET datagram, for the interface requests
    nl_sock* nl_event = nullptr; // multicast events
};

// Per-interface-type extended capabilities.
struct IftypeExtCapa {
    int iftype; // nl80211 interface type
    uint8_t* ext_capa;
    uint8_t* ext_capa_mask;
    unsigned ext_capa_len;
};

// What a failed authentication is retried with after a scan for its BSS.
struct AuthRetryParams {
    int freq;
    uint8_t bssid[6];
    uint8_t ssid[NL80211_SSID_MAX];
    size_t ssid_len;
    uint32_t auth_alg;
    uint8_t* ie; // heap, or nullptr
    size_t ie_len;
    uint8_t wep_key[4][NL80211_WEP_KEY_MAX];
    size_t wep_key_len[4];
    int wep_tx_keyidx;
    int local_state_change;
    int p2p;
};

// One BSS served through a driver; the first is the interface itself.
struct Nl80211Bss {
    Nl80211Driver* drv = nullptr;
    Nl80211Bss* next = nullptr;
    int ifindex = 0;
    int br_ifindex = 0;
    uint64_t wdev_id = 0;
    char ifname[NL80211_IFNAME_SIZE] = {};
    char brname[NL80211_IFNAME_SIZE] = {};
    bool beacon_set = false;
    bool added_if_into_bridge = false;
    bool added_bridge = false;
    bool in_deinit = false;
    bool wdev_id_set = false;
    bool added_if = false;  // created by this back-end
    bool static_ap = false; // an access point before this back-end took it
    uint8_t addr[6] = {};
    int freq = 0;
    int bandwidth = 0;
    bool if_dynamic = false;
    void* ctx = nullptr;
    nl_sock* nl_preq = nullptr; // Probe Request reports
    nl_sock* nl_mgmt = nullptr; // management frames
    nl_cb* cb = nullptr;        // its own: no sequence check, frames to the per-BSS handler
    Nl80211WiphyData* wiphy_data = nullptr; // the radio's Beacon record it joined, or nullptr
    Nl80211Bss* wiphy_next = nullptr;       // in that record's list of BSSes
};

// One opened interface.
struct Nl80211Driver {
    Nl80211Global* global = nullptr;
    Nl80211Driver* next = nullptr; // in the global's list
    char phyname[32] = {};
    int wiphy_idx = -1;
    uint8_t perm_addr[6] = {};
    int ifindex = 0; // drv_ifindex
    bool if_removed = false;
    bool if_disabled = false;
    void* ctx = nullptr;
    bool ignore_if_down_event = false;
    RfkillWatch* rfkill = nullptr;

    DriverCapa capa{};
    uint8_t* extended_capa = nullptr;
    uint8_t* extended_capa_mask = nullptr;
    unsigned extended_capa_len = 0;
    IftypeExtCapa iface_ext_capa[NL80211_MAX_IFTYPE_EXT_CAPA] = {};
    unsigned num_iface_ext_capa = 0;
    bool has_capability = false;

    int operstate = 0;
    bool scan_complete_events = false;
    ScanState scan_state = ScanState::NoScan;

    uint8_t auth_bssid[6] = {};
    uint8_t auth_attempt_bssid[6] = {};
    uint8_t bssid[6] = {};
    uint8_t prev_bssid[6] = {};
    bool associated = false;
    uint8_t ssid[NL80211_SSID_MAX] = {};
    size_t ssid_len = 0;

    int nlmode = NL80211_IFTYPE_UNSPECIFIED;
    int ap_scan_as_station = NL80211_IFTYPE_UNSPECIFIED; // mode to restore after a scan
    unsigned assoc_freq = 0;

    int monitor_sock = -1;
    int monitor_ifidx = -1;
    int monitor_refcount = 0;

    bool disabled_11b_rates = false;
    bool pending_remain_on_chan = false;
    bool in_interface_list = false;
    bool device_ap_sme = false;
    bool poll_command_supported = false;
    bool data_tx_status = false;
    bool scan_for_auth = false;
    bool retry_auth = false;
    bool use_monitor = false;
    bool ignore_next_local_disconnect = false;
    bool ignore_next_local_deauth = false;
    bool ignore_deauth_event = false; // set by auth_send around a -114 retry
    bool started_for_ap = false;      // opened for an access point
    bool start_mode_ap = false;       // started in access-point mode
    bool start_iface_up = false;      // the interface was up at the start
    // The open got past its checks to the steps that change the interface (address, mode,
    // up, link mode): only then does the close put the interface back.
    bool iface_changed = false;
    bool use_roc_for_offchannel_tx = false;
    bool vendor_test_cmd = false;
    bool have_low_prio_scan = false;
    bool force_connect_cmd = false;
    bool addr_changed = false;
    bool rekey_offload = true; // the kernel takes rekey offload until it says otherwise
    bool p2p_go_ctwindow_supported = false;
    bool prev_bssid_sent = false;

    uint64_t remain_on_chan_cookie = 0;
    uint64_t send_action_cookie = 0;
    uint64_t send_action_cookies[NL80211_MAX_ACTION_COOKIES] = {};
    unsigned num_send_action_cookies = 0;

    unsigned last_mgmt_freq = 0;

    ScanFilterSsid* filter_ssids = nullptr;
    size_t num_filter_ssids = 0;

    Nl80211Bss* first_bss = nullptr;

    int eapol_tx_sock = -1;
    int eapol_sock = -1; // access-point mode's EAPOL receive socket

    // The interface-index list: (index, reason) pairs, inline until it grows.
    int default_if_indices[NL80211_INLINE_IF_INDICES] = {};
    int default_if_indices_reason[NL80211_INLINE_IF_INDICES] = {};
    int* if_indices = nullptr;
    int* if_indices_reason = nullptr;
    int num_if_indices = 0;

    AuthRetryParams auth_retry{};
    int last_scan_cmd = 0;
};

// --- Records ---------------------------------------------------------------------------

// A new driver record with its first BSS for the interface name (cut to 15 characters);
// nullptr when out of memory. It is in no list yet.
Nl80211Driver* nl80211_driver_new(Nl80211Global* global, void* ctx, const char* ifname,
                                  bool started_for_ap);

// Frees the record, its first BSS and what they own (no kernel request).
void nl80211_driver_free(Nl80211Driver* drv);

// Wipes and frees the saved parameters of an authentication retry.
void nl80211_auth_retry_clear(Nl80211Driver* drv);

// The global record of the driver, and whether the driver runs an access point.
bool nl80211_is_ap(int nlmode);
bool nl80211_is_p2p_go_or_client(int nlmode);

// Clearing the BSSID state: the current BSSID becomes the previous one when associated,
// and the association ends in the driver's view.
void nl80211_mark_disconnected(Nl80211Driver* drv);

// --- Attributes -------------------------------------------------------------------------

// The top-level attributes of a generic-netlink message of the family, parsed under the
// back-end's policy (lengths of every attribute it reads checked), into tb (NL80211_ATTR_MAX
// + 1 entries) and the command into *cmd when given: false when the message is short or an
// attribute is malformed (nothing of it is then used).
bool nl80211_parse(nl_msg* msg, nlattr** tb, uint8_t* cmd = nullptr);

// A nested attribute's members under a policy (max + 1 entries): false when malformed.
bool nl80211_parse_nested(nlattr** tb, int max, const nlattr* nested, const nla_policy* policy);

// The first n bytes of an attribute when it has at least n: its data, else nullptr.
const uint8_t* nl80211_attr_bytes(const nlattr* attr, size_t n);

// --- The command path ------------------------------------------------------------------

// A reply handler: gets each reply message and the caller's argument, returns NL_SKIP.
using Nl80211ReplyHandler = int (*)(nl_msg* msg, void* arg);

// Whether a message carries key bytes and must be cleared once sent.
enum class KeyBytes { No, Yes };

// How long a command waits for the next message of its answer. cfg80211 runs a command
// inside the sender's own system call, so the answer is queued before the send returns, and
// a dump's next part as soon as the reader has room; only a driver that waits for its
// firmware holds an answer back, and drivers bound those waits at a few seconds (the longest
// command timeouts of common drivers are about 10 s). A wait this long without a message
// means the answer was lost.
constexpr int NL80211_ANSWER_WAIT_SECONDS = 12;

// The frame-control type and subtype of the management frames the driver registers for.
constexpr uint16_t FRAME_TYPE_ASSOC_REQ = 0x0000;
constexpr uint16_t FRAME_TYPE_REASSOC_REQ = 0x0020;
constexpr uint16_t FRAME_TYPE_PROBE_REQ = 0x0040;
constexpr uint16_t FRAME_TYPE_DISASSOC = 0x00A0;
constexpr uint16_t FRAME_TYPE_AUTH = 0x00B0;
constexpr uint16_t FRAME_TYPE_DEAUTH = 0x00C0;
constexpr uint16_t FRAME_TYPE_ACTION = 0x00D0;

// A socket of the back-end: generic netlink, connected, with the board's peer as its peer; a
// blocking read of it waits NL80211_ANSWER_WAIT_SECONDS at most. nullptr on failure.
nl_sock* nl80211_socket_open(nl_cb* cb);

// Frees a socket of nl80211_socket_open; nullptr is fine.
void nl80211_socket_close(nl_sock* sock);

// A new command message of the family (flags 0 or NLM_F_DUMP), without an interface
// attribute; nullptr when out of memory.
nl_msg* nl80211_cmd_msg(Nl80211Global* global, int flags, uint8_t cmd);

// A command for the driver's interface, a given index, or a BSS (its wireless-device id when
// it has one, else its index); nullptr when a part cannot be built (the message is freed).
nl_msg* nl80211_drv_msg(Nl80211Driver* drv, int flags, uint8_t cmd);
nl_msg* nl80211_ifindex_msg(Nl80211Driver* drv, int ifindex, int flags, uint8_t cmd);
nl_msg* nl80211_bss_msg(Nl80211Bss* bss, int flags, uint8_t cmd);

// Sends a command on a socket and collects its answer: each reply goes to the handler when
// one is given (else to the event dispatcher); messages of another command's answer (one
// that came after its wait had ended) are passed over. Takes the message (freed in every
// case, cleared first when it carries key bytes). 0 after an acknowledgement or the end of a
// dump, the kernel's negative error, -12 when out of memory, -110 when no message of the
// answer came for NL80211_ANSWER_WAIT_SECONDS (the answer is lost: the command failed), -5
// when the answer cannot be received, or the negative failure of the send.
int nl80211_send_and_recv(Nl80211Global* global, nl_sock* sock, nl_msg* msg,
                          Nl80211ReplyHandler handler, void* arg, KeyBytes key = KeyBytes::No);

// The same on the command socket of the driver's global record.
int nl80211_send_cmd(Nl80211Driver* drv, nl_msg* msg, Nl80211ReplyHandler handler = nullptr,
                     void* arg = nullptr, KeyBytes key = KeyBytes::No);

// A test's stand-in for the kernel: while installed, every command goes to it instead of a
// socket. It gets the message, may feed replies to the handler (when one is given) and
// returns the answer (0 or a negative error).
using Nl80211Transport = int (*)(void* ctx, nl_msg* msg, Nl80211ReplyHandler handler, void* arg);
void nl80211_transport_set(Nl80211Transport transport, void* ctx);

// The id of a multicast group of the nl80211 family ("scan", "mlme", ...): the id, or -2
// when the family has no such group, or another negative failure.
int nl80211_family_group(Nl80211Global* global, const char* group);

// The global record of the running supplicant (the last opened and not closed), or nullptr.
// The access-point open, which is given none, uses it.
Nl80211Global* nl80211_current_global();

// Joins the four groups on the event socket again (a group joined already stays): 0, or -1
// when one could not be joined.
int nl80211_rejoin_groups(Nl80211Global* global);

// The interface's current type (NL80211_IFTYPE_*), 0 on failure.
int nl80211_get_ifmode(Nl80211Bss* bss);

// The radio index of the interface, -1 on failure.
int nl80211_get_wiphy_index(Nl80211Bss* bss);

// Sets an interface up or down (START/STOP_P2P_DEVICE for a P2P device): 0 or negative.
int nl80211_set_iface_up(Nl80211Bss* bss, bool up);

// The BSS whose interface index is given, or nullptr.
Nl80211Bss* nl80211_bss_by_ifindex(Nl80211Driver* drv, int ifindex);

// --- Open and close (connection and records) -------------------------------------------

// Finishes the driver's set-up (open steps 1-15) for an interface that exists; `set_addr`
// and `driver_params` as given to the open. 0 or -1.
int nl80211_finish_drv_init(Nl80211Driver* drv, const uint8_t* set_addr, const char* driver_params);

// The back-end's open and close of an interface.
void* nl80211_init_bss(void* ctx, const char* ifname, void* global, bool started_for_ap,
                       const uint8_t* set_addr, const char* driver_params);
void nl80211_deinit(Nl80211Bss* bss);

// The RF-kill handlers of a driver (context: the driver).
void nl80211_rfkill_blocked(void* ctx);
void nl80211_rfkill_unblocked(void* ctx);

// The 802.1X transmit socket's error-queue reader (transmit status): one message received
// from the error queue, then its control messages parsed.
void nl80211_eapol_tx_status_read(int sock, void* ctx, void* unused);

// The control messages of a message from the error queue: true when they hold both the
// wireless status (its acknowledgement into *ack) and an extended error of the transmit-status
// origin.
struct msghdr;
bool nl80211_tx_status_parse(const msghdr* message, int* ack);

// --- Capabilities and hardware modes ----------------------------------------------------

// Reads the radio's capabilities into the driver record: 0, or -1 (fails the open).
int nl80211_capabilities_read(Nl80211Driver* drv);

// The wiphy request of the driver (split dump when the kernel has it) with a reply handler.
int nl80211_wiphy_request(Nl80211Driver* drv, Nl80211ReplyHandler handler, void* arg);

// Applies one wiphy description message to the driver's capabilities (the reply handler of
// the capability read; exposed for the fuzz target). NL_SKIP.
int nl80211_wiphy_info_parse(Nl80211Driver* drv, nl_msg* msg);

// The hardware modes being built from wiphy and regulatory messages.
struct HwModesBuild {
    HwMode* modes = nullptr;
    uint16_t count = 0;
    int last_band = -1;
    bool failed = false;
};

// One wiphy message's bands into the modes (the band handler); NL_SKIP, NL_STOP on failure.
int nl80211_band_handler(nl_msg* msg, void* arg);

// One regulatory message applied to the modes (the regulatory handler); NL_SKIP.
int nl80211_reg_handler(nl_msg* msg, void* arg);

// The typing of the built modes and the synthesized 802.11b mode: false when out of memory.
bool nl80211_hw_modes_finish(HwModesBuild* build);

// Frees an array of modes and their channel and rate arrays.
void nl80211_hw_modes_free(HwMode* modes, uint16_t count);

// --- Interface modes, virtual interfaces and bridges ------------------------------------

// Sets the interface type, with frequency parameters to set while the interface is down
// (or nullptr): 0 or -1.
int nl80211_set_mode(Nl80211Bss* bss, int nlmode, const FreqParams* freq = nullptr);

// The interface-index list of a driver.
void nl80211_if_index_add(Nl80211Driver* drv, int ifindex, int reason);
void nl80211_if_index_remove(Nl80211Driver* drv, int ifindex, int reason);
bool nl80211_if_index_have(Nl80211Driver* drv, int ifindex, int reason);
void nl80211_if_indices_free(Nl80211Driver* drv);

// Restricts transmit rates to OFDM on 2.4 GHz (restrict true) or restores all rates, for the
// driver's interface (ifindex 0) or a given index: 0 or negative.
int nl80211_disable_11b_rates(Nl80211Driver* drv, int ifindex, bool restrict_rates);

// Releases the BSS's management-frame socket; nothing when it has none.
void nl80211_mgmt_unsubscribe(Nl80211Bss* bss);

// Creates an interface of a type: its index, 0 for a P2P device, or negative.
int nl80211_create_iface(Nl80211Driver* drv, const char* ifname, int iftype, const uint8_t* addr,
                         int wds, Nl80211ReplyHandler handler, void* arg, bool use_existing);

// Removes an interface by index (and from every interface-index list).
void nl80211_remove_iface(Nl80211Driver* drv, int ifindex);

// Puts the BSS's interface into the bridge (created when missing): 0 or -1.
int nl80211_add_to_bridge(Nl80211Bss* bss, const char* brname, const char* ifname);

// --- Scanning ---------------------------------------------------------------------------

// The scan timeout of a driver (context 1: the driver).
void nl80211_scan_timeout(void* drv, void* ctx);

// The frequency of the current association (or of the joined IBSS), updating assoc_freq.
unsigned nl80211_get_assoc_freq(Nl80211Driver* drv);

// Starts a scan for the saved authentication of the driver: the one frequency and SSID.
int nl80211_scan_for_auth(Nl80211Bss* bss);

// What a GET_SCAN dump collects: the results (or only the frequency of the association).
struct ScanDumpContext {
    Nl80211Driver* drv = nullptr;
    ScanResults* results = nullptr; // nullptr: the frequency query only
    unsigned assoc_freq = 0;
    unsigned ibss_freq = 0;
    uint8_t assoc_bssid[6] = {};
};

// One GET_SCAN reply into the context (exposed for the fuzz target); NL_SKIP.
int nl80211_bss_info_handler(nl_msg* msg, void* arg);

// The results of a GET_SCAN dump with the survey's noise: a new set, or nullptr.
ScanResults* nl80211_scan_dump(Nl80211Driver* drv);

// --- Events -----------------------------------------------------------------------------

// The valid-message handler of the shared callback set: one event of the global socket.
int nl80211_process_global_event(nl_msg* msg, void* arg);

// The valid-message handler of a BSS's callback set.
int nl80211_process_bss_event(nl_msg* msg, void* arg);

// The link handlers of the route-netlink listener (context: the global record).
void nl80211_new_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length);
void nl80211_del_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length);

// The management events of the global handler (AUTHENTICATE ... UNPROT_DISASSOCIATE) and of
// a BSS's handler (FRAME, FRAME_TX_STATUS).
void nl80211_mlme_event(Nl80211Bss* bss, uint8_t cmd, nlattr** tb);

// The end of a scan (NEW_SCAN_RESULTS, SCAN_ABORTED, SCHED_SCAN_RESULTS): the saved
// authentication's retry, or SCAN_RESULTS.
void nl80211_scan_report(Nl80211Driver* drv, uint8_t cmd, bool aborted, nlattr** tb);

// The channel record of a channel-switch notification or a radar event.
void nl80211_channel_record(nlattr** tb, bool switch_notify, driver_event::ChSwitch* out);

// Reports an event to the driver's owner.
void nl80211_report(void* ctx, DriverEvent event, DriverEventData* data);

// Retries the saved authentication after the scan for it ended.
void nl80211_auth_retry(Nl80211Driver* drv);

// --- Station operations used by other parts ---------------------------------------------

// Deauthenticates a BSSID in the driver's state only (SME drivers): 0 or negative.
int nl80211_mlme_deauth_local(Nl80211Driver* drv, const uint8_t* addr);

// Fills a signal record's station part for bssid (GET_STATION): 0 or negative.
int nl80211_station_signal(Nl80211Driver* drv, const uint8_t* bssid, SignalInfo* sig);

// The noise of the survey entry of a frequency into the record: the dump's result.
int nl80211_survey_noise(Nl80211Driver* drv, unsigned freq, SignalInfo* sig);

// The frequency attributes of a channel (shared by the channel, IBSS and set-mode
// commands): 0, -22 for a bandwidth that has no width, -1 when an attribute fails.
int nl80211_put_freq_params(nl_msg* msg, const FreqParams* freq);

// Sets the channel of the BSS's radio (SET_WIPHY): 0 or negative.
int nl80211_set_channel(Nl80211Bss* bss, const FreqParams* freq);

// --- Access point, frames and the monitor interface ------------------------------------

// The per-BSS record behind an operation's private pointer.
inline Nl80211Bss* nl80211_bss_of(void* priv) {
    return static_cast<Nl80211Bss*>(priv);
}

// Message building in steps: a failed put (negative) marks the whole message as failed.
inline void nl80211_put_or_fail(bool* ok, int result) {
    if (result < 0) *ok = false;
}

// Sets up the access-point frame registrations of a BSS: 0 or -1.
int nl80211_setup_ap(Nl80211Bss* bss);
// Leaves access-point mode for a BSS.
void nl80211_teardown_ap(Nl80211Bss* bss);
// Stops Probe Request reporting of a BSS (closes its reporting socket).
void nl80211_probe_req_stop(Nl80211Bss* bss);
// Stops the access point of a BSS (STOP_AP): the kernel's answer.
int nl80211_stop_ap(Nl80211Bss* bss);
// The nl80211 station-flag bits (1 << NL80211_STA_FLAG_*) of the driver's station flags.
uint32_t nl80211_sta_flags(uint32_t flags);
// Points a station at an AP VLAN interface (SET_STATION): 0 or negative.
int nl80211_sta_vlan_set(Nl80211Bss* bss, const uint8_t* addr, const char* ifname);
// The registrations of a mesh point: 0 or -1.
int nl80211_mgmt_subscribe_mesh(Nl80211Bss* bss);
// Registers one frame type with leading body bytes on a socket: 0 or negative.
int nl80211_register_frame(Nl80211Bss* bss, nl_sock* sock, uint16_t type, const uint8_t* match,
                           size_t match_len);
// Opens the BSS's management socket (0, or -1 when it has one or none can be opened), and
// puts it into the event loop with the BSS's callback set.
int nl80211_mgmt_socket_open(Nl80211Bss* bss);
void nl80211_mgmt_socket_watch(Nl80211Bss* bss);
// The BSS leaves the radio's Beacon record (freed with its last BSS).
void nl80211_wiphy_data_leave(Nl80211Bss* bss);

// The frame command (FRAME): the kernel's answer; the cookie (all ones without an
// acknowledgement) into *cookie_out when given, and into the driver's wait cookies.
int nl80211_frame_cmd(Nl80211Bss* bss, unsigned freq, unsigned wait, const uint8_t* buf,
                      size_t buf_len, uint64_t* cookie_out, bool no_cck, bool no_ack,
                      bool offchanok, const uint16_t* csa_offs, size_t csa_offs_len);
// Sends a frame through the monitor interface or the frame command: 0 or negative.
int nl80211_send_frame(Nl80211Bss* bss, const uint8_t* data, size_t len, bool encrypt, bool noack,
                       unsigned freq, bool no_cck, bool offchanok, unsigned wait,
                       const uint16_t* csa_offs, size_t csa_offs_len);

// Takes a reference to the monitor interface (created with the first): 0 or -1.
int nl80211_create_monitor_interface(Nl80211Driver* drv);
// Drops one reference to the monitor interface (removed with the last).
void nl80211_remove_monitor_interface(Nl80211Driver* drv);
// The monitor interface's name for a BSS name: "mon-N" for "p2p-N", "mon.NAME" for others,
// cut to fit size.
void nl80211_monitor_name(const char* ifname, char* name, size_t size);
// Injects a frame on the monitor socket: 0 or -1.
int nl80211_monitor_send(Nl80211Driver* drv, const uint8_t* data, size_t len, bool encrypt,
                         bool noack);
// One packet of the monitor socket (radiotap and the frame) into its driver event; exposed
// for the tests and the fuzz target. Reports to the driver's owner.
void nl80211_monitor_packet(Nl80211Driver* drv, const uint8_t* packet, size_t length);
// The classic BPF program of the monitor socket, its jumps resolved: the number of
// instructions written into out (at most `room`), or 0 when it does not fit.
struct sock_filter;
size_t nl80211_monitor_filter(sock_filter* out, size_t room);

// A private text command to the radio's driver (the ioctl SIOCDEVPRIVATE + 1): the reply
// length (0 for most commands) or the ioctl's negative result.
int nl80211_priv_cmd(Nl80211Bss* bss, const char* cmd, char* buf, size_t buf_len);
// The process-wide count of failed private commands in a row (for the tests).
int nl80211_priv_failures();
void nl80211_priv_failures_reset();

// The hook of the settings written as text files: the prefix put before every path
// ("" by default; tests point it into a directory of their own).
void nl80211_sysctl_prefix_set(const char* prefix);

// The back-end's operations of the station and the records (for the operations record).
namespace nl80211_ops {
void* global_open(void* ctx);
void global_close(void* global);
void* iface_open_with_global(void* ctx, const char* ifname, void* global);
void* ap_iface_open(void* ctx, ApIfaceParams* params);
void iface_close(void* priv);
int query_bssid(void* priv, uint8_t* bssid);
int query_ssid(void* priv, uint8_t* ssid);
int apply_params(void* priv, const char* param);
int query_capabilities(void* priv, DriverCapa* capa);
unsigned int query_ifindex(void* priv);
const uint8_t* query_mac_addr(void* priv);
const char* radio_name_get(void* priv);
int status_text(void* priv, char* buf, size_t buf_len);
int mac_addr_set(void* priv, const uint8_t* addr);
void on_resume(void* priv);
HwMode* query_hw_modes(void* priv, uint16_t* num_modes, uint16_t* flags);
int scan_start(void* priv, ScanParams* params);
int sched_scan_start(void* priv, ScanParams* params);
int sched_scan_stop(void* priv);
int scan_abort(void* priv);
ScanResults* scan_results_fetch(void* priv);
int install_key(const char* ifname, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx,
                int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key,
                size_t key_len);
int key_seqnum_get(const char* ifname, void* priv, const uint8_t* addr, int idx, uint8_t* seq);
int send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code);
int start_association(void* priv, AssocParams* params);
int auth_send(void* priv, AuthParams* params);
int pmkid_add(void* priv, const uint8_t* bssid, const uint8_t* pmkid);
int pmkid_remove(void* priv, const uint8_t* bssid, const uint8_t* pmkid);
int pmkid_flush(void* priv);
int link_operstate_set(void* priv, int state);
int port_authorized_set(void* priv, int authorized);
int signal_threshold_watch(void* priv, int threshold, int hysteresis);
int signal_query(void* priv, SignalInfo* info);
int country_set(void* priv, const char* alpha2);
int country_get(void* priv, char* alpha2);
int ft_ies_update(void* priv, const uint8_t* md, const uint8_t* ies, size_t ies_len);
void rekey_offload_set(void* priv, const uint8_t* kek, size_t kek_len, const uint8_t* kck,
                       size_t kck_len, const uint8_t* replay_ctr);
int tx_ts_add(void* priv, uint8_t tsid, const uint8_t* addr, uint8_t user_prio,
              uint16_t admitted_time);
int tx_ts_del(void* priv, uint8_t tsid, const uint8_t* addr);
int wowlan_set(void* priv, const WowlanTriggers* triggers);
int virtual_iface_add(void* priv, IfaceKind kind, const char* ifname, const uint8_t* addr,
                      void* bss_ctx, void** drv_priv, char* force_ifname, uint8_t* if_addr,
                      const char* bridge, int use_existing, int setup_ap);
int virtual_iface_remove(void* priv, IfaceKind kind, const char* ifname);
int wds_sta_set(void* priv, const uint8_t* addr, int aid, int enable, const char* bridge_ifname,
                char* ifname_wds);

// Access point and stations.
int ap_configure(void* priv, ApParams* params);
int ap_acl_set(void* priv, MacAclParams* params);
int ap_stations_flush(void* priv);
int sta_stats_read(void* priv, StaStats* stats, const uint8_t* addr);
int ap_eapol_send(void* priv, const uint8_t* addr, const uint8_t* data, size_t data_len,
                  int encrypt, const uint8_t* own_addr, uint32_t flags);
int sta_deauth_send(void* priv, const uint8_t* own_addr, const uint8_t* addr, uint16_t reason);
int sta_disassoc_send(void* priv, const uint8_t* own_addr, const uint8_t* addr, uint16_t reason);
int sta_delete(void* priv, const uint8_t* addr);
int sta_add_or_update(void* priv, StaAddParams* params);
int sta_inactivity_get(void* priv, const uint8_t* addr);
int sta_stats_clear(void* priv, const uint8_t* addr);
int ap_channel_set(void* priv, FreqParams* freq);
int rts_threshold_set(void* priv, int rts);
int frag_threshold_set(void* priv, int frag);
int sta_flags_set(void* priv, const uint8_t* addr, unsigned int total_flags, unsigned int flags_or,
                  unsigned int flags_and);
int tx_queue_params_set(void* priv, int queue, int aifs, int cw_min, int cw_max, int burst_time);
int sta_vlan_set(void* priv, const uint8_t* addr, const char* ifname, int vlan_id);
int qos_map_set(void* priv, const uint8_t* qos_map, uint8_t qos_map_len);
void client_poll(void* priv, const uint8_t* own_addr, const uint8_t* addr, int qos);

// Frames and channels.
int mgmt_frame_send(void* priv, const uint8_t* data, size_t data_len, int noack, unsigned int freq,
                    const uint16_t* csa_offs, size_t csa_offs_len);
int raw_frame_send(void* priv, const uint8_t* data, size_t data_len, int encrypt);
int action_frame_send(void* priv, unsigned int freq, unsigned int wait, const uint8_t* dst,
                      const uint8_t* src, const uint8_t* bssid, const uint8_t* data,
                      size_t data_len, int no_cck);
void action_wait_cancel(void* priv);
int remain_on_channel_start(void* priv, unsigned int freq, unsigned int duration);
int remain_on_channel_cancel(void* priv);
int probe_req_reporting(void* priv, int report);
int ap_mode_leave(void* priv);
int p2p_client_leave(void* priv);
int ap_stop_beaconing(void* priv);
int channel_switch_start(void* priv, CsaSettings* settings);
int radar_cac_start(void* priv, FreqParams* freq);
int survey_get(void* priv, unsigned int freq);
int vendor_command(void* priv, unsigned int vendor_id, unsigned int subcmd, const uint8_t* data,
                   size_t data_len, ByteBuffer* reply);
int ext_capab_get(void* priv, IfaceKind kind, const uint8_t** ext_capa,
                  const uint8_t** ext_capa_mask, unsigned int* ext_capa_len);

// Wi-Fi Direct slots and private commands.
int noa_get(void* priv, uint8_t* buf, size_t buf_len);
int noa_set(void* priv, uint8_t count, int start, int duration);
int p2p_powersave_set(void* priv, int legacy_ps, int opp_ps, int ctwindow);
int ap_wps_ies_set(void* priv, const ByteBuffer* beacon, const ByteBuffer* proberesp,
                   const ByteBuffer* assocresp);

// Settings written as text files, and the bridge neighbour slots.
int data_frame_filters_set(void* priv, uint32_t filter_flags);
int bridge_port_attr_set(void* priv, int attr, unsigned int value);
int bridge_net_param_set(void* priv, int param, int value);
int bridge_ip_neigh_add(void* priv, uint8_t version, const uint8_t* ipaddr, int prefixlen,
                        const uint8_t* addr);
int bridge_ip_neigh_del(void* priv, uint8_t version, const uint8_t* ipaddr);
} // namespace nl80211_ops
