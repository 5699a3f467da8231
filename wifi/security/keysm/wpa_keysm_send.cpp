// The frames the key machine sends: messages 2/4, 4/4 and 2/2, EAPOL-Key Requests and the
// EAPOL-Start that asks for a full authentication.
#include "wifi/security/keysm/wpa_keysm_internal.h"

#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eapol_supp.h"

#include <cstdlib>
#include <cstring>

namespace {

const uint8_t P2P_IP_REQUEST_KDE[] = {0xdd, 0x05, 0x50, 0x6f, 0x9a, 0x04, 0x01};

bool is_zero_address(const uint8_t* address) {
    static const uint8_t zero[6] = {};
    return memcmp(address, zero, sizeof(zero)) == 0;
}

// An EAPOL-Key frame being built: the frame from the build hook, its body and layout.
struct KeyFrame {
    // Null when the hook could not provide a frame; each sender tests this before it writes.
    // send_key_frame takes the frame over and frees it.
    uint8_t* frame = nullptr;
    // Counts the EAPOL header too, since the MIC and the transmission cover the whole frame.
    size_t length = 0;
    uint8_t* body = nullptr;
    EapolKeyLayout layout;
};

// Fills in the descriptor type and the key data length. Key info, replay counter, nonce and key
// data are left to the caller, which must pass the result on to send_key_frame to have it
// released.
KeyFrame new_key_frame(WpaKeyMachine* sm, size_t key_data_length) {
    KeyFrame out;
    // Set before the layout is asked for sizes or offsets: the length of the MIC shifts whatever
    // lies behind it.
    out.layout.mic_length = rsn_mic_length(sm->key_mgmt);
    void* body = nullptr;
    out.frame = sm->hooks->alloc_eapol(sm->hooks->ctx, EAPOL_KEY, nullptr,
                                       uint16_t(out.layout.fixed_body() + key_data_length),
                                       &out.length, &body);
    if (!out.frame) return out;
    out.body = static_cast<uint8_t*>(body);
    out.body[EapolKeyLayout::TYPE] =
        keysm_rsn_descriptor(sm) ? EAPOL_KEY_TYPE_RSN : EAPOL_KEY_TYPE_WPA;
    put_be16(out.body + out.layout.key_data_length(), uint16_t(key_data_length));
    return out;
}

// Writes the MIC (when a KCK is given), sends the frame and frees it: 0 or -1.
int send_key_frame(WpaKeyMachine* sm, const uint8_t* destination, KeyFrame& key, int version,
                   const PtkKeys* mic_keys) {
    int result = 0;
    // With neither address known, the driver is asked, and the answer stays in sm->bssid for later
    // frames.
    if (is_zero_address(destination) && is_zero_address(sm->bssid)) {
        sm->hooks->get_bssid(sm->hooks->ctx, sm->bssid);
        destination = sm->bssid;
    }
    // The last write to the frame, because the MIC covers the other fields; changing one of them
    // afterwards would invalidate it. A failure skips the transmission but not the release below.
    if (mic_keys && rsn_eapol_key_mic(mic_keys->kck, mic_keys->kck_length, sm->key_mgmt, version,
                                      key.frame, key.length, key.body + EapolKeyLayout::MIC) < 0) {
        keysm_event(sm, MSG_ERROR, "WPA: Failed to generate EAPOL-Key version %d key_mgmt 0x%x MIC",
                    version, unsigned(sm->key_mgmt.word()));
        result = -1;
    }
    if (result == 0) {
        result = sm->hooks->ether_send(sm->hooks->ctx, destination, ETH_P_EAPOL_TYPE, key.frame,
                                       key.length) < 0
                     ? -1
                     : 0;
        eapolsupp_note_eapol_key_sent(sm->eapol);
    }
    // Runs whether or not the frame went out. The pointer is cleared in the caller's KeyFrame as
    // well, since key is a reference.
    os_free_wiped(key.frame, key.length);
    key.frame = nullptr;
    return result;
}

// Key Length of messages 2/4 and 4/4: 0 with the RSN descriptor, else the AP's.
uint16_t reply_key_length(WpaKeyMachine* sm, const RxKeyFrame& received) {
    return keysm_rsn_descriptor(sm) ? 0 : get_be16(received.body + EapolKeyLayout::KEY_LENGTH);
}

// The access point matches a reply to its own message by this counter, so it is echoed unchanged.
void copy_replay_counter(uint8_t* body, const RxKeyFrame& received) {
    memcpy(body + EapolKeyLayout::REPLAY_COUNTER, received.body + EapolKeyLayout::REPLAY_COUNTER,
           WPA_REPLAY_COUNTER_LENGTH);
}

// The descriptor version of a Request, which answers no frame.
int request_version(WpaKeyMachine* sm) {
    if (sm->key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Osen) || sm->key_mgmt.any(WPA_AKM_SUITE_B_FAMILY))
        return 0;
    // Key management is judged before the cipher: an AKM of this family gives 3 even when CCMP is
    // the pairwise cipher. What remains gets 1 for TKIP alone and 2 otherwise.
    if (sm->key_mgmt.any(WPA_AKM_VERSION3_FAMILY)) return 3;
    return sm->pairwise_cipher == WpaCipherSet(WpaCipher::Tkip) ? 1 : 2;
}

} // namespace

// Protected with the handshake's provisional keys and not with sm->ptk, which may still hold the
// keys in use. check_mic adopts the new ones once message 3/4 proves that the access point has
// them.
int keysm_send_2_of_4(WpaKeyMachine* sm, const uint8_t* destination, const RxKeyFrame& key,
                      const PtkKeys& tptk) {
    // The access point compares this element with the one from the association request, so the
    // message has no use without it.
    if (!sm->assoc_wpa_ie) {
        keysm_event(sm, MSG_WARNING, "WPA: No wpa_ie set - cannot generate msg 2/4");
        return -1;
    }
    const size_t kde_length = sm->net.p2p ? sizeof(P2P_IP_REQUEST_KDE) : 0;
    KeyFrame frame = new_key_frame(sm, sm->assoc_wpa_ie_length + kde_length);
    if (!frame.frame) return -1;
    // The version is the received one, already accepted by check_version. Version 2 gives 0x10a:
    // MIC 0x100, Pairwise 0x8 and 2.
    put_be16(frame.body + EapolKeyLayout::KEY_INFO,
             uint16_t(key.version | KEY_INFO_PAIRWISE | KEY_INFO_MIC));
    put_be16(frame.body + EapolKeyLayout::KEY_LENGTH, reply_key_length(sm, key));
    copy_replay_counter(frame.body, key);
    // Must be the SNonce that tptk was derived from, as the access point computes its own PTK from
    // this field before it can verify the MIC.
    memcpy(frame.body + EapolKeyLayout::NONCE, sm->snonce, WPA_NONCE_LENGTH);
    uint8_t* key_data = frame.body + frame.layout.key_data();
    memcpy(key_data, sm->assoc_wpa_ie, sm->assoc_wpa_ie_length);
    if (kde_length) memcpy(key_data + sm->assoc_wpa_ie_length, P2P_IP_REQUEST_KDE, kde_length);
    return send_key_frame(sm, destination, frame, key.version, &tptk);
}

// Carries no key data. Its MIC uses sm->ptk, which check_mic has set by the time message 3/4 is
// handled.
int keysm_send_4_of_4(WpaKeyMachine* sm, const uint8_t* destination, const RxKeyFrame& key) {
    KeyFrame frame = new_key_frame(sm, 0);
    if (!frame.frame) return -1;
    // Secure is echoed, not forced: a version 2 message 3/4 that has it is answered with 0x30a,
    // one without it with 0x10a.
    put_be16(frame.body + EapolKeyLayout::KEY_INFO,
             uint16_t(key.version | KEY_INFO_PAIRWISE | KEY_INFO_MIC |
                      (key.key_info & KEY_INFO_SECURE)));
    put_be16(frame.body + EapolKeyLayout::KEY_LENGTH, reply_key_length(sm, key));
    copy_replay_counter(frame.body, key);
    return send_key_frame(sm, destination, frame, key.version, &sm->ptk);
}

int keysm_send_2_of_2(WpaKeyMachine* sm, const uint8_t* destination, const RxKeyFrame& key) {
    KeyFrame frame = new_key_frame(sm, 0);
    if (!frame.frame) return -1;
    // No Pairwise bit, and the index of the group key is returned. Version 2 with index bits 0x10
    // gives 0x312.
    put_be16(frame.body + EapolKeyLayout::KEY_INFO,
             uint16_t(key.version | KEY_INFO_MIC | KEY_INFO_SECURE |
                      (key.key_info & KEY_INFO_INDEX_MASK)));
    put_be16(frame.body + EapolKeyLayout::KEY_LENGTH, reply_key_length(sm, key));
    copy_replay_counter(frame.body, key);
    return send_key_frame(sm, destination, frame, key.version, &sm->ptk);
}

int keysm_send_eapol_start(WpaKeyMachine* sm) {
    size_t length = 0;
    void* body = nullptr;
    uint8_t* frame =
        sm->hooks->alloc_eapol(sm->hooks->ctx, EAPOL_START, nullptr, 0, &length, &body);
    if (!frame) return -1;
    int result = sm->hooks->ether_send(sm->hooks->ctx, sm->bssid, ETH_P_EAPOL_TYPE, frame, length);
    // An EAPOL-Start has an empty body and holds no key material, so nothing needs wiping.
    free(frame);
    return result < 0 ? -1 : 0;
}

// Asks the access point for new keys. It works with or without a PTK; lacking one, the request
// goes out without a MIC. A missing machine is ignored.
void wpa_keysm_send_key_request(WpaKeyMachine* sm, int error, int pairwise) {
    if (!sm) return;
    const int version = request_version(sm);
    uint8_t bssid[6];
    // Read into a local buffer, so sm->bssid is not touched. On failure nothing is sent and the
    // request counter stays as it was.
    if (sm->hooks->get_bssid(sm->hooks->ctx, bssid) < 0) {
        keysm_event(sm, MSG_WARNING, "Failed to read BSSID for EAPOL-Key request");
        return;
    }
    KeyFrame frame = new_key_frame(sm, 0);
    if (!frame.frame) return;
    uint16_t key_info = uint16_t(KEY_INFO_REQUEST | version);
    // Must agree with the keys passed to send_key_frame at the end: the MIC bit is set exactly
    // when a KCK is given. With an error, Pairwise, version 2 and no PTK, key_info becomes 0xc0a.
    if (sm->ptk_set) key_info |= KEY_INFO_MIC | KEY_INFO_SECURE;
    if (error) key_info |= KEY_INFO_ERROR;
    if (pairwise) key_info |= KEY_INFO_PAIRWISE;
    put_be16(frame.body + EapolKeyLayout::KEY_INFO, key_info);
    memcpy(frame.body + EapolKeyLayout::REPLAY_COUNTER, sm->request_counter,
           WPA_REPLAY_COUNTER_LENGTH);
    // Requests count on their own, apart from the counter of received frames. The increment
    // follows the copy, so the first request carries the initial value, and a request that then
    // fails to go out still uses up its number.
    bytes_increment_be(sm->request_counter, WPA_REPLAY_COUNTER_LENGTH);
    keysm_event(sm, MSG_INFO,
                "WPA: Sending EAPOL-Key Request (error=%d pairwise=%d ptk_set=%d len=%lu)", error,
                pairwise, sm->ptk_set, (unsigned long)frame.length);
    send_key_frame(sm, bssid, frame, version, sm->ptk_set ? &sm->ptk : nullptr);
}
