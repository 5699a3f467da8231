// Building and sending EAPOL-Key frames: descriptor version, padding, AES key wrap or RC4 with
// the group Counter as IV, the replay counters, the MIC and the retransmission timeout; and the
// key derivation and MIC check the receive side shares.
#include "wifi/ap/wpa_auth/wpa_auth_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/eloop.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cstdlib>
#include <cstring>

namespace {

// In milliseconds. The two short values apply only to a first transmission with tx_status
// configured; every other wait is LATER_TIMEOUT_MS.
constexpr unsigned int FIRST_PAIRWISE_TIMEOUT_MS = 100;
constexpr unsigned int FIRST_GROUP_TIMEOUT_MS = 500;
constexpr unsigned int LATER_TIMEOUT_MS = 1000;

// The descriptor version: 0 (AKM-defined) for OSEN and Suite B, 1 with a TKIP pairwise cipher,
// else 2.
int descriptor_version(const WpaAuthStation* sm) {
    if (sm->wpa_key_mgmt == WpaKeyMgmtSet(WpaKeyMgmt::Osen) ||
        sm->wpa_key_mgmt.any(WPA_AKM_SUITE_B_FAMILY))
        return 0;
    return sm->pairwise == WpaCipherSet(WpaCipher::Tkip) ? 1 : 2;
}

// Moves every slot up by one, dropping the oldest, then increments slot 0: 5, 4, 3 becomes 6, 5,
// 4. The loop runs from the top so that no slot is overwritten before it is copied. Slot 0 keeps
// its bytes when invalidated, so the sequence goes on after a reply.
void next_replay_counter(WpaAuthStation* sm, uint8_t* out) {
    for (int i = RSNA_MAX_EAPOL_RETRIES - 1; i > 0; --i)
        sm->key_replay[i] = sm->key_replay[i - 1];
    bytes_increment_be(sm->key_replay[0].counter, WPA_REPLAY_COUNTER_LENGTH);
    sm->key_replay[0].valid = true;
    memcpy(out, sm->key_replay[0].counter, WPA_REPLAY_COUNTER_LENGTH);
}

// Encrypts the key data into the frame: false when the frame must be dropped.
bool encrypt_key_data(WpaAuthenticator* auth, WpaAuthStation* sm, int version, uint8_t* body,
                      const EapolKeyLayout& layout, const uint8_t* kde, size_t kde_len,
                      size_t key_data_len) {
    uint8_t* key_data = body + layout.key_data();
    if (version != 1) {
        // Padded to whole 8-byte blocks with 0xDD and zeros, then AES key wrap with the KEK.
        const size_t plain_len = key_data_len - 8;
        auto* plain = static_cast<uint8_t*>(calloc(1, plain_len));
        if (!plain) return false;
        memcpy(plain, kde, kde_len);
        // A length that is already a multiple of 8 gets no padding, and writing the 0xDD would
        // then run past the buffer.
        if (plain_len > kde_len) plain[kde_len] = 0xdd;
        const bool ok = crypt_aes_key_wrap(sm->PTK.kek, sm->PTK.kek_length, plain_len / 8, plain,
                                           key_data) == 0;
        os_free_wiped(plain, plain_len);
        return ok;
    }
    // RC4: the IV is the last 16 bytes of the group's Counter, which then moves on.
    if (sm->PTK.kek_length != 16) return false;
    WpaAuthGroup* group = sm->group;
    uint8_t key[32];
    memcpy(body + EapolKeyLayout::IV, group->Counter + WPA_KEY_COUNTER_LEN - 16, 16);
    // Moved on for each use, even if the cipher then fails, so that the next frame does not repeat
    // this IV with the same KEK.
    bytes_increment_be(group->Counter, WPA_KEY_COUNTER_LEN);
    memcpy(key, body + EapolKeyLayout::IV, 16);
    memcpy(key + 16, sm->PTK.kek, 16);
    memcpy(key_data, kde, kde_len);
    // Encrypts in place, after the first 256 bytes of key stream have been skipped; the length
    // does not change.
    const bool ok = crypt_rc4_skip(key, sizeof(key), 256, key_data, kde_len) == 0;
    os_wipe(key, sizeof(key));
    (void)auth;
    return ok;
}

// Fills the frame in a fixed order with the MIC last, since it covers all the rest. A failure is
// only logged and the frame dropped; the replay counter has moved on by then, which leaves a gap
// but never reuses a value.
void send_eapol_frame(WpaAuthenticator* auth, WpaAuthStation* sm, uint16_t key_info,
                      const uint8_t* key_rsc, const uint8_t* nonce, const uint8_t* kde,
                      size_t kde_len, int keyidx, bool encr) {
    const int version = descriptor_version(sm);
    const bool pairwise = key_info & KEY_INFO_PAIRWISE;
    EapolKeyLayout layout;
    layout.mic_length = rsn_mic_length(sm->wpa_key_mgmt);
    size_t key_data_len = kde_len;
    // AES key wrap needs whole 8-byte blocks and adds 8 bytes: 22 becomes 24, then 32, while 24
    // becomes 32 directly. RC4 keeps the length.
    if (version != 1 && encr) {
        const size_t pad = key_data_len % 8 ? 8 - key_data_len % 8 : 0;
        key_data_len += pad + 8;
    }
    const size_t body_len = layout.fixed_body() + key_data_len;
    const size_t length = EAPOL_HEADER_LENGTH + body_len;
    // Zeroed memory matters: fields that are not filled in go out as zero, and the MIC field must
    // be zero while the MIC is computed.
    auto* frame = static_cast<uint8_t*>(calloc(1, length));
    if (!frame) return;
    frame[0] = uint8_t(auth->conf.eapol_version);
    frame[1] = EAPOL_KEY;
    put_be16(frame + 2, uint16_t(body_len));
    uint8_t* body = frame + EAPOL_HEADER_LENGTH;
    body[EapolKeyLayout::TYPE] = sm->wpa == WPA_VERSION_WPA2 ? EAPOL_KEY_TYPE_RSN : EAPOL_KEY_TYPE_WPA;
    key_info |= uint16_t(version);
    if (encr && sm->wpa == WPA_VERSION_WPA2) key_info |= KEY_INFO_ENCRYPTED_KEY_DATA;
    // WPA2 frames do not carry the key index in key_info, so keyidx has no effect for them.
    if (sm->wpa != WPA_VERSION_WPA2) key_info |= uint16_t(keyidx << KEY_INFO_INDEX_SHIFT);
    put_be16(body + EapolKeyLayout::KEY_INFO, key_info);
    put_be16(body + EapolKeyLayout::KEY_LENGTH,
             uint16_t(rsn_cipher_key_length(pairwise ? sm->pairwise : auth->conf.wpa_group)));
    next_replay_counter(sm, body + EapolKeyLayout::REPLAY_COUNTER);
    if (nonce) memcpy(body + EapolKeyLayout::NONCE, nonce, WPA_NONCE_LENGTH);
    if (key_rsc) memcpy(body + EapolKeyLayout::RSC, key_rsc, WPA_KEY_RSC_LEN);
    bool ok = true;
    if (kde && !encr) {
        memcpy(body + layout.key_data(), kde, kde_len);
    } else if (encr && kde) {
        ok = encrypt_key_data(auth, sm, version, body, layout, kde, kde_len, key_data_len);
        if (!ok) wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "Failed to encrypt Key Data");
    }
    // Gives the length after padding and wrapping, and must be written before the MIC is computed.
    put_be16(body + layout.key_data_length(), uint16_t(kde ? key_data_len : 0));
    if (ok && (key_info & KEY_INFO_MIC)) {
        // The MIC key is part of the PTK, so a frame that asks for a MIC cannot go out without a
        // valid one.
        if (!sm->PTK_valid) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG,
                            "PTK not valid when sending EAPOL-Key frame");
            ok = false;
        } else if (rsn_eapol_key_mic(sm->PTK.kck, sm->PTK.kck_length, sm->wpa_key_mgmt, version,
                                     frame, length, body + EapolKeyLayout::MIC) < 0) {
            wpa_auth_logger(auth, sm->addr, WPA_LOG_DEBUG, "Failed to compute EAPOL-Key MIC");
            ok = false;
        }
    }
    if (ok) {
        wpa_auth_set_eapol(auth, sm->addr, WPA_EAPOL_inc_EapolFramesTx, 1);
        if (auth->cb.send_eapol)
            auth->cb.send_eapol(auth->cb.ctx, sm->addr, frame, length, sm->pairwise_set);
    }
    // Wiped on every path, because the key data may hold keys in the clear.
    os_free_wiped(frame, length);
}

} // namespace

// The timeout is armed even if the frame was dropped, so a failed build is handled by the same
// retry path as a lost frame. TimeoutCtr or GTimeoutCtr must be up to date before the call.
void wpa_send_eapol(WpaAuthenticator* auth, WpaAuthStation* sm, uint16_t key_info,
                    const uint8_t* key_rsc, const uint8_t* nonce, const uint8_t* kde,
                    size_t kde_len, int keyidx, bool encr) {
    if (!sm) return;
    const bool pairwise = key_info & KEY_INFO_PAIRWISE;
    send_eapol_frame(auth, sm, key_info, key_rsc, nonce, kde, kde_len, keyidx, encr);
    const int ctr = pairwise ? sm->TimeoutCtr : sm->GTimeoutCtr;
    unsigned int timeout_ms = LATER_TIMEOUT_MS;
    if (ctr == 1 && auth->conf.tx_status)
        timeout_ms = pairwise ? FIRST_PAIRWISE_TIMEOUT_MS : FIRST_GROUP_TIMEOUT_MS;
    // A pairwise frame without a MIC is the 1/4, as no PTK exists yet to sign it. The receive side
    // clears the flag once a MIC has been verified.
    if (pairwise && ctr == 1 && !(key_info & KEY_INFO_MIC)) sm->pending_1_of_4_timeout = true;
    // Splits milliseconds into seconds and microseconds: 100 gives 0 and 100000, 1000 gives 1 and
    // 0.
    eloop_add_timeout(timeout_ms / 1000, (timeout_ms % 1000) * 1000, wpa_send_eapol_timeout, auth,
                      sm);
}

// Returns 0 only for a matching MIC; a short frame, failed allocation or failed computation gives
// -1 just like a mismatch.
int wpa_verify_key_mic(WpaKeyMgmtSet akm, const PtkKeys* ptk, const uint8_t* frame, size_t length) {
    EapolKeyLayout layout;
    layout.mic_length = rsn_mic_length(akm);
    if (length < EAPOL_HEADER_LENGTH + layout.fixed_body()) return -1;
    // The MIC field has to be zeroed for the computation, and the caller's frame must stay intact:
    // after a mismatch try_alt_snonce checks the same bytes again with other keys.
    auto* copy = static_cast<uint8_t*>(malloc(length));
    if (!copy) return -1;
    memcpy(copy, frame, length);
    uint8_t* mic = copy + EAPOL_HEADER_LENGTH + EapolKeyLayout::MIC;
    // Both buffers hold 24 bytes, so rsn_mic_length must not return more than that.
    uint8_t received[24];
    memcpy(received, mic, layout.mic_length);
    memset(mic, 0, layout.mic_length);
    const int version = get_be16(copy + EAPOL_HEADER_LENGTH + EapolKeyLayout::KEY_INFO) &
                        KEY_INFO_VERSION_MASK;
    uint8_t computed[24];
    int result = -1;
    // Compared in constant time, so the duration does not tell how many leading bytes matched.
    if (rsn_eapol_key_mic(ptk->kck, ptk->kck_length, akm, version, copy, length, computed) == 0 &&
        os_compare_consttime(received, computed, layout.mic_length) == 0)
        result = 0;
    os_free_wiped(copy, length);
    return result;
}

// The SNonce is a parameter so that try_alt_snonce can pass the older one, while the ANonce comes
// from sm and must still be the one the station answered. The result goes to ptk only; the caller
// decides whether to store it.
int wpa_derive_ptk(WpaAuthStation* sm, const uint8_t* pmk, size_t pmk_len, const uint8_t* snonce,
                   PtkKeys* ptk) {
    return rsn_derive_ptk(pmk, pmk_len, "Pairwise key expansion", sm->wpa_auth->addr, sm->addr,
                          sm->ANonce, snonce, ptk, sm->wpa_key_mgmt, sm->pairwise);
}
