/*
 * Computes the MS-CHAP and MS-CHAPv2 responses, keys and password-change blocks, and the MD5
 * response of CHAP. A password comes in as UTF-8, is converted to UCS-2 and hashed with MD4; the
 * rest of the MS-CHAP arithmetic starts from that hash. The functions that take a password are
 * wrappers that compute the hash, pass it to the variant taking a hash, and wipe it. No state is
 * kept between calls. Most outputs have a fixed length that is not passed in, so the caller must
 * provide the full size.
 */
#include "wifi/security/eap/mschap.h"

#include "wifi/crypto/crypto.h"
#include "wifi/helpers/os_services.h"

#include <cstring>

namespace {

// These texts are hash input and must match the other side byte for byte, so even a changed blank
// would make the results disagree.
constexpr uint8_t MAGIC1[] = "Magic server to client signing constant";
constexpr uint8_t MAGIC2[] = "Pad to make it do more than one iteration";
constexpr uint8_t MASTER_MAGIC[] = "This is the MPPE Master Key";
constexpr uint8_t SHS_PAD1[40] = {};
constexpr uint8_t SHS_PAD2[40] = {0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2,
                                  0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2,
                                  0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2,
                                  0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2, 0xf2};
// RFC 3079 3.4: the four magic constants of the asymmetric start keys.
constexpr uint8_t KEY_MAGIC2[] = "On the client side, this is the send key; on the server side, "
                                 "it is the receive key.";
constexpr uint8_t KEY_MAGIC3[] = "On the client side, this is the receive key; on the server "
                                 "side, it is the send key.";

// The magic constants without their terminators.
template <size_t N> constexpr size_t text_length(const uint8_t (&)[N]) {
    // The array size counts the terminating zero: the 27 characters of MASTER_MAGIC give N = 28.
    // Hashing that zero too would change the digest.
    return N - 1;
}

// A UCS-2 copy wiped when it goes.
struct Ucs2 {
    uint8_t bytes[2 * MSCHAP_MAX_PASSWORD_CHARS];
    size_t chars = 0;
    // Wiping in the destructor covers the early returns as well, and the full buffer is cleared
    // because a failed conversion can leave characters in it while chars is still 0.
    ~Ucs2() { os_wipe(bytes, sizeof(bytes)); }
};

} // namespace

// Writes each character low byte first. For example, C3 A9 gives 0x03 << 6 | 0x29 = 0xE9, stored
// as E9 00. An empty input succeeds with 0 characters. On failure chars is not set and out may
// hold the characters converted so far.
int mschap_utf8_to_ucs2(const uint8_t* utf8, size_t length, uint8_t* out, size_t out_size,
                        size_t* chars) {
    size_t i = 0, j = 0;
    while (i < length) {
        // Checked before each character: two bytes must be free, and the character limit holds
        // even when the caller's buffer is larger.
        if (j + 2 > out_size || j / 2 >= MSCHAP_MAX_PASSWORD_CHARS) return -1;
        uint8_t c = utf8[i++];
        uint16_t value;
        if (c < 0x80) {
            value = c;
        } else if ((c & 0xE0) == 0xC0) {
            if (i >= length) return -1;
            value = uint16_t((c & 0x1F) << 6 | (utf8[i++] & 0x3F));
        } else if ((c & 0xF0) == 0xE0) {
            // Both continuation bytes must be there before either is read. E2 82 AC gives 0x2000 |
            // 0x80 | 0x2C = 0x20AC.
            if (i + 1 >= length) return -1;
            value = uint16_t((c & 0x0F) << 12 | (utf8[i] & 0x3F) << 6 | (utf8[i + 1] & 0x3F));
            i += 2;
        } else {
            // A 4-byte sequence has no UCS-2 form: its low 16 bits would name another
            // character.
            return -1;
        }
        out[j++] = uint8_t(value);
        out[j++] = uint8_t(value >> 8);
    }
    *chars = j / 2;
    return 0;
}

// Condenses both 16-byte challenges and the user name into the 8-byte challenge that DES encrypts.
// The peer's challenge comes first here, while the response functions below take the
// authenticator's first, so check the order when calling.
int mschap_challenge_hash(const uint8_t* peer_challenge, const uint8_t* auth_challenge,
                          const uint8_t* username, size_t username_length, uint8_t* challenge) {
    const uint8_t* addresses[] = {peer_challenge, auth_challenge, username};
    const size_t lengths[] = {16, 16, username_length};
    uint8_t hash[CRYPT_SHA1_LENGTH];
    if (crypt_sha1_vec(3, addresses, lengths, hash) < 0) return -1;
    memcpy(challenge, hash, MSCHAP_CHALLENGE_LENGTH);
    return 0;
}

int mschap_nt_password_hash(const uint8_t* password, size_t length, uint8_t* hash) {
    Ucs2 ucs2;
    if (mschap_utf8_to_ucs2(password, length, ucs2.bytes, sizeof(ucs2.bytes), &ucs2.chars) < 0)
        return -1;
    const uint8_t* address = ucs2.bytes;
    // Only the converted characters are hashed, not the whole buffer; an empty password is hashed
    // as zero bytes.
    const size_t bytes = 2 * ucs2.chars;
    return crypt_md4_vec(1, &address, &bytes, hash);
}

int mschap_hash_nt_password_hash(const uint8_t* hash, uint8_t* hash_hash) {
    const size_t length = MSCHAP_HASH_LENGTH;
    return crypt_md4_vec(1, &hash, &length, hash_hash);
}

// The 16-byte hash is spread over three 7-byte DES keys: bytes 0 to 6, 7 to 13, and 14 to 15
// filled up with five zeros. Each encrypts the same 8-byte challenge, which makes 24 bytes of
// response.
int mschap_challenge_response(const uint8_t* challenge, const uint8_t* hash, uint8_t* response) {
    uint8_t last_key[7] = {hash[14], hash[15], 0, 0, 0, 0, 0};
    if (crypt_des_encrypt_block(challenge, hash, response) < 0 ||
        crypt_des_encrypt_block(challenge, hash + 7, response + 8) < 0 ||
        crypt_des_encrypt_block(challenge, last_key, response + 16) < 0)
        return -1;
    return 0;
}

int mschap_nt_response_pwhash(const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                              const uint8_t* username, size_t username_length,
                              const uint8_t* password_hash, uint8_t* response) {
    uint8_t challenge[MSCHAP_CHALLENGE_LENGTH];
    if (mschap_challenge_hash(peer_challenge, auth_challenge, username, username_length,
                              challenge) < 0)
        return -1;
    return mschap_challenge_response(challenge, password_hash, response);
}

int mschap_nt_response(const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                       const uint8_t* username, size_t username_length, const uint8_t* password,
                       size_t password_length, uint8_t* response) {
    uint8_t hash[MSCHAP_HASH_LENGTH];
    // The conditional skips the response when hashing failed, yet both outcomes reach the wipe
    // below. The other password wrappers have the same form.
    int result = mschap_nt_password_hash(password, password_length, hash) < 0
                     ? -1
                     : mschap_nt_response_pwhash(auth_challenge, peer_challenge, username,
                                                 username_length, hash, response);
    os_wipe(hash, sizeof(hash));
    return result;
}

// Gives the 20-byte value by which the server proves that it knows the password hash too. It is
// built from the hash of the hash, the peer's response and the challenge hash.
int mschap_authenticator_response_pwhash(const uint8_t* password_hash, const uint8_t* nt_response,
                                         const uint8_t* peer_challenge,
                                         const uint8_t* auth_challenge, const uint8_t* username,
                                         size_t username_length, uint8_t* response) {
    uint8_t hash_hash[MSCHAP_HASH_LENGTH], challenge[MSCHAP_CHALLENGE_LENGTH];
    if (mschap_hash_nt_password_hash(password_hash, hash_hash) < 0) return -1;
    const uint8_t* first[] = {hash_hash, nt_response, MAGIC1};
    const size_t first_lengths[] = {sizeof(hash_hash), MSCHAP_RESPONSE_LENGTH, text_length(MAGIC1)};
    int result = crypt_sha1_vec(3, first, first_lengths, response);
    // Wiped before the result is tested, so the failure path is covered too.
    os_wipe(hash_hash, sizeof(hash_hash));
    if (result < 0 || mschap_challenge_hash(peer_challenge, auth_challenge, username,
                                            username_length, challenge) < 0)
        return -1;
    // response holds the first digest and is both input and output of the second hash. This relies
    // on crypt_sha1_vec reading its inputs before it writes the digest.
    const uint8_t* second[] = {response, challenge, MAGIC2};
    const size_t second_lengths[] = {CRYPT_SHA1_LENGTH, sizeof(challenge), text_length(MAGIC2)};
    return crypt_sha1_vec(3, second, second_lengths, response);
}

int mschap_authenticator_response(const uint8_t* password, size_t password_length,
                                  const uint8_t* nt_response, const uint8_t* peer_challenge,
                                  const uint8_t* auth_challenge, const uint8_t* username,
                                  size_t username_length, uint8_t* response) {
    uint8_t hash[MSCHAP_HASH_LENGTH];
    int result = mschap_nt_password_hash(password, password_length, hash) < 0
                     ? -1
                     : mschap_authenticator_response_pwhash(hash, nt_response, peer_challenge,
                                                            auth_challenge, username,
                                                            username_length, response);
    os_wipe(hash, sizeof(hash));
    return result;
}

// The MS-CHAP version 1 form: the 8-byte challenge is encrypted as received, with no peer
// challenge or user name mixed in.
int mschap_nt_challenge_response(const uint8_t* challenge, const uint8_t* password,
                                 size_t password_length, uint8_t* response) {
    uint8_t hash[MSCHAP_HASH_LENGTH];
    int result = mschap_nt_password_hash(password, password_length, hash) < 0
                     ? -1
                     : mschap_challenge_response(challenge, hash, response);
    os_wipe(hash, sizeof(hash));
    return result;
}

// Expects the hash of the password hash, as mschap_hash_nt_password_hash gives it, not the
// password hash itself. The 20-byte digest is cut to the length of the master key.
int mschap_master_key(const uint8_t* password_hash_hash, const uint8_t* nt_response,
                      uint8_t* master_key) {
    const uint8_t* addresses[] = {password_hash_hash, nt_response, MASTER_MAGIC};
    const size_t lengths[] = {MSCHAP_HASH_LENGTH, MSCHAP_RESPONSE_LENGTH,
                              text_length(MASTER_MAGIC)};
    uint8_t hash[CRYPT_SHA1_LENGTH];
    if (crypt_sha1_vec(3, addresses, lengths, hash) < 0) return -1;
    memcpy(master_key, hash, MSCHAP_MASTER_KEY_LENGTH);
    os_wipe(hash, sizeof(hash));
    return 0;
}

int mschap_asymmetric_start_key(const uint8_t* master_key, uint8_t* session_key,
                                size_t session_key_length, bool is_send, bool is_server) {
    // The client's send key is the server's receive key.
    const bool magic2 = is_send != is_server;
    // Client sending and server receiving pick KEY_MAGIC2; client receiving and server sending
    // pick KEY_MAGIC3. Both ends of one direction thus derive the same key.
    const uint8_t* magic = magic2 ? KEY_MAGIC2 : KEY_MAGIC3;
    const size_t magic_length = magic2 ? text_length(KEY_MAGIC2) : text_length(KEY_MAGIC3);
    const uint8_t* addresses[] = {master_key, SHS_PAD1, magic, SHS_PAD2};
    const size_t lengths[] = {MSCHAP_MASTER_KEY_LENGTH, sizeof(SHS_PAD1), magic_length,
                              sizeof(SHS_PAD2)};
    uint8_t digest[CRYPT_SHA1_LENGTH];
    // The key is cut from one SHA-1 digest, so more than 20 bytes cannot be supplied; such a
    // request fails before session_key is touched.
    if (session_key_length > sizeof(digest) || crypt_sha1_vec(4, addresses, lengths, digest) < 0)
        return -1;
    memcpy(session_key, digest, session_key_length);
    os_wipe(digest, sizeof(digest));
    return 0;
}

// Lays out 512 bytes with the password at the end and random bytes before it, then its byte length
// in 4 little-endian bytes, and encrypts it all in place with RC4 under the password hash. An
// 8-character password takes 16 bytes at offset 496, and the length bytes are 10 00 00 00.
int mschap_encrypt_pw_block_pwhash(const uint8_t* password, size_t password_length,
                                   const uint8_t* password_hash, uint8_t* block) {
    Ucs2 ucs2;
    if (mschap_utf8_to_ucs2(password, password_length, ucs2.bytes, sizeof(ucs2.bytes),
                            &ucs2.chars) < 0)
        return -1;
    const size_t bytes = 2 * ucs2.chars;
    const size_t offset = 2 * MSCHAP_MAX_PASSWORD_CHARS - bytes;
    if (os_random_fill(block, offset) < 0) return -1;
    memcpy(block + offset, ucs2.bytes, bytes);
    block[512] = uint8_t(bytes);
    block[513] = uint8_t(bytes >> 8);
    // The length is at most 512, so two bytes hold it and the upper two stay zero.
    block[514] = 0;
    block[515] = 0;
    return crypt_rc4_skip(password_hash, MSCHAP_HASH_LENGTH, 0, block, MSCHAP_PW_BLOCK_LENGTH);
}

// The old password's hash is the key and the new password is the content, so a server that stores
// the old hash can recover the new password.
int mschap_new_password_encrypted(const uint8_t* new_password, size_t new_length,
                                  const uint8_t* old_password, size_t old_length, uint8_t* block) {
    uint8_t hash[MSCHAP_HASH_LENGTH];
    int result = mschap_nt_password_hash(old_password, old_length, hash) < 0
                     ? -1
                     : mschap_encrypt_pw_block_pwhash(new_password, new_length, hash, block);
    os_wipe(hash, sizeof(hash));
    return result;
}

// Encrypts the 16-byte hash as two DES blocks, with bytes 0 to 6 and 7 to 13 of block as the keys.
// The last two bytes of a 16-byte key hash are not used.
int mschap_hash_encrypted_with_block(const uint8_t* password_hash, const uint8_t* block,
                                     uint8_t* cypher) {
    if (crypt_des_encrypt_block(password_hash, block, cypher) < 0 ||
        crypt_des_encrypt_block(password_hash + 8, block + 7, cypher + 8) < 0)
        return -1;
    return 0;
}

int mschap_old_hash_encrypted_with_new(const uint8_t* new_password, size_t new_length,
                                       const uint8_t* old_password, size_t old_length,
                                       uint8_t* encrypted) {
    uint8_t old_hash[MSCHAP_HASH_LENGTH], new_hash[MSCHAP_HASH_LENGTH];
    // If the first hash fails the second is not computed, but both buffers are wiped either way.
    int result = mschap_nt_password_hash(old_password, old_length, old_hash) < 0 ||
                         mschap_nt_password_hash(new_password, new_length, new_hash) < 0
                     ? -1
                     : mschap_hash_encrypted_with_block(old_hash, new_hash, encrypted);
    os_wipe(old_hash, sizeof(old_hash));
    os_wipe(new_hash, sizeof(new_hash));
    return result;
}

// The order of identifier, secret and challenge is fixed by CHAP. The identifier is hashed as a
// single byte, and the response is the 16-byte MD5 digest.
int chap_md5(uint8_t identifier, const uint8_t* secret, size_t secret_length,
             const uint8_t* challenge, size_t challenge_length, uint8_t* response) {
    const uint8_t* addresses[] = {&identifier, secret, challenge};
    const size_t lengths[] = {1, secret_length, challenge_length};
    return crypt_md5_vec(3, addresses, lengths, response);
}
