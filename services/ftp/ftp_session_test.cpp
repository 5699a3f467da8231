// FTP sessions on the task kernel: a scripted client on the loopback interface of a network
// namespace of the test's own (so the active data port 20 is the test's), with data
// connections both ways, printing to the test port.
#include "services/ftp/ftp_connection.h"

#include "core/param_block.h"
#include "core/params_test_fixture.h"
#include "core/shutdown.h"
#include "net/ip/ipno.h"
#include "net/socket/peer_check.h"
#include "net/testing/private_netns.h"
#include "services/ftp/vfile.h"
#include "services/testing/service_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <arpa/inet.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using service_test::Client;
using service_test::jobs_in_use;
using service_test::pattern;

// A data connection of the test client: connected to a passive port, or listening for the
// server's active connection.
class DataPeer {
public:
    DataPeer() = default;
    ~DataPeer() {
        if (m_fd >= 0) close(m_fd);
        if (m_listener >= 0) close(m_listener);
    }
    // The object owns its descriptors; a copy would close them a second time.
    DataPeer(const DataPeer&) = delete;
    DataPeer& operator=(const DataPeer&) = delete;

    // Connects (without waiting) to the port, from the given local address.
    void connect_to(int port, const char* from = "127.0.0.1") {
        // Non-blocking, because the server's tasks advance in the main-loop passes of this same
        // test: a call that waited here would hold up the side it waits for.
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local = address(from, 0);
        bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        sockaddr_in server = address("127.0.0.1", port);
        connect(m_fd, reinterpret_cast<sockaddr*>(&server), sizeof server);
    }
    // Listens on a free port of 127.0.0.1 for the server; returns the port.
    int listen_for_server() {
        m_listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in local = address("127.0.0.1", 0);
        bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof local;
        // The kernel picked the port at bind, so it has to be read back before it can be named in
        // PORT or EPRT.
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length);
        listen(m_listener, 1);
        return ntohs(local.sin_port);
    }
    // The server's port once it has connected, else 0.
    int accept_server() {
        // Accepts at most one connection and remembers its port, so later calls give the same
        // answer. While nothing has arrived accept4 fails, m_fd stays -1 and the next call tries
        // again.
        if (m_fd < 0 && m_listener >= 0) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            m_fd = accept4(m_listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK);
            if (m_fd >= 0) m_server_port = ntohs(peer.sin_port);
        }
        return m_server_port;
    }
    // Repeats until every byte is handed to the kernel. No main-loop pass runs meanwhile, so the
    // server reads nothing during the call and the bytes have to fit into the socket buffers; a
    // larger file is sent in parts with passes in between.
    void send(const std::string& bytes) {
        size_t offset = 0;
        while (offset < bytes.size()) {
            ssize_t count = ::send(m_fd, bytes.data() + offset, bytes.size() - offset, MSG_NOSIGNAL);
            if (count > 0) offset += size_t(count);
        }
    }
    // Closes the sending direction alone. In stream mode the end of the connection is the end of
    // the file, so this completes a STOR while the peer can still see the server close.
    void finish() { shutdown(m_fd, SHUT_WR); }
    // Reads what arrived; true once the server closed (or reset) its side.
    bool receive() {
        // An active connection may have come in since the last call; without this step a listening
        // peer would have no descriptor to read from.
        accept_server();
        if (m_fd < 0) return false;
        char buffer[65536];
        for (;;) {
            ssize_t count = recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (count > 0) {
                received.append(buffer, size_t(count));
                continue;
            }
            // A count of 0 is an orderly close, and an error other than EAGAIN or EINTR counts as
            // the end too. The reset flag describes this latest call, so a test has to look at it
            // before it reads again.
            if (count == 0 || (errno != EAGAIN && errno != EINTR)) {
                reset = count < 0 && errno == ECONNRESET;
                return true;
            }
            return false;
        }
    }

    std::string received;
    bool reset = false;

private:
    static sockaddr_in address(const char* text, int port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(uint16_t(port));
        inet_pton(AF_INET, text, &result.sin_addr);
        return result;
    }

    // -1 means no descriptor, which both the destructor and accept_server() rely on.
    int m_fd = -1;
    int m_listener = -1;
    int m_server_port = 0;
};

class FtpSession : public service_test::ServiceTest {
protected:
    void SetUp() override {
        // Comes before anything else, since sockets belong to the namespace in which they are
        // created; GTEST_SKIP also returns from here, so the rest of the set-up is left out.
        if (!net_test::enter_private_netns()) GTEST_SKIP() << "no network namespaces";
        ServiceTest::SetUp();
        param_block.sys_name = "PS-FTP";
        // Kept in network order. This is the address the server names in its PASV reply, and
        // passive() checks for 127,0,0,1 there.
        param_block.ip_addr = htonl(INADDR_LOOPBACK);
        param_block.lp_redirect = 0;
        ipno_parse(); // the default sender list: everybody
        vfile_sizes_reset();
        std::filesystem::create_directories(params_test::board_file("/etc"));
        // A file left by an earlier test would make it unclear whether the records read back were
        // stored by the current one.
        std::filesystem::remove(params_test::board_file("/etc/params.dat"));
    }
    void TearDown() override {
        ipno_reset();
        peer_check_set(nullptr);
        ServiceTest::TearDown();
    }

    // Main-loop passes until done() holds. The loopback interface delivers in its own time,
    // which the manual clock does not wait for: each pass gives it a moment.
    bool until(const std::function<bool()>& done, int32_t ticks = 2000) {
        return run(
            [&] {
                if (done()) return true;
                // The condition is asked before the pause, so one that already holds costs no
                // time. The pause is real time, while the limit is counted in ticks of the manual
                // clock.
                usleep(20);
                return false;
            },
            ticks);
    }

    // A new session, its greeting read.
    std::unique_ptr<Client> session() {
        auto client = std::make_unique<Client>();
        client->serve(ftp_connection_task, -1, "ftpd");
        // The map is keyed by address, and a new client may get the address of a destroyed one;
        // without this reset it would inherit the old offset and skip its own greeting.
        consumed[client.get()] = 0;
        EXPECT_EQ(reply(*client), "220 PS-FTP FTP server ready.\r\n");
        return client;
    }

    // The next whole reply (all lines of a multi-line one), consumed; "" when none came.
    std::string reply(Client& client, int32_t ticks = 2000) {
        std::string found;
        until(
            [&] {
                // Receiving comes before the check for a close, so a reply that arrives together
                // with the end of the connection is still found. Bytes behind the first whole
                // reply stay unconsumed for the next call.
                client.receive();
                found = complete_reply(client.received.substr(consumed[&client]));
                return !found.empty() || client.closed();
            },
            ticks);
        consumed[&client] += found.size();
        return found;
    }

    std::string command(Client& client, const std::string& line) {
        client.send(line + "\r\n");
        return reply(client);
    }

    // A transfer command: the preliminary reply (if any) and the final one.
    std::string transfer(Client& client, const std::string& line, DataPeer* data = nullptr) {
        client.send(line + "\r\n");
        std::string first = reply(client);
        // A first digit of 1 announces a second reply. Any other digit means the command was
        // refused, and waiting for more would use up the whole time limit.
        if (first.substr(0, 1) != "1") return first;
        std::string final;
        until([&] {
            // The data side is emptied in every pass: once the socket buffers were full the server
            // could not send on, and its final reply would not come.
            if (data) data->receive();
            client.receive();
            final = complete_reply(client.received.substr(consumed[&client]));
            return !final.empty() || client.closed();
        });
        consumed[&client] += final.size();
        // The final reply travels on another connection and may overtake the last data, so
        // received is complete only after the data connection has ended.
        if (data)
            until([&] { return data->receive(); });
        return first + final;
    }

    // PASV, and the test's data connection to the port it names.
    void passive(Client& client, DataPeer* data, const char* from = "127.0.0.1") {
        // The port comes as two bytes, high one first: "156,65" is 156 * 256 + 65 = 40001. A
        // failed ASSERT leaves only this helper, so the test itself goes on without a data
        // connection.
        std::string answer = command(client, "PASV");
        int h[4], p1 = 0, p2 = 0;
        ASSERT_EQ(sscanf(answer.c_str(), "227 Entering passive mode (%d,%d,%d,%d,%d,%d).", &h[0],
                         &h[1], &h[2], &h[3], &p1, &p2),
                  6)
            << answer;
        EXPECT_EQ(std::vector<int>(h, h + 4), (std::vector<int>{127, 0, 0, 1}));
        // Kept so that a test can connect a second peer to the same passive port.
        last_passive_port = p1 * 256 + p2;
        data->connect_to(last_passive_port, from);
    }

    bool ends(Client& client, int32_t ticks = 2000) {
        return until([&] { return client.task_ended(); }, ticks);
    }

    // Returns the first whole reply in text, or "" while its end has not arrived. A line whose
    // fourth character is not '-' is a reply by itself. After "214-" lines are collected until one
    // starts with "214 ": in "214-A", "    HELP", "214 B" the middle line does not match and the
    // third ends the reply. A line shorter than four characters also counts as a reply, so
    // malformed output shows up in the comparison instead of as a timeout.
    static std::string complete_reply(const std::string& text) {
        size_t start = 0;
        std::string code;
        while (start < text.size()) {
            size_t end = text.find("\r\n", start);
            if (end == std::string::npos) return "";
            std::string line = text.substr(start, end - start);
            start = end + 2;
            if (code.empty()) {
                if (line.size() < 4) return text.substr(0, start);
                if (line[3] != '-') return text.substr(0, start);
                code = line.substr(0, 3);
            } else if (line.size() >= 4 && line.substr(0, 3) == code && line[3] == ' ') {
                return text.substr(0, start);
            }
        }
        return "";
    }

    // For each client, the number of bytes of its received text that were already handed out as
    // replies.
    std::map<Client*, size_t> consumed;
    int last_passive_port = 0;
};

TEST_F(FtpSession, EveryCommandAnswersAsItsTableSays) {
    // The mode is global to the process, so the test compares it with its value at the start
    // instead of assuming one.
    int shutdown_before = shutdown_requested_mode();
    auto client = session();
    // Longer than a reply can hold: of the 300 characters 222 come back, which with the 5 before
    // and the 28 after them make 255.
    std::string long_word(300, 'X');
    struct {
        std::string line;
        std::string expected;
    } exchanges[] = {
        {"LIST", "530 Please login with USER.\r\n"},
        {"PASS x", "503 Error in command sequence.\r\n"},
        {"USER anna", "230 User anna logged in.\r\n"},
        {"NOOP", "200 NOOP command successful.\r\n"},
        {"noop", "500 'noop': command not understood.\r\n"},
        {"SYST", "215 UNIX Type: L8\r\n"},
        {"PWD", "257 \"/\" is current directory.\r\n"},
        {"CWD", "250 CWD command successful.\r\n"},
        {"CWD /", "250 CWD command successful.\r\n"},
        {"CWD pub", "550 pub: No such file or directory.\r\n"},
        {"MODE S", "200 Mode set to S, stream mode.\r\n"},
        {"MODE s", "200 Mode set to s, stream mode.\r\n"},
        {"MODE B", "504 Parameter B not accepted, not implemented.\r\n"},
        {"MODE", "501 Required parameter missing.\r\n"},
        {"STRU F", "200 STRU set to F, file structure.\r\n"},
        {"STRU R", "504 Parameter R not accepted, not implemented.\r\n"},
        {"TYPE A", "200 Type set to A.\r\n"},
        {"TYPE i", "200 Type set to i.\r\n"},
        {"TYPE X", "504 Parameter X not accepted, not implemented.\r\n"},
        {"TYPE L 8", "504 Parameter L not accepted, not implemented.\r\n"},
        {"SITE IDLE", "200 Current idle time limit is 900 seconds; max 5400.\r\n"},
        {"SITE IDLE 29", "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"},
        {"SITE IDLE 5401", "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"},
        {"SITE IDLE 3o", "501 Maximum idle time must be between 30 and 5400 seconds.\r\n"},
        {"SITE IDLE 30", "200 Maximum idle time set to 30 seconds.\r\n"},
        {"SITE IDLE", "200 Current idle time limit is 30 seconds; max 5400.\r\n"},
        {"SITE HELP IDLE", "214 Syntax: SITE IDLE [<sp> maximum-idle-time].\r\n"},
        {"SITE UTIME x", "500 'SITE': command not understood.\r\n"},
        {"SITE", "500 'SITE': command not understood.\r\n"},
        {"HELP SITE IDLE", "214 Syntax: SITE IDLE [<sp> maximum-idle-time].\r\n"},
        {"HELP SITE", "214-The following SITE commands are recognized.\r\n"
                      "    HELP  RESET  IDLE  STP.\r\n"
                      "214 Direct comments and bugs to support@example.com.\r\n"},
        {"HELP RETR", "504 Parameter RETR not accepted, not implemented.\r\n"},
        {"FEAT", "211-Features:\r\n AUTH TLS\r\n EPRT\r\n EPSV\r\n PBSZ\r\n PROT\r\n211 End\r\n"},
        {"FEAT x", "501 Parameter 'x' invalid.\r\n"},
        {"EPSV 3", "522 Network protocol not supported, use (1,2).\r\n"},
        {"EPSV ALL", "522 Network protocol not supported, use (1,2).\r\n"},
        {"PBSZ 0", "503 PBSZ not allowed on insecure control connection\r\n"},
        {"PROT P", "503 PROT not allowed on insecure control connection\r\n"},
        {"AUTH KERBEROS", "504 Parameter KERBEROS not accepted, not implemented.\r\n"},
        {"AUTH", "501 Required parameter missing.\r\n"},
        {"PORT 192,0,2,3,4,1", "501 Parameter '192,0,2,3,4,1' invalid.\r\n"},
        {"PORT 127,0,0,1,256,1", "501 Parameter '127,0,0,1,256,1' invalid.\r\n"},
        {"PORT 127,0,0,1,0,0", "501 Parameter '127,0,0,1,0,0' invalid.\r\n"},
        {"EPRT |3|127.0.0.1|80|", "522 Network protocol not supported, use (1,2).\r\n"},
        {"EPRT |1|127.0.0.1|65536|", "501 Parameter '|1|127.0.0.1|65536|' invalid.\r\n"},
        {"LIST", "425 Cannot open data connection.\r\n"},
        {"RETR parameters", "425 Cannot open data connection.\r\n"},
        {"RETR lp1", "550 lp1: No such file or directory.\r\n"},
        {"RETR", "501 Required parameter missing.\r\n"},
        {"STOR lp1", "425 Cannot open data connection.\r\n"},
        {"STOR lp9", "552 No print slot available.\r\n"},
        {"TYPE A", "200 Type set to A.\r\n"},
        {"STOR binfile", "501 Invalid file transfer type, please use 'binary'.\r\n"},
        {"ABOR", "225 ABOR command successful.\r\n"},
        {long_word, "500 '" + long_word.substr(0, 222) + "': command not understood.\r\n"},
        {"\x80\xfe\x01garbage\x7f \xff", "500 '\x80\xfe': command not understood.\r\n"},
        {"   ", ""}, // a line without a word is not answered
        {"NOOP again", "200 NOOP command successful.\r\n"},
    };
    for (const auto& exchange : exchanges) {
        client->send(exchange.line + "\r\n");
        // Nothing is read for the blank line; if the server did answer it, that reply would turn
        // up in place of the next command's and fail there.
        if (exchange.expected.empty()) continue;
        EXPECT_EQ(reply(*client), exchange.expected) << exchange.line;
    }
    EXPECT_EQ(command(*client, "QUIT"), "221 Goodbye.\r\n");
    ASSERT_TRUE(ends(*client));
    EXPECT_TRUE(client->closed());
    EXPECT_EQ(shutdown_requested_mode(), shutdown_before); // nothing asked for a restart
    auto next = session(); // the next client is served
    EXPECT_EQ(command(*next, "QUIT"), "221 Goodbye.\r\n");
    ASSERT_TRUE(ends(*next));
}

TEST_F(FtpSession, AnIdleClientIsToldAndClosedAfterTheIdleLimit) {
    auto client = session();
    // SITE needs a login as well, so the limit cannot be changed before USER.
    EXPECT_EQ(command(*client, "SITE IDLE 30"), "530 Please login with USER.\r\n");
    command(*client, "USER anna");
    EXPECT_EQ(command(*client, "SITE IDLE 30"), "200 Maximum idle time set to 30 seconds.\r\n");
    Tick started = ticks_now();
    // The wait has to outlast the limit: 30 seconds are 3000 ticks, and the default of 2000 would
    // give up first.
    EXPECT_EQ(reply(*client, 4000), "421 Timeout (30 seconds): closing control connection.\r\n");
    EXPECT_GE(ticks_now() - started, 30 * TICKS_PER_SECOND);
    ASSERT_TRUE(ends(*client));
    ASSERT_TRUE(until([&] { return client->receive(); }));
}

TEST_F(FtpSession, WithAPasswordOnlyTheRightOneLogsIn) {
    param_block.passwd = "geheim";
    auto client = session();
    // The rows share one session. A wrong password also drops the pending user name, so the right
    // one sent next is out of sequence until USER is repeated. The 331 reply echoes the argument
    // in full, while the 230 reply shows the stored name, cut to 15 characters. The last row gets
    // past the login check and fails on the file name, before a data connection is asked for.
    struct {
        const char* line;
        const char* expected;
    } exchanges[] = {
        {"LIST", "530 Please login with USER and PATH.\r\n"},
        {"USER anna", "331 Password required for anna.\r\n"},
        {"LIST", "530 Please login with USER and PATH.\r\n"},
        {"PASS", "501 Required parameter missing.\r\n"},
        {"PASS geheim2", "530 Login incorrect.\r\n"},
        {"PASS geheim", "503 Error in command sequence.\r\n"},
        {"USER averyveryverylongusername", "331 Password required for "
                                           "averyveryverylongusername.\r\n"},
        {"PASS geheim", "230 User averyveryverylo logged in.\r\n"},
        {"RETR nothing", "550 nothing: No such file or directory.\r\n"},
    };
    for (const auto& exchange : exchanges)
        EXPECT_EQ(command(*client, exchange.line), exchange.expected) << exchange.line;
    // Drops the connection without QUIT; the session's task has to end on that as well.
    client->close_now();
    ASSERT_TRUE(ends(*client));
}

TEST_F(FtpSession, ListingsAndFilesOverPassiveAndActiveConnections) {
    auto client = session();
    command(*client, "USER anna");

    DataPeer listing;
    passive(*client, &listing);
    std::string answer = transfer(*client, "LIST", &listing);
    // Only the first 43 characters are compared, because the client's port, which follows the
    // address, is chosen by the kernel.
    EXPECT_EQ(answer.substr(0, 43), "150 ASCII data connection for LIST (127.0.0") << answer;
    EXPECT_EQ(answer.substr(answer.size() - 24), "226 Transfer complete.\r\n");
    EXPECT_EQ(listing.received.substr(0, 9), "total 9\r\n");

    DataPeer names;
    passive(*client, &names);
    // "-l" is taken as an option and not as a file name, and the names still come without details.
    transfer(*client, "NLST -l", &names);
    EXPECT_EQ(names.received.substr(0, 16), "aix.sh\r\nbsd.sh\r\n");

    DataPeer script;
    int port = script.listen_for_server();
    // PORT carries the port as two decimal bytes, so 40001 would be sent as 156,65.
    EXPECT_EQ(command(*client, "PORT 127,0,0,1," + std::to_string(port / 256) + "," +
                                   std::to_string(port % 256)),
              "200 PORT command successful.\r\n");
    EXPECT_EQ(command(*client, "TYPE I"), "200 Type set to I.\r\n");
    answer = transfer(*client, "RETR /bsd.sh", &script);
    // The reply repeats the name as the client typed it, slash included, although the file is
    // looked up as bsd.sh. An active connection's port is the one this test listens on, so the
    // whole text can be compared.
    EXPECT_EQ(answer, "150 Binary data connection for /bsd.sh (127.0.0.1," + std::to_string(port) +
                          ").\r\n226 Transfer complete.\r\n");
    EXPECT_EQ(script.received, std::string(vfile_script("bsd.sh")));
    EXPECT_EQ(script.accept_server(), 20); // the active data port

    DataPeer empty;
    port = empty.listen_for_server();
    EXPECT_EQ(command(*client, "EPRT |1|127.0.0.1|" + std::to_string(port) + "|"),
              "200 EPRT command successful.\r\n");
    EXPECT_EQ(transfer(*client, "RETR binfile", &empty).substr(0, 4), "150 ");
    EXPECT_EQ(empty.received, "");

    // A prepared data connection that ABOR drops.
    DataPeer dropped;
    port = dropped.listen_for_server();
    command(*client, "EPRT |1|127.0.0.1|" + std::to_string(port) + "|");
    // 226 tells that there was a data connection to drop; with none prepared ABOR answers 225.
    EXPECT_EQ(command(*client, "ABOR"), "226 Abort successful.\r\n");
    EXPECT_EQ(command(*client, "LIST"), "425 Cannot open data connection.\r\n");
    client->close_now();
    ASSERT_TRUE(ends(*client));
}

TEST_F(FtpSession, StorePrintsAndABusyPrinterIsRefusedAtOnce) {
    auto first = session();
    command(*first, "USER anna");
    DataPeer printing;
    passive(*first, &printing);
    std::string data = pattern(100000);
    // Sent ahead of STOR: the kernel holds the bytes until the server reads them. The sending side
    // is left open, so the job cannot finish and keeps the printer for the checks that follow.
    printing.send(data.substr(0, 40000));
    first->send("STOR lp1\r\n");
    EXPECT_EQ(reply(*first).substr(0, 36), "150 ASCII data connection for lp1 (1");
    // The second client has to wait for this point; before it, the printer might not yet be taken.
    ASSERT_TRUE(until([&] { return port().received.size() == 40000; }));

    auto second = session();
    command(*second, "USER bert");
    DataPeer refused;
    passive(*second, &refused);
    // The refusal is the only reply: no 150 comes before it, and the second client is not kept
    // waiting for the printer.
    EXPECT_EQ(transfer(*second, "STOR lp1"), "552 No print slot available.\r\n");
    ASSERT_TRUE(until([&] { return refused.receive(); })); // the passive connection is shut
    // The printer is still busy, yet the answer is 425 and not 552: the refused STOR used up the
    // data connection, and its absence is noticed first.
    EXPECT_EQ(command(*second, "STOR lp1"), "425 Cannot open data connection.\r\n");

    printing.send(data.substr(40000));
    // The end of the data is what lets the job complete and the final reply come.
    printing.finish();
    std::string final = reply(*first);
    EXPECT_EQ(final, "226 Transfer complete.\r\n");
    EXPECT_EQ(port().received, data);
    std::vector<PrintJob*> jobs = jobs_in_use();
    // A single record shows that neither of the refused attempts left a job behind.
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
    EXPECT_EQ(jobs[0]->kind, JOB_KIND_FTP);
    EXPECT_STREQ(jobs[0]->user, "anna");
    EXPECT_STREQ(jobs[0]->host, "127.0.0.1");
    EXPECT_EQ(jobs[0]->bytes, data.size());
    // -1 means that no task owns the port, so the next job can take it.
    EXPECT_EQ(port_states[0].owner_task, -1);

    // Now the second client's retry prints.
    DataPeer again;
    // Each transfer needs a data connection of its own, so PASV is sent anew.
    passive(*second, &again);
    again.send("second");
    again.finish();
    EXPECT_EQ(transfer(*second, "STOR lp1", &again).substr(0, 4), "150 ");
    // The port's record runs on across jobs, so the second job's bytes follow the first's.
    EXPECT_EQ(port().received, data + "second");
    first->close_now();
    second->close_now();
    ASSERT_TRUE(ends(*first) && ends(*second));
}

TEST_F(FtpSession, PassivePortTakesOnlyTheClientAndGivesUpAfterAMinute) {
    auto client = session();
    command(*client, "USER anna");
    DataPeer stranger;
    passive(*client, &stranger, "127.0.0.2");
    ASSERT_TRUE(until([&] { return stranger.receive(); }));
    // The stranger is cut off with a reset, not with an orderly close, and gets no data.
    EXPECT_TRUE(stranger.reset);
    EXPECT_EQ(stranger.received, "");
    DataPeer owner;
    // Turning the stranger away does not end the wait, so the rightful client still gets through
    // on the port already named.
    owner.connect_to(last_passive_port); // the same passive port
    EXPECT_EQ(transfer(*client, "NLST", &owner).substr(0, 4), "150 ");
    EXPECT_EQ(owner.received.substr(0, 8), "aix.sh\r\n");

    // A passive set-up nobody answers ends after 60 s; the transfer then has no connection.
    std::string answer = command(*client, "EPSV");
    EXPECT_EQ(answer.substr(0, 4), "229 ");
    // Sent while the server is still waiting for the passive connection; its answer comes once
    // that wait is over.
    client->send("LIST\r\n");
    Tick started = ticks_now();
    // The limit of 8000 ticks leaves room for the 60-second wait, which is 6000.
    EXPECT_EQ(reply(*client, 8000), "425 Cannot open data connection.\r\n");
    // The wait began with EPSV, a little before the start was noted, so up to 100 ticks may be
    // missing from the measured time.
    EXPECT_GE(ticks_now() - started, FTP_PASSIVE_WAIT - 100);
    client->close_now();
    ASSERT_TRUE(ends(*client));
}

TEST_F(FtpSession, ClosingTheControlConnectionEndsAPassiveWaitAtOnce) {
    auto client = session();
    EXPECT_EQ(command(*client, "EPSV 1").substr(0, 4), "229 ");
    Tick started = ticks_now();
    client->close_now();
    ASSERT_TRUE(ends(*client, 200));
    // Less than a second, far below FTP_PASSIVE_WAIT: the end of the control connection breaks the
    // wait, not its timeout.
    EXPECT_LT(ticks_now() - started, 100);
}

TEST_F(FtpSession, ParameterFileIsStoredAndAsksForARestart) {
    auto client = session();
    command(*client, "USER anna");
    DataPeer file;
    passive(*client, &file);
    // Mixes a comment, two good settings, an unknown key and a value that http does not take. The
    // last line has no line feed, so the end of the data has to close it.
    file.send("# changed\nsys_name = from-ftp\nno_such_key = 1\nip_addr = 127.0.0.9\nhttp = maybe");
    file.finish();
    std::string answer = transfer(*client, "STOR parameters", &file);
    EXPECT_EQ(answer.substr(0, 4), "150 ");
    // Skips the opening reply, whose port varies, and compares the final one in full.
    EXPECT_EQ(answer.substr(answer.find("\r\n") + 2),
              "226 Parameter file written, please quit.\r\n");
    auto records = params_test::records_of(
        params_test::read_file(params_test::board_file("/etc/params.dat")));
    // The comment, the unknown key and the bad value are dropped without failing the upload.
    // ip_set_by was not sent: the server adds it when the file sets ip_addr.
    std::vector<std::pair<std::string, std::string>> expected = {
        {"sys_name", "from-ftp"}, {"ip_addr", "127.0.0.9"}, {"ip_set_by", "7"}};
    EXPECT_EQ(records, expected);
    EXPECT_EQ(command(*client, "QUIT"), "221 Goodbye.\r\n");
    ASSERT_TRUE(ends(*client));
    // Checked after QUIT and the end of the task, the point at which the session is over and the
    // restart can go ahead.
    EXPECT_EQ(shutdown_requested_mode(), SHUTDOWN_RESTART);
}

} // namespace
