// The wext back-end's small operations: the current BSSID and SSID, the key, PMKSA and
// countermeasure requests, deauthentication, the capabilities, the operational state, the
// signal and the status text; and the slots that hand over to the association and scan code.
#include "wifi/drivers/wext/wext_internal.h"

#include "board/wext_io.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/drivers/rtnl_listener.h"

#include <cstdio>
#include <cstring>

namespace {


// Operations receive the driver as an opaque pointer and cast it back with drv_of. Those that talk
// to the kernel fill an iwreq prepared by wext_request_init, point it at a structure on their own
// stack where the request carries one, and send it on the driver's ioctl_sock, turning a non-zero
// answer into -1. Others forward to the key, association and scan functions, or work from fields
// of the driver.
WextDriver* drv_of(void* priv) {
    return static_cast<WextDriver*>(priv);
}

// A null bssid or pmkid leaves its field zero, which is how a flush is sent.
int pmksa(WextDriver* drv, uint32_t cmd, const uint8_t* bssid, const uint8_t* pmkid) {
    iw_pmksa request{};
    request.cmd = cmd;
    request.bssid.sa_family = 1;
    if (bssid) memcpy(request.bssid.sa_data, bssid, 6);
    if (pmkid) memcpy(request.pmkid, pmkid, IW_PMKID_LEN);
    iwreq record;
    wext_request_init(drv, &record);
    record.u.data.pointer = &request;
    record.u.data.length = sizeof request;
    return board::wext_ioctl(drv->ioctl_sock, SIOCSIWPMKSA, &record) == 0 ? 0 : -1;
}

} // namespace

namespace wext_ops {

int query_bssid(void* priv, uint8_t* bssid) {
    WextDriver* drv = drv_of(priv);
    iwreq record;
    wext_request_init(drv, &record);
    if (board::wext_ioctl(drv->ioctl_sock, SIOCGIWAP, &record) != 0) return -1;
    memcpy(bssid, record.u.ap_addr.sa_data, 6);
    return 0;
}

int query_ssid(void* priv, uint8_t* ssid) {
    WextDriver* drv = drv_of(priv);
    uint8_t buffer[WEXT_SSID_MAX] = {};
    iwreq record;
    wext_request_init(drv, &record);
    record.u.essid.pointer = buffer;
    record.u.essid.length = sizeof buffer;
    if (board::wext_ioctl(drv->ioctl_sock, SIOCGIWESSID, &record) != 0) return -1;
    // The length written back by the ioctl is clamped before it serves as an index and as a copy
    // size.
    size_t length = record.u.essid.length > WEXT_SSID_MAX ? WEXT_SSID_MAX : record.u.essid.length;
    // Kernels of version 20 or less count a terminator.
    if (length && drv->we_version <= 20 && buffer[length - 1] == 0) --length;
    // No terminator is written: the caller needs room for WEXT_SSID_MAX bytes and must use the
    // returned length. On version 20, "printer" with its terminator is read as 8 bytes and
    // returned as 7.
    memcpy(ssid, buffer, length);
    return int(length);
}

int install_key(const char*, void* priv, KeyAlg alg, const uint8_t* addr, int key_idx, int set_tx,
                const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len) {
    return wext_install_key(drv_of(priv), alg, addr, key_idx, set_tx, seq, seq_len, key, key_len);
}

int tkip_countermeasures(void* priv, int enabled) {
    return wext_set_auth_param(drv_of(priv), IW_AUTH_TKIP_COUNTERMEASURES, enabled ? 1 : 0) == 0
               ? 0
               : -1;
}

int send_deauth(void* priv, const uint8_t* addr, uint16_t reason_code) {
    WextDriver* drv = drv_of(priv);
    iw_mlme mlme{};
    mlme.cmd = IW_MLME_DEAUTH;
    mlme.reason_code = reason_code;
    mlme.addr.sa_family = 1;
    memcpy(mlme.addr.sa_data, addr, 6);
    iwreq record;
    wext_request_init(drv, &record);
    record.u.data.pointer = &mlme;
    record.u.data.length = sizeof mlme;
    // The result is kept before the disconnect, which runs even when the request was refused and
    // does not change what the caller gets.
    const int result = board::wext_ioctl(drv->ioctl_sock, SIOCSIWMLME, &record) == 0 ? 0 : -1;
    wext_disconnect(drv);
    return result;
}

int start_association(void* priv, AssocParams* params) {
    return wext_associate(drv_of(priv), params);
}

int pmkid_add(void* priv, const uint8_t* bssid, const uint8_t* pmkid) {
    return pmksa(drv_of(priv), IW_PMKSA_ADD, bssid, pmkid);
}

int pmkid_remove(void* priv, const uint8_t* bssid, const uint8_t* pmkid) {
    return pmksa(drv_of(priv), IW_PMKSA_REMOVE, bssid, pmkid);
}

int pmkid_flush(void* priv) {
    return pmksa(drv_of(priv), IW_PMKSA_FLUSH, nullptr, nullptr);
}

// Until capa_known is set this returns -1 and leaves *capa untouched.
int query_capabilities(void* priv, DriverCapa* capa) {
    WextDriver* drv = drv_of(priv);
    if (!drv->capa_known) return -1;
    *capa = drv->capa;
    return 0;
}

// The requested state is stored first, so it stays in the driver even if the netlink request
// fails.
int link_operstate_set(void* priv, int state) {
    WextDriver* drv = drv_of(priv);
    drv->operstate = state;
    return rtnl_link_set_state(drv->rtnl, drv->ifindex, -1, state ? OPER_UP : OPER_DORMANT);
}

ScanResults* scan_results_fetch(void* priv) {
    return wext_scan_results_fetch(drv_of(priv));
}

int scan_start(void* priv, ScanParams* params) {
    return wext_scan_start(drv_of(priv), params);
}

const char* radio_name_get(void* priv) {
    return drv_of(priv)->phyname;
}

int signal_query(void* priv, SignalInfo* info) {
    WextDriver* drv = drv_of(priv);
    memset(info, 0, sizeof *info);
    // These out-of-range values are set before the ioctl, so a caller that gets -1 still finds
    // defined fields that cannot pass for a real reading.
    info->current_signal = -9999;
    info->current_noise = 9999;
    info->chanwidth = CHAN_WIDTH_UNKNOWN;
    iw_statistics stats{};
    iwreq record;
    wext_request_init(drv, &record);
    record.u.data.pointer = &stats;
    record.u.data.length = sizeof stats;
    record.u.data.flags = 1; // clear the updated flags
    if (board::wext_ioctl(drv->ioctl_sock, SIOCGIWSTATS, &record) != 0) return -1;
    info->current_signal = stats.qual.level;
    info->current_noise = stats.qual.noise;
    // Level and noise arrive as unsigned bytes. When they are flagged as dBm, subtracting 256
    // restores the sign: 200 becomes -56 and 161 becomes -95.
    if (stats.qual.updated & IW_QUAL_DBM) {
        info->current_signal -= 256;
        info->current_noise -= 256;
    }
    return 0;
}

int status_text(void* priv, char* buf, size_t buf_len) {
    WextDriver* drv = drv_of(priv);
    uint8_t addr[6];
    if (iface_hwaddr_get(drv->ioctl_sock, drv->ifname, addr) < 0) return -1;
    const int length =
        snprintf(buf, buf_len, "ifindex=%d\nifname=%s\naddr=%02x:%02x:%02x:%02x:%02x:%02x\n",
                 drv->ifindex, drv->ifname, addr[0], addr[1], addr[2], addr[3], addr[4], addr[5]);
    // snprintf returns the length without the terminator, so a length equal to buf_len is already
    // cut short. Truncated text counts as 0 bytes, not as an error.
    if (length < 0 || size_t(length) >= buf_len) return 0;
    return length;
}

} // namespace wext_ops
