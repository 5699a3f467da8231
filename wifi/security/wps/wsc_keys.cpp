// The WPS keys, hashes, Encrypted Settings and integrity checks of wsc_keys.h.
#include "wifi/security/wps/wsc_keys.h"

#include "wifi/crypto/crypto.h"
#include "wifi/crypto/entropy.h"
#include "wifi/helpers/byte_buffer.h"
#include "wifi/helpers/os_services.h"
#include "wifi/security/wps/attr/wsc_build.h"
#include "wifi/security/wps/wsc_common.h"

#include <cstring>

namespace {

constexpr const char* KDF_LABEL = "Wi-Fi Easy and Secure Key Derivation";

// Most significant byte first, the order in which the KDF hashes its counter and bit count: 640
// becomes 00 00 02 80.
void write_be32(uint8_t* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// Zeroes a block of key material when it leaves scope.
template <size_t N> struct Secret {
    // Using this for local keys wipes them on every return path, early error returns included.
    uint8_t bytes[N] = {};
    ~Secret() { os_wipe(bytes, N); }
};

} // namespace

// Each HMAC round yields 32 bytes and the last is cut to fit: 640 bits are 80 bytes, taken as 32 +
// 32 + 16. The bit count itself is hashed, so asking for fewer bits gives a different key, not a
// prefix of the longer one.
int wsc_kdf(const uint8_t key[32], const char* label, uint8_t* out, size_t bits) {
    const size_t length = bits / 8;
    uint8_t counter[4], bit_count[4];
    write_be32(bit_count, uint32_t(bits));
    // The array keeps a pointer to counter, so rewriting counter in the loop changes the input of
    // the next round without rebuilding parts. strlen leaves the label's terminating zero out of
    // the hash.
    const uint8_t* parts[] = {counter, reinterpret_cast<const uint8_t*>(label), bit_count};
    const size_t lengths[] = {4, strlen(label), 4};
    Secret<CRYPT_SHA256_LENGTH> block;
    size_t done = 0;
    for (uint32_t i = 1; done < length; ++i) {
        write_be32(counter, i);
        if (crypt_hmac_sha256_vec(key, 32, 3, parts, lengths, block.bytes) < 0) {
            // Earlier rounds have already put key bytes into out; they are wiped so that a failure
            // leaves no partial key.
            os_wipe(out, done);
            return -1;
        }
        const size_t take = length - done < sizeof block.bytes ? length - done : sizeof block.bytes;
        memcpy(out + done, block.bytes, take);
        done += take;
    }
    return 0;
}

int wsc_session_keys(const uint8_t* secret, size_t secret_len, const uint8_t nonce_e[16],
                     const uint8_t mac_e[6], const uint8_t nonce_r[16],
                     uint8_t authkey[WSC_AUTHKEY_LEN], uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN],
                     uint8_t emsk[WSC_EMSK_LEN]) {
    // Must come before the copy: a longer secret would make the padding offset below wrap around.
    if (secret_len > WSC_PUBLIC_KEY_LEN) return -1;
    Secret<WSC_PUBLIC_KEY_LEN> padded;
    // The secret goes to the end of the zeroed block, so 3 bytes land at offsets 189 to 191. Both
    // sides must hash the same 192 bytes, whether or not their library drops leading zeros.
    memcpy(padded.bytes + WSC_PUBLIC_KEY_LEN - secret_len, secret, secret_len);
    Secret<CRYPT_SHA256_LENGTH> dhkey, kdk;
    Secret<WSC_AUTHKEY_LEN + WSC_KEYWRAPKEY_LEN + WSC_EMSK_LEN> keys;
    const uint8_t* padded_parts[] = {padded.bytes};
    const size_t padded_lengths[] = {WSC_PUBLIC_KEY_LEN};
    const uint8_t* kdk_parts[] = {nonce_e, mac_e, nonce_r};
    const size_t kdk_lengths[] = {WSC_NONCE_LEN, 6, WSC_NONCE_LEN};
    // Each step takes the previous one's output as its key or input, and || keeps them in this
    // order and stops at the first failure: SHA-256 of the secret, HMAC over the nonces and
    // address, then the KDF.
    if (crypt_sha256_vec(1, padded_parts, padded_lengths, dhkey.bytes) < 0 ||
        crypt_hmac_sha256_vec(dhkey.bytes, sizeof dhkey.bytes, 3, kdk_parts, kdk_lengths,
                              kdk.bytes) < 0 ||
        wsc_kdf(kdk.bytes, KDF_LABEL, keys.bytes, 8 * sizeof keys.bytes) < 0)
        return -1;
    // The 80 derived bytes are cut in a fixed order: 0 to 31 AuthKey, 32 to 47 KeyWrapKey, 48 to
    // 79 EMSK. The outputs are written only once all steps have succeeded.
    memcpy(authkey, keys.bytes, WSC_AUTHKEY_LEN);
    memcpy(keywrapkey, keys.bytes + WSC_AUTHKEY_LEN, WSC_KEYWRAPKEY_LEN);
    memcpy(emsk, keys.bytes + WSC_AUTHKEY_LEN + WSC_KEYWRAPKEY_LEN, WSC_EMSK_LEN);
    return 0;
}

// Calling this again replaces the earlier key pair, so keys derived later belong to the last
// public value sent.
int wsc_put_public_key(WscRun* run, ByteBuffer* msg) {
    crypt_dh5_free(run->dh_ctx);
    run->dh_ctx = nullptr;
    bytebuf_free_wiped(run->dh_privkey);
    run->dh_privkey = nullptr;
    ByteBuffer* pubkey = nullptr;
    run->dh_ctx = crypt_dh5_init(&run->dh_privkey, &pubkey);
    pubkey = bytebuf_left_pad(pubkey, WSC_PUBLIC_KEY_LEN);
    // The role decides which slot holds our own value; the other slot is the peer's, which
    // wsc_derive_keys reads. The slot is overwritten even on failure, so it does not keep a freed
    // pointer.
    ByteBuffer** own = run->registrar ? &run->dh_pubkey_r : &run->dh_pubkey_e;
    bytebuf_free(*own);
    *own = pubkey;
    if (!run->dh_ctx || !pubkey) return -1;
    return wsc_put_attr(msg, ATTR_PUBLIC_KEY, pubkey->data, pubkey->used);
}

// Needs wsc_put_public_key and the peer's public value first, and both nonces and the enrollee's
// address in the run. The private value serves once: a second call returns -1 until a new pair is
// made.
int wsc_derive_keys(WscRun* run) {
    const ByteBuffer* peer = run->registrar ? run->dh_pubkey_e : run->dh_pubkey_r;
    if (!run->dh_privkey || !peer) return -1;
    ByteBuffer* secret = crypt_dh5_derive(run->dh_ctx, peer, run->dh_privkey);
    crypt_dh5_free(run->dh_ctx);
    run->dh_ctx = nullptr;
    bytebuf_free_wiped(run->dh_privkey);
    run->dh_privkey = nullptr;
    if (!secret) return -1;
    const int result = wsc_session_keys(secret->data, secret->used, run->nonce_e, run->mac_addr_e,
                                        run->nonce_r, run->authkey, run->keywrapkey, run->emsk);
    bytebuf_free_wiped(secret);
    return result;
}

int wsc_psk_halves(const uint8_t authkey[WSC_AUTHKEY_LEN], const uint8_t* password, size_t length,
                   uint8_t psk1[WSC_PSK_LEN], uint8_t psk2[WSC_PSK_LEN]) {
    // The odd byte goes to the first half: 8 digits split 4 and 4, 7 split 4 and 3.
    const size_t first = (length + 1) / 2;
    Secret<CRYPT_SHA256_LENGTH> hash;
    if (crypt_hmac_sha256(authkey, WSC_AUTHKEY_LEN, password, first, hash.bytes) < 0) return -1;
    // Only the first 16 of the 32 hash bytes are kept. psk1 is already written if the second HMAC
    // fails, so neither output may be used after -1.
    memcpy(psk1, hash.bytes, WSC_PSK_LEN);
    if (crypt_hmac_sha256(authkey, WSC_AUTHKEY_LEN, password + first, length - first, hash.bytes) <
        0)
        return -1;
    memcpy(psk2, hash.bytes, WSC_PSK_LEN);
    return 0;
}

int wsc_derive_psk_halves(WscRun* run, const uint8_t* password, size_t length) {
    return wsc_psk_halves(run->authkey, password, length, run->psk1, run->psk2);
}

int wsc_commit_hash(const uint8_t authkey[WSC_AUTHKEY_LEN], const uint8_t snonce[WSC_SNONCE_LEN],
                    const uint8_t psk[WSC_PSK_LEN], const ByteBuffer* pk_e, const ByteBuffer* pk_r,
                    uint8_t hash[32]) {
    // The enrollee's value is hashed before the registrar's whatever our own role is, so both
    // sides reach the same hash. The lengths are the buffers' own, so the stored values must match
    // the bytes sent.
    if (!pk_e || !pk_r) return -1;
    const uint8_t* parts[] = {snonce, psk, pk_e->data, pk_r->data};
    const size_t lengths[] = {WSC_SNONCE_LEN, WSC_PSK_LEN, pk_e->used, pk_r->used};
    return crypt_hmac_sha256_vec(authkey, WSC_AUTHKEY_LEN, 4, parts, lengths, hash);
}

ByteBuffer* wsc_settings_encrypt(const uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN], const uint8_t iv[16],
                                 const uint8_t* plain, size_t length) {
    // The result is 1 to 16: a length of 17 gets 15 bytes, while 16 gets a whole extra block, so
    // there is always a pad byte to read back.
    const size_t pad = 16 - length % 16;
    ByteBuffer* value = bytebuf_new(16 + length + pad);
    if (!value) return nullptr;
    bytebuf_put(value, iv, 16);
    bytebuf_put(value, plain, length);
    memset(bytebuf_put_space(value, pad), int(pad), pad);
    // Encrypts in place behind the clear IV. Until this succeeds the buffer still holds plaintext,
    // hence the wiping free on failure.
    if (crypt_aes128_cbc_encrypt(keywrapkey, iv, value->data + 16, length + pad) < 0) {
        bytebuf_free_wiped(value);
        return nullptr;
    }
    return value;
}

ByteBuffer* wsc_settings_decrypt(const uint8_t keywrapkey[WSC_KEYWRAPKEY_LEN], const uint8_t* value,
                                 size_t length) {
    // 32 bytes are the IV and one cipher block, the least that can carry padding.
    if (!value || length < 32 || length % 16) return nullptr;
    ByteBuffer* plain = bytebuf_from_bytes(value + 16, length - 16);
    if (!plain) return nullptr;
    if (crypt_aes128_cbc_decrypt(keywrapkey, value, plain->data, plain->used) < 0) {
        bytebuf_free_wiped(plain);
        return nullptr;
    }
    const uint8_t pad = plain->data[plain->used - 1];
    // Testing the bound first keeps the loop inside the buffer: a last byte of 17 in a 16-byte
    // plaintext is refused before anything is compared.
    bool good = pad <= plain->used;
    for (size_t i = 0; good && i < pad; ++i)
        good = plain->data[plain->used - 1 - i] == pad;
    if (!good) {
        bytebuf_free_wiped(plain);
        return nullptr;
    }
    // The wipe locates the padding from the old length, so it has to come before used shrinks.
    os_wipe(plain->data + plain->used - pad, pad);
    plain->used -= pad;
    return plain;
}

ByteBuffer* wsc_decrypt_settings(const WscRun* run, const uint8_t* value, size_t length) {
    return wsc_settings_decrypt(run->keywrapkey, value, length);
}

// The caller keeps ownership of plain. Its Key Wrap Authenticator has to be appended before this
// call, since nothing can be added once it is encrypted.
int wsc_put_encr_settings(const WscRun* run, ByteBuffer* msg, const ByteBuffer* plain) {
    uint8_t iv[16];
    if (!plain || entropy_get_bytes(iv, sizeof iv) < 0) return -1;
    ByteBuffer* value = wsc_settings_encrypt(run->keywrapkey, iv, plain->data, plain->used);
    if (!value) return -1;
    const int result = wsc_put_attr(msg, ATTR_ENCR_SETTINGS, value->data, value->used);
    // Holds only the IV and ciphertext by now, so an ordinary free is enough.
    bytebuf_free(value);
    return result;
}

// Covers msg only as built so far, so this must be the last attribute added. last_msg must still
// be the message before this one.
int wsc_put_authenticator(const WscRun* run, ByteBuffer* msg) {
    if (!run->last_msg) return -1;
    const uint8_t* parts[] = {run->last_msg->data, msg->data};
    const size_t lengths[] = {run->last_msg->used, msg->used};
    uint8_t hash[CRYPT_SHA256_LENGTH];
    if (crypt_hmac_sha256_vec(run->authkey, WSC_AUTHKEY_LEN, 2, parts, lengths, hash) < 0)
        return -1;
    return wsc_put_attr(msg, ATTR_AUTHENTICATOR, hash, WSC_AUTHENTICATOR_LEN);
}

int wsc_check_authenticator(const WscRun* run, const uint8_t* authenticator,
                            const ByteBuffer* msg) {
    // 12 bytes are the attribute's 4-byte header and 8-byte value. The size test keeps the
    // subtraction below from wrapping.
    if (!authenticator || !run->last_msg || !msg || msg->used < 12) return -1;
    const uint8_t* parts[] = {run->last_msg->data, msg->data};
    const size_t lengths[] = {run->last_msg->used, msg->used - 12};
    uint8_t hash[CRYPT_SHA256_LENGTH];
    if (crypt_hmac_sha256_vec(run->authkey, WSC_AUTHKEY_LEN, 2, parts, lengths, hash) < 0)
        return -1;
    return os_compare_consttime(hash, authenticator, WSC_AUTHENTICATOR_LEN) ? -1 : 0;
}

// Hashes the plaintext alone, without last_msg, and appends to the same buffer, so all other
// settings must already be in it.
int wsc_put_key_wrap_auth(const WscRun* run, ByteBuffer* plain) {
    uint8_t hash[CRYPT_SHA256_LENGTH];
    if (crypt_hmac_sha256(run->authkey, WSC_AUTHKEY_LEN, plain->data, plain->used, hash) < 0)
        return -1;
    return wsc_put_attr(plain, ATTR_KEY_WRAP_AUTH, hash, WSC_KWA_LEN);
}

int wsc_check_key_wrap_auth(const WscRun* run, const ByteBuffer* plain, const uint8_t* kwa) {
    // Compares addresses, not contents: kwa must point into this very buffer, at its final 8
    // bytes. With 20 bytes of settings before it, the value starts at 24 and used is 32.
    if (!kwa || !plain || plain->used < 12 || kwa != plain->data + plain->used - WSC_KWA_LEN)
        return -1;
    uint8_t hash[CRYPT_SHA256_LENGTH];
    if (crypt_hmac_sha256(run->authkey, WSC_AUTHKEY_LEN, plain->data, plain->used - 12, hash) < 0)
        return -1;
    return os_compare_consttime(hash, kwa, WSC_KWA_LEN) ? -1 : 0;
}
