// EAP-MSCHAPv2 (type 26) as the tunnelled methods also use it: the response derivation and
// the check of the server's authenticator response.
#pragma once

#include <cstddef>
#include <cstdint>

// The user name of an identity: the part after its first backslash, when it has one.
const uint8_t* mschapv2_strip_domain(const uint8_t* identity, size_t length, size_t* user_length);

// The NT response, the authenticator response and the master key for the identity's user
// name and the password (or its NT hash, is_hash set) with the two challenges: 0 or -1.
int mschapv2_derive_response(const uint8_t* identity, size_t identity_length,
                             const uint8_t* password, size_t password_length, int is_hash,
                             const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                             uint8_t* nt_response, uint8_t* auth_response, uint8_t* master_key);

// 0 when the text begins with "S=" and 40 hex digits equal to the expected 20 bytes
// (compared in constant time), else -1; the text must hold at least 42 bytes.
int mschapv2_verify_auth_response(const uint8_t* expected, const uint8_t* text, size_t length);

// What a Failure message says: "E=" error, "R=" retry, "C=" password-change challenge (32
// hex digits), "V=" version and "M=" message, each optional, in this order.
struct MschapFailure {
    int error = 0;
    int retry = 1;
    bool challenge_valid = false;
    uint8_t challenge[16] = {};
    int version = 0;
    const char* message = ""; // points into the parsed text
};

// Parses a terminated Failure text (written to, to end the fields).
void mschapv2_parse_failure(char* text, MschapFailure* failure);
