// RC4, DES, AES key wrap and AES-128-CBC of crypto.h.
#include "wifi/crypto/crypto.h"

#include "wifi/crypto/crypto_lib.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <climits>

namespace {

enum class Direction : int { Decrypt = 0, Encrypt = 1 };

// A context for the cipher with the key set and padding off; empty on failure. A key length
// of 0 keeps the cipher's own.
CipherContext keyed_context(CryptCipher which, const uint8_t* key, size_t key_length,
                            const uint8_t* iv, Direction direction) {
    const EVP_CIPHER* cipher = crypt_lib_cipher(which);
    if (!cipher || key_length > INT_MAX) return {};
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) return {};
    // Key wrap ciphers are refused by the EVP layer unless the caller says it means them.
    EVP_CIPHER_CTX_set_flags(context.get(), EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    if (!EVP_CipherInit_ex2(context.get(), cipher, nullptr, nullptr, int(direction), nullptr))
        return {};
    if (key_length && EVP_CIPHER_CTX_set_key_length(context.get(), int(key_length)) <= 0) return {};
    EVP_CIPHER_CTX_set_padding(context.get(), 0);
    if (!EVP_CipherInit_ex2(context.get(), nullptr, key, iv, int(direction), nullptr)) return {};
    return context;
}

// Runs the whole input through the context: the output must be exactly expected bytes, the
// final step adding none.
int run_exactly(EVP_CIPHER_CTX* context, uint8_t* out, const uint8_t* in, size_t length,
                size_t expected) {
    if (length > INT_MAX - 16) return -1;
    int produced = 0;
    if (!EVP_CipherUpdate(context, out, &produced, in, int(length))) return -1;
    if (size_t(produced) != expected) return -1;
    int final_length = 0;
    if (!EVP_CipherFinal_ex(context, out + produced, &final_length) || final_length != 0) return -1;
    return 0;
}

CryptCipher wrap_cipher_for(size_t kek_length, bool* known) {
    *known = true;
    switch (kek_length) {
    case 16:
        return CryptCipher::Aes128Wrap;
    case 24:
        return CryptCipher::Aes192Wrap;
    case 32:
        return CryptCipher::Aes256Wrap;
    default:
        *known = false;
        return CryptCipher::Aes128Wrap;
    }
}

int aes128_cbc(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length,
               Direction direction) {
    if (length % 16 != 0) return -1;
    CipherContext context = keyed_context(CryptCipher::Aes128Cbc, key, 0, iv, direction);
    if (!context) return -1;
    return run_exactly(context.get(), data, data, length, length);
}

} // namespace

namespace {

int crypt_rc4_skip_once(const uint8_t* key, size_t key_length, size_t skip, uint8_t* data,
                        size_t length) {
    if (key_length == 0 || length > INT_MAX) return -1;
    CipherContext context =
        keyed_context(CryptCipher::Rc4, key, key_length, nullptr, Direction::Encrypt);
    if (!context) return -1;
    uint8_t discard[16] = {};
    int produced = 0;
    int ok = 1;
    while (ok && skip > 0) {
        size_t step = std::min(skip, sizeof(discard));
        ok = EVP_CipherUpdate(context.get(), discard, &produced, discard, int(step));
        skip -= step;
    }
    OPENSSL_cleanse(discard, sizeof(discard));
    if (!ok) return -1;
    if (!EVP_CipherUpdate(context.get(), data, &produced, data, int(length)) ||
        size_t(produced) != length)
        return -1;
    return 0;
}

int crypt_des_encrypt_block_once(const uint8_t* clear, const uint8_t* key7, uint8_t* out) {
    // Key byte i gives its high 8 - i bits to DES key byte i and its low i + 1 bits to byte
    // i + 1; bit 0 of each DES key byte (parity, ignored by DES) is set.
    uint8_t key[8];
    uint8_t carry = 0;
    for (int i = 0; i < 7; ++i) {
        key[i] = uint8_t(carry | (key7[i] >> i) | 1);
        carry = uint8_t(key7[i] << (7 - i));
    }
    key[7] = uint8_t(carry | 1);
    CipherContext context = keyed_context(CryptCipher::DesEcb, key, 0, nullptr, Direction::Encrypt);
    OPENSSL_cleanse(key, sizeof(key));
    if (!context) return -1;
    return run_exactly(context.get(), out, clear, 8, 8);
}

int crypt_aes_key_wrap_once(const uint8_t* kek, size_t kek_length, size_t n, const uint8_t* plain,
                            uint8_t* out) {
    bool known = false;
    CryptCipher cipher = wrap_cipher_for(kek_length, &known);
    if (!known || n < 2 || n > (INT_MAX - 16) / 8) return -1;
    CipherContext context = keyed_context(cipher, kek, 0, nullptr, Direction::Encrypt);
    if (!context) return -1;
    return run_exactly(context.get(), out, plain, n * 8, (n + 1) * 8);
}

int crypt_aes_key_unwrap_once(const uint8_t* kek, size_t kek_length, size_t n,
                              const uint8_t* cipher, uint8_t* out) {
    bool known = false;
    CryptCipher which = wrap_cipher_for(kek_length, &known);
    if (!known || n < 2 || n > (INT_MAX - 16) / 8) return -1;
    CipherContext context = keyed_context(which, kek, 0, nullptr, Direction::Decrypt);
    if (!context) return -1;
    // A failed integrity check fails the update (OpenSSL clears the output then).
    return run_exactly(context.get(), out, cipher, (n + 1) * 8, n * 8);
}

} // namespace

int crypt_aes128_cbc_encrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length) {
    return crypt_lib_result(aes128_cbc(key, iv, data, length, Direction::Encrypt));
}

int crypt_aes128_cbc_decrypt(const uint8_t* key, const uint8_t* iv, uint8_t* data, size_t length) {
    return crypt_lib_result(aes128_cbc(key, iv, data, length, Direction::Decrypt));
}

int crypt_rc4_skip(const uint8_t* key, size_t key_length, size_t skip, uint8_t* data,
                   size_t length) {
    return crypt_lib_result(crypt_rc4_skip_once(key, key_length, skip, data, length));
}

int crypt_des_encrypt_block(const uint8_t* clear, const uint8_t* key7, uint8_t* out) {
    return crypt_lib_result(crypt_des_encrypt_block_once(clear, key7, out));
}

int crypt_aes_key_wrap(const uint8_t* kek, size_t kek_length, size_t n, const uint8_t* plain,
                       uint8_t* out) {
    return crypt_lib_result(crypt_aes_key_wrap_once(kek, kek_length, n, plain, out));
}

int crypt_aes_key_unwrap(const uint8_t* kek, size_t kek_length, size_t n, const uint8_t* cipher,
                         uint8_t* out) {
    return crypt_lib_result(crypt_aes_key_unwrap_once(kek, kek_length, n, cipher, out));
}
