/*
 * Builds a throwaway PKI with the openssl command and drives a TLS client against `openssl
 * s_server` processes. The first tls_pki_path call makes all files in one temporary directory,
 * which the log and the server sockets share. TlsTestServer starts a process and takes its socket
 * name through tls_pki_path, so the PKI exists before any server runs. Its connect retries until
 * the server listens, and tls_pump_handshake then alternates tlslib_conn_handshake with tls_send
 * and tls_receive on that socket. A PKI step that fails aborts the process.
 */
#include "wifi/crypto/testing/tls_test_peer.h"

#include "wifi/crypto/tlslib.h"
#include "wifi/helpers/byte_buffer.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

extern char** environ;

namespace wifi_test {

namespace {

constexpr int WAIT_MS = 30000;

std::string make_directory() {
    // Short: s_server cannot name a UNIX socket path of more than about 30 characters.
    char name[] = "/tmp/tlsXXXXXX";
    // mkdtemp fills in the X characters in place, so the name has to be a writable array. The
    // result has 14 characters, and "/s1" for the first server's socket makes 17.
    if (!mkdtemp(name)) abort();
    return name;
}

const std::string& directory() {
    static const std::string path = [] {
        std::string made = make_directory();
        // The atexit handler captures nothing, so it needs a static copy of the path. The copy is
        // built before the handler is registered and is therefore destroyed after the handler has
        // run.
        static const std::string removed = made;
        atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removed, ignored);
        });
        return made;
    }();
    return path;
}

std::string pki_file(const std::string& name) {
    return directory() + "/" + name;
}

// Starts the program without waiting for it: the caller has to reap the returned pid. The pointers
// in args lead into argv's strings and are used only during the call.
int spawn(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string log = directory() + "/openssl.log";
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Append mode lets processes that run one after another or together add to one log without
    // overwriting each other.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order, so stderr copies a stdout that already leads to the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    int result = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return result == 0 ? pid : -1;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Returns true or does not return at all, so a half-made PKI never reaches a test.
bool must(const std::vector<std::string>& argv) {
    if (tls_run(argv) == 0) return true;
    fprintf(stderr, "failed:");
    for (const std::string& arg : argv)
        fprintf(stderr, " %s", arg.c_str());
    fprintf(stderr, " (see %s/openssl.log)\n", directory().c_str());
    // abort runs no atexit handlers, so the directory and the log named in the message stay for
    // inspection.
    abort();
}

enum class KeyUse : int { Request, SelfSignedCa };

// A new EC key with a certificate request (name.csr), or with a self-signed CA certificate
// (name.pem).
std::vector<std::string> new_key(const std::string& name, const std::string& subject, KeyUse use) {
    std::vector<std::string> argv = {"openssl",
                                     "req",
                                     "-new",
                                     "-newkey",
                                     "ec",
                                     "-pkeyopt",
                                     "ec_paramgen_curve:prime256v1",
                                     "-nodes",
                                     "-keyout",
                                     pki_file(name + ".key"),
                                     "-subj",
                                     subject};
    // A request still has to be signed through ca_command; the CA branch gives a finished
    // certificate at once.
    if (use == KeyUse::Request) {
        argv.insert(argv.end(), {"-out", pki_file(name + ".csr")});
        return argv;
    }
    argv.insert(argv.end(), {"-x509", "-out", pki_file(name + ".pem"), "-days", "3650", "-addext",
                             "basicConstraints=critical,CA:TRUE", "-addext",
                             "keyUsage=critical,keyCertSign,cRLSign"});
    return argv;
}

// Needs ca.cnf, the index, the serial file and the CA's key pair in place. -batch stops openssl
// from asking for confirmation, which it could not get from /dev/null.
std::vector<std::string> ca_command(std::vector<std::string> extra) {
    std::vector<std::string> argv = {
        "openssl",          "ca",    "-batch",           "-notext",  "-config",
        pki_file("ca.cnf"), "-cert", pki_file("ca.pem"), "-keyfile", pki_file("ca.key")};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

// The answer follows the state of index.txt when the command runs, and the CA signs it itself.
// -issuer has to stand before -cert, because openssl pairs a certificate with the issuer named
// before it.
std::vector<std::string> ocsp_response(const std::string& cert, const std::string& out) {
    return {"openssl",  "ocsp",
            "-index",   pki_file("index.txt"),
            "-rsigner", pki_file("ca.pem"),
            "-rkey",    pki_file("ca.key"),
            "-CA",      pki_file("ca.pem"),
            "-issuer",  pki_file("ca.pem"),
            "-cert",    pki_file(cert),
            "-respout", pki_file(out),
            "-ndays",   "2"};
}

bool make_pki() {
    const std::string& dir = directory();
    std::filesystem::create_directory(dir + "/newcerts");
    // `openssl ca` needs an existing database, even an empty one, and a first serial number in
    // hex. Signing in the order below gives server 1000, expired 1001 and client 1002.
    write_file(dir + "/index.txt", "");
    write_file(dir + "/serial", "1000\n");
    // openssl expands $dir itself. Subject fields that the policy does not name are dropped from
    // the certificate, so organizationName has to be listed for the server's O= to survive.
    write_file(dir + "/ca.cnf",
               "[ ca ]\ndefault_ca = test_ca\n[ test_ca ]\ndir = " + dir +
                   "\ndatabase = $dir/index.txt\nnew_certs_dir = $dir/newcerts\n"
                   "serial = $dir/serial\ndefault_md = sha256\npolicy = policy_any\n"
                   "unique_subject = no\n[ policy_any ]\ncommonName = supplied\n"
                   "organizationName = optional\n[ server_ext ]\nbasicConstraints = CA:FALSE\n"
                   "subjectAltName = DNS:radius.example.com,DNS:auth.example.org,"
                   "email:admin@example.com,URI:urn:printsrv:radius\n"
                   "[ client_ext ]\nbasicConstraints = CA:FALSE\n");
    must(new_key("ca", "/CN=Printsrv Test CA", KeyUse::SelfSignedCa));
    must(new_key("other-ca", "/CN=Untrusted Test CA", KeyUse::SelfSignedCa));
    must(new_key("server", "/O=Printsrv Test/CN=radius.example.com", KeyUse::Request));
    must(ca_command({"-in", pki_file("server.csr"), "-out", pki_file("server.pem"), "-days", "365",
                     "-extensions", "server_ext"}));
    must(new_key("expired", "/CN=expired.example.com", KeyUse::Request));
    must(ca_command({"-in", pki_file("expired.csr"), "-out", pki_file("expired.pem"), "-startdate",
                     "20200101000000Z", "-enddate", "20200201000000Z"}));
    must(new_key("client", "/CN=printer.example.com", KeyUse::Request));
    must(ca_command({"-in", pki_file("client.csr"), "-out", pki_file("client.pem"), "-days", "365",
                     "-extensions", "client_ext"}));
    // The encrypted and the DER file hold the same key as client.key, so each of them fits
    // client.pem.
    must({"openssl", "pkey", "-in", pki_file("client.key"), "-aes128", "-passout",
          "pass:client secret", "-out", pki_file("client-enc.pem")});
    must({"openssl", "pkey", "-in", pki_file("client.key"), "-outform", "DER", "-out",
          pki_file("client.der")});
    must({"openssl", "genpkey", "-genparam", "-algorithm", "DH", "-pkeyopt", "group:ffdhe2048",
          "-out", pki_file("dh.pem")});
    must(ocsp_response("server.pem", "ocsp-good.der"));
    must(ocsp_response("expired.pem", "ocsp-other.der"));
    // Revoking rewrites the server's entry in the index. The good response must be made before
    // this and the revoked one after it.
    must(ca_command({"-revoke", pki_file("server.pem")}));
    must(ocsp_response("server.pem", "ocsp-revoked.der"));
    return true;
}

} // namespace

std::string tls_pki_path(const std::string& name) {
    // The static makes the PKI once. make_pki uses pki_file, since calling this function from
    // there would re-enter the initialization.
    static const bool made = make_pki();
    (void)made;
    return pki_file(name);
}

// Gives -1 when the start or the wait fails and also when a signal ended the program. make_pki
// runs through here, so only directory() may be used below, not tls_pki_path.
int tls_run(const std::vector<std::string>& argv) {
    int pid = spawn(argv);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TlsTestServer::TlsTestServer(const std::vector<std::string>& options) {
    // Numbers the sockets s1, s2 and so on, so that servers of one process do not collide.
    static int serial = 0;
    m_socket = tls_pki_path(std::string("s").append(std::to_string(++serial)));
    std::vector<std::string> argv = {"openssl", "s_server", "-unix", m_socket, "-naccept", "1"};
    argv.insert(argv.end(), options.begin(), options.end());
    m_pid = spawn(argv);
}

TlsTestServer::~TlsTestServer() {
    if (m_fd >= 0) close(m_fd);
    // The test keeps kill from getting -1, which would signal every process it may reach. Waiting
    // afterwards leaves no zombie.
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
    unlink(m_socket.c_str());
}

int TlsTestServer::connect() {
    if (m_pid < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating zero needs a byte.
    if (m_socket.size() >= sizeof(address.sun_path)) return -1;
    memcpy(address.sun_path, m_socket.c_str(), m_socket.size() + 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(WAIT_MS);
    while (std::chrono::steady_clock::now() < deadline) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
            // The object keeps the descriptor and closes it in its destructor, so callers must not
            // close it.
            m_fd = fd;
            return fd;
        }
        // A socket whose connect failed is not reused: each try makes a new one.
        close(fd);
        // The server is still starting, unless it has ended.
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            // The process has been reaped here, so its pid may be given to another one; the
            // destructor must not signal it.
            m_pid = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

bool tls_send(int fd, const ByteBuffer* data) {
    size_t done = 0;
    while (data && done < data->used) {
        // A send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test process.
        ssize_t n = send(fd, data->data + done, data->used - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

ByteBuffer* tls_receive(int fd) {
    pollfd p{fd, POLLIN, 0};
    // Anything but 1 is a timeout or an error. The single read below may end in the middle of a
    // record; the TLS layer keeps the part until the rest comes.
    if (poll(&p, 1, WAIT_MS) != 1) return nullptr;
    uint8_t chunk[65536];
    ssize_t n = recv(fd, chunk, sizeof(chunk), 0);
    return n > 0 ? bytebuf_from_bytes(chunk, size_t(n)) : nullptr;
}

// The first round has no input, which makes the client write its hello.
bool tls_pump_handshake(TlsContext* context, TlsConn* conn, int fd) {
    ByteBuffer* in = nullptr;
    for (int round = 0; round < 100; ++round) {
        ByteBuffer* out = tlslib_conn_handshake(context, conn, in, nullptr);
        bytebuf_free(in);
        in = nullptr;
        if (!out) return false;
        // Sending comes before both checks: a failed step may have left an alert, and the last
        // step may have left records the server still needs.
        bool sent = tls_send(fd, out);
        bytebuf_free(out);
        if (tlslib_conn_failed(context, conn) > 0) return false;
        if (tlslib_conn_established(context, conn)) return true;
        if (!sent) return false;
        in = tls_receive(fd);
        if (!in) return false;
    }
    return false;
}

} // namespace wifi_test
