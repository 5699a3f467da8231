// EAP-MSCHAPv2 (type 26): the MS-CHAPv2 exchange of RFC 2759 inside EAP, with the retry after
// a failure and the password change of an expired password.
#include "wifi/security/eap/eap_mschapv2.h"

#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/event_msg.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/eap/eap_packet.h"
#include "wifi/security/eap/eap_peer.h"
#include "wifi/security/eap/mschap.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Runs the peer side of EAP-MSCHAPv2 as callbacks that share one MschapV2Data. mschapv2_handle
// checks a request and passes it by op-code to the Challenge, Success or Failure handler.
// Answering a Challenge stores the master key and the authenticator response expected from the
// server; a Success counts only when its text matches that stored value, and only then can the MSK
// be exported. A Failure ends the method, starts a password change, or leaves the method open so
// that the kept Challenge is answered again with new credentials. eapmeth_add_mschapv2 registers
// the callbacks.
enum MschapOp : uint8_t {
    OP_CHALLENGE = 1,
    OP_RESPONSE = 2,
    OP_SUCCESS = 3,
    OP_FAILURE = 4,
    OP_CHANGE_PASSWORD = 7,
};

// The only Failure error for which the kept Challenge is answered again.
constexpr int ERROR_AUTHENTICATION_FAILURE = 691;
// Leads to a password change only when the Failure text also says V=3.
constexpr int ERROR_PASSWD_EXPIRED = 648;
constexpr size_t MSCHAPV2_HEADER = 4;          // op-code, MS-CHAPv2 identifier, MS length
// 16 + 8 + 24 + 1 bytes; the reserved bytes and the flags are sent as zeros.
constexpr size_t RESPONSE_VALUE = 49; // peer challenge, reserved, NT response, flags
// The 4-byte header, then a 516-byte password block, 16 of encrypted hash, 16 of peer challenge, 8
// reserved, 24 of NT response and 2 of flags: 4 + 582 = 586.
constexpr size_t CHANGE_PASSWORD_MS_LENGTH = 586;

// Lives from mschapv2_create to mschapv2_destroy. Each buffer with a flag beside it may be used
// only while that flag is set.
struct MschapV2Data {
    // What the server must prove in its Success; computed together with our own response, from the
    // same password and challenges.
    uint8_t auth_response[MSCHAP_AUTH_RESPONSE_LENGTH] = {};
    bool auth_response_valid = false;
    // Error of the last Failure, 0 before one. It raises the identifier of a repeated response,
    // permits the retry, and tells process_success that a password change was under way.
    int prev_error = 0;
    // Taken from the C= field of a Failure. It feeds the password change and also replaces the
    // challenge of a later Challenge packet, unless an outer method gave one.
    uint8_t passwd_change_challenge[MSCHAPV2_CHAL_LENGTH] = {};
    bool passwd_change_challenge_valid = false;
    int passwd_change_version = 0;
    uint8_t peer_challenge[MSCHAPV2_CHAL_LENGTH] = {};
    bool have_peer_challenge = false;
    uint8_t auth_challenge[MSCHAPV2_CHAL_LENGTH] = {};
    bool have_auth_challenge = false;
    int phase2 = 0;
    uint8_t master_key[MSCHAP_MASTER_KEY_LENGTH] = {};
    bool master_key_valid = false;
    // Set only after the server's authenticator response was verified; the key callbacks depend on
    // it.
    bool success = false;
    // Owned clone of the last Challenge, kept because a retry has to answer it again after a
    // Failure has arrived.
    ByteBuffer* prev_challenge = nullptr;
};

MschapV2Data* mschapv2_data(void* priv) {
    return static_cast<MschapV2Data*>(priv);
}

void* mschapv2_create(EapPeerMachine* sm) {
    auto* data = new (std::nothrow) MschapV2Data;
    if (!data) return nullptr;
    // The outer method's challenges are copied, so the state does not depend on how long its
    // buffers live; each must hold 16 bytes.
    if (sm->peerChallenge) {
        memcpy(data->peer_challenge, sm->peerChallenge, MSCHAPV2_CHAL_LENGTH);
        data->have_peer_challenge = true;
    }
    if (sm->authChallenge) {
        memcpy(data->auth_challenge, sm->authChallenge, MSCHAPV2_CHAL_LENGTH);
        data->have_auth_challenge = true;
    }
    data->phase2 = sm->initPhase2;
    return data;
}

void mschapv2_destroy(EapPeerMachine*, void* priv) {
    MschapV2Data* data = mschapv2_data(priv);
    // Must come before the wipe, which clears the pointer along with the keys.
    bytebuf_free(data->prev_challenge);
    os_wipe(data, sizeof(*data));
    delete data;
}

// A response of the op-code alone.
ByteBuffer* op_alone(uint8_t op, const ByteBuffer* request) {
    // The body is one byte: Success and Failure replies carry no MS-CHAPv2 identifier or length.
    ByteBuffer* response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2, 1, EAP_CODE_RESPONSE,
                                          eap_packet_identifier(request));
    if (response) *bytebuf_put_space(response, 1) = op;
    return response;
}

void put_header(ByteBuffer* response, uint8_t op, uint8_t id, size_t ms_length) {
    uint8_t* header = bytebuf_put_space(response, MSCHAPV2_HEADER);
    header[0] = op;
    header[1] = id;
    // Big-endian length: 586 is 0x024A and goes out as 0x02, 0x4A.
    header[2] = uint8_t(ms_length >> 8);
    header[3] = uint8_t(ms_length);
}

// identifier: the EAP identifier of the request being answered (a retry answers the current
// request with the kept Challenge).
ByteBuffer* process_challenge(EapPeerMachine* sm, MschapV2Data* data, EapMethodResult* result,
                              const ByteBuffer* request, uint8_t identifier, const uint8_t* payload,
                              size_t length) {
    // On a retry the request is the kept Challenge itself; freeing it here would leave request and
    // payload dangling.
    if (request != data->prev_challenge) {
        bytebuf_free(data->prev_challenge);
        data->prev_challenge = bytebuf_clone(request);
    }
    // Header, size byte and challenge need 4 + 1 + 16 = 21 bytes. Whatever follows the challenge
    // is not read.
    if (length < MSCHAPV2_HEADER + 1 + MSCHAPV2_CHAL_LENGTH || payload[MSCHAPV2_HEADER] != MSCHAPV2_CHAL_LENGTH) {
        result->ignore = 1;
        return nullptr;
    }
    // Set before the steps that can fail: a nullptr returned further down then leaves the method
    // open with a failing decision, not an ignored request.
    result->ignore = 0;
    result->methodState = METHOD_MAY_CONT;
    result->decision = DECISION_FAIL;
    result->allowNotifications = 1;

    const uint8_t* auth_challenge = payload + MSCHAPV2_HEADER + 1;
    // An outer method's challenge wins over one from a Failure's C= field, which wins over the one
    // in the packet.
    if (data->have_auth_challenge)
        auth_challenge = data->auth_challenge;
    else if (data->passwd_change_challenge_valid)
        auth_challenge = data->passwd_change_challenge;
    uint8_t peer_challenge[MSCHAPV2_CHAL_LENGTH];
    // Without a challenge from an outer method each response draws a new random one, retries
    // included.
    if (data->have_peer_challenge)
        memcpy(peer_challenge, data->peer_challenge, sizeof(peer_challenge));
    else if (entropy_get_bytes(peer_challenge, sizeof(peer_challenge)) < 0)
        return nullptr;

    size_t identity_length = 0, password_length = 0;
    int is_hash = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    // The getters may have nothing to give, although mschapv2_handle has already asked for both.
    if (!identity || !password) return nullptr;
    uint8_t nt_response[MSCHAP_RESPONSE_LENGTH];
    // One call yields the response to send, the value the server's Success is checked against and
    // the master key, so all three rest on the same challenges.
    if (mschapv2_derive_response(identity, identity_length, password, password_length, is_hash,
                                 auth_challenge, peer_challenge, nt_response, data->auth_response,
                                 data->master_key) < 0)
        return nullptr;
    data->auth_response_valid = data->master_key_valid = true;

    // The size byte and the identity count too: a 4-byte identity gives 4 + 1 + 49 + 4 = 58.
    const size_t ms_length = MSCHAPV2_HEADER + 1 + RESPONSE_VALUE + identity_length;
    ByteBuffer* response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2, ms_length,
                                          EAP_CODE_RESPONSE, identifier);
    if (!response) return nullptr;
    // After a Failure the answer to the kept Challenge takes the next identifier: Challenge 5 is
    // first answered with 5, then with 6. The cast wraps 255 to 0.
    put_header(response, OP_RESPONSE, uint8_t(payload[1] + (data->prev_error ? 1 : 0)), ms_length);
    *bytebuf_put_space(response, 1) = uint8_t(RESPONSE_VALUE);
    uint8_t* value = bytebuf_put_space(response, RESPONSE_VALUE);
    // Clears the reserved bytes 16 to 23 and the flags byte 48, which are not written below.
    memset(value, 0, RESPONSE_VALUE);
    // A challenge an outer method gave is not sent: the field carries zeros.
    if (!data->have_peer_challenge) memcpy(value, peer_challenge, MSCHAPV2_CHAL_LENGTH);
    // The NT response starts at offset 16 + 8 = 24 and ends just before the flags byte.
    memcpy(value + MSCHAPV2_CHAL_LENGTH + 8, nt_response, MSCHAP_RESPONSE_LENGTH);
    // The identity goes out whole, domain included, though the response is computed over the user
    // name alone.
    bytebuf_put(response, identity, identity_length);
    return response;
}

// Replaces the settings' password with the new one (or its NT hash) after a password change,
// and forgets the new one.
void adopt_new_password(EapPeerMachine* sm) {
    EapPeerSettings* settings = eappeer_config(sm);
    if (!settings || !settings->new_password) return;
    // An external password is not held in the settings, so nothing is replaced and only the new
    // password is dropped.
    if (!(settings->flags & EAP_CONFIG_FLAGS_EXT_PASSWORD)) {
        uint8_t* replacement = nullptr;
        size_t length = 0;
        // The stored form is kept: settings that held an NT hash get the hash of the new password,
        // so the flag stays true.
        if (settings->flags & EAP_CONFIG_FLAGS_PASSWORD_NTHASH) {
            replacement = static_cast<uint8_t*>(os_alloc_zeroed(MSCHAP_HASH_LENGTH + 1));
            length = MSCHAP_HASH_LENGTH;
            if (replacement &&
                mschap_nt_password_hash(settings->new_password, settings->new_password_len,
                                        replacement) < 0) {
                os_free_wiped(replacement, MSCHAP_HASH_LENGTH);
                replacement = nullptr;
            }
        } else {
            length = settings->new_password_len;
            // The extra zeroed byte keeps the stored password terminated; password_len does not
            // count it.
            replacement = static_cast<uint8_t*>(os_alloc_zeroed(length + 1));
            if (replacement) memcpy(replacement, settings->new_password, length);
        }
        // The old password is released only once its replacement is complete, so
        // settings->password never points at freed memory.
        if (replacement) {
            os_free_wiped(settings->password, settings->password_len);
            settings->password = replacement;
            settings->password_len = length;
        }
    }
    os_free_wiped(settings->new_password, settings->new_password_len);
    settings->new_password = nullptr;
    settings->new_password_len = 0;
}

ByteBuffer* process_success(EapPeerMachine* sm, MschapV2Data* data, EapMethodResult* result,
                            const ByteBuffer* request, const uint8_t* payload, size_t length) {
    // The flag is tested first because auth_response means nothing until a response was computed.
    // mschapv2_handle guarantees at least 5 bytes, so the subtraction cannot wrap.
    if (!data->auth_response_valid ||
        mschapv2_verify_auth_response(data->auth_response, payload + MSCHAPV2_HEADER, length - MSCHAPV2_HEADER) < 0) {
        // A server that cannot prove knowledge of the password ends the method in failure, with no
        // reply.
        result->methodState = METHOD_DONE;
        result->decision = DECISION_FAIL;
        return nullptr;
    }
    ByteBuffer* response = op_alone(OP_SUCCESS, request);
    result->methodState = METHOD_DONE;
    result->decision = DECISION_UNCOND_SUCC;
    result->allowNotifications = 0;
    data->success = true;
    size_t new_length = 0;
    // Only now is the change certain: the verified value was computed from the new password. Until
    // this point the settings keep the old one.
    if (data->prev_error == ERROR_PASSWD_EXPIRED && eappeer_get_new_password(sm, &new_length)) {
        event_msg(sm->messageContext, MSG_INFO,
                  "CTRL-EVENT-PASSWORD-CHANGED EAP-MSCHAPV2: Password changed successfully");
        data->prev_error = 0;
        adopt_new_password(sm);
    }
    return response;
}

// Builds the Change-Password response to an expired-password Failure. It replaces the stored
// authenticator response and master key with ones from the new password, so process_success then
// checks the server against that password.
ByteBuffer* change_password(EapPeerMachine* sm, MschapV2Data* data, EapMethodResult* result,
                            const ByteBuffer* request, uint8_t ms_id) {
    // Overwrites the METHOD_DONE that process_failure set, as the server still has to answer the
    // change.
    result->ignore = 0;
    result->methodState = METHOD_MAY_CONT;
    result->decision = DECISION_COND_SUCC;
    result->allowNotifications = 1;
    size_t identity_length = 0, password_length = 0, new_length = 0, user_length = 0;
    int is_hash = 0;
    const uint8_t* identity = eappeer_get_identity(sm, &identity_length);
    const uint8_t* password = eappeer_get_password_hash(sm, &password_length, &is_hash);
    const uint8_t* new_password = eappeer_get_new_password(sm, &new_length);
    // The hash variants below take no length, so a stored hash of another size has to be turned
    // away here.
    if (!identity || !password || !new_password ||
        (is_hash && password_length != MSCHAP_HASH_LENGTH))
        return nullptr;
    const uint8_t* user = mschapv2_strip_domain(identity, identity_length, &user_length);

    // Zeroed at the start, so the 8 reserved bytes and the 2 flag bytes at the end need no
    // writing.
    uint8_t value[CHANGE_PASSWORD_MS_LENGTH - MSCHAPV2_HEADER] = {};
    // Offsets within the value: block 0, encrypted hash 516, peer challenge 532, NT response 532 +
    // 16 + 8 = 556, flags 580.
    uint8_t* block = value;
    uint8_t* encrypted_hash = value + MSCHAP_PW_BLOCK_LENGTH;
    uint8_t* peer_challenge = encrypted_hash + MSCHAP_HASH_LENGTH;
    uint8_t* nt_response = peer_challenge + MSCHAPV2_CHAL_LENGTH + 8;
    uint8_t new_hash[MSCHAP_HASH_LENGTH] = {}, new_hash_hash[MSCHAP_HASH_LENGTH] = {};
    // From here each step runs only if the ones before it returned 0, so computed holds the first
    // error.
    int computed = mschap_nt_password_hash(new_password, new_length, new_hash);
    // The old credential is either an NT hash or clear text; both branches fill the same block,
    // and the next step likewise fills the same hash field.
    if (computed == 0)
        computed = is_hash
                       ? mschap_encrypt_pw_block_pwhash(new_password, new_length, password, block)
                       : mschap_new_password_encrypted(new_password, new_length, password,
                                                       password_length, block);
    if (computed == 0)
        computed = is_hash ? mschap_hash_encrypted_with_block(password, new_hash, encrypted_hash)
                           : mschap_old_hash_encrypted_with_new(new_password, new_length, password,
                                                                password_length, encrypted_hash);
    // Must precede the NT response and the authenticator response, which both take this challenge
    // as input.
    if (computed == 0) computed = entropy_get_bytes(peer_challenge, MSCHAPV2_CHAL_LENGTH);
    if (computed == 0)
        computed = mschap_nt_response(data->passwd_change_challenge, peer_challenge, user,
                                      user_length, new_password, new_length, nt_response);
    if (computed == 0)
        computed = mschap_authenticator_response(new_password, new_length, nt_response,
                                                 peer_challenge, data->passwd_change_challenge,
                                                 user, user_length, data->auth_response);
    data->auth_response_valid = computed == 0;
    if (computed == 0) computed = mschap_hash_nt_password_hash(new_hash, new_hash_hash);
    if (computed == 0) computed = mschap_master_key(new_hash_hash, nt_response, data->master_key);
    data->master_key_valid = computed == 0;
    os_wipe(new_hash, sizeof(new_hash));
    os_wipe(new_hash_hash, sizeof(new_hash_hash));
    ByteBuffer* response = nullptr;
    if (computed == 0) {
        response = eap_packet_new(EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2, CHANGE_PASSWORD_MS_LENGTH,
                                  EAP_CODE_RESPONSE, eap_packet_identifier(request));
        if (response) {
            // The change answers the Failure under its identifier plus one, modulo 256.
            put_header(response, OP_CHANGE_PASSWORD, uint8_t(ms_id + 1), CHANGE_PASSWORD_MS_LENGTH);
            bytebuf_put(response, value, sizeof(value));
        }
    } else {
        // A key step may have failed after the flag was set; no Success may be accepted then.
        data->auth_response_valid = false;
    }
    os_wipe(value, sizeof(value));
    return response;
}

ByteBuffer* process_failure(EapPeerMachine* sm, MschapV2Data* data, EapMethodResult* result,
                            const ByteBuffer* request, const uint8_t* payload, size_t length) {
    // The payload has no terminator and the parser writes into its text, so it gets a private copy
    // with one zero byte added.
    char* text = static_cast<char*>(os_alloc_zeroed(length - MSCHAPV2_HEADER + 1));
    if (!text) return nullptr;
    memcpy(text, payload + MSCHAPV2_HEADER, length - MSCHAPV2_HEADER);
    MschapFailure failure;
    mschapv2_parse_failure(text, &failure);
    data->prev_error = failure.error;
    // A Failure without a valid C= field leaves an earlier challenge in place.
    if (failure.challenge_valid) {
        memcpy(data->passwd_change_challenge, failure.challenge, MSCHAPV2_CHAL_LENGTH);
        data->passwd_change_challenge_valid = true;
    }
    data->passwd_change_version = failure.version;
    EapPeerSettings* settings = eappeer_config(sm);
    int retry = failure.retry;
    // The phase2 settings can switch off retries after a wrong password, whatever the server's R=
    // says.
    if (failure.error == ERROR_AUTHENTICATION_FAILURE && retry == 1 && settings &&
        settings->phase2 && strstr(settings->phase2, "mschapv2_retry=0"))
        retry = 0;
    // Must run before the free below, since failure.message points into text.
    event_msg(sm->messageContext, MSG_WARNING,
              "EAP-MSCHAPV2: failure message: '%s' (retry %sallowed, error %d)", failure.message,
              retry == 1 ? "" : "not ", failure.error);
    free(text);

    size_t new_length = 0;
    const bool expired = failure.error == ERROR_PASSWD_EXPIRED && failure.version == 3;
    const bool have_new = eappeer_get_new_password(sm, &new_length) != nullptr;
    if (expired) {
        if (!have_new) {
            event_msg(sm->messageContext, MSG_INFO,
                      "EAP-MSCHAPV2: Password expired - password change required");
            eappeer_request_new_password(sm);
        }
    } else if (retry == 1 && settings) {
        // The identity is asked for again only when no retry is pending already; the password is
        // asked for each time.
        if (!settings->mschapv2_retry) eappeer_request_identity(sm);
        eappeer_request_password(sm);
        // Tells the next mschapv2_handle call to swap in the kept Challenge.
        settings->mschapv2_retry = 1;
    } else if (settings) {
        settings->mschapv2_retry = 0;
    }
    // A failure the user may retry keeps the method open: the stored request runs through it
    // again once the user has answered, and the kept Challenge is answered anew.
    const bool retrying = !expired && retry == 1 && failure.error == ERROR_AUTHENTICATION_FAILURE;
    result->methodState = retrying ? METHOD_MAY_CONT : METHOD_DONE;
    result->decision = DECISION_FAIL;
    result->allowNotifications = 0;
    // Without a new password nothing is sent; the user has been asked for one above.
    if (expired) return have_new ? change_password(sm, data, result, request, payload[1]) : nullptr;
    if (retrying) return nullptr;
    return op_alone(OP_FAILURE, request);
}

ByteBuffer* mschapv2_handle(EapPeerMachine* sm, void* priv, EapMethodResult* result,
                            const ByteBuffer* request) {
    MschapV2Data* data = mschapv2_data(priv);
    size_t identity_length = 0, password_length = 0;
    // Missing credentials are requested from the user and the packet is ignored for now, before
    // any session state changes.
    if (!eappeer_get_identity(sm, &identity_length)) {
        eappeer_request_identity(sm);
        result->ignore = 1;
        return nullptr;
    }
    if (!eappeer_get_password(sm, &password_length)) {
        eappeer_request_password(sm);
        result->ignore = 1;
        return nullptr;
    }
    // Read before request may be swapped below: the reply must carry the current packet's
    // identifier, not that of the kept Challenge.
    const uint8_t identifier = eap_packet_identifier(request);
    EapPeerSettings* settings = eappeer_config(sm);
    if (settings && settings->mschapv2_retry && data->prev_challenge &&
        data->prev_error == ERROR_AUTHENTICATION_FAILURE) {
        // A retry with the credentials the user just gave: the kept Challenge once more.
        request = data->prev_challenge;
        // Cleared at once, so one answer from the user leads to one retry.
        settings->mschapv2_retry = 0;
    }
    size_t length = 0;
    const uint8_t* payload =
        eap_packet_payload(EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2, request, &length);
    // At least one byte must follow the header; the handlers rely on this when they subtract
    // MSCHAPV2_HEADER from length.
    if (!payload || length < MSCHAPV2_HEADER + 1) {
        result->ignore = 1;
        return nullptr;
    }
    const size_t ms_length = size_t(payload[2]) << 8 | payload[3];
    // With workaround set a wrong MS length is tolerated; the handlers work from the real payload
    // length, so the claimed one is never used as a bound.
    if (ms_length != length && !sm->workaround) {
        result->ignore = 1;
        return nullptr;
    }
    switch (payload[0]) {
    case OP_CHALLENGE:
        return process_challenge(sm, data, result, request, identifier, payload, length);
    case OP_SUCCESS:
        return process_success(sm, data, result, request, payload, length);
    case OP_FAILURE:
        return process_failure(sm, data, result, request, payload, length);
    default:
        result->ignore = 1;
        return nullptr;
    }
}

// True only after a verified Success with a derived master key, the same condition
// mschapv2_get_msk tests.
int mschapv2_key_ready(EapPeerMachine*, void* priv) {
    return mschapv2_data(priv)->success && mschapv2_data(priv)->master_key_valid;
}

// The MSK: the client's send start key, then its receive start key.
uint8_t* mschapv2_get_msk(EapPeerMachine*, void* priv, size_t* length) {
    const MschapV2Data* data = mschapv2_data(priv);
    if (!data->success || !data->master_key_valid) return nullptr;
    constexpr size_t HALF = 16;
    auto* key = static_cast<uint8_t*>(os_alloc_zeroed(2 * HALF));
    if (!key) return nullptr;
    // Both 16-byte halves come from the one master key; the first flag selects the send or the
    // receive key, giving 32 bytes in all.
    if (mschap_asymmetric_start_key(data->master_key, key, HALF, true, false) < 0 ||
        mschap_asymmetric_start_key(data->master_key, key + HALF, HALF, false, false) < 0) {
        // If either half fails, the partly filled key is wiped and length stays untouched.
        os_free_wiped(key, 2 * HALF);
        return nullptr;
    }
    *length = 2 * HALF;
    return key;
}

} // namespace

int eapmeth_add_mschapv2() {
    EapMethodOps* record =
        eapmeth_alloc(EAP_METHOD_INTERFACE_VERSION, EAP_VENDOR_IETF, EAP_TYPE_MSCHAPV2, "MSCHAPV2");
    // No record means -1; otherwise the result of the registration is passed on.
    if (!record) return -1;
    record->create_state = mschapv2_create;
    record->destroy_state = mschapv2_destroy;
    record->handle_request = mschapv2_handle;
    record->key_ready = mschapv2_key_ready;
    record->get_msk = mschapv2_get_msk;
    return eapmeth_register(record);
}
