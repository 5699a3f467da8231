// The pseudo-random functions of eap_prf.h.
#include "wifi/crypto/eap_prf.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/os_services.h"

#include <algorithm>
#include <cstring>

namespace {

// HMAC-SHA1 blocks T(1), T(2), ... each over T(n-1) followed by the given pieces, where the
// counter piece is rewritten before each round; the output cut to out_len.
int hmac_sha1_chain(const uint8_t* key, size_t key_len, const uint8_t* const pieces[],
                    const size_t lengths[], size_t count, uint8_t* counter, uint8_t* out,
                    size_t out_len) {
    // Callers pass 5 pieces (T-PRF) or 3 (PRF+); the extra slot in the arrays is for the previous
    // block.
    constexpr size_t MAX_PIECES = 6;
    uint8_t block[CRYPT_SHA1_LENGTH];
    // Slot 0 is the HMAC's own output buffer, so each round finds T(n-1) there without copying.
    const uint8_t* addresses[MAX_PIECES + 1] = {block};
    // Size 0 makes T(0) empty in the first round; the loop sets the real size once a block exists.
    size_t sizes[MAX_PIECES + 1] = {0};
    if (count > MAX_PIECES) return -1;
    for (size_t i = 0; i < count; ++i) {
        addresses[i + 1] = pieces[i];
        sizes[i + 1] = lengths[i];
    }
    int result = 0;
    size_t done = 0;
    // counter points into one of the pieces, so writing it changes the next HMAC's input. It is a
    // single byte and would repeat after 255 rounds; the callers bound out_len to prevent that.
    for (unsigned n = 1; done < out_len; ++n) {
        *counter = uint8_t(n);
        if (crypt_hmac_sha1_vec(key, key_len, count + 1, addresses, sizes, block) < 0) {
            result = -1;
            break;
        }
        sizes[0] = sizeof(block);
        size_t take = std::min(out_len - done, sizeof(block));
        memcpy(out + done, block, take);
        done += take;
    }
    os_wipe(block, sizeof(block));
    if (result < 0) os_wipe(out, out_len);
    return result;
}

} // namespace

int tprf_sha1(const uint8_t* key, size_t key_len, const char* label, const uint8_t* seed,
              size_t seed_len, uint8_t* out, size_t out_len) {
    // The one-byte counter allows 255 blocks of 20 bytes: 5100 bytes pass, 5101 would need a 256th
    // block and are refused. The first test also keeps the rounding sum from wrapping for a huge
    // out_len.
    if (out_len > 0xFFFF || (out_len + CRYPT_SHA1_LENGTH - 1) / CRYPT_SHA1_LENGTH > 255) return -1;
    static const uint8_t zero = 0;
    // High byte first: an out_len of 48 is hashed as 0x00 0x30.
    const uint8_t length[2] = {uint8_t(out_len >> 8), uint8_t(out_len)};
    uint8_t counter = 0;
    const uint8_t* pieces[] = {reinterpret_cast<const uint8_t*>(label), &zero, seed, length,
                               &counter};
    const size_t lengths[] = {strlen(label), 1, seed_len, 2, 1};
    return hmac_sha1_chain(key, key_len, pieces, lengths, 5, &counter, out, out_len);
}

// The server's random goes first; swapping the two gives a different secret. The 48 bytes come
// from three rounds, the last cut to 8.
int eapfast_pac_master_secret(const uint8_t* pac_key, const uint8_t* server_random,
                              const uint8_t* client_random, uint8_t* master_secret) {
    uint8_t seed[2 * TLS_RANDOM_LENGTH];
    memcpy(seed, server_random, TLS_RANDOM_LENGTH);
    memcpy(seed + TLS_RANDOM_LENGTH, client_random, TLS_RANDOM_LENGTH);
    int result = tprf_sha1(pac_key, EAPFAST_PAC_KEY_LENGTH, "PAC to master secret label hash", seed,
                           sizeof(seed), master_secret, EAPFAST_MASTER_SECRET_LENGTH);
    os_wipe(seed, sizeof(seed));
    return result;
}

int peap_prfplus(int version, const uint8_t* key, size_t key_len, const char* label,
                 const uint8_t* seed, size_t seed_len, uint8_t* out, size_t out_len) {
    // Version 1 hashes out_len as one byte, hence the limit of 255. That is at most 13 blocks, so
    // the round counter cannot wrap.
    if (out_len > 255 || (version != 0 && version != 1)) return -1;
    uint8_t extra[3] = {};
    uint8_t* counter = extra;
    size_t extra_len = 3;
    // For version 1 the counter moves to the second byte and the third is left out. With out_len
    // 60 the rounds hash 0x3C 0x01, 0x3C 0x02 and 0x3C 0x03; version 0 hashes 0x01 0x00 0x00 and
    // so on.
    if (version == 1) {
        extra[0] = uint8_t(out_len);
        counter = extra + 1;
        extra_len = 2;
    }
    const uint8_t* pieces[] = {reinterpret_cast<const uint8_t*>(label), seed, extra};
    const size_t lengths[] = {strlen(label), seed_len, extra_len};
    return hmac_sha1_chain(key, key_len, pieces, lengths, 3, counter, out, out_len);
}
