// The IEEE 802.1X authenticator joined to its BSS: its creation from the BSS configuration,
// received EAPOL frames (EAPOL-Key frames of WPA go to the WPA authenticator), the sessions of
// the stations that use 802.1X (WPS here), their EAPOL transmission and the callbacks through
// which the sessions reach the BSS.
#include "wifi/ap/auth/ieee8021x.h"

#include "wifi/ap/ap_records.h"
#include "wifi/ap/auth/wpa_auth.h"
#include "wifi/ap/config/ap_config.h"
#include "wifi/ap/ctrl/ap_ctrl.h"
#include "wifi/ap/drv/ap_drv.h"
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eapol_auth/eapol_auth.h"
#include "wifi/ap/sta/ap_sta.h"
#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wps/wsc_ap.h"
#include "wifi/crypto/entropy.h"
#include "wifi/drivers/driver_ap_records.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_defs.h"
#include "wifi/security/wpa/eapol_key.h"
#include "wifi/helpers/ieee80211/ieee80211_defs.h"

#include <cstdio>
#include <cstring>

namespace {

// Ties the EAPOL state machines to one BSS in both directions. ap8021x_init builds the
// authenticator with a table of callbacks whose context is the BSS. Received frames enter through
// ap8021x_receive, which drops them, saves them for later, hands them to the WPA authenticator or
// feeds them to the station's session and steps it. The session acts back on the BSS through the
// callbacks, which send frames, cache keys, open the port or disconnect. The shared state is
// sta->eapol_sm: it is created on association or by a first frame, and it is null for a station
// without 802.1X, so users of it test for null.
constexpr uint16_t REASON_IEEE_802_1X_AUTH_FAILED = 23;
constexpr int DEFAULT_SESSION_TIMEOUT = 43200;
constexpr uint8_t EAPOL_TYPE_KEY = 3;
constexpr uint8_t DESC_TYPE_RSN = 2;
constexpr uint8_t DESC_TYPE_WPA = 254;
constexpr size_t EAPOL_KEY_BODY_MIN = 44;
const char WPS_ENROLLEE_ID[] = "WFA-SimpleConfig-Enrollee-1-0";
const char WPS_REGISTRAR_ID[] = "WFA-SimpleConfig-Registrar-1-0";

ApBss* bss_of(void* ctx) {
    return static_cast<ApBss*>(ctx);
}

bool wps_on(const ApBssConfig* conf) {
    return conf->wps_state != 0;
}

// Key management kinds that need no 802.1X: PSK, PSK-SHA256, FT-PSK, SAE and FT-SAE.
bool psk_key_mgmt(int akm) {
    // The value is tested as a bit set: 0x40 meets the mask and gives true, 0x1 does not. The sign
    // test must come first, because -1 converted to unsigned has every bit set and would pass as a
    // PSK kind.
    return akm > 0 && (unsigned(akm) & (0x2u | 0x40u | 0x100u | 0x400u | 0x800u)) != 0;
}

void glue_log(void* ctx, const uint8_t* addr, EapolLogLevel level, const char* text) {
    int ap_level = level == EAPOL_LOGGER_WARNING ? AP_LEVEL_WARNING
                   : level == EAPOL_LOGGER_INFO  ? AP_LEVEL_INFO
                                                 : AP_LEVEL_DEBUG;
    // The text is passed as an argument and not as the format, so a percent sign in it is printed
    // and not interpreted.
    ap_event_log(bss_of(ctx), addr, AP_LOG_IEEE8021X, ap_level, "%s", text);
}

// An EAP identity of WPS marks a station that might use WPS as one that does.
void note_wps_identity(ApStation* sta) {
    // Goes on only when the station is marked as possibly WPS and not yet as WPS. Once STA_WPS is
    // set, later calls end here without another comparison.
    if ((sta->flags & (STA_WPS | STA_MAYBE_WPS)) != STA_MAYBE_WPS || !sta->eapol_sm) return;
    size_t length = 0;
    const uint8_t* identity = eapsrv_get_identity(sta->eapol_sm->eap, &length);
    if (!identity) return;
    // The identity comes with a length and need not end in a zero byte, so the terminator is left
    // out of both the length test and the comparison. A longer identity that merely starts with
    // one of these names does not match.
    if ((length == sizeof(WPS_ENROLLEE_ID) - 1 &&
         memcmp(identity, WPS_ENROLLEE_ID, length) == 0) ||
        (length == sizeof(WPS_REGISTRAR_ID) - 1 &&
         memcmp(identity, WPS_REGISTRAR_ID, length) == 0))
        sta->flags |= STA_WPS;
}

// Disconnects the station; its address is copied first, as the disconnection frees it.
void disconnect(ApBss* bss, ApStation* sta, uint16_t reason) {
    uint8_t addr[6];
    memcpy(addr, sta->addr, sizeof(addr));
    apsta_disconnect(bss, sta, addr, reason);
}

// The identity check rides on each frame the session sends, so the station is marked at the first
// transmission after the EAP server holds its identity. It runs before the send, so the driver
// flags derived from sta->flags already see the mark.
void eapol_send(void* ctx, void* sta_ptr, uint8_t type, const uint8_t* data, size_t length) {
    ApBss* bss = bss_of(ctx);
    auto* sta = static_cast<ApStation*>(sta_ptr);
    note_wps_identity(sta);
    ap8021x_send(bss, sta, type, data, length);
}

void finished(void* ctx, void* sta_ptr, int success, int preauth, int remediation) {
    ApBss* bss = bss_of(ctx);
    auto* sta = static_cast<ApStation*>(sta_ptr);
    // A pre-authentication ends here in both outcomes: no cache entry is added by this callback,
    // and a failure does not disconnect.
    if (preauth) return;
    if (success) {
        size_t key_length = 0;
        const uint8_t* key = eapolauth_get_key(sta->eapol_sm, &key_length);
        // A key shorter than 32 bytes is not cached, nor is one from a remediation session or from
        // a station whose deauthentication was requested. The success itself stands in each of
        // these cases; only the cache entry is left out.
        if (key && key_length >= 32 && !remediation &&
            !(sta->more_flags & STA_DEAUTH_REQUESTED)) {
            // The session's own timeout counts only when its flag says it was set, so a stored 0
            // without the flag does not become the entry's lifetime.
            int timeout = sta->more_flags & STA_SESSION_TIMEOUT_SET ? sta->session_timeout
                                                                    : DEFAULT_SESSION_TIMEOUT;
            if (wpa_auth_pmksa_add(sta->wpa_sm, key, key_length, timeout, sta->eapol_sm) == 0)
                ap_event_log(bss, sta->addr, AP_LOG_WPA, AP_LEVEL_DEBUG,
                             "Added PMKSA cache entry (IEEE 802.1X)");
        }
        return;
    }
    // The EAP-Failure leaves before the Deauthentication.
    os_pause(0, 10000);
    // The station must not be touched after this call. The WPS notification that follows therefore
    // takes the BSS alone.
    disconnect(bss, sta, REASON_IEEE_802_1X_AUTH_FAILED);
    wsc_ap_eap_done(bss);
}

// Translates the configured user record into the EAP server's form. It returns -1 when no record
// matches or memory runs out. On success the password is a fresh allocation to which nothing here
// keeps a pointer, so it passes to the receiver with the record.
int get_eap_user(void* ctx, const uint8_t* identity, size_t identity_len, int phase2,
                 EapUser* user) {
    const ApEapUserRecord* record = apeap_user_get(bss_of(ctx), identity, identity_len, phase2);
    if (!record) return -1;
    *user = EapUser{};
    // The smaller of the two table sizes bounds the copy. Entries beyond it stay as the reset
    // above left them.
    for (size_t i = 0; i < 8 && i < EAP_MAX_METHODS; ++i) {
        user->methods[i].vendor = record->methods[i].vendor;
        user->methods[i].method = record->methods[i].method;
    }
    if (record->password) {
        // An empty password still allocates one byte, because malloc(0) may return null and would
        // then look like a failed allocation. The receiver can so tell an empty password, with a
        // pointer and length 0, from an absent one, with a null pointer.
        user->password = static_cast<uint8_t*>(malloc(record->password_len ? record->password_len : 1));
        if (!user->password) return -1;
        memcpy(user->password, record->password, record->password_len);
        user->password_len = record->password_len;
    }
    user->phase2 = record->phase2;
    user->force_version = record->force_version;
    return 0;
}

// Alive means that the station is known and also has a session; a station without 802.1X counts as
// gone.
int sta_entry_alive(void* ctx, const uint8_t* addr) {
    ApStation* sta = apsta_find(bss_of(ctx), addr);
    return sta && sta->eapol_sm ? 1 : 0;
}

void set_port_authorized(void* ctx, void* sta_ptr, int authorized) {
    ap8021x_set_port_authorized(bss_of(ctx), static_cast<ApStation*>(sta_ptr), authorized);
}

void abort_auth(void* ctx, void* sta_ptr) {
    ApBss* bss = bss_of(ctx);
    auto* sta = static_cast<ApStation*>(sta_ptr);
    ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_DEBUG, "aborting authentication");
    EapolAuthSession* session = sta->eapol_sm;
    // Only an abort with the EAP timeout flag set disconnects the station; any other abort is just
    // logged. The port flag is cleared first, since the disconnection releases the station that
    // owns this session.
    if (session && session->eap_if && session->eap_if->eapTimeout) {
        session->eap_if->portEnabled = false;
        disconnect(bss, sta, REASON_PREV_AUTH_NOT_VALID);
    }
}

// Dynamic WEP: the broadcast key (when one exists) and, with an individual key length, a new
// unicast key for the station, sent in RC4 EAPOL-Key frames under its session's key data and
// then installed. No configuration of this system sets the key lengths.
void tx_key(void* ctx, void* sta_ptr) {
    ApBss* bss = bss_of(ctx);
    auto* sta = static_cast<ApStation*>(sta_ptr);
    EapolAuthSession* session = sta->eapol_sm;
    EapolAuthenticator* eapol = bss->eapol_auth;
    size_t key_data_len = 0;
    const uint8_t* key_data = eapolauth_get_key(session, &key_data_len);
    // With fewer than 64 bytes of session key data, neither the broadcast nor the unicast key is
    // sent.
    if (!key_data || key_data_len < 64) return;
    const int version = bss->conf->eapol_version > 0 ? bss->conf->eapol_version : 2;
    const bool workaround = bss->conf->eapol_key_index_workaround != 0;
    // Builds, sends and counts one key frame. With the workaround configured, a broadcast key is
    // passed with the same marker as a unicast one. The frame buffer holds key material, so it is
    // wiped as it is freed.
    auto send = [&](const uint8_t* key, size_t length, int index, bool unicast) {
        ByteBuffer* frame = eapolauth_wep_key_frame(version, key_data, key_data_len, index,
                                                    unicast || workaround, key, length);
        if (!frame) return;
        apdrv_send_eapol(bss, sta->addr, frame->data, frame->used,
                         wpa_auth_sta_pairwise_set(sta->wpa_sm),
                         apdrv_sta_flags_to_driver(sta->flags));
        session->dot1xAuthEapolFramesTx++;
        bytebuf_free_wiped(frame);
    };
    // The pointer is null when no broadcast key is configured or when the last generation failed;
    // then only the unicast part can run.
    if (eapol->default_wep_key)
        send(eapol->default_wep_key, eapol->default_wep_key_len, eapol->default_wep_key_idx,
             false);
    const int individual = bss->conf->individual_wep_key_len;
    // The upper bound is the size of the local key buffer. A longer configured length yields no
    // unicast key at all, not a shortened one.
    if (individual > 0 && individual <= 32) {
        uint8_t key[32];
        if (entropy_get_bytes(key, size_t(individual)) == 0) {
            send(key, size_t(individual), 0, true);
            if (apdrv_set_key(bss, KeyAlg::Wep, sta->addr, 0, 1, nullptr, 0, key,
                              size_t(individual)) < 0)
                ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_WARNING,
                             "Could not set individual WEP encryption");
        }
        // Wiped whether or not the random bytes could be drawn, so no key stays on the stack.
        os_wipe(key, sizeof(key));
    }
}

int mark_key_available(ApBss*, ApStation* sta, void*) {
    if (sta->eapol_sm && sta->eapol_sm->eap_if) {
        // The flag by itself sends nothing; the step that follows lets the session's machines
        // react to it.
        sta->eapol_sm->eap_if->eapKeyAvailable = true;
        eapolauth_step(sta->eapol_sm);
    }
    return 0;
}

// The broadcast WEP rekey (also its timer): the next default key index, a new random key
// installed as transmit key there, and every session told a key is available.
void wep_rekey(void* context, void*) {
    auto* bss = static_cast<ApBss*>(context);
    EapolAuthenticator* eapol = bss->eapol_auth;
    const ApBssConfig* conf = bss->conf;
    // The 32-byte limit applies to the configured length. An unsuitable length leaves the current
    // key and index as they are.
    if (!eapol || conf->default_wep_key_len == 0 || conf->default_wep_key_len > 32) return;
    eapol->default_wep_key_idx =
        eapolauth_next_wep_index(eapol->default_wep_key_idx, conf->individual_wep_key_len);
    // The old key has to be wiped with its old length, so this comes before the new length is
    // stored.
    os_free_wiped(eapol->default_wep_key, eapol->default_wep_key_len);
    eapol->default_wep_key_len = conf->default_wep_key_len;
    eapol->default_wep_key = static_cast<uint8_t*>(os_alloc_zeroed(eapol->default_wep_key_len));
    if (!eapol->default_wep_key ||
        entropy_get_bytes(eapol->default_wep_key, eapol->default_wep_key_len) != 0) {
        ap_event_log(bss, nullptr, AP_LOG_IEEE8021X, AP_LEVEL_WARNING,
                     "failed to generate a new broadcast key");
        os_free_wiped(eapol->default_wep_key, eapol->default_wep_key_len);
        // Pointer and length are cleared together. tx_key then leaves out the broadcast key, and
        // ap8021x_init takes the null pointer as its sign that the first key could not be made,
        // since this function returns nothing.
        eapol->default_wep_key = nullptr;
        eapol->default_wep_key_len = 0;
        return;
    }
    if (apdrv_set_key(bss, KeyAlg::Wep, nullptr, eapol->default_wep_key_idx, 1, nullptr, 0,
                      eapol->default_wep_key, eapol->default_wep_key_len) < 0)
        ap_event_log(bss, nullptr, AP_LOG_IEEE8021X, AP_LEVEL_WARNING,
                     "failed to configure a new broadcast key");
    // Runs after the new key and index are stored, because stepping a session may lead straight
    // into tx_key, which reads both. A driver that refused the key has only been logged, and the
    // sessions are still told.
    apsta_for_each(bss, mark_key_available, nullptr);
    // The timer fires once, so each run arms the next; a period of 0 leaves the key as it is after
    // the first call. The argument pair must match the one ap8021x_deinit uses to cancel it.
    if (conf->wep_rekeying_period > 0)
        eloop_add_timeout(unsigned(conf->wep_rekeying_period), 0, wep_rekey, bss, nullptr);
}

void eapol_event(void* ctx, void* sta_ptr, EapolEventType type) {
    auto* sta = static_cast<ApStation*>(sta_ptr);
    // A state change goes to the WPA authenticator as a notification. Any other event type is
    // treated as a reauthentication of the station.
    if (type == EAPOL_AUTH_SM_CHANGE)
        wpa_auth_notify_eapol_change(bss_of(ctx)->wpa_auth, sta->wpa_sm);
    else
        wpa_auth_sm_event(sta->wpa_sm, WPA_REAUTH_EAPOL);
}

uint8_t* copy_text(const char* text, size_t length) {
    if (!text) return nullptr;
    // The extra byte holds a terminating zero, so the copy works both with its separate length and
    // as a C string. Null input and a failed allocation both give null, and ap8021x_init then sets
    // the length to 0.
    auto* copy = static_cast<uint8_t*>(malloc(length + 1));
    if (!copy) return nullptr;
    memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

EapolAuthSession* new_session(ApBss* bss, ApStation* sta) {
    EapolAuthSessionParams params;
    params.addr = sta->addr;
    // The session's flags are a snapshot of the station at creation. A pre-authentication mark
    // that changes later has to come through ap8021x_pre_auth.
    if (sta->flags & STA_PREAUTH) params.flags |= EAPOL_SM_PREAUTH;
    if (sta->wpa_sm) {
        params.flags |= EAPOL_SM_USES_WPA;
        // The session is told at birth when the station came in with a cached PMKSA. This can be
        // asked only of a station that has a WPA machine.
        if (wpa_auth_sta_pmksa(sta->wpa_sm)) params.flags |= EAPOL_SM_FROM_PMKSA_CACHE;
    }
    params.assoc_wps_ie = sta->wps_ie;
    params.assoc_p2p_ie = sta->p2p_ie;
    params.sta = sta;
    params.identity = sta->identity;
    return eapolauth_session_new(bss->eapol_auth, &params);
}

} // namespace

int ap8021x_init(ApBss* bss) {
    const ApBssConfig* bconf = bss->conf;
    EapolAuthConfig conf;
    conf.eap_reauth_period = bconf->eap_reauth_period;
    conf.wpa = int(bconf->wpa.word());
    conf.individual_wep_key_len = bconf->individual_wep_key_len;
    conf.eap_server = bconf->eap_server;
    conf.msg_ctx = bss->msg_ctx;
    conf.wps = bss->wps;
    conf.fragment_size = bconf->fragment_size;
    conf.pwd_group = bconf->pwd_group;
    conf.pbc_in_m1 = bconf->pbc_in_m1;
    // The authenticator takes deep copies; these are only lent for the call.
    conf.eap_req_id_text = reinterpret_cast<char*>(
        copy_text(bconf->eap_req_id_text, bconf->eap_req_id_text_len));
    conf.eap_req_id_text_len = conf.eap_req_id_text ? bconf->eap_req_id_text_len : 0;
    const char* server_id = bconf->server_id ? bconf->server_id : "eapserver";
    conf.server_id = copy_text(server_id, strlen(server_id));
    conf.server_id_len = conf.server_id ? strlen(server_id) : 0;

    EapolAuthCallbacks cb;
    cb.eapol_send = eapol_send;
    cb.finished = finished;
    cb.get_eap_user = get_eap_user;
    cb.sta_entry_alive = sta_entry_alive;
    cb.logger = glue_log;
    cb.set_port_authorized = set_port_authorized;
    cb.abort_auth = abort_auth;
    cb.tx_key = tx_key;
    cb.eapol_event = eapol_event;
    // The BSS passed here comes back as the ctx of each callback, which is what bss_of relies on.
    // The two text copies must live until this call returns and are freed right after it, on
    // success and on failure alike.
    bss->eapol_auth = eapolauth_create(&conf, &cb, bss);
    free(conf.eap_req_id_text);
    free(conf.server_id);
    if (!bss->eapol_auth) return -1;
    // A failure from here on returns -1 with bss->eapol_auth still set; ap8021x_deinit is what
    // releases it.
    if ((bconf->ieee802_1x || apconf_wpa_on(bconf)) && apdrv_set_drv_8021x(bss, 1) < 0)
        return -1;
    if (bconf->default_wep_key_len) {
        // Clears the four key indices, 0 to 3, before the first broadcast key is installed, so no
        // earlier key stays beside it.
        for (int index = 0; index < 4; ++index)
            apdrv_set_key(bss, KeyAlg::None, nullptr, index, 0, nullptr, 0, nullptr, 0);
        wep_rekey(bss, nullptr);
        if (!bss->eapol_auth->default_wep_key) return -1;
    }
    return 0;
}

void ap8021x_deinit(ApBss* bss) {
    // The timer is cancelled before anything else, since wep_rekey works on the authenticator that
    // is freed below. After the free the pointer is cleared, so a second call ends at the test
    // that follows.
    eloop_remove_timeouts(wep_rekey, bss, nullptr);
    if (!bss->eapol_auth) return;
    const ApBssConfig* conf = bss->conf;
    // The driver may already be gone at teardown, so it is addressed only while its handle exists.
    if (bss->drv_priv && (conf->ieee802_1x || apconf_wpa_on(conf))) apdrv_set_drv_8021x(bss, 0);
    eapolauth_free(bss->eapol_auth);
    bss->eapol_auth = nullptr;
}

void ap8021x_receive(ApBss* bss, const uint8_t* sa, const uint8_t* frame, size_t length) {
    const ApBssConfig* conf = bss->conf;
    if (!conf->ieee802_1x && !apconf_wpa_on(conf) && !conf->osen && !wps_on(conf)) return;
    ApStation* sta = apsta_find(bss, sa);
    if (!sta) return;
    // On a wired interface a known station is served without the association flags, as there is no
    // association to wait for.
    bool wired = bss->iface && bss->iface->drv_flags.has(DriverFlag::Wired);
    if (!(sta->flags & (STA_ASSOC | STA_PREAUTH)) && !wired) {
        // A station that is authenticated but not yet associated may send its first frame before
        // its association has been confirmed. That frame is saved; from a station that is not even
        // authenticated it is dropped.
        if (!(sta->flags & STA_AUTH)) return;
        // Processed once the association response is acknowledged.
        ByteBuffer* copy = bytebuf_from_bytes(frame, length);
        // The copy is made before the older frame is released, so a failed allocation leaves the
        // older one in place. Otherwise the latest frame replaces it: one frame at most is held
        // per station.
        if (!copy) return;
        bytebuf_free(sta->pending_eapol_rx);
        sta->pending_eapol_rx = copy;
        os_clock_now(&sta->pending_eapol_rx_time);
        return;
    }
    if (length < EAPOL_HEADER_LENGTH) return;
    const uint8_t type = frame[1];
    // The length is big-endian and counts the body only. Bytes 0x00 0x5F give 95, so with the
    // 4-byte header 99 bytes must have arrived: 98 count as a length error, while in a frame of
    // 110 the last 11 are ignored as padding.
    const size_t body_length = size_t(frame[2]) << 8 | frame[3];
    EapolAuthSession* session = sta->eapol_sm;
    if (body_length > length - EAPOL_HEADER_LENGTH) {
        if (session) session->dot1xAuthEapLengthErrorFramesRx++;
        return;
    }
    if (session) {
        session->dot1xAuthEapolFramesRx++;
        session->dot1xAuthLastEapolFrameVersion = frame[0];
    }
    const uint8_t* body = frame + EAPOL_HEADER_LENGTH;
    // Only these two descriptor types belong to WPA. A key frame with another descriptor or a
    // shorter body goes on to the 802.1X path below. The length passed on is header plus body,
    // without padding.
    if (body_length >= EAPOL_KEY_BODY_MIN && type == EAPOL_TYPE_KEY &&
        (body[0] == DESC_TYPE_WPA || body[0] == DESC_TYPE_RSN)) {
        wpa_auth_rx_eapol_key(bss->wpa_auth, sta->wpa_sm, frame,
                              EAPOL_HEADER_LENGTH + body_length);
        return;
    }
    if (!conf->ieee802_1x && !conf->osen && !(sta->flags & (STA_WPS | STA_MAYBE_WPS))) return;
    if (psk_key_mgmt(wpa_auth_sta_akm(sta->wpa_sm))) return;
    // Association does not create a session for each station that may need one. A station that
    // only might use WPS, on a BSS without WPA, gets none from ap8021x_new_station, so its first
    // EAPOL frame creates it here.
    if (!session) {
        session = sta->eapol_sm = new_session(bss, sta);
        if (!session) return;
        const uint32_t wps_bits = sta->flags & (STA_WPS | STA_MAYBE_WPS);
        // The wait flag is set when the possibly-WPS mark is present, with or without the WPS
        // mark. A station marked as WPS alone does not get it.
        if (!conf->ieee802_1x && wps_on(conf) &&
            (wps_bits == STA_MAYBE_WPS || wps_bits == (STA_WPS | STA_MAYBE_WPS)))
            session->flags |= EAPOL_SM_WAIT_START;
        session->eap_if->portEnabled = true;
        // The counters above were skipped because there was no session yet, so this first frame is
        // counted here.
        session->dot1xAuthEapolFramesRx++;
        session->dot1xAuthLastEapolFrameVersion = frame[0];
    }
    if (type == EAPOL_START) {
        if (ApPmksaEntry* entry = wpa_auth_sta_pmksa(sta->wpa_sm)) {
            ap_event_log(bss, sta->addr, AP_LOG_WPA, AP_LEVEL_DEBUG,
                         "cached PMKSA available - ignore it since STA sent EAPOL-Start");
            // The cached key is dropped before the session sees the frame, so that the EAPOL-Start
            // leads to a full authentication.
            wpa_auth_sta_clear_pmksa(sta->wpa_sm, entry);
        }
    }
    if (type == EAPOL_LOGOFF) sta->acct_terminate_cause = ACCT_CAUSE_USER_REQUEST;
    eapolauth_receive(session, type, body, body_length);
    // The session has taken in the EAPOL-Start before the WPA machine hears of the
    // reauthentication, and the session is stepped last, with both informed.
    if (type == EAPOL_START) wpa_auth_sm_event(sta->wpa_sm, WPA_REAUTH_EAPOL);
    eapolauth_step(session);
}

void ap8021x_new_station(ApBss* bss, ApStation* sta) {
    const ApBssConfig* conf = bss->conf;
    // A possible WPS station counts only when the BSS also uses WPA; a certain one counts on any
    // BSS with WPS on. A PSK or SAE key management overrides all of this in the next test.
    bool uses_8021x = conf->ieee802_1x || conf->osen ||
                      (wps_on(conf) && ((sta->flags & STA_WPS) ||
                                        ((sta->flags & STA_MAYBE_WPS) && apconf_wpa_on(conf))));
    if (!uses_8021x || psk_key_mgmt(wpa_auth_sta_akm(sta->wpa_sm))) {
        // A station that moved from WPS to a PSK keeps no session.
        eapolauth_session_free(sta->eapol_sm);
        sta->eapol_sm = nullptr;
        return;
    }
    // A reassociating station keeps its session object, and only its flags and state are renewed
    // below.
    bool reassoc = sta->eapol_sm != nullptr;
    if (!reassoc) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_DEBUG, "start authentication");
        sta->eapol_sm = new_session(bss, sta);
        if (!sta->eapol_sm) {
            ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_INFO,
                         "failed to allocate state machine");
            return;
        }
    }
    EapolAuthSession* session = sta->eapol_sm;
    // The flag may be left from an earlier association, so it is cleared first and then decided
    // anew from what the station shows now.
    session->flags &= ~EAPOL_SM_WAIT_START;
    if (!conf->ieee802_1x && wps_on(conf) && !(sta->flags & STA_WPS2))
        session->flags |= EAPOL_SM_WAIT_START;
    session->eap_if->portEnabled = true;
    if (const ApPmksaEntry* cached = wpa_auth_sta_pmksa(sta->wpa_sm)) {
        ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_DEBUG,
                     "PMK from PMKSA cache - skip IEEE 802.1X/EAP");
        // The machine is written into the state it would have just after a successful EAP
        // exchange: authenticating, with the backend at success and a key available. The normal
        // transitions can carry on from there. This path returns without a step, so the
        // transitions happen when the session is next stepped.
        session->keyRun = true;
        session->eap_if->eapKeyAvailable = true;
        session->auth_pae_state = AUTH_PAE_AUTHENTICATING;
        session->be_auth_state = BE_AUTH_SUCCESS;
        session->authSuccess = true;
        session->authFail = false;
        eapsrv_notify_cached(session->eap);
        // The session goes on as the cached one: its identity and attributes. A BSS of this
        // system has no VLANs, so there is none to bind.
        ap_pmksa_to_session(cached, session);
        return;
    }
    // A kept session would otherwise stay in the state it had reached; the request makes the step
    // below authenticate again. A new session starts from its beginning and does not need it.
    if (reassoc) session->reAuthenticate = true;
    eapolauth_step(session);
}

void ap8021x_free_station(ApBss*, ApStation* sta) {
    bytebuf_free(sta->pending_eapol_rx);
    // Both pointers are cleared after release because callbacks such as sta_entry_alive judge by
    // them whether the station has a session.
    sta->pending_eapol_rx = nullptr;
    eapolauth_session_free(sta->eapol_sm);
    sta->eapol_sm = nullptr;
}

void ap8021x_set_port_authorized(ApBss* bss, ApStation* sta, int authorized) {
    // A station that only pre-authenticates is not associated here, so it has no port to open or
    // close.
    if (!sta || (sta->flags & STA_PREAUTH)) return;
    apsta_set_authorized(bss, sta, authorized);
    apdrv_set_authorized(bss, sta, authorized);
    ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_DEBUG,
                 authorized ? "authorizing port" : "unauthorizing port");
    // The connection time starts when the port opens, and closing it leaves the time as it was.
    // Besides the session's callback, the WPA authenticator's set_eapol also comes here, so PSK
    // stations get the time too.
    if (authorized) os_clock_now(&sta->connected_time);
}

void ap8021x_port_enabled(EapolAuthSession* session, int enabled) {
    eapolauth_set_port_enabled(session, enabled != 0);
}

void ap8021x_port_valid(EapolAuthSession* session, int valid) {
    eapolauth_set_port_valid(session, valid != 0);
}

void ap8021x_pre_auth(EapolAuthSession* session, int pre_auth) {
    if (!session) return;
    if (pre_auth)
        session->flags |= EAPOL_SM_PREAUTH;
    else
        session->flags &= ~EAPOL_SM_PREAUTH;
}

void ap8021x_send(ApBss* bss, ApStation* sta, uint8_t type, const uint8_t* data, size_t length) {
    // The header's length field has 16 bits, so a body above 65535 bytes could not be described
    // and is not sent.
    if (!sta || (sta->flags & STA_PREAUTH) || length > 0xFFFF) return;
    ByteBuffer* frame = bytebuf_new(EAPOL_HEADER_LENGTH + length);
    if (!frame) return;
    const int version = bss->conf->eapol_version > 0 ? bss->conf->eapol_version : 2;
    // The length goes out high byte first: a body of 300 bytes gives 0x01, 0x2C.
    uint8_t header[EAPOL_HEADER_LENGTH] = {uint8_t(version), type, uint8_t(length >> 8),
                                           uint8_t(length)};
    bytebuf_put(frame, header, sizeof(header));
    // An empty body, as some EAPOL types have, may come with a null pointer, so nothing is copied
    // for it.
    if (length) bytebuf_put(frame, data, length);
    apdrv_send_eapol(bss, sta->addr, frame->data, frame->used,
                     wpa_auth_sta_pairwise_set(sta->wpa_sm), apdrv_sta_flags_to_driver(sta->flags));
    bytebuf_free(frame);
}

int ap8021x_tx_status(ApBss* bss, ApStation* sta, const uint8_t* frame, size_t length, int ack) {
    static const uint8_t LLC_EAPOL[8] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00, 0x88, 0x8E};
    constexpr size_t HEADER_80211 = 24;
    // The shortest frame looked at has 32 bytes, the 24-byte 802.11 header and the 8 bytes of
    // LLC/SNAP with the EAPOL type 0x888E. Without this test the comparison could read past the
    // end.
    if (!sta || length < HEADER_80211 + 8) return 0;
    const uint8_t* pos = frame + HEADER_80211;
    if (memcmp(pos, LLC_EAPOL, sizeof(LLC_EAPOL)) != 0) return 0;
    pos += sizeof(LLC_EAPOL);
    const size_t rest = length - HEADER_80211 - sizeof(LLC_EAPOL);
    // EAPOL header, descriptor type, key information, key length, replay counter...: the
    // key-index byte (key information's low byte for WEP frames) sits at offset 3 of the body.
    if (rest >= EAPOL_HEADER_LENGTH + 95 && pos[1] == EAPOL_TYPE_KEY &&
        (pos[EAPOL_HEADER_LENGTH] == DESC_TYPE_RSN || pos[EAPOL_HEADER_LENGTH] == DESC_TYPE_WPA))
        wpa_auth_eapol_tx_status(bss->wpa_auth, sta->wpa_sm, ack);
    if (!ack && rest >= EAPOL_HEADER_LENGTH + 44 && pos[1] == EAPOL_TYPE_KEY) {
        const uint8_t index = pos[EAPOL_HEADER_LENGTH + 43];
        ap_event_log(bss, sta->addr, AP_LOG_IEEE8021X, AP_LEVEL_DEBUG,
                     "did not Ack EAPOL-Key frame (%scast index=%d)",
                     index & 0x80 ? "uni" : "broad", index & ~0x80);
    }
    // The answer depends on the session alone. For a PSK station the WPA authenticator has been
    // told of the status above, and the result is still 0.
    return sta->eapol_sm ? 1 : 0;
}

int ap8021x_mib_sta(ApBss*, ApStation* sta, char* buffer, size_t size) {
    // A station without a session adds no lines, which is a written length of 0 and not an error.
    if (!sta || !sta->eapol_sm) return 0;
    return eapolauth_mib_text(sta->eapol_sm, sta->aid, wpa_auth_sta_akm(sta->wpa_sm), buffer,
                              size);
}
