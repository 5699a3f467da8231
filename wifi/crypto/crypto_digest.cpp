// Digests, HMAC and PBKDF2 of crypto.h.
#include "wifi/crypto/crypto.h"

#include "wifi/crypto/crypto_lib.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>

namespace {

// Hashes the pieces in order as one message: "ab" and "c" give the digest of "abc", and n = 0
// gives that of the empty message. The caller must supply room for the whole digest: 16 bytes for
// MD4 and MD5, 20 for SHA-1, 32 for SHA-256.
int digest_vec_once(CryptDigest which, size_t n, const uint8_t* const addresses[],
                    const size_t lengths[], uint8_t* out) {
    // Null when the algorithm could not be fetched at load time.
    const EVP_MD* digest = crypt_lib_digest(which);
    if (!digest) return -1;
    MdContext context(EVP_MD_CTX_new());
    if (!context || !EVP_DigestInit_ex2(context.get(), digest, nullptr)) return -1;
    for (size_t i = 0; i < n; ++i)
        if (!EVP_DigestUpdate(context.get(), addresses[i], lengths[i])) return -1;
    // Only receives the size written; EVP_DigestFinal_ex does not compare it with the room in out.
    unsigned int length = 0;
    return EVP_DigestFinal_ex(context.get(), out, &length) ? 0 : -1;
}

// Computes the HMAC over the pieces as if they were joined. out_size has to be exactly the
// digest's length; truncated output is not offered.
int hmac_vec_once(CryptDigest which, size_t out_size, const uint8_t* key, size_t key_length,
                  size_t n, const uint8_t* const addresses[], const size_t lengths[],
                  uint8_t* out) {
    // Shared and owned by the library state, so it is not freed here. The running state of a
    // computation lives in the context made below for each call.
    EVP_MAC* hmac = crypt_lib_hmac();
    if (!hmac) return -1;
    MacContext context(EVP_MAC_CTX_new(hmac));
    if (!context) return -1;
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST,
                                         const_cast<char*>(crypt_lib_digest_name(which)), 0),
        OSSL_PARAM_construct_end()};
    // A null key would mean "keep the previous key": an empty key still needs an address.
    static const uint8_t empty_key = 0;
    // With a key_length of 0 the key pointer is not looked at, so the caller may pass null.
    if (!EVP_MAC_init(context.get(), key_length ? key : &empty_key, key_length, parameters))
        return -1;
    for (size_t i = 0; i < n; ++i)
        if (!EVP_MAC_update(context.get(), addresses[i], lengths[i])) return -1;
    size_t length = 0;
    // A too small out_size makes the final call fail, while a too large one is caught by the
    // comparison: 32 with SHA-1 yields a length of 20 and returns -1.
    if (!EVP_MAC_final(context.get(), out, &length, out_size) || length != out_size) return -1;
    return 0;
}

// Common exit of the public digest functions; crypt_lib_result sees success and failure alike.
int digest_vec(CryptDigest which, size_t n, const uint8_t* const addresses[],
               const size_t lengths[], uint8_t* out) {
    return crypt_lib_result(digest_vec_once(which, n, addresses, lengths, out));
}

int hmac_vec(CryptDigest which, size_t out_size, const uint8_t* key, size_t key_length, size_t n,
             const uint8_t* const addresses[], const size_t lengths[], uint8_t* out) {
    return crypt_lib_result(
        hmac_vec_once(which, out_size, key, key_length, n, addresses, lengths, out));
}

} // namespace

// MD4 comes from OpenSSL's legacy provider, so this returns -1 where that provider is not
// installed.
int crypt_md4_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                  uint8_t* out) {
    return digest_vec(CryptDigest::Md4, n, addresses, lengths, out);
}

int crypt_md5_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                  uint8_t* out) {
    return digest_vec(CryptDigest::Md5, n, addresses, lengths, out);
}

int crypt_sha1_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                   uint8_t* out) {
    return digest_vec(CryptDigest::Sha1, n, addresses, lengths, out);
}

int crypt_sha256_vec(size_t n, const uint8_t* const addresses[], const size_t lengths[],
                     uint8_t* out) {
    return digest_vec(CryptDigest::Sha256, n, addresses, lengths, out);
}

// Passes the length that belongs to the digest, which hmac_vec_once insists on; the two must be
// changed together.
int crypt_hmac_md5_vec(const uint8_t* key, size_t key_length, size_t n,
                       const uint8_t* const addresses[], const size_t lengths[], uint8_t* out) {
    return hmac_vec(CryptDigest::Md5, CRYPT_MD5_LENGTH, key, key_length, n, addresses, lengths,
                    out);
}

// The addresses of the two parameters serve as lists with one entry, so a single buffer takes the
// same path as a list.
int crypt_hmac_md5(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                   uint8_t* out) {
    return crypt_hmac_md5_vec(key, key_length, 1, &data, &length, out);
}

int crypt_hmac_sha1_vec(const uint8_t* key, size_t key_length, size_t n,
                        const uint8_t* const addresses[], const size_t lengths[], uint8_t* out) {
    return hmac_vec(CryptDigest::Sha1, CRYPT_SHA1_LENGTH, key, key_length, n, addresses, lengths,
                    out);
}

int crypt_hmac_sha1(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                    uint8_t* out) {
    return crypt_hmac_sha1_vec(key, key_length, 1, &data, &length, out);
}

int crypt_hmac_sha256_vec(const uint8_t* key, size_t key_length, size_t n,
                          const uint8_t* const addresses[], const size_t lengths[], uint8_t* out) {
    return hmac_vec(CryptDigest::Sha256, CRYPT_SHA256_LENGTH, key, key_length, n, addresses,
                    lengths, out);
}

int crypt_hmac_sha256(const uint8_t* key, size_t key_length, const uint8_t* data, size_t length,
                      uint8_t* out) {
    return crypt_hmac_sha256_vec(key, key_length, 1, &data, &length, out);
}

// Derives out_length bytes from a NUL-terminated pass phrase. The terminator is not part of the
// password, and a pass phrase cannot contain a NUL byte.
int crypt_pbkdf2_sha1(const char* passphrase, const uint8_t* salt, size_t salt_length,
                      unsigned int iterations, uint8_t* out, size_t out_length) {
    EVP_KDF* pbkdf2 = crypt_lib_pbkdf2();
    // Zero iterations and a null pass phrase are refused before strlen or OpenSSL can see them.
    if (!pbkdf2 || !passphrase || iterations == 0) return -1;
    KdfContext context(EVP_KDF_CTX_new(pbkdf2));
    if (!context) return crypt_lib_result(-1);
    // Gives an empty salt a non-null address; with a length of 0 the byte itself is not used.
    static const uint8_t empty = 0;
    // PKCS #5 mode: the short salts and keys of pass-phrase mapping are valid here.
    int pkcs5_mode = 1;
    // The entries hold addresses, not copies, so iterations, pkcs5_mode and the strings must
    // outlive the derive call. Mode 1 turns off the lower limits on salt length, iteration count
    // and key length.
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, const_cast<char*>(passphrase),
                                          strlen(passphrase)),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<uint8_t*>(salt_length ? salt : &empty), salt_length),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &iterations),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA1"), 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &pkcs5_mode),
        OSSL_PARAM_construct_end()};
    // Output is made in SHA-1 blocks of 20 bytes, each costing the full iteration count: 32 bytes
    // at 4096 iterations take two blocks, 20 + 12, and 8192 HMAC rounds.
    return crypt_lib_result(EVP_KDF_derive(context.get(), out, out_length, parameters) > 0 ? 0
                                                                                           : -1);
}
