// The server certificate check of the TLS layer: the library's verdict for each certificate
// of the chain, turned by the connection's settings (no CA, pinned hash, ignored times,
// probe) and its matching rules into acceptance or refusal, each reported as an event.
#include "wifi/crypto/tlslib.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/crypto/tlslib_internal.h"
#include "wifi/crypto/tlslib_match.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"

#include <openssl/x509v3.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t SUBJECT_MAX = 256; // the one-line subject, terminator included

using GeneralNames = std::unique_ptr<GENERAL_NAMES, CryptFree<GENERAL_NAMES, GENERAL_NAMES_free>>;

// The reason of a library verification error.
TlsFailReason reason_of(int error) {
    // The grouping only shapes what the failure event reports, since verify asks for a reason
    // after it has decided to refuse. An expired CRL gives Expired just as an expired certificate
    // does, and a code not listed here comes out as Unspecified.
    switch (error) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_CRL:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return TlsFailReason::Untrusted;
    case X509_V_ERR_CERT_REVOKED:
        return TlsFailReason::Revoked;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CRL_NOT_YET_VALID:
        return TlsFailReason::NotYetValid;
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_CRL_HAS_EXPIRED:
        return TlsFailReason::Expired;
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CRL_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_CRL_SIGNATURE_FAILURE:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_LAST_UPDATE_FIELD:
    case X509_V_ERR_ERROR_IN_CRL_NEXT_UPDATE_FIELD:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return TlsFailReason::BadCertificate;
    default:
        return TlsFailReason::Unspecified;
    }
}

// The certificate's DER, or nullptr.
ByteBuffer* der_of(X509* cert) {
    // The first call, without an output, only measures the encoding; the second writes it into a
    // buffer made for that length.
    int length = i2d_X509(cert, nullptr);
    if (length <= 0) {
        // OpenSSL's SSL_get_error also looks at the error queue, so an entry left here could make
        // a later TLS step look failed.
        crypt_lib_drain_errors();
        return nullptr;
    }
    ByteBuffer* der = bytebuf_new(size_t(length));
    if (!der) return nullptr;
    unsigned char* position = bytebuf_put_space(der, size_t(length));
    // i2d_X509 moves the pointer it is given past the bytes it wrote, hence the separate position.
    // On success the buffer belongs to the caller, who must release it.
    if (i2d_X509(cert, &position) != length) {
        crypt_lib_drain_errors();
        bytebuf_free(der);
        return nullptr;
    }
    return der;
}

// Hashes the whole DER as the single element of a vector call. The hash needs room for
// CRYPT_SHA256_LENGTH bytes and may be used only after a true result.
bool sha256_of(const ByteBuffer* der, uint8_t* hash) {
    const uint8_t* address = der->data;
    size_t length = der->used;
    return crypt_sha256_vec(1, &address, &length, hash) == 0;
}

// The DER in the event is released as soon as tlslib_event returns, so a receiver that needs it
// later must copy it. If encoding fails, the event still goes out with a null cert, so the refusal
// is reported all the same.
void send_cert_fail(TlsConn* conn, X509* cert, int depth, const char* subject, TlsFailReason reason,
                    const char* reason_text) {
    ByteBuffer* der = der_of(cert);
    TlsEventData data{};
    data.cert_fail.depth = depth;
    data.cert_fail.subject = subject;
    data.cert_fail.reason = reason;
    data.cert_fail.reason_text = reason_text;
    data.cert_fail.cert = der;
    tlslib_event(conn, TlsEvent::CertChainFailure, &data);
    bytebuf_free(der);
}

// The certificate's names: its subject-alternative-name entries of the kinds the rules know,
// then its subject common names. The values point into the certificate and the names record.
std::vector<TlsName> names_of(X509* cert, GeneralNames* alt_names) {
    std::vector<TlsName> names;
    // The decoded list is a separate allocation that alt_names now owns. It is null when the
    // extension is absent or cannot be decoded, and the loop below then adds nothing.
    alt_names->reset(static_cast<GENERAL_NAMES*>(
        X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr)));
    crypt_lib_drain_errors();
    for (int i = 0; alt_names->get() && i < sk_GENERAL_NAME_num(alt_names->get()); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(alt_names->get(), i);
        TlsNameKind kind;
        // These three kinds all keep their text in the IA5String member of the union. Other kinds,
        // such as IP addresses, use other members and must be skipped before d.ia5 is read.
        if (name->type == GEN_EMAIL)
            kind = TlsNameKind::Email;
        else if (name->type == GEN_DNS)
            kind = TlsNameKind::Dns;
        else if (name->type == GEN_URI)
            kind = TlsNameKind::Uri;
        else
            continue;
        const ASN1_IA5STRING* text = name->d.ia5;
        names.push_back({kind, ASN1_STRING_get0_data(text), size_t(ASN1_STRING_length(text))});
    }
    const X509_NAME* subject = X509_get_subject_name(cert);
    // Starting at -1 includes entry 0, and each further search begins after the index found last,
    // so a subject with several common names yields them all.
    for (int i = X509_NAME_get_index_by_NID(subject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(subject, NID_commonName, i)) {
        const ASN1_STRING* text = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, i));
        names.push_back({TlsNameKind::CommonName, ASN1_STRING_get0_data(text),
                         size_t(ASN1_STRING_length(text))});
    }
    return names;
}

// Makes an empty setting equal to an unset one. It also keeps a null subject_match away from
// strstr.
const char* rule(const char* text) {
    return text && *text ? text : nullptr;
}

// The peer-certificate event: with the certificate and its hash when asked for, and up to ten
// alternative names.
void send_peer_cert(TlsConn* conn, X509* cert, int depth, const char* subject,
                    const std::vector<TlsName>& names) {
    TlsEventData data{};
    data.peer_cert.depth = depth;
    data.peer_cert.subject = subject;
    ByteBuffer* der = nullptr;
    uint8_t hash[CRYPT_SHA256_LENGTH];
    // Encoding and hashing are done only if one of these three conditions holds; otherwise cert
    // and hash stay null in the event.
    if ((conn->flags & TLSCONN_PROBE_ONLY) || (conn->conn_flags & TLS_CONN_EXT_CERT_CHECK) ||
        (conn->callbacks && conn->callbacks->cert_in_cb)) {
        der = der_of(cert);
        data.peer_cert.cert = der;
        if (der && sha256_of(der, hash)) {
            data.peer_cert.hash = hash;
            data.peer_cert.hash_length = sizeof(hash);
        }
    }
    // The event carries bare c_str pointers, so the strings must live until tlslib_event returns.
    // The array has a fixed size, so no string moves after its pointer was taken.
    std::string texts[TLS_MAX_ALT_SUBJECTS];
    for (const TlsName& name : names) {
        if (name.kind == TlsNameKind::CommonName) continue;
        // Tested before the index is used, so a name beyond the limit never reaches past texts or
        // altsubject. A DNS entry example.org is reported as "DNS:example.org"; common names are
        // passed over and use no slot.
        if (data.peer_cert.num_altsubject == int(TLS_MAX_ALT_SUBJECTS)) break;
        const char* prefix = name.kind == TlsNameKind::Email ? "EMAIL:"
                             : name.kind == TlsNameKind::Dns ? "DNS:"
                                                             : "URI:";
        std::string& text = texts[data.peer_cert.num_altsubject];
        text.assign(prefix);
        text.append(reinterpret_cast<const char*>(name.value), name.length);
        data.peer_cert.altsubject[data.peer_cert.num_altsubject++] = text.c_str();
    }
    tlslib_event(conn, TlsEvent::PeerCertificate, &data);
    bytebuf_free(der);
}

// Remembers the certificate of a depth of 0, 1 or 2 (a reference is held).
void record_cert(TlsConn* conn, int depth, X509* cert) {
    X509** place = depth == 0   ? &conn->peer_cert
                   : depth == 1 ? &conn->peer_issuer
                   : depth == 2 ? &conn->peer_issuer_issuer
                                : nullptr;
    // The new reference is taken before the old one is dropped, so recording the same certificate
    // again leaves its count balanced. That happens because the library can call back more than
    // once for one depth.
    if (!place || !cert || X509_up_ref(cert) != 1) return;
    X509_free(*place);
    *place = cert;
}

// The matching rules at depth 0: the failing rule's event, or true when all pass.
bool rules_pass(TlsConn* conn, X509* cert, const char* subject, const std::vector<TlsName>& names) {
    // All results are computed while the array is built; the loop then reports just the first
    // failure. An unset rule is skipped by its null text whatever passes holds: without a
    // subject_match, passes is false and yet nothing is refused.
    struct Rule {
        const char* text;
        bool passes;
        const char* fail_text;
        TlsFailReason reason;
    } rules[] = {
        {rule(conn->subject_match),
         rule(conn->subject_match) && strstr(subject, conn->subject_match) != nullptr,
         "Subject mismatch", TlsFailReason::SubjectMismatch},
        {rule(conn->altsubject_match),
         tlsmatch_altsubject(conn->altsubject_match, names.data(), names.size()),
         "AltSubject mismatch", TlsFailReason::AltSubjectMismatch},
        {rule(conn->suffix_match),
         tlsmatch_domain(conn->suffix_match, names.data(), names.size(), false),
         "Domain suffix mismatch", TlsFailReason::DomainSuffixMismatch},
        {rule(conn->domain_match),
         tlsmatch_domain(conn->domain_match, names.data(), names.size(), true), "Domain mismatch",
         TlsFailReason::DomainMismatch},
    };
    for (const Rule& r : rules) {
        if (!r.text || r.passes) continue;
        send_cert_fail(conn, cert, 0, subject, r.reason, r.fail_text);
        return false;
    }
    return true;
}

// Runs once per library callback: record the certificate, relax the library's verdict by the
// settings, let a pinned hash overrule it at depth 0, then apply the matching rules to the
// server's own certificate. Returning 1 lets verification go on, 0 stops it.
int verify(int preverify_ok, X509_STORE_CTX* x509_ctx) {
    X509* cert = X509_STORE_CTX_get_current_cert(x509_ctx);
    if (!cert) return 0;
    int error = X509_STORE_CTX_get_error(x509_ctx);
    int depth = X509_STORE_CTX_get_error_depth(x509_ctx);
    // OpenSSL stores the SSL object in the store context under this index; it is the only way from
    // the callback to the connection.
    auto* ssl = static_cast<SSL*>(
        X509_STORE_CTX_get_ex_data(x509_ctx, SSL_get_ex_data_X509_STORE_CTX_idx()));
    TlsConn* conn = tlslib_conn_of(ssl);
    if (!conn) return 0;
    record_cert(conn, depth, cert);
    // The one-line form looks like "/C=FI/CN=server", and this is the text that the subject rule
    // searches.
    char subject[SUBJECT_MAX] = "";
    X509_NAME_oneline(X509_get_subject_name(cert), subject, sizeof(subject));

    // Three cases forgive a library error: peer verification is off, the certificate is above a
    // pinned one, or time checks are disabled and the error is a certificate date. Expired CRLs
    // are not forgiven by the last case. With a pin, an untrusted issuer at depth 1 passes, as the
    // hash at depth 0 decides.
    if (!preverify_ok &&
        (!(conn->flags & TLSCONN_VERIFY_PEER) ||
         (depth > 0 && (conn->flags & TLSCONN_PINNED_CERT)) ||
         ((conn->conn_flags & TLS_CONN_DISABLE_TIME_CHECKS) &&
          (error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED))))
        preverify_ok = 1;

    const char* error_text = nullptr;
    if (depth == 0 && (conn->flags & TLSCONN_PINNED_CERT)) {
        ByteBuffer* der = der_of(cert);
        uint8_t hash[CRYPT_SHA256_LENGTH];
        // Without a hash there is nothing to compare with the pin, so the connection is refused
        // even if the library accepted the chain.
        if (!der || !sha256_of(der, hash)) {
            bytebuf_free(der);
            send_cert_fail(conn, cert, depth, subject, TlsFailReason::Unspecified,
                           "Could not fetch server certificate data");
            return 0;
        }
        bytebuf_free(der);
        if (os_compare_consttime(hash, conn->srv_cert_hash, sizeof(hash)) != 0) {
            preverify_ok = 0;
            error = X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN;
            error_text = "Server certificate mismatch";
            // The chain may have verified without error, so the context is given one to match the
            // refusal. reason_of maps this code to Untrusted, while error_text replaces the
            // library's wording.
            X509_STORE_CTX_set_error(x509_ctx, error);
        } else {
            // A matching hash outweighs the library's verdict, so a self-signed or expired server
            // certificate is accepted here.
            preverify_ok = 1;
        }
    }

    if (!preverify_ok) {
        send_cert_fail(conn, cert, depth, subject, reason_of(error),
                       error_text ? error_text : X509_verify_cert_error_string(error));
        return 0;
    }
    // Certificates above the server's own need no name checks and send no success event.
    if (depth != 0) return 1;

    // Declared before names because the entries in names point into it; it must stay alive until
    // the last use of names.
    GeneralNames alt_names;
    const std::vector<TlsName> names = names_of(cert, &alt_names);
    if (!rules_pass(conn, cert, subject, names)) return 0;
    send_peer_cert(conn, cert, depth, subject, names);
    // A probe only collects the certificate. The refusal comes after send_peer_cert so that the
    // receiver has it before the handshake is stopped.
    if (conn->flags & TLSCONN_PROBE_ONLY) {
        send_cert_fail(conn, cert, depth, subject, TlsFailReason::ServerChainProbe,
                       "Server certificate chain probe");
        return 0;
    }
    TlsEventData data{};
    tlslib_event(conn, TlsEvent::CertChainSuccess, &data);
    return 1;
}

} // namespace

// The entry point with external linkage, in the signature OpenSSL expects of a verify callback.
int tlslib_verify_cb(int preverify_ok, X509_STORE_CTX* x509_ctx) {
    return verify(preverify_ok, x509_ctx);
}
