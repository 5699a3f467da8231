// The wrappers over the driver's operations.
#include "wifi/ap/drv/ap_drv.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstring>

namespace {


// The operation slot of the BSS's driver, or nullptr when the BSS has no driver record, no
// driver handle or the slot is empty.
template <typename Slot> Slot slot_of(const ApBss* bss, Slot DriverOps::*member) {
    // All three checks matter to the callers: once a wrapper holds a non-null slot it goes on to
    // read bss->drv_priv, bss->conf or bss->own_addr without testing bss again.
    if (!bss || !bss->driver || !bss->drv_priv) return nullptr;
    return bss->driver->*member;
}

} // namespace

// This reads the driver record directly and ignores drv_priv, so it also answers for a BSS whose
// driver handle is not set. A null BSS, driver or name counts as not "none" and gives 0.
int apdrv_is_none(const ApBss* bss) {
    return bss && bss->driver && bss->driver->name && strcmp(bss->driver->name, "none") == 0;
}

// A missing operation gives 0, the same answer as success, so a caller cannot tell from the result
// that a key was installed. The interface name is taken from bss->conf, which is read only once
// the operation is known to exist.
int apdrv_set_key(ApBss* bss, KeyAlg alg, const uint8_t* addr, int key_idx, int set_tx,
                  const uint8_t* seq, size_t seq_len, const uint8_t* key, size_t key_len) {
    auto op = slot_of(bss, &DriverOps::install_key);
    if (!op) return 0;
    return op(bss->conf->iface, bss->drv_priv, alg, addr, key_idx, set_tx, seq, seq_len, key,
              key_len);
}

// Without the operation the result is nullptr and neither num_modes nor flags is written, so the
// pointer must be tested before the outputs are used.
HwMode* apdrv_get_hw_modes(ApBss* bss, uint16_t* num_modes, uint16_t* flags) {
    auto op = slot_of(bss, &DriverOps::query_hw_modes);
    if (!op) return nullptr;
    return op(bss->drv_priv, num_modes, flags);
}

// A plain frame is the channel switch variant with a null offset list of length 0, so both kinds
// reach the driver through the same slot.
int apdrv_send_mlme(ApBss* bss, const uint8_t* frame, size_t length, int noack) {
    return apdrv_send_mlme_csa(bss, frame, length, noack, nullptr, 0);
}

int apdrv_send_mlme_csa(ApBss* bss, const uint8_t* frame, size_t length, int noack,
                        const uint16_t* csa_offs, size_t csa_offs_len) {
    auto op = slot_of(bss, &DriverOps::mgmt_frame_send);
    if (!op) return 0;
    return op(bss->drv_priv, frame, length, noack, 0, csa_offs, csa_offs_len);
}

int apdrv_set_country(ApBss* bss, const char* country) {
    auto op = slot_of(bss, &DriverOps::country_set);
    if (!op) return 0;
    // Exactly three bytes are copied and a terminator is added, so the argument needs three
    // readable bytes but no terminator of its own. "US" works because its own terminator is the
    // third byte: the driver gets 'U', 'S', 0, 0.
    char text[4] = {country[0], country[1], country[2], '\0'};
    return op(bss->drv_priv, text);
}

int apdrv_set_ap(ApBss* bss, ApParams* params) {
    auto op = slot_of(bss, &DriverOps::ap_configure);
    return op ? op(bss->drv_priv, params) : 0;
}

int apbss_acl_to_driver(ApBss* bss, MacAclParams* params) {
    auto op = slot_of(bss, &DriverOps::ap_acl_set);
    return op ? op(bss->drv_priv, params) : 0;
}

int apdrv_set_8021x(ApBss* bss, BssSecurityParams* params) {
    auto op = slot_of(bss, &DriverOps::ap_bss_params_set);
    return op ? op(bss->drv_priv, params) : 0;
}

// Unlike the plain wrappers this one reads bss->conf before any slot is looked up, so bss and its
// configuration must exist even when the driver lacks the operation. With enabled at 0 the driver
// gets only the interface name, and all other fields stay zero.
int apdrv_set_drv_8021x(ApBss* bss, int enabled) {
    const ApBssConfig* conf = bss->conf;
    BssSecurityParams params{};
    params.ifname = conf->iface;
    if (enabled) {
        params.enabled = 1;
        params.wpa = conf->wpa;
        params.ieee802_1x = conf->ieee802_1x;
        params.wpa_group = conf->wpa_group;
        params.wpa_key_mgmt = conf->wpa_key_mgmt;
        params.rsn_preauth = conf->rsn_preauth;
        bool wpa = conf->wpa.has(WpaProto::Wpa);
        bool rsn = conf->wpa.has(WpaProto::Rsn);
        // The pairwise set follows the enabled protocols: the union when both WPA and RSN are on,
        // otherwise the set of the one that is on. Ciphers configured for a disabled protocol are
        // therefore not passed on. With neither protocol on, the field keeps its zero from the
        // initializer.
        if (wpa && rsn)
            params.wpa_pairwise = conf->rsn_pairwise | conf->wpa_pairwise;
        else if (rsn)
            params.wpa_pairwise = conf->rsn_pairwise;
        else if (wpa)
            params.wpa_pairwise = conf->wpa_pairwise;
    }
    return apdrv_set_8021x(bss, &params);
}

int apdrv_set_privacy(ApBss* bss, int enabled) {
    auto op = slot_of(bss, &DriverOps::ap_privacy_set);
    return op ? op(bss->drv_priv, enabled) : 0;
}

// When the driver cannot report the number the result is 0 and seq is left as the caller filled
// it, so the caller should initialize seq first.
int apdrv_get_seqnum(ApBss* bss, const uint8_t* addr, int idx, uint8_t* seq) {
    auto op = slot_of(bss, &DriverOps::key_seqnum_get);
    return op ? op(bss->conf->iface, bss->drv_priv, addr, idx, seq) : 0;
}

int apdrv_send_eapol(ApBss* bss, const uint8_t* addr, const uint8_t* data, size_t length,
                     int encrypt, uint32_t flags) {
    auto op = slot_of(bss, &DriverOps::ap_eapol_send);
    return op ? op(bss->drv_priv, addr, data, length, encrypt, bss->own_addr, flags) : 0;
}

int apdrv_flush(ApBss* bss) {
    auto op = slot_of(bss, &DriverOps::ap_stations_flush);
    return op ? op(bss->drv_priv) : 0;
}

int apdrv_set_generic_elem(ApBss* bss, const uint8_t* elem, size_t length) {
    auto op = slot_of(bss, &DriverOps::ap_generic_elem_set);
    return op ? op(bss->drv_priv, elem, length) : 0;
}

// Here a missing operation is an error, not a silent success, because stats would otherwise be
// read without having been filled.
int apdrv_read_sta_data(ApBss* bss, StaStats* stats, const uint8_t* addr) {
    auto op = slot_of(bss, &DriverOps::sta_stats_read);
    return op ? op(bss->drv_priv, stats, addr) : -1;
}

int apdrv_sta_deauth(ApBss* bss, const uint8_t* addr, uint16_t reason) {
    auto op = slot_of(bss, &DriverOps::sta_deauth_send);
    return op ? op(bss->drv_priv, bss->own_addr, addr, reason) : 0;
}

int apdrv_sta_disassoc(ApBss* bss, const uint8_t* addr, uint16_t reason) {
    auto op = slot_of(bss, &DriverOps::sta_disassoc_send);
    return op ? op(bss->drv_priv, bss->own_addr, addr, reason) : 0;
}

int apdrv_sta_remove(ApBss* bss, const uint8_t* addr) {
    auto op = slot_of(bss, &DriverOps::sta_delete);
    return op ? op(bss->drv_priv, addr) : 0;
}

int apdrv_get_ssid(ApBss* bss, uint8_t* buffer, int size) {
    auto op = slot_of(bss, &DriverOps::ap_ssid_get);
    return op ? op(bss->drv_priv, buffer, size) : 0;
}

int apdrv_set_ssid(ApBss* bss, const uint8_t* ssid, int length) {
    auto op = slot_of(bss, &DriverOps::ap_ssid_set);
    return op ? op(bss->drv_priv, ssid, length) : 0;
}

int apdrv_set_countermeasures(ApBss* bss, int enabled) {
    auto op = slot_of(bss, &DriverOps::ap_countermeasures_set);
    return op ? op(bss->drv_priv, enabled) : 0;
}

// The station flags and the driver flags are separate bit sets, so each bit is translated by name.
// A station flag without a line here is dropped; STA_VHT_OPMODE_ENABLED, for one, travels in its
// own field of StaAddParams instead. A new driver flag needs a line here to reach both
// apdrv_sta_add and the flag updates.
uint32_t apdrv_sta_flags_to_driver(uint32_t sta_flags) {
    uint32_t flags = 0;
    if (sta_flags & STA_AUTHORIZED) flags |= DRV_STA_AUTHORIZED;
    if (sta_flags & STA_WMM) flags |= DRV_STA_WMM;
    if (sta_flags & STA_SHORT_PREAMBLE) flags |= DRV_STA_SHORT_PREAMBLE;
    if (sta_flags & STA_MFP) flags |= DRV_STA_MFP;
    if (sta_flags & STA_AUTH) flags |= DRV_STA_AUTHENTICATED;
    if (sta_flags & STA_ASSOC) flags |= DRV_STA_ASSOCIATED;
    return flags;
}

int apdrv_sta_add(ApBss* bss, const uint8_t* addr, uint16_t aid, uint16_t capability,
                  const uint8_t* supp_rates, size_t supp_rates_len, uint16_t listen_interval,
                  const uint8_t* ht_capab, const uint8_t* vht_capab, uint32_t sta_flags,
                  uint8_t qosinfo, uint8_t vht_opmode, int supp_p2p_ps, int set) {
    auto op = slot_of(bss, &DriverOps::sta_add_or_update);
    if (!op) return 0;
    // The value initialization zeroes any field not assigned below. The address, rates and
    // capability pointers are stored as they are, so the caller's buffers must stay valid for the
    // whole driver call.
    StaAddParams params{};
    params.addr = addr;
    params.aid = aid;
    params.capability = capability;
    params.supp_rates = supp_rates;
    params.supp_rates_len = supp_rates_len;
    params.listen_interval = listen_interval;
    params.ht_capabilities = ht_capab;
    params.vht_capabilities = vht_capab;
    // The flag tells the driver whether vht_opmode carries a value, since 0 in vht_opmode alone
    // could not show that it is absent.
    params.vht_opmode_enabled = (sta_flags & STA_VHT_OPMODE_ENABLED) ? 1 : 0;
    params.vht_opmode = vht_opmode;
    params.flags = apdrv_sta_flags_to_driver(sta_flags);
    params.qosinfo = qosinfo;
    params.support_p2p_ps = supp_p2p_ps;
    params.set = set;
    return op(bss->drv_priv, &params);
}

int apdrv_get_inact_sec(ApBss* bss, const uint8_t* addr) {
    auto op = slot_of(bss, &DriverOps::sta_inactivity_get);
    return op ? op(bss->drv_priv, addr) : -1;
}

int apdrv_set_freq(ApBss* bss, HwModeType mode, int freq, int channel, int ht_enabled,
                   int vht_enabled, int sec_channel_offset, int vht_oper_chwidth,
                   int center_segment0, int center_segment1) {
    auto op = slot_of(bss, &DriverOps::ap_channel_set);
    if (!op) return 0;
    // The VHT capabilities come from the current hardware mode. Without an interface or a selected
    // mode they count as 0.
    HwMode* current = bss->iface ? bss->iface->current_mode : nullptr;
    FreqParams params;
    // The channel description is built first, and a combination the helper rejects returns -1
    // without reaching the driver. Since the slot is tested earlier, a driver without the
    // operation gives 0 even for such a combination.
    if (ieee80211_freq_params_set(&params, mode, freq, channel, ht_enabled, vht_enabled,
                                  sec_channel_offset, vht_oper_chwidth, center_segment0,
                                  center_segment1, current ? current->vht_capab : 0) < 0)
        return -1;
    return op(bss->drv_priv, &params);
}

int apdrv_set_rts(ApBss* bss, int rts) {
    auto op = slot_of(bss, &DriverOps::rts_threshold_set);
    return op ? op(bss->drv_priv, rts) : 0;
}

int apdrv_set_frag(ApBss* bss, int frag) {
    auto op = slot_of(bss, &DriverOps::frag_threshold_set);
    return op ? op(bss->drv_priv, frag) : 0;
}

// The driver gets the complete flags in total_flags and the change as two masks: flags_or holds
// the bits to set and flags_and the bits to keep. A bit that is 0 in flags_or and 1 in flags_and
// stays as it is.
int apdrv_sta_set_flags(ApBss* bss, const uint8_t* addr, uint32_t total_flags, uint32_t flags_or,
                        uint32_t flags_and) {
    auto op = slot_of(bss, &DriverOps::sta_flags_set);
    return op ? op(bss->drv_priv, addr, total_flags, flags_or, flags_and) : 0;
}

int apdrv_set_tx_queue(ApBss* bss, int queue, int aifs, int cw_min, int cw_max, int burst_time) {
    auto op = slot_of(bss, &DriverOps::tx_queue_params_set);
    return op ? op(bss->drv_priv, queue, aifs, cw_min, cw_max, burst_time) : 0;
}

// On a missing operation the result is -1 and drv_priv, force_ifname and if_addr are not written,
// so the caller must not use them after a failure.
int apdrv_if_add(ApBss* bss, IfaceKind kind, const char* ifname, const uint8_t* addr,
                 void* bss_ctx, void** drv_priv, char* force_ifname, uint8_t* if_addr,
                 const char* bridge, int use_existing) {
    auto op = slot_of(bss, &DriverOps::virtual_iface_add);
    if (!op) return -1;
    return op(bss->drv_priv, kind, ifname, addr, bss_ctx, drv_priv, force_ifname, if_addr, bridge,
              use_existing, 1);
}

int apdrv_if_remove(ApBss* bss, IfaceKind kind, const char* ifname) {
    auto op = slot_of(bss, &DriverOps::virtual_iface_remove);
    return op ? op(bss->drv_priv, kind, ifname) : -1;
}

int apdrv_commit(ApBss* bss) {
    auto op = slot_of(bss, &DriverOps::ap_commit);
    return op ? op(bss->drv_priv) : 0;
}

// Three null buffers go through the same slot that apdrv_push_extra_ies fills, which replaces the
// beacon, probe response and association response elements with nothing.
int apdrv_clear_extra_ies(ApBss* bss) {
    auto op = slot_of(bss, &DriverOps::ap_wps_ies_set);
    return op ? op(bss->drv_priv, nullptr, nullptr, nullptr) : 0;
}

int apdrv_push_extra_ies(ApBss* bss) {
    auto op = slot_of(bss, &DriverOps::ap_wps_ies_set);
    if (!op) return 0;
    ByteBuffer* beacon = nullptr;
    ByteBuffer* proberesp = nullptr;
    ByteBuffer* assocresp = nullptr;
    // The elements are built only after the slot is found, so a driver without the operation costs
    // no allocation. A failed build returns -1 and leaves the driver's present elements alone.
    if (apdrv_extra_ies_build(bss, &beacon, &proberesp, &assocresp) < 0) return -1;
    // The result is kept in a variable because the buffers must be freed whether or not the driver
    // accepted them. They live only until the call returns, so the driver may not keep the
    // pointers.
    int result = op(bss->drv_priv, beacon, proberesp, assocresp);
    apdrv_extra_ies_free(beacon, proberesp, assocresp);
    return result;
}

int apdrv_set_wds_sta(ApBss* bss, const uint8_t* addr, int aid, int enable, char* ifname_wds) {
    auto op = slot_of(bss, &DriverOps::wds_sta_set);
    if (!op) return -1;
    const ApBssConfig* conf = bss->conf;
    // The bridge set for WDS stations wins over the general bridge of the BSS. An empty name
    // counts as unset, and with both empty the driver gets nullptr, not an empty string.
    const char* bridge = conf->wds_bridge[0] ? conf->wds_bridge
                         : conf->bridge[0]   ? conf->bridge
                                             : nullptr;
    return op(bss->drv_priv, addr, aid, enable, bridge, ifname_wds);
}

int apdrv_send_action(ApBss* bss, unsigned int freq, unsigned int wait, const uint8_t* dst,
                      const uint8_t* data, size_t length) {
    auto op = slot_of(bss, &DriverOps::action_frame_send);
    if (!op) return 0;
    // The array is static so that the pointer given to the driver refers to storage that outlives
    // this call.
    static constexpr uint8_t WILDCARD_BSSID[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t* bssid = bss->own_addr;
    // The length is tested first because data[0], the action category, does not exist in an empty
    // body. Group addressed frames skip the station lookup and keep the BSS's own address as
    // BSSID.
    if (length > 0 && data[0] == WLAN_ACTION_PUBLIC && !ap_addr_is_group(dst)) {
        // Public Action to a station outside the BSS uses the wildcard BSSID.
        ApStation* sta = apsta_find(bss, dst);
        // A station record alone is not enough: one that has authenticated but not associated is
        // still outside the BSS. The source address stays own_addr in either case; only the BSSID
        // changes.
        if (!sta || !(sta->flags & STA_ASSOC)) bssid = WILDCARD_BSSID;
    }
    return op(bss->drv_priv, freq, wait, dst, bss->own_addr, bssid, data, length, 0);
}

int apdrv_send_raw(ApBss* bss, const uint8_t* frame, size_t length, int encrypt) {
    auto op = slot_of(bss, &DriverOps::raw_frame_send);
    return op ? op(bss->drv_priv, frame, length, encrypt) : -1;
}

int apdrv_set_noa(ApBss* bss, uint8_t count, int start, int duration) {
    auto op = slot_of(bss, &DriverOps::noa_set);
    return op ? op(bss->drv_priv, count, start, duration) : -1;
}

const char* apdrv_radio_name(ApBss* bss) {
    auto op = slot_of(bss, &DriverOps::radio_name_get);
    return op ? op(bss->drv_priv) : nullptr;
}

// There is no result, so a caller cannot learn whether the bridge entry was removed.
void apdrv_br_delete_ip_neigh(ApBss* bss, uint32_t ipaddr) {
    auto op = slot_of(bss, &DriverOps::bridge_ip_neigh_del);
    if (!op) return;
    uint8_t address[4];
    // The four bytes are copied in the order they have in memory, with no swap, so an address held
    // in network order reaches the driver in network order. The 4 in the call below is the address
    // length.
    memcpy(address, &ipaddr, 4);
    op(bss->drv_priv, 4, address);
}

int apdrv_set_authmode(ApBss* bss, uint32_t auth_algs) {
    auto op = slot_of(bss, &DriverOps::auth_mode_set);
    return op ? op(bss->drv_priv, int(auth_algs)) : 0;
}

void apdrv_poll_client(ApBss* bss, const uint8_t* addr, int qos) {
    auto op = slot_of(bss, &DriverOps::client_poll);
    if (op) op(bss->drv_priv, bss->own_addr, addr, qos);
}

// A missing operation gives -95 here and not 0, so the caller does not wait for a channel switch
// that was never started.
int apdrv_switch_channel(ApBss* bss, CsaSettings* settings) {
    auto op = slot_of(bss, &DriverOps::channel_switch_start);
    return op ? op(bss->drv_priv, settings) : -95;
}

int apdrv_start_dfs_cac(ApInterface* iface, HwModeType mode, int freq, int channel,
                        int ht_enabled, int vht_enabled, int sec_channel_offset,
                        int vht_oper_chwidth, int center_segment0, int center_segment1) {
    // The check runs on the first BSS of the interface. With no BSS the pointer is null, slot_of
    // turns that into a null slot, and the result is 0.
    ApBss* bss = iface->num_bss ? iface->bss[0] : nullptr;
    auto op = slot_of(bss, &DriverOps::radar_cac_start);
    if (!op) return 0;
    // This test comes after the slot test, so a driver without the operation gives 0 even when
    // ieee80211h is off. With the operation present, ieee80211h is a precondition and its absence
    // gives -1.
    if (!iface->conf->ieee80211h) return -1;
    FreqParams params;
    if (ieee80211_freq_params_set(&params, mode, freq, channel, ht_enabled, vht_enabled,
                                  sec_channel_offset, vht_oper_chwidth, center_segment0,
                                  center_segment1,
                                  iface->current_mode ? iface->current_mode->vht_capab : 0) < 0)
        return -1;
    int result = op(bss->drv_priv, &params);
    // The running flag and the start time are recorded only when the driver accepted the request.
    // A refused start leaves the interface state untouched.
    if (result == 0) {
        iface->flags |= AP_IFACE_CAC_RUNNING;
        os_clock_now(&iface->dfs_cac_start);
    }
    return result;
}

int apdrv_get_survey(ApBss* bss, unsigned int freq) {
    auto op = slot_of(bss, &DriverOps::survey_get);
    return op ? op(bss->drv_priv, freq) : -1;
}

int apdrv_set_operstate(ApBss* bss, int state) {
    auto op = slot_of(bss, &DriverOps::link_operstate_set);
    return op ? op(bss->drv_priv, state) : 0;
}

int apdrv_set_sta_flags(ApBss* bss, ApStation* sta) {
    const ApBssConfig* conf = bss->conf;
    uint32_t total = apdrv_sta_flags_to_driver(sta->flags);
    uint32_t mask = DRV_STA_SHORT_PREAMBLE | DRV_STA_WMM | DRV_STA_MFP;
    bool open_network = !conf->ieee802_1x && !apconf_wpa_on(conf);
    // The authorized bit joins the mask only for an open network or a station that used FT
    // authentication, and only if it is already authorized. In all other cases the bit is left as
    // the driver has it, and apdrv_set_authorized is the way to change it.
    if ((open_network || sta->auth_alg == WLAN_AUTH_FT) && (sta->flags & STA_AUTHORIZED))
        mask |= DRV_STA_AUTHORIZED;
    // Inside the mask the driver's bits become those of total; outside it nothing changes. With
    // mask 0110 and total 0010, flags_or is 0010 and flags_and is 1011 in the low four bits, so
    // one bit is set, one is cleared and the other two are kept.
    return apdrv_sta_set_flags(bss, sta->addr, total, total & mask, total | ~mask);
}

// Only the authorized bit is changed, by setting it with an all-ones keep mask or by clearing it
// alone. The total comes from sta->flags and not from the argument, so a caller that wants both to
// agree updates the station's flags first.
int apdrv_set_authorized(ApBss* bss, ApStation* sta, int authorized) {
    uint32_t total = apdrv_sta_flags_to_driver(sta->flags);
    if (authorized) return apdrv_sta_set_flags(bss, sta->addr, total, DRV_STA_AUTHORIZED, ~0u);
    return apdrv_sta_set_flags(bss, sta->addr, total, 0, ~DRV_STA_AUTHORIZED);
}
