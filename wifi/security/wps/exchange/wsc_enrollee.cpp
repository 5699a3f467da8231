// The enrollee's messages: M1, M3, M5, M7, WSC_Done, and the ACK or NACK after M2D and
// refusals.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstring>
#include <memory>

namespace {

ByteBuffer* build_m1(WscRun* run) {
    WscContext* wps = run->wps;
    // A fresh nonce for each M1. It identifies the exchange from here on: process_wsc_msg,
    // process_ack and process_nack all reject a message that does not repeat it.
    if (entropy_get_bytes(run->nonce_e, WSC_NONCE_LEN) < 0) return nullptr;
    uint16_t methods = wps->config_methods;
    // An access point that has a password, or can display one, does not offer push button in M1
    // unless pbc_in_m1 asks for it. The change is made to a local copy, so the context keeps its
    // configured methods.
    if (wps->ap && !run->pbc_in_m1 && (run->dev_password || (methods & WSC_CONFIG_DISPLAY)))
        methods &= uint16_t(~WSC_CONFIG_ANY_PUSHBUTTON);
    // A station always reports itself as not configured; only an access point reports its stored
    // state.
    const uint8_t state = wps->ap ? uint8_t(wps->wps_state) : WSC_STATE_NOT_CONFIGURED;
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM));
    ByteBuffer* m = msg.get();
    const bool built =
        m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, WSC_M1) == 0 &&
        wsc_put_uuid_e(m, run->uuid_e) == 0 && wsc_put_mac_addr(m, run->mac_addr_e) == 0 &&
        wsc_put_enrollee_nonce(m, run->nonce_e) == 0 && wsc_put_public_key(run, m) == 0 &&
        wsc_put_auth_type_flags(m) == 0 && wsc_put_encr_type_flags(m) == 0 &&
        wsc_put_conn_type_flags(m) == 0 && wsc_put_config_methods(m, methods) == 0 &&
        wsc_put_wps_state(m, state) == 0 && wsc_put_device_attrs(m, &wps->dev) == 0 &&
        wsc_put_rf_bands(m, &wps->dev, wsc_rf_band(wps)) == 0 && wsc_put_assoc_state(m) == 0 &&
        wsc_put_dev_password_id(m, run->dev_pw_id) == 0 &&
        wsc_put_config_error(m, WSC_CFG_NO_ERROR) == 0 && wsc_put_os_version(m, &wps->dev) == 0 &&
        wsc_put_wfa_extension(m, false, nullptr, 0) == 0 &&
        wsc_put_vendor_ext_m1(m, &wps->dev) == 0;
    // The state moves only once the message exists, so a failed build leaves the run in BUILD_M1.
    // The other builders keep the same rule.
    if (built) run->state = WscState::EXPECT_M2;
    return wsc_finished(std::move(msg), built);
}

ByteBuffer* build_m3(WscRun* run) {
    // Fills psk1 and psk2 from the password's two halves. This has to wait until M3, because
    // accepting M2 may have swapped in the alternative password.
    if (!run->dev_password ||
        wsc_derive_psk_halves(run, run->dev_password, run->dev_password_len) < 0)
        return nullptr;
    // An access point does not commit to secret nonces until the entropy pool reports itself
    // ready; a station goes on without this test.
    if (run->wps->ap && entropy_pool_ready() != 1) return nullptr;
    // One draw fills both secret nonces: the first WSC_SNONCE_LEN bytes are revealed in M5, the
    // rest in M7.
    if (entropy_get_bytes(run->snonce, sizeof run->snonce) < 0) return nullptr;
    uint8_t hash1[WSC_HASH_LEN], hash2[WSC_HASH_LEN];
    // Each hash commits to one nonce, one password half and both public keys under the auth key.
    // The registrar can check them only when M5 and M7 reveal the nonces, so the same snonce bytes
    // must stay in the run until then.
    if (wsc_commit_hash(run->authkey, run->snonce, run->psk1, run->dh_pubkey_e, run->dh_pubkey_r,
                        hash1) < 0 ||
        wsc_commit_hash(run->authkey, run->snonce + WSC_SNONCE_LEN, run->psk2, run->dh_pubkey_e,
                        run->dh_pubkey_r, hash2) < 0)
        return nullptr;
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM));
    ByteBuffer* m = msg.get();
    // The Authenticator goes last because it covers the attributes put before it; anything added
    // after it would not be covered.
    const bool built = m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, WSC_M3) == 0 &&
                       wsc_put_registrar_nonce(m, run->nonce_r) == 0 &&
                       wsc_put_attr(m, ATTR_E_HASH1, hash1, WSC_HASH_LEN) == 0 &&
                       wsc_put_attr(m, ATTR_E_HASH2, hash2, WSC_HASH_LEN) == 0 &&
                       wsc_put_wfa_extension(m, false, nullptr, 0) == 0 &&
                       wsc_put_authenticator(run, m) == 0;
    if (built) run->state = WscState::EXPECT_M4;
    return wsc_finished(std::move(msg), built);
}

// M5 and M7 share their frame around the Encrypted Settings.
ByteBuffer* build_encrypted(WscRun* run, uint8_t type, const ByteBuffer* plain, size_t room) {
    // The caller sizes the frame with room, since M7 may carry settings of any length. The state
    // is left to the caller too, as M5 and M7 lead to different ones.
    WscBuffer msg(bytebuf_new(room));
    ByteBuffer* m = msg.get();
    const bool built = m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, type) == 0 &&
                       wsc_put_registrar_nonce(m, run->nonce_r) == 0 &&
                       wsc_put_encr_settings(run, m, plain) == 0 &&
                       wsc_put_wfa_extension(m, false, nullptr, 0) == 0 &&
                       wsc_put_authenticator(run, m) == 0;
    return wsc_finished(std::move(msg), built);
}

ByteBuffer* build_m5(WscRun* run) {
    WscSecretBuffer plain(bytebuf_new(200));
    // Reveals the first secret nonce, now that M4 has proved the registrar knows the first
    // password half. The key wrap authenticator comes last because it covers the settings before
    // it.
    if (!plain || wsc_put_attr(plain.get(), ATTR_E_SNONCE1, run->snonce, WSC_SNONCE_LEN) < 0 ||
        wsc_put_key_wrap_auth(run, plain.get()) < 0)
        return nullptr;
    ByteBuffer* msg = build_encrypted(run, WSC_M5, plain.get(), WSC_MSG_ROOM);
    if (msg) run->state = WscState::EXPECT_M6;
    return msg;
}

// The access point's current settings, as M7 carries them to an external registrar.
bool put_ap_settings(WscRun* run, ByteBuffer* plain) {
    WscContext* wps = run->wps;
    // Ready-made settings are copied as they stand and replace everything built below, including
    // the network key.
    if (wps->ap_settings) {
        uint8_t* room = wsc_reserve(plain, wps->ap_settings_len);
        if (!room) return false;
        memcpy(room, wps->ap_settings, wps->ap_settings_len);
        return true;
    }
    const uint16_t personal = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
    const uint16_t auth = wsc_reduce_auth_type(wps->ap_auth_type);
    // Encryption types are reduced only for a Personal network; other networks report the
    // configured value unchanged.
    const uint16_t encr = (wps->ap_auth_type & personal) ? wsc_reduce_encr_type(wps->ap_encr_type)
                                                         : wps->ap_encr_type;
    if (wsc_put_attr(plain, ATTR_SSID, wps->ssid, wps->ssid_len) < 0 ||
        wsc_put_mac_addr(plain, wps->dev.mac_addr) < 0 ||
        wsc_put_u16(plain, ATTR_AUTH_TYPE, auth) < 0 ||
        wsc_put_u16(plain, ATTR_ENCR_TYPE, encr) < 0)
        return false;
    // Any network that is not Personal ends here, with or without a key, so a PSK is generated
    // only for a Personal network that has none.
    if (!(wps->ap_auth_type & personal) || wps->network_key)
        return wsc_put_attr(plain, ATTR_NETWORK_KEY, wps->network_key, wps->network_key_len) == 0;
    // A Personal network without a key yet: a new random PSK for this registrar.
    uint8_t psk[32];
    if (entropy_pool_ready() != 1 || entropy_get_bytes(psk, sizeof psk) < 0) return false;
    WscCredential hex{};
    // The attribute carries the key in the form this call writes to hex.key, while the callback
    // below gets the 32 raw bytes.
    wsc_cred_set_hex_key(&hex, psk);
    const bool put = wsc_put_attr(plain, ATTR_NETWORK_KEY, hex.key, hex.key_len) == 0;
    const WscRegistrar* reg = wps->registrar;
    // Reported only after the key went into the settings, together with the addresses of the peer
    // it was made for.
    if (put && reg && reg->config.new_psk_cb)
        reg->config.new_psk_cb(reg->config.cb_ctx, run->peer_dev.mac_addr, run->p2p_dev_addr, psk,
                               sizeof psk);
    // Both copies of the key are wiped, whether or not the attribute fitted.
    os_wipe(psk, sizeof psk);
    wsc_cred_wipe(&hex);
    return put;
}

ByteBuffer* build_m7(WscRun* run) {
    WscContext* wps = run->wps;
    // The ready-made settings' length is added to both the plain buffer and the frame, so large
    // settings do not run into the fixed room.
    const size_t settings = wps->ap_settings ? wps->ap_settings_len : 0;
    WscSecretBuffer plain(bytebuf_new(settings + 500));
    // The second secret nonce is sent by both roles; the network settings go in only when this
    // side is the access point, because a station has none to give.
    if (!plain ||
        wsc_put_attr(plain.get(), ATTR_E_SNONCE2, run->snonce + WSC_SNONCE_LEN, WSC_SNONCE_LEN) <
            0 ||
        (wps->ap && !put_ap_settings(run, plain.get())) ||
        wsc_put_key_wrap_auth(run, plain.get()) < 0)
        return nullptr;
    ByteBuffer* msg = build_encrypted(run, WSC_M7, plain.get(), settings + WSC_MSG_ROOM);
    if (!msg) return nullptr;
    // The registrar stays known even when it only learns the settings.
    if (wps->ap && wps->registrar)
        wsc_registrar_device_store(wps->registrar, run->peer_dev.mac_addr, &run->peer_dev,
                                   run->uuid_r);
    run->state = WscState::EXPECT_M8;
    return msg;
}

ByteBuffer* build_done(WscRun* run) {
    // WSC_Done carries no Authenticator; the two nonces tie it to the exchange.
    WscBuffer msg(bytebuf_new(WSC_MSG_ROOM));
    ByteBuffer* m = msg.get();
    const bool built = m && wsc_put_version(m) == 0 && wsc_put_msg_type(m, WSC_MSG_DONE) == 0 &&
                       wsc_put_enrollee_nonce(m, run->nonce_e) == 0 &&
                       wsc_put_registrar_nonce(m, run->nonce_r) == 0 &&
                       wsc_put_wfa_extension(m, false, nullptr, 0) == 0;
    if (!built) return nullptr;
    // An access point still waits for the registrar's WSC_ACK, and process_ack reports the success
    // then. A station gets no further message, so it reports success and completes here.
    if (run->wps->ap) {
        run->state = WscState::EXPECT_ACK;
    } else {
        wsc_event_success(run->wps, run->peer_dev.mac_addr);
        run->state = WscState::COMPLETE;
    }
    return msg.release();
}

} // namespace

// Builds whatever the current state calls for. The states that wait for a message, and COMPLETE,
// give nullptr, as does a failed build, so the caller must look at the state to tell them apart.
ByteBuffer* wsc_enrollee_get_msg(WscRun* run, int* op_code) {
    *op_code = WSC_OP_MSG;
    switch (run->state) {
    case WscState::BUILD_M1:
        return build_m1(run);
    case WscState::BUILD_M3:
        return build_m3(run);
    case WscState::BUILD_M5:
        return build_m5(run);
    case WscState::BUILD_M7:
        return build_m7(run);
    case WscState::M2D_SEEN:
        // An M2D means the registrar has no password for this device. An access point ends the
        // exchange with a NACK, a station acknowledges and keeps waiting.
        if (run->wps->ap) {
            *op_code = WSC_OP_NACK;
            return wsc_build_nack(run);
        } else {
            *op_code = WSC_OP_ACK;
            ByteBuffer* ack = wsc_build_ack(run);
            if (ack) run->state = WscState::EXPECT_M2; // another M2 or M2D may come
            return ack;
        }
    case WscState::BUILD_NACK:
        *op_code = WSC_OP_NACK;
        return wsc_build_nack(run);
    case WscState::BUILD_DONE:
        *op_code = WSC_OP_DONE;
        return build_done(run);
    default:
        return nullptr;
    }
}
