// The session's MIB text and the dynamic WEP key frames (RC4 EAPOL-Key descriptors).
#include "wifi/ap/eap_server/eap_server.h"
#include "wifi/ap/eapol_auth/eapol_auth_internal.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/ieee80211/wpa_defs.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/helpers/text/text_escape.h"
#include "wifi/security/wpa/eapol_key.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t EAPOL_KEY_TYPE_RC4 = 1;
// The offsets below follow from the field sizes: 1 byte of type and 2 of length put the replay
// counter at 3, its 8 bytes put the IV at 11, the IV's 16 put the index at 27, and that one byte
// puts the signature at 28. The signature's 16 bytes end at 44, where the encrypted key begins.
constexpr size_t RC4_KEY_HEADER = 44; // type, length, replay counter, IV, index, signature
constexpr size_t REPLAY_AT = 3;
constexpr size_t IV_AT = 11;
constexpr size_t INDEX_AT = 27;
constexpr size_t SIGNATURE_AT = 28;

// Appends a block to the text when it fits whole: false when it did not.
bool append(char* buffer, size_t size, size_t* used, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Callers must keep *used below size; a successful append preserves that, because room for the
// terminator is part of the test.
bool append(char* buffer, size_t size, size_t* used, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int n = vsnprintf(buffer + *used, size - *used, format, arguments);
    va_end(arguments);
    // vsnprintf returns the length the whole block needs without its terminator, so a result equal
    // to the remaining room is already a cut. With size 100 and 90 used, a block of 9 characters
    // fits and one of 10 is refused.
    if (n < 0 || size_t(n) >= size - *used) {
        // The part already written is cut off again, so the text ends after the last whole block
        // and *used still matches its length.
        buffer[*used] = '\0';
        return false;
    }
    *used += size_t(n);
    return true;
}

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

} // namespace

// Builds the text block by block and returns its length without the terminator. The first block
// that does not fit ends the work, so a short buffer yields a prefix made of whole blocks, not an
// error. A null session, a null buffer or size 0 gives 0.
int eapolauth_mib_text(EapolAuthSession* sm, int aid, int wpa_key_mgmt, char* buffer, size_t size) {
    if (!sm || !buffer || size == 0) return 0;
    buffer[0] = '\0';
    size_t used = 0;
    if (!append(buffer, size, &used,
                "dot1xPaePortNumber=%d\ndot1xPaePortProtocolVersion=%d\n"
                "dot1xPaePortCapabilities=1\ndot1xPaePortInitialize=%d\n"
                "dot1xPaePortReauthenticate=FALSE\n",
                aid, 2, sm->initialize ? 1 : 0))
        return int(used);
    // Both state machines are printed one higher than their stored values: a state held as 0
    // appears as 1. A reader of this text must subtract 1 to get back to the enumeration.
    if (!append(buffer, size, &used,
                "dot1xAuthPaeState=%d\ndot1xAuthBackendAuthState=%d\n"
                "dot1xAuthAdminControlledDirections=%d\ndot1xAuthOperControlledDirections=%d\n"
                "dot1xAuthAuthControlledPortStatus=%d\ndot1xAuthAuthControlledPortControl=%d\n"
                "dot1xAuthQuietPeriod=%u\ndot1xAuthServerTimeout=%u\ndot1xAuthReAuthPeriod=%u\n"
                "dot1xAuthReAuthEnabled=%s\ndot1xAuthKeyTxEnabled=%s\n",
                int(sm->auth_pae_state) + 1, int(sm->be_auth_state) + 1,
                int(sm->adminControlledDirections), int(sm->operControlledDirections),
                int(sm->authPortStatus), int(sm->portControl), sm->quietPeriod, sm->serverTimeout,
                sm->reAuthPeriod, truth(sm->reAuthEnabled), truth(sm->keyTxEnabled)))
        return int(used);
    const uint8_t* a = sm->addr;
    if (!append(buffer, size, &used,
                "dot1xAuthEapolFramesRx=%u\ndot1xAuthEapolFramesTx=%u\n"
                "dot1xAuthEapolStartFramesRx=%u\ndot1xAuthEapolLogoffFramesRx=%u\n"
                "dot1xAuthEapolRespIdFramesRx=%u\ndot1xAuthEapolRespFramesRx=%u\n"
                "dot1xAuthEapolReqIdFramesTx=%u\ndot1xAuthEapolReqFramesTx=%u\n"
                "dot1xAuthInvalidEapolFramesRx=%u\ndot1xAuthEapLengthErrorFramesRx=%u\n"
                "dot1xAuthLastEapolFrameVersion=%u\n"
                "dot1xAuthLastEapolFrameSource=%02x:%02x:%02x:%02x:%02x:%02x\n",
                sm->dot1xAuthEapolFramesRx, sm->dot1xAuthEapolFramesTx,
                sm->dot1xAuthEapolStartFramesRx, sm->dot1xAuthEapolLogoffFramesRx,
                sm->dot1xAuthEapolRespIdFramesRx, sm->dot1xAuthEapolRespFramesRx,
                sm->dot1xAuthEapolReqIdFramesTx, sm->dot1xAuthEapolReqFramesTx,
                sm->dot1xAuthInvalidEapolFramesRx, sm->dot1xAuthEapLengthErrorFramesRx,
                sm->dot1xAuthLastEapolFrameVersion, a[0], a[1], a[2], a[3], a[4], a[5]))
        return int(used);
    if (!append(buffer, size, &used,
                "dot1xAuthEntersConnecting=%u\ndot1xAuthEapLogoffsWhileConnecting=%u\n"
                "dot1xAuthEntersAuthenticating=%u\ndot1xAuthAuthSuccessesWhileAuthenticating=%u\n"
                "dot1xAuthAuthTimeoutsWhileAuthenticating=%u\n"
                "dot1xAuthAuthFailWhileAuthenticating=%u\n"
                "dot1xAuthAuthEapStartsWhileAuthenticating=%u\n"
                "dot1xAuthAuthEapLogoffWhileAuthenticating=%u\n"
                "dot1xAuthAuthReauthsWhileAuthenticated=%u\n"
                "dot1xAuthAuthEapStartsWhileAuthenticated=%u\n"
                "dot1xAuthAuthEapLogoffWhileAuthenticated=%u\n"
                "dot1xAuthBackendResponses=%u\ndot1xAuthBackendAccessChallenges=%u\n"
                "dot1xAuthBackendOtherRequestsToSupplicant=%u\n"
                "dot1xAuthBackendAuthSuccesses=%u\ndot1xAuthBackendAuthFails=%u\n",
                sm->authEntersConnecting, sm->authEapLogoffsWhileConnecting,
                sm->authEntersAuthenticating, sm->authAuthSuccessesWhileAuthenticating,
                sm->authAuthTimeoutsWhileAuthenticating, sm->authAuthFailWhileAuthenticating,
                sm->authAuthEapStartsWhileAuthenticating, sm->authAuthEapLogoffWhileAuthenticating,
                sm->authAuthReauthsWhileAuthenticated, sm->authAuthEapStartsWhileAuthenticated,
                sm->authAuthEapLogoffWhileAuthenticated, sm->backendResponses,
                sm->backendAccessChallenges, sm->backendOtherRequestsToSupplicant,
                sm->backendAuthSuccesses, sm->backendAuthFails))
        return int(used);
    // The session time counts from the session's start; the identity comes from the station
    // and is shown in printable form, so that it cannot add lines of its own.
    OsTime now;
    os_clock_now(&now);
    const OsTime age = os_time_diff(now, sm->session_start);
    // Room for 192 characters and the terminator. Escaping can make the text longer than the raw
    // identity, so the buffer's size is passed along as the limit.
    char identity[3 * 64 + 1];
    // Before the station has given an identity the pointer is null; the length is then forced to
    // 0, whatever identity_len holds.
    text_escape_printf(identity, sizeof(identity), sm->identity, sm->identity ? sm->identity_len : 0);
    // Zero or a negative value counts as 802.1X without being looked up, so the cast to an
    // unsigned word sees positive values alone. The result selects method 1 for the 802.1X family
    // and 2 for the rest.
    const bool ieee8021x = wpa_key_mgmt <= 0 ||
                           WpaKeyMgmtSet::from_word(uint32_t(wpa_key_mgmt)).any(WPA_AKM_8021X_FAMILY);
    if (!append(buffer, size, &used,
                "dot1xAuthSessionId=%016" PRIX64 "\ndot1xAuthSessionAuthenticMethod=%d\n"
                "dot1xAuthSessionTime=%u\ndot1xAuthSessionTerminateCause=999\n"
                "dot1xAuthSessionUserName=%s\n",
                uint64_t(0), ieee8021x ? 1 : 2, unsigned(age.sec), identity))
        return int(used);
    // A zero id means there is none: its line is left out and the text goes on with the EAP types.
    // The order of the two operands matters, since append has to run just for a non-zero id.
    if (sm->acct_multi_session_id &&
        !append(buffer, size, &used, "authMultiSessionId=%016" PRIX64 "\n",
                sm->acct_multi_session_id))
        return int(used);
    // The result can be ignored for the last block: whether it fitted or not, used holds the right
    // length to return.
    append(buffer, size, &used, "last_eap_type_as=%d (%s)\nlast_eap_type_sta=%d (%s)\n",
           sm->eap_type_authsrv, eapolauth_type_name(sm->eap_type_authsrv), sm->eap_type_supp,
           eapolauth_type_name(sm->eap_type_supp));
    return int(used);
}

// Steps through the key slots. With an individual key the order is 1, 2, 3, 1, so 0 stays out of
// the rotation; without one it is 0, 1, 2, 3, 0. An index above 3 wraps in the same way.
uint8_t eapolauth_next_wep_index(uint8_t idx, int individual_key_len) {
    if (idx < 3) return uint8_t(idx + 1);
    return individual_key_len > 0 ? 1 : 0;
}

// Returns a complete frame that the caller must free, or nullptr. The order is fixed: IV,
// encryption, then the signature, which covers the header and the key in its encrypted form.
ByteBuffer* eapolauth_wep_key_frame(int eapol_version, const uint8_t* key_data,
                                    size_t key_data_len, int index, bool unicast,
                                    const uint8_t* key, size_t key_len) {
    // The key data is used as two halves of 32 bytes, one for encryption and one for signing,
    // hence the minimum of 64.
    if (!key_data || key_data_len < 64 || !key || key_len == 0 || key_len > 32) return nullptr;
    // RC4 keeps the length of its input, so a key of 13 bytes gives a body of 44 + 13 = 57.
    const size_t body_len = RC4_KEY_HEADER + key_len;
    ByteBuffer* frame = bytebuf_new(EAPOL_HEADER_LENGTH + body_len);
    if (!frame) return nullptr;
    // The whole frame is reserved at once, which makes frame->used the full length when the
    // signature is computed.
    uint8_t* out = bytebuf_put_space(frame, EAPOL_HEADER_LENGTH + body_len);
    out[0] = uint8_t(eapol_version);
    out[1] = EAPOL_KEY;
    put_be16(out + 2, uint16_t(body_len));
    uint8_t* body = out + EAPOL_HEADER_LENGTH;
    body[0] = EAPOL_KEY_TYPE_RC4;
    put_be16(body + 1, uint16_t(key_len));
    // An NTP timestamp is 8 bytes, exactly the counter's field. It advances with the clock, so no
    // counter has to be stored between frames.
    ntp_timestamp_now(body + REPLAY_AT);
    // A fresh IV changes the RC4 key stream from frame to frame although the key data stays the
    // same. The key is not in the buffer yet, so an ordinary free is enough here.
    if (entropy_get_bytes(body + IV_AT, 16) < 0) {
        bytebuf_free(frame);
        return nullptr;
    }
    // The top bit marks a unicast key: index 1 becomes 0x81 for unicast and stays 0x01 for a
    // broadcast key.
    body[INDEX_AT] = uint8_t(index | (unicast ? 0x80 : 0));
    // The key is encrypted with RC4 under the IV and the first 32 bytes of key data; the
    // frame is then signed with the next 32.
    uint8_t rc4_key[16 + 32];
    memcpy(rc4_key, body + IV_AT, 16);
    memcpy(rc4_key + 16, key_data, 32);
    memcpy(body + RC4_KEY_HEADER, key, key_len);
    // Encrypts in place, with no key stream skipped at the start.
    const bool encrypted = crypt_rc4_skip(rc4_key, sizeof(rc4_key), 0, body + RC4_KEY_HEADER, key_len) == 0;
    uint8_t signature[16];
    // The signature goes to a separate array, so the frame does not change while it is being
    // hashed. A failed encryption skips this step.
    const bool signed_ok = encrypted && crypt_hmac_md5(key_data + 32, 32, out, frame->used, signature) == 0;
    // Wiped before the branch, so that the success and failure paths both leave no copy of the RC4
    // key on the stack.
    os_wipe(rc4_key, sizeof(rc4_key));
    // After a failed encryption the buffer may still hold the key in clear, hence the wiping free.
    if (!signed_ok) {
        bytebuf_free_wiped(frame);
        return nullptr;
    }
    memcpy(body + SIGNATURE_AT, signature, 16);
    return frame;
}
