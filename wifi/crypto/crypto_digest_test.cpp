// Digests, HMAC, PBKDF2 and the pseudo-random functions against published vectors, and the
// TLS PRFs against OpenSSL's own TLS1-PRF.
#include "wifi/crypto/crypto.h"

#include "wifi/crypto/crypto_lib.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/kdf.h>

#include <cstring>
#include <string>

namespace crypto_digest_test {

using wifi_test::bytes_of;
using wifi_test::hex;
using wifi_test::to_hex;

namespace {

// crypt_lib_start also covers the algorithms of the default provider. The three separate checks
// show which legacy algorithm is absent when it fails.
TEST(CryptLib, LegacyAlgorithmsAreThere) {
    EXPECT_EQ(crypt_lib_start(), 0);
    EXPECT_NE(crypt_lib_digest(CryptDigest::Md4), nullptr);
    EXPECT_NE(crypt_lib_cipher(CryptCipher::Rc4), nullptr);
    EXPECT_NE(crypt_lib_cipher(CryptCipher::DesEcb), nullptr);
}

using DigestVec = int (*)(size_t, const uint8_t* const[], const size_t[], uint8_t*);

// 80 bytes are longer than the 64-byte block of these digests, so the message itself reaches into
// a second block.
const std::string DIGITS80 =
    "12345678901234567890123456789012345678901234567890123456789012345678901234567890";
// 62 bytes fit into one block, but the padding byte and the 8-byte length do not: 62 + 1 + 8 = 71,
// so the padding runs into a second block.
const std::string ALPHANUMERIC = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// 448 bits are 56 bytes, the shortest message whose padding needs another block: 56 + 1 + 8 = 65.
const std::string FIPS448 = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";

// Runs every vector through the list interface twice, so it checks both the algorithm and the
// joining of pieces.
TEST(CryptDigest, PublishedVectors) {
    struct Case {
        const char* name;
        DigestVec digest;
        // Digest size in bytes; only this many bytes of the output are compared.
        size_t length;
        std::string message;
        const char* expected;
    } cases[] = {
        // RFC 1320, appendix A.5.
        {"md4 empty", crypt_md4_vec, 16, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"md4 a", crypt_md4_vec, 16, "a", "bde52cb31de33e46245e05fbdbd6fb24"},
        {"md4 abc", crypt_md4_vec, 16, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"md4 message digest", crypt_md4_vec, 16, "message digest",
         "d9130a8164549fe818874806e1c7014b"},
        {"md4 alphabet", crypt_md4_vec, 16, "abcdefghijklmnopqrstuvwxyz",
         "d79e1c308aa5bbcdeea8ed63df412da9"},
        {"md4 alphanumeric", crypt_md4_vec, 16, ALPHANUMERIC, "043f8582f241db351ce627e153e7f0e4"},
        {"md4 digits", crypt_md4_vec, 16, DIGITS80, "e33b4ddc9c38f2199c3e7b164fcc0536"},
        // RFC 1321, appendix A.5.
        {"md5 empty", crypt_md5_vec, 16, "", "d41d8cd98f00b204e9800998ecf8427e"},
        {"md5 abc", crypt_md5_vec, 16, "abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"md5 message digest", crypt_md5_vec, 16, "message digest",
         "f96b697d7cb7938d525a2f31aaf161d0"},
        {"md5 alphanumeric", crypt_md5_vec, 16, ALPHANUMERIC, "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"md5 digits", crypt_md5_vec, 16, DIGITS80, "57edf4a22be3c955ac49da2e2107b67a"},
        // FIPS 180 examples.
        {"sha1 abc", crypt_sha1_vec, 20, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"sha1 448 bits", crypt_sha1_vec, 20, FIPS448, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"sha256 abc", crypt_sha256_vec, 32, "abc",
         "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"sha256 448 bits", crypt_sha256_vec, 32, FIPS448,
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Once whole, once cut into three pieces of the list.
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.message.data());
        // The cuts lie at n/3 and n/2, rounded down. 14 bytes split into 4, 3 and 7; "abc" splits
        // into 1, 0 and 2, which also covers an empty piece in the middle. For the empty message
        // all three pieces are empty.
        size_t n = c.message.size();
        const uint8_t* whole[] = {bytes};
        const size_t whole_lengths[] = {n};
        const uint8_t* pieces[] = {bytes, bytes + n / 3, bytes + n / 2};
        // The three lengths add up to n for any n, and n/2 is never below n/3, so the unsigned
        // subtraction cannot wrap.
        const size_t piece_lengths[] = {n / 3, n / 2 - n / 3, n - n / 2};
        // Sized for SHA-256, the longest digest in the table.
        uint8_t out[32] = {};
        ASSERT_EQ(c.digest(1, whole, whole_lengths, out), 0);
        EXPECT_EQ(to_hex(out, c.length), c.expected);
        // Without clearing, the right result of the first call could hide a second call that wrote
        // nothing.
        memset(out, 0, sizeof(out));
        ASSERT_EQ(c.digest(3, pieces, piece_lengths, out), 0);
        EXPECT_EQ(to_hex(out, c.length), c.expected);
    }
}

using Hmac = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t*);

// The keys cover the ways HMAC treats a key: those of 4 to 25 bytes are padded to the 64-byte
// block, while those of 80 and 131 bytes are hashed first.
TEST(CryptHmac, Rfc2202AndRfc4231) {
    // The 25 bytes count up from 0x01 to 0x19, so a key read in the wrong order or cut short
    // changes the result.
    const std::vector<uint8_t> key25 = hex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    // Despite its name this is the message of the cases with a long key; the keys themselves are
    // runs of 0xaa.
    const std::string large_key = "Test Using Larger Than Block-Size Key - Hash Key First";
    struct Case {
        const char* name;
        Hmac hmac;
        size_t length;
        // Vectors rather than strings, since keys and data include bytes that are not text.
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* expected;
    } cases[] = {
        // RFC 2202 section 2.
        {"md5 1", crypt_hmac_md5, 16, std::vector<uint8_t>(16, 0x0b), bytes_of("Hi There"),
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"md5 2", crypt_hmac_md5, 16, bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "750c783e6ab0b503eaa86e310a5db738"},
        {"md5 3", crypt_hmac_md5, 16, std::vector<uint8_t>(16, 0xaa),
         std::vector<uint8_t>(50, 0xdd), "56be34521d144c88dbb8c733f0e8b3f6"},
        {"md5 4", crypt_hmac_md5, 16, key25, std::vector<uint8_t>(50, 0xcd),
         "697eaf0aca3a3aea3a75164746ffaa79"},
        {"md5 6", crypt_hmac_md5, 16, std::vector<uint8_t>(80, 0xaa), bytes_of(large_key),
         "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
        // RFC 2202 section 3.
        {"sha1 1", crypt_hmac_sha1, 20, std::vector<uint8_t>(20, 0x0b), bytes_of("Hi There"),
         "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"sha1 2", crypt_hmac_sha1, 20, bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {"sha1 4", crypt_hmac_sha1, 20, key25, std::vector<uint8_t>(50, 0xcd),
         "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {"sha1 7", crypt_hmac_sha1, 20, std::vector<uint8_t>(80, 0xaa),
         bytes_of("Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data"),
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // RFC 4231 section 4.
        {"sha256 1", crypt_hmac_sha256, 32, std::vector<uint8_t>(20, 0x0b), bytes_of("Hi There"),
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {"sha256 2", crypt_hmac_sha256, 32, bytes_of("Jefe"),
         bytes_of("what do ya want for nothing?"),
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {"sha256 3", crypt_hmac_sha256, 32, std::vector<uint8_t>(20, 0xaa),
         std::vector<uint8_t>(50, 0xdd),
         "773ea91e36800e46854db8ebd09181a72959098b3ef8c122d9635514ced565fe"},
        {"sha256 6", crypt_hmac_sha256, 32, std::vector<uint8_t>(131, 0xaa), bytes_of(large_key),
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t out[32] = {};
        // ASSERT leaves the test on a failed call, as the output would then mean nothing.
        ASSERT_EQ(c.hmac(c.key.data(), c.key.size(), c.data.data(), c.data.size(), out), 0);
        EXPECT_EQ(to_hex(out, c.length), c.expected);
    }
}

// Uses the key and text of case "sha1 2" above, so the expected value is the same although the
// text arrives in pieces.
TEST(CryptHmac, ListIsTheConcatenation) {
    const std::vector<uint8_t> key = bytes_of("Jefe");
    const auto* text = reinterpret_cast<const uint8_t*>("what do ya want for nothing?");
    // The second and third piece start at the same address because the second is empty.
    const uint8_t* pieces[] = {text, text + 4, text + 4};
    // 4 + 0 + 24 = 28 bytes, the whole text without its terminator. The empty entry must neither
    // end the list nor add anything.
    const size_t lengths[] = {4, 0, 24};
    uint8_t out[20];
    ASSERT_EQ(crypt_hmac_sha1_vec(key.data(), key.size(), 3, pieces, lengths, out), 0);
    EXPECT_EQ(to_hex(out, 20), "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79");
}

// Covers one iteration, where only the first HMAC counts, two, where the results are first
// combined, and the 4096 used for the pass-phrase mapping.
TEST(CryptPbkdf2, Rfc6070AndPassPhraseToPsk) {
    struct Case {
        const char* passphrase;
        std::string salt;
        unsigned iterations;
        // Lengths of 25 and 32 bytes need a second block of 20, of which 5 and 12 bytes are used;
        // 20 bytes are exactly one block.
        size_t length;
        const char* expected;
    } cases[] = {
        // RFC 6070 (the case with NUL bytes in the pass phrase cannot be a text).
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        // IEEE 802.11, the pass-phrase-to-PSK mapping's test vectors.
        {"password", "IEEE", 4096, 32,
         "f42c6fc52df0ebef9ebb4b90b38a5f902e83fe1b135a70e23aed762e9710a12e"},
        {"ThisIsAPassword", "ThisIsASSID", 4096, 32,
         "0dc0d6eb90555ed6419756b9a15ec3e3209b63df707dd508d14581f8982721af"},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ", 4096, 32,
         "becb93866bb8c3832cb777c2f559807c8c59afcb6eae734885001300a981cc62"},
    };
    for (const Case& c : cases) {
        // The cases have no name of their own, and the pass phrase alone would be ambiguous
        // because "password" occurs several times.
        SCOPED_TRACE(std::string(c.passphrase) + "/" + c.salt);
        uint8_t out[32] = {};
        // The salt goes in with its size and without a terminator, as one extra NUL byte would
        // change the key.
        ASSERT_EQ(crypt_pbkdf2_sha1(c.passphrase, reinterpret_cast<const uint8_t*>(c.salt.data()),
                                    c.salt.size(), c.iterations, out, c.length),
                  0);
        EXPECT_EQ(to_hex(out, c.length), c.expected);
    }
}

// Keys and data are those of HMAC vectors; the label "prefix" is the same for all three cases.
TEST(CryptSha1Prf, Ieee80211Vectors) {
    struct Case {
        std::vector<uint8_t> key;
        std::vector<uint8_t> data;
        const char* expected;
    } cases[] = {
        {std::vector<uint8_t>(20, 0x0b), bytes_of("Hi There"),
         "bcd4c650b30b9684951829e0d75f9d54b862175ed9f00606e17d8da35402ffee"
         "75df78c3d31e0f889f012120c0862beb67753e7439ae242edb8373698356cf5a"},
        {bytes_of("Jefe"), bytes_of("what do ya want for nothing?"),
         "51f4de5b33f249adf81aeb713a3c20f4fe631446fabdfa58244759ae58ef9009"
         "a99abf4eac2ca5fa87e692c440eb40023e7babb206d61de7b92f41529092b8fc"},
        {std::vector<uint8_t>(20, 0xaa), std::vector<uint8_t>(50, 0xdd),
         "e1ac546ec4cb636f9976487be5c86be17a0252ca5d8d8df12cfb0473525249ce"
         "9dd8d177ead710bc9b590547239107aef7b4abd43d87f0a68f1cbd9e2b6f7607"},
    };
    for (const Case& c : cases) {
        // 64 bytes are not a multiple of the 20-byte SHA-1 output: three rounds give 60 bytes and
        // a fourth supplies the last 4.
        uint8_t out[64] = {};
        ASSERT_EQ(crypt_sha1_prf(c.key.data(), c.key.size(), "prefix", c.data.data(), c.data.size(),
                                 out, sizeof(out)),
                  0);
        EXPECT_EQ(to_hex(out, sizeof(out)), c.expected);
        // A shorter output is a prefix: 48 bytes take 8 of the third round.
        uint8_t short_out[48] = {};
        ASSERT_EQ(crypt_sha1_prf(c.key.data(), c.key.size(), "prefix", c.data.data(), c.data.size(),
                                 short_out, sizeof(short_out)),
                  0);
        // 48 bytes are 96 hex digits, so the first 96 digits of the long result are expected.
        EXPECT_EQ(to_hex(short_out, 48), std::string(c.expected, 96));
    }
}

// OpenSSL's own TLS1-PRF (label and seed go in as one seed).
std::vector<uint8_t> openssl_tls_prf(const char* digest, const std::vector<uint8_t>& secret,
                                     const std::string& label, const std::vector<uint8_t>& seed,
                                     size_t length) {
    // The null argument selects OpenSSL's default library context, not the separate one that
    // crypt_lib_context returns.
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "TLS1-PRF", nullptr);
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(kdf);
    // The parameter constructors take non-const pointers, hence the copies; they must live until
    // the derive call has read them.
    std::string label_copy = label;
    std::vector<uint8_t> secret_copy = secret, seed_copy = seed;
    // Repeated seed entries are joined in the order given, so the label has to stand before the
    // seed. The digest name selects the PRF: "MD5-SHA1" gives the combined one of TLS 1.0 and 1.1,
    // a single digest that of TLS 1.2.
    OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>(digest), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SECRET, secret_copy.data(),
                                          secret_copy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, label_copy.data(),
                                          label_copy.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SEED, seed_copy.data(), seed_copy.size()),
        OSSL_PARAM_construct_end()};
    std::vector<uint8_t> out(length);
    int result = EVP_KDF_derive(context, out.data(), out.size(), parameters);
    EVP_KDF_CTX_free(context);
    EVP_KDF_free(kdf);
    // Checked after both objects are freed. EXPECT does not leave the function, so a failed
    // derivation marks the test as failed and out is still returned.
    EXPECT_EQ(result, 1);
    return out;
}

// Compares two independent implementations, which allows many combinations of lengths without
// stored vectors.
TEST(CryptTlsPrf, AgreesWithOpenSslTls1Prf) {
    const std::vector<uint8_t> seed = hex("a0ba9f936cda311827a6f796ffd5198c"
                                          "c9a02a0a3f0b6b1e9c34e4d52bb2d2b2"
                                          "1f3a4c4d2e8f6b7a90c1d2e3f4051627");
    // All three lengths are even, which crypt_tls_prf_md5_sha1 needs to split the secret into
    // equal halves.
    for (size_t secret_length : {16, 48, 64}) {
        // Chosen around the output sizes of MD5 (16), SHA-1 (20) and SHA-256 (32): below a block,
        // exactly on its end, and one past it with 33. 104 ends inside a block for all three, as 6
        // * 16 + 8, 5 * 20 + 4 and 3 * 32 + 8.
        for (size_t length : {1, 12, 16, 20, 32, 33, 104, 128}) {
            SCOPED_TRACE(std::to_string(secret_length) + " " + std::to_string(length));
            std::vector<uint8_t> secret(secret_length);
            // Gives 1, 8, 15 and so on, wrapping at 256: index 37 gives 260, stored as 4. No byte
            // repeats within 64, so the two halves differ and swapping them would be noticed.
            for (size_t i = 0; i < secret_length; ++i)
                secret[i] = uint8_t(i * 7 + 1);
            std::vector<uint8_t> out(length);
            ASSERT_EQ(crypt_tls_prf_md5_sha1(secret.data(), secret.size(), "key expansion",
                                             seed.data(), seed.size(), out.data(), length),
                      0);
            EXPECT_EQ(out, openssl_tls_prf("MD5-SHA1", secret, "key expansion", seed, length));
            // Reuses out without clearing it; bytes left over from the first PRF would show up as
            // a mismatch below.
            ASSERT_EQ(crypt_tls12_prf_sha256(secret.data(), secret.size(), "master secret",
                                             seed.data(), seed.size(), out.data(), length),
                      0);
            EXPECT_EQ(out, openssl_tls_prf("SHA256", secret, "master secret", seed, length));
        }
    }
}

// 47 bytes cannot be split into equal halves, only into 23 and 24, and the function answers with
// -1.
TEST(CryptTlsPrf, OddSecretIsRefused) {
    uint8_t secret[47] = {};
    uint8_t out[16];
    // The first 4 bytes of the secret double as the seed, since their content plays no part in the
    // refusal.
    EXPECT_EQ(crypt_tls_prf_md5_sha1(secret, sizeof(secret), "x", secret, 4, out, 16), -1);
}

} // namespace

} // namespace crypto_digest_test
