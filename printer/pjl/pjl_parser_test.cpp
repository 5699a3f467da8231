/*
 * Checks the PJL parser from both ends: printer replies are fed in as raw bytes, and the results
 * are read back through query codes, the request lines written to the port, the web texts and the
 * media MIB walk. The fixture holds one parser attached to the test port; attach() has to come
 * before its other helpers, since they use that pointer. Time moves only when a test runs the
 * simulated kernel or advances the clock, so requests and waits happen at known points. Many tests
 * feed CONFIG first, because trays and display size come from it.
 */
#include "printer/pjl/pjl_parser.h"

#include "net/snmp/snmp_value.h"
#include "printer/pjl/pjl_media.h"
#include "printer/pjl/pjl_text.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using printer_test::PrinterTest;

// Nine characters that open and close each block of requests.
const std::string UEL = "\033%-12345X";

// Three lines announced for the input trays mean one header and two trays. The DEVICE row under
// USTATUS is what makes the parser regard the configuration as seen.
const std::string CONFIG = "@PJL INFO CONFIG\r\n"
                           "IN TRAYS [3 TABLE]\r\n"
                           "\tPAPER\tMEDIA\tSIZE\tORIENT\tCAPACITY\r\n"
                           "\tLETTER\tPLAIN\t1\t2\t250\r\n"
                           "\tA4\tBOND\t1\t2\tnone\r\n"
                           "OUT TRAYS [1 ENUMERATED]\r\n"
                           "\tUPPER\r\n"
                           "PAPERS [2 ENUMERATED]\r\n"
                           "\tLETTER\r\n"
                           "\tA4\r\n"
                           "MEMORY=8388608\r\n"
                           "DISPLAY LINES=2\r\n"
                           "DISPLAY CHARACTER SIZE=16\r\n"
                           "SERIAL NUMBER=\"SIM 0042\"\r\n"
                           "USTATUS [3 ENUMERATED]\r\n"
                           "\tDEVICE\r\n"
                           "\tJOB\r\n"
                           "\tPAGE\r\n"
                           "\f";

// A slash in the display text separates the two display lines, so the default fills both.
std::string device(int code, const char* online = "TRUE", const char* display = "READY/IDLE") {
    return "@PJL USTATUS DEVICE\r\nCODE=" + std::to_string(code) + "\r\nDISPLAY=\"" + display +
           "\"\r\nONLINE=" + online + "\r\n\f";
}

class PjlParserTest : public PrinterTest {
protected:
    PJL_Parser* parser = nullptr;
    // The fixed seed makes the random cuts the same on each run, so a failure can be repeated.
    std::mt19937 random{11};

    // Whatever attaching wrote is cleared, so a test sees just the requests sent from then on.
    void attach(bool no_engine = true) {
        parser = pjl_parser_attach(&port(), no_engine);
        port().received.clear();
    }

    // Hands the text to the parser in random pieces, as a back channel delivers it.
    void feed(const std::string& text) {
        // Cuts fall anywhere, also inside "@PJL" or just before a form feed. The stretch may die
        // after each round because convert() copies the bytes into its own buffer.
        for (size_t at = 0; at < text.size();) {
            size_t piece = std::uniform_int_distribution<size_t>(1, 40)(random);
            piece = std::min(piece, text.size() - at);
            std::string stretch = text.substr(at, piece);
            auto* bytes = reinterpret_cast<uint8_t*>(stretch.data());
            DataBlock block{bytes, int32_t(piece), int32_t(piece), bytes, 0};
            parser->convert(&block);
            at += piece;
        }
    }

    std::string text(int code) {
        char buffer[600] = "";
        PortQuery query;
        query.text = buffer;
        query.capacity = sizeof buffer;
        if (parser->query(code, query) != 0) return "<none>";
        return std::string(buffer, size_t(query.value));
    }
    // The parser answers -1 and -2 as real values, so a refused query needs a number of its own.
    intptr_t number(int code) {
        PortQuery query;
        if (parser->query(code, query) != 0) return -9999;
        return query.value;
    }
    // The word starts as 0xFFFF and a refusal returns the same, a combination that no status in
    // these tests produces.
    uint32_t status() {
        uint32_t word = 0xFFFF;
        PortQuery query;
        query.out = &word;
        return parser->query(QUERY_STATUS_WORD, query) == 0 ? word : 0xFFFF;
    }

    // The request lines the parser wrote, in order.
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::string sent = port().received;
        // Each hit is cut at its line end; searching on from at + 1 finds the next request without
        // matching the same one again.
        for (size_t at = sent.find("@PJL"); at != std::string::npos; at = sent.find("@PJL", at + 1))
            lines.push_back(sent.substr(at, sent.find("\r\n", at) - at));
        return lines;
    }
};

TEST_F(PjlParserTest, RequestsGoOutInTheirOrderAndInBlocksOfAboutAHundredBytes) {
    // Without an engine the parser has to ask the printer for everything, which gives the full
    // list of six.
    attach(true);
    kernel_test::run_ready();
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"@PJL INFO CONFIG", "@PJL INFO STATUS",
                                        "@PJL INFO PAGECOUNT", "@PJL INFO KINTRAYSTATUS",
                                        "@PJL INFO VARIABLES", "@PJL INFO KVARIABLES"}));
    EXPECT_EQ(port().received.substr(0, UEL.size()), UEL);

    // Once the configuration is known: the status messages and the K values.
    port().received.clear();
    // The reply's DEVICE row sets the flag that config_seen() reports; the second group of
    // requests depends on it.
    feed(CONFIG);
    kernel_test::run_for(clock, 100);
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"@PJL USTATUS DEVICE = ON", "@PJL USTATUS PAGE = ON",
                                        "@PJL USTATUS JOB = ON", "@PJL INFO KCONFIG",
                                        "@PJL DINQUIRE KASSETNUM", "@PJL INQUIRE KTONERCAPACITY"}));
    EXPECT_EQ(task_find("pjld"), -1) << "pjld has done its work";

    // More than a block holds: each block is framed by UELs and grows past 128 bytes by one
    // line at most.
    port().received.clear();
    port().blocks = 0;
    // Four rounds of two codes queue eight requests, too many for a single block. The same codes
    // are queued repeatedly, so repeats must not be merged.
    for (int n = 0; n < 4; ++n)
        for (uint8_t code : {PJL_INFO_KVARIABLES, PJL_INQUIRE_TONER})
            parser->queue(code);
    run_task([&] {
        // The call is repeated until it reports success, so the checks below see an emptied queue.
        while (!parser->send_requests()) {
        }
    });
    EXPECT_EQ(requests().size(), 8u);
    EXPECT_EQ(port().blocks, 2);
    std::string sent = port().received;
    // Walks the output block by block: a UEL must stand at the start, the next one closes the
    // block, and the following block begins right behind it. The measured length includes the
    // opening UEL but not the closing one.
    for (size_t at = 0; at < sent.size();) {
        ASSERT_EQ(sent.substr(at, UEL.size()), UEL);
        size_t end = sent.find(UEL, at + UEL.size());
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, size_t(PJL_BLOCK_LIMIT + 30));
        at = end + UEL.size();
    }
}

TEST_F(PjlParserTest, WithAnEngineOnlyTheConfigurationAndTheMessagesAreAsked) {
    attach(false);
    kernel_test::run_ready();
    EXPECT_EQ(requests(), std::vector<std::string>{"@PJL INFO CONFIG"});
    port().received.clear();
    feed(CONFIG);
    kernel_test::run_for(clock, 100);
    // Without an engine the DEVICE line leads this group; here PAGE leads, so device status is not
    // asked first.
    EXPECT_EQ(requests().front(), "@PJL USTATUS PAGE = ON");
}

TEST_F(PjlParserTest, NoRequestGoesOutWhileAJobHoldsThePortAndAFailedWriteKeepsThem) {
    // Any task number marks the port as taken, and -1 below gives it back.
    port_states[0].owner_task = 40;
    attach(true);
    kernel_test::run_for(clock, 120);
    EXPECT_TRUE(port().received.empty());
    port_states[0].owner_task = -1;
    // The port is free now but its writes fail, so the six requests must stay queued rather than
    // be lost.
    port().refuse();
    kernel_test::run_for(clock, 60);
    EXPECT_TRUE(port().received.empty());
    EXPECT_EQ(parser->queued(), 6);
    // Once the port is connected again, the kept requests go out without being queued anew.
    port().connected = 1;
    kernel_test::run_for(clock, 60);
    EXPECT_EQ(requests().size(), 6u);
}

TEST_F(PjlParserTest, ConfigurationRepliesFillTheValues) {
    attach();
    feed(CONFIG);
    EXPECT_TRUE(parser->config_seen());
    EXPECT_EQ(number(81), 8388608);
    EXPECT_EQ(number(34), 2);
    EXPECT_EQ(number(35), 16);
    // The quotes and the space of "SIM 0042" are dropped when the serial number is stored.
    EXPECT_EQ(text(87), "SIM0042");
    EXPECT_EQ(port_pjl_serial(0), "SIM0042");
    // Rows begin with a tab, so field 0 is empty, field 1 the paper and field 2 the media.
    EXPECT_EQ(text(100), "PLAIN");
    EXPECT_EQ(text(101), "BOND");
    // The three announced lines include the header, so rows 0 and 1 exist and row 2 does not.
    EXPECT_EQ(text(102), "<none>") << "two trays";
    EXPECT_EQ(text(110), "Bulk feeder");
    EXPECT_EQ(text(111), "Cassette 1");
    // Output trays are numbered from 1 in the query codes: 121 reads row 0.
    EXPECT_EQ(text(121), "UPPER");
    EXPECT_EQ(number(140), 250);
    // The capacity "none" does not start with a digit, which is answered with -2.
    EXPECT_EQ(number(141), -2);
    EXPECT_EQ(number(33), -1) << "no page count yet";

    // Three replies in a row, each ended by its form feed. The toner level arrives before the
    // capacity, which works because the two are multiplied when queried.
    feed("@PJL INFO PAGECOUNT\r\nPAGECOUNT=1234\r\n\f@PJL INFO KCONFIG\r\nBLACK TONER LEVEL=LOW\r\n"
         "WASTE TONER LEVEL=NOTFULL\r\n\f@PJL INQUIRE KTONERCAPACITY\r\n60\r\n\f");
    EXPECT_EQ(number(33), 1234);
    EXPECT_EQ(number(91), 6000);
    // LOW counts as 5 percent, and 6000 * 5 / 100 = 300.
    EXPECT_EQ(number(90), 300);
    struct Level {
        const char* value;
        int toner;
    } levels[] = {{"FULL", 6000}, {"EMPTY", 0}, {"42", 2520}};
    // A plain number is taken as a percentage: 42 gives 6000 * 42 / 100 = 2520.
    for (const Level& level : levels) {
        feed(std::string("@PJL INFO KCONFIG\r\nBLACK TONER LEVEL=") + level.value + "\r\n\f");
        EXPECT_EQ(number(90), level.toner) << level.value;
    }
}

TEST_F(PjlParserTest, DeviceStatusCodesBecomeStatusFlags) {
    attach();
    feed(CONFIG);
    EXPECT_EQ(status(), 0xFFFFu) << "no answer before the printer reported its status";
    struct Case {
        int code;
        const char* online;
        uint32_t flags;
    } cases[] = {
        {10001, "TRUE", 0},    {10002, "TRUE", 0x80},   {10001, "FALSE", 0x80},
        {10003, "TRUE", 0x40}, {40038, "TRUE", 0x4},    {16012, "TRUE", 0x2},
        {40024, "TRUE", 0x20}, {40021, "TRUE", 0x8},    {40022, "TRUE", 0x1},
        {40000, "TRUE", 0},    {40079, "TRUE", 0x4000}, {41203, "TRUE", 0x1002},
        {42101, "TRUE", 0x1},  {44101, "TRUE", 0x1},    {35078, "TRUE", 0},
    };
    // Every report replaces the previous code and the flags are computed afresh, so no flag of an
    // earlier case may linger. Code 40000 stays without flags although its neighbours in the 40
    // thousands count as service calls.
    for (const Case& c : cases) {
        feed(device(c.code, c.online));
        EXPECT_EQ(status(), c.flags) << c.code << " " << c.online;
    }
    // CONFIG gave 2 lines of 16 characters. The slash splits the text, and the 21 characters of
    // the second part are cut to 16.
    feed(device(10001, "TRUE", "Ready to print/Tray 1 empty and more"));
    EXPECT_EQ(text(31), "Ready to print/Tray 1 empty and");
    EXPECT_EQ(text(36), "Ready to print");
    EXPECT_EQ(text(37), "Tray 1 empty and") << "cut to the display's width";
    EXPECT_EQ(text(30), "10001");
    EXPECT_EQ(text(32), "TRUE");
}

TEST_F(PjlParserTest, RepliesAreParsedOnlyWhenWholeAndGarbageIsPassedBy) {
    attach();
    // Idle: a block that does not begin with "@PJL" is ignored.
    feed("garbage\r\n\f");
    EXPECT_EQ(status(), 0xFFFFu);
    // Two replies in one block, the second cut in two.
    std::string both = device(40022) + "@PJL INFO PAGECOUNT\r\n77\r\n\f";
    // The last five bytes are "77", the line end and the form feed, so the second reply stops
    // right after its first line.
    std::string first = both.substr(0, both.size() - 5);
    auto* bytes = reinterpret_cast<uint8_t*>(first.data());
    DataBlock block{bytes, int32_t(first.size()), int32_t(first.size()), bytes, 0};
    parser->convert(&block);
    // The first reply takes effect at once, while the cut one has to wait in the buffer for its
    // form feed.
    EXPECT_EQ(status(), 0x1u);
    EXPECT_EQ(number(33), -1);
    std::string rest = both.substr(both.size() - 5);
    bytes = reinterpret_cast<uint8_t*>(rest.data());
    block = DataBlock{bytes, int32_t(rest.size()), int32_t(rest.size()), bytes, 0};
    parser->convert(&block);
    // There is no "PAGECOUNT=" in this reply, so the number is read from the line after the first.
    EXPECT_EQ(number(33), 77);

    // A reply that never ends fills the buffer: it is dropped and the next one is read.
    feed("@PJL USTATUS DEVICE\r\nCODE=40021\r\n" + std::string(PJL_REPLY_BUFFER, 'x'));
    // The leading form feed ends the dropped text; the parser is idle again and skips it before
    // looking for "@PJL".
    feed(std::string("\f") + device(10002));
    EXPECT_EQ(status(), 0x80u);
    feed(device(10001));
    EXPECT_EQ(status(), 0u);
}

TEST_F(PjlParserTest, JobMessagesCountThePagesOfTheJob) {
    attach();
    PrintJob* job = job_init(job_take_free(), 0);
    ASSERT_EQ(job_open(job, 0), JOB_OPEN_OK);
    int id = job->id;
    // The tag and the job's number in the name let the parser tie printer messages to this job.
    std::string name = "NAME=\"JoBiD: " + std::to_string(id) + "\"\r\n";
    feed("@PJL INFO PAGECOUNT\r\n100\r\n\f");
    feed("@PJL USTATUS JOB\r\nSTART\r\n" + name + "\f");
    // Page messages carry a running number, not an increment: after 1 and 2 the job stands at 2
    // pages, and 100 + 2 = 102.
    feed("@PJL USTATUS PAGE\r\n1\r\n\f@PJL USTATUS PAGE\r\n2\r\n\f");
    EXPECT_EQ(number(33), 102) << "the total and the pages of the job so far";
    // The END message reports 3 pages where the page messages reached 2; the larger number goes to
    // the job and the total, giving 103.
    feed("@PJL USTATUS JOB\r\nEND\r\n" + name + "PAGES=3\r\n\f");
    EXPECT_EQ(job->pages, 3);
    EXPECT_EQ(number(33), 103);
    // This name marks a job without a number. Its 4 pages go straight to the total: 103 + 4 = 107.
    feed("@PJL USTATUS JOB\r\nEND\r\nNAME=\"NoJoBiD\"\r\nPAGES=4\r\n\f");
    EXPECT_EQ(number(33), 107);
    job_end(job);
}

TEST_F(PjlParserTest, TheAssetNumberIsCutAndOnlyPrintableTextGoesIntoTheCommand) {
    attach();
    kernel_test::run_ready();
    // The first value is cut to 16 characters. A quote would close the quoted value early, and a
    // line break would start a second command, so those two are refused with nothing sent.
    struct Case {
        std::string value;
        int result;
        std::string line;
    } cases[] = {
        {"ASSET-0123456789ABCDEF", 0, "@PJL DEFAULT KASSETNUM=\"ASSET-0123456789\""},
        {"bad\"quote", -1, ""},
        {"line\r\n@PJL RESET", -1, ""},
    };
    for (const Case& c : cases) {
        port().received.clear();
        // The start value differs from both possible results, so a query that did not run cannot
        // pass.
        int result = -2;
        run_task([&] {
            std::string value = c.value;
            PortQuery query;
            query.text = value.data();
            query.value = intptr_t(value.size());
            result = parser->query(93, query);
        });
        EXPECT_EQ(result, c.result) << c.value;
        if (c.result == 0) {
            EXPECT_EQ(requests(), std::vector<std::string>{c.line});
            EXPECT_EQ(text(92), "ASSET-0123456789");
        } else {
            EXPECT_TRUE(requests().empty());
        }
    }
    // The number the printer reports replaces the one set above.
    feed("@PJL DINQUIRE KASSETNUM\r\nFROM-PRINTER\r\n\f");
    EXPECT_EQ(text(92), "FROM-PRINTER");
}

TEST_F(PjlParserTest, TrayRefreshAndStopWhileWaitingLeaveNothingBehind) {
    attach();
    feed(CONFIG);
    // Time passes so that the tray status counts as old and the query has to ask the printer.
    clock.advance(500);
    intptr_t empty = -9999;
    int asking = -1;
    // The task works through a pointer to this function and its captures, so they must outlive the
    // task.
    std::function<void()> ask = [&] {
        PortQuery query;
        asking = parser->query(150, query);
        empty = query.value;
    };
    int task = printer_test::spawn(&ask);
    kernel_test::run_for(clock, 20);
    // The state is field 5 of a row, and "Empty" is matched without regard to case. Row 0 is the
    // tray asked for, so the answer is 0.
    feed("@PJL INFO KINTRAYSTATUS\r\nIN TRAY STATUS [3 TABLE]\r\n\tA\tB\tC\tD\tSTATE\r\n"
         "\tx\tx\tx\tx\tEmpty\r\n\tx\tx\tx\tx\tOK\r\n\f");
    kernel_test::run_for(clock, 20);
    EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    EXPECT_EQ(asking, 0);
    EXPECT_EQ(empty, 0);

    // The port stops (freeing the parser) while pjld and a refresh wait.
    clock.advance(500);
    // The first task has ended by now, so its function object can be given new work.
    ask = [&] {
        PortQuery query;
        asking = parser->query(151, query);
    };
    task = printer_test::spawn(&ask);
    // Long enough for the refresh to begin waiting, so that the stop hits it in the middle of the
    // wait.
    kernel_test::run_for(clock, 5);
    port().stop();
    kernel_test::run_for(clock, 400);
    EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    // After its wait the query looks the parser up by number, finds none and gives up with -1.
    EXPECT_EQ(asking, -1);
    EXPECT_EQ(task_find("pjld"), -1);
}

TEST_F(PjlParserTest, TextsForTheWebPagesAreEscapedAndBounded) {
    char buffer[512];
    TextWriter out(buffer, sizeof buffer);
    // The first line becomes header cells and later lines data cells; the angle brackets of the
    // size must come out as entities.
    pjl_text_table(out, "\tTRAY\tSIZE\r\n\t1\t<A4>\r\n");
    EXPECT_STREQ(buffer, "<TABLE BORDER=\"1\" CELLPADDING=\"2\"><tbody valign=top>\n"
                         "<TH> TRAY<TH> SIZE\n<TR> <TD> 1<TD> &lt;A4&gt;\n<TR> </TABLE>\n");
    TextWriter joined(buffer, sizeof buffer);
    // Tabs and line ends both separate entries, and neither leaves an empty entry behind.
    pjl_text_join(joined, "\tLETTER\tA4\r\n\tLEGAL", ", ");
    EXPECT_STREQ(buffer, "LETTER, A4, LEGAL");
    // Eight bytes cannot hold even the opening tag, so the writer has to report the cut.
    char small[8];
    TextWriter cut(small, sizeof small);
    pjl_text_table(cut, "\tA\tB\r\n");
    EXPECT_TRUE(cut.truncated());
}

TEST_F(PjlParserTest, MediaTypesAndTheOemPrinterMibWalk) {
    attach();
    feed(CONFIG);
    // The order of the rows under MEDIATYPE gives each media its number in the MIB: PLAIN 0, BOND
    // 1.
    feed("@PJL INFO VARIABLES\r\nCOPIES=1 [2 RANGE]\r\nMEDIATYPE=PLAIN [3 ENUMERATED]\r\n"
         "\tPLAIN\r\n\tBOND\r\n\tHEAVYSTOCK\r\n\f");
    feed("@PJL INFO KVARIABLES\r\nKBONDWEIGHT=HEAVY [2 ENUMERATED]\r\n\f");
    char name[32];
    // Trays count from 1 here, so tray 2 is the second row. The result is the length of the name.
    EXPECT_EQ(pjl_tray_mediatype(parser, 2, name, sizeof name), 4);
    EXPECT_STREQ(name, "BOND");
    EXPECT_EQ(pjl_tray_mediatype(parser, 4, name, sizeof name), 0);
    EXPECT_EQ(pjl_tray_mediatype(parser, 3, name, 5), 0) << "does not fit";
    // The weight is found by way of the tray's media: BOND leads to KBONDWEIGHT, whose value is
    // HEAVY.
    EXPECT_EQ(pjl_tray_weight(parser, 2, name, sizeof name), 5);
    EXPECT_STREQ(name, "HEAVY");

    // The walk of the tray media column: tray 1 PLAIN (0), tray 2 BOND (1), then past the
    // trays to the general table handler (none here: noSuchName).
    SnmpOid oid;
    const uint8_t column[] = {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 8, 1, 1, 4};
    memcpy(oid.content, column, sizeof column);
    oid.length = sizeof column;
    SnmpValue value;
    ASSERT_EQ(pjl_media_getnext(&oid, nullptr, &value, 0), 0);
    // Two index parts are appended to the column: the port, counted from 1, and then the tray.
    EXPECT_EQ(oid.length, sizeof column + 2);
    EXPECT_EQ(oid.content[12], 1);
    EXPECT_EQ(oid.content[13], 1);
    EXPECT_EQ(value.integer(), 0);
    ASSERT_EQ(pjl_media_getnext(&oid, nullptr, &value, 0), 0);
    EXPECT_EQ(oid.content[13], 2);
    EXPECT_EQ(value.integer(), 1);
    EXPECT_EQ(pjl_media_getnext(&oid, nullptr, &value, 0), 2);
    // Port 9 does not exist.
    oid.content[12] = 9;
    EXPECT_EQ(pjl_media_getnext(&oid, nullptr, &value, 0), 2);
    // The weight column: BOND is HEAVY (1).
    const uint8_t weight[] = {0x2B, 6, 1, 4, 1, 0xA8, 0x2B, 43, 21, 1, 1, 3, 1, 1};
    memcpy(oid.content, weight, sizeof weight);
    oid.length = sizeof weight;
    ASSERT_EQ(pjl_media_getnext(&oid, nullptr, &value, 0), 0);
    EXPECT_EQ(value.integer(), 1);
}

} // namespace
