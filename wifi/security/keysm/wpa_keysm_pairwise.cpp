// The 4-way handshake: messages 1/4 and 3/4, the PMK settling and the PTK installation.
#include "wifi/security/keysm/wpa_keysm_internal.h"

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"
#include "wifi/security/pmksa/pmksa_cache.h"

#include <cstring>

namespace {

// Proceed goes on to derive the PTK, Stop leaves message 1/4 unanswered but keeps the association,
// and Fail makes the caller deauthenticate.
enum class Settle { Proceed, Stop, Fail };

bool is_8021x(const WpaKeyMachine* sm) {
    return sm->key_mgmt.any(WPA_AKM_8021X_FAMILY);
}

// The PMK for the handshake: a cached PMKSA entry named by the AP, or the MSK of 802.1X, or
// the PMK already set (PSK). Stop: an EAPOL-Start went out to force a full authentication.
Settle settle_pmk(WpaKeyMachine* sm, const uint8_t* source, const KeyDataElements& kde) {
    bool abort_cached = false;
    // A PMKID that the cache does not know sets abort_cached, but the EAP key fetched below may
    // still turn out to be the one the AP named and clear it.
    if (kde.pmkid && !sm->cur_pmksa) {
        sm->cur_pmksa = pmksa_cache_find(sm->pmksa, source, kde.pmkid, nullptr);
        if (!sm->cur_pmksa) abort_cached = true;
    }
    const bool suite_b_192 = sm->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Ieee8021xSuiteB192);
    if (kde.pmkid && sm->cur_pmksa &&
        os_compare_consttime(kde.pmkid, sm->cur_pmksa->pmkid, PMKID_LENGTH) == 0) {
        // The whole buffer is wiped first, so a 32-byte PMK copied over a 48-byte one leaves no
        // old tail behind.
        os_wipe(sm->pmk, sizeof(sm->pmk));
        sm->pmk_length = sm->cur_pmksa->pmk_length;
        memcpy(sm->pmk, sm->cur_pmksa->pmk, sm->pmk_length);
        eapolsupp_notify_cached_pmk_used(sm->eapol);
    } else if (is_8021x(sm) && sm->eapol) {
        // Suite B 192 asks for 48 bytes and has no fallback. Other 802.1X suites ask for 32 and,
        // if that fails, once more for 16. pmk_length in the machine changes only after a success.
        size_t pmk_length = suite_b_192 ? 48 : 32;
        int result = eapolsupp_get_eap_key(sm->eapol, sm->pmk, pmk_length);
        if (result != 0 && pmk_length == 32) {
            pmk_length = 16;
            result = eapolsupp_get_eap_key(sm->eapol, sm->pmk, pmk_length);
        }
        if (result == 0) {
            sm->pmk_length = pmk_length;
            if (sm->hooks->key_mgmt_set_pmk)
                sm->hooks->key_mgmt_set_pmk(sm->hooks->ctx, sm->pmk, pmk_length);
            PmkCacheEntry* added = nullptr;
            // Suite B is left out because its PMKID is computed from the KCK, which exists only
            // once a PTK does; keysm_process_3_of_4 adds that entry instead.
            if (sm->proto == WpaProtoSet(WpaProto::Rsn) &&
                !sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY) && !sm->key_mgmt.any(WPA_AKM_FT_FAMILY))
                added = pmksa_cache_add(sm->pmksa, sm->pmk, pmk_length, nullptr, nullptr, 0, source,
                                        sm->own_addr, sm->net.network, sm->key_mgmt);
            // The lookup is repeated now that the fresh key may be in the cache. A hit means the
            // AP named the PMKID of this very key, so no new authentication is needed.
            if (!sm->cur_pmksa && kde.pmkid &&
                pmksa_cache_find(sm->pmksa, source, kde.pmkid, nullptr)) {
                abort_cached = false;
            } else if (added && !sm->cur_pmksa && kde.pmkid) {
                // The fresh key was cached, yet its PMKID is not the one the AP named. The two
                // sides hold different PMKs and the handshake could not succeed.
                keysm_event(sm, MSG_INFO,
                            "RSN: PMKID mismatch - authentication server may have derived "
                            "different MSK?!");
                return Settle::Fail;
            }
            if (!sm->cur_pmksa) sm->cur_pmksa = added;
        } else {
            keysm_event(sm, MSG_WARNING,
                        "WPA: Failed to get master session key from EAPOL state machines - key "
                        "handshake aborted");
            // Without an EAP key, a current cache entry is dropped and a full authentication
            // forced. The same happens if the AP named an unknown PMKID; with neither, the
            // handshake fails.
            if (sm->cur_pmksa) {
                sm->cur_pmksa = nullptr;
                abort_cached = true;
            } else if (!abort_cached) {
                return Settle::Fail;
            }
        }
    }
    // PSK networks do not come in here: with an unknown PMKID they simply go on with the PMK
    // already set.
    if (abort_cached && is_8021x(sm) && !sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY) &&
        !sm->key_mgmt.any(WPA_AKM_FT_FAMILY) && sm->key_mgmt != WpaKeyMgmtSet(WpaKeyMgmt::Osen)) {
        // No PMK the AP knows: a full EAP authentication instead of message 2/4.
        keysm_send_eapol_start(sm);
        return Settle::Stop;
    }
    return Settle::Proceed;
}

// The elements of message 3/4 against those of the Beacon or Probe Response: 0, or -1 after
// a mismatch ended the association.
int check_elements(WpaKeyMachine* sm, const KeyDataElements& kde) {
    // A failed lookup is only logged. With neither element stored, the first three comparisons
    // below cannot match, and only the last one can still report a mismatch.
    if (!sm->ap_wpa_ie && !sm->ap_rsn_ie) {
        if (sm->hooks->get_beacon_ie(sm->hooks->ctx) < 0)
            keysm_event(sm, MSG_WARNING, "WPA: Could not find AP from the scan results");
        else
            keysm_event(sm, MSG_DEBUG, "WPA: Found the current AP from updated scan results");
    }
    // Beacons carry no proof of origin, while message 3/4 is covered by a MIC, so a difference can
    // reveal a forged or altered Beacon. The first case that fits supplies the text.
    const char* mismatch = nullptr;
    if (kde.wpa_ie && sm->ap_wpa_ie &&
        wpaie_equal(kde.wpa_ie, kde.wpa_ie_length, sm->ap_wpa_ie, sm->ap_wpa_ie_length) < 0)
        mismatch = "IE in 3/4 msg does not match with IE in Beacon/ProbeResp";
    else if (!kde.wpa_ie && !kde.rsn_ie && (sm->ap_wpa_ie || sm->ap_rsn_ie))
        mismatch = "IE in 3/4 msg does not match with IE in Beacon/ProbeResp (no IE?)";
    else if (kde.rsn_ie && sm->ap_rsn_ie &&
             wpaie_equal(kde.rsn_ie, kde.rsn_ie_length, sm->ap_rsn_ie, sm->ap_rsn_ie_length) < 0)
        mismatch = "IE in 3/4 msg does not match with IE in Beacon/ProbeResp";
    else if (sm->proto == WpaProtoSet(WpaProto::Wpa) && kde.rsn_ie && !sm->ap_rsn_ie &&
             sm->rsn_enabled)
        mismatch = "Possible downgrade attack detected - RSN was enabled and RSN IE was in msg "
                   "3/4, but not in Beacon/ProbeResp";
    if (!mismatch) return 0;
    keysm_event(sm, MSG_WARNING, "WPA: %s (src=" MAC_FMT ")", mismatch, MAC_ARGS(sm->bssid));
    if (kde.wpa_ie && !sm->ap_wpa_ie)
        keysm_event(sm, MSG_INFO, "WPA: No WPA IE in Beacon/ProbeResp");
    if (kde.rsn_ie && !sm->ap_rsn_ie)
        keysm_event(sm, MSG_INFO, "WPA: No RSN IE in Beacon/ProbeResp");
    // The association ends here with reason 17 rather than the reason 1 of keysm_fail, so the
    // caller must only return and not fail a second time.
    sm->hooks->deauthenticate(sm->hooks->ctx, WLAN_REASON_IE_IN_4WAY_DIFFERS);
    return -1;
}

// Returns 0 when the key is installed or the cipher is None, which has no key to install. On -1
// the association still stands, and ending it is left to the caller.
int install_ptk(WpaKeyMachine* sm, const RxKeyFrame& key) {
    if (sm->pairwise_cipher == WpaCipherSet(WpaCipher::None)) return 0;
    if (!rsn_cipher_valid_pairwise(sm->pairwise_cipher)) {
        keysm_event(sm, MSG_WARNING, "WPA: Unsupported pairwise cipher %d",
                    int(sm->pairwise_cipher.word()));
        return -1;
    }
    const KeyAlg alg = rsn_cipher_to_key_alg(sm->pairwise_cipher);
    const size_t key_length = rsn_cipher_key_length(sm->pairwise_cipher);
    const size_t rsc_length = rsn_cipher_rsc_length(sm->pairwise_cipher);
    static const uint8_t zero_rsc[8] = {};
    // With the RSN descriptor the receive counter of a new pairwise key starts at zero; otherwise
    // the frame's Key RSC field supplies it.
    const uint8_t* rsc = keysm_rsn_descriptor(sm) ? zero_rsc : key.body + EapolKeyLayout::RSC;
    if (sm->hooks->install_key(sm->hooks->ctx, alg, sm->bssid, 0, 1, rsc, rsc_length, sm->ptk.tk,
                               key_length) < 0) {
        keysm_event(sm, MSG_WARNING,
                    "WPA: Failed to set PTK to the driver (alg=%d keylen=%d bssid=" MAC_FMT ")",
                    int(alg), int(key_length), MAC_ARGS(sm->bssid));
        return -1;
    }
    // Installed once: a repeated message 3/4 finds nothing to install.
    os_wipe(sm->ptk.tk, sizeof(sm->ptk.tk));
    // Belongs with the wipe above: keysm_process_3_of_4 installs only while this flag is set, so
    // the wiped TK is not handed to the driver. The KCK and KEK stay for later messages.
    sm->tk_to_set = false;
    keysm_schedule_ptk_rekey(sm);
    return 0;
}

// RSC relaxation: a Key RSC that a 6-byte counter cannot have reads as zero.
const uint8_t* relaxed_rsc(WpaKeyMachine* sm, const uint8_t* rsc, size_t rsc_length) {
    static const uint8_t zero_rsc[8] = {};
    if (!sm->net.rsc_relaxation || rsc_length != 6) return rsc;
    // The counter is little-endian, so rsc[5] is its highest byte. 00 00 00 00 00 01 00 00 is
    // rejected, for the high byte is set while the lowest is zero; 05 00 00 00 00 00 00 00 passes.
    // Bytes 6 and 7 lie beyond the counter and must be zero.
    if ((rsc[5] && !rsc[0]) || rsc[6] || rsc[7]) {
        keysm_event(sm, MSG_WARNING,
                    "RSC %02x%02x%02x%02x%02x%02x%02x%02x is likely bogus, using 0", rsc[0], rsc[1],
                    rsc[2], rsc[3], rsc[4], rsc[5], rsc[6], rsc[7]);
        return zero_rsc;
    }
    return rsc;
}

// The GTK KDE of message 3/4: 0 or -1.
int install_gtk_kde(WpaKeyMachine* sm, const KeyDataElements& kde, const RxKeyFrame& key) {
    // Two bytes of flags precede the key, so a length of 18 means a 16-byte GTK. Testing for less
    // than 2 first keeps the unsigned subtraction from wrapping.
    if (kde.gtk_length < 2 || kde.gtk_length - 2 > WPA_GTK_MAX_LENGTH) return -1;
    const size_t gtk_length = kde.gtk_length - 2;
    // Bits 0 and 1 are the key index and bit 2 the transmit flag: 0x05 gives index 1 with transmit
    // requested, 0x02 gives index 2 without.
    const int index = kde.gtk[0] & 0x3;
    const int tx = keysm_gtk_tx_flag(sm, kde.gtk[0] & 0x4);
    KeyAlg alg;
    size_t rsc_length;
    // Has to run before relaxed_rsc, which needs the counter length it fills in.
    if (keysm_check_group_cipher(sm, gtk_length, gtk_length, &alg, &rsc_length) < 0) return -1;
    const uint8_t* rsc = relaxed_rsc(sm, key.body + EapolKeyLayout::RSC, rsc_length);
    return keysm_install_gtk(sm, kde.gtk + 2, gtk_length, index, tx, rsc, rsc_length, alg);
}

} // namespace

// Writes only to keys and leaves the PTK in the machine alone, so a trial PTK can be derived while
// another is in use. The PMK, SNonce and BSSID must be settled before the call.
int keysm_derive_ptk(WpaKeyMachine* sm, const uint8_t* anonce, PtkKeys* keys) {
    if (rsn_derive_ptk(sm->pmk, sm->pmk_length, "Pairwise key expansion", sm->own_addr, sm->bssid,
                       sm->snonce, anonce, keys, sm->key_mgmt, sm->pairwise_cipher) < 0) {
        os_wipe(keys, sizeof(*keys));
        return -1;
    }
    // The station receives with the AP's transmit Michael key: the two swap places.
    if (sm->pairwise_cipher == WpaCipherSet(WpaCipher::Tkip)) keysm_swap_michael_keys(keys->tk);
    return 0;
}

// Settles the PMK, makes sure there is an SNonce, and derives a temporary PTK just to send message
// 2/4. Neither sm->ptk nor sm->anonce is changed, so keys in use survive a message 1/4 that leads
// nowhere.
void keysm_process_1_of_4(WpaKeyMachine* sm, const uint8_t* source, const RxKeyFrame& key) {
    if (!sm->hooks->get_network(sm->hooks->ctx)) {
        keysm_event(sm, MSG_WARNING, "WPA: No SSID info found (msg 1 of 4)");
        return;
    }
    // A completed connection keeps its keys until a message 3/4 proves new ones, and so it
    // stays COMPLETED: a message 1/4, which anybody can send, starts no handshake by itself.
    if (sm->hooks->get_state(sm->hooks->ctx) != WpaState::Completed)
        sm->hooks->set_state(sm->hooks->ctx, WpaState::FourWayHandshake);
    KeyDataElements kde;
    if (keysm_rsn_descriptor(sm)) {
        if (kde_parse(key.key_data, key.key_data_length, &kde) < 0) return keysm_fail(sm);
    } else {
        kde = KeyDataElements{};
    }
    // Comes before the derivation because it may replace sm->pmk, which the PTK is computed from.
    switch (settle_pmk(sm, source, kde)) {
    case Settle::Fail:
        return keysm_fail(sm);
    case Settle::Stop:
        return;
    case Settle::Proceed:
        break;
    }
    // A new SNonce is drawn only after a message 4/4 has gone out. Repeated messages 1/4 get the
    // same one, so a message 3/4 answering an earlier reply still fits. If the random source
    // fails, the flag stays set and the next attempt draws again.
    if (sm->renew_snonce) {
        if (entropy_get_bytes(sm->snonce, sizeof(sm->snonce)) < 0) {
            keysm_event(sm, MSG_WARNING, "WPA: Failed to get random data for SNonce");
            return keysm_fail(sm);
        }
        sm->renew_snonce = 0;
    }
    const uint8_t* anonce = key.body + EapolKeyLayout::NONCE;
    PtkKeys tptk;
    if (keysm_derive_ptk(sm, anonce, &tptk) < 0) return keysm_fail(sm);
    // The result is kept aside so that the temporary keys are wiped whether or not the frame went
    // out.
    const bool sent = keysm_send_2_of_4(sm, source, key, tptk) == 0;
    os_wipe(&tptk, sizeof(tptk));
    if (!sent) return keysm_fail(sm);
    // Nothing a message 3/4 needs changes here: it brings its own ANonce, whatever other
    // messages 1/4 came meanwhile.
    sm->snonce_sent = true;
    memcpy(sm->last_anonce, anonce, sizeof(sm->last_anonce));
}

// Expects sm->ptk to be the PTK of this message's ANonce already. All checks on the message come
// before message 4/4; then the TK is installed, the port opened and the group key set, and a
// failed step ends the association.
void keysm_process_3_of_4(WpaKeyMachine* sm, const uint8_t* source, const RxKeyFrame& key) {
    sm->hooks->set_state(sm->hooks->ctx, WpaState::FourWayHandshake);
    KeyDataElements kde;
    if (kde_parse(key.key_data, key.key_data_length, &kde) < 0) return keysm_fail(sm);
    // The bit tells how the key data travelled. A GTK sent in the clear could have been read by
    // anyone in range, so it is refused.
    if (kde.gtk && !(key.key_info & KEY_INFO_ENCRYPTED_KEY_DATA)) {
        keysm_event(sm, MSG_WARNING, "WPA: GTK IE in unencrypted key data");
        return keysm_fail(sm);
    }
    if (check_elements(sm, kde) < 0) return;
    // sm->anonce belongs to the PTK held in the machine, so a different nonce here would mean keys
    // that do not go with this message.
    if (memcmp(sm->anonce, key.body + EapolKeyLayout::NONCE, WPA_NONCE_LENGTH) != 0) {
        keysm_event(sm, MSG_WARNING,
                    "WPA: ANonce from message 1 of 4-Way Handshake differs from 3 of 4-Way "
                    "Handshake - drop packet (src=" MAC_FMT ")",
                    MAC_ARGS(sm->bssid));
        return keysm_fail(sm);
    }
    const unsigned key_length = get_be16(key.body + EapolKeyLayout::KEY_LENGTH);
    if (key_length != rsn_cipher_key_length(sm->pairwise_cipher)) {
        keysm_event(sm, MSG_WARNING, "WPA: Invalid %s key length %d (src=" MAC_FMT ")",
                    rsn_cipher_name(sm->pairwise_cipher), int(key_length), MAC_ARGS(sm->bssid));
        return keysm_fail(sm);
    }
    if (kde.ip_addr_alloc) memcpy(sm->p2p_ip_addr, kde.ip_addr_alloc, sizeof(sm->p2p_ip_addr));
    // Sent before the TK is installed, so that in a first handshake it still leaves unencrypted
    // and the AP, which installs its key on receiving it, can read it.
    if (keysm_send_4_of_4(sm, source, key) < 0) return keysm_fail(sm);
    sm->renew_snonce = 1;

    // A repeated message 3/4 is answered again above but finds tk_to_set cleared. Installing the
    // same TK twice would reset its packet counters and reuse nonces.
    if ((key.key_info & KEY_INFO_INSTALL) && sm->tk_to_set && install_ptk(sm, key) < 0)
        return keysm_fail(sm);
    const bool secure = key.key_info & KEY_INFO_SECURE;
    // Without the Secure bit the port is not opened at this point.
    if (secure) {
        if (sm->hooks->mlme_setprotection)
            sm->hooks->mlme_setprotection(sm->hooks->ctx, sm->bssid, MLME_PROTECT_RX,
                                          MLME_KEY_PAIRWISE);
        eapolsupp_set_port_valid(sm->eapol, true);
    }
    sm->hooks->set_state(sm->hooks->ctx, WpaState::GroupHandshake);

    // Three outcomes: no group key is used and the negotiation is complete; the GTK came along and
    // is installed first; or neither, and the state stays GroupHandshake until a group message
    // brings the key.
    if (sm->group_cipher == WpaCipherSet(WpaCipher::GtkNotUsed)) {
        keysm_negotiation_complete(sm, secure);
    } else if (kde.gtk) {
        if (install_gtk_kde(sm, kde, key) < 0) {
            keysm_event(sm, MSG_INFO, "RSN: Failed to configure GTK");
            return keysm_fail(sm);
        }
        keysm_negotiation_complete(sm, secure);
    }
    if (kde.gtk) keysm_rekey_offload(sm);
    // Now that the PTK is known, its KCK can go into the Suite B PMKID, which settle_pmk could not
    // do. An entry already current is kept.
    if (sm->proto == WpaProtoSet(WpaProto::Rsn) && sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY)) {
        PmkCacheEntry* entry = pmksa_cache_add(sm->pmksa, sm->pmk, sm->pmk_length, nullptr,
                                               sm->ptk.kck, sm->ptk.kck_length, sm->bssid,
                                               sm->own_addr, sm->net.network, sm->key_mgmt);
        if (!sm->cur_pmksa) sm->cur_pmksa = entry;
    }
    // Set last, so a message 3/4 that failed a step above does not open the way for group
    // messages.
    sm->msg_3_of_4_ok = true;
}
