// What the TLS layer's tests run against: a small PKI made once per test process with the
// openssl command (a CA, an untrusted CA, server certificates good and expired, a client
// certificate with its keys, OCSP responses good and revoked), and `openssl s_server` on a
// UNIX socket of the test's own, whose records the tests pump through the memory buffers.
#pragma once

#include <string>
#include <vector>

struct ByteBuffer;
struct TlsConn;
struct TlsContext;

namespace wifi_test {

// The directory of the PKI's files (made on first use, removed at exit); path("ca.pem") etc.
// Files: ca.pem, other-ca.pem, server.pem/.key (CN radius.example.com, DNS radius.example.com
// and auth.example.org, email admin@example.com, URI urn:printsrv:radius), expired.pem/.key,
// client.pem with client.key (PEM), client-enc.pem (PEM, password "client secret") and
// client.der (DER), dh.pem, ocsp-good.der, ocsp-revoked.der, ocsp-other.der (for another
// certificate).
std::string tls_pki_path(const std::string& name);

// Runs a program with its arguments, its output into the PKI's log: its exit status, or -1.
int tls_run(const std::vector<std::string>& argv);

// One `openssl s_server` for one connection, killed with the object.
class TlsTestServer {
public:
    explicit TlsTestServer(const std::vector<std::string>& options);
    ~TlsTestServer();
    TlsTestServer(const TlsTestServer&) = delete;
    TlsTestServer& operator=(const TlsTestServer&) = delete;

    // A connected socket (waits for the server to listen, 30 s at most), or -1.
    int connect();

private:
    std::string m_socket;
    int m_pid = -1;
    int m_fd = -1;
};

// The handshake over the socket, step by step: true when established. Records sent after a
// failure (alerts) still go out.
bool tls_pump_handshake(TlsContext* context, TlsConn* conn, int fd);

// Sends the buffer; reads what arrives within 30 s (nullptr at the end of the stream).
bool tls_send(int fd, const ByteBuffer* data);
ByteBuffer* tls_receive(int fd);

} // namespace wifi_test
