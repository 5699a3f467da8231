// The MS-CHAP functions against the samples of RFC 2759 (9.2) and RFC 3079 (3.5.3), CHAP
// against Python's hashlib, and the password-change blocks.
#include "wifi/security/eap/mschap.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/crypto_lib.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace mschap_test {

namespace {

using wifi_test::bytes_of;
using wifi_test::hex;
using wifi_test::to_hex;

// Runs the functions on fixed inputs and compares their output as hex text or raw bytes. The
// vectors below are shared: the first test takes the password through its hash, the hash of that
// hash, the NT response and the authenticator response, and the key test starts from the same
// chain's second hash and NT response. The password-change test has no fixed output to compare
// with, because the block holds random filler, so it decrypts the block and rebuilds the encrypted
// hash with the crypto library's own RC4 and DES.
const std::vector<uint8_t> USER = bytes_of("User");
const std::vector<uint8_t> PASSWORD = bytes_of("clientPass");
const std::vector<uint8_t> AUTH_CHALLENGE = hex("5B5D7C7D7B3F2F3E3C2C602132262628");
const std::vector<uint8_t> PEER_CHALLENGE = hex("21402324255E262A28295F2B3A337C7E");
const std::string NT_RESPONSE = "82309ecd8d708b5ea08faa3981cd83544233114a3d85d6df";

TEST(Mschap, Rfc2759Sample) {
    ASSERT_EQ(crypt_lib_start(), 0);
    uint8_t challenge[8], hash[16], hash_hash[16], response[24], auth[20];
    // The peer challenge comes first here, while mschap_nt_response takes the authenticator's
    // first. Both are plain byte pointers, so swapping them would compile and show up only as a
    // wrong result.
    ASSERT_EQ(mschap_challenge_hash(PEER_CHALLENGE.data(), AUTH_CHALLENGE.data(), USER.data(),
                                    USER.size(), challenge),
              0);
    EXPECT_EQ(to_hex(challenge, 8), "d02e4386bce91226");
    ASSERT_EQ(mschap_nt_password_hash(PASSWORD.data(), PASSWORD.size(), hash), 0);
    EXPECT_EQ(to_hex(hash, 16), "44ebba8d5312b8d611474411f56989ae");
    ASSERT_EQ(mschap_hash_nt_password_hash(hash, hash_hash), 0);
    EXPECT_EQ(to_hex(hash_hash, 16), "41c00c584bd2d91c4017a2a12fa59f3f");
    ASSERT_EQ(mschap_nt_response(AUTH_CHALLENGE.data(), PEER_CHALLENGE.data(), USER.data(),
                                 USER.size(), PASSWORD.data(), PASSWORD.size(), response),
              0);
    EXPECT_EQ(to_hex(response, 24), NT_RESPONSE);
    // The response just checked is an input here, so a wrong NT response would fail this check as
    // well.
    ASSERT_EQ(mschap_authenticator_response(PASSWORD.data(), PASSWORD.size(), response,
                                            PEER_CHALLENGE.data(), AUTH_CHALLENGE.data(),
                                            USER.data(), USER.size(), auth),
              0);
    // The function gives 20 raw bytes; the "S=" is put in front by the test, on both sides of the
    // comparison.
    EXPECT_EQ("S=" + to_hex(auth, 20), "S=407a5589115fd0d6209f510fe9c04566932cda56");
    // The same from the hash.
    uint8_t from_hash[24], auth_from_hash[20];
    // Uses the hash computed above in place of the password, so the two forms of each function
    // must agree byte for byte.
    ASSERT_EQ(mschap_nt_response_pwhash(AUTH_CHALLENGE.data(), PEER_CHALLENGE.data(), USER.data(),
                                        USER.size(), hash, from_hash),
              0);
    EXPECT_EQ(to_hex(from_hash, 24), NT_RESPONSE);
    ASSERT_EQ(mschap_authenticator_response_pwhash(hash, from_hash, PEER_CHALLENGE.data(),
                                                   AUTH_CHALLENGE.data(), USER.data(), USER.size(),
                                                   auth_from_hash),
              0);
    EXPECT_EQ(memcmp(auth, auth_from_hash, 20), 0);
}

TEST(Mschap, Rfc3079MasterAndStartKeys) {
    uint8_t master[16];
    // The first argument is the hash of the hash from the test above. The vectors returned by
    // hex() are temporaries, but they live until the whole expression ends, so their pointers stay
    // valid during the call.
    ASSERT_EQ(mschap_master_key(hex("416B25E11ADF55B5B394DD4D1ED3309F").data(),
                                hex(NT_RESPONSE).data(), master),
              0);
    EXPECT_EQ(to_hex(master, 16), "fdece3717a8c838cb388e527ae3cdd31");
    // The RFC's sample is the server's send key; the other key from Python's hashlib over
    // the RFC's construction.
    const struct {
        bool send;
        bool server;
        const char* key;
    } cases[] = {
        {true, true, "8b7cdc149b993a1ba118cb153f56dccb"},
        {false, false, "8b7cdc149b993a1ba118cb153f56dccb"},
        {false, true, "d5f0e9521e3ea9589645e86051c82226"},
        {true, false, "d5f0e9521e3ea9589645e86051c82226"},
    };
    // What one side sends the other receives, so the key depends on whether send and server are
    // equal: true/true and false/false share one key, and the two mixed rows share the other.
    for (const auto& c : cases) {
        uint8_t key[16];
        ASSERT_EQ(mschap_asymmetric_start_key(master, key, 16, c.send, c.server), 0);
        EXPECT_EQ(to_hex(key, 16), c.key) << "send " << c.send << " server " << c.server;
    }
    // The key is cut from a 20-byte SHA-1 digest, so 21 is the shortest length that must be
    // refused.
    uint8_t too_long[21];
    EXPECT_EQ(mschap_asymmetric_start_key(master, too_long, 21, true, false), -1);
}

TEST(Mschap, ChapMd5AgainstHashlib) {
    const struct {
        uint8_t id;
        const char* secret;
        const char* challenge;
        const char* response;
    } cases[] = {
        {7, "secret", "00112233445566778899aabbccddeeff", "15d471ccffce159a324f4f528adb36ef"},
    };
    for (const auto& c : cases) {
        // The secret is taken as the characters themselves, the challenge is decoded from hex: 32
        // digits become 16 bytes.
        std::vector<uint8_t> secret = bytes_of(c.secret), challenge = hex(c.challenge);
        uint8_t response[16];
        ASSERT_EQ(chap_md5(c.id, secret.data(), secret.size(), challenge.data(), challenge.size(),
                           response),
                  0);
        EXPECT_EQ(to_hex(response, 16), c.response);
    }
}

TEST(Mschap, Utf8ToUcs2) {
    const struct {
        const char* name;
        std::string utf8;
        int result;
        // Expected bytes, low byte first. For e2 82 ac the payload bits are 2, 2 and 2c, giving 2
        // << 12 | 2 << 6 | 2c = 20ac, stored as ac 20. A nullptr means that just the result code
        // is checked.
        const char* ucs2;
    } cases[] = {
        {"ASCII", "Ab", 0, "41006200"},
        {"two-byte sequence", "\xc3\xa4", 0, "e400"},
        {"three-byte sequence", "\xe2\x82\xac", 0, "ac20"},
        {"truncated two-byte", "a\xc3", -1, ""},
        {"truncated three-byte", "\xe2\x82", -1, ""},
        {"four-byte sequence", "\xf0\x9f\x98\x80", -1, ""},
        {"256 characters", std::string(256, 'x'), 0, nullptr},
        {"257 characters", std::string(257, 'x'), -1, ""},
    };
    for (const auto& c : cases) {
        // Room for exactly 256 characters of 2 bytes, so the 256-character row fills it and one
        // more would not fit.
        uint8_t out[512];
        size_t chars = 0;
        int result = mschap_utf8_to_ucs2(reinterpret_cast<const uint8_t*>(c.utf8.data()),
                                         c.utf8.size(), out, sizeof(out), &chars);
        EXPECT_EQ(result, c.result) << c.name;
        if (result == 0 && c.ucs2) {
            // The function counts characters, not bytes, hence the doubling.
            EXPECT_EQ(to_hex(out, 2 * chars), c.ucs2) << c.name;
        }
    }
    // A password over 256 characters has no NtPasswordHash.
    std::string long_password(257, 'p');
    uint8_t hash[16];
    EXPECT_EQ(mschap_nt_password_hash(reinterpret_cast<const uint8_t*>(long_password.data()),
                                      long_password.size(), hash),
              -1);
}

// The new-password block decrypts (RC4 under the old hash) to the UCS-2 password at its end
// and the byte count of it in bytes 512-515.
TEST(Mschap, NewPasswordBlockCarriesTheUcs2Length) {
    const struct {
        const char* name;
        std::string password;
        // The length after conversion. The second password has characters of 1, 2, 1 and 3 bytes
        // in UTF-8 but 2 bytes each in UCS-2, which gives 8; a length taken from the UTF-8 input
        // would not match.
        size_t ucs2_bytes;
    } cases[] = {
        {"ASCII", "newPass", 14},
        {"non-ASCII", "n\xc3\xa9u\xe2\x82\xac", 8}, // 4 characters, 6 UTF-8 bytes
    };
    for (const auto& c : cases) {
        uint8_t block[516], old_hash[16];
        ASSERT_EQ(mschap_new_password_encrypted(reinterpret_cast<const uint8_t*>(c.password.data()),
                                                c.password.size(), PASSWORD.data(), PASSWORD.size(),
                                                block),
                  0)
            << c.name;
        ASSERT_EQ(mschap_nt_password_hash(PASSWORD.data(), PASSWORD.size(), old_hash), 0);
        // RC4 is its own inverse, so running it again from the start of the key stream over all
        // 516 bytes restores the plain block in place.
        ASSERT_EQ(crypt_rc4_skip(old_hash, 16, 0, block, sizeof(block)), 0);
        EXPECT_EQ(block[512] | block[513] << 8 | block[514] << 16 | block[515] << 24,
                  int(c.ucs2_bytes))
            << c.name;
        uint8_t ucs2[512];
        size_t chars = 0;
        ASSERT_EQ(mschap_utf8_to_ucs2(reinterpret_cast<const uint8_t*>(c.password.data()),
                                      c.password.size(), ucs2, sizeof(ucs2), &chars),
                  0);
        // The password ends right before the length field: 14 bytes start at offset 498. What lies
        // in front is random and is not compared.
        EXPECT_EQ(memcmp(block + 512 - c.ucs2_bytes, ucs2, c.ucs2_bytes), 0) << c.name;
    }
    // The old hash encrypted with the new one is the DES of its halves under the new hash.
    const std::vector<uint8_t> fresh = bytes_of("newPass");
    uint8_t encrypted[16], old_hash[16], new_hash[16], expected[16];
    ASSERT_EQ(mschap_old_hash_encrypted_with_new(fresh.data(), fresh.size(), PASSWORD.data(),
                                                 PASSWORD.size(), encrypted),
              0);
    mschap_nt_password_hash(PASSWORD.data(), PASSWORD.size(), old_hash);
    mschap_nt_password_hash(fresh.data(), fresh.size(), new_hash);
    // A DES key is given as 7 bytes and a block is 8, so the data advances by 8 and the key by 7;
    // bytes 14 and 15 of the new hash are not used.
    crypt_des_encrypt_block(old_hash, new_hash, expected);
    crypt_des_encrypt_block(old_hash + 8, new_hash + 7, expected + 8);
    EXPECT_EQ(memcmp(encrypted, expected, 16), 0);
}

} // namespace

} // namespace mschap_test
