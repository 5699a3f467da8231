/*
 * Compares SHA-256 digests, 32 bytes for a text of any length, with CRYPTO_memcmp; a null pointer
 * is read as the empty text and a failed digest gives false.
 */
#include "net/tls/secret_equal.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

bool secret_equal(const char* given, const char* stored) {
    unsigned char digests[2][EVP_MAX_MD_SIZE];
    unsigned int lengths[2] = {};
    const char* texts[2] = {given ? given : "", stored ? stored : ""};
    for (int n = 0; n < 2; ++n)
        if (!EVP_Digest(texts[n], strlen(texts[n]), digests[n], &lengths[n], EVP_sha256(),
                        nullptr))
            return false;
    return lengths[0] == lengths[1] && CRYPTO_memcmp(digests[0], digests[1], lengths[0]) == 0;
}
