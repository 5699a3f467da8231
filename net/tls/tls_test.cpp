/*
 * Drives real handshakes and transfers between a TLS server and a TLS client in one process, over
 * a loopback TCP connection. Each end runs as a cooperative task, and the test body advances a
 * manual clock until the tasks set their flags or a tick limit passes. The fixture fills the
 * certificate store before each test, and handshake() leaves its sessions in the fixture for a
 * second pair of tasks to use. The tasks hold only pointers to their function objects, which
 * therefore live in the fixture, and a new body may be assigned only after the old one has
 * finished.
 */
#include "net/tls/tls.h"

#include "core/task.h"
#include "net/socket/conn_manager.h"
#include "net/testing/net_test_support.h"
#include "net/tls/cert_files.h"
#include "net/tls/cert_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>

namespace {

using cert_test::make_certificate;
using cert_test::make_key;
using cert_test::pem_of;

constexpr int TLS_TASK_STACK = 4096;

// A CA, and the device's key and certificate signed by it for "device.test" and 127.0.0.1;
// made once for the suite.
struct Identities {
    // Members are initialised in the order they are declared, so the CA's key and certificate must
    // stand before the device certificate that is signed with them.
    EvpPkeyPtr ca_key = make_key(2048);
    X509Ptr ca = make_certificate("Test CA", ca_key.get(), nullptr, nullptr, true);
    EvpPkeyPtr device_key = make_key(2048);
    // The name checks depend on exactly these two entries: there is no wildcard, so
    // "sub.device.test" does not match.
    X509Ptr device = make_certificate("device.test", device_key.get(), ca.get(), ca_key.get(),
                                      false, "DNS:device.test,IP:127.0.0.1");
};

// A TCP connection over the loopback interface with both ends as the daemon has them:
// non-blocking socket objects registered with the connection manager.
struct DaemonTcpPair {
    ConnSocket* server = new ConnSocket;
    NetSocket* client = new NetSocket;

    // Connects in blocking mode: the kernel completes the connection from the listener's backlog,
    // so connect() returns before anything is accepted. Made non-blocking earlier, the client
    // could still be connecting when its socket is marked connected.
    DaemonTcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still zero, so the system picks a free one; getsockname()
        // then reads it back into the same structure for the connect below.
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        listen(listener, 1);
        sock_create(client, AF_INET, SOCK_STREAM, 0);
        ::connect(client->fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        // The plain connect() call does not go through the socket object, so its remote address
        // and state are filled in by hand. ssl_connect() without a host checks the certificate
        // against this address, here 127.0.0.1.
        memcpy(&client->remote.in, &address, sizeof address);
        client->connected = true;
        sock_set_nonblock(client);
        sock_accept(server, listener);
        sock_set_nonblock(server);
        // The test clock runs far faster than real time: no small write may wait for a
        // delayed acknowledgement.
        int on = 1;
        setsockopt(server->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        setsockopt(client->fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        manager_link(server);
        manager_link(client);
        // The accepted connection has a descriptor of its own and outlives the listener.
        close(listener);
    }
    ~DaemonTcpPair() {
        delete server;
        delete client;
    }
};

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { identities = new Identities; }
    static void TearDownTestSuite() {
        delete identities;
        identities = nullptr;
    }

    void SetUp() override {
        // Starts from an empty store so that no file or trusted CA of the test before can decide
        // the result; the identity and the CA are then written anew.
        cert_test::reset_store();
        cert_test::write_file(CERT_KEY_FILE, pem_of(identities->device_key.get()));
        cert_test::write_file(CERT_SERVER_FILE, pem_of(identities->device.get()));
        trust(identities->ca.get());
    }
    void TearDown() override {
        // Each member must hold a live session or nullptr. A test that frees a session itself has
        // to reset the member, or it would be freed a second time here.
        tls_free(server_session);
        tls_free(client_session);
    }

    // Makes a CA certificate trusted, as the certificate pages store it.
    static void trust(X509* authority) {
        CertWork* object = cert_work_create();
        std::string pem = pem_of(authority);
        memcpy(object->pem, pem.data(), pem.size());
        ASSERT_EQ(cert_store(object, CERT_INDEX_ROOT), 1);
        cert_work_free();
    }

    // Starts a task that runs body and owns socket.
    int start(NetSocket* socket, std::function<void()>* body, const char* name) {
        // The task receives the address of the function object, not a copy, so body must stay
        // alive and unchanged until the task has run it.
        int id = task_create(net_test::run_function_task, TLS_TASK_STACK,
                             reinterpret_cast<intptr_t>(body), 0, name);
        // ssl_connect() requires that the calling task owns the socket. Ownership is set at each
        // start, because the tasks that transfer data are not the ones that made the handshake.
        socket->owner = id;
        return id;
    }

    // Handshakes on both ends of pair: the client checks for host. True when both sides
    // finished (sessions in server_session and client_session).
    bool handshake(DaemonTcpPair& pair, const char* host) {
        bool server_done = false;
        bool client_done = false;
        server_task = [&] {
            server_session = tls_server_accept(pair.server);
            server_done = true;
        };
        client_task = [&] {
            client_session = ssl_connect(2, pair.client, host);
            client_done = true;
        };
        start(pair.server, &server_task, "server");
        start(pair.client, &client_task, "client");
        // The limit lies above TLS_HANDSHAKE_TICKS (5000 against 2000), so a stalled handshake
        // ends inside the tasks before the flags they refer to go out of scope. The result says
        // that both ends returned, not that they succeeded: a refused handshake also gives true,
        // with a null session.
        return net_test::run_until(
            clock, [&] { return server_done && client_done; }, 5000);
    }

    static Identities* identities;
    kernel_test::ManualClock clock;
    std::function<void()> server_task;
    std::function<void()> client_task;
    TlsSession* server_session = nullptr;
    TlsSession* client_session = nullptr;
};

Identities* TlsTest::identities = nullptr;

TEST_F(TlsTest, HandshakeCarriesDataBothWaysAndEndsWithClose) {
    DaemonTcpPair pair;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handshake(pair, "device.test"));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(server_session, nullptr);
    ASSERT_NE(client_session, nullptr);

    std::string received;
    int end_result = 0;
    bool done = false;
    server_task = [&] {
        DataBlock block{};
        // One read returns only what is ready, so the 10000 bytes arrive in several pieces. At
        // 2048 bytes a read, for example, four reads give 8192 and a fifth the remaining 1808.
        while (received.size() < 10000) {
            int count = tls_read(server_session, &block, 100, nullptr);
            if (count <= 0) break;
            received.append(reinterpret_cast<char*>(block.data), size_t(count));
            // Each successful read hands over a new heap block, which has to be released before
            // the next read reuses the variable.
            data_block_release(&block);
        }
        tls_write(server_session, "done", 4, WriteMode::Wait);
        // Nothing more is sent, so this read waits until the client frees its session.
        end_result = tls_read(server_session, &block, 100, nullptr);
        done = true;
    };
    std::string reply;
    client_task = [&] {
        std::string data(10000, 'x');
        EXPECT_EQ(tls_write(client_session, data.data(), int(data.size()), WriteMode::Wait),
                  int(data.size()));
        DataBlock block{};
        if (tls_read(client_session, &block, 100, nullptr) > 0)
            reply.assign(reinterpret_cast<char*>(block.data), size_t(block.length));
        data_block_release(&block);
        // Sends the close-notify while the TCP connection stays open, so the server's IO_CLOSED
        // comes from the TLS layer and not from the end of the socket.
        tls_free(client_session);
        client_session = nullptr;
    };
    start(pair.server, &server_task, "server");
    start(pair.client, &client_task, "client");
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 500));
    EXPECT_EQ(received, std::string(10000, 'x'));
    EXPECT_EQ(reply, "done");
    EXPECT_EQ(end_result, IO_CLOSED);
}

TEST_F(TlsTest, TheClientChecksTheServersName) {
    struct Case {
        const char* host;
        bool accepted;
    } cases[] = {
        {"device.test", true}, {"other.test", false}, {"sub.device.test", false},
        {nullptr, true}, // the remote address 127.0.0.1 is in the certificate
        {"127.0.0.1", true},   {"127.0.0.2", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host ? c.host : "(remote address)");
        DaemonTcpPair pair;
        testing::internal::CaptureStderr();
        ASSERT_TRUE(handshake(pair, c.host));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(client_session != nullptr, c.accepted);
        tls_free(server_session);
        tls_free(client_session);
        // The next round's handshake assigns both members again, and a later failure would leave
        // TearDown() with pointers already freed.
        server_session = client_session = nullptr;
    }
}

TEST_F(TlsTest, TheClientRefusesAServerOfAnUnknownCa) {
    // Removes the CA that SetUp() trusted, and the device's files with it, so these are written
    // again. The server can then present a valid identity whose issuer the client does not know.
    cert_test::reset_store();
    cert_test::write_file(CERT_KEY_FILE, pem_of(identities->device_key.get()));
    cert_test::write_file(CERT_SERVER_FILE, pem_of(identities->device.get()));
    EvpPkeyPtr other_key = make_key(2048);
    X509Ptr other = make_certificate("Other CA", other_key.get(), nullptr, nullptr, true);
    trust(other.get());
    DaemonTcpPair pair;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handshake(pair, "device.test"));
    std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(client_session, nullptr);
    // The client breaks off before its side of the handshake is complete, so the server's accept
    // fails too.
    EXPECT_EQ(server_session, nullptr);
    EXPECT_NE(messages.find("337 ssl_connect()"), std::string::npos) << messages;
    // The library's own text for a missing issuer shows that the chain was refused, and not the
    // name, which would have matched.
    EXPECT_NE(messages.find("unable to get local issuer certificate"), std::string::npos)
        << messages;
}

TEST_F(TlsTest, WithoutCertificateTheServerSendsNothing) {
    // The key stays, so loading fails at the second file. A server context kept from an earlier
    // test does not help: without the file's status it counts as out of date and is dropped.
    unlink(board::path(CERT_SERVER_FILE).c_str());
    DaemonTcpPair pair;
    // The peer says hello; the server must not answer at all.
    ASSERT_EQ(write(pair.client->fd, "\x16\x03\x01\x00\x05hello", 10), 10);
    bool done = false;
    server_task = [&] {
        server_session = tls_server_accept(pair.server);
        done = true;
    };
    start(pair.server, &server_task, "server");
    testing::internal::CaptureStderr();
    // One tick is enough only if the server fails on its files without waiting for the peer.
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 1));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(server_session, nullptr);
    char byte;
    // An error with EAGAIN means that the connection is open and empty. A result of 1 would be a
    // byte of an answer, and 0 a closed connection.
    EXPECT_EQ(recv(pair.client->fd, &byte, 1, MSG_DONTWAIT), -1);
    EXPECT_EQ(errno, EAGAIN);
}

TEST_F(TlsTest, TheServerGivesUpOnPlainTextAtOnceAndOnSilenceAfter2000Ticks) {
    {
        DaemonTcpPair pair;
        const char request[] = "GET / HTTP/1.0\r\n\r\n";
        ASSERT_EQ(write(pair.client->fd, request, sizeof request - 1), ssize_t(sizeof request - 1));
        bool done = false;
        Tick started = ticks_now();
        server_task = [&] {
            server_session = tls_server_accept(pair.server);
            done = true;
        };
        start(pair.server, &server_task, "server");
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 10));
        EXPECT_EQ(server_session, nullptr);
        // The text is no TLS record, so the library reports an error on the first bytes and the
        // handshake limit plays no part.
        EXPECT_LT(ticks_now() - started, 10);
    }
    {
        DaemonTcpPair pair;
        bool done = false;
        Tick started = ticks_now();
        server_task = [&] {
            server_session = tls_server_accept(pair.server);
            done = true;
        };
        start(pair.server, &server_task, "server");
        // Brackets the limit: still waiting after 1990 ticks, finished within 20 more, so the
        // server gives up between 1990 and about 2010.
        ASSERT_FALSE(net_test::run_until(
            clock, [&] { return done; }, 1990));
        ASSERT_TRUE(net_test::run_until(
            clock, [&] { return done; }, 20));
        EXPECT_EQ(server_session, nullptr);
        EXPECT_GE(ticks_now() - started, TLS_HANDSHAKE_TICKS);
    }
}

TEST_F(TlsTest, ReadsAndWritesFollowTheBlockingConventions) {
    DaemonTcpPair pair;
    // Small socket buffers, so the writer fills them quickly.
    int small = 4096;
    setsockopt(pair.server->fd, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    setsockopt(pair.client->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handshake(pair, "device.test"));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(server_session, nullptr);
    ASSERT_NE(client_session, nullptr);

    // Optional values tell a call that never returned from one that returned 0, which is itself a
    // result here (IO_WOKEN).
    std::optional<int> pending_result, nowait_result, timeout_result, cancel_result;
    uint32_t event_word = 0;
    // 1 << 20 is 1048576 bytes, far more than the reduced socket buffers hold, so no write below
    // can complete while the client reads nothing.
    std::string big(1 << 20, 'y');
    bool done = false;
    server_task = [&] {
        // A caller's bit already pending: nothing is read.
        task_post(task_current(), EV_PORT_DATA);
        DataBlock block{};
        // Goes in as the bits that may wake the caller and is expected to hold the bit that did.
        event_word = EV_PORT_DATA;
        pending_result = tls_read(server_session, &block, 100, &event_word);
        // Without waiting, what fits goes out.
        nowait_result = tls_write(server_session, big.data(), int(big.size()), WriteMode::NoWait);
        // Waiting for a peer that never reads ends with the timeout, or with a cancel.
        timeout_result =
            tls_write(server_session, big.data(), int(big.size()), WriteMode::Wait, 50);
        // The cancel is pending before the write begins. The buffers are still full, so the write
        // has to wait, and that wait ends with IO_WOKEN instead of running its 50 ticks.
        task_post(task_current(), EV_CANCEL);
        cancel_result = tls_write(server_session, big.data(), int(big.size()), WriteMode::Wait, 50);
        task_poll_events(EV_CANCEL);
        done = true;
    };
    start(pair.server, &server_task, "server");
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 500));
    EXPECT_EQ(pending_result, IO_WOKEN);
    EXPECT_EQ(event_word, EV_PORT_DATA);
    // Stops the test here if the write never returned, since the lines below dereference the
    // result.
    ASSERT_TRUE(nowait_result.has_value());
    EXPECT_GT(*nowait_result, 0);
    EXPECT_LT(*nowait_result, int(big.size()));
    EXPECT_EQ(timeout_result, IO_TIMEOUT);
    EXPECT_EQ(cancel_result, IO_WOKEN);

    // The null session reads nothing.
    DataBlock block{};
    EXPECT_EQ(tls_read(nullptr, &block, 0, nullptr), IO_WOKEN);
    EXPECT_EQ(tls_pending(nullptr), 0);
}

TEST_F(TlsTest, ReadTimesOutAndSeesAnAbruptClose) {
    DaemonTcpPair pair;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(handshake(pair, "device.test"));
    testing::internal::GetCapturedStderr();
    ASSERT_NE(server_session, nullptr);
    std::optional<int> timeout_result, closed_result;
    bool done = false;
    server_task = [&] {
        DataBlock block{};
        timeout_result = tls_read(server_session, &block, 30, nullptr);
        // A timeout of 0 sets no limit: the read is still waiting when the 100 ticks below have
        // passed, and only the peer's end finishes it.
        closed_result = tls_read(server_session, &block, 0, nullptr);
        done = true;
    };
    start(pair.server, &server_task, "server");
    ASSERT_FALSE(net_test::run_until(
        clock, [&] { return closed_result.has_value(); }, 100));
    EXPECT_EQ(timeout_result, IO_TIMEOUT);
    // The peer goes away without a close-notify.
    shutdown(pair.client->fd, SHUT_RDWR);
    ASSERT_TRUE(net_test::run_until(
        clock, [&] { return done; }, 100));
    EXPECT_EQ(closed_result, IO_CLOSED);
}

} // namespace
