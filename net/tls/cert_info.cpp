/*
 * Parses a PEM certificate or signing request with OpenSSL and turns it into text in the slots of
 * the shared work object. cert_info_load chooses and parses the file before it touches the object,
 * then empties the object and runs the load helpers one after another. Each helper passes over
 * what is absent or of an unknown form, so a missing part leaves its slot empty and does not fail
 * the load.
 */
#include "net/tls/cert_info.h"

#include "board/board_path.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_internal.h"
#include "net/tls/tls_openssl.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int NAME_TEXT = 1024;
constexpr int REQUEST_SUBJECT_TEXT = 2048;

// Name keys and the slot of their value (the issuer's are CERT_ISSUER_OFFSET further on).
constexpr struct {
    const char* key;
    int slot;
} NAME_KEYS[] = {
    {"CN", CERT_CN}, {"O", CERT_O}, {"OU", CERT_OU}, {"L", CERT_L},
    {"ST", CERT_ST}, {"C", CERT_C}, {"DC", CERT_DC}, {"emailAddress", CERT_EMAIL},
};

// The value of the first "/key=value" component of a one-line name (spaces allowed between
// key and "="), up to the next "/"; nullptr when the key is missing.
const char* name_component(const char* name, const char* key, int* length) {
    size_t key_length = strlen(key);
    for (const char* c = strchr(name, '/'); c; c = strchr(c + 1, '/')) {
        const char* k = c + 1;
        if (strncmp(k, key, key_length) != 0) continue;
        const char* e = k + key_length;
        while (*e == ' ')
            ++e;
        // The key "C" also matches the start of "CN=box"; the missing "=" after it rejects that
        // component and the search goes on. In "/CN=box/C=DE" it thus finds "DE" with length 2.
        if (*e != '=') continue;
        ++e;
        // The result points into name and has no zero byte at the value's end, so the caller must
        // use the length.
        const char* end = strchr(e, '/');
        *length = int(end ? end - e : strlen(e));
        return e;
    }
    return nullptr;
}

void load_name(CertWork* object, X509_NAME* name, int text_size, int group_offset) {
    if (!name) return;
    // text_size must not exceed this buffer. X509_NAME_oneline cuts a longer name to fit, and
    // components beyond the cut are not found.
    char text[REQUEST_SUBJECT_TEXT];
    if (!X509_NAME_oneline(name, text, text_size)) return;
    for (const auto& entry : NAME_KEYS) {
        int length = 0;
        const char* value = name_component(text, entry.key, &length);
        // The issuer's e-mail address has a slot of its own after the key identifier.
        int offset = entry.slot == CERT_EMAIL && group_offset ? CERT_ISSUER_EMAIL - CERT_EMAIL
                                                              : group_offset;
        if (value) cert_field_set(object, entry.slot, value, length, offset, nullptr, false);
    }
}

void load_alt_names(CertWork* object, const GENERAL_NAMES* names) {
    bool first = true;
    for (int i = 0; names && i < sk_GENERAL_NAME_num(names); ++i) {
        const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
        char text[INET6_ADDRSTRLEN];
        const char* value = nullptr;
        int length = -1;
        const char* prefix = nullptr;
        if (name->type == GEN_DNS) {
            const ASN1_IA5STRING* dns = name->d.dNSName;
            // An ASN.1 string carries its own length and need not end in a zero byte, so the
            // length is passed on instead of being measured.
            length = ASN1_STRING_length(dns);
            value = reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns));
            // A name with a zero byte inside would show as something it is not.
            if (memchr(value, 0, size_t(length))) continue;
            prefix = first ? "DNS:" : " DNS:";
        } else if (name->type == GEN_IPADD) {
            const ASN1_OCTET_STRING* address = name->d.iPAddress;
            int size = ASN1_STRING_length(address);
            // Four bytes are an IPv4 address and sixteen an IPv6 address; an entry of another size
            // is skipped.
            int family = size == 4 ? AF_INET : size == 16 ? AF_INET6 : 0;
            if (!family || !inet_ntop(family, ASN1_STRING_get0_data(address), text, sizeof text))
                continue;
            value = text;
            prefix = first ? "IP:" : " IP:";
        } else {
            continue;
        }
        // Appending joins the value written last, whichever slot it belongs to, so no other field
        // may be set between two entries of this loop.
        if (cert_field_set(object, CERT_SAN, value, length, 0, prefix, !first)) first = false;
    }
}

// Year, month and day of a UTCTime ("YYMMDD...", 20YY) or GeneralizedTime ("YYYYMMDD...").
void load_date(CertWork* object, const ASN1_TIME* time, int year_slot) {
    if (!time) return;
    const char* text = reinterpret_cast<const char*>(ASN1_STRING_get0_data(time));
    int length = ASN1_STRING_length(time);
    char year[5];
    int position;
    // The length is checked before the digits are read, since the text is used by position.
    // "250301120000Z" gives "2025", "03" and "01".
    if (ASN1_STRING_type(time) == V_ASN1_UTCTIME && length >= 6) {
        snprintf(year, sizeof year, "20%.2s", text);
        position = 2;
    } else if (ASN1_STRING_type(time) == V_ASN1_GENERALIZEDTIME && length >= 8) {
        snprintf(year, sizeof year, "%.4s", text);
        position = 4;
    } else {
        return;
    }
    // Relies on the month and day slots following the year slot directly, for the start date as
    // well as the end date.
    cert_field_set(object, year_slot, year, -1, 0, nullptr, false);
    cert_field_set(object, year_slot + 1, text + position, 2, 0, nullptr, false);
    cert_field_set(object, year_slot + 2, text + position + 2, 2, 0, nullptr, false);
}

void load_hex(CertWork* object, int slot, const ASN1_STRING* value) {
    // Certificates without a key identifier give a null pointer here. Empty values are held back
    // too, because setHexAttribut would report them as an error.
    if (value && ASN1_STRING_length(value) > 0)
        setHexAttribut(object, slot, false, ASN1_STRING_get0_data(value), ASN1_STRING_length(value),
                       0);
}

void load_fingerprint(CertWork* object, int slot, X509* certificate, const EVP_MD* digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // X509_digest hashes the whole certificate in its DER form, so the fingerprint does not depend
    // on how the PEM file is laid out.
    if (X509_digest(certificate, digest, bytes, &length))
        cert_set_fingerprint(object, slot, bytes, int(length));
}

int key_bits(EVP_PKEY* key) {
    // EVP_PKEY_size counts bytes: an RSA key of 2048 bits gives 256, and 8 * 256 is 2048 again.
    // Without a usable key the result is 8, which stays distinct from the -1 that cert_info_load
    // returns on failure.
    int size = key ? EVP_PKEY_size(key) : 0;
    return 8 * (size > 0 ? size : 1);
}

// An empty object: a fresh one, or the existing one with its values cleared.
CertWork* empty_object() {
    CertWork* object = cert_work();
    if (!object) return cert_work_create();
    // The slots point into the text area, so text, end pointer and slots must be reset together; a
    // slot left over would show pieces of the next values. The object keeps its address, so
    // pointers to it stay valid.
    memset(object->text, 0, sizeof object->text);
    object->text_end = object->text;
    for (const char*& slot : object->slots)
        slot = nullptr;
    return object;
}

} // namespace

int cert_info_load(bool request_flag, bool ca_flag, const char* path) {
    const char* device_path = request_flag ? CERT_REQUEST_FILE
                              : path       ? path
                              : ca_flag    ? CERT_ROOT_FILE
                                           : CERT_SERVER_FILE;
    BioPtr bio(BIO_new_file(board::path(device_path).c_str(), "r"));
    if (!bio) {
        // A file that cannot be opened is passed over without a message. The queue is emptied so
        // that a later OpenSSL failure does not print this error as its own.
        ERR_clear_error();
        return -1;
    }
    X509ReqPtr request;
    X509Ptr certificate;
    if (request_flag)
        request.reset(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
    else
        certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!request && !certificate) {
        fprintf(stderr, "Can't read certificate %s\n", device_path);
        cert_print_errors();
        return -1;
    }
    CertWork* object = empty_object();
    if (!object) return -1;

    if (request) {
        EVP_PKEY* key = X509_REQ_get0_pubkey(request.get());
        object->key_bits = key_bits(key);
        load_name(object, X509_REQ_get_subject_name(request.get()), REQUEST_SUBJECT_TEXT, 0);
        // A request keeps its extensions inside an attribute, so they are first unpacked into a
        // list that must be freed here. The key and subject name, by contrast, still belong to the
        // request.
        X509ExtensionsPtr extensions(X509_REQ_get_extensions(request.get()));
        GeneralNamesPtr names(static_cast<GENERAL_NAMES*>(
            extensions ? X509V3_get_d2i(extensions.get(), NID_subject_alt_name, nullptr, nullptr)
                       : nullptr));
        load_alt_names(object, names.get());
        ERR_clear_error();
        return object->key_bits;
    }

    X509* x = certificate.get();
    object->key_bits = key_bits(X509_get0_pubkey(x));
    // The values share one text area and are added in this order. One that no longer fits is
    // refused while the load goes on.
    load_name(object, X509_get_subject_name(x), NAME_TEXT, 0);
    load_name(object, X509_get_issuer_name(x), NAME_TEXT, CERT_ISSUER_OFFSET);
    // The result is null when the certificate has no such extension or it cannot be decoded;
    // load_alt_names then stores nothing.
    GeneralNamesPtr names(
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(x, NID_subject_alt_name, nullptr, nullptr)));
    load_alt_names(object, names.get());
    load_hex(object, CERT_SERIAL, X509_get0_serialNumber(x));
    load_date(object, X509_get0_notBefore(x), CERT_START_YEAR);
    load_date(object, X509_get0_notAfter(x), CERT_END_YEAR);
    load_hex(object, CERT_SUBJECT_KEY_ID, X509_get0_subject_key_id(x));
    load_hex(object, CERT_AUTHORITY_KEY_ID, X509_get0_authority_key_id(x));
    load_fingerprint(object, CERT_SHA1, x, EVP_sha1());
    load_fingerprint(object, CERT_SHA256, x, EVP_sha256());
    ERR_clear_error();
    return object->key_bits;
}
