// Frames from the link: the EAPOL header checks and what each packet type starts, and the RC4
// EAPOL-Key descriptor that carries dynamic WEP keys after 802.1X authentication.
#include "wifi/security/eapol/eapol_supp_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_peer.h"

#include <cstring>

namespace {

// Offsets in the RC4 EAPOL-Key body.
constexpr size_t KEY_LENGTH_AT = 1;
// The offsets follow the packed descriptor: one type byte, the 2-byte key length at 1, the 8-byte
// counter at 3, the 16-byte IV at 11, the index byte at 27 and the 16-byte signature at 28. That
// ends at 44, EAPOL_RC4_KEY_LENGTH, where key data begins.
constexpr size_t REPLAY_COUNTER_AT = 3;
constexpr size_t KEY_IV_AT = 11;
constexpr size_t KEY_IV_LENGTH = 16;
constexpr size_t KEY_INDEX_AT = 27;
constexpr size_t KEY_SIGNATURE_AT = 28;
constexpr size_t KEY_SIGNATURE_LENGTH = 16;
// The index byte holds a flag and a number: 0x81 is the unicast key with index 1, 0x02 a broadcast
// key with index 2.
constexpr uint8_t KEY_INDEX_UNICAST = 0x80;
constexpr uint8_t KEY_INDEX_MASK = 0x03;
constexpr size_t KEY_MAX = 32;
constexpr uint8_t EAP_CODE_IGNORED_WITH_WORKAROUND = 10;

uint16_t read_be16(const uint8_t* at) {
    return uint16_t(at[0] << 8 | at[1]);
}

// The encryption key (first 32 bytes of the MSK) and the signing key (the next 32); LEAP's
// 16 bytes serve as both.
struct KeyMaterial {
    uint8_t encryption[32] = {};
    uint8_t signing[32] = {};
    // Either 32 or 16 once key_material succeeds; the HMAC and the RC4 key both use it.
    size_t length = 0; // of each
    // Wiping in the destructor covers each early return in eapolsupp_process_key.
    ~KeyMaterial() {
        os_wipe(encryption, sizeof(encryption));
        os_wipe(signing, sizeof(signing));
    }
};

// Asks for 64 bytes first. A result of 16 is taken as the size of a shorter key, fetched by a
// second call and used for both roles. Any other nonzero result fails.
bool key_material(EapolSuppMachine* sm, KeyMaterial* keys) {
    uint8_t msk[64];
    int result = eapolsupp_get_eap_key(sm, msk, sizeof(msk));
    bool ok = false;
    if (result == 0) {
        memcpy(keys->encryption, msk, 32);
        memcpy(keys->signing, msk + 32, 32);
        keys->length = 32;
        ok = true;
    } else if (result == 16 && eapolsupp_get_eap_key(sm, msk, 16) == 0) {
        memcpy(keys->encryption, msk, 16);
        memcpy(keys->signing, msk, 16);
        keys->length = 16;
        ok = true;
    }
    os_wipe(msk, sizeof(msk));
    return ok;
}

void install_key(EapolSuppMachine* sm, const uint8_t* body, const uint8_t* key, size_t length) {
    // The counter is stored before the hook runs, so a frame whose key the hook refuses still uses
    // up its counter value.
    sm->replay_counter_valid = 1;
    memcpy(sm->last_replay_counter, body + REPLAY_COUNTER_AT, REPLAY_COUNTER_LENGTH);
    const bool unicast = (body[KEY_INDEX_AT] & KEY_INDEX_UNICAST) != 0;
    if (!sm->hooks->set_wep_key ||
        sm->hooks->set_wep_key(sm->hooks->ctx, unicast, body[KEY_INDEX_AT] & KEY_INDEX_MASK, key,
                               length) < 0)
        return;
    (unicast ? sm->unicast_key_received : sm->broadcast_key_received) = 1;
    // A key kind that is not required counts as done. With only the unicast bit set in
    // required_keys, the first unicast key completes the exchange; with both bits set, the order
    // of arrival does not matter.
    const bool unicast_done =
        sm->unicast_key_received || !(sm->conf.required_keys & EAPOL_REQUIRE_KEY_UNICAST);
    const bool broadcast_done =
        sm->broadcast_key_received || !(sm->conf.required_keys & EAPOL_REQUIRE_KEY_BROADCAST);
    if (unicast_done && broadcast_done) {
        // The PAE machine waits for this in AUTHENTICATING: EAP success together with portValid
        // leads to AUTHENTICATED.
        sm->portValid = 1;
        if (sm->hooks->eapol_done) sm->hooks->eapol_done(sm->hooks->ctx);
    }
}

} // namespace

// Checks lengths, then the replay counter, then the signature, and only then decrypts and installs
// the key. The frame stays owned by the record; a rejected one simply ends the call.
void eapolsupp_process_key(EapolSuppMachine* sm) {
    uint8_t* frame = sm->last_rx_key;
    if (!frame || !sm->conf.accept_802_1x_keys ||
        sm->last_rx_key_len < EAPOL_HEADER_LENGTH + EAPOL_RC4_KEY_LENGTH)
        return;
    const size_t body_length = read_be16(frame + 2);
    if (EAPOL_HEADER_LENGTH + body_length > sm->last_rx_key_len ||
        body_length < EAPOL_RC4_KEY_LENGTH)
        return;
    uint8_t* body = frame + EAPOL_HEADER_LENGTH;
    const size_t key_length = read_be16(body + KEY_LENGTH_AT);

    eapolsupp_lower_layer_success(sm, 1);
    KeyMaterial keys;
    if (!key_material(sm, &keys)) return;
    // The counter is big-endian, so memcmp orders it as a number. After 5 is stored, 4 and 5 are
    // dropped and 6 passes.
    if (sm->replay_counter_valid &&
        memcmp(sm->last_replay_counter, body + REPLAY_COUNTER_AT, REPLAY_COUNTER_LENGTH) >= 0)
        return;

    uint8_t received[KEY_SIGNATURE_LENGTH], computed[KEY_SIGNATURE_LENGTH];
    // The signature covers the EAPOL header and body with its own field zeroed, so the received
    // value is set aside before the HMAC is computed.
    memcpy(received, body + KEY_SIGNATURE_AT, sizeof(received));
    memset(body + KEY_SIGNATURE_AT, 0, KEY_SIGNATURE_LENGTH);
    const bool signed_right = crypt_hmac_md5(keys.signing, keys.length, frame,
                                             EAPOL_HEADER_LENGTH + body_length, computed) == 0 &&
                              os_compare_consttime(received, computed, sizeof(received)) == 0;
    if (!signed_right) {
        memcpy(body + KEY_SIGNATURE_AT, received, sizeof(received));
        return;
    }

    // For example, a body of 57 bytes leaves 13 bytes of key data.
    size_t data_length = body_length - EAPOL_RC4_KEY_LENGTH;
    // Either length may become the copy length below, so both must fit the 32-byte buffer.
    if (data_length > KEY_MAX || key_length > KEY_MAX) return;
    uint8_t key[KEY_MAX];
    if (data_length == key_length && data_length > 0) {
        // The RC4 key is the frame's IV followed by the encryption key, 48 or 32 bytes in all.
        // Decryption works in place on a copy, so the stored frame keeps its encrypted data.
        uint8_t rc4_key[KEY_IV_LENGTH + 32];
        memcpy(rc4_key, body + KEY_IV_AT, KEY_IV_LENGTH);
        memcpy(rc4_key + KEY_IV_LENGTH, keys.encryption, keys.length);
        memcpy(key, body + EAPOL_RC4_KEY_LENGTH, data_length);
        const int decrypted =
            crypt_rc4_skip(rc4_key, KEY_IV_LENGTH + keys.length, 0, key, data_length);
        os_wipe(rc4_key, sizeof(rc4_key));
        if (decrypted < 0) return;
    } else if (data_length == 0) {
        // Without key data the key is the beginning of the encryption key.
        data_length = key_length;
        memcpy(key, keys.encryption, data_length);
    } else {
        return;
    }
    install_key(sm, body, key, data_length);
    os_wipe(key, sizeof(key));
}

// Returns 0 for a null machine, a bad length and RSN or WPA key descriptors, and 1 for the rest,
// including frames that are dropped.
int eapolsupp_rx_frame(EapolSuppMachine* sm, const uint8_t* source, const uint8_t* frame,
                       size_t length) {
    if (!sm) return 0;
    sm->dot1xSuppEapolFramesRx++;
    if (length < EAPOL_HEADER_LENGTH) {
        sm->dot1xSuppInvalidEapolFramesRx++;
        return 0;
    }
    sm->dot1xSuppLastEapolFrameVersion = frame[0];
    memcpy(sm->dot1xSuppLastEapolFrameSource, source, 6);
    size_t body_length = read_be16(frame + 2);
    // The subtraction cannot wrap, because frames shorter than the header have already left.
    if (body_length > length - EAPOL_HEADER_LENGTH) {
        sm->dot1xSuppEapLengthErrorFramesRx++;
        return 0;
    }
    const uint8_t type = frame[1];
    if (sm->conf.wps && sm->conf.workaround && type == EAPOL_TYPE_EAP_PACKET &&
        body_length < length - EAPOL_HEADER_LENGTH && length >= 8) {
        // Some WPS APs announce a short EAPOL length: the EAP length, where it fits, wins.
        const size_t eap_length = read_be16(frame + 6);
        // With a 50-byte frame, 46 bytes follow the header. If EAPOL announces 10 and EAP 40, 40
        // is used; an EAP length of 60 does not fit, so 10 stays.
        if (eap_length > body_length && eap_length <= length - EAPOL_HEADER_LENGTH)
            body_length = eap_length;
    }
    const uint8_t* body = frame + EAPOL_HEADER_LENGTH;
    switch (type) {
    case EAPOL_TYPE_EAP_PACKET: {
        if (sm->conf.workaround && body_length >= 4 && body[0] == EAP_CODE_IGNORED_WITH_WORKAROUND)
            return 1;
        if (sm->cached_pmk) {
            // The authenticator had no matching PMKSA: EAP starts after all. No EAPOL-Start
            // goes out before the identity request is answered.
            sm->cached_pmk = 0;
            // Set directly because pae_enter would pick its own startWhen and might send a Start.
            sm->SUPP_PAE_state = SUPP_PAE_CONNECTING;
            eapolsupp_set_port_unauthorized(sm);
            sm->startWhen = 3;
            eapolsupp_enable_timer_tick(sm);
            if (sm->hooks->aborted_cached) sm->hooks->aborted_cached(sm->hooks->ctx);
        }
        ByteBuffer* request = bytebuf_from_bytes(body, body_length);
        // The old request is freed only after the new buffer exists, so a failed allocation leaves
        // it in place.
        if (!request) return 1;
        bytebuf_free(sm->eapReqData);
        sm->eapReqData = request;
        sm->eapolEap = 1;
        eapolsupp_step(sm);
        return 1;
    }
    case EAPOL_TYPE_KEY:
        if (body_length < EAPOL_RC4_KEY_LENGTH) return 1;
        if (body[0] == EAPOL_KEY_TYPE_WPA || body[0] == EAPOL_KEY_TYPE_RSN) return 0;
        if (body[0] != EAPOL_KEY_TYPE_RC4) return 1;
        os_free_wiped(sm->last_rx_key, sm->last_rx_key_len);
        // Only the announced length is stored, which leaves out trailing padding. A newer key
        // frame replaces one still held.
        sm->last_rx_key_len = EAPOL_HEADER_LENGTH + body_length;
        sm->last_rx_key = static_cast<uint8_t*>(os_alloc_zeroed(sm->last_rx_key_len));
        if (!sm->last_rx_key) {
            // The length must match the pointer, since the next wipe and free uses both.
            sm->last_rx_key_len = 0;
            return 1;
        }
        memcpy(sm->last_rx_key, frame, sm->last_rx_key_len);
        sm->rxKey = 1;
        eapolsupp_step(sm);
        return 1;
    default:
        sm->dot1xSuppInvalidEapolFramesRx++;
        return 1;
    }
}
