// Test support for the certificate store and the TLS layer: an emptied "/etc/certs" under
// the test process's board root, and keys and certificates made with the library for the
// tests to store, import and trust.
#pragma once

#include "board/board_path.h"
#include "net/tls/cert_internal.h"
#include "net/tls/cert_store.h"
#include "net/tls/tls_openssl.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace cert_test {

// Empties "/etc/certs" under the board root (creating it first) and drops the work object.
// Never acts outside a board root.
inline void reset_store() {
    ASSERT_FALSE(board::root().empty()) << "tests need a board root";
    std::string directory = board::path("/etc");
    ASSERT_EQ(directory.rfind(board::root(), 0), 0u);
    mkdir(directory.c_str(), 0755);
    directory += "/certs";
    mkdir(directory.c_str(), 0755);
    if (DIR* listing = opendir(directory.c_str())) {
        while (dirent* entry = readdir(listing))
            if (entry->d_name[0] != '.' || entry->d_name[1] == 'n')
                unlink((directory + "/" + entry->d_name).c_str());
        closedir(listing);
    }
    cert_gen_state_set(CERT_GEN_IDLE);
    cert_work_free();
}

inline std::string read_file(const std::string& device_path) {
    std::ifstream file(board::path(device_path));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_file(const std::string& device_path, const std::string& text) {
    std::ofstream file(board::path(device_path), std::ios::trunc);
    file << text;
}

inline bool exists(const std::string& device_path) {
    return access(board::path(device_path).c_str(), F_OK) == 0;
}

// Permission bits of a file, or -1 when it is missing.
inline int file_mode(const std::string& device_path) {
    struct stat status;
    if (lstat(board::path(device_path).c_str(), &status) != 0) return -1;
    return int(status.st_mode & 07777);
}

inline EvpPkeyPtr make_key(int bits = 2048) {
    return EvpPkeyPtr(EVP_RSA_gen(unsigned(bits)));
}

// A certificate for key, signed by issuer (self-signed when issuer is nullptr), valid from
// yesterday for a year. ca adds basicConstraints CA:TRUE; san adds subjectAltName.
inline X509Ptr make_certificate(const char* common_name, EVP_PKEY* key, X509* issuer,
                                EVP_PKEY* issuer_key, bool ca, const char* san = nullptr,
                                long serial = 1) {
    X509Ptr certificate(X509_new());
    X509* x = certificate.get();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial);
    X509_gmtime_adj(X509_getm_notBefore(x), -86400);
    X509_gmtime_adj(X509_getm_notAfter(x), 365L * 86400);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("Test"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    X509_set_issuer_name(x, issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer ? issuer : x, x, nullptr, nullptr, 0);
    auto add = [&](int nid, const char* value) {
        X509ExtensionPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, value));
        if (extension) X509_add_ext(x, extension.get(), -1);
    };
    add(NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
    add(NID_subject_key_identifier, "hash");
    if (ca) add(NID_key_usage, "critical,keyCertSign,cRLSign");
    if (san) add(NID_subject_alt_name, san);
    X509_sign(x, issuer_key ? issuer_key : key, EVP_sha256());
    return certificate;
}

inline std::string pem_of(X509* certificate) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), certificate);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(length));
}

inline std::string pem_of(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(length));
}

inline X509Ptr read_certificate(const std::string& device_path) {
    BioPtr bio(BIO_new_file(board::path(device_path).c_str(), "r"));
    if (!bio) return nullptr;
    return X509Ptr(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
}

// The one-line text of a certificate name, "/C=../CN=..".
inline std::string name_text(X509_NAME* name) {
    char text[1024];
    X509_NAME_oneline(name, text, sizeof text);
    return text;
}

// The hex "%08lx" subject-name hash of a certificate.
inline std::string hash_name(X509* certificate) {
    char text[16];
    snprintf(text, sizeof text, "%08lx.0", X509_subject_name_hash(certificate));
    return text;
}

} // namespace cert_test
