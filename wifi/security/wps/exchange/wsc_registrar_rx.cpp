// The registrar's processing of M1, M3, M5, M7, WSC_ACK, WSC_NACK and WSC_Done.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/registrar/wsc_registrar.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstring>
#include <memory>

namespace {

// Missing covers an absent or unreadable attribute and also a failed copy of the public key.
// registrar_process_msg turns it into WSC_RESULT_FAILURE, so the run ends without a NACK.
enum class M1Result { Taken, Missing };

// The push-button P2P filter is set and names this run's P2P device.
bool p2p_filter_matches(const WscRun* run, const WscRegistrar* reg) {
    // An all-zero address means that no filter is set, so it must not count as a match even when
    // the run's own P2P address is also zero.
    return !mac_is_zero(reg->p2p_dev_addr) &&
           memcmp(reg->p2p_dev_addr, run->p2p_dev_addr, 6) == 0;
}

// Decides whether push button must be turned down for this enrollee. A matching P2P filter is
// asked first and overrides even force_pbc_overlap. After that, a filter that is set must name
// some other device, so its mere presence counts as an overlap: with a filter for device A, an M1
// from device B is turned down even if B is the only one seen.
bool pbc_overlap(const WscRun* run, WscRegistrar* reg) {
    if (p2p_filter_matches(run, reg)) return false;
    return reg->force_pbc_overlap || wsc_registrar_pbc_overlap(reg, run->mac_addr_e, run->uuid_e) ||
           !mac_is_zero(reg->p2p_dev_addr);
}

// Push-button messages after an overlap was seen are refused.
bool refused_for_overlap(WscRun* run) {
    const WscRegistrar* reg = run->wps->registrar;
    // Runs that did not start by push button pass untouched, so an overlap does not disturb a PIN
    // exchange already under way. config_error is set before wsc_refuse so that the failure event
    // reports the overlap as the cause.
    if (!run->pbc || !reg || !reg->force_pbc_overlap || p2p_filter_matches(run, reg)) return false;
    run->config_error = WSC_CFG_MULTIPLE_PBC_DETECTED;
    wsc_refuse(run);
    return true;
}

// The manufacturer is compared as a six-character prefix, the model name in full. Either string
// may be null, and then the answer is no.
bool is_airport(const WscDeviceData& dev) {
    return dev.manufacturer && strncmp(dev.manufacturer, "Apple ", 6) == 0 && dev.model_name &&
           strcmp(dev.model_name, "AirPort") == 0;
}

// Copies M1 into the run piece by piece, so a Missing result can leave earlier fields already
// overwritten. The caller ends the run in that case and does not use them.
M1Result take_m1(WscRun* run, const WscAttrs& attrs) {
    if (!attrs.uuid_e) return M1Result::Missing;
    memcpy(run->uuid_e, attrs.uuid_e, 16);
    if (!attrs.mac_addr) return M1Result::Missing;
    memcpy(run->mac_addr_e, attrs.mac_addr, 6);
    memcpy(run->peer_dev.mac_addr, attrs.mac_addr, 6);
    if (!attrs.enrollee_nonce) return M1Result::Missing;
    memcpy(run->nonce_e, attrs.enrollee_nonce, WSC_NONCE_LEN);
    if (!attrs.public_key) return M1Result::Missing;
    // An M1 that failed after this point leaves a key behind, so the old buffer is released before
    // the new one takes its place. The null test on the next condition catches a failed
    // allocation.
    bytebuf_free(run->dh_pubkey_e);
    run->dh_pubkey_e = bytebuf_from_bytes(attrs.public_key, attrs.public_key_len);
    if (!run->dh_pubkey_e || !attrs.auth_type_flags || !attrs.encr_type_flags ||
        !attrs.conn_type_flags || !attrs.config_methods || !attrs.wps_state ||
        wsc_read_device_attrs(&attrs, &run->peer_dev) < 0 ||
        wsc_read_rf_bands(&attrs, &run->peer_dev.rf_bands) < 0 || !attrs.assoc_state ||
        !attrs.dev_password_id || !attrs.config_error ||
        wsc_read_os_version(&attrs, &run->peer_dev.os_version) < 0)
        return M1Result::Missing;
    run->dev_pw_id = wsc_get_be16(attrs.dev_password_id);
    run->peer_dev.config_methods = wsc_get_be16(attrs.config_methods);

    const WscContext* wps = run->wps;
    uint16_t auth = wsc_get_be16(attrs.auth_type_flags);
    if ((auth & WSC_AUTH_WPA2) && (auth & WSC_AUTH_WPA_PSK) && !(auth & WSC_AUTH_WPA2_PSK))
        auth |= WSC_AUTH_WPA2_PSK; // enrollees that mislabel WPA2-Personal
    // Only types both sides support are kept. When nothing is shared, the run falls back to all of
    // the registrar's own types instead of failing here, and build_credential makes the final
    // choice. Encryption types follow the same pattern.
    run->auth_type = wps->auth_types & auth;
    if (!run->auth_type) run->auth_type = wps->auth_types;
    run->encr_type = wps->encr_types & wsc_get_be16(attrs.encr_type_flags);
    if (!run->encr_type) run->encr_type = wps->encr_types;
    // An enrollee without a display method is marked to receive the PSK as hex digits, the second
    // rule in choose_network_key, when a PSK is set.
    if (!(run->peer_dev.config_methods & WSC_CONFIG_DISPLAY)) run->use_psk_key = 1;
    return M1Result::Taken;
}

// Where M1's password id leads: M2 or M2D, with the push-button overlap rules.
void route_m1(WscRun* run) {
    // Without a registrar, or with push button not active on it, a push-button M1 gets an M2D and
    // no overlap event. Choosing BUILD_M2 is not final either: build_m2 still falls back to M2D
    // when no PIN is found.
    WscRegistrar* reg = run->wps->registrar;
    const uint16_t id = run->dev_pw_id;
    bool m2 = false;
    if (id == DEV_PW_PUSHBUTTON) {
        if (reg && reg->pbc) {
            if (pbc_overlap(run, reg)) {
                run->config_error = WSC_CFG_MULTIPLE_PBC_DETECTED;
                wsc_event_pbc_overlap(run->wps);
                wsc_event_fail(run->wps, WSC_M1, WSC_CFG_MULTIPLE_PBC_DETECTED, WSC_EI_NO_ERROR,
                               run->mac_addr_e);
                // The flag lives in the registrar, not the run, so it outlasts this exchange:
                // later push-button M1s meet it in pbc_overlap and running push-button exchanges
                // in refused_for_overlap.
                reg->force_pbc_overlap = 1;
            } else {
                // The session is recorded only after the overlap check has passed, so an enrollee
                // that was turned down is not added here.
                wsc_registrar_add_pbc_session(reg, run->mac_addr_e, run->uuid_e);
                run->pbc = 1;
                m2 = true;
            }
        }
    } else {
        // Ids from 0x10 up are accepted without a look at whether a password exists for them;
        // take_password settles that. Ids below 0x10 that are not listed lead to M2D.
        m2 = id == DEV_PW_USER_SPECIFIED || id == DEV_PW_MACHINE_SPECIFIED ||
             id == DEV_PW_REGISTRAR_SPECIFIED || id == DEV_PW_DEFAULT ||
             id == DEV_PW_P2PS_DEFAULT || id >= 0x10;
    }
    if (m2 && is_airport(run->peer_dev)) run->use_psk_key = 1;
    run->state = m2 ? WscState::BUILD_M2 : WscState::BUILD_M2D;
}

// Gives no result of its own: a refusal shows only in run->state, which registrar_process_msg
// compares with BUILD_NACK.
void process_m3(WscRun* run, const WscAttrs& attrs, const ByteBuffer* msg) {
    if (run->state != WscState::EXPECT_M3) return wsc_refuse(run);
    if (refused_for_overlap(run)) return;
    if (wsc_check_authenticator(run, attrs.authenticator, msg) < 0 || !attrs.e_hash1 ||
        !attrs.e_hash2)
        return wsc_refuse(run);
    // These are the enrollee's commitments to the two halves of the password. They must be stored
    // before M4 is built, because registrar_process_proof later checks the nonces from M5 and M7
    // against them.
    memcpy(run->peer_hash1, attrs.e_hash1, WSC_HASH_LEN);
    memcpy(run->peer_hash2, attrs.e_hash2, WSC_HASH_LEN);
    run->state = WscState::BUILD_M4;
}

// The station as registrar learned the access point's current settings from M7.
void learn_ap_settings(WscRun* run, const WscCredential& current) {
    WscContext* wps = run->wps;
    if (wps->registrar) wsc_registrar_pin_completed(wps->registrar);
    uint8_t attr[4 + 200];
    // The buffer header borrows the stack array, so nothing is allocated. cred_attr then points
    // into that array and is valid only while the callback runs; a receiver that needs the
    // attribute later must copy it.
    ByteBuffer wrapped{sizeof attr, 0, attr, BYTEBUF_SEPARATE_DATA};
    WscCredential learned = current;
    if (wsc_put_cred(&wrapped, &current) == 0) {
        learned.cred_attr = wrapped.data;
        learned.cred_attr_len = uint32_t(wrapped.used);
    }
    // The types are reduced after wrapping, so the wrapped attribute keeps what the access point
    // sent while the plain fields carry the reduced values.
    learned.auth_type = wsc_reduce_auth_type(learned.auth_type);
    learned.encr_type = wsc_reduce_encr_type(learned.encr_type);
    if (wps->cred_cb) wps->cred_cb(wps->cb_ctx, &learned);
    wsc_cred_wipe(&learned);
    os_wipe(attr, sizeof attr);
}

// M5 and M7: the enrollee's secret nonce must reproduce its commitment hash. Returns false
// for a refusal.
bool registrar_process_proof(WscRun* run, const WscAttrs& attrs, const ByteBuffer* msg, int part) {
    // Part 1 is M5 with E-SNonce1, psk1 and peer_hash1; part 2 is M7 with the second set. Every
    // check up to the hash comparison only reads the message, and each false return makes the
    // caller refuse the run.
    const WscState expected = part == 1 ? WscState::EXPECT_M5 : WscState::EXPECT_M7;
    if (run->state != expected) return false;
    if (refused_for_overlap(run)) return false;
    if (wsc_check_authenticator(run, attrs.authenticator, msg) < 0) return false;
    // The Authenticator is checked before anything is decrypted, and the Key Wrap Authenticator
    // inside the plaintext before its nonce is used. The parsed settings point into plain, so it
    // has to live until the end of the method.
    WscSecretBuffer plain(wsc_decrypt_settings(run, attrs.encr_settings, attrs.encr_settings_len));
    WscAttrs settings;
    if (!plain || wsc_attrs_parse(plain.get(), &settings) < 0 ||
        wsc_check_key_wrap_auth(run, plain.get(), settings.key_wrap_auth) < 0)
        return false;
    const uint8_t* snonce = part == 1 ? settings.e_snonce1 : settings.e_snonce2;
    uint8_t hash[WSC_HASH_LEN];
    if (!snonce || wsc_commit_hash(run->authkey, snonce, part == 1 ? run->psk1 : run->psk2,
                                   run->dh_pubkey_e, run->dh_pubkey_r, hash) < 0)
        return false;
    WscRegistrar* reg = run->wps->registrar;
    if (os_compare_consttime(hash, part == 1 ? run->peer_hash1 : run->peer_hash2, WSC_HASH_LEN) !=
        0) {
        // Only a wrong second half costs the PIN its validity, because by then M6 has handed over
        // the registrar's second secret nonce. A wrong first half is reported but leaves the PIN
        // in place.
        if (part == 2 && reg) wsc_registrar_invalidate_pin(reg, run->uuid_e);
        run->config_error = WSC_CFG_DEV_PASSWORD_AUTH_FAILURE;
        wsc_event_pwd_auth_fail(run->wps, 0, part, run->mac_addr_e);
        return false;
    }
    if (part == 1) {
        run->state = WscState::BUILD_M6;
        return true;
    }
    // M7 has proved the second half, so the mark set by build_m6 is taken back. The PIN is then
    // unlocked and invalidated.
    run->pin_revealed = 0;
    if (reg) {
        wsc_registrar_unlock_pin(reg, run->uuid_e);
        wsc_registrar_invalidate_pin(reg, run->uuid_e);
    }
    if (run->wps->ap) {
        run->state = WscState::BUILD_M8;
        return true;
    }
    // The peer is an access point: M7 carries its current settings.
    WscCredential current;
    if (wsc_read_network_settings(&settings, &current, false) < 0) return false;
    // The new settings are laid over the current ones, so fields not listed here, such as the MAC
    // address, stay as the access point reported them. build_m8 sends run->cred in this form.
    if (const WscCredential* update = run->new_ap_settings) {
        run->cred = current;
        memcpy(run->cred.ssid, update->ssid, sizeof update->ssid);
        run->cred.ssid_len = update->ssid_len;
        run->cred.auth_type = update->auth_type;
        run->cred.encr_type = update->encr_type;
        run->cred.key_idx = update->key_idx;
        memcpy(run->cred.key, update->key, sizeof update->key);
        run->cred.key_len = update->key_len;
        run->state = WscState::BUILD_M8;
    } else {
        learn_ap_settings(run, current);
        // The result is still true, so the caller raises no failure event although a NACK goes out
        // next.
        run->state = WscState::BUILD_NACK; // the settings are learned: the exchange ends
    }
    wsc_cred_wipe(&current);
    return true;
}

// A message that cannot be parsed ends the run, while one that parses but has no type is answered
// with a NACK.
int registrar_process_msg(WscRun* run, const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0) return WSC_RESULT_FAILURE;
    if (!attrs.msg_type) {
        wsc_refuse(run);
        return WSC_RESULT_CONTINUE;
    }
    const uint8_t type = *attrs.msg_type;
    // M1 is exempt because the enrollee has not seen the registrar's nonce yet. Each later message
    // must echo it, which ties the message to this run.
    if (type != WSC_M1 && !wsc_nonce_equal(attrs.registrar_nonce, run->nonce_r))
        return WSC_RESULT_FAILURE;
    bool refused = false;
    switch (type) {
    case WSC_M1:
        if (run->state != WscState::EXPECT_M1 || take_m1(run, attrs) == M1Result::Missing)
            return WSC_RESULT_FAILURE;
        route_m1(run);
        break;
    case WSC_M3:
        process_m3(run, attrs, msg);
        refused = run->state == WscState::BUILD_NACK;
        break;
    case WSC_M5:
    case WSC_M7:
        refused = !registrar_process_proof(run, attrs, msg, type == WSC_M5 ? 1 : 2);
        if (refused) wsc_refuse(run);
        break;
    default:
        return WSC_RESULT_FAILURE;
    }
    if (refused)
        wsc_event_fail(run->wps, type, run->config_error, run->error_indication, run->mac_addr_e);
    // The Authenticator of the next message also covers the one before it, so the message is kept,
    // and only after its own check has used the previous one.
    if (wsc_keep_last_msg(run, msg) < 0) return WSC_RESULT_FAILURE;
    return WSC_RESULT_CONTINUE;
}

// The result is WSC_RESULT_FAILURE on every path, as a NACK ends the exchange. The state is saved
// first because refusing the run replaces it, and it alone tells which message the peer turned
// down: a NACK while waiting for M5 means that M4 was refused.
int registrar_process_nack(WscRun* run, const ByteBuffer* msg) {
    const WscState earlier = run->state;
    wsc_refuse(run);
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0 || !attrs.msg_type || *attrs.msg_type != WSC_MSG_NACK ||
        !wsc_nonce_equal(attrs.registrar_nonce, run->nonce_r) ||
        !wsc_nonce_equal(attrs.enrollee_nonce, run->nonce_e) || !attrs.config_error)
        return WSC_RESULT_FAILURE;
    int refused = 0;
    switch (earlier) {
    case WscState::EXPECT_M3:
        refused = WSC_M2;
        break;
    case WscState::EXPECT_M5:
        refused = WSC_M4;
        break;
    case WscState::EXPECT_M7:
        refused = WSC_M6;
        break;
    case WscState::EXPECT_DONE:
        refused = WSC_M8;
        break;
    default:
        break;
    }
    // The event carries the error code from the peer's NACK, not run->config_error. In a state
    // where no message of ours was pending, no event is raised.
    if (refused)
        wsc_event_fail(run->wps, refused, wsc_get_be16(attrs.config_error), run->error_indication,
                       run->mac_addr_e);
    return WSC_RESULT_FAILURE;
}

// An unconfigured access point takes the passphrase it gave its first enrollee.
void configure_self(WscRun* run) {
    WscContext* wps = run->wps;
    WscCredential own{};
    memcpy(own.ssid, wps->ssid, wps->ssid_len <= WSC_SSID_MAX ? wps->ssid_len : WSC_SSID_MAX);
    own.ssid_len = wps->ssid_len <= WSC_SSID_MAX ? wps->ssid_len : WSC_SSID_MAX;
    const int band = wps->rf_band_cb ? wps->rf_band_cb(wps->cb_ctx) : 0;
    if (band == WSC_RF_60GHZ) {
        own.auth_type = WSC_AUTH_WPA2_PSK;
        own.encr_type = WSC_ENCR_AES;
    } else {
        own.auth_type = WSC_AUTH_WPA_PSK | WSC_AUTH_WPA2_PSK;
        own.encr_type = WSC_ENCR_TKIP | WSC_ENCR_AES;
    }
    // The SSID and key lengths are capped to their arrays, so the copies stay in bounds whatever
    // length is stored.
    const size_t key_len = run->new_psk_len < WSC_KEY_MAX ? run->new_psk_len : WSC_KEY_MAX;
    memcpy(own.key, run->new_psk, key_len);
    own.key_len = uint32_t(key_len);
    memcpy(own.mac_addr, wps->dev.mac_addr, 6);
    // From here on choose_network_key no longer takes its first rule, so later enrollees do not
    // each get a freshly made passphrase.
    wps->wps_state = WSC_STATE_CONFIGURED;
    if (wps->cred_cb) wps->cred_cb(wps->cb_ctx, &own);
    wsc_cred_wipe(&own);
    // Clearing new_psk also makes process_done skip new_psk_cb: the passphrase has become the
    // network's own key and is not the key of one enrollee.
    os_free_wiped(run->new_psk, run->new_psk_len);
    run->new_psk = nullptr;
    run->new_psk_len = 0;
}

// A Done that comes in the wrong state or does not echo both nonces is refused, and the run
// continues so that the NACK can be sent. Otherwise the order matters: configure_self needs
// new_psk, so it runs before the block that hands over and frees it.
int process_done(WscRun* run, const ByteBuffer* msg) {
    WscContext* wps = run->wps;
    WscRegistrar* reg = wps->registrar;
    WscAttrs attrs;
    if (run->state != WscState::EXPECT_DONE || wsc_attrs_parse(msg, &attrs) < 0 ||
        !attrs.msg_type || *attrs.msg_type != WSC_MSG_DONE ||
        !wsc_nonce_equal(attrs.registrar_nonce, run->nonce_r) ||
        !wsc_nonce_equal(attrs.enrollee_nonce, run->nonce_e)) {
        wsc_refuse(run);
        wsc_event_fail(wps, WSC_MSG_DONE, run->config_error, run->error_indication,
                       run->mac_addr_e);
        return WSC_RESULT_CONTINUE;
    }
    if (reg) wsc_registrar_device_store(reg, run->mac_addr_e, &run->peer_dev, run->uuid_e);
    if (wps->wps_state == WSC_STATE_NOT_CONFIGURED && run->new_psk && wps->ap &&
        !(reg && reg->config.disable_auto_conf))
        configure_self(run);
    if (!wps->ap && wps->cred_cb) {
        // The station applies to itself the settings it gave the access point.
        WscCredential applied = run->cred;
        // Only the local copy is reduced and wiped; run->cred keeps the values sent in M8.
        applied.auth_type = wsc_reduce_auth_type(applied.auth_type);
        applied.encr_type = wsc_reduce_encr_type(applied.encr_type);
        wps->cred_cb(wps->cb_ctx, &applied);
        wsc_cred_wipe(&applied);
    }
    if (run->new_psk) {
        if (reg && reg->config.new_psk_cb)
            reg->config.new_psk_cb(reg->config.cb_ctx, run->mac_addr_e, run->p2p_dev_addr,
                                   run->new_psk, run->new_psk_len);
        os_free_wiped(run->new_psk, run->new_psk_len);
        run->new_psk = nullptr;
        run->new_psk_len = 0;
    }
    if (reg && reg->config.reg_success_cb)
        reg->config.reg_success_cb(reg->config.cb_ctx, run->mac_addr_e, run->uuid_e,
                                   run->dev_password, run->dev_password_len);
    if (reg) {
        // A push-button run closes its session by the enrollee's UUID, while any other run reports
        // a completed PIN.
        if (run->pbc)
            wsc_registrar_pbc_done(reg, run->uuid_e);
        else
            wsc_registrar_pin_completed(reg);
    }
    wsc_event_success(wps, run->mac_addr_e);
    return WSC_RESULT_DONE;
}

} // namespace

// Sorts by op code before the message is parsed. Only registrar_process_msg and process_done can
// return something other than failure.
int wsc_registrar_process_msg(WscRun* run, int op_code, const ByteBuffer* msg) {
    switch (op_code) {
    case WSC_OP_MSG:
        return registrar_process_msg(run, msg);
    case WSC_OP_ACK:
        return WSC_RESULT_FAILURE; // after an M2D the enrollee's acknowledgement ends the run
    case WSC_OP_NACK:
        return registrar_process_nack(run, msg);
    case WSC_OP_DONE:
        return process_done(run, msg);
    default:
        return WSC_RESULT_FAILURE;
    }
}
