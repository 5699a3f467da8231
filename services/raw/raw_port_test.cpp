/*
 * Runs raw_port_task against simulated printers with a client connection, first through the stream
 * path and then through the direct one. The shared test support supplies the client, the port that
 * collects output and run(), whose condition is evaluated again and again, so the conditions here
 * also do the client's work of sending and receiving. For the direct path a pty plays the channel
 * device: its master is the daemon's end, and a reader thread drains the slave. A separate store
 * for bytes that came through the logical printer lets a test tell which path was taken.
 */
#include "services/raw/raw_port.h"

#include "core/param_block.h"
#include "printer/port_kinds/luvo_channel.h"
#include "services/testing/service_test_support.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using service_test::Client;
using service_test::jobs_in_use;
using service_test::pattern;

class RawPort : public service_test::ServiceTest {
protected:
    // Runs the client's job: sends data, shuts its side, and waits for the task to end
    // and the daemon to close the connection.
    bool print(Client& client, const std::string& data, int logical_printer = 0) {
        client.serve(raw_port_task, logical_printer, "tcpd");
        client.send(data);
        return run([&] {
            client.finish_when_sent();
            client.receive();
            return client.task_ended() && client.closed();
        });
    }
};

TEST_F(RawPort, StreamPathPrintsEveryByteAndCompletesTheJob) {
    std::string data = pattern(300000);
    Client client;
    ASSERT_TRUE(print(client, data));
    EXPECT_EQ(port().received, data);
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->kind, JOB_KIND_TCP);
    EXPECT_STREQ(jobs[0]->host, "127.0.0.1");
    EXPECT_STREQ(jobs[0]->user, "anonymous");
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
    EXPECT_EQ(jobs[0]->bytes, data.size());
    // An owner of -1 shows that the port was given up, so that the next job can claim it.
    EXPECT_EQ(port_states[0].owner_task, -1);
}

TEST_F(RawPort, PrinterAnswersReachTheClientOnTheStreamPathWhateverThePortMode) {
    for (int port_mode : {0, 1}) {
        SCOPED_TRACE(port_mode);
        param_block.pp[0].port_mode = uint16_t(port_mode);
        // Without this the bytes of the mode 0 round would trigger the answer in the mode 1 round
        // before its client's data has arrived.
        port().received.clear();
        Client client;
        client.serve(raw_port_task, 0, "tcpd");
        client.send("\x1b%-12345X@PJL INFO STATUS\r\n");
        bool answered = false;
        ASSERT_TRUE(run([&] {
            client.receive();
            if (!answered && !port().received.empty()) {
                port().to_receive = "@PJL INFO STATUS\r\nCODE=10001\r\n\f";
                port().poll(); // what the status poll does
                answered = true;
            }
            // The client ends only after the answer is back, because its end also ends the job and
            // with it the way back.
            if (answered && !client.received.empty()) client.finish_when_sent();
            return client.task_ended() && client.closed();
        }));
        EXPECT_EQ(client.received, "@PJL INFO STATUS\r\nCODE=10001\r\n\f");
    }
}

TEST_F(RawPort, SecondClientWaitsForTheBusyPrinterAndPrintsAfter) {
    param_block.lp[1].prt_port = 0; // lp1 and lp2 share the printer
    Client first;
    first.serve(raw_port_task, 0, "tcpd");
    first.send("first job;");
    // Gives the first job time to claim the printer, so that the second one finds it busy.
    settle(50);
    Client second;
    second.serve(raw_port_task, 1, "tcpd");
    second.send("second job;");
    second.finish_when_sent();
    // The first client stays open here, so the wait is meant to run out with the second task still
    // blocked in its claim.
    EXPECT_FALSE(run([&] { return second.task_ended(); }, 300));
    EXPECT_EQ(port().received, "first job;"); // the second job's data waits in its socket
    ASSERT_TRUE(run([&] {
        first.finish_when_sent();
        second.receive();
        return first.task_ended() && second.task_ended();
    }));
    EXPECT_EQ(port().received, "first job;second job;");
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0]->logical_printer, 1);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
}

TEST_F(RawPort, ClientThatLeavesWhileThePrinterIsBusyLeavesNoJobBehind) {
    param_block.lp[1].prt_port = 0;
    Client first;
    first.serve(raw_port_task, 0, "tcpd");
    first.send("printing");
    settle(20);
    Client quitter;
    quitter.serve(raw_port_task, 1, "tcpd");
    settle(20);
    // Leaves while its task is still claiming; raw_client_waits then returns false and the claim
    // is given up before anything is printed.
    quitter.close_now();
    ASSERT_TRUE(run([&] { return quitter.task_ended(); }, 500));
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u); // only the job that prints
    EXPECT_EQ(jobs[0]->logical_printer, 0);
    ASSERT_TRUE(run([&] {
        first.finish_when_sent();
        return first.task_ended();
    }));
    EXPECT_EQ(port().received, "printing");
}

TEST_F(RawPort, CancelledJobEndsItsTransferAndClosesTheConnection) {
    Client client;
    client.serve(raw_port_task, 0, "tcpd");
    client.send("part one;");
    // Waits for data at the port first, so that the cancel hits a transfer under way and not the
    // claim.
    ASSERT_TRUE(run([&] { return port().received == "part one;"; }));
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    job_cancel(jobs[0]);
    ASSERT_TRUE(run([&] {
        client.receive();
        return client.task_ended() && client.closed();
    }));
    EXPECT_EQ(jobs[0]->state, JOB_CANCELED);
    EXPECT_EQ(port_states[0].owner_task, -1);
}

// A printer port whose print channel is a kernel device (here: a pty) that the raw port may
// drive directly; what reaches it through the logical printer is kept apart.
class ChannelPort final : public PeripheralIO {
public:
    explicit ChannelPort(NetSocket* channel) : PeripheralIO(0, 0, "luvo"), m_channel(channel) {
        kind = PORT_OBJECT_LUVO;
        connected = 1;
    }
    std::string through_printer;

    int ready_check(int, intptr_t) override { return 1; }
    int direct_channel_device() override { return 1; }
    // Status word 0 and the channel socket are answered here, and other codes go to the base
    // class. The socket is handed out as a bare pointer and stays a member of PtyPrinter.
    int query(int handle, int code, PortQuery& argument) override {
        if (code == QUERY_STATUS_WORD) {
            *static_cast<uint32_t*>(argument.out) = 0;
            return 0;
        }
        if (code == QUERY_DATA_SOCKET) {
            *static_cast<NetSocket**>(argument.out) = m_channel;
            return 0;
        }
        return PeripheralIO::query(handle, code, argument);
    }
    int submit_buffer(DataBlock* block) override {
        through_printer.append(reinterpret_cast<char*>(block->data), size_t(block->length));
        write_buffer_release(block);
        return 1;
    }

private:
    NetSocket* m_channel;
};

// The printer end of a pty: a thread collects what the daemon writes into the master.
class PtyPrinter {
public:
    PtyPrinter() {
        int master = -1;
        if (openpty(&master, &m_slave, nullptr, nullptr, nullptr) != 0) abort();
        termios settings{};
        tcgetattr(m_slave, &settings);
        cfmakeraw(&settings);
        // Raw mode keeps the terminal layer from changing the stream, for example by echoing it or
        // turning CR into LF, so that the tests can compare byte for byte.
        tcsetattr(m_slave, TCSANOW, &settings);
        // A full pty must not block the writing task: the write fails with EAGAIN instead and can
        // be tried again.
        fcntl(master, F_SETFL, O_NONBLOCK);
        channel.fd = master;
        channel.family = AF_UNIX; // a device file in a socket object
        channel.connected = true;
        // Started in the constructor body because the stop flag, lock and buffer are declared
        // after m_reader and would not exist yet in its initializer.
        m_reader = std::thread([this] {
            char buffer[8192];
            while (!m_stop) {
                pollfd readable{m_slave, POLLIN, 0};
                // The timeout of 20 ms makes the thread look at m_stop regularly, so the
                // destructor's join ends even if no data comes.
                if (poll(&readable, 1, 20) <= 0) continue;
                ssize_t count = read(m_slave, buffer, sizeof buffer);
                if (count <= 0) continue;
                std::lock_guard<std::mutex> hold(m_lock);
                m_received.append(buffer, size_t(count));
            }
        });
    }
    // The thread is joined before the slave closes, so that it does not poll a closed descriptor
    // or one that was given to another file.
    ~PtyPrinter() {
        m_stop = true;
        m_reader.join();
        close(m_slave);
    }
    std::string received() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_received;
    }
    void answer(const std::string& bytes) {
        if (write(m_slave, bytes.data(), bytes.size()) != ssize_t(bytes.size())) abort();
    }

    NetSocket channel; // the daemon's end; closed with the object

private:
    int m_slave = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::string m_received;
};

class RawPortDirect : public RawPort {
protected:
    PtyPrinter printer;
    std::unique_ptr<ChannelPort> channel_port;

    void SetUp() override {
        RawPort::SetUp();
        channel_port = std::make_unique<ChannelPort>(&printer.channel);
        port_install(0, channel_port.get());
    }
    void TearDown() override {
        // The port object is freed only after the base teardown, since port_install was given a
        // bare pointer to it.
        RawPort::TearDown();
        channel_port.reset();
    }
};

TEST_F(RawPortDirect, DirectPathMovesEveryByteIntoTheChannelDevice) {
    // sendfile() from a socket into a tty fails; the transfer falls back and loses nothing.
    std::string data = pattern(400000);
    Client client;
    client.serve(raw_port_task, 0, "tcpd");
    client.send(data);
    // Waits for the printer's byte count too: the reader thread may still be draining the pty when
    // the client has seen its connection close.
    ASSERT_TRUE(run(
        [&] {
            client.finish_when_sent();
            client.receive();
            return client.task_ended() && client.closed() &&
                   printer.received().size() >= data.size();
        },
        200000));
    EXPECT_TRUE(printer.received() == data) << printer.received().size() << " bytes arrived";
    // An empty string shows that the data did not pass through the logical printer.
    EXPECT_EQ(channel_port->through_printer, "");
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
    EXPECT_EQ(jobs[0]->bytes, data.size());
    EXPECT_EQ(luvo_print_channel.peer_ipv4, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(luvo_print_channel.peer_port, client.local_port());
    // The channel is the port's again: not watched for this task any more.
    EXPECT_FALSE(conn_manager.in_read(printer.channel.fd));
    EXPECT_FALSE(conn_manager.in_write(printer.channel.fd));
}

TEST_F(RawPortDirect, PrinterAnswersOnTheDirectPathOnlyWhenBidirectional) {
    for (int port_mode : {0, 1}) {
        SCOPED_TRACE(port_mode);
        param_block.pp[0].port_mode = uint16_t(port_mode);
        Client client;
        client.serve(raw_port_task, 0, "tcpd");
        client.send("@PJL INFO ID\r\n");
        bool answered = false;
        ASSERT_TRUE(run(
            [&] {
                client.receive();
                if (!answered && printer.received().find("INFO ID\r\n") != std::string::npos) {
                    printer.answer("@PJL INFO ID\r\n\"Sim\"\r\n\f");
                    answered = true;
                }
                // Give the answer time to come back before the client ends.
                if (answered && (port_mode == 1 || !client.received.empty()))
                    client.finish_when_sent();
                return client.task_ended() && client.closed();
            },
            3000));
        // In mode 0 the answer comes back unchanged; in mode 1 the printer's bytes must not reach
        // the client.
        EXPECT_EQ(client.received, port_mode == 0 ? "@PJL INFO ID\r\n\"Sim\"\r\n\f" : "");
    }
}

TEST_F(RawPortDirect, ConvertingPrinterTakesTheStreamPath) {
    // A job start string makes this a converting printer, so that the direct path is refused even
    // though the port offers a channel device.
    param_block.lp[0].job_start = "<start>";
    Client client;
    ASSERT_TRUE(print(client, "data"));
    EXPECT_EQ(channel_port->through_printer.substr(0, 7), "<start>");
    EXPECT_NE(channel_port->through_printer.find("data"), std::string::npos);
    EXPECT_EQ(printer.received(), "");
}

} // namespace
