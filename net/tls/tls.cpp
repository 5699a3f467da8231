/*
 * Runs TLS over a connected socket while other tasks keep running. Accept and connect each build a
 * session and drive the shared handshake loop against a deadline; reads and writes then use the
 * session until tls_free ends it. When the library can't go on, its error code names the direction
 * to wait for, the task waits for the descriptor, and the same library call is repeated.
 * SSL_get_error also looks at the thread's error queue, which all sessions share, so the queue is
 * cleared before each handshake step, read and write.
 */
#include "net/tls/tls.h"

#include "board/board_path.h"
#include "core/task.h"
#include "core/ticks.h"
#include "net/socket/sock_addr.h"
#include "net/tls/cert_files.h"
#include "net/tls/tls_context.h"
#include "net/tls/tls_openssl.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>

struct TlsSession {
    // Members are destroyed in reverse order, so the connection goes before the context it was
    // made from.
    SslCtxPtr context;
    SslPtr ssl;
};

namespace {

constexpr const char* ENGINE_ID = "devcrypto";
constexpr const char* CLIENT_CIPHERS = "DEFAULT:!3DES:!DES";
constexpr int READ_CHUNK = 2048;
constexpr int OUTSIDE_TASK_POLL_MS = 10;

// What a wait for the descriptor ended with.
enum class Waited { Ready, Timeout, Closed, Error, Woken };

Waited waited_from(uint32_t fired) {
    // Ready needs the socket bit alone. If a timeout or another bit of the wait set came with it,
    // the tests below decide, with an error before a close and a close before a timeout.
    if ((fired & (EV_SOCKET_WAIT | EV_TIMEOUT)) == EV_SOCKET) return Waited::Ready;
    if (fired & 0x200) return Waited::Error;
    if (fired & 0x400) return Waited::Closed;
    if (fired & EV_TIMEOUT) return Waited::Timeout;
    // Also the result when no bit fired at all.
    return Waited::Woken;
}

WaitFor direction_for(int ssl_error) {
    // The direction follows the library's request, not the call: a read may have to send a
    // protocol record first, and a write may have to receive one.
    return ssl_error == SSL_ERROR_WANT_WRITE ? WaitFor::Writable : WaitFor::Readable;
}

// A handshake waits for the descriptor in the direction the library asked for: inside a
// task through the connection manager, outside one (tools, tests) with a short poll(), so
// it still ends by its deadline.
uint32_t handshake_wait(int fd, int ssl_error, int32_t timeout) {
    WaitFor direction = direction_for(ssl_error);
    if (task_current() >= 0) return sock_wait(fd, direction, EV_SOCKET_WAIT, timeout);
    pollfd entry{fd, short(direction == WaitFor::Writable ? POLLOUT : POLLIN), 0};
    poll(&entry, 1, OUTSIDE_TASK_POLL_MS);
    // The result of poll() doesn't matter: reporting ready makes the handshake loop try its step
    // again, and the deadline check there ends it.
    return EV_SOCKET;
}

bool wants_io(int ssl_error) {
    return ssl_error == SSL_ERROR_WANT_READ || ssl_error == SSL_ERROR_WANT_WRITE;
}

// Ticks left until the handshake deadline; at least 1 while time remains, 0 after.
int32_t ticks_left(Tick deadline) {
    // The unsigned difference stays right when the counter wraps: a deadline of 0x10 seen at
    // 0xfffffff0 gives 0x20, so 32 ticks are left. A deadline that has passed turns negative and
    // becomes 0.
    int32_t left = int32_t(uint32_t(deadline) - uint32_t(ticks_now()));
    return left > 0 ? left : 0;
}

// The name the server's certificate must carry: an IP literal as an address, else a DNS
// name, which also goes out as the server name indication.
bool set_peer_name(SSL* ssl, const NetSocket* socket, const char* host) {
    X509_VERIFY_PARAM* parameters = SSL_get0_param(ssl);
    // A wildcard must fill a whole label: "*.example.com" can match, "p*.example.com" can't.
    X509_VERIFY_PARAM_set_hostflags(parameters, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (host && *host) {
        // Sized for IPv6, so the 4 bytes of an IPv4 address fit too. Only the success of the parse
        // counts; the bytes aren't used.
        unsigned char address[sizeof(in6_addr)];
        // An address is checked against the certificate's IP entries and sends no server name
        // indication, which carries DNS names only.
        if (inet_pton(AF_INET, host, address) == 1 || inet_pton(AF_INET6, host, address) == 1)
            return X509_VERIFY_PARAM_set1_ip_asc(parameters, host) == 1;
        return SSL_set1_host(ssl, host) == 1 && SSL_set_tlsext_host_name(ssl, host) == 1;
    }
    // Without a host name the certificate must carry the address the socket is connected to.
    char text[INET6_ADDRSTRLEN] = {};
    const SockAddr& remote = socket->remote;
    if (remote.sa.sa_family == AF_INET) {
        inet_ntop(AF_INET, &remote.in.sin_addr, text, sizeof text);
    } else if (remote.sa.sa_family == AF_INET6) {
        uint32_t ipv4;
        // An IPv6 address that embeds an IPv4 one is checked in its IPv4 form.
        if (ipv6_embedded_ipv4(remote.in6.sin6_addr, &ipv4))
            inet_ntop(AF_INET, &ipv4, text, sizeof text);
        else
            inet_ntop(AF_INET6, &remote.in6.sin6_addr, text, sizeof text);
    }
    // Another address family leaves the text empty. That counts as a failure, so no connection is
    // made without a name to check.
    return *text && X509_VERIFY_PARAM_set1_ip_asc(parameters, text) == 1;
}

// The handshake loop shared by both sides: true once the library reports it complete.
// Other tasks run while the library waits for the socket.
bool handshake(SSL* ssl, int fd, int (*step)(SSL*), Tick deadline) {
    for (;;) {
        ERR_clear_error();
        int result = step(ssl);
        if (result == 1) return true;
        int error = SSL_get_error(ssl, result);
        if (!wants_io(error)) return false;
        // Computed anew in each round, so a peer that sends its handshake in small pieces can't
        // stretch the total time.
        int32_t left = ticks_left(deadline);
        if (left == 0) return false;
        // A timeout, a close, an error or any other wake ends the handshake; only a ready socket
        // leads to another step.
        if (waited_from(handshake_wait(fd, error, left)) != Waited::Ready) return false;
    }
}

// The result of a transfer that the library refused for a reason other than waiting.
int transfer_failure(SSL* ssl, int result) {
    // The queue is only peeked at here, so the entries are still there for the checks below; the
    // caller clears them.
    int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_ZERO_RETURN) return IO_CLOSED;
    // A peer that closes without a close-notify: the library reports an unexpected end.
    if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0 && result == 0) return IO_CLOSED;
    // The same missing close-notify can also arrive as a protocol error with this reason.
    if (error == SSL_ERROR_SSL &&
        ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING)
        return IO_CLOSED;
    return IO_ERROR;
}

} // namespace

void tls_init() {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    OPENSSL_init_ssl(0, nullptr);
    RAND_poll();
    InitHwEngineServerSSL();
}

void InitHwEngineServerSSL() {
    // The engine has to be loaded before ENGINE_by_id can find it.
    OPENSSL_init_crypto(OPENSSL_INIT_ENGINE_CRYPTODEV, nullptr);
    ENGINE* engine = ENGINE_by_id(ENGINE_ID);
    // A missing engine isn't fatal: the library goes on with its software implementations.
    if (!engine) {
        ERR_clear_error();
        fprintf(stderr, "%s() can not find engine Id: %s\n", "InitHwEngineServerSSL", ENGINE_ID);
        return;
    }
    if (ENGINE_init(engine)) {
        ENGINE_register_complete(engine);
        // The engine takes over all it offers except random numbers, which stay with the library's
        // own generator.
        if (!ENGINE_set_default(engine, ENGINE_METHOD_ALL & ~ENGINE_METHOD_RAND))
            fprintf(stderr, "%s() can not activate engine: %s\n", "InitHwEngineServerSSL",
                    ENGINE_ID);
        // Gives back the reference from ENGINE_init, as ENGINE_free below does for ENGINE_by_id;
        // the engine's registrations hold their own.
        ENGINE_finish(engine);
    } else {
        fprintf(stderr, "%s() can not activate engine: %s\n", "InitHwEngineServerSSL", ENGINE_ID);
    }
    ENGINE_free(engine);
    ERR_clear_error();
}

void EnableHwEngineClientSSL(SSL_CTX* context) {
    ENGINE* engine = ENGINE_by_id(ENGINE_ID);
    if (!engine) {
        ERR_clear_error();
        fprintf(stderr, "%s() can not find engine Id: %s\n", "EnableHwEngineClientSSL", ENGINE_ID);
        return;
    }
    // A failure is only logged, so the connection is still tried without the engine.
    if (!SSL_CTX_set_client_cert_engine(context, engine))
        fprintf(stderr, "%s() can not activate engine: %s\n", "EnableHwEngineClientSSL", ENGINE_ID);
    ENGINE_free(engine);
    ERR_clear_error();
}

TlsSession* tls_server_accept(NetSocket* socket) {
    if (!socket || socket->fd < 0) return nullptr;
    socket->queued_known = 0; // the session reads the socket from now on
    socket->queue_emptied = false;
    ERR_clear_error();
    auto* session = new (std::nothrow) TlsSession;
    if (!session) return nullptr;
    session->context.reset(tls_server_context());
    bool ready = session->context != nullptr;
    if (ready) {
        session->ssl.reset(SSL_new(session->context.get()));
        // On a blocking descriptor SSL_accept would wait inside the library, where it would hold
        // up the other tasks and run past the deadline.
        ready = session->ssl && sock_set_nonblock(socket) &&
                SSL_set_fd(session->ssl.get(), socket->fd) == 1;
    }
    if (!ready) {
        ERR_print_errors_fp(stderr);
        delete session;
        return nullptr;
    }
    Tick deadline = tick_add(ticks_now(), TLS_HANDSHAKE_TICKS);
    if (!handshake(session->ssl.get(), socket->fd, SSL_accept, deadline)) {
        ERR_clear_error();
        delete session;
        return nullptr;
    }
    // The client's Finished is the last handshake record and nothing answers it, since the
    // server sends no session tickets: acknowledge it now. A client that holds its request
    // back until its Finished is acknowledged (Nagle) would else wait for the delayed ACK.
    int on = 1;
    setsockopt(socket->fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    return session;
}

TlsSession* ssl_connect(int kind, NetSocket* socket, const char* host) {
    if (!socket || socket->fd < 0) return nullptr;
    socket->queued_known = 0; // the session reads the socket from now on
    socket->queue_emptied = false;
    ERR_clear_error();
    auto* session = new (std::nothrow) TlsSession;
    if (!session) return nullptr;
    session->context.reset(SSL_CTX_new(TLS_client_method()));
    SSL_CTX* context = session->context.get();
    if (!context) {
        ERR_print_errors_fp(stderr);
        delete session;
        return nullptr;
    }
    // The list governs TLS 1.2 and older; the TLS 1.3 suites are set separately and keep their
    // defaults. Other kinds keep the library's whole default list.
    if (kind == 2) SSL_CTX_set_cipher_list(context, CLIENT_CIPHERS);
    EnableHwEngineClientSSL(context);
    // The device presents its own certificate when the server asks for one.
    bool ready = tls_load_device_identity(context);
    if (ready) {
        // Without automatic retry, a read that met only a protocol record comes back to tls_read's
        // loop instead of going on inside the library.
        SSL_CTX_clear_mode(context, SSL_MODE_AUTO_RETRY);
        SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE);
        // Lets a write that was cut short be repeated from a buffer at another address, as long as
        // the content is the same.
        SSL_CTX_set_mode(context, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
        // For a client this makes the handshake fail when the server's chain or the name set by
        // set_peer_name doesn't verify.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        // The library looks up CA certificates in this directory by file names made from the
        // subject-name hash, such as "1a2b3c4d.0"; a file under another name isn't found.
        ready = SSL_CTX_load_verify_locations(context, nullptr,
                                              board::path(CERT_DIRECTORY).c_str()) == 1;
    }
    if (ready) {
        session->ssl.reset(SSL_new(context));
        ready = session->ssl && set_peer_name(session->ssl.get(), socket, host) &&
                SSL_set_fd(session->ssl.get(), socket->fd) == 1;
    }
    if (!ready) {
        ERR_print_errors_fp(stderr);
        delete session;
        return nullptr;
    }
    Tick deadline = tick_add(ticks_now(), TLS_HANDSHAKE_TICKS);
    if (!handshake(session->ssl.get(), socket->fd, SSL_connect, deadline)) {
        fprintf(stderr, "%03d %s() %m\n", 337, "ssl_connect");
        // Read before the session is deleted, since it tells a refused certificate from other
        // handshake failures.
        long verify = SSL_get_verify_result(session->ssl.get());
        if (verify != X509_V_OK)
            fprintf(stderr, "%s() verify: %s\n", "ssl_connect",
                    X509_verify_cert_error_string(verify));
        ERR_print_errors_fp(stderr);
        delete session;
        return nullptr;
    }
    return session;
}

int tls_read(TlsSession* session, DataBlock* out, int32_t timeout, uint32_t* event_word) {
    if (!session) {
        data_block_release(out);
        *out = DataBlock{};
        return IO_WOKEN;
    }
    *out = DataBlock{};
    // The word works both ways: it comes in with the caller's bits to wake for and goes out with
    // those that fired.
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (sock_take_pending(event_word)) return IO_WOKEN;
    SSL* ssl = session->ssl.get();
    int fd = SSL_get_fd(ssl);
    for (;;) {
        // Bytes the library has already decrypted no longer show on the socket, so they are taken
        // first, in one block. Of a 5000-byte record the first read takes 2048, and the next call
        // asks for the remaining 2952.
        int pending = SSL_pending(ssl);
        int size = pending > 0 ? pending : READ_CHUNK;
        if (!data_block_alloc(out, size)) return IO_ERROR;
        ERR_clear_error();
        int count = SSL_read(ssl, out->data, size);
        if (count > 0) {
            activity_led_pulse();
            out->length = count;
            return count;
        }
        int error = SSL_get_error(ssl, count);
        if (!wants_io(error)) {
            int result = transfer_failure(ssl, count);
            ERR_clear_error();
            data_block_release(out);
            *out = DataBlock{};
            return result;
        }
        // No block is held during the wait, which may be long; the next round allocates a new one.
        data_block_release(out);
        *out = DataBlock{};
        // Outside a task nothing waits: the wait returns no bits and the call 0.
        uint32_t fired = sock_wait(fd, direction_for(error), caller_bits | EV_SOCKET_WAIT, timeout);
        if (event_word) {
            *event_word = fired & caller_bits;
            // The caller's events go before data: if the socket became ready too, its bytes stay
            // there for the next call.
            if (*event_word) return IO_WOKEN;
        }
        switch (waited_from(fired)) {
        case Waited::Ready:
            // Ready may mean only part of a record, so the loop can wait several times, each time
            // with the full timeout.
            continue;
        case Waited::Error:
            return IO_ERROR;
        case Waited::Closed:
            return IO_CLOSED;
        case Waited::Timeout:
            return IO_TIMEOUT;
        case Waited::Woken:
            return IO_WOKEN;
        }
    }
}

int tls_write(TlsSession* session, const void* data, int length, WriteMode mode, int32_t timeout,
              uint32_t* event_word) {
    if (!session) return IO_ERROR;
    auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t caller_bits = event_word ? *event_word : 0;
    if (event_word) *event_word = 0;
    SSL* ssl = session->ssl.get();
    int fd = SSL_get_fd(ssl);
    int written = 0;
    while (written < length) {
        ERR_clear_error();
        // After a wait the call is repeated with the same position and length, as the library
        // requires. With partial writes 40000 bytes can go out as 16384, 16384 and 7232.
        int count = SSL_write(ssl, bytes + written, length - written);
        if (count > 0) {
            written += count;
            continue;
        }
        int error = SSL_get_error(ssl, count);
        if (!wants_io(error)) {
            ERR_clear_error();
            return IO_ERROR;
        }
        // The count may be less than length, even 0; the caller has to offer the rest again.
        if (mode == WriteMode::NoWait || task_current() < 0) return written;
        // EV_CANCEL is always waited for, so a cancel ends a stalled write even if the caller
        // didn't ask for it.
        uint32_t fired =
            sock_wait(fd, direction_for(error), caller_bits | EV_CANCEL | EV_SOCKET_WAIT, timeout);
        if (fired & (caller_bits | EV_CANCEL)) {
            if (event_word) *event_word = fired & caller_bits;
            // The caller decides what a cancel means: leave it pending for it.
            if ((fired & EV_CANCEL) && !(caller_bits & EV_CANCEL))
                task_post(task_current(), EV_CANCEL);
            return IO_WOKEN;
        }
        switch (waited_from(fired)) {
        case Waited::Ready:
            continue;
        case Waited::Error:
            return IO_ERROR;
        case Waited::Closed:
            return IO_CLOSED;
        case Waited::Timeout:
            return IO_TIMEOUT;
        case Waited::Woken:
            // A wake without a known cause reports the bytes sent so far, unlike the cases above,
            // which return a code in place of the count.
            return written;
        }
    }
    return written;
}

int tls_pending(TlsSession* session) {
    return session ? SSL_pending(session->ssl.get()) : 0;
}

int tls_session_info(TlsSession* session, char* buffer, size_t size) {
    if (size == 0) return 0;
    buffer[0] = '\0';
    if (!session || !session->ssl) return 0;
    int length = snprintf(buffer, size, "%s %s", SSL_get_cipher_name(session->ssl.get()),
                          SSL_get_version(session->ssl.get()));
    // snprintf returns the length the whole text would need. With size 8 and a 30-character text
    // the result is 7, the characters really stored.
    return length < 0 ? 0 : std::min(length, int(size) - 1);
}

void tls_free(TlsSession* session) {
    if (!session) return;
    if (session->ssl) {
        ERR_clear_error();
        // Called once: it sends the close-notify and doesn't wait for the peer's. The descriptor
        // stays open, since SSL_set_fd doesn't hand over its ownership.
        SSL_shutdown(session->ssl.get());
        ERR_clear_error();
    }
    delete session;
}

int tls_cert_check() {
    ERR_clear_error();
    SslCtxPtr context(SSL_CTX_new(TLS_server_method()));
    // The steps stop at the first failure: an unreadable key, an unreadable certificate, or a
    // certificate that doesn't belong to the key. The context is temporary, so running sessions
    // aren't touched.
    if (context &&
        SSL_CTX_use_RSAPrivateKey_file(context.get(), board::path(CERT_KEY_FILE).c_str(),
                                       SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_use_certificate_file(context.get(), board::path(CERT_SERVER_FILE).c_str(),
                                     SSL_FILETYPE_PEM) == 1 &&
        SSL_CTX_check_private_key(context.get()) == 1)
        return 1;
    ERR_print_errors_fp(stderr);
    return 0;
}
