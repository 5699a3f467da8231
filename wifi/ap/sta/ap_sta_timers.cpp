// The ways a station leaves: deauthentication and disassociation with their delayed driver
// clean-up, disconnection, the other BSSes' copies, the inactivity and session timers, and
// the MLME indications.
#include "wifi/ap/sta/ap_sta.h"

#include "wifi/ap/auth/ieee8021x.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <cstring>

namespace {

constexpr unsigned int AP_DEAUTH_DELAY = 5;    // s: a deauthenticated station is removed
constexpr unsigned int AP_DISASSOC_DELAY = 30; // s: a disassociated one is deauthenticated
// The next two waits belong to the inactivity steps: 3 s for an answer to a poll, then 1 s between
// disassociation and deauthentication. The two delays above serve local requests.
constexpr unsigned int AP_MAX_INACTIVITY_AFTER_DISASSOC = 1;
constexpr unsigned int AP_MAX_INACTIVITY_AFTER_POLL = 3;
// An upper bound for a status that does not arrive; when it does, the clean-up runs at once and
// this timer is cancelled.
constexpr unsigned int CLEANUP_WAIT_FOR_TX_STATUS = 2;

// The clean-up waits for the frame's transmit status only when the driver reports it.
unsigned int cleanup_delay(ApBss* bss) {
    // A delay of 0 still goes through the event loop, so the clean-up does not run inside the
    // function that arms it.
    return bss->iface->drv_flags.has(DriverFlag::DeauthTxStatus) ? CLEANUP_WAIT_FOR_TX_STATUS : 0;
}

// Uses the reason stored when the clean-up was armed. The station stays in the table afterwards;
// the inactivity timer, in its STA_REMOVE step, frees it.
void deauth_cleanup(ApBss* bss, ApStation* sta) {
    apsta_remove_in_driver(bss, sta);
    apmlme_deauthenticate_indication(bss, sta, sta->deauth_reason);
}

// The disassociation reason has its own field, so a deauthentication armed meanwhile does not
// overwrite it.
void disassoc_cleanup(ApBss* bss, ApStation* sta) {
    apsta_remove_in_driver(bss, sta);
    apmlme_disassociate_indication(bss, sta, sta->disassoc_reason);
}

// The bit and the timer are set together, because apsta_deauth_cb_now trusts the bit to tell
// whether a clean-up is due. Removing an earlier timeout first makes a repeated request restart
// the wait instead of running the clean-up twice.
void arm_deauth_cleanup(ApBss* bss, ApStation* sta) {
    sta->flags |= STA_PENDING_DEAUTH_CB;
    eloop_remove_timeouts(apsta_deauth_cb_timer, bss, sta);
    eloop_add_timeout(cleanup_delay(bss), 0, apsta_deauth_cb_timer, bss, sta);
}

struct PruneContext {
    ApBss* bss;
    const uint8_t* addr;
};

int prune_interface(ApInterface* iface, void* context) {
    auto* prune = static_cast<PruneContext*>(context);
    for (size_t i = 0; i < iface->num_bss; ++i) {
        ApBss* other = iface->bss[i];
        // The BSS the station is joining is skipped, or pruning would disassociate the very entry
        // it is meant to keep.
        if (other == prune->bss) continue;
        if (ApStation* sta = apsta_find(other, prune->addr))
            apsta_disassociate(other, sta, AP_REASON_UNSPECIFIED);
    }
    return 0;
}

// The text is passed as an argument of "%s", so a percent sign in it is not taken as a format.
void log_sta(ApBss* bss, ApStation* sta, int level, const char* text) {
    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, level, "%s", text);
}

} // namespace

// One timer serves all the steps, and timeout_next says what its expiry means, so callers set the
// two together. Without the removal an older timeout would still fire and run the new step too
// early.
void apsta_inactivity_timer_set(ApBss* bss, ApStation* sta, unsigned int seconds) {
    eloop_remove_timeouts(apsta_inactivity_timer, bss, sta);
    eloop_add_timeout(seconds, 0, apsta_inactivity_timer, bss, sta);
}

// Changes local state and sends no frame itself; apsta_wps_cancel, for one, calls the driver
// first. Two timers then run: the clean-up after 0 or 2 s, and the removal of the station after 5
// s.
void apsta_deauthenticate(ApBss* bss, ApStation* sta, uint16_t reason) {
    sta->last_seq_ctrl = 0xFFFF;
    sta->flags &= ~(STA_AUTH | STA_ASSOC | STA_ASSOC_REQ_OK);
    apsta_set_authorized(bss, sta, 0);
    sta->timeout_next = STA_REMOVE;
    apsta_inactivity_timer_set(bss, sta, AP_DEAUTH_DELAY);
    ap8021x_free_station(bss, sta);
    // Stored before the clean-up is armed, since the clean-up reads the reason from the station
    // when it runs.
    sta->deauth_reason = reason;
    arm_deauth_cleanup(bss, sta);
}

void apsta_disassociate(ApBss* bss, ApStation* sta, uint16_t reason) {
    sta->last_seq_ctrl = 0xFFFF;
    // STA_AUTH stays, unlike in apsta_deauthenticate: a disassociated station is still
    // authenticated and may associate again. If it is still in the STA_DEAUTH step after 30 s, the
    // inactivity timer deauthenticates and frees it.
    sta->flags &= ~(STA_ASSOC | STA_ASSOC_REQ_OK);
    apsta_set_authorized(bss, sta, 0);
    sta->timeout_next = STA_DEAUTH;
    apsta_inactivity_timer_set(bss, sta, AP_DISASSOC_DELAY);
    ap8021x_free_station(bss, sta);
    sta->disassoc_reason = reason;
    sta->flags |= STA_PENDING_DISASSOC_CB;
    eloop_remove_timeouts(apsta_disassoc_cb_timer, bss, sta);
    eloop_add_timeout(cleanup_delay(bss), 0, apsta_disassoc_cb_timer, bss, sta);
}

// Either the station or the address may be null. The driver is called for an address even when no
// station has it; without a station nothing local is changed, and with both null nothing happens.
void apsta_disconnect(ApBss* bss, ApStation* sta, const uint8_t* addr, uint16_t reason) {
    if (!sta && addr) sta = apsta_find(bss, addr);
    if (addr) apdrv_sta_deauth(bss, addr, reason);
    if (!sta) return;
    apsta_set_authorized(bss, sta, 0);
    // The key state machine and the 802.1X port are told to stop, but ap8021x_free_station is not
    // called here, as it is in apsta_deauthenticate.
    wpa_auth_sm_event(sta->wpa_sm, WPA_DEAUTH);
    ap8021x_port_enabled(sta->eapol_sm, 0);
    sta->flags &= ~(STA_AUTH | STA_ASSOC);
    sta->timeout_next = STA_REMOVE;
    apsta_inactivity_timer_set(bss, sta, AP_DEAUTH_DELAY);
    sta->deauth_reason = reason;
    arm_deauth_cleanup(bss, sta);
}

void apsta_deauth_cb_timer(void* bss_context, void* sta_context) {
    auto* bss = static_cast<ApBss*>(bss_context);
    auto* sta = static_cast<ApStation*>(sta_context);
    // The timeout has already fired, so there is only the bit to clear. Once it is clear, a
    // transmit status arriving later finds nothing pending and does nothing.
    sta->flags &= ~STA_PENDING_DEAUTH_CB;
    deauth_cleanup(bss, sta);
}

void apsta_disassoc_cb_timer(void* bss_context, void* sta_context) {
    auto* bss = static_cast<ApBss*>(bss_context);
    auto* sta = static_cast<ApStation*>(sta_context);
    sta->flags &= ~STA_PENDING_DISASSOC_CB;
    disassoc_cleanup(bss, sta);
}

void apsta_deauth_cb_now(ApBss* bss, ApStation* sta) {
    // Makes a repeated status, or one that comes after the timer, harmless. For a pending clean-up
    // the timer is cancelled first, so that it cannot run again.
    if (!(sta->flags & STA_PENDING_DEAUTH_CB)) return;
    sta->flags &= ~STA_PENDING_DEAUTH_CB;
    eloop_remove_timeouts(apsta_deauth_cb_timer, bss, sta);
    deauth_cleanup(bss, sta);
}

void apsta_disassoc_cb_now(ApBss* bss, ApStation* sta) {
    if (!(sta->flags & STA_PENDING_DISASSOC_CB)) return;
    sta->flags &= ~STA_PENDING_DISASSOC_CB;
    eloop_remove_timeouts(apsta_disassoc_cb_timer, bss, sta);
    disassoc_cleanup(bss, sta);
}

// Called when a station authenticates or associates again: a clean-up left from its previous stay
// would otherwise remove the new driver entry and keys. The inactivity timer and timeout_next are
// left as they are.
void apsta_clear_disconnect_timeouts(ApBss* bss, ApStation* sta) {
    sta->flags &= ~(STA_PENDING_DEAUTH_CB | STA_PENDING_DISASSOC_CB);
    eloop_remove_timeouts(apsta_deauth_cb_timer, bss, sta);
    eloop_remove_timeouts(apsta_disassoc_cb_timer, bss, sta);
}

void apsta_prune_other_bss(ApBss* bss, const uint8_t* addr) {
    ApInterfaceSet* set = bss->iface->interfaces;
    // Without an interface set, or its iterator, nothing is pruned, not even the other BSSes of
    // this same interface.
    if (!set || !set->for_each_interface) return;
    PruneContext context{bss, addr};
    set->for_each_interface(set, prune_interface, &context);
}

// Has the signature apsta_for_each expects; returning 1 ends that walk, so one walk cancels the
// first WPS station it meets.
int apsta_wps_cancel(ApBss* bss, ApStation* sta, void*) {
    if (!(sta->flags & STA_WPS)) return 0;
    apdrv_sta_deauth(bss, sta->addr, AP_REASON_PREV_AUTH_NOT_VALID);
    apsta_deauthenticate(bss, sta, AP_REASON_PREV_AUTH_NOT_VALID);
    return 1;
}

void apsta_session_timeout_set(ApBss* bss, ApStation* sta, uint32_t seconds) {
    ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_DEBUG,
                 "setting session timeout to %d seconds", int(seconds));
    // The bit and the timer go together, and apsta_session_timeout_clear undoes both. A second
    // call drops the old timeout and counts the full time from now.
    sta->more_flags |= STA_SESSION_TIMEOUT_SET;
    eloop_remove_timeouts(apsta_session_timer, bss, sta);
    eloop_add_timeout(seconds, 0, apsta_session_timer, bss, sta);
}

void apsta_session_timeout_clear(ApBss* bss, ApStation* sta) {
    sta->more_flags &= uint8_t(~STA_SESSION_TIMEOUT_SET);
    eloop_remove_timeouts(apsta_session_timer, bss, sta);
}

void apsta_session_timer(void* bss_context, void* sta_context) {
    auto* bss = static_cast<ApBss*>(bss_context);
    auto* sta = static_cast<ApStation*>(sta_context);
    // The indication needs the station and its keys, and the accounting cause is a field of it, so
    // both come before apsta_free; the pointer is dead afterwards. There is no delayed clean-up on
    // this path.
    if (sta->flags & STA_AUTH) {
        apdrv_sta_deauth(bss, sta->addr, AP_REASON_PREV_AUTH_NOT_VALID);
        apmlme_deauthenticate_indication(bss, sta, AP_REASON_PREV_AUTH_NOT_VALID);
        log_sta(bss, sta, AP_LEVEL_INFO, "deauthenticated due to session timeout");
        sta->acct_terminate_cause = ACCT_CAUSE_SESSION_TIMEOUT;
        apsta_free(bss, sta);
    } else if (sta->flags & STA_GAS) {
        apsta_free(bss, sta);
    }
}

void apsta_session_warning_timer(void*, void*) {}

// Runs in two stages: first it decides whether to simply wait again, then it acts on timeout_next.
// A silent associated station is polled, disassociated 3 s later if the poll stays unanswered, and
// deauthenticated and freed 1 s after that.
void apsta_inactivity_timer(void* bss_context, void* sta_context) {
    auto* bss = static_cast<ApBss*>(bss_context);
    auto* sta = static_cast<ApStation*>(sta_context);
    const ApBssConfig* conf = bss->conf;
    unsigned int limit = unsigned(conf->ap_max_inactivity);

    // Set by a local deauthentication or disconnection, which has already dealt with the station's
    // state. The return is needed because the station no longer exists.
    if (sta->timeout_next == STA_REMOVE) {
        log_sta(bss, sta, AP_LEVEL_INFO, "deauthenticated due to local deauth request");
        apsta_free(bss, sta);
        return;
    }

    // A next_time still 0 after the checks means no further waiting: the step in timeout_next is
    // carried out now.
    unsigned int next_time = 0;
    bool skip_to_action = false;
    bool assoc = sta->flags & STA_ASSOC;
    // Activity matters in these two steps only. STA_DEAUTH and STA_DISASSOC_FROM_CLI go ahead
    // however recently the station was heard.
    if (assoc && (sta->timeout_next == STA_NULLFUNC || sta->timeout_next == STA_DISASSOC)) {
        // Adds 0 to 19 s to a renewed wait, so that stations which arrived together drift apart
        // instead of being checked in the same second.
        unsigned int spread = os_random_u32() % 20;
        int inactive = apdrv_get_inact_sec(bss, sta->addr);
        // The driver cannot tell, which is not held against the station: its step stays and it
        // gets a new wait.
        if (inactive == -1) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                         "Check inactivity: Could not get station info from kernel driver for "
                         MAC_FMT,
                         MAC_ARGS(sta->addr));
            next_time = limit + spread;
        } else if (inactive == -2) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                         "Station " MAC_FMT " has lost its driver entry", MAC_ARGS(sta->addr));
            sta->timeout_next = STA_DISASSOC;
            // Needed to pass over the poll check below: with STA_DISASSOC set and no poll pending,
            // that check would take the lost station for one that had acknowledged a poll.
            skip_to_action = true;
        } else if (inactive >= 0 && unsigned(inactive) < limit) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                         "Station " MAC_FMT " has been active %is ago", MAC_ARGS(sta->addr),
                         inactive);
            sta->timeout_next = STA_NULLFUNC;
            // Aims the next check at the time the limit could be reached: limit 300, spread 7 and
            // activity 100 s ago give 207 s. The condition above keeps inactive below the limit,
            // so the unsigned subtraction cannot wrap.
            next_time = limit + spread - unsigned(inactive);
        } else {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                         "Station " MAC_FMT " has been inactive too long: %d sec, max allowed: %d",
                         MAC_ARGS(sta->addr), inactive, int(limit));
            // Without polling the station goes directly to disassociation. Otherwise its step
            // stays: STA_NULLFUNC sends the poll now, and STA_DISASSOC means that one was sent
            // already.
            if (conf->skip_inactivity_poll) sta->timeout_next = STA_DISASSOC;
        }
    }
    if (!skip_to_action) {
        // STA_DISASSOC follows a poll, so a cleared STA_PENDING_POLL means that it was
        // acknowledged. When polling is switched off no poll was sent and the clear bit proves
        // nothing, hence the last condition.
        if (assoc && sta->timeout_next == STA_DISASSOC && !(sta->flags & STA_PENDING_POLL) &&
            !conf->skip_inactivity_poll) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE80211, AP_LEVEL_INFO,
                         "Station " MAC_FMT " has ACKed data poll", MAC_ARGS(sta->addr));
            sta->timeout_next = STA_NULLFUNC;
            next_time = limit;
        }
        if (next_time) {
            apsta_inactivity_timer_set(bss, sta, next_time);
            return;
        }
    }

    // This switch makes the driver calls and leaves timeout_next alone, so that the second switch
    // sees the same step and moves the state on.
    switch (sta->timeout_next) {
    case STA_NULLFUNC:
        if (assoc) {
            sta->flags |= STA_PENDING_POLL;
            apdrv_poll_client(bss, sta->addr, (sta->flags & STA_WMM) ? 1 : 0);
        } else {
            // A station that is not associated cannot be polled, so it gets a Disassociation
            // instead. It still moves through STA_DISASSOC and STA_DEAUTH at the next two
            // expiries.
            apdrv_sta_disassoc(bss, sta->addr, AP_REASON_PREV_AUTH_NOT_VALID);
        }
        break;
    case STA_DEAUTH:
        apdrv_sta_deauth(bss, sta->addr, AP_REASON_PREV_AUTH_NOT_VALID);
        break;
    case STA_DISASSOC:
        apdrv_sta_disassoc(bss, sta->addr, AP_REASON_DISASSOC_DUE_TO_INACTIVITY);
        break;
    case STA_DISASSOC_FROM_CLI:
        apdrv_sta_disassoc(bss, sta->addr, AP_REASON_PREV_AUTH_NOT_VALID);
        break;
    default:
        break;
    }

    switch (sta->timeout_next) {
    case STA_NULLFUNC:
        sta->timeout_next = STA_DISASSOC;
        apsta_inactivity_timer_set(bss, sta, AP_MAX_INACTIVITY_AFTER_POLL);
        break;
    case STA_DEAUTH:
    case STA_REMOVE:
        log_sta(bss, sta, AP_LEVEL_INFO, "deauthenticated due to inactivity (timer DEAUTH/REMOVE)");
        // A cause recorded earlier is kept; idle timeout is filled in where there is none.
        if (!sta->acct_terminate_cause) sta->acct_terminate_cause = ACCT_CAUSE_IDLE_TIMEOUT;
        apmlme_deauthenticate_indication(bss, sta, AP_REASON_PREV_AUTH_NOT_VALID);
        apsta_free(bss, sta);
        break;
    case STA_DISASSOC:
    case STA_DISASSOC_FROM_CLI: {
        // Worked out before timeout_next is overwritten with STA_DEAUTH below, after which the two
        // disassociation steps could not be told apart.
        uint16_t reason = sta->timeout_next == STA_DISASSOC ? AP_REASON_DISASSOC_DUE_TO_INACTIVITY
                                                            : AP_REASON_PREV_AUTH_NOT_VALID;
        apsta_set_authorized(bss, sta, 0);
        sta->flags &= ~STA_ASSOC;
        ap8021x_port_enabled(sta->eapol_sm, 0);
        if (!sta->acct_terminate_cause) sta->acct_terminate_cause = ACCT_CAUSE_IDLE_TIMEOUT;
        ap8021x_free_station(bss, sta);
        log_sta(bss, sta, AP_LEVEL_INFO, "disassociated due to inactivity");
        sta->timeout_next = STA_DEAUTH;
        // The station is kept for one more second, so that the next expiry can send the
        // Deauthentication and free it.
        apsta_inactivity_timer_set(bss, sta, AP_MAX_INACTIVITY_AFTER_DISASSOC);
        apmlme_disassociate_indication(bss, sta, reason);
        break;
    }
    default:
        break;
    }
}

// The MLME indications: log lines of the MLME module, and the keys they drop.

void apmlme_michaelmicfailure_indication(ApBss* bss, const uint8_t* addr) {
    ap_event_log(bss, addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-MichaelMICFailure.indication(" MAC_FMT ")", MAC_ARGS(addr));
}

// Losing the pairwise key and losing the authorization go together: where only a handshake
// authorizes, a station without keys has to complete a new one first.
void apmlme_deletekeys(ApBss* bss, ApStation* sta) {
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG, "MLME-DELETEKEYS.request(" MAC_FMT ")",
                 MAC_ARGS(sta->addr));
    wpa_auth_sta_remove_ptk(sta->wpa_sm);
    apsta_unauthorize_for_keys(bss, sta);
}

void apmlme_disassociate_indication(ApBss* bss, ApStation* sta, uint16_t reason) {
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-DISASSOCIATE.indication(" MAC_FMT ", %d)", MAC_ARGS(sta->addr), reason);
    apmlme_deletekeys(bss, sta);
}

void apmlme_reassociate_indication(ApBss* bss, ApStation* sta) {
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-REASSOCIATE.indication(" MAC_FMT ")", MAC_ARGS(sta->addr));
    // FT sets up its keys during its own authentication exchange, before this point, so dropping
    // them here would discard the new ones.
    if (sta->auth_alg != WLAN_AUTH_FT) apmlme_deletekeys(bss, sta);
    apsta_clear_disconnect_timeouts(bss, sta);
}

void apmlme_associate_indication(ApBss* bss, ApStation* sta) {
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-ASSOCIATE.indication(" MAC_FMT ")", MAC_ARGS(sta->addr));
    if (sta->auth_alg != WLAN_AUTH_FT) apmlme_deletekeys(bss, sta);
    apsta_clear_disconnect_timeouts(bss, sta);
}

void apmlme_deauthenticate_indication(ApBss* bss, ApStation* sta, uint16_t reason) {
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-DEAUTHENTICATE.indication(" MAC_FMT ", %d)", MAC_ARGS(sta->addr), reason);
    // While the driver is being torn down only the log line is written; the keys and the
    // authorization are left alone.
    if (!(bss->iface->flags & AP_IFACE_DRIVER_TEARDOWN)) apmlme_deletekeys(bss, sta);
}

void apmlme_authenticate_indication(ApBss* bss, ApStation* sta) {
    const char* algorithm = "unknown";
    if (sta->auth_alg == WLAN_AUTH_OPEN)
        algorithm = "OPEN_SYSTEM";
    else if (sta->auth_alg == WLAN_AUTH_SHARED_KEY)
        algorithm = "SHARED_KEY";
    else if (sta->auth_alg == WLAN_AUTH_FT)
        algorithm = "FT";
    ap_event_log(bss, sta->addr, AP_LOG_MLME, AP_LEVEL_DEBUG,
                 "MLME-AUTHENTICATE.indication(" MAC_FMT ", %s)", MAC_ARGS(sta->addr), algorithm);
    // With management frame protection an existing station keeps its keys: Authentication frames
    // are themselves unprotected, so one of them must not be enough to cut off a working
    // association. FT is left out because its keys come from this exchange.
    if (sta->auth_alg != WLAN_AUTH_FT && !(sta->flags & STA_MFP)) apmlme_deletekeys(bss, sta);
    apsta_clear_disconnect_timeouts(bss, sta);
}
