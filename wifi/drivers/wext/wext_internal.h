// The wireless-extensions back-end's record and the services its files share: the scan
// request and the reading of the kernel's scan stream, and the wireless events carried in
// link messages. Nothing outside wifi/drivers/wext/ (and its tests) includes this header.
#pragma once

#include "wifi/drivers/driver_records.h"

#include <cstddef>
#include <cstdint>
#include <net/if.h> // first: the kernel header below then leaves the interface records to it

#include <linux/wireless.h>

struct AssocParams;
struct RfkillWatch;
struct RtnlListener;
struct ifinfomsg;
struct ScanParams;
enum class KeyAlg : int;

constexpr size_t WEXT_SSID_MAX = 32;
constexpr int WEXT_SCAN_TIMEOUT_FIRST = 10; // seconds, until the kernel reported a scan end
constexpr int WEXT_SCAN_TIMEOUT = 30;

// One opened interface.
struct WextDriver {
    void* ctx = nullptr; // the owner, passed back with every driver event
    int ioctl_sock = -1;
    char ifname[IFNAMSIZ + 1] = {};
    int ifindex = 0;
    int ifindex2 = 0; // the secondary interface, 0 for none
    RtnlListener* rtnl = nullptr;
    RfkillWatch* rfkill = nullptr;
    int operstate = 0; // the last one asked for: 1 up, 0 dormant
    char phyname[32] = {};
    bool if_removed = false;
    bool if_disabled = false;
    uint8_t* assoc_req_ies = nullptr;
    size_t assoc_req_ies_len = 0;
    uint8_t* assoc_resp_ies = nullptr;
    size_t assoc_resp_ies_len = 0;
    int we_version = 0; // the kernel's wireless-extension version
    bool scan_complete_seen = false;
    int max_level = 0; // the kernel's maximum quality level
    DriverCapa capa{};
    bool capa_known = false;
    bool use_crypt = false;         // the last association's encryption flag
    bool auth_alg_fallback = false; // the kernel took no authentication algorithm
    bool cfg80211 = false;          // the interface has a phy80211 entry
};

// Fills the request's interface name: the record is then ready for its data.
void wext_request_init(const WextDriver* drv, iwreq* record);

// Starts a scan for the first SSID of the request (none: all): 0, or -1 for an SSID longer
// than 32 bytes (nothing sent, no timeout) or a refused request (the timeout is armed).
int wext_scan_start(WextDriver* drv, const ScanParams* params);

// The scan timeout's handler: SCAN_RESULTS without data.
void wext_scan_timeout(void* drv, void* ctx);

// The kernel's scan stream read into results; nullptr when memory is short.
ScanResults* wext_scan_parse(const uint8_t* stream, size_t length, int we_version, int max_level);

// Fetches and reads the kernel's scan results (the buffer doubled on E2BIG up to 65535 bytes).
ScanResults* wext_scan_results_fetch(WextDriver* drv);

// The wireless events of one IFLA_WIRELESS attribute, each reported to the owner.
void wext_wireless_events(WextDriver* drv, const uint8_t* data, size_t length);

// One SIOCSIWAUTH parameter: 0 or the negative errno.
int wext_set_auth_param(WextDriver* drv, int index, uint32_t value);

// Leaves the network: in managed mode an all-zero BSSID, then an empty SSID with cfg80211 or
// 32 random bytes without (which makes the driver leave). 0 or -1.
int wext_disconnect(WextDriver* drv);

// The association sequence: every step runs, the result is -1 when any failed.
int wext_associate(WextDriver* drv, const AssocParams* params);

// Installs a key through SIOCSIWENCODEEXT, falling back to SIOCSIWENCODE for none and WEP:
// 0, -2 when the kernel has no such request, -1 otherwise.
int wext_install_key(WextDriver* drv, KeyAlg alg, const uint8_t* addr, int key_idx, int set_tx,
                     const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len);

// Finishes an interface's set-up (at open, and when its name comes back): 0 or -1.
int wext_finish_setup(WextDriver* drv);

// The link handlers of the route-netlink listener (ctx: the driver).
void wext_new_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length);
void wext_del_link(void* ctx, const ifinfomsg* link, const uint8_t* attributes, size_t length);

// Frees the kept association elements.
void wext_assoc_ies_free(WextDriver* drv);

// The back-end's operations (for the operations record).
namespace wext_ops {
int query_bssid(void* priv, uint8_t* bssid);
int query_ssid(void* priv, uint8_t* ssid);
int install_key(const char* ifname, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx,
                int set_tx, const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len);
void* iface_open(void* ctx, const char* ifname);
void iface_close(void* priv);
int tkip_countermeasures(void* priv, int enabled);
int send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code);
int start_association(void* priv, AssocParams* params);
int pmkid_add(void* priv, const uint8_t* bssid, const uint8_t* pmkid);
int pmkid_remove(void* priv, const uint8_t* bssid, const uint8_t* pmkid);
int pmkid_flush(void* priv);
int query_capabilities(void* priv, DriverCapa* capa);
int link_operstate_set(void* priv, int state);
ScanResults* scan_results_fetch(void* priv);
int scan_start(void* priv, ScanParams* params);
const char* radio_name_get(void* priv);
int signal_query(void* priv, SignalInfo* info);
int status_text(void* priv, char* buf, size_t buf_len);
} // namespace wext_ops
