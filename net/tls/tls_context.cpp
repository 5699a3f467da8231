#include "net/tls/tls_context.h"

#include "board/board_path.h"
#include "net/tls/cert_files.h"
#include "net/tls/tls.h"
#include "net/tls/tls_openssl.h"

#include <sys/stat.h>

namespace {

// What tells one version of a file from the next: the store replaces a file by renaming a
// new one over it, and any other writer changes its size or times.
struct FileVersion {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};
};

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool operator==(const FileVersion& a, const FileVersion& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size &&
           same_time(a.modified, b.modified) && same_time(a.changed, b.changed);
}

bool version_of(const char* device_path, FileVersion* version) {
    struct stat status;
    if (stat(board::path(device_path).c_str(), &status) != 0) return false;
    *version = {status.st_dev, status.st_ino, status.st_size, status.st_mtim, status.st_ctim};
    return true;
}

// The shared context and the files it was made from. Kept until the process ends, past the
// library's own clean-up at exit, so it is never freed then.
struct ServerContext {
    SSL_CTX* context = nullptr;
    FileVersion key;
    FileVersion certificate;
} server;

// A session's context used to die with it, so no client could resume a session on a later
// connection: keep it so with the shared context. A ticket that a client still offers is
// ignored.
SSL_TICKET_RETURN refuse_ticket(SSL*, SSL_SESSION*, const unsigned char*, size_t,
                                SSL_TICKET_STATUS, void*) {
    return SSL_TICKET_RETURN_IGNORE_RENEW;
}

SslCtxPtr make_server_context() {
    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    if (!context) return nullptr;
    SSL_CTX* raw = context.get();
    SSL_CTX_set_options(raw, SSL_OP_ALL);
    // A certificate that does not match the key would otherwise be taken without it.
    if (!tls_load_device_identity(raw) || SSL_CTX_check_private_key(raw) != 1) return nullptr;
    SSL_CTX_clear_mode(raw, SSL_MODE_AUTO_RETRY);
    EnableHwEngineClientSSL(raw);
    SSL_CTX_set_mode(raw, SSL_MODE_ENABLE_PARTIAL_WRITE);
    SSL_CTX_set_mode(raw, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_CTX_set_session_cache_mode(raw, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL_STORE);
    SSL_CTX_set_session_ticket_cb(raw, nullptr, refuse_ticket, nullptr);
    // No session can be resumed, so no TLS 1.3 ticket is offered. Sent unasked after the
    // handshake, tickets also make CUPS clients with a receive time-out give up on their
    // answer, and a client that only sends (an FTP upload) never reads them: closing with
    // them unread, it resets the connection, which throws away data not yet read here.
    SSL_CTX_set_num_tickets(raw, 0);
    return context;
}

} // namespace

bool tls_load_device_identity(SSL_CTX* context) {
    return SSL_CTX_use_PrivateKey_file(context, board::path(CERT_KEY_FILE).c_str(),
                                       SSL_FILETYPE_PEM) == 1 &&
           SSL_CTX_use_certificate_file(context, board::path(CERT_SERVER_FILE).c_str(),
                                        SSL_FILETYPE_PEM) == 1;
}

SSL_CTX* tls_server_context() {
    // The versions are taken before the files are read: a file replaced in between is
    // seen as new by the next connection.
    FileVersion key;
    FileVersion certificate;
    bool versioned = version_of(CERT_KEY_FILE, &key) && version_of(CERT_SERVER_FILE, &certificate);
    bool current = versioned && server.context && key == server.key &&
                   certificate == server.certificate;
    if (!current) {
        SSL_CTX_free(server.context); // sessions that use it hold references of their own
        server = {};
        SslCtxPtr context = make_server_context();
        if (!context) return nullptr;
        if (!versioned) return context.release(); // a file that went in between: not kept
        server = {context.release(), key, certificate};
    }
    SSL_CTX_up_ref(server.context);
    return server.context;
}
