// The dispatch of received management frames, authentication, and received Disassociation
// and Deauthentication.
#include "wifi/ap/mgmt/ap_mgmt.h"

#include "wifi/ap/ap_frame.h"
#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/beacon/ap_beacon.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/crypto/crypto.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdlib>
#include <cstring>

namespace {

// Filters received management frames and passes them to the step for their subtype. Beacons and
// probe requests are handled before the destination check; the rest must be addressed to us.
// Authentication sends its refusals and successes through one reply point and leaves its result in
// the ApStation: STA_AUTH, which an association request needs, the challenge that links shared-key
// transactions 1 and 3, and STA_ADDED_UNASSOC for an entry already at the driver. Disassociation
// takes back the association but keeps STA_AUTH, while deauthentication frees the station.
constexpr uint16_t FC_PROTECTED = 0x4000;
// The 24-byte header plus algorithm, transaction and status, 2 bytes each.
constexpr size_t AUTH_FRAME_LEN = 30;

// The dot11PHYType of a BSS's radio for a neighbour report.
uint8_t phy_type_of(const ApBss* bss) {
    const ApConfig* iconf = bss->iconf;
    // The order matters because several settings can hold at once: a 5 GHz BSS with both 11n and
    // 11ac enabled has to give 9, so the newer types are tested before the plain modes.
    if (iconf->hw_mode == HwModeType::Ieee80211ad) return 8;
    if (iconf->ieee80211ac) return 9;
    if (iconf->ieee80211n) return 7;
    if (iconf->hw_mode == HwModeType::Ieee80211a) return 4;
    if (iconf->hw_mode == HwModeType::Ieee80211g) return 6;
    return 5;
}

// The Neighbor Report element suggesting the other BSS (15 bytes).
size_t neighbor_report(const ApBss* other, uint8_t* out) {
    const ApConfig* iconf = other->iconf;
    uint8_t op_class = 0;
    uint8_t channel = 0;
    // The configured VHT width counts only while 11ac is on.
    int vht_width = iconf->ieee80211ac ? iconf->vht_oper_chwidth : 0;
    // When the frequency maps to no operating class, the report still goes out, with class 0 and
    // the configured channel.
    if (ieee80211_freq_to_opclass_channel(other->iface->freq, iconf->secondary_channel, vht_width,
                                          &op_class, &channel) == HwModeType::NotSupported) {
        op_class = 0;
        channel = uint8_t(iconf->channel);
    }
    out[0] = EID_NEIGHBOR_REPORT;
    // 6 bytes of BSSID, 4 of BSSID information, then class, channel and PHY type make 13; the ID
    // and length bytes bring the total to the 15 returned.
    out[1] = 13;
    memcpy(out + 2, other->own_addr, 6);
    memset(out + 8, 0, 4); // BSSID information
    out[12] = op_class;
    out[13] = channel;
    out[14] = phy_type_of(other);
    return 15;
}

// A new shared-key challenge: the first 128 bytes of RC4 keystream of a random key. 0, or -1.
int challenge_make(ApStation* sta) {
    auto* challenge = static_cast<uint8_t*>(os_alloc_zeroed(STA_CHALLENGE_LEN));
    if (!challenge) return -1;
    uint8_t key[8];
    // The key is wiped on both paths, and the buffer passes to the station only on success. The
    // old pointer is overwritten without being freed, so the caller has to make sure that
    // sta->challenge is null.
    if (os_random_fill(key, sizeof key) < 0 ||
        crypt_rc4_skip(key, sizeof key, 0, challenge, STA_CHALLENGE_LEN) < 0) {
        os_wipe(key, sizeof key);
        free(challenge);
        return -1;
    }
    os_wipe(key, sizeof key);
    sta->challenge = challenge;
    return 0;
}

// Sends the answer to an authentication request. `sta` is null when the request was refused before
// an entry was found or made, so the addresses come from the request itself: its transmitter
// becomes the destination.
void send_auth_reply(ApBss* bss, ApStation* sta, const uint8_t* request, uint16_t alg,
                     uint16_t transaction, uint16_t status, const uint8_t* extra,
                     size_t extra_len) {
    uint8_t reply[AUTH_FRAME_LEN + 2 + STA_CHALLENGE_LEN + 16] = {};
    ap_put_le16(reply, 0x00B0);
    memcpy(reply + 4, request + 10, 6);
    memcpy(reply + 10, bss->own_addr, 6);
    memcpy(reply + 16, request + 16, 6);
    ap_put_le16(reply + 24, alg);
    ap_put_le16(reply + 26, transaction);
    ap_put_le16(reply + 28, status);
    size_t length = AUTH_FRAME_LEN;
    // Extra data that would not fit is left out whole and the reply is still sent without it.
    if (extra && extra_len <= sizeof reply - length) {
        memcpy(reply + length, extra, extra_len);
        length += extra_len;
    }
    int result = apdrv_send_mlme(bss, reply, length, 0);
    // An entry made at the driver for a station that has not associated is of no use once the
    // station is refused or the reply cannot be sent, so it is removed here for all the paths of
    // apmgmt_auth.
    if (sta && (sta->more_flags & STA_ADDED_UNASSOC) && (status != 0 || result < 0)) {
        apdrv_sta_remove(bss, sta->addr);
        sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    }
}

} // namespace

int apmgmt_rx(ApBss* bss, const uint8_t* frame, size_t length, const ApRxInfo* info) {
    if (length < IEEE80211_HDRLEN) return 0;
    uint16_t fc = ap_le16(frame);
    // The type is in bits 2 and 3 and the subtype in bits 4 to 7: 0x00B0 gives type 0 and subtype
    // 11, Authentication.
    if (((fc >> 2) & 0x3) != 0) return 0; // management frames only
    uint16_t stype = (fc >> 4) & 0xF;
    const uint8_t* da = frame + 4;
    const uint8_t* sa = frame + 10;
    const uint8_t* bssid = frame + 16;

    if (stype == WLAN_FC_STYPE_BEACON) {
        // A beacon has 12 fixed bytes (timestamp, interval, capability) before its elements, hence
        // the offset of 36. A shorter one is dropped but still counts as handled.
        if (length >= IEEE80211_HDRLEN + 12) {
            ParsedElements elems;
            if (ieee80211_elements_parse(frame + 36, length - 36, &elems) != PARSE_FAILED)
                aplist_process_beacon(bss->iface, bssid, &elems, info ? info->channel : 0);
        }
        return 1;
    }
    // A frame for another BSSID is not ours, except that a P2P group owner also lets Action frames
    // with a foreign BSSID through to the destination check.
    if (!ap_addr_is_broadcast(bssid)) {
        bool go_action = (bss->conf->p2p & AP_P2P_GROUP_OWNER) && stype == WLAN_FC_STYPE_ACTION;
        if (!go_action && memcmp(bssid, bss->own_addr, 6) != 0) return 0;
    }
    // Comes before the destination check because probe requests are usually sent to the broadcast
    // address.
    if (stype == WLAN_FC_STYPE_PROBE_REQ) {
        apbeacon_probe_req_rx(bss, frame, length, info ? info->ssi_signal : 0);
        return 1;
    }
    if (memcmp(da, bss->own_addr, 6) != 0) {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "MGMT: DA=" MAC_FMT " not our address",
                     MAC_ARGS(da));
        return 0;
    }
    // Feeds the list that apmgmt_auth searches through apsta_track_seen_on.
    if (bss->iconf->track_sta_max_num) apsta_track_add(bss->iface, sa);

    // The lengths checked here are what the handlers rely on when they read the fixed fields; a
    // frame that is too short is dropped without an answer and reported as handled. Disassociation
    // and deauthentication check their own length.
    switch (stype) {
    case WLAN_FC_STYPE_AUTH:
        if (length >= AUTH_FRAME_LEN) apmgmt_auth(bss, frame, length);
        return 1;
    case WLAN_FC_STYPE_ASSOC_REQ:
        if (length >= IEEE80211_HDRLEN + 4) apmgmt_assoc_req(bss, frame, length, 0);
        return 1;
    case WLAN_FC_STYPE_REASSOC_REQ:
        if (length >= IEEE80211_HDRLEN + 10) apmgmt_assoc_req(bss, frame, length, 1);
        return 1;
    case WLAN_FC_STYPE_DISASSOC:
        apmgmt_disassoc(bss, frame, length);
        return 1;
    case WLAN_FC_STYPE_DEAUTH:
        apmgmt_deauth(bss, frame, length);
        return 1;
    case WLAN_FC_STYPE_ACTION:
        return apmgmt_action(bss, frame, length);
    default:
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "unknown mgmt frame subtype %d",
                     stype);
        return 0;
    }
}

void apmgmt_auth(ApBss* bss, const uint8_t* frame, size_t length) {
    ApBssConfig* conf = bss->conf;
    const uint8_t* sa = frame + 10;
    uint16_t fc = ap_le16(frame);
    uint16_t alg = ap_le16(frame + 24);
    uint16_t transaction = ap_le16(frame + 26);
    uint16_t seq_ctrl = ap_le16(frame + 22);
    uint16_t resp = WLAN_STATUS_SUCCESS;
    uint8_t extra[2 + STA_CHALLENGE_LEN];
    size_t extra_len = 0;
    ApStation* sta = nullptr;

    const uint8_t* challenge = nullptr;
    // The length is tested first, as the frame may end right after its 30 fixed bytes.
    if (length >= AUTH_FRAME_LEN + 2 + STA_CHALLENGE_LEN && frame[30] == EID_CHALLENGE &&
        frame[31] == STA_CHALLENGE_LEN)
        challenge = frame + 32;

    // Zeroed before the first jump, because the reply point clears acl.psk whichever way it is
    // reached.
    ApAclOutputs acl{};
    if (bss->tkip_countermeasures) {
        resp = WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION;
        goto reply;
    }
    if (!((alg == WLAN_AUTH_OPEN && (conf->auth_algs & AP_AUTH_ALG_OPEN)) ||
          (alg == WLAN_AUTH_SHARED_KEY && (conf->auth_algs & AP_AUTH_ALG_SHARED)))) {
        resp = WLAN_STATUS_NOT_SUPPORTED_AUTH_ALG;
        goto reply;
    }
    // Open authentication has the single request 1. Shared key has 1, which asks for the
    // challenge, and 3, which returns it; 2 and 4 are our own replies.
    if (!(transaction == 1 || (alg == WLAN_AUTH_SHARED_KEY && transaction == 3))) {
        resp = WLAN_STATUS_UNKNOWN_AUTH_TRANSACTION;
        goto reply;
    }
    if (memcmp(sa, bss->own_addr, 6) == 0) {
        resp = WLAN_STATUS_UNSPECIFIED_FAILURE;
        goto reply;
    }
    // A station already seen on the named interface is refused here, and the reply carries a
    // neighbor report that points it to that BSS.
    if (conf->no_auth_if_seen_on[0]) {
        ApBss* other = apsta_track_seen_on(bss->iface, sa, conf->no_auth_if_seen_on);
        if (other && other != bss) {
            resp = WLAN_STATUS_REJECTED_WITH_SUGGESTED_BSS;
            extra_len = neighbor_report(other, extra);
            goto reply;
        }
    }
    // The access list is asked before apsta_add, so a refused address takes no station entry.
    if (apacl_allowed_address(bss, sa, frame, length, &acl) != AP_ACL_ACCEPT) {
        resp = WLAN_STATUS_UNSPECIFIED_FAILURE;
        goto reply;
    }

    sta = apsta_find(bss, sa);
    if (sta) {
        if ((fc & FC_RETRY) && sta->last_seq_ctrl != 0xFFFF && sta->last_seq_ctrl == seq_ctrl &&
            sta->last_subtype == WLAN_FC_STYPE_AUTH) {
            ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                         "Drop repeated authentication frame seq_ctrl=0x%x", seq_ctrl);
            return;
        }
    } else {
        sta = apsta_add(bss, sa);
        if (!sta) {
            resp = WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA;
            goto reply;
        }
    }
    sta->last_seq_ctrl = seq_ctrl;
    sta->last_subtype = WLAN_FC_STYPE_AUTH;

    // A VLAN from the access list must be a configured one before it is stored and assigned;
    // otherwise the station is refused.
    if (acl.vlan_id.notempty && !apconf_vlan_valid(conf->vlan, &acl.vlan_id)) {
        ap_event_log(bss, sa, AP_LOG_RADIUS, AP_LEVEL_INFO,
                     "Invalid VLAN %d%s received from RADIUS server", acl.vlan_id.untagged,
                     acl.vlan_id.tagged[0] ? "+" : "");
        resp = WLAN_STATUS_UNSPECIFIED_FAILURE;
        goto reply;
    }
    sta->vlan_desc = acl.vlan_id;
    if (apsta_vlan_assign(bss, sta) < 0) {
        resp = WLAN_STATUS_UNSPECIFIED_FAILURE;
        goto reply;
    }
    if (sta->vlan_id)
        ap_event_log(bss, sa, AP_LOG_RADIUS, AP_LEVEL_INFO, "VLAN ID %d", sta->vlan_id);

    apconf_psk_list_clear(&sta->psk);
    // The list of keys changes owner here: the station takes it, or it is cleared when keys from
    // RADIUS are ignored. Setting acl.psk to null afterwards keeps the reply point from freeing a
    // list the station now holds.
    if (conf->wpa_psk_radius != PSK_RADIUS_IGNORED) {
        sta->psk = acl.psk;
    } else {
        apconf_psk_list_clear(&acl.psk);
    }
    acl.psk = nullptr;
    // The identity, like the CUI below, moves from the access list's result to the station, so the
    // old string is freed first.
    free(sta->identity);
    sta->identity = acl.identity;
    free(sta->radius_cui);
    sta->radius_cui = acl.radius_cui;
    sta->flags &= ~STA_PREAUTH;
    ap8021x_pre_auth(sta->eapol_sm, 0);
    // A locally configured interval wins over the one that came with the access decision.
    if (!conf->acct_interim_interval && acl.acct_interim_interval)
        sta->acct_interim_interval = int(acl.acct_interim_interval);
    apsta_session_timeout_clear(bss, sta);

    // Such a driver needs the station before it associates. An associated station, or one already
    // added this way, is left alone so that authenticating again does not drop its entry.
    if (bss->iface->drv_flags.has(DriverFlag::FullApClientState) &&
        !(sta->flags & STA_ASSOC) && !(sta->more_flags & STA_ADDED_UNASSOC)) {
        apdrv_sta_remove(bss, sta->addr);
        sta->flags &= ~(STA_AUTH | STA_ASSOC | STA_AUTHORIZED);
        // AID, capability and rates are not known yet and go in as zero; add_to_driver fills them
        // in when the station associates.
        if (apdrv_sta_add(bss, sta->addr, 0, 0, nullptr, 0, 0, nullptr, nullptr, sta->flags, 0, 0,
                          0, 0) < 0) {
            ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_NOTICE,
                         "Could not add STA to kernel driver");
            resp = WLAN_STATUS_AP_UNABLE_TO_HANDLE_NEW_STA;
            goto reply;
        }
        sta->more_flags |= STA_ADDED_UNASSOC;
    }

    // Until it associates, the station holds its place for a short while only: the
    // inactivity timer deauthenticates it then.
    if (!(sta->flags & (STA_ASSOC | STA_ASSOC_REQ_OK)) &&
        !bss->iface->drv_flags.has(DriverFlag::InactivityTimer)) {
        sta->timeout_next = STA_DEAUTH;
        apsta_inactivity_timer_set(bss, sta, AP_UNASSOC_STA_LIFETIME);
    }

    if (alg == WLAN_AUTH_OPEN) {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "authentication OK (open system)");
        sta->flags |= STA_AUTH;
        wpa_auth_sm_event(sta->wpa_sm, WPA_AUTH);
        sta->auth_alg = WLAN_AUTH_OPEN;
        apmlme_authenticate_indication(bss, sta);
    } else {
        ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                     "authentication (shared key, transaction %d)", transaction);
        if (transaction == 1) {
            // A station that repeats transaction 1 gets the same challenge again until it is used
            // up.
            if (!sta->challenge && challenge_make(sta) < 0) {
                resp = WLAN_STATUS_UNSPECIFIED_FAILURE;
                goto reply;
            }
            extra[0] = EID_CHALLENGE;
            extra[1] = STA_CHALLENGE_LEN;
            memcpy(extra + 2, sta->challenge, STA_CHALLENGE_LEN);
            extra_len = 2 + STA_CHALLENGE_LEN;
        } else {
            // The null tests have to come before the comparison. The Protected bit is required
            // because the station proves its key by encrypting this frame; the comparison can only
            // match once the body has been decrypted. It takes constant time, so its duration does
            // not show how many bytes matched.
            if (!(fc & FC_PROTECTED) || !challenge || !sta->challenge ||
                os_compare_consttime(sta->challenge, challenge, STA_CHALLENGE_LEN) != 0) {
                ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                             "shared key authentication - invalid challenge-response");
                resp = WLAN_STATUS_CHALLENGE_FAIL;
                goto reply;
            }
            ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "authentication OK (shared key)");
            sta->flags |= STA_AUTH;
            wpa_auth_sm_event(sta->wpa_sm, WPA_AUTH);
            // A challenge serves for one success: a further transaction 3 fails until transaction
            // 1 has made a new one.
            os_free_wiped(sta->challenge, STA_CHALLENGE_LEN);
            sta->challenge = nullptr;
        }
        sta->auth_alg = WLAN_AUTH_SHARED_KEY;
        apmlme_authenticate_indication(bss, sta);
    }

reply:
    apconf_psk_list_clear(&acl.psk);
    // The reply carries the next transaction number: 1 is answered with 2, and 3 with 4.
    send_auth_reply(bss, sta, frame, alg, uint16_t(transaction + 1), resp, extra_len ? extra : nullptr,
                    extra_len);
    os_wipe(extra, sizeof extra);
}

void apmgmt_disassoc(ApBss* bss, const uint8_t* frame, size_t length) {
    if (length < IEEE80211_HDRLEN + 2) return;
    ApStation* sta = apsta_find(bss, frame + 10);
    if (!sta) return;
    uint16_t reason = ap_le16(frame + 24);
    apsta_set_authorized(bss, sta, 0);
    // Forgets the last sequence number, so the station's next request cannot be mistaken for a
    // repeat.
    sta->last_seq_ctrl = 0xFFFF;
    // STA_AUTH stays set, so the station may associate again without a new authentication.
    sta->flags &= ~(STA_ASSOC | STA_ASSOC_REQ_OK);
    wpa_auth_sm_event(sta->wpa_sm, WPA_DISASSOC);
    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO, "disassociated");
    sta->acct_terminate_cause = ACCT_CAUSE_USER_REQUEST;
    ap8021x_port_enabled(sta->eapol_sm, 0);
    ap8021x_free_station(bss, sta);
    if (sta->ipaddr) apdrv_br_delete_ip_neigh(bss, sta->ipaddr);
    apdrv_sta_remove(bss, sta->addr);
    // With the driver's entry gone this flag must go too, or the next association would try to
    // update an entry that no longer exists.
    sta->more_flags &= uint8_t(~STA_ADDED_UNASSOC);
    // A station that was being watched for inactivity now gets a short timer that ends in
    // deauthentication, so it does not hold its place for long if it does not return.
    if (sta->timeout_next == STA_NULLFUNC || sta->timeout_next == STA_DISASSOC) {
        sta->timeout_next = STA_DEAUTH;
        apsta_inactivity_timer_set(bss, sta, 1);
    }
    apmlme_disassociate_indication(bss, sta, reason);
}

void apmgmt_deauth(ApBss* bss, const uint8_t* frame, size_t length) {
    event_msg(bss->msg_ctx, MSG_DEBUG, "mgmt::deauth");
    if (length < IEEE80211_HDRLEN + 2) {
        event_msg(bss->msg_ctx, MSG_DEBUG, "handle_deauth - too short payload (len=%lu)",
                  static_cast<unsigned long>(length));
        return;
    }
    const uint8_t* sa = frame + 10;
    uint16_t reason = ap_le16(frame + 24);
    event_msg(bss->msg_ctx, MSG_DEBUG, "deauthentication: STA=" MAC_FMT " reason_code=%d",
              MAC_ARGS(sa), reason);
    ApStation* sta = apsta_find(bss, sa);
    if (!sta) {
        event_msg(bss->msg_ctx, MSG_DEBUG,
                  "Station " MAC_FMT " trying to deauthenticate, but it is not authenticated",
                  MAC_ARGS(sa));
        return;
    }
    apsta_set_authorized(bss, sta, 0);
    sta->last_seq_ctrl = 0xFFFF;
    sta->flags &= ~(STA_AUTH | STA_ASSOC | STA_ASSOC_REQ_OK);
    wpa_auth_sm_event(sta->wpa_sm, WPA_DEAUTH);
    ap_event_log(bss, sa, AP_LOG_IEEE80211, AP_LEVEL_DEBUG, "deauthenticated");
    // The indication has to come before apsta_free at the end, since it still reads the station;
    // nothing may use `sta` after that call.
    apmlme_deauthenticate_indication(bss, sta, reason);
    sta->acct_terminate_cause = ACCT_CAUSE_USER_REQUEST;
    ap8021x_port_enabled(sta->eapol_sm, 0);
    apsta_free(bss, sta);
}
