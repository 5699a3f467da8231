// The nl80211 back-end's small operations on the records: the BSSID and SSID queries, the
// parameter text, the capability copy, the index, address and radio name, the status text,
// setting the address and the resume notice, and how events reach the owner.
#include "wifi/drivers/nl80211/nl80211_internal.h"

#include "wifi/drivers/driver_report.h"
#include "wifi/drivers/link_ioctl.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Answers small queries about an interface and makes a few direct changes to it, working on the
// driver and BSS records that the rest of the back-end fills. The operations receive an opaque
// pointer, turn it into a Nl80211Bss and reach the shared Nl80211Driver through its drv member.
// The association flag gates the BSSID and SSID queries, and nl80211_mark_disconnected is what
// clears it here. The status text is assembled by a bounded writer that stops at the first piece
// which does not fit, so a short buffer yields a shorter but still terminated text.
void nl80211_report(void* ctx, DriverEvent event, DriverEventData* data) {
    driver_report(ctx, event, data);
}

bool nl80211_is_ap(int nlmode) {
    return nlmode == NL80211_IFTYPE_AP || nlmode == NL80211_IFTYPE_P2P_GO;
}

bool nl80211_is_p2p_go_or_client(int nlmode) {
    return nlmode == NL80211_IFTYPE_P2P_CLIENT || nlmode == NL80211_IFTYPE_P2P_GO;
}

// The old BSSID moves to prev_bssid only while associated. A second call in a row therefore keeps
// the remembered address instead of overwriting it with the zeros the first call left in bssid.
void nl80211_mark_disconnected(Nl80211Driver* drv) {
    if (drv->associated) memcpy(drv->prev_bssid, drv->bssid, 6);
    drv->associated = false;
    memset(drv->bssid, 0, 6);
}

namespace {

const char* scan_state_name(ScanState state) {
    static const char* const NAMES[] = {"NO_SCAN",         "SCAN_REQUESTED",    "SCAN_STARTED",
                                        "SCAN_COMPLETED",  "SCAN_ABORTED",      "SCHED_SCAN_STARTED",
                                        "SCHED_SCAN_STOPPED", "SCHED_SCAN_RESULTS"};
    int index = int(state);
    return index >= 0 && index < int(sizeof(NAMES) / sizeof(NAMES[0])) ? NAMES[index] : "??";
}

// A writer that takes whole pieces only: the first piece that does not fit ends the text.
class PieceWriter {
public:
    // The size must be at least 1, because a rejected piece still needs one byte for the
    // terminator; status_text returns early on an empty buffer to ensure this.
    PieceWriter(char* buffer, size_t size) : m_buffer(buffer), m_size(size) {}

    // Formats straight into the free tail of the buffer and advances m_used only when the whole
    // piece fitted. Once a piece has failed, later calls return false without writing, even if
    // their text would be short enough.
    __attribute__((format(printf, 2, 3))) bool put(const char* format, ...) {
        if (m_full) return false;
        size_t room = m_size - m_used;
        va_list arguments;
        va_start(arguments, format);
        int length = vsnprintf(m_buffer + m_used, room, format, arguments);
        va_end(arguments);
        // vsnprintf returns the length without the terminator, hence the >= test. With 10 bytes of
        // room a piece of 9 characters fits, while one of 10 would need 11 bytes and is refused.
        if (length < 0 || size_t(length) >= room) {
            // The truncated start of the refused piece is already in the buffer; putting the
            // terminator back at m_used cuts it off again.
            m_buffer[m_used] = '\0';
            m_full = true;
            return false;
        }
        m_used += size_t(length);
        return true;
    }
    size_t used() const { return m_used; }

private:
    char* m_buffer;
    size_t m_size;
    size_t m_used = 0;
    bool m_full = false;
};

// An unset flag becomes an empty string, so one format can hold a fixed row of %s and print lines
// for the set flags alone.
const char* flag_line(bool set, const char* line) {
    return set ? line : "";
}

// The && chain evaluates left to right and ends at the first put that fails, so lines are dropped
// from the end and none is left out in the middle.
void capa_lines(PieceWriter& out, const DriverCapa& capa) {
    out.put("capa.key_mgmt=0x%x\n", capa.key_mgmt.word()) &&
        out.put("capa.enc=0x%x\n", capa.enc.word()) &&
        out.put("capa.auth=0x%x\n", capa.auth.word()) &&
        out.put("capa.flags=0x%llx\n", static_cast<unsigned long long>(capa.flags.word())) &&
        out.put("capa.rrm_flags=0x%x\n", capa.rrm_flags.word()) &&
        out.put("capa.max_scan_ssids=%d\n", capa.max_scan_ssids) &&
        out.put("capa.max_sched_scan_ssids=%d\n", capa.max_sched_scan_ssids) &&
        out.put("capa.sched_scan_supported=%d\n", capa.sched_scan_supported) &&
        out.put("capa.max_match_sets=%d\n", capa.max_match_sets) &&
        out.put("capa.max_remain_on_chan=%u\n", capa.max_remain_on_chan) &&
        out.put("capa.max_stations=%u\n", capa.max_stations) &&
        out.put("capa.probe_resp_offloads=0x%x\n", capa.probe_resp_offloads.word()) &&
        out.put("capa.max_acl_mac_addrs=%u\n", capa.max_acl_mac_addrs) &&
        out.put("capa.num_multichan_concurrent=%u\n", capa.num_multichan_concurrent) &&
        out.put("capa.mac_addr_rand_sched_scan_supported=%d\n",
                (capa.capability_bits & CAPA_MAC_ADDR_RAND_SCHED_SCAN) ? 1 : 0) &&
        out.put("capa.mac_addr_rand_scan_supported=%d\n",
                (capa.capability_bits & CAPA_MAC_ADDR_RAND_SCAN) ? 1 : 0) &&
        out.put("capa.conc_capab=%u\n", capa.conc_capab) &&
        out.put("capa.max_conc_chan_2_4=%u\n", capa.max_conc_chan_2_4) &&
        out.put("capa.max_conc_chan_5_0=%u\n", capa.max_conc_chan_5_0) &&
        out.put("capa.max_sched_scan_plans=%u\n", uint32_t(capa.max_sched_scan_plans)) &&
        out.put("capa.max_sched_scan_plan_interval=%u\n",
                uint32_t(capa.max_sched_scan_plan_interval)) &&
        out.put("capa.max_sched_scan_plan_iterations=%u\n",
                uint32_t(capa.max_sched_scan_plan_iterations));
}

} // namespace

namespace nl80211_ops {

int query_bssid(void* priv, uint8_t* bssid) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!drv->associated) return -1;
    memcpy(bssid, drv->bssid, 6);
    return 0;
}

// Copies ssid_len bytes without adding a terminator and returns that count, so the caller's buffer
// must have room for the longest SSID and the text must be read by length.
int query_ssid(void* priv, uint8_t* ssid) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!drv->associated) return -1;
    memcpy(ssid, drv->ssid, drv->ssid_len);
    return int(drv->ssid_len);
}

// Options are found by substring search, so their order and separators do not matter. Each one
// only switches behaviour on: a text that lacks an option leaves an earlier setting as it was, and
// null changes nothing.
int apply_params(void* priv, const char* param) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!param) return 0;
    if (strstr(param, "use_p2p_group_interface=1"))
        drv->capa.flags |= DriverFlag::P2pConcurrent | DriverFlag::P2pMgmtAndNonP2p;
    if (strstr(param, "use_monitor=1")) drv->use_monitor = true;
    // Without the Sme flag, start_association takes the CONNECT path instead of ASSOCIATE, and
    // send_deauth sends DISCONNECT instead of DEAUTHENTICATE.
    if (strstr(param, "force_connect_cmd=1")) {
        drv->capa.flags = drv->capa.flags.without(DriverFlag::Sme);
        drv->force_connect_cmd = true;
    }
    if (strstr(param, "force_bss_selection=1")) drv->capa.flags |= DriverFlag::BssSelection;
    if (strstr(param, "no_offchannel_tx=1")) {
        drv->capa.flags = drv->capa.flags.without(DriverFlag::OffchannelTx);
        drv->use_roc_for_offchannel_tx = true;
    }
    return 0;
}

int query_capabilities(void* priv, DriverCapa* capa) {
    Nl80211Driver* drv = nl80211_bss_of(priv)->drv;
    if (!drv->has_capability) return -1;
    *capa = drv->capa;
    // The pointers are handed on, not the bytes behind them, so the result must not be used after
    // the driver record's arrays are gone. Both the values and the mask must be present, since one
    // has no meaning without the other.
    if (drv->extended_capa && drv->extended_capa_mask) {
        capa->extended_capa = drv->extended_capa;
        capa->extended_capa_mask = drv->extended_capa_mask;
        capa->extended_capa_len = drv->extended_capa_len;
    }
    return 0;
}

unsigned int query_ifindex(void* priv) {
    return unsigned(nl80211_bss_of(priv)->drv->ifindex);
}

// Gives an address in P2P device mode alone; in other modes the null tells the caller that there
// is none to take from here.
const uint8_t* query_mac_addr(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    return bss->drv->nlmode == NL80211_IFTYPE_P2P_DEVICE ? bss->addr : nullptr;
}

const char* radio_name_get(void* priv) {
    return nl80211_bss_of(priv)->drv->phyname;
}

// Returns the number of characters written without the terminator. When even the first block does
// not fit the result is 0; when a later one does not, it is the length of what fitted before.
int status_text(void* priv, char* buf, size_t buf_len) {
    if (!buf || buf_len == 0) return 0;
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    PieceWriter out(buf, buf_len);
    // The whole block is a single piece, so it appears completely or not at all.
    if (!out.put("ifindex=%d\nifname=%s\nbrname=%s\naddr=" MAC_FMT "\nfreq=%d\n%s%s%s%s%s",
                 bss->ifindex, bss->ifname, bss->brname, MAC_ARGS(bss->addr), bss->freq,
                 flag_line(bss->beacon_set, "beacon_set=1\n"),
                 flag_line(bss->added_if_into_bridge, "added_if_into_bridge=1\n"),
                 flag_line(bss->added_bridge, "added_bridge=1\n"),
                 flag_line(bss->in_deinit, "in_deinit=1\n"),
                 flag_line(bss->if_dynamic, "if_dynamic=1\n")))
        return 0;
    if (bss->wdev_id_set &&
        !out.put("wdev_id=%llu\n", static_cast<unsigned long long>(bss->wdev_id)))
        return int(out.used());
    if (!out.put("phyname=%s\nperm_addr=" MAC_FMT "\ndrv_ifindex=%d\noperstate=%d\n"
                 "scan_state=%s\nauth_bssid=" MAC_FMT "\nauth_attempt_bssid=" MAC_FMT
                 "\nbssid=" MAC_FMT "\nprev_bssid=" MAC_FMT "\nassociated=%d\n"
                 "assoc_freq=%u\nmonitor_sock=%d\nmonitor_ifidx=%d\nmonitor_refcount=%d\n"
                 "last_mgmt_freq=%u\neapol_tx_sock=%d\n%s%s%s%s%s%s%s%s%s%s%s%s%s",
                 drv->phyname, MAC_ARGS(drv->perm_addr), drv->ifindex, drv->operstate,
                 scan_state_name(drv->scan_state), MAC_ARGS(drv->auth_bssid),
                 MAC_ARGS(drv->auth_attempt_bssid), MAC_ARGS(drv->bssid),
                 MAC_ARGS(drv->prev_bssid), drv->associated ? 1 : 0, drv->assoc_freq,
                 drv->monitor_sock, drv->monitor_ifidx, drv->monitor_refcount,
                 drv->last_mgmt_freq, drv->eapol_tx_sock,
                 flag_line(drv->ignore_if_down_event, "ignore_if_down_event=1\n"),
                 flag_line(drv->scan_complete_events, "scan_complete_events=1\n"),
                 flag_line(drv->disabled_11b_rates, "disabled_11b_rates=1\n"),
                 flag_line(drv->pending_remain_on_chan, "pending_remain_on_chan=1\n"),
                 flag_line(drv->in_interface_list, "in_interface_list=1\n"),
                 flag_line(drv->device_ap_sme, "device_ap_sme=1\n"),
                 flag_line(drv->poll_command_supported, "poll_command_supported=1\n"),
                 flag_line(drv->data_tx_status, "data_tx_status=1\n"),
                 flag_line(drv->scan_for_auth, "scan_for_auth=1\n"),
                 flag_line(drv->retry_auth, "retry_auth=1\n"),
                 flag_line(drv->use_monitor, "use_monitor=1\n"),
                 flag_line(drv->ignore_next_local_disconnect, "ignore_next_local_disconnect=1\n"),
                 flag_line(drv->ignore_next_local_deauth, "ignore_next_local_deauth=1\n")))
        return int(out.used());
    // The result of the chain is not needed: used() already counts exactly the capability lines
    // that fitted.
    if (drv->has_capability) capa_lines(out, drv->capa);
    return int(out.used());
}

// Takes the interface down, changes the address and raises it again, as many drivers refuse a new
// address on a running interface. A null addr means going back to the permanent address.
int mac_addr_set(void* priv, const uint8_t* addr) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    Nl80211Driver* drv = bss->drv;
    int sock = drv->global->ioctl_sock;
    if (iface_set_up(sock, bss->ifname, false) != 0) return -1;
    const uint8_t* wanted = addr ? addr : drv->perm_addr;
    int result = iface_hwaddr_set(sock, bss->ifname, wanted) < 0 ? -1 : 0;
    if (result == 0) {
        // Set for a caller's address and cleared when the permanent one is restored. The flag and
        // bss->addr change only after success, so on failure they still describe the address in
        // use.
        drv->addr_changed = addr != nullptr;
        memcpy(bss->addr, wanted, 6);
    }
    // Runs after a failed change too, so that a refused address does not by itself leave the
    // interface down; the returned result is still that of the address change.
    iface_set_up(sock, bss->ifname, true);
    return result;
}

void on_resume(void* priv) {
    Nl80211Bss* bss = nl80211_bss_of(priv);
    nl80211_set_iface_up(bss, true);
    if (nl80211_is_p2p_go_or_client(bss->drv->nlmode))
        nl80211_disable_11b_rates(bss->drv, bss->drv->ifindex, true);
}

} // namespace nl80211_ops
