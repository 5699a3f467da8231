// The crypto operations of the wireless security code (WPA key handling, WPS, the EAP methods
// and their TLS layer): digests, HMAC, PBKDF2, RC4, DES, AES key wrap, AES-128-CBC and
// Diffie-Hellman group 5, carried out by OpenSSL in the Wi-Fi code's library context
// (crypto_lib.h), and the pseudo-random functions of IEEE 802.11 and TLS built on HMAC.
//
// The operations keep no state between calls and return 0 on success and -1 on failure
// unless said otherwise; they log nothing. Several take a list of n buffers (addresses and
// lengths) and treat it as the buffers' concatenation.
#pragma once

#include <cstddef>
#include <cstdint>

struct ByteBuffer;

constexpr size_t CRYPT_MD5_LENGTH = 16;
constexpr size_t CRYPT_SHA1_LENGTH = 20;
constexpr size_t CRYPT_SHA256_LENGTH = 32;
constexpr size_t CRYPT_DH5_LENGTH = 192; // bytes of the 1536-bit prime

// Digests: MD4 and MD5 write 16 bytes, SHA-1 20, SHA-256 32.
int crypt_md4_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);
int crypt_md5_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);
int crypt_sha1_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                   uint8_t* out);
int crypt_sha256_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                     uint8_t* out);

// HMAC with the key over a list of buffers, or over one buffer.
int crypt_hmac_md5_vec(const uint8_t* key, size_t key_length, size_t n,
                       const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);
int crypt_hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                   uint8_t* out);
int crypt_hmac_sha1_vec(const uint8_t* key, size_t key_length, size_t n,
                        const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);
int crypt_hmac_sha1(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                    uint8_t* out);
int crypt_hmac_sha256_vec(const uint8_t* key, size_t key_length, size_t n,
                          const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);
int crypt_hmac_sha256(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                      uint8_t* out);

// PBKDF2 with HMAC-SHA1 over the pass phrase's characters (without the terminator). The WPA
// PSK is 32 bytes of it with the SSID as salt and 4096 iterations.
int crypt_pbkdf2_sha1(const char* passphrase, const uint8_t* salt, size_t salt_length,
                      unsigned int iterations, uint8_t* out, size_t out_length);

// RC4 in place, after the first skip bytes of keystream are discarded (256 for the EAPOL-Key
// descriptors).
int crypt_rc4_skip(const uint8_t* key, size_t key_length, size_t skip, uint8_t* data,
                   size_t length);

// One DES-ECB block under a 7-byte key, spread over the 8 bytes of a DES key with every
// parity bit set (MS-CHAP).
int crypt_des_encrypt_block(const uint8_t* clear, const uint8_t* key7, uint8_t* out);

// RFC 3394 key wrap with the default initial value and a 16-, 24- or 32-byte KEK: n 64-bit
// blocks (n >= 2) into n + 1, and back. Unwrapping fails when the integrity check fails.
int crypt_aes_key_wrap(const uint8_t* kek, size_t kek_length, size_t n, const uint8_t* plain,
                       uint8_t* out);
int crypt_aes_key_unwrap(const uint8_t* kek, size_t kek_length, size_t n, const uint8_t* cipher,
                         uint8_t* out);

// AES-128-CBC in place without padding; the length must be a multiple of 16.
int crypt_aes128_cbc_encrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length);
int crypt_aes128_cbc_decrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length);

// Diffie-Hellman in the 1536-bit MODP group of RFC 3526 (generator 2).
struct CryptDhContext;

// A new key pair. Frees *public_value and clears both outputs first; then stores the private
// and the public value as new buffers of their big-endian bytes in natural length (no leading
// zeros; free the private one with bytebuf_free_wiped). nullptr on any failure, with nothing
// left allocated.
CryptDhContext* crypt_dh5_init(ByteBuffer** private_value, ByteBuffer** public_value);

// The shared secret with the peer's big-endian public value as a new buffer of at most 192
// bytes, without leading zeros; nullptr without a context, for a public value outside the
// group or on failure. The own private value is not needed (the context holds it).
ByteBuffer* crypt_dh5_derive(CryptDhContext* context, const ByteBuffer* peer_public,
                             const ByteBuffer* own_private);

// Frees the context; nullptr is fine.
void crypt_dh5_free(CryptDhContext* context);

// The PRF of IEEE 802.11: HMAC-SHA1 rounds over the label with its terminating zero, the data
// and a one-byte counter from 0, out_length bytes.
int crypt_sha1_prf(const uint8_t* key, size_t key_length, const char* label, const uint8_t* data,
                   size_t data_length, uint8_t* out, size_t out_length);

// The PRF of TLS 1.0 and 1.1 (RFC 2246): P_MD5 over the secret's first half XOR P_SHA1 over
// its second half. -1 for an odd secret length.
int crypt_tls_prf_md5_sha1(const uint8_t* secret, size_t secret_length, const char* label,
                           const uint8_t* seed, size_t seed_length, uint8_t* out,
                           size_t out_length);

// The PRF of TLS 1.2 with P_SHA256 (RFC 5246).
int crypt_tls12_prf_sha256(const uint8_t* secret, size_t secret_length, const char* label,
                           const uint8_t* seed, size_t seed_length, uint8_t* out,
                           size_t out_length);
