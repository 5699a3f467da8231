// The pseudo-random functions of crypto.h: IEEE 802.11's SHA1-PRF and the TLS PRFs.
#include "wifi/crypto/crypto.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

// Blocks do not chain: each is an HMAC-SHA1 over the label with its end zero, the data and a
// counter byte that starts at 0. For out_length 48 the loop runs with counters 0, 1 and 2 and
// takes 20, 20 and 8 bytes. An out_length of 0 computes nothing and returns 0.
int crypt_sha1_prf(const uint8_t* key, size_t key_length, const char* label, const uint8_t* data,
                   size_t data_length, uint8_t* out, size_t out_length) {
    uint8_t counter = 0;
    uint8_t block[CRYPT_SHA1_LENGTH];
    // The array holds the counter's address, not its value, so the increment in the loop header
    // changes the next HMAC's input without rebuilding anything.
    const uint8_t* addresses[] = {reinterpret_cast<const uint8_t*>(label), data, &counter};
    // The + 1 takes in the label's terminating zero, which separates label and data in the hashed
    // input.
    const size_t lengths[] = {strlen(label) + 1, data_length, 1};
    int result = 0;
    for (size_t done = 0; done < out_length; ++counter) {
        if (crypt_hmac_sha1_vec(key, key_length, 3, addresses, lengths, block) < 0) {
            result = -1;
            break;
        }
        size_t take = std::min(out_length - done, sizeof(block));
        memcpy(out + done, block, take);
        done += take;
    }
    // The last block can hold key bytes past out_length that the caller never receives.
    // OPENSSL_cleanse is used because a plain memset before return may be optimised away.
    OPENSSL_cleanse(block, sizeof(block));
    return result;
}

namespace {

using HmacVec = int (*)(const uint8_t* key, size_t key_length, size_t n,
                        const uint8_t* const addresses[], const size_t lengths[], uint8_t* out);

// One P_hash stream of RFC 2246 section 5 over label || seed, XORed into out (which the caller
// zeroes first): A(0) = label || seed, A(i) = HMAC(secret, A(i-1)), output blocks
// HMAC(secret, A(i) || label || seed).
template <size_t BLOCK>
int p_hash_xor(HmacVec hmac, const uint8_t* secret, size_t secret_length, const char* label,
               const uint8_t* seed, size_t seed_length, uint8_t* out, size_t out_length) {
    // BLOCK must be the digest length of the given hmac: it sizes both buffers and is the length
    // of A(i) in the hashed input.
    uint8_t a[BLOCK];
    uint8_t p[BLOCK];
    const auto* label_bytes = reinterpret_cast<const uint8_t*>(label);
    const size_t label_length = strlen(label);
    const uint8_t* first[] = {label_bytes, seed};
    const size_t first_lengths[] = {label_length, seed_length};
    // This makes A(1). If it fails, the loop condition skips all rounds and the error is returned
    // after the wiping.
    int result = hmac(secret, secret_length, 2, first, first_lengths, a);
    const uint8_t* round[] = {a, label_bytes, seed};
    const size_t round_lengths[] = {BLOCK, label_length, seed_length};
    for (size_t done = 0; result == 0 && done < out_length;) {
        const uint8_t* chain[] = {a};
        const size_t chain_lengths[] = {BLOCK};
        // The output block must be made from A(i) before A(i) is advanced in place; the other
        // order would leave out the block of A(1). Both arrays point at a, so the next round sees
        // the new value.
        if (hmac(secret, secret_length, 3, round, round_lengths, p) < 0 ||
            hmac(secret, secret_length, 1, chain, chain_lengths, a) < 0) {
            result = -1;
            break;
        }
        size_t take = std::min(out_length - done, BLOCK);
        for (size_t i = 0; i < take; ++i)
            out[done + i] ^= p[i];
        done += take;
    }
    OPENSSL_cleanse(a, sizeof(a));
    OPENSSL_cleanse(p, sizeof(p));
    return result;
}

} // namespace

// The first half of the secret keys the MD5 stream and the second half the SHA1 stream, both XORed
// into the same output. A 48-byte secret gives bytes 0 to 23 to MD5 and 24 to 47 to SHA1. The
// streams cut their blocks at 16 and 20 bytes, each at its own pace.
int crypt_tls_prf_md5_sha1(const uint8_t* secret, size_t secret_length, const char* label,
                           const uint8_t* seed, size_t seed_length, uint8_t* out,
                           size_t out_length) {
    // An odd length has no even split and is refused before out is touched.
    if (secret_length % 2 != 0) return -1;
    size_t half = secret_length / 2;
    memset(out, 0, out_length);
    if (p_hash_xor<CRYPT_MD5_LENGTH>(crypt_hmac_md5_vec, secret, half, label, seed, seed_length,
                                     out, out_length) < 0 ||
        p_hash_xor<CRYPT_SHA1_LENGTH>(crypt_hmac_sha1_vec, secret + half, half, label, seed,
                                      seed_length, out, out_length) < 0) {
        // When only the second stream fails, out holds the bare MD5 stream, so it is wiped.
        OPENSSL_cleanse(out, out_length);
        return -1;
    }
    return 0;
}

// One stream is keyed with the whole secret, so odd lengths are accepted here.
int crypt_tls12_prf_sha256(const uint8_t* secret, size_t secret_length, const char* label,
                           const uint8_t* seed, size_t seed_length, uint8_t* out,
                           size_t out_length) {
    memset(out, 0, out_length);
    if (p_hash_xor<CRYPT_SHA256_LENGTH>(crypt_hmac_sha256_vec, secret, secret_length, label, seed,
                                        seed_length, out, out_length) < 0) {
        // A failed HMAC must not leave half-made keys that look like a result.
        OPENSSL_cleanse(out, out_length);
        return -1;
    }
    return 0;
}
