// RC4, DES, AES key wrap, AES-128-CBC and Diffie-Hellman group 5 against published vectors.
#include "wifi/crypto/crypto.h"

#include "wifi/helpers/byte_buffer.h"
#include "wifi/testing/test_hex.h"

#include <gtest/gtest.h>
#include <openssl/err.h>

#include <cstring>

namespace crypto_cipher_test {

using wifi_test::hex;
using wifi_test::to_hex;

namespace {

// The data starts as 32 zero bytes, so XOR with the keystream leaves the keystream itself, which
// is compared directly. The rows overlap on purpose of the offsets: the last 16 bytes expected
// after skipping 240 are the first 16 expected after skipping 256, so a skip that is off by some
// bytes cannot satisfy both.
TEST(CryptRc4, Rfc6229AcrossTheSkip) {
    struct Case {
        const char* key;
        size_t skip;
        const char* keystream; // 32 bytes from the skip on
    } cases[] = {
        {"0102030405", 0, "b2396305f03dc027ccc3524a0a1118a86982944f18fc82d589c403a47a0d0919"},
        {"0102030405", 240, "28cb1132c96ce286421dcaadb8b69eae1cfcf62b03eddb641d77dfcf7f8d8c93"},
        {"0102030405", 256, "1cfcf62b03eddb641d77dfcf7f8d8c935f49b218ec83ce6ad6b6a70f36c560e6"},
        {"0102030405060708090a0b0c0d0e0f10", 256,
         "d39d566bc6bce3010768151549f3873fe609f0c1d7279cc6fbb0b40a863546ed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " skip " + std::to_string(c.skip));
        std::vector<uint8_t> key = hex(c.key);
        uint8_t data[32] = {};
        ASSERT_EQ(crypt_rc4_skip(key.data(), key.size(), c.skip, data, sizeof(data)), 0);
        EXPECT_EQ(to_hex(data, sizeof(data)), c.keystream);
        // Applying it again restores the data.
        ASSERT_EQ(crypt_rc4_skip(key.data(), key.size(), c.skip, data, sizeof(data)), 0);
        // RC4 XORs, so a second run with the same key and skip cancels the first; 64 hex zeros are
        // the 32 original zero bytes. This holds only because each call starts a fresh keystream.
        EXPECT_EQ(to_hex(data, sizeof(data)), std::string(64, '0'));
    }
}

// The third row shows the spreading of 7 bytes over 8. Key byte 0x12 gives 0x13 once the parity
// bit is set. Its low bit, 0, leads the next byte, followed by the high seven bits of 0x69, which
// gives 0x34 and then 0x35 with parity. The whole key becomes 13 35 57 79 9b bd df f1, differing
// from the usual form only in parity bits, which DES ignores.
TEST(CryptDes, KnownAnswers) {
    struct Case {
        const char* name;
        // Fourteen hex digits, 7 bytes. The 16-byte hash of the MS-CHAP rows splits into 7, 7 and
        // 2 bytes, so the third key is 89 ae filled up with five zero bytes.
        const char* key7;
        const char* clear;
        const char* expected;
    } cases[] = {
        // An all-zero key spreads to the DES key 01 01 01 01 01 01 01 01: NIST SP 800-17's
        // variable-plaintext known answers.
        {"zero key 1", "00000000000000", "8000000000000000", "95f8a5e5dd31d900"},
        {"zero key 2", "00000000000000", "4000000000000000", "dd7f121ca5015619"},
        // The DES key 13 34 57 79 9b bc df f1 without its parity bits.
        {"worked example", "12695bc9b7b7f8", "0123456789abcdef", "85e813540f0ab405"},
        // RFC 2759 section 9.2: ChallengeResponse over the password hash
        // 44ebba8d5312b8d611474411f56989ae in three 7-byte keys.
        {"ms-chap 1", "44ebba8d5312b8", "d02e4386bce91226", "82309ecd8d708b5e"},
        {"ms-chap 2", "d611474411f569", "d02e4386bce91226", "a08faa3981cd8354"},
        {"ms-chap 3", "89ae0000000000", "d02e4386bce91226", "4233114a3d85d6df"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> key = hex(c.key7), clear = hex(c.clear);
        uint8_t out[8] = {};
        ASSERT_EQ(crypt_des_encrypt_block(clear.data(), key.data(), out), 0);
        EXPECT_EQ(to_hex(out, 8), c.expected);
    }
}

TEST(CryptAesKeyWrap, Rfc3394Section4) {
    // One 32-byte KEK serves every row: a row with a shorter kek_length uses only its leading
    // bytes, and the length selects AES-128, AES-192 or AES-256. The data below is cut to a prefix
    // in the same way.
    const std::vector<uint8_t> kek = hex("000102030405060708090a0b0c0d0e0f"
                                         "101112131415161718191a1b1c1d1e1f");
    const std::vector<uint8_t> data = hex("00112233445566778899aabbccddeeff"
                                          "000102030405060708090a0b0c0d0e0f");
    struct Case {
        size_t kek_length;
        size_t data_length;
        const char* wrapped;
    } cases[] = {
        {16, 16, "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
        {24, 16, "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
        {32, 16, "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
        {24, 24, "031d33264e15d33268f24ec260743edce1c6c7ddee725a936ba814915c6762d2"},
        {32, 24, "a8f9bc1612c68b3ff6e6f4fbe30e71e4769c8b80a32cb8958cd5d17d6b254da1"},
        {32, 32,
         "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326"
         "cbc7f0e71a99f43bfb988b9b7a02dd21"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kek_length) + "/" + std::to_string(c.data_length));
        // The count is of 64-bit plaintext blocks, without the integrity block, for both wrapping
        // and unwrapping. With 16 data bytes n is 2 and the wrapped form has 24 bytes; with 32 it
        // is 4 and fills all 40 bytes of the buffer.
        size_t n = c.data_length / 8;
        uint8_t wrapped[40] = {};
        ASSERT_EQ(crypt_aes_key_wrap(kek.data(), c.kek_length, n, data.data(), wrapped), 0);
        EXPECT_EQ(to_hex(wrapped, c.data_length + 8), c.wrapped);
        uint8_t unwrapped[32] = {};
        ASSERT_EQ(crypt_aes_key_unwrap(kek.data(), c.kek_length, n, wrapped, unwrapped), 0);
        EXPECT_EQ(to_hex(unwrapped, c.data_length), to_hex(data.data(), c.data_length));
        // One changed bit fails the integrity check.
        wrapped[c.data_length + 7] ^= 0x01;
        // The flipped bit sits in the last wrapped byte, at index 23 for 16 data bytes. The output
        // is not compared after this, since a failed unwrap does not leave the plaintext there.
        EXPECT_EQ(crypt_aes_key_unwrap(kek.data(), c.kek_length, n, wrapped, unwrapped), -1);
        // The failure leaves no error behind for the thread's next OpenSSL caller.
        EXPECT_EQ(ERR_peek_error(), 0u);
    }
}

// KEK lengths 20 and 8 match no wrap cipher, and a single block is below the minimum of two. These
// checks come before a cipher context is created, so the buffers are not touched.
TEST(CryptAesKeyWrap, RefusesBadSizes) {
    uint8_t kek[32] = {}, in[40] = {}, out[40] = {};
    EXPECT_EQ(crypt_aes_key_wrap(kek, 20, 2, in, out), -1);
    EXPECT_EQ(crypt_aes_key_unwrap(kek, 8, 2, in, out), -1);
    EXPECT_EQ(crypt_aes_key_wrap(kek, 16, 1, in, out), -1);
}

TEST(CryptAes128Cbc, Sp80038aF21) {
    const std::vector<uint8_t> key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    const std::vector<uint8_t> iv = hex("000102030405060708090a0b0c0d0e0f");
    const char* plain = "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
                        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";
    const char* cipher = "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
                         "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7";
    std::vector<uint8_t> data = hex(plain);
    // Both directions work in place on the same vector, so the decryption takes the ciphertext
    // just produced. The IV is passed unchanged to both calls; the chaining over the four blocks
    // stays inside the call.
    ASSERT_EQ(crypt_aes128_cbc_encrypt(key.data(), iv.data(), data.data(), data.size()), 0);
    EXPECT_EQ(to_hex(data), cipher);
    ASSERT_EQ(crypt_aes128_cbc_decrypt(key.data(), iv.data(), data.data(), data.size()), 0);
    EXPECT_EQ(to_hex(data), plain);
    // Not a whole number of blocks.
    EXPECT_EQ(crypt_aes128_cbc_encrypt(key.data(), iv.data(), data.data(), 20), -1);
    // Lengths 20 and 17 lie within the 64-byte vector, so the refusal comes from the remainder
    // modulo 16 alone.
    EXPECT_EQ(crypt_aes128_cbc_decrypt(key.data(), iv.data(), data.data(), 17), -1);
}

TEST(CryptDh5, TwoKeyPairsAgree) {
    // a_public starts out holding a buffer to cover the rule that init frees an earlier public
    // value before storing the new one. The private pointers start as null because init clears
    // them without freeing.
    ByteBuffer *a_private = nullptr, *a_public = bytebuf_new(4);
    ByteBuffer *b_private = nullptr, *b_public = nullptr;
    CryptDhContext* a = crypt_dh5_init(&a_private, &a_public);
    CryptDhContext* b = crypt_dh5_init(&b_private, &b_public);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Natural length means a value can be shorter than 192 bytes, so only the upper bound, a
    // non-empty buffer and a non-zero first byte can be checked.
    for (const ByteBuffer* value : {a_private, a_public, b_private, b_public}) {
        ASSERT_NE(value, nullptr);
        EXPECT_LE(value->used, CRYPT_DH5_LENGTH);
        EXPECT_GT(value->used, 0u);
        EXPECT_NE(value->data[0], 0) << "values carry no leading zeros";
    }
    // Each side combines its own context with the other's public value. The private value passed
    // along is not used, as the context holds the key.
    ByteBuffer* a_secret = crypt_dh5_derive(a, b_public, a_private);
    ByteBuffer* b_secret = crypt_dh5_derive(b, a_public, b_private);
    ASSERT_NE(a_secret, nullptr);
    ASSERT_NE(b_secret, nullptr);
    EXPECT_LE(a_secret->used, CRYPT_DH5_LENGTH);
    EXPECT_EQ(to_hex(a_secret->data, a_secret->used), to_hex(b_secret->data, b_secret->used));

    // A left-padded public value is the same value.
    ByteBuffer* padded = bytebuf_left_pad(bytebuf_clone(b_public), CRYPT_DH5_LENGTH);
    // Padding is done on a clone, so b_public keeps its natural length. The secret must come out
    // identical because leading zeros do not change a big-endian number.
    ByteBuffer* again = crypt_dh5_derive(a, padded, a_private);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(to_hex(again->data, again->used), to_hex(a_secret->data, a_secret->used));

    // Values outside the group, and no context, give nothing.
    ByteBuffer* one = bytebuf_from_bytes("\x01", 1);
    // The value 1 is refused because every power of it is 1, which would make the secret the same
    // for any private key.
    EXPECT_EQ(crypt_dh5_derive(a, one, a_private), nullptr);
    EXPECT_EQ(crypt_dh5_derive(nullptr, b_public, a_private), nullptr);

    // Secrets and private values are wiped before their memory is released; the public values
    // below need only a plain free.
    for (ByteBuffer* buffer : {a_secret, b_secret, again, a_private, b_private})
        bytebuf_free_wiped(buffer);
    for (ByteBuffer* buffer : {a_public, b_public, padded, one})
        bytebuf_free(buffer);
    crypt_dh5_free(a);
    crypt_dh5_free(b);
    crypt_dh5_free(nullptr);
}

} // namespace

} // namespace crypto_cipher_test
