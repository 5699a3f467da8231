/*
 * Keeps the device's keys, certificates and pending request as PEM files, and installs new ones
 * from uploaded text or a PKCS#12 file. Most writes go through cert_file_replace, which takes a
 * writer callback and swaps a finished temporary file into place; CA certificates instead go
 * through a temporary file that is parsed first, because their final name comes from their
 * subject. Installing a signed certificate matches it against the request's key and then the
 * device key before any file changes. Device paths are mapped through board::path just before use,
 * and OpenSSL's error queue is printed or cleared on the failure paths that expect errors.
 */
#include "net/tls/cert_files.h"

#include "board/board_path.h"
#include "core/unique_fd.h"
#include "net/tls/cert_internal.h"
#include "net/tls/tls_openssl.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr int FILE_READ_LIMIT = 4096;

// A view that owns nothing: the buffer it points into must outlive each write that uses it.
struct Text {
    const char* data;
    size_t length;
};

int write_text(BIO* bio, const void* object) {
    auto* text = static_cast<const Text*>(object);
    return BIO_write(bio, text->data, int(text->length)) == int(text->length) ? 1 : 0;
}

// Reads a PEM certificate; on a file that opens but does not parse, prints
// "Can't read certificate %s" with the error queue. nullptr when unreadable.
X509Ptr read_certificate(const std::string& file, const char* shown) {
    BioPtr bio(BIO_new_file(file.c_str(), "r"));
    if (!bio) {
        // The queue is kept per thread, so an entry left here would be printed with some later,
        // unrelated failure.
        ERR_clear_error();
        return nullptr;
    }
    X509Ptr certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) {
        fprintf(stderr, "Can't read certificate %s\n", shown);
        cert_print_errors();
    }
    return certificate;
}

// The PEM text of the object, from its start up to and including its end marker; false
// when the marker is missing.
bool pem_text(const CertWork* object, Text* text) {
    // strnlen keeps the search inside the buffer even without a terminator. A marker of 25
    // characters found at offset 1200 gives a length of 1225, so whatever follows the marker is
    // left out.
    const char* end =
        static_cast<const char*>(memmem(object->pem, strnlen(object->pem, sizeof object->pem),
                                        object->end_marker, strlen(object->end_marker)));
    if (!end) return false;
    *text = {object->pem, size_t(end - object->pem) + strlen(object->end_marker)};
    return true;
}

// A missing file and one that does not parse both give nullptr without a message, as callers treat
// either as having no such key.
EvpPkeyPtr read_private_key(const char* device_path) {
    BioPtr bio(BIO_new_file(board::path(device_path).c_str(), "r"));
    EvpPkeyPtr key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    ERR_clear_error();
    return key;
}

// Whether the certificate's public key is the key's (the library's mismatch report is not
// an error of the device).
bool belongs_to(X509* certificate, EVP_PKEY* key) {
    // A null key counts as no match, so callers can pass the result of a failed read directly.
    bool match = key && X509_check_private_key(certificate, key) == 1;
    ERR_clear_error();
    return match;
}

// Appends to bytes, which may hold a partial read when this returns false.
bool read_whole(const std::string& file, std::string* bytes) {
    UniqueFd fd(open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return false;
    char piece[1024];
    for (ssize_t count; (count = read(fd.get(), piece, sizeof piece)) != 0;) {
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return false;
        bytes->append(piece, size_t(count));
    }
    return true;
}

} // namespace

// The null cipher leaves the PEM unencrypted, so read_private_key can load it without a password.
int cert_write_private_key(BIO* bio, const void* key) {
    return PEM_write_bio_PrivateKey(bio, static_cast<EVP_PKEY*>(const_cast<void*>(key)), nullptr,
                                    nullptr, 0, nullptr, nullptr);
}

int cert_write_certificate(BIO* bio, const void* certificate) {
    return PEM_write_bio_X509(bio, static_cast<X509*>(const_cast<void*>(certificate)));
}

void cert_print_errors() {
    ERR_print_errors_fp(stderr);
}

// Returns 1 once the new file has taken the target's name. On a failure before that the target
// keeps its old content and the temporary file is removed, which cert_install_signed relies on
// when its first write fails.
int cert_file_replace(const char* device_path, mode_t mode, CertFileWriter writer,
                      const void* object) {
    std::string target = board::path(device_path);
    // The temporary file sits in the target's own directory because rename cannot cross file
    // systems. A target ending in "/etc/certs/cert_srv.pem" gives "/etc/certs/.new.XXXXXX" there.
    std::string temporary = target.substr(0, target.rfind('/') + 1) + ".new.XXXXXX";
    // mkstemp creates the file with mode 0600.
    UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
    if (!fd) {
        fprintf(stderr, "%s() mkstemp(\"%s\"): %m\n", "cert_file_replace", temporary.c_str());
        return 0;
    }
    bool written = false;
    {
        // BIO_NOCLOSE leaves the descriptor with fd, which still needs it for fchmod and fsync
        // after the BIO is gone.
        BioPtr bio(BIO_new_fd(fd.get(), BIO_NOCLOSE));
        written = bio && writer(bio.get(), object) == 1 && BIO_flush(bio.get()) == 1;
    }
    if (!written) cert_print_errors();
    // Set before the rename, so the file never appears under its final name with a different mode.
    if (written && mode != 0600 && fchmod(fd.get(), mode) != 0) written = false;
    // The data must reach the disk before the name changes, or a power cut could leave the target
    // name on an incomplete file.
    if (written && fsync(fd.get()) != 0) written = false;
    if (written && rename(temporary.c_str(), target.c_str()) != 0) {
        fprintf(stderr, "%s() rename(\"%s\"): %m\n", "cert_file_replace", target.c_str());
        written = false;
    }
    if (!written) unlink(temporary.c_str());
    return written ? 1 : 0;
}

const char* cert_file_path(int index) {
    switch (index) {
    case CERT_INDEX_KEY:
        return CERT_KEY_FILE;
    case CERT_INDEX_REQUEST:
        return CERT_REQUEST_FILE;
    case CERT_INDEX_SERVER:
        return CERT_SERVER_FILE;
    case CERT_INDEX_ROOT:
        return CERT_ROOT_FILE;
    default:
        return nullptr;
    }
}

// The block's old content is released first, so it is lost even when the index is invalid. A file
// longer than the limit is cut there and still gives 1.
int cert_file_read(int index, DataBlock* block) {
    data_block_release(block);
    *block = DataBlock{};
    const char* path = cert_file_path(index);
    if (!path) return 0;
    UniqueFd fd(open(board::path(path).c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd || !data_block_alloc(block, FILE_READ_LIMIT)) return 0;
    int32_t total = 0;
    while (total < FILE_READ_LIMIT) {
        ssize_t count = read(fd.get(), block->data + total, size_t(FILE_READ_LIMIT - total));
        // A signal can interrupt the read before any data arrives; the same read is then repeated.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            data_block_release(block);
            *block = DataBlock{};
            return 0;
        }
        if (count == 0) break;
        total += int32_t(count);
    }
    block->length = total;
    return 1;
}

// The caller picks the number that stands for absence: with value 1, a file that opens gives 0 and
// a missing one gives 1. An index without a file counts as absent.
int cert_file_absent(int index, int value) {
    const char* path = cert_file_path(index);
    if (!path) return value;
    UniqueFd fd(open(board::path(path).c_str(), O_RDONLY | O_CLOEXEC));
    return fd ? 0 : value;
}

// Compares the two names only; no signature is verified here.
int cert_file_check(int index, const char* path) {
    const char* device_path = path ? path : cert_file_path(index);
    if (!device_path) return -1;
    X509Ptr certificate = read_certificate(board::path(device_path), device_path);
    if (!certificate) return -1;
    return X509_NAME_cmp(X509_get_issuer_name(certificate.get()),
                         X509_get_subject_name(certificate.get())) != 0
               ? 1
               : 0;
}

int cert_file_delete(int index, const char* path) {
    const char* device_path = path ? path : cert_file_path(index);
    if (!device_path) return -1;
    // The name may come from a web form: only files directly inside the store go.
    constexpr std::string_view STORE_PREFIX = "/etc/certs/";
    std::string_view name(device_path);
    // "/etc/certs/ab.0" leaves "ab.0", which passes. "/etc/certs/../x" leaves "../x", refused for
    // its slash, and a path outside the store or the bare prefix leaves an empty name, also
    // refused.
    std::string_view file =
        name.starts_with(STORE_PREFIX) ? name.substr(STORE_PREFIX.size()) : std::string_view();
    if (file.empty() || file.find('/') != std::string_view::npos || file == "." || file == "..") {
        // Gives callers that report errno a reason, as a failed unlink would.
        errno = EINVAL;
        return -1;
    }
    // When the root entry is a symbolic link, only the link goes and the CA file it points to
    // stays.
    return unlink(board::path(device_path).c_str());
}

int cert_store(CertWork* object, int index) {
    if (!object || (index != CERT_INDEX_SERVER && index != CERT_INDEX_ROOT)) return 0;
    Text text{};
    if (!pem_text(object, &text)) return 0;
    if (index == CERT_INDEX_SERVER)
        return cert_file_replace(CERT_SERVER_FILE, 0600, write_text, &text);

    // A CA certificate: checked on a temporary file, then named by its subject hash.
    std::string directory = board::path(CERT_DIRECTORY);
    std::string temporary = directory + "/XXXXXX";
    {
        // The scope closes the descriptor before the file is opened again by name for parsing.
        UniqueFd fd(mkostemp(temporary.data(), O_CLOEXEC));
        if (!fd) {
            fprintf(stderr, "%s() mkstemp(\"%s\"): %m\n", "cert_store", temporary.c_str());
            return 0;
        }
        // mkostemp made the file 0600, so the mode is widened here for a public CA certificate.
        if (write(fd.get(), text.data, text.length) != ssize_t(text.length) ||
            fchmod(fd.get(), 0644) != 0) {
            unlink(temporary.c_str());
            return 0;
        }
    }
    X509Ptr certificate = read_certificate(temporary, temporary.c_str());
    if (!certificate) {
        unlink(temporary.c_str());
        return 0;
    }
    unsigned long subject_hash = X509_subject_name_hash(certificate.get());
    unsigned long issuer_hash = X509_issuer_name_hash(certificate.get());
    char name[16];
    // Eight hex digits, the suffix and the terminator take 11 of the 16 bytes: a hash of 0x1a2b3c
    // gives "001a2b3c.0". The suffix is fixed, so two CAs with the same subject hash share one
    // name and the later one replaces the earlier.
    snprintf(name, sizeof name, "%08lx.0", subject_hash);
    std::string file = directory + "/" + name;
    unlink(file.c_str());
    if (rename(temporary.c_str(), file.c_str()) != 0) {
        fprintf(stderr, "%s() rename(\"%s\"): %m\n", "cert_store", file.c_str());
        unlink(temporary.c_str());
        return 0;
    }
    // Equal name hashes are taken to mean self-signed, and such a CA becomes the root certificate.
    if (subject_hash == issuer_hash) {
        // Relative, so the link holds on the device and under a board root alike.
        std::string root = board::path(CERT_ROOT_FILE);
        // symlink fails when the name already exists, so the previous link has to go first.
        unlink(root.c_str());
        if (symlink(name, root.c_str()) != 0) {
            fprintf(stderr, "symlink(%s,%s): %m\n", name, root.c_str());
            return 0;
        }
    }
    return 1;
}

// The request's key is tried first, then the current device key. A certificate matching neither
// falls through to the final refusal with no file touched.
CertInstall cert_install_signed(const CertWork* object) {
    Text text{};
    if (!object || !pem_text(object, &text)) return CERT_INSTALL_REFUSED;
    BioPtr bio(BIO_new_mem_buf(text.data, int(text.length)));
    X509Ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!certificate) {
        fprintf(stderr, "Can't read certificate %s\n", "upload");
        cert_print_errors();
        return CERT_INSTALL_REFUSED;
    }
    // Everything is decided before a file changes.
    EvpPkeyPtr request_key;
    // The request's key counts only while the request file exists. Otherwise request_key stays
    // null, belongs_to gives false and the device key is tried.
    if (!cert_file_absent(CERT_INDEX_REQUEST, 1)) request_key = read_private_key(CERT_REQUEST_KEY_FILE);
    if (belongs_to(certificate.get(), request_key.get())) {
        // The request's key becomes the device key; the key it replaces is put back should
        // the certificate not be written, so that key and certificate always belong together.
        std::string key_file = board::path(CERT_KEY_FILE);
        std::string previous;
        // Read before the replacement below, since afterwards the old key exists only in this
        // string.
        bool had_previous = read_whole(key_file, &previous);
        if (!cert_file_replace(CERT_KEY_FILE, 0600, cert_write_private_key, request_key.get()))
            return CERT_INSTALL_REFUSED;
        if (!cert_file_replace(CERT_SERVER_FILE, 0600, write_text, &text)) {
            // Without an old key to restore, or when restoring it fails, the new key is deleted
            // rather than left beside a certificate it does not match.
            Text old{previous.data(), previous.size()};
            if (!had_previous || !cert_file_replace(CERT_KEY_FILE, 0600, write_text, &old))
                cert_file_delete(CERT_INDEX_KEY, nullptr);
            // The string holds private key text, and its destructor would free the memory without
            // wiping it.
            OPENSSL_cleanse(previous.data(), previous.size());
            return CERT_INSTALL_REFUSED;
        }
        OPENSSL_cleanse(previous.data(), previous.size());
        // Removed only once key and certificate are both in place, so a failed install can be
        // tried again with the same request. The index -1 in the next call is unused because a
        // path is given.
        cert_file_delete(CERT_INDEX_REQUEST, nullptr);
        cert_file_delete(-1, CERT_REQUEST_KEY_FILE);
        return CERT_INSTALL_REQUEST_KEY;
    }
    // The key is a temporary that lives until the end of the full condition, so the raw pointer
    // stays valid during the call.
    if (belongs_to(certificate.get(), read_private_key(CERT_KEY_FILE).get()))
        return cert_file_replace(CERT_SERVER_FILE, 0600, write_text, &text)
                   ? CERT_INSTALL_DEVICE_KEY
                   : CERT_INSTALL_REFUSED;
    return CERT_INSTALL_REFUSED;
}

int cert_request_load() {
    CertWork* object = cert_work();
    if (!object) return 0;
    // Must start out empty, because cert_file_read releases whatever the block holds.
    DataBlock block{};
    if (!cert_file_read(CERT_INDEX_REQUEST, &block)) return 0;
    // Cleared only after the read succeeded, so a missing request leaves the object's current text
    // alone.
    cert_buffer_clear(object);
    // One byte stays free for the terminator: with a 4096-byte buffer, a file of 4096 bytes is cut
    // to 4095.
    int length = block.length < CERT_PEM_BUFFER - 1 ? block.length : CERT_PEM_BUFFER - 1;
    memcpy(object->pem, block.data, size_t(length));
    object->text_length = length;
    data_block_release(&block);
    return 1;
}

// The file is opened, parsed and checked for key size before the first store file is written, so a
// wrong password or an oversized key changes nothing.
int cert_pkcs12_import(const char* path, const char* password) {
    // Loads the message texts, so errors printed below are readable and not just numbers.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    BioPtr bio(BIO_new_file(board::path(path).c_str(), "rb"));
    if (!bio) {
        ERR_clear_error();
        fprintf(stderr, "Error opening file %s\n", path);
        return 0;
    }
    Pkcs12Ptr pkcs12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!pkcs12) {
        fprintf(stderr, "Error reading PKCS#12 file\n");
        cert_print_errors();
        return 0;
    }
    EVP_PKEY* key_raw = nullptr;
    X509* certificate_raw = nullptr;
    // Must be null before the parse, which would otherwise take it for an existing stack to add
    // to.
    STACK_OF(X509)* authorities_raw = nullptr;
    if (!PKCS12_parse(pkcs12.get(), password, &key_raw, &certificate_raw, &authorities_raw)) {
        fprintf(stderr, "Error parsing PKCS#12 file\n");
        cert_print_errors();
        return 0;
    }
    // The parse hands over ownership of all three results. Wrapping them at once frees them on
    // each return below, including the CA certificates, which are held only for that.
    EvpPkeyPtr key(key_raw);
    X509Ptr certificate(certificate_raw);
    X509StackPtr authorities(authorities_raw);
    // Every handshake signs with the device key: a longer RSA key than the ones the device
    // makes itself slows each of them by an order of magnitude.
    const EVP_PKEY* public_key = certificate ? X509_get0_pubkey(certificate.get()) : nullptr;
    // Both keys are measured, and a missing one is skipped. An RSA key of 4096 bits passes and one
    // of 4097 is refused; other key types have no limit here.
    for (const EVP_PKEY* checked : {static_cast<const EVP_PKEY*>(key.get()), public_key}) {
        if (checked && EVP_PKEY_is_a(checked, "RSA") &&
            EVP_PKEY_get_bits(checked) > CERT_RSA_BITS_MAX) {
            fprintf(stderr, "Error: RSA key of %d bits, at most %d\n", EVP_PKEY_get_bits(checked),
                    CERT_RSA_BITS_MAX);
            return 0;
        }
    }
    // A file without a private key leaves the current device key as it is.
    if (key && !cert_file_replace(CERT_KEY_FILE, 0600, cert_write_private_key, key.get())) {
        fprintf(stderr, "Error opening file %s\n", CERT_KEY_FILE);
        return 0;
    }
    if (certificate &&
        !cert_file_replace(CERT_SERVER_FILE, 0644, cert_write_certificate, certificate.get())) {
        fprintf(stderr, "Error opening file %s\n", CERT_SERVER_FILE);
        return 0;
    }
    return 1;
}
