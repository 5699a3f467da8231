// The pseudo-random functions of the tunnelled EAP methods, built on HMAC-SHA1: EAP-FAST's
// T-PRF (RFC 4851) with the master secret a PAC stands for, and PEAP's PRF+ for the
// crypto-binding keys. Each returns 0, or -1 when HMAC fails (the output is then wiped).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t EAPFAST_PAC_KEY_LENGTH = 32;
constexpr size_t EAPFAST_MASTER_SECRET_LENGTH = 48;
constexpr size_t TLS_RANDOM_LENGTH = 32;

// T-PRF: T(n) = HMAC-SHA1(key, T(n-1) | label | 0x00 | seed | 2-byte length | n), from n = 1,
// output T(1) | T(2) | ... cut to out_len (at most 65535) bytes.
int tprf_sha1(const uint8_t* key, size_t key_len, const char* label, const uint8_t* seed,
              size_t seed_len, uint8_t* out, size_t out_len);

// The 48-byte TLS master secret of a PAC session: T-PRF(PAC-Key, "PAC to master secret label
// hash", server random | client random).
int eapfast_pac_master_secret(const uint8_t* pac_key, const uint8_t* server_random,
                              const uint8_t* client_random, uint8_t* master_secret);

// PEAP's PRF+: T(n) = HMAC-SHA1(key, T(n-1) | label | seed | extra), from n = 1, with extra
// the byte n and two zeros for version 0, and the byte out_len followed by n for version 1.
// out_len is at most 255; -1 for another version.
int peap_prfplus(int version, const uint8_t* key, size_t key_len, const char* label,
                 const uint8_t* seed, size_t seed_len, uint8_t* out, size_t out_len);
