// Receiving a station's EAPOL-Key frame: the length and descriptor checks, the replay counters
// with the SNonce update and old-counter 4/4 paths, the state checks per message, the MIC,
// requests and Michael MIC failure reports.
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cstdlib>
#include <cstring>

namespace {

// Covers just what a station can send; 1/4, 3/4 and 1/2 go the other way. The value is worked out
// from key_info bits and the key data length, and it selects the replay rule and the state check
// further down.
enum class KeyMessage { SmkM1, SmkM3, SmkError, Request, Group2, Pairwise2, Pairwise4 };

const char* message_name(KeyMessage message) {
    switch (message) {
    case KeyMessage::SmkM1: return "SMK M1";
    case KeyMessage::SmkM3: return "SMK M3";
    case KeyMessage::SmkError: return "SMK Error";
    case KeyMessage::Request: return "Request";
    case KeyMessage::Group2: return "2/2 Group";
    case KeyMessage::Pairwise2: return "2/4 Pairwise";
    case KeyMessage::Pairwise4: return "4/4 Pairwise";
    }
    return "?";
}

// Looks for an exact match in any valid slot, not for a larger value, so a reply to an earlier
// transmission still counts while its slot is valid. With 6 and 5 outstanding, 5 is accepted and 7
// is not.
bool replay_counter_valid(const WpaKeyReplayCounter* counters, const uint8_t* counter) {
    for (int i = 0; i < RSNA_MAX_EAPOL_RETRIES; ++i)
        if (counters[i].valid &&
            memcmp(counter, counters[i].counter, WPA_REPLAY_COUNTER_LENGTH) == 0)
            return true;
    return false;
}

// Makes the stored counter invalid (every one with nullptr).
void replay_counter_mark_invalid(WpaKeyReplayCounter* counters, const uint8_t* counter) {
    // Only the valid flag is cleared. The counter bytes must stay, because next_replay_counter
    // increments slot 0 whether it is valid or not, and the SNonce update path copies that slot's
    // bytes too.
    for (int i = 0; i < RSNA_MAX_EAPOL_RETRIES; ++i)
        if (!counter || memcmp(counter, counters[i].counter, WPA_REPLAY_COUNTER_LENGTH) == 0)
            counters[i].valid = false;
}

// 4/4 after an SNonce update: the station may still use the SNonce of the first 2/4.
int try_alt_snonce(WpaAuthStation* sm, const uint8_t* frame, size_t length) {
    WpaAuthenticator* auth = sm->wpa_auth;
    const bool psk = sm->wpa_key_mgmt.any(WPA_AKM_PSK_FAMILY);
    const uint8_t* pmk = nullptr;
    PtkKeys ptk{};
    bool ok = false;
    // With a PSK there may be several candidate keys for the station, so each is tried until one
    // gives a PTK that verifies the MIC. Without a PSK there is one PMK and the loop ends after
    // one pass.
    for (;;) {
        size_t pmk_len;
        if (psk) {
            // The previous key is passed back in to ask for the next one; nullptr first asks for
            // the start of the list, and a null result ends the search.
            pmk = wpa_auth_get_psk(auth, sm->addr, sm->p2p_dev_addr, pmk);
            if (!pmk) break;
            pmk_len = WPA_PMK_LEN;
        } else {
            pmk = sm->PMK;
            pmk_len = sm->pmk_len;
        }
        // The PTK is derived into a local, so a failed try leaves the PTK in sm as it was.
        if (wpa_derive_ptk(sm, pmk, pmk_len, sm->alt_SNonce, &ptk) == 0 &&
            wpa_verify_key_mic(sm->wpa_key_mgmt, &ptk, frame, length) == 0) {
            ok = true;
            break;
        }
        if (!psk) break;
    }
    if (!ok) {
        os_wipe(&ptk, sizeof(ptk));
        wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                        "Failed to verify EAPOL-Key MIC with alternative SNonce");
        return -1;
    }
    wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                    "Alternative SNonce resulted in successful MIC verification");
    // SNonce and PTK are replaced together, because the PTK that verified was derived from the
    // alternative nonce.
    memcpy(sm->SNonce, sm->alt_SNonce, WPA_NONCE_LENGTH);
    sm->PTK = ptk;
    os_wipe(&ptk, sizeof(ptk));
    sm->PTK_valid = true;
    return 0;
}

// A Michael MIC failure report: counted when the failing cipher is TKIP; a new PTK follows in
// any case. 1 when the station was removed.
int receive_error_report(WpaAuthenticator* auth, WpaAuthStation* sm, bool group) {
    wpa_auth_vlogger(auth, sm->addr, WPA_LOG_INFO,
                     "received EAPOL-Key Error Request (STA detected Michael MIC failure "
                     "(group=%d))",
                     group ? 1 : 0);
    // Each report is judged by the cipher it concerns: the group cipher for a group report, the
    // pairwise cipher otherwise. A set that holds TKIP plus another cipher does not equal the TKIP
    // set and takes the ignore branch.
    if (group && auth->conf.wpa_group != WpaCipherSet(WpaCipher::Tkip)) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                        "ignore Michael MIC failure report since group cipher is not TKIP");
    } else if (!group && sm->pairwise != WpaCipherSet(WpaCipher::Tkip)) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                        "ignore Michael MIC failure report since pairwise cipher is not TKIP");
    } else {
        // A positive result means sm no longer exists, so the return must come before the counters
        // and the PTK request below touch it.
        if (auth->cb.mic_failure_report &&
            auth->cb.mic_failure_report(auth->cb.ctx, sm->addr) > 0)
            return 1; // the station is gone
        sm->dot11RSNAStatsTKIPRemoteMICFailures++;
        auth->dot11RSNAStatsTKIPRemoteMICFailures++;
    }
    // Reached for ignored reports as well, so the station gets fresh keys whether or not the
    // failure was counted.
    wpa_request_new_ptk(sm);
    return 0;
}

} // namespace

// Checks run from cheap to costly: lengths, message kind, version, replay counter, state, then
// MIC. A frame that passes is copied into sm and wpa_sm_step acts on it. Without a valid PTK, or
// during an SNonce update, a 2/4 goes on with MICVerified false, so code after this point must not
// take the MIC as checked.
void wpa_auth_rx_eapol_key(WpaAuthenticator* auth, WpaAuthStation* sm, const uint8_t* data,
                           size_t data_len) {
    if (!auth || auth->conf.wpa.empty() || !sm || !data) return;
    EapolKeyLayout layout;
    // Set before any size or offset is asked of the layout, since the MIC length follows from the
    // key management and moves the fields behind the MIC.
    layout.mic_length = rsn_mic_length(sm->wpa_key_mgmt);
    if (data_len < EAPOL_HEADER_LENGTH + layout.fixed_body()) return;
    const uint8_t* body = data + EAPOL_HEADER_LENGTH;
    const size_t key_data_length = get_be16(body + layout.key_data_length());
    // The subtraction cannot wrap because the fixed part was checked just above. If 10 bytes
    // follow the fixed part, a claimed key data length of 10 passes and 11 is dropped; a smaller
    // claim leaves trailing bytes that are tolerated.
    if (key_data_length > data_len - EAPOL_HEADER_LENGTH - layout.fixed_body()) return;
    const uint8_t type = body[EapolKeyLayout::TYPE];
    // The WPA descriptor type is accepted for every station, the RSN type only for one that uses
    // WPA2.
    if (type != EAPOL_KEY_TYPE_WPA && !(type == EAPOL_KEY_TYPE_RSN && sm->wpa == WPA_VERSION_WPA2))
        return;
    const uint16_t key_info = get_be16(body + EapolKeyLayout::KEY_INFO);
    const int version = key_info & KEY_INFO_VERSION_MASK;
    const uint8_t* replay_counter = body + EapolKeyLayout::REPLAY_COUNTER;
    const uint8_t* key_nonce = body + EapolKeyLayout::NONCE;

    KeyMessage message;
    // The order of the tests matters. SMK frames are sorted out first because they may carry the
    // request bit too, and requests come before the pairwise test because a request may have that
    // bit set or clear. What is left with the pairwise bit is told apart by key data: 2/4 carries
    // some, 4/4 has none.
    if ((key_info & (KEY_INFO_SMK_MESSAGE | KEY_INFO_REQUEST)) ==
        (KEY_INFO_SMK_MESSAGE | KEY_INFO_REQUEST))
        message = key_info & KEY_INFO_ERROR ? KeyMessage::SmkError : KeyMessage::SmkM1;
    else if (key_info & KEY_INFO_SMK_MESSAGE)
        message = KeyMessage::SmkM3;
    else if (key_info & KEY_INFO_REQUEST)
        message = KeyMessage::Request;
    else if (!(key_info & KEY_INFO_PAIRWISE))
        message = KeyMessage::Group2;
    else if (key_data_length == 0)
        message = KeyMessage::Pairwise4;
    else
        message = KeyMessage::Pairwise2;
    const char* name = message_name(message);
    if (message == KeyMessage::SmkM1 || message == KeyMessage::SmkM3 ||
        message == KeyMessage::SmkError)
        return; // no peer keys here

    const bool ccmp_or_gcmp = sm->pairwise == WpaCipherSet(WpaCipher::Ccmp) ||
                              sm->pairwise == WpaCipherSet(WpaCipher::Gcmp);
    // OSEN and Suite B are left out because their frames use version 0, as descriptor_version does
    // on the sending side. For the rest, a CCMP station that sends version 1 is dropped here.
    if (ccmp_or_gcmp && sm->wpa_key_mgmt != WpaKeyMgmtSet(WpaKeyMgmt::Osen) &&
        !sm->wpa_key_mgmt.any(WPA_AKM_SUITE_B_FAMILY) && version != 2) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_WARNING,
                        "did not use HMAC-SHA1-AES with CCMP/GCMP");
        return;
    }
    if (sm->wpa_key_mgmt.any(WPA_AKM_SUITE_B_FAMILY) && version != 0) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_WARNING,
                        "did not use EAPOL-Key descriptor version 0 as required for AKM-defined "
                        "cases");
        return;
    }

    // Requests are started by the station and so carry its own counter, not an echo of one sent
    // from here. The counter is big-endian, so memcmp orders it as a number: after 7 was stored, 7
    // and 6 are refused and 8 passes. The first request is taken with any value.
    if (message == KeyMessage::Request) {
        if (sm->req_replay_counter_used &&
            memcmp(replay_counter, sm->req_replay_counter, WPA_REPLAY_COUNTER_LENGTH) <= 0) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_WARNING,
                            "received EAPOL-Key request with replayed counter");
            return;
        }
    } else if (!replay_counter_valid(sm->key_replay, replay_counter)) {
        // A counter that matches no current slot is still allowed in two cases while 4/4 is
        // awaited: a 2/4 that answers an older 1/4 with a different SNonce, and a 4/4 that answers
        // the 3/4 sent before such an update.
        if (message == KeyMessage::Pairwise2 &&
            replay_counter_valid(sm->prev_key_replay, replay_counter) &&
            sm->wpa_ptk_state == WPA_PTK_PTKINITNEGOTIATING &&
            memcmp(sm->SNonce, key_nonce, WPA_NONCE_LENGTH) != 0) {
            // The station answered an earlier 1/4 with another SNonce after 3/4 left.
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                            "Process SNonce update from STA based on retransmitted EAPOL-Key 1/4");
            sm->update_snonce = true;
            // The old SNonce must be saved here, before the end of the function overwrites it with
            // the new one; try_alt_snonce needs it if the station keeps using its first nonce.
            memcpy(sm->alt_SNonce, sm->SNonce, WPA_NONCE_LENGTH);
            sm->alt_snonce_valid = true;
            // Slot 0 holds the newest counter sent, here that of the 3/4. It is kept apart because
            // the slots are invalidated further down, after which a 4/4 echoing it would match
            // none of them.
            memcpy(sm->alt_replay_counter, sm->key_replay[0].counter, WPA_REPLAY_COUNTER_LENGTH);
        } else if (message == KeyMessage::Pairwise4 && sm->alt_snonce_valid &&
                   sm->wpa_ptk_state == WPA_PTK_PTKINITNEGOTIATING &&
                   memcmp(replay_counter, sm->alt_replay_counter, WPA_REPLAY_COUNTER_LENGTH) == 0) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                            "Try to process received EAPOL-Key 4/4 based on old Replay Counter "
                            "and SNonce from an earlier EAPOL-Key 1/4");
        } else {
            // The frame is dropped either way; the test only picks the log text. With an unchanged
            // SNonce a repeated 2/4 brings nothing new.
            if (message == KeyMessage::Pairwise2 &&
                replay_counter_valid(sm->prev_key_replay, replay_counter) &&
                sm->wpa_ptk_state == WPA_PTK_PTKINITNEGOTIATING)
                wpa_auth_vlogger(auth, sm->addr, WPA_LOG_DEBUG,
                                 "ignore retransmitted EAPOL-Key %s - SNonce did not change", name);
            else
                wpa_auth_vlogger(auth, sm->addr, WPA_LOG_DEBUG,
                                 "received EAPOL-Key %s with unexpected replay counter", name);
            return;
        }
    }

    switch (message) {
    case KeyMessage::Pairwise2: {
        // PTKINITNEGOTIATING is accepted only with update_snonce set, as 3/4 has already left by
        // then and a plain 2/4 would come too late.
        if (sm->wpa_ptk_state != WPA_PTK_PTKSTART &&
            sm->wpa_ptk_state != WPA_PTK_PTKCALCNEGOTIATING &&
            (!sm->update_snonce || sm->wpa_ptk_state != WPA_PTK_PTKINITNEGOTIATING)) {
            wpa_auth_vlogger(auth, sm->addr, WPA_LOG_INFO,
                             "received EAPOL-Key msg 2/4 in invalid state (%d) - dropped",
                             int(sm->wpa_ptk_state));
            return;
        }
        // The station's nonce is mixed into the pool even when the handshake is then rejected, so
        // a rejected attempt still adds entropy.
        entropy_add_event(key_nonce, WPA_NONCE_LENGTH);
        if (sm->group->reject_4way_hs_for_entropy) {
            // The first handshakes feed the pool; the station will come again.
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                            "Reject 4-way handshake to collect more entropy for random number "
                            "generation");
            entropy_mark_ready();
            wpa_sta_disconnect(auth, sm->addr);
            return;
        }
        // The element and the address request are looked at once the MIC has been verified.
        WpaAuthKde kde;
        // Only tests that the key data is well formed; the parsed result is thrown away.
        if (wpa_auth_kde_parse(body + layout.key_data(), key_data_length, &kde) < 0) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                            "received EAPOL-Key msg 2/4 with invalid Key Data contents");
            return;
        }
        break;
    }
    case KeyMessage::Pairwise4:
        // PTK_valid is needed as well as the state, because without it the MIC check below would
        // be skipped for this message.
        if (sm->wpa_ptk_state != WPA_PTK_PTKINITNEGOTIATING || !sm->PTK_valid) {
            wpa_auth_vlogger(auth, sm->addr, WPA_LOG_INFO,
                             "received EAPOL-Key msg 4/4 in invalid state (%d) - dropped",
                             int(sm->wpa_ptk_state));
            return;
        }
        break;
    case KeyMessage::Group2:
        // The group handshake has its own state variable, separate from the 4-way handshake state
        // used by the other two messages.
        if (sm->wpa_ptk_group_state != WPA_PTK_GROUP_REKEYNEGOTIATING || !sm->PTK_valid) {
            wpa_auth_vlogger(auth, sm->addr, WPA_LOG_INFO,
                             "received EAPOL-Key msg 2/2 in invalid state (%d) - dropped",
                             int(sm->wpa_ptk_group_state));
            return;
        }
        break;
    // Requests have no state to match; the verified MIC demanded further down is what admits them.
    default:
        break;
    }

    wpa_auth_vlogger(auth, sm->addr, WPA_LOG_DEBUG, "received EAPOL-Key frame (%s)", name);
    // Key Ack asks the receiver for a reply and belongs to frames the authenticator sends, so a
    // station's frame must not have it.
    if (key_info & KEY_INFO_ACK) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO, "received invalid EAPOL-Key: Key Ack set");
        return;
    }
    if (!(key_info & KEY_INFO_MIC)) {
        wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO, "received invalid EAPOL-Key: Key MIC not set");
        return;
    }

    // Cleared first so that a result from an earlier frame cannot be taken for this one.
    sm->MICVerified = false;
    // During an SNonce update the stored PTK still comes from the old nonce and could not match,
    // so the check is left out and MICVerified stays false.
    if (sm->PTK_valid && !sm->update_snonce) {
        // The alternative SNonce is tried only after the current PTK has failed, and only for a
        // 4/4. If it succeeds, sm->PTK has been replaced by the one that matched.
        if (wpa_verify_key_mic(sm->wpa_key_mgmt, &sm->PTK, data, data_len) != 0 &&
            (message != KeyMessage::Pairwise4 || !sm->alt_snonce_valid ||
             try_alt_snonce(sm, data, data_len) != 0)) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO, "received EAPOL-Key with invalid MIC");
            return;
        }
        sm->MICVerified = true;
        // A verified answer ends the retransmission timer. An unverified 2/4 does not get here, so
        // the timer keeps running and a bad frame cannot stall the handshake.
        eloop_remove_timeouts(wpa_send_eapol_timeout, auth, sm);
        sm->pending_1_of_4_timeout = false;
    }

    if (key_info & KEY_INFO_REQUEST) {
        // A request that arrives before there is a valid PTK ends here, as its MIC could not be
        // checked.
        if (!sm->MICVerified) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                            "received EAPOL-Key request with invalid MIC");
            return;
        }
        // Stored only after the MIC has been verified, so a frame that fails leaves the accepted
        // range unchanged.
        memcpy(sm->req_replay_counter, replay_counter, WPA_REPLAY_COUNTER_LENGTH);
        sm->req_replay_counter_used = true;
        if (key_info & KEY_INFO_ERROR) {
            // On a positive result sm has been removed, and the function must leave without
            // storing the frame or stepping the machine.
            if (receive_error_report(auth, sm, !(key_info & KEY_INFO_PAIRWISE)) > 0) return;
        } else if (key_info & KEY_INFO_PAIRWISE) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                            "received EAPOL-Key Request for new 4-Way Handshake");
            wpa_request_new_ptk(sm);
        } else {
            WpaAuthKde kde;
            // GTK rekeying is started only if the key data parses and names no MAC address;
            // otherwise the request has no effect beyond its counter and the machine step.
            if (wpa_auth_kde_parse(body + layout.key_data(), key_data_length, &kde) == 0 &&
                !kde.mac_addr) {
                wpa_auth_logger(auth, sm->addr, WPA_LOG_INFO,
                                "received EAPOL-Key Request for GTK rekeying");
                // The scheduled rekey is cancelled before the direct call, so that it does not
                // fire shortly after this one.
                eloop_remove_timeouts(wpa_rekey_gtk, auth, nullptr);
                wpa_rekey_gtk(auth, nullptr);
            }
        }
    } else {
        // The answered counter is invalidated before the slots are copied, so the copy holds only
        // the other outstanding ones. With 5, 4 and 3 valid and a 2/4 answering 5, prev_key_replay
        // keeps 4 and 3: a later 2/4 with 4 can be an SNonce update, a repeat with 5 cannot.
        replay_counter_mark_invalid(sm->key_replay, replay_counter);
        if (message == KeyMessage::Pairwise2) {
            // Kept in case the station answers an earlier 1/4 after this one.
            memcpy(sm->prev_key_replay, sm->key_replay, sizeof(sm->key_replay));
        } else {
            // After any other reply the earlier 1/4 frames no longer matter, and a late answer to
            // one must not match.
            memset(sm->prev_key_replay, 0, sizeof(sm->prev_key_replay));
        }
        // One accepted reply uses up all outstanding counters; the next valid slot appears when
        // another frame is sent.
        replay_counter_mark_invalid(sm->key_replay, nullptr);
    }

    // The machine works on its own copy, as the caller's buffer is only borrowed. If allocation
    // fails, the older copy and the event flags stay as they were and the machine is not stepped.
    auto* copy = static_cast<uint8_t*>(malloc(data_len));
    if (!copy) return;
    memcpy(copy, data, data_len);
    // The old length is needed for the wipe, so it is replaced only afterwards.
    os_free_wiped(sm->last_rx_eapol_key, sm->last_rx_eapol_key_len);
    sm->last_rx_eapol_key = copy;
    sm->last_rx_eapol_key_len = data_len;
    sm->rx_eapol_key_secure = key_info & KEY_INFO_SECURE;
    // The flags and the nonce are the input of the state machine and must all be set before
    // wpa_sm_step runs.
    sm->EAPOLKeyReceived = true;
    sm->EAPOLKeyPairwise = key_info & KEY_INFO_PAIRWISE;
    sm->EAPOLKeyRequest = key_info & KEY_INFO_REQUEST;
    // Written this late because the replay checks above compare the old SNonce with key_nonce and
    // save it as the alternative.
    memcpy(sm->SNonce, key_nonce, WPA_NONCE_LENGTH);
    wpa_sm_step(sm);
}
