#include "net/tls/cert_generate.h"

#include "core/task.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_internal.h"
#include "net/tls/tls_openssl.h"

#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int SERIAL_BITS = 127; // 16 bytes, positive, 126 of them random

// Called by the library for every prime candidate and test round: inside a task the key
// generation lets the main loop and the other tasks run between them.
int keygen_progress(int, int, BN_GENCB*) {
    if (task_current() >= 0) task_yield();
    return 1;
}

EvpPkeyPtr make_key(int bits) {
    BignumPtr exponent(BN_new());
    RsaPtr rsa(RSA_new());
    BnGencbPtr progress(BN_GENCB_new());
    EvpPkeyPtr key(EVP_PKEY_new());
    if (!exponent || !rsa || !progress || !key || !BN_set_word(exponent.get(), RSA_F4))
        return nullptr;
    BN_GENCB_set(progress.get(), keygen_progress, nullptr);
    if (!RSA_generate_key_ex(rsa.get(), bits, exponent.get(), progress.get())) return nullptr;
    if (!EVP_PKEY_assign_RSA(key.get(), rsa.get())) return nullptr;
    rsa.release(); // the key owns it now
    return key;
}

// Adds an entry when the value is set; a value the library refuses for its entry (a
// country code that is not two letters, a text above the entry's limit) is left out.
void add_name_entry(X509_NAME* name, const char* field, const std::string& value) {
    if (value.empty()) return;
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                    0))
        ERR_clear_error();
}

void fill_subject(X509_NAME* name, const CertGenFields& fields) {
    add_name_entry(name, "C", fields.values[CERT_C]);
    add_name_entry(name, "ST", fields.values[CERT_ST]);
    add_name_entry(name, "L", fields.values[CERT_L]);
    add_name_entry(name, "O", fields.values[CERT_O]);
    add_name_entry(name, "OU", fields.values[CERT_OU]);
    add_name_entry(name, "CN", fields.values[CERT_CN]);
    const std::string& components = fields.values[CERT_DC];
    size_t start = 0;
    while (start < components.size()) {
        size_t end = components.find('/', start);
        if (end == std::string::npos) end = components.size();
        add_name_entry(name, "DC", components.substr(start, end - start));
        start = end + 1;
    }
    add_name_entry(name, "emailAddress", fields.values[CERT_EMAIL]);
}

bool push_extension(STACK_OF(X509_EXTENSION) * extensions, X509V3_CTX* context, int nid,
                    const char* value) {
    X509_EXTENSION* extension = X509V3_EXT_nconf_nid(nullptr, context, nid, value);
    if (!extension) {
        fprintf(stderr, "%s() bad extension value: %s\n", "cert_generate", value);
        ERR_clear_error();
        return false;
    }
    sk_X509_EXTENSION_push(extensions, extension);
    return true;
}

X509ReqPtr make_request(EVP_PKEY* key, const CertGenFields& fields) {
    X509ReqPtr request(X509_REQ_new());
    if (!request || !X509_REQ_set_version(request.get(), 0) ||
        !X509_REQ_set_pubkey(request.get(), key))
        return nullptr;
    fill_subject(X509_REQ_get_subject_name(request.get()), fields);
    const std::string& names = fields.values[CERT_SAN];
    if (!names.empty()) {
        X509ExtensionsPtr extensions(sk_X509_EXTENSION_new_null());
        if (!extensions) return nullptr;
        X509V3_CTX context;
        X509V3_set_ctx(&context, nullptr, nullptr, request.get(), nullptr, 0);
        // Names the library cannot parse are left out, as a refused subject entry is.
        push_extension(extensions.get(), &context, NID_subject_alt_name, names.c_str());
        push_extension(extensions.get(), &context, NID_basic_constraints, "CA:FALSE");
        push_extension(extensions.get(), &context, NID_ext_key_usage, "serverAuth,clientAuth");
        push_extension(extensions.get(), &context, NID_key_usage,
                       "digitalSignature, nonRepudiation, keyEncipherment");
        if (!X509_REQ_add_extensions(request.get(), extensions.get())) return nullptr;
    }
    return request;
}

// "%04d%02d%02d000000Z" from three date slots, as GeneralizedTime.
bool set_time(ASN1_TIME* time, const CertGenFields& fields, int year_slot) {
    char text[32];
    snprintf(text, sizeof text, "%04d%02d%02d%s%s%sZ", atoi(fields.values[year_slot].c_str()),
             atoi(fields.values[year_slot + 1].c_str()), atoi(fields.values[year_slot + 2].c_str()),
             "00", "00", "00");
    return ASN1_TIME_set_string(time, text) == 1;
}

// A fresh random serial for every certificate: two certificates of one issuer must never
// share a serial number, or clients refuse the newer one.
bool set_random_serial(X509* certificate) {
    BignumPtr value(BN_new());
    if (!value || !BN_rand(value.get(), SERIAL_BITS, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY))
        return false;
    AsnIntegerPtr serial(BN_to_ASN1_INTEGER(value.get(), nullptr));
    return serial && X509_set_serialNumber(certificate, serial.get()) == 1;
}

X509Ptr make_certificate(EVP_PKEY* key, X509_REQ* request, const CertGenFields& fields) {
    X509Ptr certificate(X509_new());
    AsnTimePtr not_before(ASN1_TIME_new());
    AsnTimePtr not_after(ASN1_TIME_new());
    if (!certificate || !not_before || !not_after) return nullptr;
    X509* x = certificate.get();
    X509_NAME* subject = X509_REQ_get_subject_name(request);
    if (!X509_set_version(x, 2) || !set_random_serial(x) || !X509_set_issuer_name(x, subject) ||
        !X509_set_subject_name(x, subject) ||
        !set_time(not_before.get(), fields, CERT_START_YEAR) ||
        !set_time(not_after.get(), fields, CERT_END_YEAR) ||
        !X509_set1_notBefore(x, not_before.get()) || !X509_set1_notAfter(x, not_after.get()) ||
        !X509_set_pubkey(x, key))
        return nullptr;
    X509ExtensionsPtr extensions(X509_REQ_get_extensions(request));
    for (int i = 0; extensions && i < sk_X509_EXTENSION_num(extensions.get()); ++i)
        if (!X509_add_ext(x, sk_X509_EXTENSION_value(extensions.get(), i), -1)) return nullptr;
    X509V3_CTX context;
    X509V3_set_ctx(&context, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_key_identifier, "hash"},
                              std::pair{NID_authority_key_identifier, "keyid:always"}}) {
        X509ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
        if (!extension || !X509_add_ext(x, extension.get(), -1)) return nullptr;
    }
    if (!X509_sign(x, key, EVP_sha256())) return nullptr;
    return certificate;
}

int write_request(BIO* bio, const void* object) {
    return PEM_write_bio_X509_REQ(bio, static_cast<X509_REQ*>(const_cast<void*>(object)));
}

// Builds everything in memory first, so a failure of the library leaves the files as they
// were; then the key, then the request or certificate.
int generate(const CertGenFields& fields) {
    EvpPkeyPtr key = make_key(fields.key_bits);
    if (!key) {
        cert_print_errors();
        return 0;
    }
    X509ReqPtr request = make_request(key.get(), fields);
    if (!request) {
        cert_print_errors();
        return 0;
    }
    if (fields.request_mode) {
        if (!X509_REQ_sign(request.get(), key.get(), EVP_sha256())) {
            cert_print_errors();
            return 0;
        }
        return cert_file_replace(CERT_REQUEST_KEY_FILE, 0600, cert_write_private_key, key.get()) &&
               cert_file_replace(CERT_REQUEST_FILE, 0644, write_request, request.get());
    }
    X509Ptr certificate = make_certificate(key.get(), request.get(), fields);
    if (!certificate) {
        cert_print_errors();
        return 0;
    }
    return cert_file_replace(CERT_KEY_FILE, 0600, cert_write_private_key, key.get()) &&
           cert_file_replace(CERT_SERVER_FILE, 0644, cert_write_certificate, certificate.get());
}

} // namespace

int cert_generate() {
    if (cert_gen_state() != CERT_GEN_VALIDATED || !cert_work()) return 0;
    cert_gen_state_set(CERT_GEN_RUNNING);
    // A copy: a new validation cannot start while this one runs, but stay independent.
    CertGenFields fields = cert_gen_fields();
    int result = generate(fields);
    cert_gen_state_set(CERT_GEN_FINISHED);
    return result;
}
