// The OCSP status callback of the TLS layer: judges the response the server stapled to its
// certificate, as the connection asked (requested: only a bad answer refuses; required: only
// a good one accepts).
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib_internal.h"

#include <openssl/ocsp.h>

#include <climits>
#include <memory>

namespace {

// Turns a stapled OCSP response into the library's verdict, 1 to go on with the handshake and 0 to
// refuse it. judge parses the response, checks its signature, then looks up the server
// certificate's status and its validity period. It relies on the certificates that verification
// stored in the connection, so verification must have run first. tlslib_ocsp_status_cb finds the
// connection and clears the error queue afterwards.
constexpr int ACCEPT = 1;
constexpr int REJECT = 0;
constexpr long VALIDITY_TOLERANCE = 5 * 60; // seconds

using OcspResponse = std::unique_ptr<OCSP_RESPONSE, CryptFree<OCSP_RESPONSE, OCSP_RESPONSE_free>>;
using OcspBasic = std::unique_ptr<OCSP_BASICRESP, CryptFree<OCSP_BASICRESP, OCSP_BASICRESP_free>>;
using OcspCertId = std::unique_ptr<OCSP_CERTID, CryptFree<OCSP_CERTID, OCSP_CERTID_free>>;

struct X509StackFree {
    // Frees only the list: its certificates are borrowed from the connection, which holds the
    // references.
    void operator()(STACK_OF(X509) * stack) const { sk_X509_free(stack); }
};
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackFree>;

int judge(SSL* ssl, TlsConn* conn) {
    const bool required = (conn->conn_flags & TLS_CONN_REQUIRE_OCSP) != 0;
    const unsigned char* bytes = nullptr;
    long length = SSL_get_tlsext_status_ocsp_resp(ssl, &bytes);
    // No stapled response refuses the server only when one is required.
    if (!bytes || length <= 0) return required ? REJECT : ACCEPT;

    OcspResponse response(d2i_OCSP_RESPONSE(nullptr, &bytes, length));
    if (!response || OCSP_response_status(response.get()) != OCSP_RESPONSE_STATUS_SUCCESSFUL)
        return REJECT;
    OcspBasic basic(OCSP_response_get1_basic(response.get()));
    if (!basic) return REJECT;

    // The responder may be the issuer, or a responder the issuer certified.
    X509_STORE* store = nullptr;
    SSL_get0_verify_cert_store(ssl, &store);
    if (!store) store = SSL_CTX_get_cert_store(conn->ssl_ctx);
    X509Stack trusted(sk_X509_new_null());
    if (!trusted) return REJECT;
    if (conn->peer_issuer) {
        if (store && X509_STORE_add_cert(store, conn->peer_issuer) != 1) crypt_lib_drain_errors();
        sk_X509_push(trusted.get(), conn->peer_issuer);
        if (conn->peer_issuer_issuer) sk_X509_push(trusted.get(), conn->peer_issuer_issuer);
    }
    // With OCSP_TRUSTOTHER the library accepts a signer found in the given list without building a
    // chain for it.
    if (OCSP_basic_verify(basic.get(), trusted.get(), store, OCSP_TRUSTOTHER) <= 0) return REJECT;

    // Without both certificates no id can be formed, so even a merely requested check refuses.
    if (!conn->peer_cert || !conn->peer_issuer) return REJECT;
    OcspCertId id(OCSP_cert_to_id(nullptr, conn->peer_cert, conn->peer_issuer));
    if (!id) return REJECT;
    int status = 0, reason = 0;
    ASN1_GENERALIZEDTIME *produced_at = nullptr, *this_update = nullptr, *next_update = nullptr;
    if (!OCSP_resp_find_status(basic.get(), id.get(), &status, &reason, &produced_at, &this_update,
                               &next_update))
        return required ? REJECT : ACCEPT;
    // Allows clocks to differ by 300 seconds at either end of the period; -1 sets no limit on the
    // response's age.
    if (!OCSP_check_validity(this_update, next_update, VALIDITY_TOLERANCE, -1)) return REJECT;
    switch (status) {
    case V_OCSP_CERTSTATUS_GOOD:
        return ACCEPT;
    case V_OCSP_CERTSTATUS_REVOKED:
        return REJECT;
    // An unknown status is treated like a missing one.
    default:
        return required ? REJECT : ACCEPT;
    }
}

} // namespace

int tlslib_ocsp_status_cb(SSL* ssl, void*) {
    TlsConn* conn = tlslib_conn_of(ssl);
    if (!conn) return REJECT;
    int verdict = judge(ssl, conn);
    // Entries left in the queue could make a later SSL_get_error report a failure that did not
    // happen.
    crypt_lib_drain_errors();
    return verdict;
}
