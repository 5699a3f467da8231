// The Wi-Fi code's own OpenSSL library context and the algorithms fetched from it.
//
// The context holds the default provider and the legacy one, which alone still offers MD4,
// RC4 and single DES (NtPasswordHash and MS-CHAP, TKIP's RC4 key descriptors); the print
// server's TLS keeps OpenSSL's default context. Everything is fetched once, on first use.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/types.h>

#include <memory>

enum class CryptDigest : int { Md4, Md5, Sha1, Sha256 };
enum class CryptCipher : int { Rc4, DesEcb, Aes128Cbc, Aes128Wrap, Aes192Wrap, Aes256Wrap };

// Makes the context and fetches every algorithm (the first call only). When MD4, RC4 or
// DES-ECB cannot be fetched it prints one line naming them on the standard error. 0 when
// everything is there, -1 otherwise. The supplicant's start calls it; any operation that
// needs the context calls it too.
int crypt_lib_start();

// The context, or nullptr when it could not be made.
OSSL_LIB_CTX* crypt_lib_context();

// The fetched algorithms; nullptr when missing.
const EVP_MD* crypt_lib_digest(CryptDigest digest);
const EVP_CIPHER* crypt_lib_cipher(CryptCipher cipher);
EVP_MAC* crypt_lib_hmac();
EVP_KDF* crypt_lib_pbkdf2();

// The digest's name as the HMAC and KDF parameters take it ("MD5", "SHA1", ...).
const char* crypt_lib_digest_name(CryptDigest digest);

// Empties the thread's OpenSSL error queue. Every failing OpenSSL call of the Wi-Fi code is
// followed by it: the queue is shared by every OpenSSL caller on the thread, and a stale
// error must not be taken for a later call's (the TLS methods judge their requests by it).
void crypt_lib_drain_errors();

// result; the queue drained first when it is negative.
inline int crypt_lib_result(int result) {
    if (result < 0) crypt_lib_drain_errors();
    return result;
}

// Owners of OpenSSL objects, freed (and their key material cleansed) by OpenSSL's own free.
template <typename T, void (*Free)(T*)> struct CryptFree {
    void operator()(T* object) const { Free(object); }
};
using MdContext = std::unique_ptr<EVP_MD_CTX, CryptFree<EVP_MD_CTX, EVP_MD_CTX_free>>;
using MacContext = std::unique_ptr<EVP_MAC_CTX, CryptFree<EVP_MAC_CTX, EVP_MAC_CTX_free>>;
using CipherContext =
    std::unique_ptr<EVP_CIPHER_CTX, CryptFree<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, CryptFree<EVP_KDF_CTX, EVP_KDF_CTX_free>>;
using PkeyContext = std::unique_ptr<EVP_PKEY_CTX, CryptFree<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using Pkey = std::unique_ptr<EVP_PKEY, CryptFree<EVP_PKEY, EVP_PKEY_free>>;
