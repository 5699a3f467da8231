// The keys of a WPS exchange: the Diffie-Hellman public values, AuthKey, KeyWrapKey and EMSK
// from the shared secret and the nonces, the device password halves (PSK1, PSK2), the
// commitment hashes, the Encrypted Settings attribute, and the two integrity checks
// (Authenticator over consecutive messages, Key Wrap Authenticator inside Encrypted
// Settings). The keyed forms that take plain inputs serve the tests and wpa-probe.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;
struct WscRun;

constexpr size_t WSC_AUTHKEY_LEN = 32;
constexpr size_t WSC_KEYWRAPKEY_LEN = 16;
constexpr size_t WSC_EMSK_LEN = 32;
constexpr size_t WSC_PSK_LEN = 16;
constexpr size_t WSC_SNONCE_LEN = 16;

// The WPS key derivation function: HMAC-SHA-256 rounds over a 32-bit counter from 1, the
// label and the length in bits, cut to bits / 8 bytes. 0 or -1.
int wsc_kdf(const uint8_t key[32], const char* label, uint8_t* out, size_t bits);

// AuthKey, KeyWrapKey and EMSK from a Diffie-Hellman secret (left-padded to 192 bytes), the
// enrollee nonce and MAC address and the registrar nonce. 0 or -1.
int wsc_session_keys(const uint8_t* secret, size_t secret_len, const uint8_t nonce_e[16],
                     const uint8_t mac_e[6], const uint8_t nonce_r[16],
                     uint8_t authkey[WSC_AUTHKEY_LEN], uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN],
                     uint8_t emsk[WSC_EMSK_LEN]);

// A fresh key pair for the run (its own public value left-padded to 192 bytes and kept as
// the enrollee's or the registrar's) and its Public Key attribute. 0, or -1 when no key
// pair comes or the message lacks room.
int wsc_put_public_key(WscRun* run, ByteBuffer* msg);

// The run's keys from its private value and the peer's public value; the private value and
// the Diffie-Hellman context are freed (wiped) on the way. 0, or -1 when one is missing or
// the peer's value is outside the group.
int wsc_derive_keys(WscRun* run);

// PSK1 and PSK2: HMAC-SHA-256 under AuthKey of the first ceil(n/2) and the last floor(n/2)
// password bytes, 16 bytes each. 0 or -1.
int wsc_psk_halves(const uint8_t authkey[WSC_AUTHKEY_LEN], const uint8_t* password, size_t length,
                   uint8_t psk1[WSC_PSK_LEN], uint8_t psk2[WSC_PSK_LEN]);
int wsc_derive_psk_halves(WscRun* run, const uint8_t* password, size_t length);

// A commitment hash: HMAC-SHA-256 under AuthKey of a secret nonce, a PSK half and both public
// values as sent. 0 or -1.
int wsc_commit_hash(const uint8_t authkey[WSC_AUTHKEY_LEN], const uint8_t snonce[WSC_SNONCE_LEN],
                    const uint8_t psk[WSC_PSK_LEN], const ByteBuffer* pk_e, const ByteBuffer* pk_r,
                    uint8_t hash[32]);

// The Encrypted Settings value for a plaintext: the IV, then the plaintext padded with
// 1..16 bytes of the pad length and encrypted with AES-128-CBC under KeyWrapKey. A new
// buffer, or nullptr.
ByteBuffer* wsc_settings_encrypt(const uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN], const uint8_t iv[16],
                                 const uint8_t* plain, size_t length);

// The plaintext of an Encrypted Settings value: a new buffer (wipe it with
// bytebuf_free_wiped), or nullptr when the value is shorter than 32 bytes, not a multiple of
// 16, or its padding is wrong.
ByteBuffer* wsc_settings_decrypt(const uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN], const uint8_t* value,
                                 size_t length);
ByteBuffer* wsc_decrypt_settings(const WscRun* run, const uint8_t* value, size_t length);

// Appends the Encrypted Settings attribute of the plaintext under a random IV: 0, or -1 when
// no random bytes come, the cipher fails or the message lacks room.
int wsc_put_encr_settings(const WscRun* run, ByteBuffer* msg, const ByteBuffer* plain);

// The Authenticator: the first 8 bytes of HMAC-SHA-256 under AuthKey over the run's last
// message followed by the current one. Building appends it to the message as built so far
// (-1 without a last message or room); checking takes the received message without its
// last 12 bytes and compares in constant time (-1 on a missing attribute, no last message
// or a mismatch).
int wsc_put_authenticator(const WscRun* run, ByteBuffer* msg);
int wsc_check_authenticator(const WscRun* run, const uint8_t* authenticator, const ByteBuffer* msg);

// The Key Wrap Authenticator inside the plaintext: the first 8 bytes of HMAC-SHA-256 under
// AuthKey over the plaintext before it. Checking also requires the attribute to be the last
// one of the decrypted settings. 0 or -1.
int wsc_put_key_wrap_auth(const WscRun* run, ByteBuffer* plain);
int wsc_check_key_wrap_auth(const WscRun* run, const ByteBuffer* plain, const uint8_t* kwa);
