/*
 * Plays the host's side of the ThinPrint dialogue against thinprint_connection_task and checks the
 * bytes answered, the bytes that reach the port and the job record left behind. The free functions
 * build wire messages, some of them wrong on purpose; the fixture sets up the buffer pool and
 * drives a Client through run(), whose condition does the sending and receiving itself on each
 * pass. done() ends the host's side, while hear() leaves it open for tests that act in the middle
 * of a job. Jobs and printed bytes pile up within one test, so tests with several conversations
 * clear the port's bytes and look at the newest job.
 */
#include "services/thinprint/thinprint.h"

#include "core/param_block.h"
#include "printer/job/job_road.h"
#include "services/testing/service_test_support.h"
#include "services/thinprint/thinprint_wire.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

namespace {

using service_test::Client;
using service_test::jobs_in_use;
using service_test::pattern;

const std::string GREETING = "\x94";
const std::string GO_ON = "\x01";

// Low byte first: le(256000, 4) gives 00 E8 03 00.
std::string le(uint32_t value, int bytes) {
    std::string text;
    for (int i = 0; i < bytes; ++i)
        text += char(value >> (8 * i));
    return text;
}

std::string record(const std::string& printer, uint32_t command) {
    std::string bytes = printer;
    // Padding to 24 puts the command at the offset where the decoder reads it; with 4 bytes of
    // command and 8 zeros the record has its full 36 bytes.
    bytes.resize(24, '\0');
    return bytes + le(command, 4) + std::string(8, '\0');
}

std::string packed(const std::string& data, int level = 6) {
    // compressBound gives the worst case, so compress2 has room even for data that does not
    // shrink; length then holds the real size.
    std::string out(compressBound(uLong(data.size())), '\0');
    uLongf length = out.size();
    compress2(reinterpret_cast<Bytef*>(out.data()), &length,
              reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), level);
    out.resize(length);
    return out;
}

// A data block: header (announcing length, or the data's own length) and data.
std::string block(const std::string& compressed, int64_t length = -1) {
    // A length given by the caller replaces the true one, so a header can lie: block("abc", 5000)
    // announces 5000 bytes and carries 3.
    uint32_t announced = length < 0 ? uint32_t(compressed.size()) : uint32_t(length);
    // 2 + 4 + 4 bytes make up the 10-byte header; thinprint_block_length reads only the four in
    // the middle.
    return "\xA5\x5A" + le(announced, 4) + "\xFF\xFF\xFF\xFF" + compressed;
}

// Even empty data compresses to a complete zlib stream, so this block announces some bytes but
// inflates to none. blocks("") could not stand in for it, since it yields no block at all.
const std::string END_OF_JOB = block(packed(""));

// The data cut into blocks of at most 32632 bytes, each compressed.
std::string blocks(const std::string& data) {
    std::string out;
    for (size_t offset = 0; offset < data.size(); offset += size_t(TP_BLOCK_LIMIT))
        out += block(packed(data.substr(offset, size_t(TP_BLOCK_LIMIT))));
    return out;
}

// Lays out six 16-bit words and then the strings, each with its NUL. For "alice", "report.pdf" and
// "pc7" the offsets are 12, 18, 29 (an empty string) and 30, and the size is 34.
std::string information(uint16_t refuse, const std::string& user, const std::string& document,
                        const std::string& host) {
    std::string strings = user + '\0' + document + '\0' + '\0' + host + '\0';
    uint16_t user_at = 12;
    uint16_t document_at = uint16_t(user_at + user.size() + 1);
    uint16_t unused_at = uint16_t(document_at + document.size() + 1);
    uint16_t host_at = uint16_t(unused_at + 1);
    return le(uint32_t(12 + strings.size()), 2) + le(refuse, 2) + le(user_at, 2) +
           le(document_at, 2) + le(unused_at, 2) + le(host_at, 2) + strings;
}

class ThinPrint : public service_test::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        DataBlockOwners owners;
        // Pool buffers travel through the printer as data blocks; this is how they get back to the
        // pool once released.
        owners.thinprint_pool_return = [](DataBlock* b) { thinprint_pool_return(b); };
        data_block_set_owners(owners);
        thinprint_pool_init(TP_BLOCK_LIMIT);
    }
    void TearDown() override {
        // The owners are cleared last, so a pool block released during the base's teardown still
        // finds its way back.
        ServiceTest::TearDown();
        data_block_set_owners({});
    }

    void open(Client& client) { client.serve(thinprint_connection_task, 0, "thinprint"); }

    // One pass of a client that has said everything: shuts its sending side once sent and
    // collects the answers. True once the connection and every job task have ended.
    static bool done(Client& client) {
        client.finish_when_sent();
        client.receive();
        // The printer task outlives the connection: it waits for connection_task to turn negative
        // before it aborts, cancels or ends the job. The job's state is therefore final only when
        // no "Thp-printer" is left.
        return client.task_ended() && client.closed() && task_find("Thp-printer") < 0;
    }

    // Sends everything and runs until the connection and every job task have ended.
    bool converse(Client& client, const std::string& bytes, int32_t ticks = 3000) {
        open(client);
        client.send(bytes);
        return run([&] { return done(client); }, ticks);
    }

    // One conversation on a fresh client; what the device answered.
    std::string answer(const std::string& bytes) {
        Client client;
        // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function that
        // returns void.
        EXPECT_TRUE(converse(client, bytes));
        return client.received;
    }

    // Runs until the client received at least count bytes.
    bool hear(Client& client, size_t count, int32_t ticks = 3000) {
        // Does not shut the sending side as done() does, so the test can send more afterwards.
        return run(
            [&] {
                client.feed();
                client.receive();
                return client.received.size() >= count;
            },
            ticks);
    }
};

TEST_F(ThinPrint, QueriesAndUnknownCommands) {
    param_block.tp_bandwidthval = 256000;
    // Replies that contain zero bytes are built with an explicit length, as a plain literal would
    // end at the first zero. The list with no printer named is its 8-byte header alone, whose
    // first field counts the 4 bytes after it.
    const struct {
        const char* name;
        uint32_t command;
        uint8_t bandwidth;
        std::string reply;
    } cases[] = {
        {"version", TP_VERSION, 0, std::string("\x01\x78\x7D\x00\x00", 5)},
        {"bandwidth on", TP_BANDWIDTH, 1, std::string("\x01").append(le(256000, 4))},
        {"bandwidth off", TP_BANDWIDTH, 0, std::string("\x01\0\0\0\0", 5)},
        {"unknown", 99, 0, "\x03"},
        {"list, none named", TP_LIST, 0, std::string("\x01\x04\0\0\0\0\0\0\0", 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        param_block.tp_bandwidth = c.bandwidth;
        EXPECT_EQ(answer(record("1", c.command)), GREETING + c.reply);
    }
}

TEST_F(ThinPrint, ARecordCutShortEndsTheConnection) {
    // One byte short of a 36-byte record: nothing follows the greeting and no job record is taken.
    EXPECT_EQ(answer(record("1", TP_VERSION).substr(0, 35)), GREETING);
    EXPECT_TRUE(jobs_in_use().empty());
}

TEST_F(ThinPrint, PrintsEveryBlockInRandomPieces) {
    // Three full blocks and 1000 bytes more, so four data blocks.
    std::string data = pattern(3 * size_t(TP_BLOCK_LIMIT) + 1000);
    std::string stream = record("1", TP_PRINT) + blocks(data) + END_OF_JOB;
    // The fixed seed makes the cuts the same in each run; pieces of 1 to 3000 bytes let them fall
    // inside records, headers and compressed data.
    std::mt19937 random(26);
    Client client;
    open(client);
    size_t sent = 0;
    ASSERT_TRUE(run([&] {
        if (sent < stream.size()) {
            size_t piece = std::min(stream.size() - sent, size_t(random() % 3000 + 1));
            client.send(stream.substr(sent, piece));
            sent += piece;
            client.receive();
            // done() shuts the sending side, so it must not be called before the whole stream has
            // been handed over.
            return false;
        }
        return done(client);
    }));
    EXPECT_EQ(port().received, data);
    // One answer for the claim and one for each of the four data blocks; the block that ends the
    // job gets none.
    EXPECT_EQ(client.received, GREETING + GO_ON + "\x01\x01\x01\x01");
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->kind, JOB_KIND_THINPRINT);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
    EXPECT_EQ(jobs[0]->bytes, data.size());
    EXPECT_STREQ(jobs[0]->host, "127.0.0.1");
    // write_block cuts a full block of 32632 into 16384 and 16248, so three full blocks and the
    // short one make seven writes.
    EXPECT_GT(port().blocks, 4) << "blocks go to the printer in pieces of at most 16 KB";
}

TEST_F(ThinPrint, TheInformationBlockNamesTheJob) {
    std::string data = "hello printer";
    std::string reply = answer(record("1", TP_PRINT_WITH_INFO) +
                               information(0, "alice", "report.pdf", "pc7") + blocks(data) +
                               END_OF_JOB);
    // The three answers are for the claim, the information block and the one data block.
    EXPECT_EQ(reply, GREETING + GO_ON + GO_ON + GO_ON);
    EXPECT_EQ(port().received, data);
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_STREQ(jobs[0]->user, "alice");
    EXPECT_STREQ(jobs[0]->name, "report.pdf");
    // The host named in the block replaces the peer address that a job without the block keeps.
    EXPECT_STREQ(jobs[0]->host, "pc7");
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
}

TEST_F(ThinPrint, TheHostsEndOfDataDecidesTheJobsState) {
    // Fits one block, hence the single 1 that opens the replies of the cases that print it.
    std::string first = pattern(20000);
    std::string over = std::string(size_t(TP_BLOCK_LIMIT) + 1, '\0');
    // Bad data aborts the job, while a host that just stops sending leaves it completed. The 1 MiB
    // of zeros compresses to far less than a block, so it passes the length check and fails only
    // when inflated. A header announcing 32633 bytes gets no reply at all, unlike data that will
    // not inflate, which is answered with 0.
    const struct {
        const char* name;
        uint32_t command;
        std::string bytes;
        std::string reply; // after the greeting and the claim
        int32_t state;
    } cases[] = {
        {"withdrawn", TP_PRINT_WITH_INFO, information(1, "bob", "doc", "pc") + blocks(first),
         std::string(1, '\0'), JOB_CANCELED},
        {"inflates past a block", TP_PRINT,
         blocks(first) + block(packed(std::string(1 << 20, '\0'))), std::string("\x01\0", 2),
         JOB_ABORTED},
        {"no zlib data", TP_PRINT, blocks(first) + block("no zlib data here"),
         std::string("\x01\0", 2), JOB_ABORTED},
        {"length above a block", TP_PRINT,
         blocks(first) + block(over.substr(0, 16), TP_BLOCK_LIMIT + 1), "\x01", JOB_ABORTED},
        {"announced more than sent", TP_PRINT, blocks(first) + block("abc", 5000), "\x01",
         JOB_COMPLETED},
        {"header cut short", TP_PRINT, blocks(first) + "\x01\x02\x03", "\x01", JOB_COMPLETED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port().received.clear();
        EXPECT_EQ(answer(record("1", c.command) + c.bytes), GREETING + GO_ON + c.reply);
        // What arrived before stays printed; a withdrawn job prints nothing.
        EXPECT_EQ(port().received, c.state == JOB_CANCELED ? "" : first);
        EXPECT_EQ(job_newest()->state, c.state);
    }
}

TEST_F(ThinPrint, InformationBlocksThatLieAboutThemselves) {
    // A size below the 12 bytes of fields is refused and leaves the job's default names. In the
    // fourth case the user's offset equals the size of 14, the first value that is outside. In the
    // last, the user at 12 and the host at 14 share "abcd" and both run to the block's end.
    const struct {
        const char* name;
        std::string block;
        std::string reply;
        const char* user;
        const char* host;
    } cases[] = {
        {"size 0", le(0, 2), "\x03", "anonymous", "127.0.0.1"},
        {"size 1", le(1, 2), "\x03", "anonymous", "127.0.0.1"},
        {"size 11", le(11, 2) + std::string(9, '\0'), "\x03", "anonymous", "127.0.0.1"},
        {"offsets past the size",
         le(14, 2) + le(0, 2) + le(14, 2) + le(200, 2) + le(0, 2) + le(65535, 2) + "xy", "\x01\x01",
         "", ""},
        {"strings without NUL", le(16, 2) + le(0, 2) + le(12, 2) + le(12, 2) + le(0, 2) + le(14, 2) +
                                    "abcd",
         "\x01\x01", "abcd", "cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        port().received.clear();
        EXPECT_EQ(answer(record("1", TP_PRINT_WITH_INFO) + c.block + blocks("data") + END_OF_JOB),
                  GREETING + GO_ON + c.reply);
        PrintJob* job = job_newest();
        EXPECT_STREQ(job->user, c.user);
        EXPECT_STREQ(job->host, c.host);
        if (c.reply == "\x03") {
            EXPECT_EQ(port().received, "");
            EXPECT_EQ(job->state, JOB_ABORTED);
        } else {
            EXPECT_EQ(port().received, "data");
            EXPECT_EQ(job->state, JOB_COMPLETED);
        }
    }
    // A block cut short by the host's end.
    EXPECT_EQ(answer(record("1", TP_PRINT_WITH_INFO) + le(40, 2) + std::string(10, '\0')),
              GREETING + GO_ON + "\x03");
    // The 12 bytes that came would cover the fields, but the block stated 40, so it is refused all
    // the same.
    EXPECT_EQ(job_newest()->state, JOB_ABORTED);
}

TEST_F(ThinPrint, AHostThatFallsSilentLosesThePrinterAfterTheReceiveTimeout) {
    param_block.job_rcvtmout = 5; // seconds
    for (const std::string& said : {record("1", TP_PRINT_WITH_INFO) + le(20, 2),
                                    record("1", TP_PRINT) + blocks("part") + "\x01\x02"}) {
        Client client;
        open(client);
        client.send(said); // and nothing more, without closing
        Tick start = ticks_now();
        // done() is avoided here: it would shut the sending side, and the end of the stream rather
        // than the timeout would end the connection.
        ASSERT_TRUE(run([&] {
            client.receive();
            return client.task_ended() && client.closed() && task_find("Thp-printer") < 0;
        }));
        // 5 seconds are 500 ticks; the upper bound leaves time for both tasks to wind up.
        EXPECT_GE(ticks_now() - start, 500);
        EXPECT_LE(ticks_now() - start, 700);
        EXPECT_EQ(port_states[0].owner_task, -1) << "the printer is free again";
    }
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 2u);
    // jobs_in_use lists the newest job first, so index 1 is the first conversation.
    EXPECT_EQ(jobs[1]->state, JOB_ABORTED) << "no information block";
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED) << "what came before the silence printed";
    EXPECT_EQ(port().received, "part");
}

TEST_F(ThinPrint, PrinterNumbersOutsideOneToEightPrintOnTheFirst) {
    use_ports(2);
    // Logical printer 1, which the host calls "2", goes to the second port; the other numbers fall
    // back to logical printer 0.
    param_block.lp[1].prt_port = 1;
    for (const char* printer : {"2", "0", "9", "x"}) {
        SCOPED_TRACE(printer);
        port(0).received.clear();
        port(1).received.clear();
        answer(record(printer, TP_PRINT) + blocks(printer) + END_OF_JOB);
        EXPECT_EQ(port(printer[0] == '2' ? 1 : 0).received, printer);
    }
}

// A job of another protocol that holds the printer until it hears EV_STOP.
class BusyPrinter {
public:
    BusyPrinter() {
        // The task runs through a pointer to this member, so the object must live until the task
        // has ended.
        m_body = [] {
            ServiceJob job({0, JOB_KIND_LPR, "holder", nullptr, nullptr});
            if (job.claim(0, {}) != ClaimResult::Claimed) return;
            job.write_bytes("LPD;", 4);
            task_wait(EV_STOP, 0);
            job.end();
        };
        m_task = printer_test::spawn(&m_body, "lpd");
        // Lets the holder claim the printer before the constructor returns; a client opened
        // afterwards finds it busy.
        kernel_test::run_ready();
    }
    void release() { task_post(m_task, EV_STOP); }

private:
    std::function<void()> m_body;
    int m_task = -1;
};

TEST_F(ThinPrint, WhileThePrinterIsBusyTheHostHearsWaitEverySecond) {
    BusyPrinter holder;
    Client client;
    open(client);
    client.send(record("1", TP_PRINT) + blocks("after the wait") + END_OF_JOB);
    ASSERT_TRUE(hear(client, 2));
    Tick start = ticks_now();
    // Five more waits at one per 100 ticks should take about 500 ticks.
    ASSERT_TRUE(hear(client, 2 + 5));
    EXPECT_EQ(client.received, GREETING + "\x02\x02\x02\x02\x02\x02");
    int32_t passed = ticks_now() - start;
    EXPECT_GE(passed, 495);
    EXPECT_LE(passed, 510);
    EXPECT_EQ(port().received, "LPD;");

    holder.release();
    ASSERT_TRUE(run([&] { return done(client); }));
    // Only the last two bytes are fixed, the claim and the one data block; how many waits come
    // before them depends on timing.
    EXPECT_EQ(client.received.substr(client.received.size() - 2), "\x01\x01");
    EXPECT_EQ(port().received, "LPD;after the wait");
}

TEST_F(ThinPrint, ASecondHostWaitsForThePoolAndPrintsAfterTheFirst) {
    std::string first_data = pattern(70000);
    std::string second_data = "second job";
    Client first;
    open(first);
    // 40000 bytes make two blocks, and no end of job follows, so the first connection keeps the
    // pool.
    first.send(record("1", TP_PRINT) + blocks(first_data.substr(0, 40000)));
    ASSERT_TRUE(hear(first, 4)); // greeting, claim, two blocks
    Client second;
    second.serve(thinprint_connection_task, 0, "thinprint");
    second.send(record("1", TP_PRINT) + blocks(second_data) + END_OF_JOB);
    ASSERT_TRUE(hear(second, 1));
    // 2900 ticks stay just below the 3000 of the 30 seconds; the first 2 must then come within the
    // next 200.
    settle(2900);
    EXPECT_EQ(second.received, GREETING) << "no answer for the first 30 s";
    ASSERT_TRUE(hear(second, 2, 200));
    EXPECT_EQ(second.received, GREETING + "\x02");

    first.send(blocks(first_data.substr(40000)) + END_OF_JOB);
    ASSERT_TRUE(run([&] {
        // Evaluated on its own so that both clients are served in each pass; a short-circuit would
        // leave one of them unread.
        bool first_done = done(first);
        return done(second) && first_done;
    }));
    EXPECT_EQ(port().received, first_data + second_data) << "one after the other";
    // The first job's printer task may still hold the printer when the pool is free: the
    // second host then hears 2 until it is claimed.
    std::string waits = second.received.substr(1, second.received.size() - 3);
    EXPECT_EQ(waits, std::string(waits.size(), '\x02'));
    EXPECT_EQ(second.received.substr(second.received.size() - 2), "\x01\x01");
}

TEST_F(ThinPrint, AFullTaskTableRefusesTheJobAndFreesThePool) {
    Client client;
    open(client);
    // The connection task has to hold its slot before the table is filled, so that only the
    // printer task finds no room.
    settle(1);
    // Each function is held by pointer because the tasks keep its address, which must not move
    // when the vector grows.
    std::vector<std::unique_ptr<std::function<void()>>> sleepers;
    for (;;) {
        sleepers.push_back(std::make_unique<std::function<void()>>([] { task_wait(EV_STOP, 0); }));
        if (printer_test::spawn(sleepers.back().get(), "sleeper") < 0) break;
    }
    client.send(record("1", TP_PRINT) + blocks("not printed") + END_OF_JOB);
    ASSERT_TRUE(run([&] { return done(client); }));
    EXPECT_EQ(client.received, GREETING + "\x03");
    for (int id = 0; id < TASK_MAX; ++id)
        if (task_entry(id)->state != TaskState::Free) task_post(id, EV_STOP);
    // The sleepers must finish here, while the functions they run still exist.
    settle(10);

    // The pool is free: the next job starts at once.
    EXPECT_EQ(answer(record("1", TP_PRINT) + blocks("printed") + END_OF_JOB),
              GREETING + GO_ON + GO_ON);
    EXPECT_EQ(port().received, "printed");
}

TEST_F(ThinPrint, AHostThatLeavesMidJobStillGetsItsQueuedBlocksPrinted) {
    port().stalled = true;
    std::string data = pattern(3 * size_t(TP_BLOCK_LIMIT));
    Client client;
    open(client);
    client.send(record("1", TP_PRINT) + blocks(data));
    ASSERT_TRUE(hear(client, 4)); // greeting, claim and the two blocks that fit the queue
    client.close_now();
    settle(200);
    port().unstall();
    ASSERT_TRUE(run([&] { return client.task_ended() && task_find("Thp-printer") < 0; }));
    // Whether the third block was taken before the host left is open, so the test asks for an
    // unbroken start of the data that holds at least the two answered blocks.
    EXPECT_EQ(port().received, data.substr(0, port().received.size()));
    EXPECT_GE(port().received.size(), 2 * size_t(TP_BLOCK_LIMIT));
    EXPECT_EQ(job_newest()->state, JOB_COMPLETED);

    port().received.clear();
    EXPECT_EQ(answer(record("1", TP_PRINT) + blocks("next") + END_OF_JOB), GREETING + GO_ON + GO_ON);
    EXPECT_EQ(port().received, "next");
}

TEST_F(ThinPrint, ACancelledJobDropsTheRestAndStaysCancelled) {
    port().stalled = true;
    std::string data = pattern(4 * size_t(TP_BLOCK_LIMIT));
    Client client;
    open(client);
    client.send(record("1", TP_PRINT) + blocks(data) + END_OF_JOB);
    // Greeting, claim and one answered block: the job is under way but held up by the stalled port
    // when it is cancelled.
    ASSERT_TRUE(hear(client, 3));
    PrintJob* job = job_newest();
    job_cancel(job);
    port().unstall();
    ASSERT_TRUE(run([&] { return done(client); }));
    EXPECT_EQ(job->state, JOB_CANCELED);
    // Part of the data may already have reached the port; after a failed write, write_block
    // releases the remaining pieces unprinted.
    EXPECT_LT(port().received.size(), data.size());
}

} // namespace
