// EAP-MSCHAPv2's computations and texts: the response of a Challenge, the check of the
// server's "S=" text, and the fields of a Failure text.
#include "wifi/security/eap/eap_mschapv2.h"

#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"
#include "wifi/security/eap/mschap.h"

#include <cstdlib>
#include <cstring>

// Computes the Challenge response and reads the server's Success and Failure texts, without
// keeping state between calls. mschapv2_derive_response strips the domain, then chains hash, NT
// response, authenticator response and master key; the authenticator response it stores is what
// mschapv2_verify_auth_response later expects. mschapv2_parse_failure walks its text once through
// field, which cuts it up in place.
const uint8_t* mschapv2_strip_domain(const uint8_t* identity, size_t length, size_t* user_length) {
    // "CORP\alice" (10 bytes) stops at i = 4 and gives "alice", length 10 - 4 - 1 = 5. The result
    // points into identity, and later backslashes stay in the name.
    for (size_t i = 0; i < length; ++i)
        if (identity[i] == '\\') {
            *user_length = length - i - 1;
            return identity + i + 1;
        }
    *user_length = length;
    return identity;
}

int mschapv2_derive_response(const uint8_t* identity, size_t identity_length,
                             const uint8_t* password, size_t password_length, int is_hash,
                             const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                             uint8_t* nt_response, uint8_t* auth_response, uint8_t* master_key) {
    size_t user_length = 0;
    const uint8_t* user = mschapv2_strip_domain(identity, identity_length, &user_length);
    uint8_t hash[MSCHAP_HASH_LENGTH], hash_hash[MSCHAP_HASH_LENGTH];
    int result = 0;
    if (is_hash) {
        // Checked before the copy, which reads a full hash; nothing secret is on the stack yet.
        if (password_length != MSCHAP_HASH_LENGTH) return -1;
        memcpy(hash, password, MSCHAP_HASH_LENGTH);
    } else {
        result = mschap_nt_password_hash(password, password_length, hash);
    }
    // Each step needs the output of an earlier one, so the first error skips the rest; the outputs
    // are complete only when 0 is returned.
    if (result == 0)
        result = mschap_nt_response_pwhash(auth_challenge, peer_challenge, user, user_length, hash,
                                           nt_response);
    if (result == 0)
        result = mschap_authenticator_response_pwhash(
            hash, nt_response, peer_challenge, auth_challenge, user, user_length, auth_response);
    if (result == 0) result = mschap_hash_nt_password_hash(hash, hash_hash);
    if (result == 0) result = mschap_master_key(hash_hash, nt_response, master_key);
    // Reached on errors too, as the hash can stand in for the password.
    os_wipe(hash, sizeof(hash));
    os_wipe(hash_hash, sizeof(hash_hash));
    return result;
}

int mschapv2_verify_auth_response(const uint8_t* expected, const uint8_t* text, size_t length) {
    // 2 + 2 * 20 = 42 bytes; text after them, such as a message, is ignored.
    constexpr size_t TEXT_LENGTH = 2 + 2 * MSCHAP_AUTH_RESPONSE_LENGTH;
    if (length < TEXT_LENGTH || text[0] != 'S' || text[1] != '=') return -1;
    // The received text need not be terminated, so the digits are copied and given their own end.
    char digits[2 * MSCHAP_AUTH_RESPONSE_LENGTH + 1];
    memcpy(digits, text + 2, 2 * MSCHAP_AUTH_RESPONSE_LENGTH);
    digits[2 * MSCHAP_AUTH_RESPONSE_LENGTH] = '\0';
    uint8_t received[MSCHAP_AUTH_RESPONSE_LENGTH];
    if (hex_parse_bytes(digits, received, sizeof(received)) < 0) return -1;
    return os_compare_consttime(received, expected, sizeof(received)) == 0 ? 0 : -1;
}

namespace {

// The field's value when the text continues with name; the text then moves past the blank
// that ends the field, or to nullptr when none follows.
char* field(char** text, const char* name, bool* blank_follows = nullptr) {
    // Names are two characters long. On a mismatch the text does not move, so an absent field is
    // skipped and the next name is tried at the same place.
    if (!*text || strncmp(*text, name, 2) != 0) return nullptr;
    char* value = *text + 2;
    char* blank = strchr(value, ' ');
    // Lets the caller tell a field ended by a blank from one cut off by the end of the text.
    if (blank_follows) *blank_follows = blank != nullptr;
    if (blank) {
        *blank = '\0';
        *text = blank + 1;
    } else {
        *text = nullptr;
    }
    return value;
}

} // namespace

void mschapv2_parse_failure(char* text, MschapFailure* failure) {
    *failure = MschapFailure{};
    // The calls follow the order of the fields: "E=691 R=0 M=No" gives error 691, retry 0 and
    // message "No". An absent field keeps its default, so retry stays 1 without R=.
    char* position = text;
    if (char* value = field(&position, "E=")) failure->error = atoi(value);
    if (char* value = field(&position, "R=")) failure->retry = atoi(value);
    bool blank_follows = false;
    if (char* value = field(&position, "C=", &blank_follows)) {
        // Valid only with exactly 32 hex digits and a blank after them; a challenge that ends the
        // text is refused.
        failure->challenge_valid =
            blank_follows && strlen(value) == 2 * sizeof(failure->challenge) &&
            hex_parse_bytes(value, failure->challenge, sizeof(failure->challenge)) == 0;
    }
    if (char* value = field(&position, "V=")) failure->version = atoi(value);
    // Not read through field, which would cut the message at its first blank.
    if (position && strncmp(position, "M=", 2) == 0) failure->message = position + 2;
}
