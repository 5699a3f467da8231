// The enrollee's processing of M2, M2D, M4, M6, M8, WSC_ACK and WSC_NACK, with the
// credentials (station) or new settings (access point) that M8 brings.
#include "wifi/security/wps/exchange/wsc_exchange.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/wsc_keys.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// WEP is left out on purpose of the tests below: a credential offering only WEP is never passed to
// the callback.
constexpr uint16_t USABLE_ENCR = WSC_ENCR_NONE | WSC_ENCR_TKIP | WSC_ENCR_AES;

// Whether the registrar's Device Password ID fits the run's password.
bool password_id_accepted(WscRun* run, const WscAttrs& attrs) {
    // More than a test: a match on the alternative password makes that password the run's own.
    if (!attrs.dev_password_id) return false;
    const uint16_t id = wsc_get_be16(attrs.dev_password_id);
    const uint16_t own = run->dev_pw_id;
    if (id == own) return true;
    // The default and the registrar-specified ids stand for each other, in both directions.
    if ((id == DEV_PW_DEFAULT && own == DEV_PW_REGISTRAR_SPECIFIED) ||
        (id == DEV_PW_REGISTRAR_SPECIFIED && own == DEV_PW_DEFAULT))
        return true;
    // One way only: a push button run takes a registrar that answers with the default id, but a
    // default run does not take push button.
    if (own == DEV_PW_PUSHBUTTON && id == DEV_PW_DEFAULT) return true;
    if (run->alt_dev_password && run->alt_dev_pw_id == id) {
        // The old password is wiped before its pointer is overwritten. Ownership of the
        // alternative then moves to dev_password, and clearing the alt fields keeps one buffer
        // from having two owners. build_m3 derives its halves from whichever password is left
        // here.
        os_free_wiped(run->dev_password, run->dev_password_len);
        run->dev_password = run->alt_dev_password;
        run->dev_password_len = run->alt_dev_password_len;
        run->dev_pw_id = id;
        run->alt_dev_password = nullptr;
        run->alt_dev_password_len = 0;
        return true;
    }
    return false;
}

bool public_key_hash_matches(const WscRun* run, const WscAttrs& attrs) {
    const uint8_t* parts[] = {attrs.public_key};
    const size_t lengths[] = {attrs.public_key_len};
    uint8_t hash[CRYPT_SHA256_LENGTH];
    // Compares only as many leading bytes as the run's stored hash holds, in constant time. A
    // failed hash computation counts as a mismatch.
    return crypt_sha256_vec(1, parts, lengths, hash) == 0 &&
           os_compare_consttime(hash, run->peer_pubkey_hash, sizeof run->peer_pubkey_hash) == 0;
}

void process_m2(WscRun* run, const WscAttrs& attrs, const ByteBuffer* msg) {
    WscContext* wps = run->wps;
    if (run->state != WscState::EXPECT_M2 || !attrs.registrar_nonce) return wsc_refuse(run);
    // Stored before the other checks, so a refusal further down already has the registrar's nonce
    // to answer with.
    memcpy(run->nonce_r, attrs.registrar_nonce, WSC_NONCE_LEN);
    if (!attrs.uuid_r) return wsc_refuse(run);
    memcpy(run->uuid_r, attrs.uuid_r, 16);
    if (!password_id_accepted(run, attrs)) return wsc_refuse(run);
    // A lock value of 2 passes here but not in process_m8, so that registrar can read the settings
    // in M7 yet not change them. Without a password an access point refuses as if locked.
    if (wps->ap &&
        ((wps->ap_setup_locked != 0 && wps->ap_setup_locked != 2) || !run->dev_password)) {
        run->config_error = WSC_CFG_SETUP_LOCKED;
        return wsc_refuse(run);
    }
    if (!attrs.public_key) return wsc_refuse(run);
    // When the key's hash was given beforehand, a registrar with another key is turned away before
    // any key is derived from it.
    if (run->peer_pubkey_hash_set && !public_key_hash_matches(run, attrs)) {
        run->config_error = WSC_CFG_PUBLIC_KEY_HASH_MISMATCH;
        return wsc_refuse(run);
    }
    // An earlier M2 may have left a key, which is released before the new one replaces it.
    bytebuf_free(run->dh_pubkey_r);
    run->dh_pubkey_r = bytebuf_from_bytes(attrs.public_key, attrs.public_key_len);
    // The order matters: the Authenticator can be checked only with the keys just derived, and the
    // peer's device attributes are read only after that check passes.
    if (!run->dh_pubkey_r || wsc_derive_keys(run) < 0 ||
        wsc_check_authenticator(run, attrs.authenticator, msg) < 0 ||
        wsc_read_device_attrs(&attrs, &run->peer_dev) < 0)
        return wsc_refuse(run);
    run->state = WscState::BUILD_M3;
}

// M4 and M6: the registrar's secret nonce must reproduce its commitment hash.
void process_proof(WscRun* run, const WscAttrs& attrs, const ByteBuffer* msg, int part) {
    // part is 1 for M4 and 2 for M6, and picks the nonce, password half and commitment to use.
    const WscState expected = part == 1 ? WscState::EXPECT_M4 : WscState::EXPECT_M6;
    if (run->state != expected || wsc_check_authenticator(run, attrs.authenticator, msg) < 0)
        return wsc_refuse(run);
    // M4 brings both commitments. They are kept in the run because the second is not opened until
    // M6.
    if (part == 1) {
        if (!attrs.r_hash1 || !attrs.r_hash2) return wsc_refuse(run);
        memcpy(run->peer_hash1, attrs.r_hash1, WSC_HASH_LEN);
        memcpy(run->peer_hash2, attrs.r_hash2, WSC_HASH_LEN);
    }
    WscSecretBuffer plain(wsc_decrypt_settings(run, attrs.encr_settings, attrs.encr_settings_len));
    WscAttrs settings;
    // The key wrap authenticator is checked before any nonce in the settings is used. The parsed
    // attributes point into plain, which lives until the function returns.
    if (!plain || wsc_attrs_parse(plain.get(), &settings) < 0 ||
        wsc_check_key_wrap_auth(run, plain.get(), settings.key_wrap_auth) < 0)
        return wsc_refuse(run);
    const uint8_t* snonce = part == 1 ? settings.r_snonce1 : settings.r_snonce2;
    if (!snonce) return wsc_refuse(run);
    uint8_t hash[WSC_HASH_LEN];
    // Rebuilds the registrar's commitment from the revealed nonce and this side's own password
    // half. The result equals the stored hash only if the registrar used the same half.
    if (wsc_commit_hash(run->authkey, snonce, part == 1 ? run->psk1 : run->psk2, run->dh_pubkey_e,
                        run->dh_pubkey_r, hash) < 0)
        return wsc_refuse(run);
    // A mismatch means that the registrar used a different password. The event names the half: 1
    // when M4 failed, 2 when M6 did.
    if (os_compare_consttime(hash, part == 1 ? run->peer_hash1 : run->peer_hash2, WSC_HASH_LEN) !=
        0) {
        run->config_error = WSC_CFG_DEV_PASSWORD_AUTH_FAILURE;
        wsc_event_pwd_auth_fail(run->wps, 1, part, run->peer_dev.mac_addr);
        return wsc_refuse(run);
    }
    if (part == 1) {
        run->state = WscState::BUILD_M5;
    } else {
        // PIN success is reported only here, once both halves have been proved.
        if (run->wps->ap) wsc_event_ap_pin_success(run->wps);
        run->state = WscState::BUILD_M7;
    }
}

// The station's credentials: each goes to the credential callback; WEP ones are skipped.
int process_credentials(WscRun* run, const WscAttrs& settings) {
    WscContext* wps = run->wps;
    if (!settings.num_cred) return -1;
    int valid = 0;
    for (size_t i = 0; i < settings.num_cred; ++i) {
        WscAttrs attrs;
        // One unreadable credential fails the whole message, though callbacks for those before it
        // have already run.
        if (wsc_attrs_parse(settings.cred[i], settings.cred_len[i], &attrs) < 0 ||
            wsc_read_network_settings(&attrs, &run->cred, true) < 0)
            return -1;
        if (run->cred.encr_type & USABLE_ENCR) {
            // Steps back over the attribute's 2-byte type and 2-byte length so that the callback
            // sees the whole attribute: 60 bytes of content give 64.
            run->cred.cred_attr = settings.cred[i] - 4;
            run->cred.cred_attr_len = uint32_t(settings.cred_len[i]) + 4;
            const int result = wps->cred_cb ? wps->cred_cb(wps->cb_ctx, &run->cred) : 0;
            // The pointer leads into the decrypted settings, which process_m8 frees on return, so
            // it must not stay in the run.
            run->cred.cred_attr = nullptr;
            run->cred.cred_attr_len = 0;
            // 0 counts the credential as taken, -2 skips it without failing, and any other result
            // ends the exchange.
            if (result == 0)
                valid++;
            else if (result != -2)
                return -1;
        } else if (run->cred.encr_type & WSC_ENCR_WEP) {
            // Noted and skipped, so a usable credential beside it can still succeed. If all are
            // WEP, nothing is valid and the result is -1.
            run->error_indication = WSC_EI_SECURITY_WEP_PROHIBITED;
        } else {
            return -1;
        }
    }
    return valid ? 0 : -1;
}

// The access point's new settings from an external registrar.
int process_ap_settings(WscRun* run, const WscAttrs& settings, const ByteBuffer* plain) {
    WscContext* wps = run->wps;
    WscCredential& cred = run->cred;
    if (wsc_read_network_settings(&settings, &cred, false) < 0) return -1;
    // Unlike a station's list, there is one set of settings, so WEP alone is a failure here.
    if (!(cred.encr_type & USABLE_ENCR)) {
        if (cred.encr_type & WSC_ENCR_WEP) run->error_indication = WSC_EI_SECURITY_WEP_PROHIBITED;
        return -1;
    }
    // Older choices are widened, not replaced: TKIP alone becomes TKIP and AES, and WPA-PSK alone
    // becomes WPA-PSK and WPA2-PSK. This happens before the callback, which sees the widened
    // values.
    if ((cred.encr_type & WSC_ENCR_TKIP) && !(cred.encr_type & WSC_ENCR_AES))
        cred.encr_type |= WSC_ENCR_AES;
    if ((cred.auth_type & WSC_AUTH_WPA_PSK) && !(cred.auth_type & WSC_AUTH_WPA2_PSK))
        cred.auth_type |= WSC_AUTH_WPA2_PSK;
    // The callback gets the complete decrypted settings, valid only during the call.
    cred.cred_attr = plain->data;
    cred.cred_attr_len = uint32_t(plain->used);
    const int result = wps->cred_cb ? wps->cred_cb(wps->cb_ctx, &cred) : 0;
    cred.cred_attr = nullptr;
    cred.cred_attr_len = 0;
    // Every non-zero result fails here, including the -2 that process_credentials lets pass.
    return result == 0 ? 0 : -1;
}

void process_m8(WscRun* run, const WscAttrs& attrs, const ByteBuffer* msg) {
    WscContext* wps = run->wps;
    if (run->state != WscState::EXPECT_M8 ||
        wsc_check_authenticator(run, attrs.authenticator, msg) < 0)
        return wsc_refuse(run);
    // Any non-zero lock stops new settings, including the 2 that process_m2 lets through.
    if (wps->ap && wps->ap_setup_locked) {
        run->config_error = WSC_CFG_SETUP_LOCKED;
        return wsc_refuse(run);
    }
    WscSecretBuffer plain(wsc_decrypt_settings(run, attrs.encr_settings, attrs.encr_settings_len));
    WscAttrs settings;
    if (!plain || wsc_attrs_parse(plain.get(), &settings) < 0 ||
        wsc_check_key_wrap_auth(run, plain.get(), settings.key_wrap_auth) < 0)
        return wsc_refuse(run);
    int result;
    if (wps->ap) {
        result = process_ap_settings(run, settings, plain.get());
    } else {
        // The print server copies on the first credential's event: it gets the last one.
        wsc_cred_batch_begin();
        // The result is kept until the batch has been closed, so the end call runs after a failure
        // too.
        result = process_credentials(run, settings);
        wsc_cred_batch_end();
    }
    if (result < 0) return wsc_refuse(run);
    // The next wsc_enrollee_get_msg then builds WSC_Done.
    run->state = WscState::BUILD_DONE;
}

int process_wsc_msg(WscRun* run, const ByteBuffer* msg) {
    WscAttrs attrs;
    // A message with another enrollee nonce belongs to a different exchange. It fails without
    // changing the state, so it cannot push this run into a refusal.
    if (wsc_attrs_parse(msg, &attrs) < 0 || !wsc_nonce_equal(attrs.enrollee_nonce, run->nonce_e))
        return WSC_RESULT_FAILURE;
    if (!attrs.msg_type) {
        wsc_refuse(run);
        // Continue, although the message was refused: the caller still has to fetch the answer.
        return WSC_RESULT_CONTINUE;
    }
    const uint8_t type = *attrs.msg_type;
    switch (type) {
    case WSC_M2:
        process_m2(run, attrs, msg);
        break;
    case WSC_M2D:
        // M2D is valid only in place of M2. It returns directly and so skips the failure event and
        // the saving of the last message below.
        if (run->state != WscState::EXPECT_M2) {
            wsc_refuse(run);
        } else {
            wsc_event_m2d(run->wps, &attrs);
            run->state = WscState::M2D_SEEN;
        }
        return WSC_RESULT_CONTINUE;
    case WSC_M4:
        process_proof(run, attrs, msg, 1);
        break;
    case WSC_M6:
        process_proof(run, attrs, msg, 2);
        break;
    case WSC_M8:
        process_m8(run, attrs, msg);
        break;
    default:
        return WSC_RESULT_FAILURE;
    }
    // The handlers return nothing, so a refusal shows only in the state. A refused M2 raises no
    // event, since the registrar has not yet been authenticated.
    if (type != WSC_M2 && run->state == WscState::BUILD_NACK)
        wsc_event_fail(run->wps, type, run->config_error, run->error_indication,
                       run->peer_dev.mac_addr);
    // Runs after the handler, because the Authenticator covers the previous message as well as the
    // current one; saving earlier would lose the one needed for the check.
    if (wsc_keep_last_msg(run, msg) < 0) return WSC_RESULT_FAILURE;
    return WSC_RESULT_CONTINUE;
}

int process_ack(WscRun* run, const ByteBuffer* msg) {
    WscAttrs attrs;
    // An ACK has no Authenticator, so both nonces must match before it counts.
    if (wsc_attrs_parse(msg, &attrs) < 0 || !attrs.msg_type || *attrs.msg_type != WSC_MSG_ACK ||
        !wsc_nonce_equal(attrs.registrar_nonce, run->nonce_r) ||
        !wsc_nonce_equal(attrs.enrollee_nonce, run->nonce_e))
        return WSC_RESULT_FAILURE;
    // Only an access point that has sent WSC_Done waits for an ACK; in every other state it is a
    // failure.
    if (run->wps->ap && run->state == WscState::EXPECT_ACK) {
        wsc_event_success(run->wps, run->peer_dev.mac_addr);
        run->state = WscState::COMPLETE;
        return WSC_RESULT_DONE;
    }
    return WSC_RESULT_FAILURE;
}

int process_nack(WscRun* run, const ByteBuffer* msg) {
    WscAttrs attrs;
    if (wsc_attrs_parse(msg, &attrs) < 0 || !attrs.msg_type || *attrs.msg_type != WSC_MSG_NACK ||
        !wsc_nonce_equal(attrs.registrar_nonce, run->nonce_r) ||
        !wsc_nonce_equal(attrs.enrollee_nonce, run->nonce_e) || !attrs.config_error)
        return WSC_RESULT_FAILURE;
    // The waiting state tells which message the registrar refused: EXPECT_M6, for example, means
    // that M5 was the last one sent. In other states no event is raised.
    int refused = 0;
    switch (run->state) {
    case WscState::EXPECT_M4:
        refused = WSC_M3;
        break;
    case WscState::EXPECT_M6:
        refused = WSC_M5;
        break;
    case WscState::EXPECT_M8:
        refused = WSC_M7;
        break;
    default:
        break;
    }
    // Reports the error code from the registrar's NACK, not the run's own config_error.
    if (refused)
        wsc_event_fail(run->wps, refused, wsc_get_be16(attrs.config_error), run->error_indication,
                       run->peer_dev.mac_addr);
    wsc_refuse(run);
    return WSC_RESULT_FAILURE;
}

} // namespace

// With no op code from the transport, the message type chooses the handler; an unparsable or
// untyped message goes to process_wsc_msg, which decides its result. WSC_OP_DONE falls to the
// default, since an enrollee sends WSC_Done and does not receive it.
int wsc_enrollee_process_msg(WscRun* run, int op_code, const ByteBuffer* msg) {
    if (op_code == WSC_OP_NONE) {
        WscAttrs attrs;
        op_code = WSC_OP_MSG;
        if (wsc_attrs_parse(msg, &attrs) == 0 && attrs.msg_type) {
            if (*attrs.msg_type == WSC_MSG_ACK) op_code = WSC_OP_ACK;
            if (*attrs.msg_type == WSC_MSG_NACK) op_code = WSC_OP_NACK;
        }
    }
    switch (op_code) {
    case WSC_OP_MSG:
        return process_wsc_msg(run, msg);
    case WSC_OP_ACK:
        return process_ack(run, msg);
    case WSC_OP_NACK:
        return process_nack(run, msg);
    default:
        return WSC_RESULT_FAILURE;
    }
}
