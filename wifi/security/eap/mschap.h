// The MS-CHAP computations of RFC 2759 and RFC 3079 (MS-CHAPv2 responses, authenticator
// responses, MPPE keys and the password-change blocks) and the CHAP response of RFC 1994,
// shared by EAP-MSCHAPv2, LEAP and the tunnelled methods. All return 0, or -1 when a crypto
// operation fails or the input cannot be used, unless said otherwise.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t MSCHAP_CHALLENGE_LENGTH = 8;
constexpr size_t MSCHAP_HASH_LENGTH = 16;
constexpr size_t MSCHAP_RESPONSE_LENGTH = 24;
constexpr size_t MSCHAP_AUTH_RESPONSE_LENGTH = 20;
constexpr size_t MSCHAP_MASTER_KEY_LENGTH = 16;
constexpr size_t MSCHAP_PW_BLOCK_LENGTH = 516;
constexpr size_t MSCHAP_MAX_PASSWORD_CHARS = 256;

// The UCS-2 little-endian copy of a UTF-8 text of 1-, 2- and 3-byte sequences (a 3-byte
// sequence gives its low 16 bits) into out (room for 256 characters, 512 bytes); the
// character count in *chars. -1 for a truncated or 4-byte sequence, or more than 256
// characters.
int mschap_utf8_to_ucs2(const uint8_t* utf8, size_t length, uint8_t* out, size_t out_size,
                        size_t* chars);

// ChallengeHash: the first 8 bytes of SHA-1(peer challenge, authenticator challenge, user).
int mschap_challenge_hash(const uint8_t* peer_challenge, const uint8_t* auth_challenge,
                          const uint8_t* username, size_t username_length, uint8_t* challenge);

// NtPasswordHash: MD4 of the UCS-2 password.
int mschap_nt_password_hash(const uint8_t* password, size_t length, uint8_t* hash);

// HashNtPasswordHash: MD4 of a 16-byte hash.
int mschap_hash_nt_password_hash(const uint8_t* hash, uint8_t* hash_hash);

// ChallengeResponse: DES of the 8-byte challenge under the hash's bytes 0-6, 7-13 and 14-15
// with five zero bytes; 24 bytes.
int mschap_challenge_response(const uint8_t* challenge, const uint8_t* hash, uint8_t* response);

// GenerateNTResponse from a password, or from its hash.
int mschap_nt_response(const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                       const uint8_t* username, size_t username_length, const uint8_t* password,
                       size_t password_length, uint8_t* response);
int mschap_nt_response_pwhash(const uint8_t* auth_challenge, const uint8_t* peer_challenge,
                              const uint8_t* username, size_t username_length,
                              const uint8_t* password_hash, uint8_t* response);

// GenerateAuthenticatorResponse (20 bytes) from a password, or from its hash.
int mschap_authenticator_response(const uint8_t* password, size_t password_length,
                                  const uint8_t* nt_response, const uint8_t* peer_challenge,
                                  const uint8_t* auth_challenge, const uint8_t* username,
                                  size_t username_length, uint8_t* response);
int mschap_authenticator_response_pwhash(const uint8_t* password_hash, const uint8_t* nt_response,
                                         const uint8_t* peer_challenge,
                                         const uint8_t* auth_challenge, const uint8_t* username,
                                         size_t username_length, uint8_t* response);

// The MS-CHAP version 1 NT response: ChallengeResponse of an 8-byte challenge under
// NtPasswordHash.
int mschap_nt_challenge_response(const uint8_t* challenge, const uint8_t* password,
                                 size_t password_length, uint8_t* response);

// GetMasterKey: 16 bytes of SHA-1(HashNtPasswordHash, NT response, magic).
int mschap_master_key(const uint8_t* password_hash_hash, const uint8_t* nt_response,
                      uint8_t* master_key);

// GetAsymmetricStartKey of RFC 3079: the send or receive key of the client or the server, at
// most 20 bytes.
int mschap_asymmetric_start_key(const uint8_t* master_key, uint8_t* session_key,
                                size_t session_key_length, bool is_send, bool is_server);

// EncryptPwBlockWithPasswordHash: the 516-byte block with the UCS-2 new password at its end
// after random filler, its byte length little-endian in bytes 512-515, RC4 under the hash.
int mschap_encrypt_pw_block_pwhash(const uint8_t* password, size_t password_length,
                                   const uint8_t* password_hash, uint8_t* block);

// NewPasswordEncryptedWithOldNtPasswordHash.
int mschap_new_password_encrypted(const uint8_t* new_password, size_t new_length,
                                  const uint8_t* old_password, size_t old_length, uint8_t* block);

// NtPasswordHashEncryptedWithBlock: DES of the hash's halves under block bytes 0-6 and 7-13.
int mschap_hash_encrypted_with_block(const uint8_t* password_hash, const uint8_t* block,
                                     uint8_t* cypher);

// OldNtPasswordHashEncryptedWithNewNtPasswordHash.
int mschap_old_hash_encrypted_with_new(const uint8_t* new_password, size_t new_length,
                                       const uint8_t* old_password, size_t old_length,
                                       uint8_t* encrypted);

// The CHAP response of RFC 1994: MD5(identifier, secret, challenge); 16 bytes.
int chap_md5(uint8_t identifier, const uint8_t* secret, size_t secret_length,
             const uint8_t* challenge, size_t challenge_length, uint8_t* response);
