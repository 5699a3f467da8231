// A connection's set-up from the network's EAP settings: trusted CAs or a pinned or probed
// server certificate, client certificate and private key, DH parameters, the cipher list,
// protocol versions and OCSP stapling; and EAP-FAST's cipher list from its codes.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib_internal.h"
#include "wifi/helpers/os_services.h"
#include "wifi/helpers/text/hex_text.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr const char PROBE_PREFIX[] = "probe://";
constexpr const char HASH_PREFIX[] = "hash://";
constexpr const char HASH_SERVER_SHA256[] = "server/sha256/";
constexpr const char PKCS11_PREFIX[] = "pkcs11:";
constexpr int ENGINE_NEEDED = -3;

using X509Ptr = std::unique_ptr<X509, CryptFree<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, CryptFree<BIO, BIO_free_all>>;

bool starts_with(const char* text, const char* prefix) {
    return text && strncmp(text, prefix, strlen(prefix)) == 0;
}

// The library reports a certificate that is already in the store as an error; it is none.
bool only_duplicate_cert_errors() {
    unsigned long error;
    bool only = true;
    while ((error = ERR_get_error()) != 0)
        if (ERR_GET_REASON(error) != X509_R_CERT_ALREADY_IN_HASH_TABLE) only = false;
    return only;
}

// What the engine selection leaves: the ids to take from an engine, and the paths.
struct Sources {
    const char* engine_id = nullptr;
    const char* ca_cert = nullptr;
    const char* client_cert = nullptr;
    const char* private_key = nullptr;
    const char* ca_cert_id = nullptr;
    const char* cert_id = nullptr;
    const char* key_id = nullptr;
};

// A PKCS#11 URI in place of a path turns into an id for the "pkcs11" engine.
Sources select_sources(const TlsConnParams& params) {
    Sources s;
    s.engine_id = params.engine ? params.engine_id : nullptr;
    s.ca_cert = params.ca_cert;
    s.client_cert = params.client_cert;
    s.private_key = params.private_key;
    s.ca_cert_id = params.ca_cert_id;
    s.cert_id = params.cert_id;
    s.key_id = params.key_id;
    if (!s.engine_id || strcmp(s.engine_id, "pkcs11") == 0) {
        if (starts_with(s.private_key, PKCS11_PREFIX)) {
            s.key_id = s.private_key;
            s.private_key = nullptr;
            s.engine_id = "pkcs11";
        }
        if (starts_with(s.client_cert, PKCS11_PREFIX)) {
            s.cert_id = s.client_cert;
            s.client_cert = nullptr;
            s.engine_id = "pkcs11";
        }
        if (starts_with(s.ca_cert, PKCS11_PREFIX)) {
            s.ca_cert_id = s.ca_cert;
            s.ca_cert = nullptr;
            s.engine_id = "pkcs11";
        }
    }
    return s;
}

// "hash://server/sha256/" and exactly 64 hex digits into the pin.
int set_pinned_hash(TlsConn* conn, const char* text) {
    const char* rest = text + strlen(HASH_PREFIX);
    if (!starts_with(rest, HASH_SERVER_SHA256)) return -1;
    rest += strlen(HASH_SERVER_SHA256);
    if (strlen(rest) != 2 * sizeof(conn->srv_cert_hash) ||
        hex_parse_bytes(rest, conn->srv_cert_hash, sizeof(conn->srv_cert_hash)) < 0)
        return -1;
    conn->flags |= TLSCONN_PINNED_CERT;
    return 0;
}

// Step 5: a fresh store of trusted CAs for the connection, and how the server is checked.
int set_trust(TlsConn* conn, const TlsConnParams& params, const Sources& sources) {
    X509_STORE* store = X509_STORE_new();
    if (!store) return -1;
    // The store belongs to this connection alone: a second connection of the same context
    // (or a set-up that fails half-way) never changes what another one trusts.
    SSL_set0_verify_cert_store(conn->ssl, store);
    SSL_set_verify(conn->ssl, SSL_VERIFY_PEER, tlslib_verify_cb);
    conn->flags = (conn->flags & TLSCONN_BAD_HEARTBEAT) | TLSCONN_VERIFY_PEER;
    if (sources.engine_id && sources.ca_cert_id) return ENGINE_NEEDED;
    OSSL_LIB_CTX* library = crypt_lib_context();
    const char* ca_cert = sources.ca_cert;
    if (starts_with(ca_cert, PROBE_PREFIX)) {
        conn->flags = (conn->flags | TLSCONN_PROBE_ONLY) & ~TLSCONN_VERIFY_PEER;
        return 0;
    }
    if (starts_with(ca_cert, HASH_PREFIX)) return set_pinned_hash(conn, ca_cert);
    if (params.ca_cert_blob) {
        const unsigned char* position = params.ca_cert_blob;
        if (params.ca_cert_blob_len > LONG_MAX) return -1;
        X509Ptr cert(d2i_X509(nullptr, &position, long(params.ca_cert_blob_len)));
        if (!cert) return -1;
        if (X509_STORE_add_cert(store, cert.get()) != 1 && !only_duplicate_cert_errors()) return -1;
        return 0;
    }
    if (ca_cert || params.ca_path) {
        if (X509_STORE_load_locations_ex(store, ca_cert, params.ca_path, library, nullptr) == 1)
            return 0;
        crypt_lib_drain_errors();
        if (!ca_cert) return -1;
        // Not PEM: the file may hold one DER certificate.
        X509_LOOKUP* lookup = X509_STORE_add_lookup(store, X509_LOOKUP_file());
        if (!lookup ||
            (X509_LOOKUP_load_file_ex(lookup, ca_cert, X509_FILETYPE_ASN1, library, nullptr) != 1 &&
             !only_duplicate_cert_errors()))
            return -1;
        return 0;
    }
    // No trust anchor at all: the server is not checked (the matching rules still apply).
    conn->flags &= ~TLSCONN_VERIFY_PEER;
    return 0;
}

// Step 6.
int set_client_cert(TlsConn* conn, const TlsConnParams& params, const Sources& sources) {
    if (sources.engine_id && sources.cert_id) return ENGINE_NEEDED;
    if (params.client_cert_blob) {
        if (params.client_cert_blob_len > INT_MAX) return -1;
        return SSL_use_certificate_ASN1(conn->ssl, params.client_cert_blob,
                                        int(params.client_cert_blob_len)) == 1
                   ? 0
                   : -1;
    }
    if (!sources.client_cert) return 0;
    if (SSL_use_certificate_file(conn->ssl, sources.client_cert, SSL_FILETYPE_ASN1) == 1) return 0;
    crypt_lib_drain_errors();
    return SSL_use_certificate_file(conn->ssl, sources.client_cert, SSL_FILETYPE_PEM) == 1 ? 0 : -1;
}

// The private key's password, copied into the library's buffer.
int password_cb(char* buf, int size, int, void* password) {
    if (!password || size <= 0) return 0;
    size_t length = os_strcpy_bounded(buf, static_cast<const char*>(password), size_t(size));
    return length < size_t(size) ? int(length) : size - 1;
}

int load_private_key(TlsConn* conn, const TlsConnParams& params, const Sources& sources) {
    if (params.private_key_blob) {
        if (params.private_key_blob_len > LONG_MAX) return -1;
        // RSA, DSA and EC keys, in PKCS #8 or in their own DER forms.
        const unsigned char* position = params.private_key_blob;
        EVP_PKEY* key = d2i_AutoPrivateKey_ex(nullptr, &position, long(params.private_key_blob_len),
                                              crypt_lib_context(), nullptr);
        if (!key) return -1;
        int ok = SSL_use_PrivateKey(conn->ssl, key);
        EVP_PKEY_free(key);
        return ok == 1 ? 0 : -1;
    }
    if (SSL_use_PrivateKey_file(conn->ssl, sources.private_key, SSL_FILETYPE_ASN1) == 1) return 0;
    crypt_lib_drain_errors();
    return SSL_use_PrivateKey_file(conn->ssl, sources.private_key, SSL_FILETYPE_PEM) == 1 ? 0 : -1;
}

// Step 7.
int set_private_key(TlsConn* conn, const TlsConnParams& params, const Sources& sources) {
    if (sources.engine_id && sources.key_id) return ENGINE_NEEDED;
    if (!params.private_key_blob && !sources.private_key) return 0;
    bool ok = true;
    char* password = tlslib_strdup(params.private_key_passwd, &ok);
    if (!ok) return -1;
    SSL_set_default_passwd_cb(conn->ssl, password_cb);
    SSL_set_default_passwd_cb_userdata(conn->ssl, password);
    int result = load_private_key(conn, params, sources);
    SSL_set_default_passwd_cb(conn->ssl, nullptr);
    SSL_set_default_passwd_cb_userdata(conn->ssl, nullptr);
    // The password has done its work; no copy of it stays behind.
    os_free_string_wiped(password);
    crypt_lib_drain_errors();
    if (result < 0) return -1;
    return SSL_check_private_key(conn->ssl) == 1 ? 0 : -1;
}

// DSA parameters (p, q, g) as DH parameters.
EVP_PKEY* dh_from_dsa(EVP_PKEY* dsa) {
    BIGNUM *p = nullptr, *q = nullptr, *g = nullptr;
    EVP_PKEY* dh = nullptr;
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM* params = nullptr;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(crypt_lib_context(), "DHX", nullptr);
    if (builder && context && EVP_PKEY_get_bn_param(dsa, OSSL_PKEY_PARAM_FFC_P, &p) &&
        EVP_PKEY_get_bn_param(dsa, OSSL_PKEY_PARAM_FFC_Q, &q) &&
        EVP_PKEY_get_bn_param(dsa, OSSL_PKEY_PARAM_FFC_G, &g) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_FFC_P, p) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_FFC_Q, q) &&
        OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_FFC_G, g) &&
        (params = OSSL_PARAM_BLD_to_param(builder)) != nullptr &&
        EVP_PKEY_fromdata_init(context) > 0)
        EVP_PKEY_fromdata(context, &dh, EVP_PKEY_KEY_PARAMETERS, params);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX_free(context);
    BN_free(p);
    BN_free(q);
    BN_free(g);
    return dh;
}

// Step 8: PEM DH parameters, else PEM DSA parameters taken as DH.
int set_dh_params(TlsConn* conn, const char* dh_file) {
    if (!dh_file) return 0;
    BioPtr file(BIO_new_file(dh_file, "r"));
    if (!file) return -1;
    EVP_PKEY* params =
        PEM_read_bio_Parameters_ex(file.get(), nullptr, crypt_lib_context(), nullptr);
    if (params && EVP_PKEY_is_a(params, "DSA")) {
        EVP_PKEY* dh = dh_from_dsa(params);
        EVP_PKEY_free(params);
        params = dh;
    }
    if (!params) return -1;
    if (!EVP_PKEY_is_a(params, "DH") && !EVP_PKEY_is_a(params, "DHX")) {
        EVP_PKEY_free(params);
        return -1;
    }
    // The connection takes the parameters over when it accepts them.
    if (SSL_set0_tmp_dh_pkey(conn->ssl, params) != 1) {
        EVP_PKEY_free(params);
        return -1;
    }
    return 0;
}

// Step 10: an option set when the flag is, cleared when it is not.
void set_option_by_flag(SSL* ssl, unsigned flags, unsigned flag, uint64_t option) {
    if (flags & flag)
        SSL_set_options(ssl, option);
    else
        SSL_clear_options(ssl, option);
}

int set_params(TlsContext* context, TlsConn* conn, const TlsConnParams& params) {
    if (params.flags & TLS_CONN_REQUIRE_OCSP_ALL) return -1;
    const Sources sources = select_sources(params);
    crypt_lib_drain_errors();

    bool ok = true;
    char* texts[] = {
        tlslib_strdup(params.subject_match, &ok), tlslib_strdup(params.altsubject_match, &ok),
        tlslib_strdup(params.suffix_match, &ok), tlslib_strdup(params.domain_match, &ok)};
    char** places[] = {&conn->subject_match, &conn->altsubject_match, &conn->suffix_match,
                       &conn->domain_match};
    for (size_t i = 0; i < 4; ++i) {
        free(*places[i]);
        *places[i] = texts[i];
    }
    if (!ok) return -1;

    int result = set_trust(conn, params, sources);
    if (result == 0) result = set_client_cert(conn, params, sources);
    if (result == 0) result = set_private_key(conn, params, sources);
    if (result == 0) result = set_dh_params(conn, params.dh_file);
    if (result < 0) return result;
    if (params.openssl_ciphers && SSL_set_cipher_list(conn->ssl, params.openssl_ciphers) != 1)
        return -1;

    set_option_by_flag(conn->ssl, params.flags, TLS_CONN_DISABLE_SESSION_TICKET, SSL_OP_NO_TICKET);
    set_option_by_flag(conn->ssl, params.flags, TLS_CONN_DISABLE_TLSv1_0, SSL_OP_NO_TLSv1);
    set_option_by_flag(conn->ssl, params.flags, TLS_CONN_DISABLE_TLSv1_1, SSL_OP_NO_TLSv1_1);
    set_option_by_flag(conn->ssl, params.flags, TLS_CONN_DISABLE_TLSv1_2, SSL_OP_NO_TLSv1_2);

    if (params.flags & TLS_CONN_REQUEST_OCSP) {
        if (SSL_set_tlsext_status_type(conn->ssl, TLSEXT_STATUSTYPE_ocsp) != 1) return -1;
        SSL_CTX_set_tlsext_status_cb(context->ssl_ctx, tlslib_ocsp_status_cb);
        SSL_CTX_set_tlsext_status_arg(context->ssl_ctx, conn);
    }
    conn->conn_flags = params.flags;
    return 0;
}

const char* const FAST_CIPHER_NAMES[] = {
    nullptr,              // 0 ends the list
    nullptr,              // 1 RC4-SHA: OpenSSL 3 has no RC4 suites
    "AES128-SHA",         // 2
    "DHE-RSA-AES128-SHA", // 3
    "ADH-AES128-SHA",     // 4
    "DHE-RSA-AES256-SHA", // 5
    "AES256-SHA",         // 6
};
constexpr int FAST_CIPHER_COUNT = sizeof(FAST_CIPHER_NAMES) / sizeof(FAST_CIPHER_NAMES[0]);

} // namespace

int tlslib_conn_set_params(TlsContext* context, TlsConn* conn, const TlsConnParams* params) {
    if (!context || !conn || !params) return -1;
    int result = set_params(context, conn, *params);
    crypt_lib_drain_errors();
    return result;
}

int tlslib_conn_set_ciphers(TlsContext*, TlsConn* conn, const uint8_t* ciphers) {
    if (!conn || !ciphers) return -1;
    std::string list;
    bool anonymous = false;
    for (const uint8_t* code = ciphers; *code; ++code) {
        if (*code >= FAST_CIPHER_COUNT) return -1;
        const char* name = FAST_CIPHER_NAMES[*code];
        if (!name) continue;
        if (!list.empty()) list += ':';
        list += name;
        // Anonymous suites work only at security level 0, wherever they stand in the list.
        if (strncmp(name, "ADH-", 4) == 0) anonymous = true;
    }
    if (anonymous)
        SSL_set_security_level(conn->ssl, 0);
    else if (SSL_get_security_level(conn->ssl) == 0)
        SSL_set_security_level(conn->ssl, 1);
    if (SSL_set_cipher_list(conn->ssl, list.c_str()) != 1) {
        crypt_lib_drain_errors();
        return -1;
    }
    return 0;
}
