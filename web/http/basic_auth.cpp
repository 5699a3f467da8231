#include "web/http/basic_auth.h"

#include "core/param_block.h"
#include "web/http/page_codecs.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

constexpr int DECODED_SIZE = 132;

// Both texts are hashed first, so neither their lengths nor the place of a first difference
// shows in the time the comparison takes.
bool same_secret(const char* given, const char* stored) {
    unsigned char a[EVP_MAX_MD_SIZE];
    unsigned char b[EVP_MAX_MD_SIZE];
    unsigned int a_length = 0;
    unsigned int b_length = 0;
    if (!EVP_Digest(given, strlen(given), a, &a_length, EVP_sha256(), nullptr) ||
        !EVP_Digest(stored, strlen(stored), b, &b_length, EVP_sha256(), nullptr) ||
        a_length != b_length)
        return false;
    return CRYPTO_memcmp(a, b, a_length) == 0;
}

} // namespace

int basic_auth_check(const char* credentials) {
    char decoded[DECODED_SIZE];
    base64_decode(credentials, decoded, sizeof decoded);
    const char* colon = strchr(decoded, ':');
    const char* password = colon ? colon + 1 : decoded;
    const char* stored = param_block.passwd ? param_block.passwd : "";
    int result = same_secret(password, stored) ? 1 : 0;
    OPENSSL_cleanse(decoded, sizeof decoded);
    return result;
}
