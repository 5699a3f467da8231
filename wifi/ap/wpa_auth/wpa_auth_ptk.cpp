// A station's pairwise key machine (4-way handshake) and group-key machine (group key
// handshake), with every state's entry action.
#include "wifi/ap/wpa_auth/ap_pmksa.h"
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// Selectors are an OUI and a type byte. The PMKID goes out in message 1/4, the address allocation
// in message 3/4, and the group key both in message 3/4 to WPA2 stations and in their later group
// key messages.
constexpr uint32_t RSN_KEY_DATA_GROUPKEY = wpa_selector(0x00, 0x0F, 0xAC, 1);
constexpr uint32_t RSN_KEY_DATA_PMKID = wpa_selector(0x00, 0x0F, 0xAC, 4);
constexpr uint32_t WFA_KEY_DATA_IP_ADDR_ALLOC = wpa_selector(0x50, 0x6F, 0x9A, 5);
constexpr uint8_t WLAN_EID_MOBILITY_DOMAIN = 54;

bool psk_family(const WpaAuthStation* sm) {
    return sm->wpa_key_mgmt.any(WPA_AKM_PSK_FAMILY);
}

bool ieee8021x_family(const WpaAuthStation* sm) {
    return sm->wpa_key_mgmt.any(WPA_AKM_8021X_FAMILY);
}

bool suite_b(const WpaAuthStation* sm) {
    return sm->wpa_key_mgmt.any(WPA_AKM_SUITE_B_FAMILY);
}

const char* proto_name(const WpaAuthStation* sm) {
    return sm->wpa == WPA_VERSION_WPA ? "WPA" : "RSN";
}

// Key data built for a message, wiped when it goes.
struct KeyData {
    // A zero room still asks calloc for one byte, so a null bytes can only mean that the
    // allocation failed. Users check it before writing.
    explicit KeyData(size_t room) : bytes(static_cast<uint8_t*>(calloc(1, room ? room : 1))), room(room) {}
    ~KeyData() { os_free_wiped(bytes, room); }
    KeyData(const KeyData&) = delete;
    KeyData& operator=(const KeyData&) = delete;
    uint8_t* bytes;
    size_t room;
};

// Setting changed tells the step loop that the machine moved and must be run again. Several states
// rely on this, because they have no event of their own and are left on the very next step.
bool sm_enter(WpaAuthStation* sm, WpaPtkState state) {
    sm->changed = true;
    sm->wpa_ptk_state = state;
    return true;
}

// Puts the station back to having no keys and a closed port. It is entered while Init is set and
// also from DISCONNECTED. The machine then rests here until a request flag moves it on.
void enter_initialize(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_INITIALIZE);
    WpaAuthenticator* auth = sm->wpa_auth;
    if (sm->Init) sm->changed = false; // Init stays set; claiming a change would loop
    sm->keycount = 0;
    // A group key update still pending for this station is withdrawn, so the group does not go on
    // counting a station that will not answer.
    wpa_group_update_sta_done(sm);
    if (sm->wpa == WPA_VERSION_WPA) sm->PInitAKeys = false;
    sm->Pair = true;
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_portEnabled, 0);
    wpa_remove_ptk(sm);
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_portValid, 0);
    sm->TimeoutCtr = 0;
    // With a PSK AKM this machine itself sets authorized, here to 0 and in PTKINITDONE to 1. For
    // other AKMs it leaves the variable alone.
    if (psk_family(sm)) wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_authorized, 0);
}

// Asks the BSS to drop the station. Clearing Disconnect first matters: the step function tests
// that flag ahead of the state, so a flag left set would re-enter this state instead of going on
// to DISCONNECTED and INITIALIZE.
void enter_disconnect(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_DISCONNECT);
    sm->Disconnect = false;
    wpa_sta_disconnect(sm->wpa_auth, sm->addr);
}

void enter_disconnected(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_DISCONNECTED);
    sm->DeauthenticationRequest = false;
}

// Starts a fresh association: the old PTK is wiped and marked invalid before the port is enabled
// again. The next step goes on to AUTHENTICATION2 without waiting.
void enter_authentication(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_AUTHENTICATION);
    os_wipe(&sm->PTK, sizeof(sm->PTK));
    sm->PTK_valid = false;
    wpa_auth_set_eapol(sm->wpa_auth, sm->addr, WPA_EAPOL_portControl_Auto, 1);
    wpa_auth_set_eapol(sm->wpa_auth, sm->addr, WPA_EAPOL_portEnabled, 1);
    sm->AuthenticationRequest = false;
}

// Picks the ANonce for the coming handshake. It is drawn here and not in PTKSTART, so repeated
// transmissions of message 1/4 carry the same nonce and a late answer to an earlier copy still
// derives the same PTK.
void enter_authentication2(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_AUTHENTICATION2);
    wpa_group_ensure_init(sm->wpa_auth, sm->group);
    sm->ReAuthenticationRequest = false;
    if (entropy_get_bytes(sm->ANonce, WPA_NONCE_LENGTH) < 0) {
        wpa_auth_logger(sm->wpa_auth, sm->addr, WPA_LOG_WARNING,
                        "Failed to get random data for ANonce.");
        // Without random data there must be no handshake. Disconnect is tested before the state on
        // the next step, so PTKSTART is not reached with a stale ANonce.
        sm->Disconnect = true;
        return;
    }
    sm->TimeoutCtr = 0;
}

// Gets the PMK for 802.1X, from the cached PMKSA if the station has one and otherwise from the
// front of the MSK. A failure only sets Disconnect, which the next step acts on before it looks at
// this state.
void enter_initpmk(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_INITPMK);
    WpaAuthenticator* auth = sm->wpa_auth;
    // The 192-bit Suite B AKM takes 48 bytes of the MSK, the others 32. A 64-byte MSK therefore
    // serves both, while a 32-byte one is refused for Suite B 192.
    const size_t needed = sm->wpa_key_mgmt.has(WpaKeyMgmt::Ieee8021xSuiteB192) ? 48 : WPA_PMK_LEN;
    if (sm->pmksa) {
        memcpy(sm->PMK, sm->pmksa->pmk, sm->pmksa->pmk_len);
        sm->pmk_len = sm->pmksa->pmk_len;
    } else {
        uint8_t msk[64];
        size_t length = sizeof(msk);
        if (!auth->cb.get_msk || auth->cb.get_msk(auth->cb.ctx, sm->addr, msk, &length) < 0) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "Could not get PMK");
            sm->Disconnect = true;
        } else if (length < needed) {
            wpa_auth_vlogger(auth, sm->addr, WPA_LOG_DEBUG, "Invalid PMK length %zu (expected %zu)",
                             length, needed);
            sm->Disconnect = true;
        } else {
            memcpy(sm->PMK, msk, needed);
            sm->pmk_len = needed;
        }
        os_wipe(msk, sizeof(msk));
    }
    sm->req_replay_counter_used = false;
    // AUTHENTICATION2 takes keyRun as the signal that a PMK is ready. Left set, it would send a
    // later reauthentication straight back here before new keying was done.
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_keyRun, 0);
}

// Stores the first PSK found, which is provisional: when several are configured, message 2/4 shows
// which one the station uses. If there is none the PMK is left as it was, and the next step looks
// again and disconnects.
void enter_initpsk(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_INITPSK);
    const uint8_t* psk = wpa_auth_get_psk(sm->wpa_auth, sm->addr, sm->p2p_dev_addr, nullptr);
    if (psk) {
        memcpy(sm->PMK, psk, WPA_PMK_LEN);
        sm->pmk_len = WPA_PMK_LEN;
    }
    sm->req_replay_counter_used = false;
}

// Sends message 1/4, first or repeated. TimeoutCtr counts entries: from 0, entries 1 to 4 each
// send, and the fifth makes it 5 and returns without sending. As changed is set, the next step
// sees 5 > 4 and ends the handshake.
void enter_ptkstart(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_PTKSTART);
    WpaAuthenticator* auth = sm->wpa_auth;
    sm->PTKRequest = false;
    sm->TimeoutEvt = false;
    sm->alt_snonce_valid = false;
    sm->TimeoutCtr++;
    if (sm->TimeoutCtr > WPA_KEY_RETRIES) return; // the machine gives up at once
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "sending 1/4 msg of 4-Way Handshake");
    // WPA2 with an 802.1X AKM names the PMKSA in a PMKID KDE.
    uint8_t kde[2 + 4 + PMKID_LENGTH];
    size_t kde_len = 0;
    if (sm->wpa == WPA_VERSION_WPA2 && ieee8021x_family(sm) &&
        sm->wpa_key_mgmt != WpaKeyMgmtSet(WpaKeyMgmt::Osen)) {
        uint8_t pmkid[PMKID_LENGTH];
        bool have = false;
        if (sm->pmksa) {
            memcpy(pmkid, sm->pmksa->pmkid, PMKID_LENGTH);
            have = true;
        } else if (!suite_b(sm)) {
            have = rsn_compute_pmkid(sm->PMK, sm->pmk_len, auth->addr, sm->addr, pmkid) == 0;
        }
        if (have) {
            kde_len = size_t(wpa_auth_add_kde(kde, RSN_KEY_DATA_PMKID, pmkid, PMKID_LENGTH, nullptr,
                                              0) -
                             kde);
        }
    }
    // There is no PTK yet, so this message carries neither a MIC nor encrypted data.
    wpa_send_eapol(auth, sm, KEY_INFO_ACK | KEY_INFO_PAIRWISE, nullptr, sm->ANonce,
                   kde_len ? kde : nullptr, kde_len, 0, false);
}

// Checks what message 2/4 says besides its MIC, once the MIC has proved it came from the
// station: its element must be the one it associated with, and a Wi-Fi Direct client may get
// an address from the pool. false when the station was disconnected.
bool accept_2_of_4_contents(WpaAuthStation* sm) {
    WpaAuthenticator* auth = sm->wpa_auth;
    EapolKeyLayout layout;
    // The MIC field is 24 bytes for Suite B 192 and 16 for the usual AKMs, which shifts every
    // field after it. The layout must know its length before the key data can be found.
    layout.mic_length = rsn_mic_length(sm->wpa_key_mgmt);
    const uint8_t* body = sm->last_rx_eapol_key + EAPOL_HEADER_LENGTH;
    const size_t key_data_len = get_be16(body + layout.key_data_length());
    WpaAuthKde kde;
    if (wpa_auth_kde_parse(body + layout.key_data(), key_data_len, &kde) < 0) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                        "received EAPOL-Key msg 2/4 with invalid Key Data contents");
        return false;
    }
    const uint8_t* element = kde.rsn_ie;
    size_t element_len = kde.rsn_ie_length;
    // An RSN element is preferred, then OSEN, then WPA, so that whichever kind the station
    // associated with can be compared.
    if (!element) {
        element = kde.osen ? kde.osen : kde.wpa_ie;
        element_len = kde.osen ? kde.osen_length : kde.wpa_ie_length;
    }
    // The association request was not protected, but message 2/4 is covered by the MIC. Comparing
    // the two catches an element that was changed on the way, which could otherwise have steered
    // the choice of cipher or AKM.
    if (wpaie_equal(sm->wpa_ie, sm->wpa_ie_len, element, element_len) != 0) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                        "WPA IE from (Re)AssocReq did not match with msg 2/4");
        wpa_sta_disconnect(auth, sm->addr);
        return false;
    }
    // A nonzero first byte is the request for an address. Once sm->ip_addr is nonzero, message 3/4
    // carries the allocation.
    if (kde.ip_addr_req && kde.ip_addr_req[0]) wpa_auth_ip_alloc(sm);
    return true;
}

// Handles message 2/4. It derives a PTK for each candidate PMK until one verifies the frame's MIC:
// 802.1X has a single candidate, while a PSK station is tried against every PSK the callback
// offers. On a wrong MIC the state stays here until another frame or the timeout, which repeats
// message 1/4 with TimeoutCtr still counting.
void enter_ptkcalcnegotiating(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_PTKCALCNEGOTIATING);
    WpaAuthenticator* auth = sm->wpa_auth;
    sm->EAPOLKeyReceived = false;
    sm->update_snonce = false;
    // The candidate is kept apart from sm->PTK, so a frame that fails the MIC or the content check
    // leaves the station's current keys untouched.
    PtkKeys ptk{};
    const uint8_t* pmk = nullptr;
    size_t pmk_len = 0;
    bool psk_tried = false;
    bool ok = false;
    for (;;) {
        if (psk_family(sm)) {
            // Passing the previous PSK asks for the one after it. The first call passes null and
            // gets the first PSK, and a null answer ends the list.
            pmk = wpa_auth_get_psk(auth, sm->addr, sm->p2p_dev_addr, pmk);
            if (!pmk) break;
            pmk_len = WPA_PMK_LEN;
            psk_tried = true;
        } else {
            pmk = sm->PMK;
            pmk_len = sm->pmk_len;
        }
        if (wpa_derive_ptk(sm, pmk, pmk_len, sm->SNonce, &ptk) == 0 &&
            wpa_verify_key_mic(sm->wpa_key_mgmt, &ptk, sm->last_rx_eapol_key,
                               sm->last_rx_eapol_key_len) == 0) {
            ok = true;
            break;
        }
        if (!psk_family(sm)) break;
    }
    if (!ok) {
        os_wipe(&ptk, sizeof(ptk));
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "invalid MIC in msg 2/4 of 4-Way Handshake");
        // Reported only if at least one PSK was tried, so a station with no PSK configured does
        // not count as having used a wrong one.
        if (psk_tried && auth->cb.psk_failure_report)
            auth->cb.psk_failure_report(auth->cb.ctx, sm->addr);
        return;
    }
    sm->pending_1_of_4_timeout = false;
    // The retransmission of message 1/4 is cancelled only after the MIC has verified. A bad frame
    // must not stop it, since the timeout is what restarts the exchange.
    eloop_remove_timeouts(wpa_send_eapol_timeout, auth, sm);
    if (!accept_2_of_4_contents(sm)) {
        os_wipe(&ptk, sizeof(ptk));
        return;
    }
    if (psk_family(sm)) {
        // Keeps the PSK that matched. INITPSK stored only the first, so with three PSKs and a
        // match on the third, sm->PMK would otherwise disagree with the PTK.
        memcpy(sm->PMK, pmk, WPA_PMK_LEN);
        sm->pmk_len = WPA_PMK_LEN;
    }
    // This flag is what lets the step function leave for PTKCALCNEGOTIATING2. It is set only on
    // the path where both the MIC and the contents were accepted.
    sm->MICVerified = true;
    sm->PTK = ptk;
    os_wipe(&ptk, sizeof(ptk));
    sm->PTK_valid = true;
}

// Message 2/4 is done, so the retry count starts again at 0 and message 3/4 gets its own four
// transmissions. The next step moves on at once.
void enter_ptkcalcnegotiating2(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_PTKCALCNEGOTIATING2);
    sm->TimeoutCtr = 0;
}

const uint8_t* station_gtk(WpaAuthStation* sm, uint8_t* random_gtk) {
    WpaAuthGroup* group = sm->group;
    // GN counts from 1 while the array counts from 0: with GN 2 the key is GTK[1]. The result
    // points into the group, or into the caller's buffer when disable_gtk is set, so callers need
    // not free it.
    if (!sm->wpa_auth->conf.disable_gtk) return group->GTK[group->GN - 1];
    // Each station gets a key of its own that it cannot use to send to the others.
    if (entropy_get_bytes(random_gtk, group->GTK_len) < 0) return nullptr;
    return random_gtk;
}

// Sends message 3/4, first or repeated, with the same count as PTKSTART: four transmissions, then
// a fifth entry that sends nothing and lets the step function end the handshake. The key data is
// built again each time, so a repeat carries the group key current at that moment.
void enter_ptkinitnegotiating(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_PTKINITNEGOTIATING);
    WpaAuthenticator* auth = sm->wpa_auth;
    WpaAuthGroup* group = sm->group;
    sm->TimeoutEvt = false;
    sm->TimeoutCtr++;
    if (sm->TimeoutCtr > WPA_KEY_RETRIES) return;
    uint8_t rsc[WPA_KEY_RSC_LEN] = {};
    // The current transmit sequence of the group key, passed on so that the station starts its
    // replay check there. Only WPA2 stations get it here, since only they receive the group key in
    // this message.
    if (auth->cb.get_seqnum) auth->cb.get_seqnum(auth->cb.ctx, nullptr, group->GN, rsc);
    // The own elements; a WPA station of a BSS that also offers RSN gets only the WPA element.
    const uint8_t* ie = auth->wpa_ie;
    size_t ie_len = auth->wpa_ie_len;
    // Steps over the leading RSN element and a mobility domain element right after it. An element
    // takes its length byte plus 2: with an RSN length of 20 and 46 bytes in all, ie moves on 22
    // bytes and 24 remain.
    if (sm->wpa == WPA_VERSION_WPA && auth->conf.wpa.has(WpaProto::Rsn) && ie_len > size_t(ie[1]) + 2 &&
        ie[0] == WLAN_EID_RSN) {
        ie_len -= size_t(ie[1]) + 2;
        ie += ie[1] + 2;
        if (ie_len > 1 && ie[0] == WLAN_EID_MOBILITY_DOMAIN && ie_len >= size_t(ie[1]) + 2) {
            ie_len -= size_t(ie[1]) + 2;
            ie += ie[1] + 2;
        }
    }
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "sending 3/4 msg of 4-Way Handshake");
    uint8_t random_gtk[WPA_GTK_MAX_LENGTH];
    const uint8_t* gtk = nullptr;
    uint16_t secure = 0;
    bool encr = false;
    int keyidx = 0;
    if (sm->wpa == WPA_VERSION_WPA2) {
        secure = KEY_INFO_SECURE;
        gtk = station_gtk(sm, random_gtk);
        if (!gtk) return;
        encr = true;
        keyidx = group->GN;
    } else if (sm->rx_eapol_key_secure) {
        // Some WPA stations set Secure in message 2/4; they get it in 3/4 too.
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                        "STA used Secure bit in WPA msg 2/4 - set Secure for 3/4 as workaround");
        secure = KEY_INFO_SECURE;
    }
    static const uint8_t none[4] = {};
    const bool ip = memcmp(sm->ip_addr, none, 4) != 0;
    // The room must match what is written below: a KDE is 2 bytes of header, a 4-byte selector and
    // its data. A 16-byte GTK with its 2-byte key header takes 24 bytes, and the address
    // allocation takes 18.
    KeyData kde(ie_len + (gtk ? 2 + 4 + 2 + group->GTK_len : 0) + (ip ? 2 + 4 + 12 : 0));
    if (!kde.bytes) {
        os_wipe(random_gtk, sizeof(random_gtk));
        return;
    }
    uint8_t* pos = kde.bytes;
    memcpy(pos, ie, ie_len);
    pos += ie_len;
    if (gtk) {
        // The first byte holds the key index in its two low bits, and the second is reserved.
        const uint8_t header[2] = {uint8_t(group->GN & 0x03), 0};
        pos = wpa_auth_add_kde(pos, RSN_KEY_DATA_GROUPKEY, header, 2, gtk, group->GTK_len);
    }
    if (ip) {
        // Three IPv4 addresses in a fixed order: the client's, the mask and the group owner's.
        uint8_t alloc[12];
        memcpy(alloc, sm->ip_addr, 4);
        memcpy(alloc + 4, auth->conf.ip_addr_mask, 4);
        memcpy(alloc + 8, auth->conf.ip_addr_go, 4);
        pos = wpa_auth_add_kde(pos, WFA_KEY_DATA_IP_ADDR_ALLOC, alloc, sizeof(alloc), nullptr, 0);
    }
    // The key data now holds its own copy of the key. KeyData wipes that one when it goes out of
    // scope, after the frame has been sent.
    os_wipe(random_gtk, sizeof(random_gtk));
    wpa_send_eapol(auth, sm,
                   uint16_t(secure | KEY_INFO_MIC | KEY_INFO_ACK | KEY_INFO_INSTALL |
                            KEY_INFO_PAIRWISE),
                   sm->wpa == WPA_VERSION_WPA2 ? rsc : nullptr, sm->ANonce, kde.bytes,
                   size_t(pos - kde.bytes), keyidx, encr);
}

// Message 4/4 has arrived: the station has its keys, so the PTK is installed and the port opened.
// The key goes in first, and if that fails the station is dropped before any port variable is set.
void enter_ptkinitdone(WpaAuthStation* sm) {
    sm_enter(sm, WPA_PTK_PTKINITDONE);
    WpaAuthenticator* auth = sm->wpa_auth;
    sm->EAPOLKeyReceived = false;
    if (sm->Pair) {
        if (wpa_auth_set_key(auth, 0, rsn_cipher_to_key_alg(sm->pairwise), sm->addr, 0,
                             sm->PTK.tk, rsn_cipher_key_length(sm->pairwise)) < 0) {
            wpa_sta_disconnect(auth, sm->addr);
            return;
        }
        sm->pairwise_set = true;
        if (auth->conf.wpa_ptk_rekey) {
            // Any earlier rekey timer is removed first, so the period counts from this handshake
            // and only one timer runs for the station.
            eloop_remove_timeouts(wpa_rekey_ptk, auth, sm);
            eloop_add_timeout(auth->conf.wpa_ptk_rekey, 0, wpa_rekey_ptk, auth, sm);
        }
        if (psk_family(sm)) wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_authorized, 1);
    }
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_portValid, 1);
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_keyAvailable, 0);
    wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_keyDone, 1);
    // A WPA2 station already got the group key in message 3/4. A WPA station has not, and
    // PInitAKeys makes the group-key machine send it in a handshake of its own.
    if (sm->wpa == WPA_VERSION_WPA)
        sm->PInitAKeys = true;
    else
        sm->has_GTK = true;
    wpa_auth_vlogger(auth, sm->addr, WPA_LOG_INFO, "pairwise key handshake completed (%s)",
                     proto_name(sm));
}

// A retry counter above the limit ends the handshake.
void retry_limit_reached(WpaAuthStation* sm, const char* state) {
    wpa_auth_vlogger(sm->wpa_auth, sm->addr, WPA_LOG_DEBUG, "%s: Retry limit %d reached", state,
                     WPA_KEY_RETRIES);
    sm->wpa_auth->dot11RSNA4WayHandshakeFailures++;
    enter_disconnect(sm);
}

// True for a 4-way handshake answer still waiting to be handled. Frames with the Request bit are
// excluded because they ask for something and answer nothing. The entry actions that consume a
// frame clear EAPOLKeyReceived, so one frame does not drive two transitions.
bool received_pairwise(const WpaAuthStation* sm) {
    return sm->EAPOLKeyReceived && !sm->EAPOLKeyRequest && sm->EAPOLKeyPairwise;
}

void group_enter(WpaAuthStation* sm, WpaPtkGroupState state) {
    sm->changed = true;
    sm->wpa_ptk_group_state = state;
}

void enter_group_idle(WpaAuthStation* sm) {
    group_enter(sm, WPA_PTK_GROUP_IDLE);
    // While Init is set this state is entered on every step, so claiming a change would keep the
    // step loop running.
    if (sm->Init) sm->changed = false;
    sm->GTimeoutCtr = 0;
}

// Sends message 1/2 of the group key handshake, first or repeated. GTimeoutCtr allows four
// transmissions, and a fifth entry sends nothing so that the next step goes to KEYERROR.
void enter_group_rekeynegotiating(WpaAuthStation* sm) {
    group_enter(sm, WPA_PTK_GROUP_REKEYNEGOTIATING);
    WpaAuthenticator* auth = sm->wpa_auth;
    WpaAuthGroup* group = sm->group;
    sm->GTimeoutCtr++;
    if (sm->GTimeoutCtr > WPA_KEY_RETRIES) return;
    // Cleared on sending, or the machine would start another handshake as soon as it was idle
    // again.
    if (sm->wpa == WPA_VERSION_WPA) sm->PInitAKeys = false;
    sm->TimeoutEvt = false;
    uint8_t rsc[WPA_KEY_RSC_LEN] = {};
    // The sequence is read only once the group's keys are installed. Before that the zeros stand.
    if (group->wpa_group_state == WPA_GROUP_SETKEYSDONE && auth->cb.get_seqnum)
        auth->cb.get_seqnum(auth->cb.ctx, nullptr, group->GN, rsc);
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "sending 1/2 msg of Group Key Handshake");
    uint8_t random_gtk[WPA_GTK_MAX_LENGTH];
    const uint8_t* gtk = station_gtk(sm, random_gtk);
    if (!gtk) return;
    KeyData kde(2 + 4 + 2 + group->GTK_len);
    if (!kde.bytes) {
        os_wipe(random_gtk, sizeof(random_gtk));
        return;
    }
    size_t kde_len = group->GTK_len;
    // The two versions differ in key data: WPA2 wraps the GTK in a KDE, while WPA carries the bare
    // key and its index goes in the key info. A 16-byte GTK gives 24 bytes for WPA2 and 16 for
    // WPA.
    if (sm->wpa == WPA_VERSION_WPA2) {
        const uint8_t header[2] = {uint8_t(group->GN & 0x03), 0};
        kde_len = size_t(
            wpa_auth_add_kde(kde.bytes, RSN_KEY_DATA_GROUPKEY, header, 2, gtk, group->GTK_len) -
            kde.bytes);
    } else {
        memcpy(kde.bytes, gtk, group->GTK_len);
    }
    os_wipe(random_gtk, sizeof(random_gtk));
    wpa_send_eapol(auth, sm,
                   uint16_t(KEY_INFO_SECURE | KEY_INFO_MIC | KEY_INFO_ACK |
                            (sm->Pair ? 0 : KEY_INFO_INSTALL)),
                   rsc, group->GNonce, kde.bytes, kde_len, group->GN, true);
}

void enter_group_rekeyestablished(WpaAuthStation* sm) {
    group_enter(sm, WPA_PTK_GROUP_REKEYESTABLISHED);
    sm->EAPOLKeyReceived = false;
    wpa_group_update_sta_done(sm);
    sm->GTimeoutCtr = 0;
    wpa_auth_vlogger(sm->wpa_auth, sm->addr, WPA_LOG_INFO, "group key handshake completed (%s)",
                     proto_name(sm));
    sm->has_GTK = true;
}

// The station never confirmed the group key. Its update is withdrawn so the group need not wait
// for it, and Disconnect hands the rest to the pairwise machine.
void enter_group_keyerror(WpaAuthStation* sm) {
    group_enter(sm, WPA_PTK_GROUP_KEYERROR);
    wpa_group_update_sta_done(sm);
    sm->Disconnect = true;
}

} // namespace

// Makes at most one transition per call and relies on the step loop to call again while changed is
// set. Request flags are tested before the state, in order of priority, and so can interrupt a
// handshake at any point. The normal path is AUTHENTICATION, AUTHENTICATION2, INITPMK or INITPSK,
// PTKSTART, the two PTKCALCNEGOTIATING states, PTKINITNEGOTIATING and PTKINITDONE.
void wpa_ptk_sm_step(WpaAuthStation* sm) {
    WpaAuthenticator* auth = sm->wpa_auth;
    if (sm->Init) {
        enter_initialize(sm);
    } else if (sm->Disconnect) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "WPA_PTK: sm->Disconnect");
        enter_disconnect(sm);
    } else if (sm->DeauthenticationRequest) {
        // Goes straight to DISCONNECTED, passing over the state that asks the BSS to disconnect
        // the station.
        enter_disconnected(sm);
    } else if (sm->AuthenticationRequest) {
        enter_authentication(sm);
    } else if (sm->ReAuthenticationRequest) {
        enter_authentication2(sm);
    } else if (sm->PTKRequest) {
        enter_ptkstart(sm);
    } else {
        switch (sm->wpa_ptk_state) {
        // Both are resting states, left only through the request flags above.
        case WPA_PTK_INITIALIZE:
        case WPA_PTK_PTKINITDONE:
            break;
        case WPA_PTK_DISCONNECT:
            enter_disconnected(sm);
            break;
        case WPA_PTK_DISCONNECTED:
            enter_initialize(sm);
            break;
        case WPA_PTK_AUTHENTICATION:
            enter_authentication2(sm);
            break;
        case WPA_PTK_AUTHENTICATION2:
            // An 802.1X station waits here until keyRun is set. A PSK station has nothing to wait
            // for and moves on at once.
            if (ieee8021x_family(sm) &&
                wpa_auth_get_eapol(auth, sm->addr, WPA_EAPOL_keyRun) > 0)
                enter_initpmk(sm);
            else if (psk_family(sm))
                enter_initpsk(sm);
            break;
        case WPA_PTK_INITPMK:
            // INITPMK runs on keyRun alone, so this checks that the EAPOL side really has a key
            // before message 1/4 is sent.
            if (wpa_auth_get_eapol(auth, sm->addr, WPA_EAPOL_keyAvailable) > 0) {
                enter_ptkstart(sm);
            } else {
                auth->dot11RSNA4WayHandshakeFailures++;
                wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO, "INITPMK - keyAvailable = false");
                enter_disconnect(sm);
            }
            break;
        case WPA_PTK_INITPSK:
            if (wpa_auth_get_psk(auth, sm->addr, sm->p2p_dev_addr, nullptr)) {
                enter_ptkstart(sm);
            } else {
                wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO, "no PSK configured for the STA");
                auth->dot11RSNA4WayHandshakeFailures++;
                enter_disconnect(sm);
            }
            break;
        case WPA_PTK_PTKSTART:
            // The answer is tested before the limit and the timeout, so a message 2/4 that arrives
            // together with the last timeout still counts.
            if (received_pairwise(sm))
                enter_ptkcalcnegotiating(sm);
            else if (sm->TimeoutCtr > WPA_KEY_RETRIES)
                retry_limit_reached(sm, "PTKSTART");
            else if (sm->TimeoutEvt)
                enter_ptkstart(sm);
            break;
        case WPA_PTK_PTKCALCNEGOTIATING:
            if (sm->MICVerified)
                enter_ptkcalcnegotiating2(sm);
            else if (received_pairwise(sm))
                enter_ptkcalcnegotiating(sm);
            else if (sm->TimeoutEvt)
                enter_ptkstart(sm);
            break;
        case WPA_PTK_PTKCALCNEGOTIATING2:
            enter_ptkinitnegotiating(sm);
            break;
        case WPA_PTK_PTKINITNEGOTIATING:
            // Set when message 2/4 has to be handled again with a new SNonce. The PTK must be
            // derived again before any message 4/4 is accepted; the entry action clears the flag.
            if (sm->update_snonce)
                enter_ptkcalcnegotiating(sm);
            else if (received_pairwise(sm) && sm->MICVerified)
                enter_ptkinitdone(sm);
            else if (sm->TimeoutCtr > WPA_KEY_RETRIES)
                retry_limit_reached(sm, "PTKINITNEGOTIATING");
            else if (sm->TimeoutEvt)
                enter_ptkinitnegotiating(sm);
            break;
        }
    }
}

// Runs the group key handshake beside the pairwise machine. Both share TimeoutEvt and
// EAPOLKeyReceived, which works because the pairwise machine ignores them while it rests in
// PTKINITDONE.
void wpa_ptk_group_sm_step(WpaAuthStation* sm) {
    if (sm->Init || sm->PtkGroupInit) {
        enter_group_idle(sm);
        // PtkGroupInit asks for a single reset and is cleared here, whereas Init holds the machine
        // idle for as long as it is set.
        sm->PtkGroupInit = false;
        return;
    }
    switch (sm->wpa_ptk_group_state) {
    case WPA_PTK_GROUP_IDLE:
        // Two things start a handshake: a new group key to hand out, or a WPA station that has
        // just finished its 4-way handshake and has no group key yet.
        if (sm->GUpdateStationKeys || (sm->wpa == WPA_VERSION_WPA && sm->PInitAKeys))
            enter_group_rekeynegotiating(sm);
        break;
    case WPA_PTK_GROUP_REKEYNEGOTIATING:
        // The answer must be a group frame, not a pairwise one, with a verified MIC. As in the
        // pairwise machine, it is tested before the retry limit and the timeout.
        if (sm->EAPOLKeyReceived && !sm->EAPOLKeyRequest && !sm->EAPOLKeyPairwise &&
            sm->MICVerified)
            enter_group_rekeyestablished(sm);
        else if (sm->GTimeoutCtr > WPA_KEY_RETRIES)
            enter_group_keyerror(sm);
        else if (sm->TimeoutEvt)
            enter_group_rekeynegotiating(sm);
        break;
    // Both outcomes fall back to IDLE on the next step, which also resets the retry count. After
    // KEYERROR the Disconnect flag stays set for the pairwise machine.
    case WPA_PTK_GROUP_KEYERROR:
    case WPA_PTK_GROUP_REKEYESTABLISHED:
        enter_group_idle(sm);
        break;
    }
}
