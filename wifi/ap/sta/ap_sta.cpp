// The station table: adding, finding and freeing stations, the authorized transition and
// the flag names.
#include "wifi/ap/sta/ap_sta.h"

#include "wifi/ap/ap_p2p_hooks.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Keeps the stations of a BSS in two chains at once: a hash by the last address octet for lookup,
// and a list, newest first, for walking and for choosing which station gives way. apsta_add links
// a station into both, evicting an idle one when the table is full, and apsta_free takes it out of
// both, out of the driver, the radio's counters and the timers before its memory goes. The
// authorized flag changes through apsta_set_authorized, which announces each real change once, so
// callers can repeat a request without repeating the event.
void hash_remove(ApBss* bss, ApStation* sta) {
    ApStation** link = &bss->sta_hash[sta->addr[5]];
    while (*link && *link != sta)
        link = &(*link)->hnext;
    if (*link) *link = sta->hnext;
}

void list_remove(ApBss* bss, ApStation* sta) {
    // Walks the address of the link rather than the station, so the head needs no special case. A
    // station that is not in the list leaves it unchanged.
    ApStation** link = &bss->sta_list;
    while (*link && *link != sta)
        link = &(*link)->next;
    if (*link) *link = sta->next;
}

void aid_free(ApBss* bss, ApStation* sta) {
    // 0 means no AID was assigned; it would give index -1.
    if (sta->aid == 0 || sta->aid > AP_MAX_NUM_STA) return;
    int index = sta->aid - 1;
    // AID n owns bit n - 1: AID 1 is bit 0 of word 0, and AID 33 is index 32, bit 0 of word 1.
    bss->sta_aid[index / 32] &= ~(1u << (index % 32));
}

bool iface_is_11g(const ApInterface* iface) {
    return iface->current_mode && iface->current_mode->mode == HwModeType::Ieee80211g;
}

// Takes the station off the radio's counters: true when the Beacons must change.
bool uncount(ApBss* bss, ApStation* sta) {
    ApInterface* iface = bss->iface;
    bool update = false;
    // Clearing the station's bit along with the decrement keeps it from being taken off twice. The
    // result is true only when this station was the last one counted: 2 to 1 gives false, 1 to 0
    // gives true.
    auto drop = [&](uint8_t bit, int* counter) {
        if (!(sta->counted & bit)) return false;
        sta->counted &= uint8_t(~bit);
        if (*counter > 0) --*counter;
        return *counter == 0;
    };
    if (drop(STA_COUNTED_NONERP, &iface->num_sta_non_erp)) update = true;
    // drop() stands left of && because it must run on every radio; on one that is not 802.11g only
    // the Beacon update is left out.
    if (drop(STA_COUNTED_NO_SHORT_SLOT, &iface->num_sta_no_short_slot_time) && iface_is_11g(iface))
        update = true;
    if (drop(STA_COUNTED_NO_SHORT_PREAMBLE, &iface->num_sta_no_short_preamble) && iface_is_11g(iface))
        update = true;
    drop(STA_COUNTED_HT_NO_GF, &iface->num_sta_ht_no_gf);
    drop(STA_COUNTED_NO_HT, &iface->num_sta_no_ht);
    drop(STA_COUNTED_HT_20MHZ, &iface->num_sta_ht_20mhz);
    // This counter belongs to the BSS, not the radio, and the hook runs only when the last such
    // station leaves.
    if (sta->counted & STA_COUNTED_NO_P2P) {
        sta->counted &= uint8_t(~STA_COUNTED_NO_P2P);
        if (bss->num_sta_no_p2p > 0 && --bss->num_sta_no_p2p == 0) ap_p2p().legacy_sta_left(bss);
    }
    return update;
}

// The station that gives up its place in a full table: of those neither associated nor
// answered for an association, one whose radio never acknowledged an answer to its
// authentication (a made-up address has no radio) before one whose radio did; the one added
// longest ago (the list is newest first) of either kind. nullptr when every station is
// associated.
ApStation* place_to_take(ApBss* bss) {
    ApStation* unacknowledged = nullptr;
    ApStation* acknowledged = nullptr;
    for (ApStation* sta = bss->sta_list; sta; sta = sta->next) {
        // A station whose association response awaits its status is protected like an associated
        // one.
        if (sta->flags & (STA_ASSOC | STA_ASSOC_REQ_OK)) continue;
        // Later hits overwrite earlier ones, so after a walk from newest to oldest each pointer
        // holds the oldest of its kind.
        if (sta->more_flags & STA_AUTH_ACKED)
            acknowledged = sta;
        else
            unacknowledged = sta;
    }
    return unacknowledged ? unacknowledged : acknowledged;
}

} // namespace

ApStation* apsta_find(ApBss* bss, const uint8_t* addr) {
    // Addresses that end in the same octet share a chain, so the full six octets are compared:
    // 02:11:22:33:44:01 and any other address ending in 01 both hang off entry 1.
    for (ApStation* sta = bss->sta_hash[addr[5]]; sta; sta = sta->hnext)
        if (memcmp(sta->addr, addr, 6) == 0) return sta;
    return nullptr;
}

// Returns the existing entry unchanged for a known address, so a repeated call neither resets the
// station nor counts it twice. nullptr means that the table is full of stations that may not be
// evicted, or that memory ran out.
ApStation* apsta_add(ApBss* bss, const uint8_t* addr) {
    if (ApStation* existing = apsta_find(bss, addr)) return existing;
    if (bss->num_sta >= bss->conf->max_num_sta) {
        ApStation* idle = place_to_take(bss);
        // Also taken with max_num_sta 0: the list is empty, so there is nobody to evict.
        if (!idle) return nullptr;
        ap_event_log(bss, idle->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                     "deauthenticated to make room for a new station");
        // A Deauthentication goes to a radio that answered; for an address no radio answered
        // for it would be air time (and a transmit status to read) spent on nobody.
        if (idle->more_flags & STA_AUTH_ACKED)
            apdrv_sta_deauth(bss, idle->addr, AP_REASON_PREV_AUTH_NOT_VALID);
        // The indication still needs the station, so it comes before apsta_free.
        apmlme_deauthenticate_indication(bss, idle, AP_REASON_PREV_AUTH_NOT_VALID);
        apsta_free(bss, idle);
    }
    auto* sta = static_cast<ApStation*>(os_alloc_zeroed(sizeof(ApStation)));
    if (!sta) return nullptr;
    sta->acct_interim_interval = bss->conf->acct_interim_interval;
    memcpy(sta->addr, addr, 6);
    // Timed here only when the driver does not watch inactivity itself.
    if (!bss->iface->drv_flags.has(DriverFlag::InactivityTimer))
        apsta_inactivity_timer_set(bss, sta, unsigned(bss->conf->ap_max_inactivity));
    // Inserting at the head is what keeps the list newest first, which place_to_take relies on to
    // find the oldest.
    sta->next = bss->sta_list;
    bss->sta_list = sta;
    bss->num_sta++;
    sta->hnext = bss->sta_hash[addr[5]];
    bss->sta_hash[addr[5]] = sta;
    // The zeroed memory would otherwise read as if a frame with sequence control 0 had already
    // been received.
    sta->last_seq_ctrl = 0xFFFF;

    // A station belongs to one BSS of the radio at a time.
    ApInterface* iface = bss->iface;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        ApBss* other = iface->bss[i];
        // The new entry is already linked into this BSS, so without this test the station would be
        // disconnected from the BSS it just joined.
        if (other == bss) continue;
        if (ApStation* there = apsta_find(other, addr))
            apsta_disconnect(other, there, addr, AP_REASON_PREV_AUTH_NOT_VALID);
    }
    return sta;
}

void apsta_free(ApBss* bss, ApStation* sta) {
    ApInterface* iface = bss->iface;
    // Goes first because the disconnect event still reads the address and the P2P element; a
    // station that was not authorized causes no event.
    apsta_set_authorized(bss, sta, 0);
    if (sta->flags & STA_WDS) apdrv_set_wds_sta(bss, sta->addr, sta->aid, 0, nullptr);
    if (sta->ipaddr) apdrv_br_delete_ip_neigh(bss, sta->ipaddr);
    // The driver entry is left alone while the driver is tearing down the interface, and for a
    // station that only pre-authenticated.
    if (!(iface->flags & AP_IFACE_DRIVER_TEARDOWN) && !(sta->flags & STA_PREAUTH)) {
        apdrv_sta_remove(bss, sta->addr);
        sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    }
    hash_remove(bss, sta);
    list_remove(bss, sta);
    // Needs sta->aid, as the WDS call above does, so both come before the memory is released.
    aid_free(bss, sta);
    bss->num_sta--;
    // The counters are all brought down first, so the Beacons are rebuilt at most once per
    // station.
    if (uncount(bss, sta)) apbeacon_update_all(iface);

    // The timers carry bss and sta as their context; one left behind would run on freed memory.
    eloop_remove_timeouts(apsta_inactivity_timer, bss, sta);
    eloop_remove_timeouts(apsta_session_timer, bss, sta);
    eloop_remove_timeouts(apsta_session_warning_timer, bss, sta);
    eloop_remove_timeouts(apsta_deauth_cb_timer, bss, sta);
    eloop_remove_timeouts(apsta_disassoc_cb_timer, bss, sta);

    ap8021x_free_station(bss, sta);
    wpa_auth_sta_deinit(sta->wpa_sm);
    sta->wpa_sm = nullptr;
    // The challenge is wiped as it is freed, unlike the plain buffers below.
    os_free_wiped(sta->challenge, STA_CHALLENGE_LEN);
    // Passes sta->addr, so it must precede the final free.
    if (bss->p2p_group) ap_p2p().client_left(bss->p2p_group, sta->addr);
    bytebuf_free(sta->wps_ie);
    bytebuf_free(sta->p2p_ie);
    free(sta->ht_capabilities);
    free(sta->vht_capabilities);
    apconf_psk_list_clear(&sta->psk);
    free(sta->identity);
    free(sta->radius_cui);
    free(sta->remediation_url);
    free(sta->session_info);
    free(sta->supp_op_classes);
    free(sta);
}

void apsta_free_all(ApBss* bss) {
    // A separate pass, so the indications go out while the whole table still exists.
    for (ApStation* sta = bss->sta_list; sta; sta = sta->next)
        if (sta->flags & STA_AUTH)
            apmlme_deauthenticate_indication(bss, sta, AP_REASON_UNSPECIFIED);
    // apsta_free unlinks the station, so the head moves on with each round until the list is
    // empty.
    while (ApStation* sta = bss->sta_list)
        apsta_free(bss, sta);
}

int apsta_for_each(ApBss* bss, int (*cb)(ApBss* bss, ApStation* sta, void* ctx), void* ctx) {
    for (ApStation* sta = bss->sta_list; sta;) {
        // Read before the callback, which may therefore free the station it is given, but not the
        // one after it. A non-zero result ends the walk, and the function returns 1.
        ApStation* next = sta->next;
        if (cb(bss, sta, ctx)) return 1;
        sta = next;
    }
    return 0;
}

ApStation* apsta_find_by_p2p_dev_addr(ApBss* bss, const uint8_t* dev_addr) {
    for (ApStation* sta = bss->sta_list; sta; sta = sta->next) {
        uint8_t addr[6];
        if (sta->p2p_ie && ap_p2p().ie_copy_dev_addr(sta->p2p_ie, addr) == 0 &&
            memcmp(addr, dev_addr, 6) == 0)
            return sta;
    }
    return nullptr;
}

void apsta_set_authorized(ApBss* bss, ApStation* sta, int authorized) {
    // Both sides are reduced to 0 or 1, since the flag is a bit mask and the argument may be any
    // non-zero value. An unchanged state returns here, without callback or event.
    if (!!(sta->flags & STA_AUTHORIZED) == !!authorized) return;
    if (authorized)
        sta->flags |= STA_AUTHORIZED;
    else
        sta->flags &= ~STA_AUTHORIZED;

    // Declared at function level because dev_addr may point into it until the callback below has
    // run.
    uint8_t parsed[6];
    const uint8_t* dev_addr =
        bss->p2p_group ? ap_p2p().member_dev_addr(bss->p2p_group, sta->addr) : nullptr;
    // The group's record of the device address is preferred; the station's own P2P element is read
    // only when the group gives none.
    if (!dev_addr && sta->p2p_ie && ap_p2p().ie_copy_dev_addr(sta->p2p_ie, parsed) == 0)
        dev_addr = parsed;
    // The longest text is two 17-character addresses and the 14 characters of the label between
    // them, 48 in all.
    char text[100];
    if (dev_addr)
        snprintf(text, sizeof text, MAC_FMT " p2p_dev_addr=" MAC_FMT, MAC_ARGS(sta->addr),
                 MAC_ARGS(dev_addr));
    else
        snprintf(text, sizeof text, MAC_FMT, MAC_ARGS(sta->addr));

    if (bss->sta_authorized_cb)
        bss->sta_authorized_cb(bss->sta_authorized_cb_ctx, sta->addr, authorized, dev_addr);

    // The parent is used only if it differs from the BSS's own context, otherwise the same event
    // would appear there twice.
    SuppIface* parent =
        bss->msg_ctx_parent && bss->msg_ctx_parent != bss->msg_ctx ? bss->msg_ctx_parent : nullptr;
    if (authorized) {
        char ip_text[30] = "";
        uint8_t ip[4];
        // The address is appended only on success; otherwise ip_text stays empty and the event
        // ends after the station's address.
        if (wpa_auth_sta_p2p_ip(sta->wpa_sm, ip) == 0)
            snprintf(ip_text, sizeof ip_text, " ip_addr=%u.%u.%u.%u", ip[0], ip[1], ip[2], ip[3]);
        event_msg(bss->msg_ctx, MSG_INFO, "AP-STA-CONNECTED %s%s", text, ip_text);
        if (parent) event_msg_local(parent, MSG_INFO, "AP-STA-CONNECTED %s%s", text, ip_text);
    } else {
        event_msg(bss->msg_ctx, MSG_INFO, "AP-STA-DISCONNECTED %s", text);
        if (parent) event_msg_local(parent, MSG_INFO, "AP-STA-DISCONNECTED %s", text);
    }
}

void apsta_unauthorize_for_keys(ApBss* bss, ApStation* sta) {
    // Does nothing where no key handshake would authorize the station again, and for FT, which
    // assoc_ack authorizes on the acknowledgement.
    if (!(sta->flags & STA_AUTHORIZED) || !apconf_keys_authorize(bss->conf) ||
        sta->auth_alg == WLAN_AUTH_FT)
        return;
    apsta_set_authorized(bss, sta, 0);
    // apsta_set_authorized changes only the flag and tells the listeners; the driver has to be
    // told separately.
    apdrv_set_authorized(bss, sta, 0);
}

// Writes the names in table order and returns the length, or -1 if they do not fit. Bits without a
// name are skipped.
int apsta_flags_text(uint32_t flags, char* buffer, size_t size) {
    static constexpr struct {
        uint32_t bit;
        const char* name;
    } NAMES[] = {
        {STA_AUTH, "[AUTH]"},
        {STA_ASSOC, "[ASSOC]"},
        {STA_AUTHORIZED, "[AUTHORIZED]"},
        {STA_PENDING_POLL, "[PENDING_POLL]"},
        {STA_SHORT_PREAMBLE, "[SHORT_PREAMBLE]"},
        {STA_PREAUTH, "[PREAUTH]"},
        {STA_WMM, "[WMM]"},
        {STA_MFP, "[MFP]"},
        {STA_WPS, "[WPS]"},
        {STA_MAYBE_WPS, "[MAYBE_WPS]"},
        {STA_WDS, "[WDS]"},
        {STA_NONERP, "[NonERP]"},
        {STA_WPS2, "[WPS2]"},
        {STA_GAS, "[GAS]"},
        {STA_VHT, "[VHT]"},
        {STA_VENDOR_VHT, "[VENDOR_VHT]"},
        {STA_WNM_SLEEP_MODE, "[WNM_SLEEP_MODE]"},
    };
    if (size == 0) return -1;
    size_t used = 0;
    buffer[0] = '\0';
    for (const auto& name : NAMES) {
        if (!(flags & name.bit)) continue;
        size_t length = strlen(name.name);
        // One octet is kept for the terminator: [AUTH][ASSOC] is 13 characters, so size 14 holds
        // it, while at size 13 the second name gives 6 + 7 >= 13 and -1.
        if (used + length >= size) return -1;
        // Copies the terminator too, so the buffer is a valid string after each name, even when a
        // later one does not fit.
        memcpy(buffer + used, name.name, length + 1);
        used += length;
    }
    return int(used);
}

const char* apsta_timeout_next_name(int timeout_next) {
    switch (timeout_next) {
    case STA_NULLFUNC:
        return "NULLFUNC POLL";
    case STA_DISASSOC:
        return "DISASSOC";
    case STA_DEAUTH:
        return "DEAUTH";
    case STA_REMOVE:
        return "REMOVE";
    case STA_DISASSOC_FROM_CLI:
        return "DISASSOC_FROM_CLI";
    default:
        return "?";
    }
}

// Takes the station out of the driver but keeps its table entry, unlike apsta_free.
int apsta_remove_in_driver(ApBss* bss, ApStation* sta) {
    ap8021x_port_enabled(sta->eapol_sm, 0);
    if (sta->ipaddr) apdrv_br_delete_ip_neigh(bss, sta->ipaddr);
    int result = 0;
    // The removal is the left operand so that it is always attempted; its failure counts only for
    // an associated station.
    if (apdrv_sta_remove(bss, sta->addr) && (sta->flags & STA_ASSOC)) result = -1;
    sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    return result;
}

int apsta_vlan_assign(ApBss* bss, ApStation* sta) {
    constexpr int VLAN_ID_WILDCARD = -1;
    const ApBssConfig* conf = bss->conf;
    // Neither a separate interface per station nor a VLAN is asked for, so there is nothing to
    // assign.
    if (!conf->per_sta_vif && !sta->vlan_desc.notempty) return 0;
    ApVlan* wildcard = nullptr;
    ApVlan* match = nullptr;
    // Runs to the end without stopping, since the wildcard and the match may come in either order.
    for (ApVlan* vlan = conf->vlan; vlan; vlan = vlan->next) {
        if (vlan->vlan_id == VLAN_ID_WILDCARD) wildcard = vlan;
        if (sta->vlan_desc.notempty && vlan->vlan_id == sta->vlan_desc.untagged) match = vlan;
    }
    // Marks in the log that tagged VLANs were requested besides the untagged one.
    const char* tagged = sta->vlan_desc.tagged[0] ? "+" : "";
    if (!sta->vlan_desc.notempty && !wildcard) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "per_sta_vif missing wildcard");
        return -1;
    }
    if (sta->vlan_desc.notempty && !match && !wildcard) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "missing vlan and wildcard for vlan=%d%s", sta->vlan_desc.untagged, tagged);
        return -1;
    }
    if (!match) {
        // A dynamic VLAN interface would be needed: this system cannot add one.
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "could not add dynamic VLAN interface for vlan=%d%s",
                     sta->vlan_desc.untagged, tagged);
        return -1;
    }
    // Counts one more station on an interface that was created dynamically; a static one stays at
    // 0 and is not counted.
    if (match->dynamic_vlan > 0) {
        match->dynamic_vlan++;
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "updated existing dynamic VLAN interface '%s'", match->ifname);
    }
    sta->vlan_id = match->vlan_id;
    return 0;
}

int apsta_bind_vlan(ApBss*, ApStation*) {
    return 0;
}
