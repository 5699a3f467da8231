// The certificate store's files in "/etc/certs": the device key and certificate, the
// pending request with its key, and the trusted CA certificates named by the hash of their
// subject name, as the TLS layer's verification looks them up. Also storing an uploaded
// certificate and importing a PKCS#12 file.
//
// Paths are device paths (mapped under the board root on the simulated board). Private keys
// are created readable by their owner only.
#pragma once

#include "core/data_block.h"
#include "net/tls/cert_store.h"

constexpr const char* CERT_DIRECTORY = "/etc/certs";
constexpr const char* CERT_KEY_FILE = "/etc/certs/cert_pkey.pem";    // index 0
constexpr const char* CERT_REQUEST_FILE = "/etc/certs/cert_req.pem"; // index 1
constexpr const char* CERT_SERVER_FILE = "/etc/certs/cert_srv.pem";  // index 2
constexpr const char* CERT_ROOT_FILE = "/etc/certs/cert_root.pem";   // index 3
constexpr const char* CERT_REQUEST_KEY_FILE = "/etc/certs/cert_rpriv.pem";
constexpr const char* CERT_PKCS12_UPLOAD = "/var/pkcs12_tmp";

enum CertFileIndex : int {
    CERT_INDEX_KEY = 0,
    CERT_INDEX_REQUEST = 1,
    CERT_INDEX_SERVER = 2,
    CERT_INDEX_ROOT = 3,
};

// The device path of a file index, or nullptr outside 0-3.
const char* cert_file_path(int index);

// Releases what the block held and reads up to 4096 bytes of the file into a new heap
// block. 1, or 0 when the file cannot be opened or read (the block is then empty).
int cert_file_read(int index, DataBlock* block);

// value when the file of the index cannot be opened, else 0.
int cert_file_absent(int index, int value);

// For the certificate at path (or the file of the index when path is nullptr): 1 when its
// issuer name differs from its subject name, 0 when they are equal (self-signed), -1 when
// it cannot be read.
int cert_file_check(int index, const char* path);

// Unlinks path, or the file of the index when path is nullptr: the unlink result. A path
// outside "/etc/certs" is refused (-1).
int cert_file_delete(int index, const char* path);

// Writes the object's PEM text up to and including its end marker: as the device
// certificate (index 2, mode 0600), or as a CA certificate (index 3) under
// "/etc/certs/%08x.0" of its subject-name hash, replacing one of the same hash; a
// self-signed CA also becomes "/etc/certs/cert_root.pem" (a symbolic link to it).
// 1 on success, 0 otherwise (no end marker, unreadable certificate, another index).
int cert_store(CertWork* object, int index);

// What cert_install_signed did with a certificate.
enum CertInstall : int {
    CERT_INSTALL_REFUSED = 0,     // unreadable, or for a key the device does not hold
    CERT_INSTALL_DEVICE_KEY = 1,  // it belongs to the device key: it is the new certificate
    CERT_INSTALL_REQUEST_KEY = 2, // it answers the pending request: its key is the device's
};

// Installs a signed certificate, the object's PEM text up to its end marker. A certificate
// for the key of the pending request (cert_rpriv.pem) makes that key the device key and
// itself the device certificate (both mode 0600), and the request with its key is removed;
// otherwise a certificate for the current device key becomes the device certificate. Any
// other certificate is refused and nothing changes. The TLS layer takes the new pair from
// its next connection on.
CertInstall cert_install_signed(const CertWork* object);

// Reads the request file into the object's PEM text buffer (at most 4095 bytes, so it
// stays terminated) and records its length. 1, or 0 without object or file.
int cert_request_load();

// Imports a PKCS#12 file (device path) with its password: its private key becomes the
// device key (mode 0600 from the start) and its certificate the device certificate; CA
// certificates in it are ignored. An RSA key (or certificate key) of more than
// CERT_RSA_BITS_MAX bits is refused. 1 on success, 0 otherwise.
constexpr int CERT_RSA_BITS_MAX = 4096;
int cert_pkcs12_import(const char* path, const char* password);
