#include "net/tls/cert_files.h"

#include "net/tls/cert_test_support.h"
#include "net/tls/tls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using cert_test::exists;
using cert_test::file_mode;
using cert_test::hash_name;
using cert_test::make_certificate;
using cert_test::make_key;
using cert_test::pem_of;

// A CA with an intermediate under it, made once for the whole suite.
struct Authorities {
    EvpPkeyPtr root_key = make_key(1024);
    X509Ptr root = make_certificate("Test Root CA", root_key.get(), nullptr, nullptr, true);
    EvpPkeyPtr intermediate_key = make_key(1024);
    X509Ptr intermediate = make_certificate("Test Intermediate CA", intermediate_key.get(),
                                            root.get(), root_key.get(), true);
};

class CertFilesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { authorities = new Authorities; }
    static void TearDownTestSuite() {
        delete authorities;
        authorities = nullptr;
    }
    void SetUp() override {
        cert_test::reset_store();
        object = cert_work_create();
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override { cert_work_free(); }

    void put_text(const std::string& text) {
        cert_buffer_clear(object);
        ASSERT_LT(text.size(), sizeof object->pem);
        memcpy(object->pem, text.data(), text.size());
    }

    static Authorities* authorities;
    CertWork* object = nullptr;
};

Authorities* CertFilesTest::authorities = nullptr;

std::string link_target(const char* device_path) {
    char target[256] = {};
    ssize_t length = readlink(board::path(device_path).c_str(), target, sizeof target - 1);
    return length > 0 ? std::string(target, size_t(length)) : "";
}

TEST_F(CertFilesTest, ASelfSignedCaBecomesItsHashFileAndTheRoot) {
    put_text(pem_of(authorities->root.get()) + "trailing text");
    ASSERT_EQ(cert_store(object, CERT_INDEX_ROOT), 1);
    std::string name = hash_name(authorities->root.get());
    std::string file = std::string("/etc/certs/") + name;
    // Up to and including the end marker.
    std::string pem = pem_of(authorities->root.get());
    pem.pop_back();
    EXPECT_EQ(cert_test::read_file(file), pem);
    EXPECT_EQ(link_target(CERT_ROOT_FILE), name);
    EXPECT_EQ(cert_test::read_file(CERT_ROOT_FILE), pem);
    EXPECT_EQ(cert_file_check(CERT_INDEX_ROOT, nullptr), 0);

    // The same CA again leaves one file.
    ASSERT_EQ(cert_store(object, CERT_INDEX_ROOT), 1);
    int files = 0;
    DIR* listing = opendir(board::path(CERT_DIRECTORY).c_str());
    while (dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++files;
    closedir(listing);
    EXPECT_EQ(files, 2); // the hash file and the root link
}

TEST_F(CertFilesTest, AnIntermediateCaGetsOnlyItsHashFile) {
    put_text(pem_of(authorities->intermediate.get()));
    ASSERT_EQ(cert_store(object, CERT_INDEX_ROOT), 1);
    std::string file = std::string("/etc/certs/") + hash_name(authorities->intermediate.get());
    EXPECT_TRUE(exists(file));
    EXPECT_FALSE(exists(CERT_ROOT_FILE));
    EXPECT_EQ(cert_file_check(0, file.c_str()), 1);
}

TEST_F(CertFilesTest, TextWithoutEndMarkerOrCertificateWritesNothing) {
    std::string pem = pem_of(authorities->root.get());
    put_text(pem.substr(0, pem.find("-----END")));
    EXPECT_EQ(cert_store(object, CERT_INDEX_ROOT), 0);
    EXPECT_EQ(cert_store(object, CERT_INDEX_SERVER), 0);
    EXPECT_FALSE(exists(CERT_SERVER_FILE));

    put_text("garbage\n-----END CERTIFICATE-----\n");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cert_store(object, CERT_INDEX_ROOT), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Can't read certificate"),
              std::string::npos);
    // Only the store's own directory, still empty.
    DIR* listing = opendir(board::path(CERT_DIRECTORY).c_str());
    int files = 0;
    while (dirent* entry = readdir(listing))
        if (entry->d_name[0] != '.') ++files;
    closedir(listing);
    EXPECT_EQ(files, 0);
    // Only the device certificate and CA certificates are stored this way.
    put_text(pem);
    EXPECT_EQ(cert_store(object, CERT_INDEX_KEY), 0);
    EXPECT_FALSE(exists(CERT_KEY_FILE));
}

TEST_F(CertFilesTest, TheDeviceCertificateIsStoredUpToItsEndMarker) {
    std::string pem = pem_of(authorities->root.get());
    put_text(pem + "more");
    ASSERT_EQ(cert_store(object, CERT_INDEX_SERVER), 1);
    EXPECT_EQ(cert_test::read_file(CERT_SERVER_FILE), pem.substr(0, pem.size() - 1));
    EXPECT_EQ(file_mode(CERT_SERVER_FILE), 0600);
}

TEST_F(CertFilesTest, FilesReadCheckAndDelete) {
    EXPECT_EQ(cert_file_absent(CERT_INDEX_SERVER, 1), 1);
    EXPECT_EQ(cert_file_absent(CERT_INDEX_REQUEST, 2), 2);
    EXPECT_EQ(cert_file_check(CERT_INDEX_SERVER, nullptr), -1);
    DataBlock block{};
    EXPECT_EQ(cert_file_read(CERT_INDEX_SERVER, &block), 0);
    EXPECT_EQ(block.data, nullptr);

    std::string pem = pem_of(authorities->intermediate.get());
    cert_test::write_file(CERT_SERVER_FILE, pem);
    EXPECT_EQ(cert_file_absent(CERT_INDEX_SERVER, 1), 0);
    EXPECT_EQ(cert_file_check(CERT_INDEX_SERVER, nullptr), 1);
    ASSERT_EQ(cert_file_read(CERT_INDEX_SERVER, &block), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.data), size_t(block.length)), pem);
    data_block_release(&block);

    cert_test::write_file(CERT_REQUEST_FILE, std::string(5000, 'r'));
    ASSERT_EQ(cert_file_read(CERT_INDEX_REQUEST, &block), 1);
    EXPECT_EQ(block.length, 4096);
    data_block_release(&block);
    ASSERT_EQ(cert_request_load(), 1);
    EXPECT_EQ(object->text_length, 4095);
    EXPECT_EQ(strlen(object->pem), 4095u);

    // Only names directly inside the store can be deleted.
    for (const char* outside : {"/etc/params.dat", "/etc/certs/../params.dat", "/etc/certs/",
                                "/etc/certsx/a", "/etc/certs/a/b"})
        EXPECT_EQ(cert_file_delete(0, outside), -1) << outside;
    EXPECT_EQ(cert_file_delete(CERT_INDEX_SERVER, nullptr), 0);
    EXPECT_FALSE(exists(CERT_SERVER_FILE));
    EXPECT_EQ(cert_file_delete(0, "/etc/certs/cert_req.pem"), 0);
    EXPECT_FALSE(exists(CERT_REQUEST_FILE));
    EXPECT_EQ(cert_file_delete(CERT_INDEX_SERVER, nullptr), -1);
}

// A PKCS#12 file with a key, its certificate and a CA certificate, under a password.
std::string pkcs12_file(EVP_PKEY* key, X509* certificate, X509* authority, const char* password) {
    X509StackPtr authorities(sk_X509_new_null());
    X509_up_ref(authority);
    sk_X509_push(authorities.get(), authority);
    Pkcs12Ptr pkcs12(
        PKCS12_create(password, "device", key, certificate, authorities.get(), 0, 0, 0, 0, 0));
    BioPtr bio(BIO_new(BIO_s_mem()));
    i2d_PKCS12_bio(bio.get(), pkcs12.get());
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(length));
}

TEST_F(CertFilesTest, Pkcs12ImportWritesKeyAndCertificate) {
    EvpPkeyPtr key = make_key(2048);
    X509Ptr certificate = make_certificate("device.test", key.get(), authorities->root.get(),
                                           authorities->root_key.get(), false, "DNS:device.test");
    cert_test::write_file(CERT_PKCS12_UPLOAD,
                          pkcs12_file(key.get(), certificate.get(), authorities->root.get(), "pw"));

    testing::internal::CaptureStderr();
    EXPECT_EQ(cert_pkcs12_import(CERT_PKCS12_UPLOAD, "wrong"), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Error parsing PKCS#12 file"),
              std::string::npos);
    EXPECT_FALSE(exists(CERT_KEY_FILE));

    ASSERT_EQ(cert_pkcs12_import(CERT_PKCS12_UPLOAD, "pw"), 1);
    EXPECT_EQ(file_mode(CERT_KEY_FILE), 0600);
    EXPECT_EQ(cert_test::read_file(CERT_KEY_FILE), pem_of(key.get()));
    EXPECT_EQ(cert_test::read_file(CERT_SERVER_FILE), pem_of(certificate.get()));
    // The CA in the file is not trusted by importing it.
    EXPECT_FALSE(exists(std::string("/etc/certs/") + hash_name(authorities->root.get())));
    EXPECT_EQ(tls_cert_check(), 1);

    testing::internal::CaptureStderr();
    EXPECT_EQ(cert_pkcs12_import("/var/missing.p12", "pw"), 0);
    cert_test::write_file(CERT_PKCS12_UPLOAD, "not pkcs12");
    EXPECT_EQ(cert_pkcs12_import(CERT_PKCS12_UPLOAD, "pw"), 0);
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("Error opening file /var/missing.p12"), std::string::npos);
    EXPECT_NE(messages.find("Error reading PKCS#12 file"), std::string::npos);
}

// A signed certificate is installed for the key it was made for: the pending request's key
// becomes the device key (and the request goes), or the device key keeps serving with it.
// A certificate for any other key, or no certificate at all, changes no file.
TEST_F(CertFilesTest, SignedCertificateIsInstalledForTheKeyItWasMadeFor) {
    EvpPkeyPtr device_key = make_key(2048);
    EvpPkeyPtr request_key = make_key(2048);
    EvpPkeyPtr stranger = make_key(1024);
    X509Ptr old_certificate =
        make_certificate("device.test", device_key.get(), nullptr, nullptr, false);
    auto signed_for = [&](EVP_PKEY* key) {
        return pem_of(make_certificate("printer.example", key, authorities->root.get(),
                                       authorities->root_key.get(), false)
                          .get());
    };
    std::string for_request = signed_for(request_key.get());
    std::string for_device = signed_for(device_key.get());
    struct {
        const char* what;
        std::string upload;
        bool request_pending;
        CertInstall result;
        std::string key_after, certificate_after; // empty: as before
        bool request_after;
    } cases[] = {
        {"for the request's key", for_request, true, CERT_INSTALL_REQUEST_KEY,
         pem_of(request_key.get()), for_request, false},
        {"for the device key, request pending", for_device, true, CERT_INSTALL_DEVICE_KEY, "",
         for_device, true},
        {"for the device key, no request", for_device, false, CERT_INSTALL_DEVICE_KEY, "",
         for_device, false},
        {"for another key", signed_for(stranger.get()), true, CERT_INSTALL_REFUSED, "", "", true},
        {"the request's key without its request", for_request, false, CERT_INSTALL_REFUSED, "",
         "", false},
        {"no certificate", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
         true, CERT_INSTALL_REFUSED, "", "", true},
        {"no end marker", for_request.substr(0, 100), true, CERT_INSTALL_REFUSED, "", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cert_test::reset_store();
        object = cert_work_create();
        ASSERT_NE(object, nullptr);
        cert_test::write_file(CERT_KEY_FILE, pem_of(device_key.get()));
        cert_test::write_file(CERT_SERVER_FILE, pem_of(old_certificate.get()));
        cert_test::write_file(CERT_REQUEST_KEY_FILE, pem_of(request_key.get()));
        if (c.request_pending) cert_test::write_file(CERT_REQUEST_FILE, "REQUEST\n");
        put_text(c.upload);
        testing::internal::CaptureStderr();
        EXPECT_EQ(cert_install_signed(object), c.result);
        testing::internal::GetCapturedStderr();
        std::string key = c.key_after.empty() ? pem_of(device_key.get()) : c.key_after;
        std::string certificate =
            c.certificate_after.empty() ? pem_of(old_certificate.get()) : c.certificate_after;
        EXPECT_EQ(cert_test::read_file(CERT_KEY_FILE), key);
        std::string stored = cert_test::read_file(CERT_SERVER_FILE);
        EXPECT_EQ(stored.substr(0, stored.find_last_not_of('\n') + 1),
                  certificate.substr(certificate.find("-----BEGIN"),
                                     certificate.find_last_not_of('\n') + 1 -
                                         certificate.find("-----BEGIN")));
        EXPECT_EQ(exists(CERT_REQUEST_FILE), c.request_after);
        EXPECT_EQ(exists(CERT_REQUEST_KEY_FILE), c.result != CERT_INSTALL_REQUEST_KEY);
        if (c.result == CERT_INSTALL_REQUEST_KEY) {
            EXPECT_EQ(file_mode(CERT_KEY_FILE), 0600);
            EXPECT_EQ(file_mode(CERT_SERVER_FILE), 0600);
        }
        if (c.result != CERT_INSTALL_REFUSED) {
            EXPECT_EQ(tls_cert_check(), 1);
        }
        cert_work_free();
        object = cert_work_create();
    }
}

TEST_F(CertFilesTest, CertCheckRefusesAKeyThatDoesNotMatch) {
    EvpPkeyPtr key = make_key(2048);
    EvpPkeyPtr other = make_key(2048);
    X509Ptr certificate = make_certificate("device.test", key.get(), nullptr, nullptr, false);
    cert_test::write_file(CERT_SERVER_FILE, pem_of(certificate.get()));
    cert_test::write_file(CERT_KEY_FILE, pem_of(key.get()));
    EXPECT_EQ(tls_cert_check(), 1);
    cert_test::write_file(CERT_KEY_FILE, pem_of(other.get()));
    testing::internal::CaptureStderr();
    EXPECT_EQ(tls_cert_check(), 0);
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

} // namespace
