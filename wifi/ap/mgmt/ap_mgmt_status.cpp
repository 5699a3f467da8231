// The transmit status of our frames (authentication, association, Deauthentication and
// Disassociation, data), acknowledged polls and frames from unknown transmitters.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/drivers/driver_ops.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstring>

namespace {

// Moves a station's state forward once the driver reports what became of a frame sent to it.
// apmgmt_tx_status picks a handler by frame subtype: an acknowledged success sets STA_AUTH or
// STA_ASSOC, and a lost association response takes the station out of the driver again. The
// association handler also signals the key and 802.1X state machines and replays an EAPOL frame
// that arrived early. Data status and poll answers clear STA_PENDING_POLL, while frames from
// stations that are not associated are answered with Disassociation or Deauthentication.
constexpr int64_t EAPOL_EARLY_MAX_USEC = 200000;

// The station of the address in this BSS, or (with more than one BSS) in any BSS of the radio;
// *owner is its BSS.
ApStation* find_on_radio(ApBss* bss, const uint8_t* addr, ApBss** owner) {
    *owner = bss;
    // The BSS that was asked wins; *owner moves to another BSS only when that one holds the
    // station, and on nullptr it still names bss.
    if (ApStation* sta = apsta_find(bss, addr)) return sta;
    ApInterface* iface = bss->iface;
    if (iface->num_bss <= 1) return nullptr;
    for (size_t i = 0; i < iface->num_bss; ++i) {
        if (ApStation* sta = apsta_find(iface->bss[i], addr)) {
            *owner = iface->bss[i];
            return sta;
        }
    }
    return nullptr;
}

// Installs the static WEP keys on a station's WDS interface.
void wds_keys(ApBss* bss, const char* ifname) {
    const ApBssConfig* conf = bss->conf;
    // Static WEP keys apply only where neither 802.1X nor WPA is configured.
    if (conf->ieee802_1x || apconf_wpa_on(conf) || !bss->driver || !bss->driver->install_key)
        return;
    for (int i = 0; i < AP_NUM_WEP_KEYS; ++i) {
        if (!conf->wep_key_len[i]) continue;
        bss->driver->install_key(ifname, bss->drv_priv, KeyAlg::Wep, nullptr, i,
                                 i == conf->wep_default_key, nullptr, 0, conf->wep_key[i],
                                 conf->wep_key_len[i]);
    }
}

void wds_create(ApBss* bss, ApStation* sta) {
    char ifname[AP_IFNAME_MAX + 8] = "";
    if (apdrv_set_wds_sta(bss, sta->addr, sta->aid, 1, ifname) == 0) wds_keys(bss, ifname);
}

void auth_ack(ApBss* bss, const uint8_t* frame, size_t length, int ok) {
    ApStation* sta = apsta_find(bss, frame + 4);
    if (!sta) return;
    // The authentication body follows the 24-octet header: algorithm at 24, transaction at 26,
    // status at 28. A frame under 30 octets reads as status 0, yet the length test below keeps it
    // from authenticating the station.
    uint16_t status = length >= 30 ? ap_le16(frame + 28) : 0;
    // A radio answered for the address: no made-up one (a full table lets those go first).
    if (ok) sta->more_flags |= STA_AUTH_ACKED;
    if (!ok) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_NOTICE,
                     "did not acknowledge authentication response");
    } else if (length >= 30 && status == WLAN_STATUS_SUCCESS) {
        uint16_t alg = ap_le16(frame + 24);
        uint16_t transaction = ap_le16(frame + 26);
        // Only the last frame of an exchange completes it: Open System ends with our transaction
        // 2, Shared Key with our 4. An acknowledged Shared Key challenge (transaction 2) leaves
        // STA_AUTH as it was.
        if ((alg == WLAN_AUTH_OPEN && transaction == 2) ||
            (alg == WLAN_AUTH_SHARED_KEY && transaction == 4)) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "authenticated");
            sta->flags |= STA_AUTH;
            if (sta->more_flags & STA_ADDED_UNASSOC) apdrv_set_sta_flags(bss, sta);
            return;
        }
    }
    // A refused station that entered the driver before association is taken out again, whether or
    // not the refusal was acknowledged.
    if (status != WLAN_STATUS_SUCCESS && (sta->more_flags & STA_ADDED_UNASSOC)) {
        apdrv_sta_remove(bss, sta->addr);
        sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    }
}

void assoc_ack(ApBss* bss, const uint8_t* frame, size_t length, int ok, int reassoc) {
    ApStation* sta = apsta_find(bss, frame + 4);
    if (!sta) return;
    if (length < 30) {
        apdrv_sta_remove(bss, sta->addr);
        return;
    }
    uint16_t status = ap_le16(frame + 26);
    if (!ok) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "did not acknowledge association response");
        sta->flags &= ~STA_ASSOC_REQ_OK;
        // Only a lost success response undoes the driver entry; a lost refusal just clears
        // STA_ASSOC_REQ_OK.
        if (status == WLAN_STATUS_SUCCESS) apdrv_sta_remove(bss, sta->addr);
        return;
    }
    if (status != WLAN_STATUS_SUCCESS) return;

    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "associated (aid %d)", sta->aid);
    // Read before STA_ASSOC is set, so that new_assoc_sta_cb can tell a repeated association from
    // a first one.
    int was_assoc = (sta->flags & STA_ASSOC) ? 1 : 0;
    sta->flags |= STA_ASSOC;
    sta->flags &= ~STA_WNM_SLEEP_MODE;
    // With no key handshake to wait for, or after FT authentication, the acknowledgement itself
    // authorizes the station.
    if (!apconf_keys_authorize(bss->conf) || sta->auth_alg == WLAN_AUTH_FT)
        apsta_set_authorized(bss, sta, 1);
    if (reassoc)
        apmlme_reassociate_indication(bss, sta);
    else
        apmlme_associate_indication(bss, sta);
    if (sta->flags & STA_WDS) wds_create(bss, sta);
    apsta_bind_vlan(bss, sta);
    apdrv_set_sta_flags(bss, sta);
    wpa_auth_sm_event(sta->wpa_sm, sta->auth_alg == WLAN_AUTH_FT ? WPA_ASSOC_FT : WPA_ASSOC);
    if (bss->new_assoc_sta_cb) bss->new_assoc_sta_cb(bss, sta, was_assoc);
    ap8021x_port_enabled(sta->eapol_sm, 1);

    if (ByteBuffer* saved = sta->pending_eapol_rx) {
        // Detached from the station before use, and freed whether or not it is fresh enough to
        // deliver. This follows ap8021x_port_enabled, so the port is already enabled when the
        // frame is handed over.
        sta->pending_eapol_rx = nullptr;
        OsTime now;
        os_clock_now(&now);
        if (apmgmt_saved_eapol_fresh(sta->pending_eapol_rx_time, now))
            ap8021x_receive(bss, sta->addr, saved->data, saved->used);
        bytebuf_free(saved);
    }
}

void deauth_ack(ApBss* bss, const uint8_t* frame) {
    if (ap_addr_is_group(frame + 4)) return;
    if (ApStation* sta = apsta_find(bss, frame + 4)) apsta_deauth_cb_now(bss, sta);
}

void disassoc_ack(ApBss* bss, const uint8_t* frame) {
    if (ap_addr_is_group(frame + 4)) return;
    if (ApStation* sta = apsta_find(bss, frame + 4)) apsta_disassoc_cb_now(bss, sta);
}

} // namespace

// The limit is exclusive: from 5.95 s to 6.05 s is 100000 usec and fresh, while exactly 200000
// usec is not. A clock that stepped back gives false instead of a negative age that would pass the
// comparison.
bool apmgmt_saved_eapol_fresh(const OsTime& saved, const OsTime& now) {
    if (os_time_earlier(now, saved)) return false;
    OsTime age = os_time_diff(now, saved);
    int64_t usec = age.sec * 1000000 + age.usec;
    return usec < EAPOL_EARLY_MAX_USEC;
}

void apmgmt_tx_status(ApBss* bss, const uint8_t* frame, size_t length, uint16_t stype, int ok) {
    // The handlers read the receiver address at offset 4, so the frame must hold a full header.
    if (length < IEEE80211_HDRLEN) return;
    switch (stype) {
    case WLAN_FC_STYPE_AUTH:
        auth_ack(bss, frame, length, ok);
        break;
    case WLAN_FC_STYPE_ASSOC_RESP:
        assoc_ack(bss, frame, length, ok, 0);
        break;
    case WLAN_FC_STYPE_REASSOC_RESP:
        assoc_ack(bss, frame, length, ok, 1);
        break;
    case WLAN_FC_STYPE_DEAUTH:
        deauth_ack(bss, frame);
        break;
    case WLAN_FC_STYPE_DISASSOC:
        disassoc_ack(bss, frame);
        break;
    default:
        break;
    }
}

void apmgmt_data_tx_status(ApBss* bss, const uint8_t* dst, const uint8_t* frame, size_t length,
                           int ack) {
    ApBss* owner;
    ApStation* sta = find_on_radio(bss, dst, &owner);
    if (!sta || !(sta->flags & STA_ASSOC)) return;
    if (ack) sta->flags &= ~STA_PENDING_POLL;
    ap8021x_tx_status(owner, sta, frame, length, ack);
}

void apmgmt_poll_ok(ApBss* bss, const uint8_t* addr) {
    ApBss* owner = bss;
    ApStation* sta = apsta_find(bss, addr);
    for (size_t i = 0; !sta && i < bss->iface->num_bss; ++i) {
        owner = bss->iface->bss[i];
        sta = apsta_find(owner, addr);
    }
    if (!sta) return;
    event_msg(owner->msg_ctx, MSG_INFO, "AP-STA-POLL-OK " MAC_FMT, MAC_ARGS(addr));
    sta->flags &= ~STA_PENDING_POLL;
}

void apmgmt_rx_from_unknown(ApBss* bss, const uint8_t* src, int wds) {
    ApStation* sta = apsta_find(bss, src);
    if (sta && (sta->flags & STA_ASSOC)) {
        // STA_WDS is set along with the interface, so later frames from the same station do not
        // create it again.
        if (bss->conf->wds_sta && wds && !(sta->flags & STA_WDS)) {
            sta->flags |= STA_WDS;
            wds_create(bss, sta);
        }
        return;
    }
    if (ap_addr_is_group(src)) return;
    if (sta && (sta->flags & STA_ASSOC_REQ_OK)) return; // the response's status is awaited
    // An authenticated station is only disassociated and need not authenticate again; one without
    // STA_AUTH, or not in the table, is deauthenticated.
    if (sta && (sta->flags & STA_AUTH))
        apdrv_sta_disassoc(bss, src, AP_REASON_CLASS3_FRAME_FROM_NONASSOC_STA);
    else
        apdrv_sta_deauth(bss, src, AP_REASON_CLASS3_FRAME_FROM_NONASSOC_STA);
}
