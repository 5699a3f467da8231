/* EAP-FAST's key expansion for freeradius, put in front of its EAP library by freeradius.py.
 *
 * Debian's freeradius 3.2.1 on OpenSSL 3 derives EAP-FAST's session key seed with a TLS PRF
 * whose HMAC context cannot be re-initialised with the same key: only the first block of the
 * PRF output is right and the rest stays zero, so its S-IMCK chain, Crypto-Binding MAC and MSK
 * differ from RFC 4851's (and from any correct peer's). This replaces the server's exported
 * function with the TLS PRF of RFC 2246/5246 through OpenSSL's own KDF: the label, the
 * server random and the client random as the seed, the session's master secret as the key.
 */
#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/ssl.h>
#include <string.h>

void eap_fast_tls_gen_challenge(SSL* ssl, int version, unsigned char* buffer, size_t size,
                                const char* label) {
    unsigned char seed[2 * SSL3_RANDOM_SIZE];
    unsigned char master[SSL_MAX_MASTER_KEY_LENGTH];
    size_t master_length =
        SSL_SESSION_get_master_key(SSL_get_session(ssl), master, sizeof(master));
    SSL_get_server_random(ssl, seed, SSL3_RANDOM_SIZE);
    SSL_get_client_random(ssl, seed + SSL3_RANDOM_SIZE, SSL3_RANDOM_SIZE);
    memset(buffer, 0, size);
    EVP_KDF* kdf = EVP_KDF_fetch(NULL, "TLS1-PRF", NULL);
    EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : NULL;
    char* digest = version == TLS1_2_VERSION ? "SHA256" : "MD5-SHA1";
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, master, master_length),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, (void*)label, strlen(label)),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, seed, sizeof(seed)),
        OSSL_PARAM_construct_end(),
    };
    if (context) EVP_KDF_derive(context, buffer, size, params);
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    OPENSSL_cleanse(master, sizeof(master));
}
