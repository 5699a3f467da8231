/*
 * Runs the web server task over real loopback connections and checks what it answers. Client opens
 * one connection, hands the accepted end to a task running httpd and collects what comes back. The
 * Server fixture sets known parameters before each test and resets them afterwards, since
 * param_block and the connection manager are shared by the whole process. Time comes from a manual
 * clock driven by net_test::run_until, so limits are in ticks; the condition passed to it also
 * does the client's reading and, in the slow cases, its sending.
 */
#include "web/server/httpd.h"

#include "board/board_path.h"
#include "core/param_block.h"
#include "core/params.h"
#include "core/testing/kernel_test_support.h"
#include "net/socket/conn_manager.h"
#include "net/testing/net_test_support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <string>

namespace {

// A TCP client over the loopback interface; its accepted end becomes a web connection task
// as the connection manager makes one.
class Client {
public:
    // The accepted socket is linked to the manager before the task exists, and its address travels
    // as the task's integer argument. The owner can be set only afterwards, because task_create
    // returns the task number.
    Client() {
        net_test::LoopbackConnection connection = net_test::loopback_connect();
        m_fd = connection.client;
        ConnSocket* accepted = connection.accepted;
        fcntl(m_fd, F_SETFL, O_NONBLOCK);
        int on = 1;
        // Without TCP_NODELAY the single bytes of the trickling tests could be held back and
        // merged, which would upset their timing.
        setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        manager_link(accepted);
        m_task = task_create(httpd, 4096, reinterpret_cast<intptr_t>(accepted), 0, "httpd");
        accepted->owner = m_task;
    }
    ~Client() { close(m_fd); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            ssize_t count = ::send(m_fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (count <= 0) break;
            sent += size_t(count);
        }
    }
    // Collects what arrived; true once the server closed its side.
    bool receive() {
        char buffer[65536];
        for (;;) {
            ssize_t count = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                received.append(buffer, size_t(count));
                continue;
            }
            // Zero is an orderly end of stream, and an error such as a reset counts as closed too;
            // EAGAIN merely means that nothing is waiting now. m_closed stays set, so later calls
            // keep returning true.
            if (count == 0 || (errno != EAGAIN && errno != EINTR)) m_closed = true;
            return m_closed;
        }
    }
    bool task_ended() const { return task_entry(m_task)->state == TaskState::Free; }
    // The client sends nothing more.
    void finish() { shutdown(m_fd, SHUT_WR); }

    std::string received;

private:
    int m_fd = -1;
    int m_task = -1;
    bool m_closed = false;
};

class Server : public ::testing::Test {
protected:
    // SIGPIPE would end the whole test process, as server and client share it. The parameters are
    // set after the reset so that it cannot overwrite them.
    void SetUp() override {
        signal(SIGPIPE, SIG_IGN);
        conn_manager_init();
        params_defaults_reset();
        param_block.sys_name = "PS-0042";
        param_block.ip_addr = inet_addr("192.0.2.10");
        param_block.http_port = 80;
    }
    void TearDown() override {
        conn_manager_init();
        params_defaults_reset();
    }

    // One connection: sends the request, then collects the answer until the server closed
    // and its task ended.
    std::string exchange(const std::string& request, int32_t ticks = 2000) {
        Client client;
        client.send(request);
        // receive() stands first so that arrived bytes are collected on every check; task_ended()
        // is asked only once the server has closed. Both must hold, so an answer whose task hangs
        // fails the test.
        bool done = net_test::run_until(
            clock, [&] { return client.receive() && client.task_ended(); }, ticks);
        EXPECT_TRUE(done) << request.substr(0, 80);
        return client.received;
    }

    static std::string status_line(const std::string& answer) {
        return answer.substr(0, answer.find("\r\n"));
    }

    kernel_test::ManualClock clock;
};

TEST_F(Server, AccessLevelsPasswordAndAccessControl) {
    const std::string good = "Authorization: Basic dTpzM2NyZXQ=\r\n"; // u:s3cret
    // The two passwords differ in letter case alone, so the refusal shows a case-sensitive
    // comparison.
    const std::string bad = "Authorization: Basic dTpTM0NSRVQ=\r\n";  // u:S3CRET
    struct {
        const char* password;
        int access_control;
        const char* path;
        const std::string* credentials;
        bool allowed;
    } cases[] = {
        // No password: everything is open. (A page that only shows: cgibin/restart would
        // restart the test.)
        {"", 1, "/config/cert_protect.html", nullptr, true},
        // Level 1 is open while access control is off, closed while it is on.
        {"s3cret", 0, "/config/tcp.html", nullptr, true},
        {"s3cret", 1, "/config/tcp.html", nullptr, false},
        {"s3cret", 1, "/config/tcp.html", &good, true},
        {"s3cret", 1, "/config/tcp.html", &bad, false},
        // Level 2 needs the password whenever one is set.
        {"s3cret", 0, "/cgibin/restart", nullptr, false},
        {"s3cret", 0, "/config/cert_protect.html", &good, true},
        {"s3cret", 0, "/info/file", nullptr, false},
        // Level 0 is always open.
        {"s3cret", 1, "/links.html", nullptr, true},
        {"s3cret", 1, "/no/such/page.html", nullptr, true},
    };
    // A case is judged solely by whether the status is 401, so the unknown page counts as allowed.
    // In the page table config/tcp.html is LEVEL_PROTECTED and follows access_control;
    // cgibin/restart and info/file are LEVEL_PASSWORD and need the password even with access
    // control off.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.password) + " " + std::to_string(c.access_control) + " " +
                     c.path + (c.credentials ? *c.credentials : ""));
        params_set("passwd", c.password, PARAMS_FORCE);
        params_set("access_control", c.access_control ? "on" : "off", PARAMS_FORCE);
        ASSERT_STREQ(param_block.passwd, c.password);
        ASSERT_EQ(param_block.access_control, c.access_control);
        std::string answer = exchange(std::string("GET ") + c.path + " HTTP/1.0\r\n" +
                                      (c.credentials ? *c.credentials : "") + "\r\n");
        EXPECT_EQ(status_line(answer) == "HTTP/1.0 401 Unauthorized", !c.allowed) << answer;
    }
}

TEST_F(Server, UnauthorizedAnswerWithItsRealmKeptInItsHeader) {
    param_block.passwd = "pw";
    // The name goes into a quoted header value: its quotes come back escaped with a backslash and
    // its CR and LF are dropped, so Set-Cookie stays text inside the realm instead of starting a
    // header line.
    param_block.sys_name = "Room \"7\"\r\nSet-Cookie: x=1";
    std::string answer = exchange("POST /cgibin/restart HTTP/1.0\r\nContent-Length: 1000\r\n\r\n"
                                  "only part of the body");
    EXPECT_EQ(answer, "HTTP/1.0 401 Unauthorized\r\nContent-type: text/html\r\nPragma: no-cache\r\n"
                      "WWW-Authenticate: Basic realm=\"Room \\\"7\\\"Set-Cookie: x=1\"\r\n\r\n"
                      "<HTML><HEAD><TITLE>401 Unauthorized!</TITLE></HEAD><BODY "
                      "BGCOLOR=\"#F1F1F1\">\n<H1>401 Unauthorized!</H1>\n</body></html>\r\n\r\n");
}

TEST_F(Server, NotFoundNamesThePageEscaped) {
    EXPECT_EQ(exchange("GET /foo.html HTTP/1.0\r\n\r\n"),
              "HTTP/1.0 404 Not found\r\nContent-type: text/html\r\nPragma: no-cache\r\n\r\n"
              "<HTML><HEAD><TITLE>404 Not found!</TITLE></HEAD><BODY BGCOLOR=\"#F1F1F1\">\n"
              "<H1>404 Not found!</H1>\n/foo.html has not been found on this server.\n"
              "</body></html>\r\n\r\n");
    // The suffix _de is cut from the shown name and selects the German text; the apostrophe and
    // the ampersand come back as entities.
    std::string answer = exchange("GET /a'b&c_de.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(answer.find("<H1>404 Nicht gefunden!</H1>"), std::string::npos) << answer;
    EXPECT_NE(answer.find("/a&#39;b&amp;c.html "), std::string::npos) << answer;
}

TEST_F(Server, LanguageSuffixChoosesTheTextsOfOneAnswer) {
    // links_de.html is looked up as links.html with language de, and the links within the page
    // carry the suffix on. The plain address that follows gets English again, so a suffix must not
    // outlast its own answer.
    std::string german = exchange("GET /links_de.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(german.find(">Startseite</A>"), std::string::npos);
    EXPECT_NE(german.find("HREF=\"/home_de.html\""), std::string::npos);
    std::string plain = exchange("GET /links.html HTTP/1.0\r\n\r\n");
    EXPECT_NE(plain.find(">Home</A>"), std::string::npos);
    EXPECT_NE(plain.find("HREF=\"/home_en.html\""), std::string::npos);
}

TEST_F(Server, FramesetMainPageFromTheQueryOnlyWhenItIsAPage) {
    // Numbers that name no usable page fall back to home.html: 0 lies below the range, x is no
    // digit, 139 is info/file without .html, and 156 has no name. 4294967337 is 2^32 + 41, which
    // cut to 32 bits would become page 41. The hp/jetdirect address does not read its query, so
    // its mf=35 has no effect.
    struct {
        const char* target;
        const char* main;
    } cases[] = {
        {"/", "/home_en.html"},
        {"/?mf=35", "/config/general_en.html"},
        {"/index_fr.html?mf=82", "/config/protection_fr.html"},
        {"/?mf=0", "/home_en.html"},
        {"/?mf=x", "/home_en.html"},
        {"/?mf=139", "/home_en.html"},
        {"/?mf=156", "/home_en.html"},
        {"/?mf=4294967337", "/home_en.html"},
        {"/hp/jetdirect?mf=35", "/home_en.html"},
    };
    for (const auto& c : cases) {
        std::string answer = exchange(std::string("GET ") + c.target + " HTTP/1.0\r\n\r\n");
        EXPECT_NE(answer.find(std::string("<FRAME SRC=\"") + c.main + "\" NAME=\"Main\">"),
                  std::string::npos)
            << c.target << "\n"
            << answer;
    }
}

TEST_F(Server, InfoFileSendsReadableFilesOnly) {
    std::ofstream(board::path("/tmp/web_info.txt")) << "file contents\n";
    chmod(board::path("/tmp/web_info.txt").c_str(), 0644);
    std::ofstream(board::path("/tmp/web_secret.txt")) << "secret\n";
    // Mode 0600 leaves the file readable to its owner, the test process itself, so the refusal
    // must come from the permission bits and not from a failing open.
    chmod(board::path("/tmp/web_secret.txt").c_str(), 0600);
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    EXPECT_EQ(exchange("GET /info/file?/tmp/web_info.txt HTTP/1.0\r\n\r\n"),
              header + "file contents\n");
    EXPECT_EQ(exchange("GET /info/file?/tmp/web_secret.txt HTTP/1.0\r\n\r\n"),
              header + "Sorry, access denied.");
    EXPECT_EQ(exchange("GET /info/file HTTP/1.0\r\n\r\n"), header);
    EXPECT_EQ(exchange("GET /info/rawparams.html HTTP/1.0\r\n\r\n"), header);
}

TEST_F(Server, BadRequestsGetAnAnswerOrAClosedConnection) {
    // An unknown method or binary bytes end in the not-found page, while an overlong header or a
    // body short of its length still gets the page asked for. A head left unfinished gives no
    // answer once the client closes. The binary text needs its explicit length, as its zero bytes
    // would end a C string.
    struct {
        std::string request;
        bool then_close;    // the peer closes its side after sending
        const char* status; // "" for no answer
    } cases[] = {
        {"DELETE /links.html HTTP/1.1\r\n\r\n", false, "HTTP/1.0 404 Not found"},
        {std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 binary", 19) + "\r\n\r\n", false,
         "HTTP/1.0 404 Not found"},
        {"GET /" + std::string(100000, 'a') + " HTTP/1.0\r\n\r\n", false, "HTTP/1.0 404 Not found"},
        {"GET /links.html HTTP/1.0\r\nX-Long: " + std::string(200000, 'b') + "\r\n\r\n", false,
         "HTTP/1.0 200 OK"},
        {"POST /links.html HTTP/1.0\r\nContent-Length: 5000\r\n\r\nshort", false,
         "HTTP/1.0 200 OK"},
        {"", true, ""},
        {"GET /links.html HTTP/1.0\r\nHost: x", true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        Client client;
        client.send(c.request);
        if (c.then_close) client.finish();
        bool done = net_test::run_until(
            clock, [&] { return client.receive() && client.task_ended(); }, 5000);
        EXPECT_TRUE(done);
        EXPECT_EQ(status_line(client.received), c.status);
    }
}

TEST_F(Server, ASilentPeerIsGivenUp) {
    Client client;
    EXPECT_TRUE(net_test::run_until(
        clock, [&] { return client.task_ended(); }, HTTP_REQUEST_TICKS + 500));
    client.receive();
    EXPECT_EQ(client.received, "");
}

TEST_F(Server, AHeadThatTricklesInIsGivenUpAtItsDeadline) {
    Client client;
    // The closing blank line is left out, so the head stays incomplete. Its 34 + 1000 bytes at 100
    // ticks each would take 103400 ticks.
    const std::string head = "GET /links.html HTTP/1.1\r\nX-Slow: " + std::string(1000, 'x');
    Tick started = ticks_now();
    Tick next = started;
    size_t sent = 0;
    // One byte every 100 ticks: far within the silence allowed, never a whole head. The
    // server's end comes at the deadline, without an answer.
    EXPECT_TRUE(net_test::run_until(
        clock,
        [&] {
            if (!tick_before(ticks_now(), next) && sent < head.size()) {
                client.send(head.substr(sent++, 1));
                next = tick_add(next, 100);
            }
            return client.receive();
        },
        HTTP_HEAD_TICKS + 1000));
    // Subtracting as unsigned gives the right span even if the tick counter wraps in between.
    int32_t took = int32_t(uint32_t(ticks_now()) - uint32_t(started));
    // Together the two bounds show that the limit counts from the start and that arriving bytes do
    // not extend it.
    EXPECT_GE(took, HTTP_HEAD_TICKS);
    EXPECT_LE(took, HTTP_HEAD_TICKS + 2);
    EXPECT_EQ(client.received, "");
    client.finish();
    EXPECT_TRUE(net_test::run_until(
        clock, [&] { return client.task_ended(); }, 100));
}

TEST_F(Server, ARefusedBodyIsReadPastTheHeadsDeadline) {
    param_block.passwd = "s3cret";
    Client client;
    client.send("POST /cgibin/restart HTTP/1.0\r\nContent-Length: 100\r\n\r\n");
    // The head came at once; the body then trickles in, a byte every 40 ticks, for longer
    // than the head was allowed: it is read to its end before the answer.
    Tick next = tick_add(ticks_now(), 40);
    int sent = 0;
    EXPECT_TRUE(net_test::run_until(
        clock,
        [&] {
            if (!tick_before(ticks_now(), next) && sent < 100) {
                client.send("b");
                ++sent;
                next = tick_add(next, 40);
            }
            return client.receive() && client.task_ended();
        },
        100 * 40 + 500));
    // Had the server answered and closed early, the wait would have ended with fewer bytes sent.
    EXPECT_EQ(sent, 100);
    EXPECT_EQ(status_line(client.received), "HTTP/1.0 401 Unauthorized");
}

TEST_F(Server, PrintPagesRefuseWithABareStatusLine) {
    // The whole answer is compared, so any header or text after the status line would fail. The
    // version is HTTP/1.1 here, unlike the 1.0 of the web pages.
    EXPECT_EQ(exchange("GET /printer/lp2 HTTP/1.1\r\nHost: a\r\n\r\n"),
              "HTTP/1.1 405 Method Not Allowed\r\n\r\n");
    EXPECT_EQ(exchange("POST /printer/lp3 HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n"
                       "5\r\nhello\r\n0\r\n\r\n"),
              "HTTP/1.1 403 Forbidden\r\n\r\n");
}

TEST_F(Server, PassThroughWithoutAWebChannelIsNotFound) {
    // No printer port has a web channel here: the request ends with the not-found page, also
    // when the password would be asked for.
    params_set("passwd", "s3cret", PARAMS_FORCE);
    params_set("access_control", "on", PARAMS_FORCE);
    // The word peripheral counts anywhere in the path, so x/peripheralX takes the pass-through
    // too.
    for (const char* path : {"/peripheral1/index.html", "/peripheral/", "/x/peripheralX"}) {
        std::string answer = exchange(std::string("GET ") + path + " HTTP/1.0\r\n\r\n");
        EXPECT_EQ(status_line(answer), "HTTP/1.0 404 Not found") << path;
    }
}

} // namespace
