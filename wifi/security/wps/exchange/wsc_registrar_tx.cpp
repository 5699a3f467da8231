// The registrar's messages: M2 or M2D, M4, M6, M8 with the credential, and the ACK or NACK.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/base64.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr char PBC_PASSWORD[] = "00000000";
// Used as a mask: a type that shares either bit takes a passphrase or PSK and needs AES or TKIP.
constexpr uint16_t PERSONAL = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;

// The copy is made before the old password is released, so a failed allocation leaves the run with
// its previous one. An empty password still allocates one byte, because malloc(0) may return null
// and would look like a failure.
int set_password(WscRun* run, const uint8_t* password, size_t length) {
    auto* copy = static_cast<uint8_t*>(malloc(length ? length : 1));
    if (!copy) return -1;
    if (length) memcpy(copy, password, length);
    os_free_wiped(run->dev_password, run->dev_password_len);
    run->dev_password = copy;
    run->dev_password_len = length;
    return 0;
}

// The attributes M2 and M2D share after UUID-R and the public key.
bool put_registrar_info(const WscRun* run, ByteBuffer* m, uint16_t config_error) {
    const WscContext* wps = run->wps;
    return wsc_put_auth_type_flags(m) == 0 && wsc_put_encr_type_flags(m) == 0 &&
           wsc_put_conn_type_flags(m) == 0 && wsc_put_config_methods(m, wps->config_methods) == 0 &&
           wsc_put_device_attrs(m, &wps->dev) == 0 &&
           wsc_put_rf_bands(m, &wps->dev, wsc_rf_band(wps)) == 0 && wsc_put_assoc_state(m) == 0 &&
           wsc_put_config_error(m, config_error) == 0;
}

// Used both for an M1 that route_m1 turned down and by build_m2 when no password is found. After
// it the state is M2D_SENT, for which wsc_registrar_get_msg has no message.
ByteBuffer* build_m2d(WscRun* run) {
    const WscContext* wps = run->wps;
    uint16_t config_error = run->config_error;
    // An error already noted, such as a push-button overlap, takes precedence over the setup lock.
    // The lock goes only into the local copy, so run->config_error stays as it was.
    if (config_error == WSC_CFG_NO_ERROR && wps->ap && wps->ap_setup_locked)
        config_error = WSC_CFG_SETUP_LOCKED;
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM));
    ByteBuffer* m = msg.get();
    // The chain stops at the first failure, and testing m first covers a failed allocation. The
    // state moves on only when every attribute was written.
    const bool built =
        m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, WSC_M2D) == 0 &&
        wsc_put_enrollee_nonce(m, run->nonce_e) == 0 &&
        wsc_put_registrar_nonce(m, run->nonce_r) == 0 && wsc_put_uuid_r(m, run->uuid_r) == 0 &&
        put_registrar_info(run, m, config_error) && wsc_put_os_version(m, &wps->dev) == 0 &&
        wsc_put_wfa_extension(m, false, nullptr, 0) == 0;
    if (built) run->state = WscState::M2D_SENT;
    return wsc_finished(std::move(msg), built);
}

// The device password of the run: "00000000" for push button, else the registrar's PIN
// for the enrollee. 1 when there is one, 0 when not, -1 when memory runs out.
int take_password(WscRun* run) {
    // The size leaves out the terminating zero, so the password is 8 bytes long.
    if (run->pbc)
        return set_password(run, reinterpret_cast<const uint8_t*>(PBC_PASSWORD),
                            sizeof PBC_PASSWORD - 1) < 0
                   ? -1
                   : 1;
    WscRegistrar* reg = run->wps->registrar;
    size_t length = 0;
    const uint8_t* pin = reg ? wsc_registrar_get_pin(reg, run->uuid_e, &length) : nullptr;
    if (!pin) return 0;
    // A PIN was found although M1 named an id from 0x10 up, so the run goes on as an ordinary PIN
    // exchange. build_m2 writes this field into M2, so the enrollee sees the changed id.
    if (run->dev_pw_id >= 0x10) run->dev_pw_id = DEV_PW_DEFAULT;
    return set_password(run, pin, length) < 0 ? -1 : 1;
}

// The password is settled first, because without one the reply is an M2D and no nonce or keys are
// needed. pin_needed_cb tells the application which enrollee is waiting before that M2D is built.
ByteBuffer* build_m2(WscRun* run) {
    WscContext* wps = run->wps;
    const int password = take_password(run);
    if (password < 0) return nullptr;
    if (password == 0) {
        WscRegistrar* reg = wps->registrar;
        if (reg && reg->config.pin_needed_cb)
            reg->config.pin_needed_cb(reg->config.cb_ctx, run->uuid_e, &run->peer_dev);
        return build_m2d(run);
    }
    // The nonce must be fresh and in place before the message is written: it goes into M2, enters
    // the key derivation, and is what later messages are compared with.
    if (entropy_get_bytes(run->nonce_r, WSC_NONCE_LEN) < 0) return nullptr;
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM));
    ByteBuffer* m = msg.get();
    // The order of the calls counts. The public key is written before the keys are derived, and
    // the derivation must precede the Authenticator, which is keyed with its result. The
    // Authenticator comes last because it covers all the attributes before it.
    const bool built =
        m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, WSC_M2) == 0 &&
        wsc_put_enrollee_nonce(m, run->nonce_e) == 0 &&
        wsc_put_registrar_nonce(m, run->nonce_r) == 0 && wsc_put_uuid_r(m, run->uuid_r) == 0 &&
        wsc_put_public_key(run, m) == 0 && wsc_derive_keys(run) == 0 &&
        put_registrar_info(run, m, WSC_CFG_NO_ERROR) &&
        wsc_put_dev_password_id(m, run->dev_pw_id) == 0 && wsc_put_os_version(m, &wps->dev) == 0 &&
        wsc_put_wfa_extension(m, false, nullptr, 0) == 0 && wsc_put_authenticator(run, m) == 0;
    if (!built) return nullptr;
    run->int_reg = 1;
    run->state = WscState::EXPECT_M3;
    return msg.release();
}

// M4, M6 and M8 share their frame around the Encrypted Settings.
ByteBuffer* build_encrypted(WscRun* run, uint8_t type, const ByteBuffer* plain,
                            const uint8_t* hashes) {
    // The room grows with the plaintext, so a long M8 with extra credentials still fits.
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM + (plain ? plain->used : 0)));
    ByteBuffer* m = msg.get();
    const bool built =
        m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, type) == 0 &&
        wsc_put_enrollee_nonce(m, run->nonce_e) == 0 &&
        (!hashes || (wsc_put_attr(m, ATTR_R_HASH1, hashes, WSC_HASH_LEN) == 0 &&
                     wsc_put_attr(m, ATTR_R_HASH2, hashes + WSC_HASH_LEN, WSC_HASH_LEN) == 0)) &&
        wsc_put_encr_settings(run, m, plain) == 0 &&
        wsc_put_wfa_extension(m, false, nullptr, 0) == 0 && wsc_put_authenticator(run, m) == 0;
    return wsc_finished(std::move(msg), built);
}

// A plaintext holding one secret nonce and the Key Wrap Authenticator.
ByteBuffer* snonce_settings(const WscRun* run, uint16_t type, const uint8_t* snonce) {
    WscSecretBuffer plain(bytebuf_new(200));
    if (!plain || wsc_put_attr(plain.get(), type, snonce, WSC_SNONCE_LEN) < 0 ||
        wsc_put_key_wrap_auth(run, plain.get()) < 0)
        return nullptr;
    return plain.release();
}

// Splits the password into psk1 and psk2, draws both secret nonces at once and commits to each
// half with a hash. M4 reveals only the first nonce, so the enrollee can check the first half now
// and the second only after M6.
ByteBuffer* build_m4(WscRun* run) {
    if (!run->dev_password ||
        wsc_derive_psk_halves(run, run->dev_password, run->dev_password_len) < 0 ||
        entropy_get_bytes(run->snonce, sizeof run->snonce) < 0)
        return nullptr;
    uint8_t hashes[2 * WSC_HASH_LEN];
    // run->snonce holds the two nonces back to back, R-SNonce1 at offset 0 and R-SNonce2 at
    // WSC_SNONCE_LEN. build_m6 reads the second from there, so it must not be redrawn between M4
    // and M6.
    if (wsc_commit_hash(run->authkey, run->snonce, run->psk1, run->dh_pubkey_e, run->dh_pubkey_r,
                        hashes) < 0 ||
        wsc_commit_hash(run->authkey, run->snonce + WSC_SNONCE_LEN, run->psk2, run->dh_pubkey_e,
                        run->dh_pubkey_r, hashes + WSC_HASH_LEN) < 0)
        return nullptr;
    WscSecretBuffer plain(snonce_settings(run, ATTR_R_SNONCE1, run->snonce));
    ByteBuffer* msg = plain ? build_encrypted(run, WSC_M4, plain.get(), hashes) : nullptr;
    if (msg) run->state = WscState::EXPECT_M5;
    return msg;
}

ByteBuffer* build_m6(WscRun* run) {
    WscSecretBuffer plain(snonce_settings(run, ATTR_R_SNONCE2, run->snonce + WSC_SNONCE_LEN));
    ByteBuffer* msg = plain ? build_encrypted(run, WSC_M6, plain.get(), nullptr) : nullptr;
    if (!msg) return nullptr;
    // Sending R-SNonce2 lets the peer test the second half of the password, so the PIN counts as
    // revealed from here until M7 proves that the enrollee knows it too. The mark is set only once
    // the message exists.
    run->pin_revealed = 1;
    run->state = WscState::EXPECT_M7;
    return msg;
}

// 16 random bytes in Base64 without the fill: a 22-character passphrase.
int random_passphrase(WscCredential* cred) {
    uint8_t bytes[16];
    // Demands a ready entropy pool as well as the bytes, since the result becomes a lasting
    // network key.
    if (entropy_pool_ready() != 1 || entropy_get_bytes(bytes, sizeof bytes) < 0) return -1;
    size_t length = 0;
    char* text = b64_encode(bytes, sizeof bytes, &length);
    os_wipe(bytes, sizeof bytes);
    if (!text) return -1;
    // 16 bytes encode to 24 characters ending in "==". The loop strips a closing newline and the
    // two fill characters, which leaves 22, well inside the key array.
    while (length && (text[length - 1] == '\n' || text[length - 1] == '='))
        length--;
    const size_t kept = length < WSC_KEY_MAX ? length : WSC_KEY_MAX;
    memcpy(cred->key, text, kept);
    cred->key_len = uint32_t(kept);
    os_free_string_wiped(text);
    return 0;
}

// The old key is released before the new one is copied, so psk must not point into run->new_psk.
// The stored copy is what process_done later hands to configure_self or new_psk_cb. After a
// failure the pointer is null and the length 0, so the pair stays consistent.
int keep_new_psk(WscRun* run, const uint8_t* psk, size_t length) {
    os_free_wiped(run->new_psk, run->new_psk_len);
    run->new_psk = static_cast<uint8_t*>(malloc(length));
    run->new_psk_len = run->new_psk ? length : 0;
    if (!run->new_psk) return -1;
    memcpy(run->new_psk, psk, length);
    return 0;
}

// The network key of the enrollee's credential, by the first rule that applies.
int choose_network_key(WscRun* run, WscCredential* cred) {
    const WscContext* wps = run->wps;
    const WscRegistrar* reg = wps->registrar;
    const bool per_enrollee = reg && reg->config.force_per_enrollee_psk;
    // This rule comes before the per-enrollee setting, so a first enrollee gets the passphrase
    // that the access point will adopt itself when WSC_Done arrives.
    if (wps->wps_state == WSC_STATE_NOT_CONFIGURED && wps->ap &&
        !(reg && reg->config.disable_auto_conf)) {
        if (random_passphrase(cred) < 0) return -1;
        return keep_new_psk(run, cred->key, cred->key_len);
    }
    // force_per_enrollee_psk switches off both shared keys, so a personal network then falls
    // through to the random PSK.
    if (!per_enrollee && run->use_psk_key && wps->psk_set) {
        wsc_cred_set_hex_key(cred, wps->psk);
        return 0;
    }
    if (!per_enrollee && wps->network_key) {
        // A stored key that is too long fails the build, as a shortened key would not let the
        // enrollee join.
        if (wps->network_key_len > WSC_KEY_MAX) return -1;
        memcpy(cred->key, wps->network_key, wps->network_key_len);
        cred->key_len = uint32_t(wps->network_key_len);
        return 0;
    }
    if (cred->auth_type & PERSONAL) {
        uint8_t psk[32];
        if (entropy_pool_ready() != 1 || entropy_get_bytes(psk, sizeof psk) < 0) return -1;
        // The credential carries the 32 bytes as 64 hex digits, while keep_new_psk stores the raw
        // 32 bytes for the callback.
        wsc_cred_set_hex_key(cred, psk);
        const int kept = keep_new_psk(run, psk, sizeof psk);
        os_wipe(psk, sizeof psk);
        return kept;
    }
    return 0;
}

// The credential an access point gives its enrollee.
int build_credential(WscRun* run) {
    const WscContext* wps = run->wps;
    WscCredential* cred = &run->cred;
    wsc_cred_wipe(cred);
    memcpy(cred->ssid, wps->ssid, wps->ssid_len <= WSC_SSID_MAX ? wps->ssid_len : WSC_SSID_MAX);
    cred->ssid_len = wps->ssid_len <= WSC_SSID_MAX ? wps->ssid_len : WSC_SSID_MAX;
    memcpy(cred->mac_addr, run->mac_addr_e, 6);
    if (run->auth_type & WSC_AUTH_WPA2_PSK)
        cred->auth_type = WSC_AUTH_WPA2_PSK;
    else if (run->auth_type & WSC_AUTH_WPA_PSK)
        cred->auth_type = WSC_AUTH_WPA_PSK;
    else if (run->auth_type & WSC_AUTH_OPEN)
        cred->auth_type = WSC_AUTH_OPEN;
    else
        return -1;
    // The access point may allow different ciphers for WPA2 and WPA, so the mask can be applied
    // only after the authentication type is chosen. It narrows run->encr_type itself, not a copy.
    if (wps->ap && cred->auth_type == WSC_AUTH_WPA2_PSK) run->encr_type &= wps->encr_types_rsn;
    if (wps->ap && cred->auth_type == WSC_AUTH_WPA_PSK) run->encr_type &= wps->encr_types_wpa;
    if (cred->auth_type & PERSONAL) {
        if (run->encr_type & WSC_ENCR_AES)
            cred->encr_type = WSC_ENCR_AES;
        else if (run->encr_type & WSC_ENCR_TKIP)
            cred->encr_type = WSC_ENCR_TKIP;
        else
            return -1;
    } else {
        if (!(run->encr_type & WSC_ENCR_NONE)) return -1;
        cred->encr_type = WSC_ENCR_NONE;
    }
    return choose_network_key(run, cred);
}

// An access point sends a credential made here, the registrar's ready-made extra ones, or both.
// With skip_cred_build set, only the extra bytes go in. A station instead sends the settings that
// registrar_process_proof put into run->cred after M7, written as a bare body.
ByteBuffer* build_m8(WscRun* run) {
    const WscContext* wps = run->wps;
    const WscRegistrar* reg = wps->registrar;
    const size_t extra = reg ? reg->extra_cred_len : 0;
    WscSecretBuffer plain(bytebuf_new(WSC_MSG_ROOM + extra));
    if (!plain) return nullptr;
    if (wps->ap) {
        if (!(reg && reg->config.skip_cred_build) &&
            (build_credential(run) < 0 || wsc_put_cred(plain.get(), &run->cred) < 0))
            return nullptr;
        if (extra) {
            uint8_t* room = wsc_reserve(plain.get(), extra);
            if (!room) return nullptr;
            memcpy(room, reg->extra_cred, extra);
        }
    } else if (wsc_put_cred_body(plain.get(), &run->cred) < 0) {
        return nullptr;
    }
    // Has to follow all the credentials, because it authenticates the plaintext written so far.
    if (wsc_put_key_wrap_auth(run, plain.get()) < 0) return nullptr;
    ByteBuffer* msg = build_encrypted(run, WSC_M8, plain.get(), nullptr);
    if (msg) run->state = WscState::EXPECT_DONE;
    return msg;
}

} // namespace

// The state left by the last processed message picks the builder, and the builders shown here
// advance it on success. A null result means that building failed or that the state has nothing to
// send, as while waiting for M3, M5 or M7. The caller owns the returned buffer.
ByteBuffer* wsc_registrar_get_msg(WscRun* run, int* op_code) {
    *op_code = WSC_OP_MSG;
    switch (run->state) {
    case WscState::BUILD_M2:
        return build_m2(run);
    case WscState::BUILD_M2D:
        return build_m2d(run);
    case WscState::BUILD_M4:
        return build_m4(run);
    case WscState::BUILD_M6:
        return build_m6(run);
    case WscState::BUILD_M8:
        return build_m8(run);
    // build_m8 leaves the run in this state, so asking again after M8 yields an ACK and not a
    // second M8.
    case WscState::EXPECT_DONE:
        *op_code = WSC_OP_ACK;
        return wsc_build_ack(run);
    case WscState::BUILD_NACK:
        *op_code = WSC_OP_NACK;
        return wsc_build_nack(run);
    default:
        return nullptr;
    }
}
