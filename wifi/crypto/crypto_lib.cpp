/*
 * Builds one private OpenSSL library context with the legacy and default providers and hands out
 * the algorithms fetched from it. The first accessor that needs this state triggers make_lib
 * through lib(); later calls read the same constant object. A failed load is not retried: the
 * affected accessors return null and crypt_lib_start returns -1. Callers borrow the pointers and
 * must not free them.
 */
#include "wifi/crypto/crypto_lib.h"

#include <openssl/err.h>
#include <openssl/provider.h>

#include <cstdio>
#include <string>

namespace {

// Indexed by int(CryptDigest), like the digests array, so the order must follow the enumerators.
constexpr const char* DIGEST_NAMES[] = {"MD4", "MD5", "SHA1", "SHA256"};
// The same holds for CryptCipher.
constexpr const char* CIPHER_NAMES[] = {"RC4",          "DES-ECB",      "AES-128-CBC",
                                        "AES-128-WRAP", "AES-192-WRAP", "AES-256-WRAP"};
constexpr int DIGEST_COUNT = sizeof(DIGEST_NAMES) / sizeof(DIGEST_NAMES[0]);
constexpr int CIPHER_COUNT = sizeof(CIPHER_NAMES) / sizeof(CIPHER_NAMES[0]);

// Made once and kept for the life of the process.
struct CryptLib {
    OSSL_LIB_CTX* context = nullptr;
    EVP_MD* digests[DIGEST_COUNT] = {};
    EVP_CIPHER* ciphers[CIPHER_COUNT] = {};
    EVP_MAC* hmac = nullptr;
    EVP_KDF* pbkdf2 = nullptr;
    bool complete = false;
};

CryptLib make_lib() {
    CryptLib lib;
    lib.context = OSSL_LIB_CTX_new();
    // Loading a provider by name turns the implicit default off: both are loaded.
    if (lib.context && OSSL_PROVIDER_load(lib.context, "legacy") &&
        OSSL_PROVIDER_load(lib.context, "default")) {
        // Skipped when the context or a provider is unavailable, leaving these pointers null.
        for (int i = 0; i < DIGEST_COUNT; ++i)
            lib.digests[i] = EVP_MD_fetch(lib.context, DIGEST_NAMES[i], nullptr);
        for (int i = 0; i < CIPHER_COUNT; ++i)
            lib.ciphers[i] = EVP_CIPHER_fetch(lib.context, CIPHER_NAMES[i], nullptr);
        lib.hmac = EVP_MAC_fetch(lib.context, "HMAC", nullptr);
        lib.pbkdf2 = EVP_KDF_fetch(lib.context, "PBKDF2", nullptr);
    }
    // Only the legacy algorithms are named on stderr; other gaps merely clear complete.
    std::string missing;
    if (!lib.digests[int(CryptDigest::Md4)]) missing += " MD4";
    if (!lib.ciphers[int(CryptCipher::Rc4)]) missing += " RC4";
    if (!lib.ciphers[int(CryptCipher::DesEcb)]) missing += " DES-ECB";
    if (!missing.empty())
        fprintf(stderr, "Wi-Fi crypto: missing from OpenSSL's legacy provider:%s\n",
                missing.c_str());
    lib.complete = missing.empty() && lib.hmac && lib.pbkdf2;
    for (EVP_MD* digest : lib.digests)
        lib.complete = lib.complete && digest;
    for (EVP_CIPHER* cipher : lib.ciphers)
        lib.complete = lib.complete && cipher;
    // What failed to load is recorded above; its errors must not reach later callers.
    ERR_clear_error();
    return lib;
}

const CryptLib& lib() {
    // C++ initialises a local static once, even with several threads calling.
    static const CryptLib instance = make_lib();
    return instance;
}

} // namespace

int crypt_lib_start() {
    return lib().complete ? 0 : -1;
}

OSSL_LIB_CTX* crypt_lib_context() {
    return lib().context;
}

const EVP_MD* crypt_lib_digest(CryptDigest digest) {
    return lib().digests[int(digest)];
}

const EVP_CIPHER* crypt_lib_cipher(CryptCipher cipher) {
    return lib().ciphers[int(cipher)];
}

EVP_MAC* crypt_lib_hmac() {
    return lib().hmac;
}

EVP_KDF* crypt_lib_pbkdf2() {
    return lib().pbkdf2;
}

// Reads the name table only, so it does not trigger loading.
const char* crypt_lib_digest_name(CryptDigest digest) {
    return DIGEST_NAMES[int(digest)];
}

// Clears the queue of the calling thread only.
void crypt_lib_drain_errors() {
    ERR_clear_error();
}
