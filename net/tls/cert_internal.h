// What the parts of the certificate store share among themselves: the fields a validated
// generation works from, the generation state, and replacing a file in "/etc/certs".
#pragma once

#include "net/tls/cert_store.h"

#include <openssl/bio.h>
#include <sys/types.h>

#include <string>

// The fields of a validated generation, copied out of the work object when it was
// validated: a page that loads or edits the object afterwards changes nothing of it.
struct CertGenFields {
    std::string values[CERT_SLOTS];
    int key_bits = 2048;
    bool request_mode = false;
};
CertGenFields& cert_gen_fields();
void cert_gen_state_set(int state);

// Writes a new file through writer into a temporary file beside the target, created with
// mode 0600 (so a private key is never readable by others, not even for a moment), gives it
// mode, and renames it over the target. The path is a device path. 1 on success; on failure
// the target is unchanged and the message names the failing call.
using CertFileWriter = int (*)(BIO* bio, const void* object);
int cert_file_replace(const char* device_path, mode_t mode, CertFileWriter writer,
                      const void* object);

// Writers for cert_file_replace: an EVP_PKEY unencrypted, an X509 certificate, in PEM.
int cert_write_private_key(BIO* bio, const void* key);
int cert_write_certificate(BIO* bio, const void* certificate);

// Prints the library's error queue on standard error (and so empties it).
void cert_print_errors();

// Stores a fingerprint as uppercase "XX:XX:..." hex in a slot; 1, or 0 when refused.
int cert_set_fingerprint(CertWork* object, int slot, const uint8_t* bytes, int count);
