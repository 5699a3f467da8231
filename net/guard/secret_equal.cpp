/*
 * Compares two texts through their SHA-256 digests, which have the same length whatever the texts'
 * lengths.
 */
#include "net/guard/secret_equal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

bool secret_equal(const void* given, size_t length, const char* stored) {
    unsigned char digests[2][EVP_MAX_MD_SIZE];
    unsigned int lengths[2] = {};
    if (!stored) stored = "";
    // A null pointer on either side counts as empty text, and the length given with it is ignored.
    if (!given) length = 0;
    const void* texts[2] = {given ? given : "", stored};
    size_t sizes[2] = {length, strlen(stored)};
    // A failed digest counts as unequal.
    for (int n = 0; n < 2; ++n)
        if (!EVP_Digest(texts[n], sizes[n], digests[n], &lengths[n], EVP_sha256(), nullptr))
            return false;
    return lengths[0] == lengths[1] && CRYPTO_memcmp(digests[0], digests[1], lengths[0]) == 0;
}
