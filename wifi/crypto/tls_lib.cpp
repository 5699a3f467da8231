/*
 * Writes the running OpenSSL library's version text into the caller's buffer.
 */
#include "wifi/crypto/tls_lib.h"

#include <openssl/crypto.h>

#include <cstdio>

int tlslib_version_text(char* buffer, size_t size) {
    return snprintf(buffer, size, "%s", OpenSSL_version(OPENSSL_VERSION));
}
