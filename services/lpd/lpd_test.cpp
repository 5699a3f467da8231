/*
 * Runs the LPD server's connection task against scripted clients and checks the reply bytes, what
 * reached the printer port, the job records and the slot table. Most tests hand a list of steps to
 * dialogue(), which sends a step, waits for as many reply bytes as it expects, and then goes on.
 * Tests that need two connections at once, or a file stopped halfway, drive the Client objects
 * themselves and use run() to wait for a condition. The port and job list are shared by the
 * connections of a test, so a test that runs several cases must empty both in between.
 */
#include "services/lpd/lpd.h"

#include "core/param_block.h"
#include "services/testing/service_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using service_test::Client;
using service_test::jobs_in_use;
using service_test::pattern;

using namespace std::string_literals;

// The s suffix keeps the NUL as a string of length 1; a plain "\0" literal would convert to an
// empty string. The same byte is the server's positive answer and the client's end mark after a
// file.
const std::string ACK = "\0"s;
const std::string REFUSE = "\xff"s;

// One exchange of a dialogue: what the client sends, then the reply bytes it waits for
// before it goes on (as RFC 1179 clients do).
struct Step {
    // An empty reply makes dialogue() go straight on to the next step, or to the closing when it
    // is the last one.
    std::string send;
    std::string reply;
};

// Fixture that gives each test a known system name, which the queue-state answers begin with, and
// no redirection of logical printers.
class Lpd : public service_test::ServiceTest {
protected:
    // The base class sets up first, so the two values below are applied on top of its state.
    void SetUp() override {
        ServiceTest::SetUp();
        param_block.sys_name = "PS-0042";
        param_block.lp_redirect = 0;
    }

    // Runs a dialogue on a new connection. Returns false when a reply differs or the
    // connection did not end; with close_at_end the client shuts its side after the last
    // step. What arrived is in client.received.
    bool dialogue(Client& client, const std::vector<Step>& steps, bool close_at_end = true) {
        client.serve(lpd_connection_task, 0, "lpd");
        size_t step = 0;
        // Running total of reply bytes due so far, because client.received only grows. After two
        // steps that each wait for one ACK it is 2.
        size_t expected = 0;
        bool sent = false;
        bool ok = run(
            [&] {
                client.receive();
                // One pass may finish several steps when their replies are already there or are
                // empty.
                while (step < steps.size()) {
                    if (!sent) {
                        client.send(steps[step].send);
                        sent = true;
                        expected += steps[step].reply.size();
                    }
                    // Leaving with sent still true keeps the next pass from sending the same step
                    // a second time.
                    if (client.received.size() < expected) break;
                    ++step;
                    sent = false;
                }
                // The client closes only its sending side, so late replies can still arrive and be
                // compared.
                if (step == steps.size() && close_at_end) client.finish_when_sent();
                client.feed();
                return client.task_ended() && client.closed();
            },
            3000);
        // The loop above counts bytes only; their values, and any surplus that came after the last
        // step, are checked here against all replies joined together.
        std::string replies;
        for (const Step& s : steps)
            replies += s.reply;
        EXPECT_EQ(client.received, replies);
        return ok && client.received == replies;
    }

    // The control file of a job as rlpr sends it.
    static std::string control_file(const std::string& host, const std::string& user,
                                    const std::string& name) {
        // H is the host, P the user, J the job name and N the source file name. J and N carry the
        // same text here, so these tests do not show which of them names the job.
        return "H" + host + "\nP" + user + "\nJ" + name + "\nN" + name + "\nldfA042" + host +
               "\nUdfA042" + host + "\n";
    }
};

// The plain case, control file first. It takes five ACKs: one for the receive-job command, then
// one for each announcement and one for each file's contents with its closing zero byte.
TEST_F(Lpd, JobWithItsNameUserAndHostPrintsItsData) {
    std::string control = control_file("client7", "alice", "report.txt");
    std::string data = pattern(50000);
    const std::string control_size = std::to_string(control.size());
    const std::string data_size = std::to_string(data.size());
    Client client;
    ASSERT_TRUE(dialogue(client, {
                                     {"\x02lp1\n", ACK},
                                     {"\x02" + control_size + " cfA042client7\n", ACK},
                                     {control + ACK, ACK},
                                     {"\x03" + data_size + " dfA042client7\n", ACK},
                                     {data + ACK, ACK},
                                 }));
    EXPECT_EQ(port().received, data);
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_STREQ(jobs[0]->name, "report.txt");
    EXPECT_STREQ(jobs[0]->user, "alice");
    EXPECT_STREQ(jobs[0]->host, "client7");
    EXPECT_EQ(jobs[0]->kind, JOB_KIND_LPR);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
    EXPECT_EQ(jobs[0]->bytes, data.size());
    // An owner of -1 means that no task holds the port any more, so the next job can claim it.
    EXPECT_EQ(port_states[0].owner_task, -1);
}

// The control file is announced with 99 bytes but has 59, so its closing zero byte must end it and
// not the count. It also arrives last, when both data files are already printed.
TEST_F(Lpd, DataBeforeControlFileAndSeveralDataFilesInOneJob) {
    std::string control = control_file("late", "bob", "named late");
    Client client;
    // Literals are split after \x03 because a hex escape swallows the hex digits that follow:
    // "\x035" would be read as one escape and not as the command byte and a "5".
    ASSERT_TRUE(dialogue(client, {
                                     {"\x02lp1\n", ACK},
                                     {"\x03"
                                      "5 dfA001late\n",
                                      ACK},
                                     {"first" + ACK, ACK},
                                     {"\x03"
                                      "6 dfB001late\n",
                                      ACK},
                                     {"second" + ACK, ACK},
                                     {"\x02"
                                      "99 cfA001late\n",
                                      ACK},
                                     {control + ACK, ACK},
                                 }));
    EXPECT_EQ(port().received, "firstsecond");
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 2u);
    // Each data file is a job; the first took its name from its file, the control file then
    // named the job it found (already completed).
    EXPECT_STREQ(jobs[1]->name, "dfA001late");
    // Without a control file the host is the peer's address. The newer job is jobs[0], and it
    // alone gets the late control file's values.
    EXPECT_STREQ(jobs[1]->host, "127.0.0.1");
    EXPECT_STREQ(jobs[0]->name, "named late");
    EXPECT_STREQ(jobs[0]->user, "bob");
    EXPECT_STREQ(jobs[0]->host, "late");
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
}

TEST_F(Lpd, PipelinedClientLosesNothing) {
    // All sub-commands at once: each file's terminating byte arrives with what follows it.
    Client client;
    // This client does not wait for answers, so dialogue() does not fit. Reading ahead must not
    // lose the bytes behind a file: the zero byte after "abc" is followed at once by the next
    // sub-command.
    client.serve(lpd_connection_task, 0, "lpd");
    client.send("\x02lp1\n\x03"
                "3 dfA\nabc"s +
                ACK +
                "\x03"
                "3 dfB\ndef"s +
                ACK);
    ASSERT_TRUE(run([&] {
        client.finish_when_sent();
        client.receive();
        return client.task_ended() && client.closed();
    }));
    // One ACK for the receive-job command and two for each of the two files.
    EXPECT_EQ(client.received, ACK + ACK + ACK + ACK + ACK);
    EXPECT_EQ(port().received, "abcdef");
}

TEST_F(Lpd, ControlFileLinesAreCutAndControlBytesShownAsDots) {
    std::string long_name(200, 'n');
    // Holds the control bytes 0x01, ESC and 0x7f. The ESC sequence would clear a terminal that
    // printed the user name unchanged, so just its printable part "[2J" may survive. The count
    // announced below is 0, which leaves the zero byte to end the file.
    std::string control = "N" + long_name + "\nPev\x01il\x1b[2J\nHh\x7fst\n";
    Client client;
    ASSERT_TRUE(dialogue(client, {
                                     {"\x02lp1\n", ACK},
                                     {"\x02"
                                      "0 cfA\n",
                                      ACK},
                                     {control + ACK, ACK},
                                     {"\x03"
                                      "1 dfA\n",
                                      ACK},
                                     {"x" + ACK, ACK},
                                 }));
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(std::string(jobs[0]->name), std::string(127, 'n')); // 128 kept, the record holds 127
    EXPECT_STREQ(jobs[0]->user, "ev.il.[2J");
    EXPECT_STREQ(jobs[0]->host, "h.st");
}

// With count 0 the server cannot tell a closing zero byte from data, so the client's close is the
// end of the file. The last step therefore expects no answer, and the job still counts as
// completed.
TEST_F(Lpd, DataFileWithCountZeroPrintsUntilTheClientCloses) {
    std::string data = pattern(20000);
    Client client;
    ASSERT_TRUE(dialogue(client, {{"\x02lp1\n", ACK},
                                  {"\x03"
                                   "0 dfA\n",
                                   ACK},
                                  {data, ""}}));
    EXPECT_EQ(port().received, data);
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
}

// There is no control file here, so the banner takes its job name from the data file, dfA7, and
// its size from the announced count, 4.
TEST_F(Lpd, BannerPrecedesTheDataInThePrintersLanguage) {
    param_block.lp[0].banner = 1;
    param_block.lp[0].mode = PRINT_MODE_POSTSCRIPT;
    Client client;
    ASSERT_TRUE(dialogue(client, {{"\x02lp1\n", ACK},
                                  {"\x03"
                                   "4 dfA7\n",
                                   ACK},
                                  {"DATA" + ACK, ACK}}));
    const std::string& got = port().received;
    // rfind with position 0 matches only at the very start, so nothing may come before the banner.
    ASSERT_EQ(got.rfind("%!PS-Adobe-2.0 EPSF-1.2\n", 0), 0u) << got;
    EXPECT_NE(got.find("(#####   Job: dfA7) show\n"), std::string::npos);
    EXPECT_NE(got.find("(#####  Size: 4 bytes) show\n"), std::string::npos);
    EXPECT_EQ(got.substr(got.size() - 4), "DATA");
    // The banner must eject its own page and end before the first data byte, or the two would
    // share a page.
    EXPECT_NE(got.find("showpage\n%%Trailer\nDATA"), std::string::npos);
}

TEST_F(Lpd, BadInputGetsExactlyItsAnswerAndTheConnectionEnds) {
    // Each case lists the steps and the exact bytes that may reach the printer. After "5 dfA" the
    // E of "helloEXTRA" stands where the zero byte belongs, so "hello" prints but gets no ACK. The
    // count 18446744073709551614 is 2^64 - 2 and still fits 64 bits, so the closing zero byte is
    // printed as a fifth data byte; 2^64 itself does not fit and is refused.
    struct {
        const char* name;
        std::vector<Step> steps;
        std::string printed;
    } cases[] = {
        {"unknown command", {{"\x07lp1\n", ""}}, ""},
        {"command 0x01 outside a job", {{"\x01\n", ""}}, ""},
        {"unknown queue, then the client gives up", {{"\x02nosuch\n", REFUSE}}, ""},
        {"unknown queue, then a good one", {{"\x02nosuch\n", REFUSE}, {"\x02lp1\n", ACK}}, ""},
        {"queue state without a queue", {{"\x04\n", REFUSE}}, ""},
        {"remove jobs: nothing is removed",
         {{"\x05lp1 root 12\n", ACK}, {"\x05lp1\n", REFUSE}},
         ""},
        {"unknown sub-command", {{"\x02lp1\n", ACK}, {"\x09junk\n", ""}}, ""},
        {"sub-command without its name",
         {{"\x02lp1\n", ACK},
          {"\x03"
           "12\n",
           REFUSE}},
         ""},
        {"data file longer than announced",
         {{"\x02lp1\n", ACK},
          {"\x03"
           "5 dfA\n",
           ACK},
          {"helloEXTRA", ""}},
         "hello"},
        {"data file shorter than announced",
         {{"\x02lp1\n", ACK},
          {"\x03"
           "50 dfA\n",
           ACK},
          {"short", ""}},
         "short"},
        // A data file's count that is no decimal number is answered as a missing one; it
        // must not become the count 0 of a file printed until the client closes.
        {"count with a letter", {{"\x02lp1\n", ACK}, {"\x03" "12x dfA\n", REFUSE}}, ""},
        {"count in hex", {{"\x02lp1\n", ACK}, {"\x03" "0x10 dfA\n", REFUSE}}, ""},
        {"negative count", {{"\x02lp1\n", ACK}, {"\x03" "-1 dfA\n", REFUSE}}, ""},
        {"count beyond 64 bits",
         {{"\x02lp1\n", ACK}, {"\x03" "18446744073709551616 dfA\n", REFUSE}},
         ""},
        {"count above the signed range is a count",
         {{"\x02lp1\n", ACK},
          {"\x03"
           "18446744073709551614 dfA\n",
           ACK},
          {"data"s + ACK, ""}},
         "data"s + ACK},
        {"control file without a data file",
         {{"\x02lp1\n", ACK},
          {"\x02"
           "20 cfA\n",
           ACK},
          {"Nname\nPuser\n"s + ACK, ACK}},
         ""},
        {"abort", {{"\x02lp1\n", ACK}, {"\x01\n", ACK}}, ""},
        {"garbage", {{"\xff\xfe\x00garbage"s, ""}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole test, so port data and job records of the previous case
        // are cleared by hand.
        port().received.clear();
        joblist_fresh();
        Client client;
        EXPECT_TRUE(dialogue(client, c.steps));
        EXPECT_EQ(port().received, c.printed);
        EXPECT_EQ(port_states[0].owner_task, -1);
        // A file cut short is also recorded as completed, as in the case that sends 5 of 50 bytes.
        for (PrintJob* job : jobs_in_use())
            EXPECT_EQ(job->state, JOB_COMPLETED) << job->name;
        // The entries point into task stacks, so one left behind would dangle once its task has
        // ended.
        for (LpdConnection* slot : lpd_slots)
            EXPECT_EQ(slot, nullptr);
    }
    // And the server goes on serving.
    Client next;
    EXPECT_TRUE(dialogue(next, {{"\x02lp1\n", ACK},
                                {"\x03"
                                 "2 dfA\n",
                                 ACK},
                                {"ok" + ACK, ACK}}));
}

TEST_F(Lpd, QueueStateNamesTheFileThatPrintsOnThatPrinter) {
    Client idle;
    // The same byte 0x03 asks for the queue state as a first command and announces a data file
    // inside a receive-job command.
    EXPECT_TRUE(dialogue(idle, {{"\x03lp1\n", "PS-0042: lp1 no entries\n"}}));

    Client printing;
    printing.serve(lpd_connection_task, 0, "lpd");
    // Only 1000 of the 100000 announced bytes are sent, which keeps this connection in
    // LPD_RECEIVE_DATA while the others ask.
    printing.send("\x02lp1\n\x03"
                  "100000 dfA\x7f\x9b"
                  "x\n" +
                  pattern(1000));
    // Waiting for the port makes sure that the file is really printing before anyone asks about
    // it.
    ASSERT_TRUE(run([&] { return port().received.size() == 1000; }));

    // The short (0x03) and the long (0x04) form get the same line, and the user name after the
    // queue changes nothing.
    for (const char* command : {"\x03lp1\n", "\x04lp1 alice\n"}) {
        Client asking;
        EXPECT_TRUE(dialogue(asking, {{command, "PS-0042: lp1 dfA..x (100000 bytes left)\n"}}));
    }
    Client other_queue;
    EXPECT_TRUE(dialogue(other_queue, {{"\x03lp2\x7f\n", "PS-0042: lp2. no entries\n"}}));

    // The rest of the file never comes, so the connection has to end on the close.
    printing.close_now();
    ASSERT_TRUE(run([&] { return printing.task_ended(); }));
}

TEST_F(Lpd, BusyPrinterHoldsBackTheDataFileAnswer) {
    // lp1 and lp2 now lead to the same physical port, so two connections on different queues
    // compete for it.
    param_block.lp[1].prt_port = 0;
    Client first;
    first.serve(lpd_connection_task, 0, "lpd");
    first.send("\x02lp1\n\x03"
               "10 dfA\nfirst.");
    ASSERT_TRUE(run([&] { return port().received == "first."; }));

    Client second;
    second.serve(lpd_connection_task, 0, "lpd");
    second.send("\x02lp2\n\x03"
                "6 dfB\n");
    // Leaves the server time to send an early answer, which the check after it would catch.
    settle(300);
    second.receive();
    EXPECT_EQ(second.received, ACK); // the receive-job only: the data file waits

    // "first." and "done" make up the announced 10 bytes; the closing zero byte follows
    // separately.
    first.send("done");
    ASSERT_TRUE(run([&] { return port().received == "first.done"; }));
    first.send(ACK);
    ASSERT_TRUE(run([&] {
        second.receive();
        // The second ACK can come only after the first file has given up the printer, and the
        // client then sends its data.
        return second.received.size() == 2;
    }));
    second.send("second" + ACK);
    ASSERT_TRUE(run([&] {
        second.receive();
        return second.received.size() == 3;
    }));
    EXPECT_EQ(port().received, "first.donesecond");
    first.close_now();
    second.close_now();
    ASSERT_TRUE(run([&] { return first.task_ended() && second.task_ended(); }));
}

// The abort names lp1 too, yet it may end only work of its own connection. It is still answered
// with an ACK.
TEST_F(Lpd, AbortFromAnotherConnectionLeavesThePrintingJobAlone) {
    Client printing;
    printing.serve(lpd_connection_task, 0, "lpd");
    printing.send("\x02lp1\n\x03"
                  "8 dfA\nhalf");
    ASSERT_TRUE(run([&] { return port().received == "half"; }));
    Client aborting;
    EXPECT_TRUE(dialogue(aborting, {{"\x02lp1\n", ACK}, {"\x01\n", ACK}}));
    // The port must still have an owner, or the abort would have released the other connection's
    // printer.
    EXPECT_NE(port_states[0].owner_task, -1);
    printing.send("rest" + ACK);
    ASSERT_TRUE(run([&] {
        printing.receive();
        // Receive-job, announcement and the full 8 bytes ("half" and "rest") give three ACKs, so
        // the file ended normally.
        return printing.received.size() == 3;
    }));
    EXPECT_EQ(port().received, "halfrest");
    printing.close_now();
    ASSERT_TRUE(run([&] { return printing.task_ended(); }));
    std::vector<PrintJob*> jobs = jobs_in_use();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0]->state, JOB_COMPLETED);
}

TEST_F(Lpd, ClientThatLeavesWhileWaitingForThePrinterLeavesNoJob) {
    param_block.lp[1].prt_port = 0;
    Client first;
    first.serve(lpd_connection_task, 0, "lpd");
    // Count 0 keeps the printer claimed for as long as this client stays connected.
    first.send("\x02lp1\n\x03"
               "0 dfA\nprinting");
    ASSERT_TRUE(run([&] { return port().received == "printing"; }));
    Client leaving;
    leaving.serve(lpd_connection_task, 0, "lpd");
    leaving.send("\x02lp2\n\x03"
                 "4 dfB\n");
    // Gives the second connection time to reach its wait for the printer before its client leaves.
    settle(50);
    leaving.close_now();
    // The first client still prints, so the waiting task must notice the close by itself and not
    // when the printer becomes free.
    ASSERT_TRUE(run([&] { return leaving.task_ended(); }, 500));
    // The one record belongs to the first client; the file that never got the printer left none.
    EXPECT_EQ(jobs_in_use().size(), 1u);
    first.close_now();
    ASSERT_TRUE(run([&] { return first.task_ended(); }));
}

TEST_F(Lpd, SlotsPageEscapesNamesTakenFromClients) {
    Client printing;
    printing.serve(lpd_connection_task, 0, "lpd");
    // Only 4 of 9 bytes are sent, so the slot stays in LPD_RECEIVE_DATA while the page is written.
    printing.send("\x02lp1\n\x03"
                  "9 <b>&x\n"
                  "1234");
    ASSERT_TRUE(run([&] { return port().received == "1234"; }));
    char page[4096];
    int length = lpd_slots_page(page, sizeof page, 2);
    std::string html(page, size_t(length));
    EXPECT_EQ(html.rfind("<HR><H3>LPR slots</H3>\n<TABLE BORDER=\"0\" CELLPADDING=\"2\">", 0), 0u);
    EXPECT_NE(html.find("<TR><TH WIDTH=50><TH WIDTH=100>"), std::string::npos);
    EXPECT_NE(html.find("<TR ALIGN=LEFT><TH>#<TH>Status<TH>queue<TH>port<TH>dfile<TH>size \n"),
              std::string::npos);
    // Slot 0 shows status, queue, the client's port, the escaped file name and the announced 9
    // bytes, in the order of the headings.
    EXPECT_NE(html.find("<TR><TD>0 <TD>RCV_DATAFILE <TD>lp1 <TD>" +
                        std::to_string(printing.local_port()) + " <TD>&lt;b&gt;&amp;x <TD>9\n"),
              std::string::npos)
        << html;
    // Slot 7 is the last of the eight and is free, so its short row stands directly before the end
    // of the table.
    EXPECT_NE(html.find("<TR><TD>7 <TD>---\n</tbody></TABLE>\n"), std::string::npos);
    EXPECT_EQ(lpd_slots_page(page, sizeof page, 1), 0);
    printing.close_now();
    ASSERT_TRUE(run([&] { return printing.task_ended(); }));
}

} // namespace
