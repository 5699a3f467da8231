#include "net/tls/cert_generate.h"

#include "core/param_block.h"
#include "core/product_params.h"
#include "core/testing/kernel_test_support.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_generator.h"
#include "net/tls/cert_info.h"
#include "net/tls/cert_test_support.h"
#include "net/tls/tls.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using cert_test::file_mode;
using cert_test::read_certificate;

// The product description and network settings the generator reads, restored afterwards.
class CertGenerateTest : public ::testing::Test {
protected:
    void SetUp() override {
        cert_test::reset_store();
        saved_product = product;
        saved_name = param_block.sys_name;
        saved_address = param_block.ip_addr;
        strcpy(product.default_name, "PS-5E1001");
        product.year = 2026;
        product.month = 12;
        param_block.sys_name = "printer.example";
        param_block.ip_addr = inet_addr("192.0.2.10");
    }
    void TearDown() override {
        product = saved_product;
        param_block.sys_name = saved_name;
        param_block.ip_addr = saved_address;
        cert_gen_state_set(CERT_GEN_IDLE);
        cert_work_free();
    }

    // Runs the generator as the start-up task, with a second task that counts how often it
    // gets to run while the key is made.
    int run_generator_task() {
        kernel_test::ManualClock clock;
        static int turns;
        static bool finished;
        turns = 0;
        finished = false;
        task_create(
            [](intptr_t, intptr_t) {
                cert_generate_default();
                finished = true;
                task_exit();
            },
            CERTGENERATOR_STACK, 0, 0, "certgenerator");
        task_create(
            [](intptr_t, intptr_t) {
                while (!finished) {
                    ++turns;
                    task_yield();
                }
                task_exit();
            },
            256, 0, 0, "counter");
        kernel_test::run_ready(100000000);
        EXPECT_TRUE(finished);
        return turns;
    }

    // Validates the object's fields for a self-signed certificate valid 2025-01-01 ..
    // 2027-01-01 (or a request) and generates.
    int generate(CertWork* object, bool request, int bits = 1024) {
        object->key_bits = bits;
        const char* dates[] = {"2025", "1", "1", "2027", "1", "1"};
        for (int i = 0; i < 6; ++i)
            cert_field_set(object, CERT_START_YEAR + i, dates[i], -1, 0, nullptr, false);
        if (!cert_request_validate(object, request)) return -1;
        return cert_generate();
    }

    CertWork* filled_object(const char* san) {
        CertWork* object = cert_work_create();
        const std::pair<int, const char*> fields[] = {
            {CERT_CN, "device.test"},
            {CERT_O, "Company"},
            {CERT_OU, "Unit"},
            {CERT_L, "Town"},
            {CERT_ST, "State"},
            {CERT_C, "DE"},
            {CERT_EMAIL, "admin@device.test"},
        };
        for (auto [slot, value] : fields)
            cert_field_set(object, slot, value, -1, 0, nullptr, false);
        cert_field_set(object, CERT_DC, "device", -1, 0, nullptr, false);
        cert_field_set(object, CERT_DC, "test", -1, 0, nullptr, true);
        if (san) cert_field_set(object, CERT_SAN, san, -1, 0, nullptr, false);
        return object;
    }

    ProductParams saved_product;
    const char* saved_name = nullptr;
    uint32_t saved_address = 0;
};

std::string extension_text(X509* certificate, int nid) {
    int index = X509_get_ext_by_NID(certificate, nid, -1);
    if (index < 0) return "";
    BioPtr bio(BIO_new(BIO_s_mem()));
    X509V3_EXT_print(bio.get(), X509_get_ext(certificate, index), 0, 0);
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, size_t(length));
}

// Start-up looks at the key, the certificate and a waiting request: it generates only
// when key or certificate is missing and no request waits, and every one of them that exists
// with a mode open to group or others is narrowed to 0600, whether generation follows or not.
TEST_F(CertGenerateTest, StartUpNarrowsLooseFilesAndGeneratesOnlyWhenNeeded) {
    struct {
        const char* what;
        int key, certificate, request; // the mode a file has, 0: absent
        bool needed;
    } cases[] = {
        {"all three loose", 0644, 0666, 0604, false},
        {"key and certificate, one group-writable", 0620, 0600, 0, false},
        {"a key alone", 0644, 0, 0, true},
        {"a certificate alone", 0, 0640, 0, true},
        {"a request alone", 0, 0, 0660, false},
        {"nothing", 0, 0, 0, true},
        {"owner-only files stay as they are", 0400, 0600, 0, false},
    };
    const char* files[] = {CERT_KEY_FILE, CERT_SERVER_FILE, CERT_REQUEST_FILE};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cert_test::reset_store();
        int modes[] = {c.key, c.certificate, c.request};
        for (int n = 0; n < 3; ++n) {
            if (!modes[n]) continue;
            cert_test::write_file(files[n], "PEM\n");
            ASSERT_EQ(chmod(board::path(files[n]).c_str(), mode_t(modes[n])), 0);
        }
        EXPECT_EQ(cert_generator_needed(), c.needed);
        for (int n = 0; n < 3; ++n) {
            int expected = !modes[n] ? -1 : (modes[n] & 077) ? 0600 : modes[n];
            EXPECT_EQ(file_mode(files[n]), expected) << files[n];
        }
    }
}

TEST_F(CertGenerateTest, TheStartUpTaskMakesKeyAndCertificateWhileOthersRun) {
    EXPECT_TRUE(cert_generator_needed());
    int turns = run_generator_task();
    // The main loop went on while the key was made.
    EXPECT_GT(turns, 10);
    EXPECT_FALSE(cert_generator_needed());
    EXPECT_EQ(cert_gen_state(), CERT_GEN_FINISHED);

    EXPECT_EQ(file_mode(CERT_KEY_FILE), 0600);
    X509Ptr certificate = read_certificate(CERT_SERVER_FILE);
    ASSERT_NE(certificate, nullptr);
    X509* x = certificate.get();
    EXPECT_EQ(cert_test::name_text(X509_get_subject_name(x)),
              "/C=DE/ST=Germany/L=Hamburg/O=Print Server/CN=PS-5E1001"
              "/emailAddress=support@printserver.example");
    EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x), X509_get_issuer_name(x)), 0);
    EXPECT_EQ(X509_get_version(x), 2);
    EXPECT_EQ(EVP_PKEY_bits(X509_get0_pubkey(x)), 2048);
    EXPECT_EQ(X509_get_signature_nid(x), NID_sha256WithRSAEncryption);
    EXPECT_STREQ(reinterpret_cast<const char*>(ASN1_STRING_get0_data(X509_get0_notBefore(x))),
                 "20261201000000Z");
    EXPECT_STREQ(reinterpret_cast<const char*>(ASN1_STRING_get0_data(X509_get0_notAfter(x))),
                 "20281201000000Z");
    EXPECT_EQ(extension_text(x, NID_subject_alt_name),
              "DNS:printer.example, IP Address:192.0.2.10");
    EXPECT_EQ(extension_text(x, NID_basic_constraints), "CA:FALSE");
    EXPECT_EQ(extension_text(x, NID_ext_key_usage),
              "TLS Web Server Authentication, TLS Web Client Authentication");
    EXPECT_EQ(extension_text(x, NID_key_usage),
              "Digital Signature, Non Repudiation, Key Encipherment");
    EXPECT_NE(X509_get0_subject_key_id(x), nullptr);
    EXPECT_NE(X509_get0_authority_key_id(x), nullptr);
    EXPECT_EQ(tls_cert_check(), 1);
}

TEST_F(CertGenerateTest, EachCertificateGetsADifferentRandomSerial) {
    std::vector<std::string> serials;
    for (int run = 0; run < 2; ++run) {
        cert_gen_state_set(CERT_GEN_IDLE);
        cert_work_free();
        ASSERT_EQ(generate(filled_object(nullptr), false), 1);
        X509Ptr certificate = read_certificate(CERT_SERVER_FILE);
        ASSERT_NE(certificate, nullptr);
        BignumPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate.get()), nullptr));
        EXPECT_GE(BN_num_bits(serial.get()), 64);
        EXPECT_FALSE(BN_is_negative(serial.get()));
        char* hex = BN_bn2hex(serial.get());
        serials.push_back(hex);
        OPENSSL_free(hex);
    }
    EXPECT_NE(serials[0], serials[1]);
}

TEST_F(CertGenerateTest, SubjectKeepsItsOrderAndLeavesOutRefusedEntries) {
    CertWork* object = filled_object(nullptr);
    cert_field_set(object, CERT_C, "DEU", -1, 0, nullptr, false); // three letters: refused
    ASSERT_EQ(generate(object, false), 1);
    X509Ptr certificate = read_certificate(CERT_SERVER_FILE);
    ASSERT_NE(certificate, nullptr);
    EXPECT_EQ(cert_test::name_text(X509_get_subject_name(certificate.get())),
              "/ST=State/L=Town/O=Company/OU=Unit/CN=device.test/DC=device/DC=test"
              "/emailAddress=admin@device.test");
    // Without alternative names the certificate has only the key identifiers.
    EXPECT_EQ(X509_get_ext_count(certificate.get()), 2);
}

TEST_F(CertGenerateTest, ARequestGoesWithItsOwnKey) {
    CertWork* object = filled_object("DNS:device.test,IP:192.0.2.10");
    ASSERT_EQ(generate(object, true), 1);
    EXPECT_EQ(file_mode(CERT_REQUEST_KEY_FILE), 0600);
    EXPECT_FALSE(cert_test::exists(CERT_KEY_FILE));
    EXPECT_FALSE(cert_test::exists(CERT_SERVER_FILE));

    BioPtr bio(BIO_new_file(board::path(CERT_REQUEST_FILE).c_str(), "r"));
    X509ReqPtr request(PEM_read_bio_X509_REQ(bio.get(), nullptr, nullptr, nullptr));
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(X509_REQ_verify(request.get(), X509_REQ_get0_pubkey(request.get())), 1);
    X509ExtensionsPtr extensions(X509_REQ_get_extensions(request.get()));
    ASSERT_NE(extensions, nullptr);
    EXPECT_EQ(sk_X509_EXTENSION_num(extensions.get()), 4);

    cert_gen_state_set(CERT_GEN_IDLE);
    cert_work_free();
    ASSERT_EQ(cert_info_load(true, false, nullptr), 1024);
    EXPECT_STREQ(cert_field_value(CERT_CN), "device.test");
    EXPECT_STREQ(cert_field_value(CERT_DC), "device");
    EXPECT_STREQ(cert_field_value(CERT_SAN), "DNS:device.test, IP:192.0.2.10");
    EXPECT_STREQ(cert_field_value(CERT_SERIAL), "");
    EXPECT_STREQ(cert_field_value(CERT_ISSUER_OFFSET + CERT_CN), "");
}

TEST_F(CertGenerateTest, AnEarlyProductionYearStartsIn2021) {
    product.year = 2019;
    product.month = 0;
    param_block.sys_name = "not a host name";
    param_block.ip_addr = 0;
    ASSERT_EQ(cert_generate_default(), 1);
    X509Ptr certificate = read_certificate(CERT_SERVER_FILE);
    ASSERT_NE(certificate, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(
                     ASN1_STRING_get0_data(X509_get0_notBefore(certificate.get()))),
                 "20210101000000Z");
    // The product's default name stands in for a host name that cannot be a DNS name.
    EXPECT_EQ(extension_text(certificate.get(), NID_subject_alt_name), "DNS:PS-5E1001");
}

TEST_F(CertGenerateTest, WithoutDefaultNameNothingIsWritten) {
    product.default_name[0] = '\0';
    EXPECT_EQ(cert_generate_default(), 0);
    EXPECT_EQ(cert_gen_state(), CERT_GEN_IDLE);
    EXPECT_FALSE(cert_test::exists(CERT_KEY_FILE));
    EXPECT_FALSE(cert_test::exists(CERT_SERVER_FILE));
    // A work object that exists already ends the generator at once.
    EXPECT_EQ(cert_generate_default(), 0);
}

TEST_F(CertGenerateTest, AFailedKeyGenerationLeavesTheFilesAlone) {
    cert_test::write_file(CERT_KEY_FILE, "old key");
    cert_test::write_file(CERT_SERVER_FILE, "old certificate");
    testing::internal::CaptureStderr();
    EXPECT_EQ(generate(filled_object(nullptr), false, 16), 0); // far too short a key
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(cert_gen_state(), CERT_GEN_FINISHED);
    EXPECT_EQ(cert_test::read_file(CERT_KEY_FILE), "old key");
    EXPECT_EQ(cert_test::read_file(CERT_SERVER_FILE), "old certificate");
}

TEST_F(CertGenerateTest, NothingRunsUnlessValidated) {
    CertWork* object = filled_object(nullptr);
    EXPECT_EQ(cert_generate(), 0);
    EXPECT_EQ(cert_gen_state(), CERT_GEN_IDLE);
    object->key_bits = 1024;
    EXPECT_FALSE(cert_test::exists(CERT_KEY_FILE));
}

TEST_F(CertGenerateTest, InfoLoadShowsEverySlotOfACertificate) {
    ASSERT_EQ(
        generate(filled_object("DNS:a,DNS:b,IP:192.0.2.1,IP:2001:db8::1,email:x@y.test"), false),
        1);
    cert_gen_state_set(CERT_GEN_IDLE);
    cert_work_free();
    ASSERT_EQ(cert_info_load(false, false, nullptr), 1024);
    EXPECT_STREQ(cert_field_value(CERT_SAN), "DNS:a, DNS:b, IP:192.0.2.1, IP:2001:db8::1");
    const std::pair<int, const char*> expected[] = {
        {CERT_CN, "device.test"},
        {CERT_O, "Company"},
        {CERT_OU, "Unit"},
        {CERT_L, "Town"},
        {CERT_ST, "State"},
        {CERT_C, "DE"},
        {CERT_DC, "device"},
        {CERT_EMAIL, "admin@device.test"},
        {CERT_START_YEAR, "2025"},
        {CERT_START_MONTH, "01"},
        {CERT_START_DAY, "01"},
        {CERT_END_YEAR, "2027"},
        {CERT_END_MONTH, "01"},
        {CERT_END_DAY, "01"},
        {CERT_ISSUER_OFFSET + CERT_CN, "device.test"},
        {CERT_ISSUER_OFFSET + CERT_C, "DE"},
        {CERT_ISSUER_EMAIL, "admin@device.test"},
    };
    for (auto [slot, value] : expected)
        EXPECT_STREQ(cert_field_value(slot), value) << "slot " << slot;

    X509Ptr certificate = read_certificate(CERT_SERVER_FILE);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate.get(), EVP_sha1(), digest, &length);
    char first[4];
    snprintf(first, sizeof first, "%02X:", digest[0]);
    std::string sha1 = cert_field_value(CERT_SHA1);
    EXPECT_EQ(sha1.size(), 20u * 3 - 1);
    EXPECT_EQ(sha1.substr(0, 3), first);
    EXPECT_EQ(std::string(cert_field_value(CERT_SHA256)).size(), 32u * 3 - 1);
    EXPECT_EQ(std::string(cert_field_value(CERT_SERIAL)).size(), 16u * 3 - 1);
    EXPECT_EQ(std::string(cert_field_value(CERT_SUBJECT_KEY_ID)).size(), 20u * 3 - 1);
    EXPECT_STREQ(cert_field_value(CERT_SUBJECT_KEY_ID), cert_field_value(CERT_AUTHORITY_KEY_ID));
}

TEST_F(CertGenerateTest, InfoLoadOfAMissingOrBrokenFileChangesNothing) {
    CertWork* object = cert_work_create();
    cert_field_set(object, CERT_CN, "kept", -1, 0, nullptr, false);
    EXPECT_EQ(cert_info_load(false, false, nullptr), -1);
    cert_test::write_file(CERT_SERVER_FILE, "not a certificate");
    testing::internal::CaptureStderr();
    EXPECT_EQ(cert_info_load(false, false, nullptr), -1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "Can't read certificate /etc/certs/cert_srv.pem"),
              std::string::npos);
    EXPECT_STREQ(cert_field_value(CERT_CN), "kept");
}

} // namespace
