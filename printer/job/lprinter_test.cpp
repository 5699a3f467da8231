/*
 * Prints jobs through a simulated port and compares the bytes the port received with literal
 * expected strings. The fixture's print opens logical printer 0, hands over one heap block per
 * write and closes, all inside a task, and checks the results once the task has ended. Settings
 * are placed in param_block or lprinter_label_flags before the open. Where a test prints more than
 * once, use_ports(1) comes between the jobs so that each starts with a fresh port. Further tests
 * cover name lookup, refused opens, block release and the decoding of setting texts.
 */
#include "printer/job/lprinter.h"

#include "printer/job/lprinter_convert.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;
using namespace std::string_literals;

namespace {

// The expected job header of a PJL port. The id is the whole quoted name, such as "JoBiD: 7" or
// "NoJoBiD".
std::string pjl_job(const std::string& id) {
    return UEL_TEXT + "@PJL\r\n@PJL JOB NAME=\"" + id + "\"\r\n";
}
std::string pjl_eoj(const std::string& id) {
    return UEL_TEXT + "@PJL\r\n@PJL EOJ NAME=\"" + id + "\"\r\n";
}

class LprinterTest : public PrinterTest {
protected:
    // Prints one job on logical printer 0 with the given writes; the bytes the port got.
    std::string print(const std::vector<std::string>& writes, int32_t job_id = 7) {
        // The starting value -2 is neither success nor the -1 of a refused open, so a task body
        // that never ran is told apart from both.
        int opened = -2;
        std::vector<int> written;
        run_task([&] {
            opened = lprinter_open(0, 0, job_id);
            // Without an open port there is nothing to write or close; the check of opened after
            // the task reports the failure.
            if (opened < 0) return;
            for (const std::string& data : writes) {
                // The block is not released here: lprinter_write takes it over, whether the write
                // succeeds or not.
                DataBlock block = heap_block(data);
                written.push_back(lprinter_write(0, &block, 0));
            }
            lprinter_close(0, false);
        });
        EXPECT_EQ(opened, 0);
        for (int result : written)
            EXPECT_EQ(result, 1);
        EXPECT_EQ(port_states[0].owner_task, -1) << "the close frees the port";
        EXPECT_EQ(port_states[0].job_id, -1) << "no job holds the port after its close";
        return port().received;
    }
};

TEST_F(LprinterTest, FramingByteForByte) {
    struct Case {
        const char* what;
        bool pjl;
        int32_t family;
        int32_t job_id;
        const char* job_start;
        const char* job_end;
        std::vector<std::string> writes;
        std::string expected;
    };
    const Case cases[] = {
        {"plain port, no settings", false, 0, 7, "", "", {"abc", "def"}, "abcdef"},
        {"start and end strings, escape-decoded",
         false,
         0,
         7,
         "\\027E",
         "\\010X\\",
         {"data"},
         "\x1b"
         "Edata\nX\0"s},
        {"PJL port",
         true,
         0,
         7,
         "S",
         "E",
         {"data"},
         pjl_job("JoBiD: 7") + "Sdata" + "E" + pjl_eoj("JoBiD: 7")},
        {"PJL port, job without id",
         true,
         0,
         -1,
         "",
         "",
         {"x"},
         pjl_job("NoJoBiD") + "x" + pjl_eoj("NoJoBiD")},
        {"PJL port of a Tessaro printer",
         true,
         FAMILY_TESSARO,
         12,
         "",
         "",
         {"x"},
         pjl_job("JoBiD: 12") + UEL_TEXT + "\r\nx" + pjl_eoj("JoBiD: 12") + UEL_TEXT + "\r\n"},
        {"empty job, no end string", false, 0, 7, "S", "", {}, ""},
        {"empty job on a PJL port, no end string", true, 0, 7, "", "", {}, ""},
        {"empty job with an end string: trailer only",
         true,
         0,
         7,
         "S",
         "E",
         {},
         std::string("E") + pjl_eoj("JoBiD: 7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_ports(1);
        if (c.pjl) {
            // The parser's first requests go out before the job; the job is what counts here.
            pjl_parser_attach(&port(), true);
            kernel_test::run_ready();
            port().received.clear();
        }
        // Set after the parser's start-up traffic has been cleared, so the family affects only the
        // job that follows.
        port().family = c.family;
        param_block.lp[0].job_start = c.job_start;
        param_block.lp[0].job_end = c.job_end;
        EXPECT_EQ(print(c.writes, c.job_id), c.expected);
        port().stop(); // frees the parser
    }
}

TEST_F(LprinterTest, Conversions) {
    struct Case {
        const char* what;
        const char* search;
        const char* replace;
        bool crlf;
        std::vector<std::string> writes;
        std::string expected;
    };
    // Matching goes byte by byte without backing up. For AB in AAB, the second A breaks the match
    // begun by the first and is not tried as a new start, so the B finds no match and AAB goes out
    // whole. Each pair is a full pass over the previous pair's output: ABY becomes XY, then Z. A
    // partial match is flushed at the end of each write, which is why xA and By stay unreplaced.
    // The CR stage does not look back either, so an existing CR LF becomes CR CR LF.
    const Case cases[] = {
        {"replace", "AB", "X", false, {"xABy"}, "xXy"},
        {"a broken match starts no new one", "AB", "X", false, {"AAB"}, "AAB"},
        {"a match split between writes is not replaced", "AB", "X", false, {"xA", "By"}, "xABy"},
        {"partial match at the end goes out", "ABC", "X", false, {"zAB"}, "zAB"},
        {"pairs in order", "AB;;cd", "X;;Y", false, {"ABcd AAB"}, "XY AAB"},
        {"second pass sees the first's output", "AB;;XY", "X;;Z", false, {"ABY"}, "Z"},
        {"escape-decoded texts", "\\013\\010", "\\010", false, {"a\r\nb"}, "a\nb"},
        {"empty first search text: no search", ";;B", ";;C", false, {"AB"}, "AB"},
        {"missing replacement deletes", "x", "", false, {"axbx"}, "ab"},
        {"CR before every LF", "", "", true, {"a\nb\r\n"}, "a\r\nb\r\r\n"},
        {"search before CR LF", "A", "\\010", true, {"A"}, "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_ports(1);
        param_block.lp[0].search = c.search;
        param_block.lp[0].replace = c.replace;
        param_block.lp[0].crlf = c.crlf;
        EXPECT_EQ(print(c.writes), c.expected);
    }
}

// Grows the data far beyond its input: 2,000 bytes, each replaced by 256, give 512,000 bytes, so
// at least 500 blocks of 1,024 must reach the port. Comparing the whole text would show a byte
// lost or doubled at a block boundary.
TEST_F(LprinterTest, LongReplacementsStayInTheirBlocks) {
    std::string replacement(256, 'R');
    param_block.lp[0].search = "a";
    param_block.lp[0].replace = replacement.c_str();
    std::string data(2000, 'a');
    std::string expected;
    for (size_t i = 0; i < data.size(); ++i)
        expected += replacement;
    EXPECT_EQ(print({data}), expected);
    EXPECT_GE(port().blocks, int(expected.size() / 1024));
}

TEST_F(LprinterTest, HexDumpLinesAndTheIncompleteLineAtClose) {
    param_block.lp[0].hexdump = 1;
    std::string full =
        "00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46   0123456789ABCDEF\r\n";
    // The 20 input bytes fill one line of 16 and leave 4. The 12 missing bytes are padded with
    // three spaces each, plus one for the gap after the eighth column, so the text column stays
    // aligned. The line feed shows as 0a and as a dot. The incomplete line goes out at the close,
    // without CR LF, before the form feed and CR.
    std::string tail = "00000010  47 48 49 0a " + std::string(12 * 3 + 1, ' ') + "  GHI.";
    EXPECT_EQ(print({"0123456789ABCDEFGHI\n"}), full + tail + "\x0c\r");
}

// Unlike a search match, an unfinished dump line is kept from one write to the next: 10 and 6
// bytes make one full line. Nothing is then left over, so the close adds only the form feed and
// CR.
TEST_F(LprinterTest, HexDumpCollectsAcrossWrites) {
    param_block.lp[0].hexdump = 1;
    std::string out = print({"0123456789", "ABCDEF"});
    EXPECT_EQ(out,
              "00000000  30 31 32 33 34 35 36 37  38 39 41 42 43 44 45 46   0123456789ABCDEF\r\n"
              "\x0c\r");
}

TEST_F(LprinterTest, TextToPostScriptPages) {
    param_block.lp[0].ascii_ps = 1;
    // Sixty line feeds are the most that fit on a page: from 800 points down to the expected 20 is
    // 780, or 13 points a line. One more would land at 7, below the last line.
    std::string sixty(60, '\n');
    std::string out = print({"(a)\\" + sixty});
    // A search backwards from position 0 can only match at the start, so this checks the prefix.
    // Parentheses and the backslash must arrive escaped, since they delimit or escape PostScript
    // strings.
    EXPECT_EQ(
        out.rfind("%!PS\n/Courier findfont 11 scalefont setfont\n30 800 moveto\n(\\(a\\)\\\\", 0),
        0u);
    EXPECT_NE(out.find(") show\n30 20 moveto\n("), std::string::npos) << "line 61 is on page 1";
    EXPECT_EQ(out.find("showpage\n30 800"), std::string::npos);
    // The 17 characters are 7 for the end of the show line, 9 for the showpage line and 1 for the
    // closing byte 4.
    EXPECT_EQ(out.substr(out.size() - 17), ") show\nshowpage\n\x04");

    use_ports(1);
    param_block.lp[0].ascii_ps = 1;
    out = print({sixty + "\nx\x01\r"});
    EXPECT_NE(out.find(") show\nshowpage\n30 800 moveto\n(x."), std::string::npos)
        << "the 61st line feed starts a new page; CR is dropped, other controls become '.'";
}

TEST_F(LprinterTest, DatamaxLabelText) {
    // Lines at 370 down to 0: 38 lines, 37 line feeds, fit on one label.
    lprinter_label_flags[0].datamax = 1;
    std::string out = print({std::string("A").append(37, '\n')});
    // Rows go down by 10 for each line feed and appear as four digits within the line's number:
    // 0370, 0360 and so on to 0000. An empty line still gets its own row entry.
    EXPECT_EQ(out.rfind("\x02M1500\r\x02L\rn\rD11\r121100003700010A\r121100003600010", 0), 0u);
    EXPECT_NE(out.find("\r121100000000010"), std::string::npos);
    // Finds the first Q0001. The label's ending, Q0001 CR E CR, is 8 characters long, so an
    // earlier label end would give a smaller position and fail.
    EXPECT_EQ(out.find("Q0001"), out.size() - 8) << "only the trailer ends the label";

    use_ports(1);
    lprinter_label_flags[0].datamax = 1;
    out = print({std::string(38, '\n')});
    EXPECT_NE(out.find("\r121100000000010\rQ0001\rE\r\x02M1500\r\x02L\rn\nD11\r121100003700010"),
              std::string::npos)
        << "the 39th line starts a new label";
}

TEST_F(LprinterTest, ZplAndEscPageFraming) {
    lprinter_label_flags[0].zpl = 1;
    // The first line stands at 40 and the next at 61, 21 further down. The form feed puts no byte
    // of its own into the output, and the label is ended just once.
    EXPECT_EQ(print({"a\nb\x0c"}),
              "^XA\r\n^JMA\r\n^JZY\r\n^LH0,0\r\n^XZ\r\n^XA\r\n^FT15,40\r\n^CI0\r\n^ADN,18,10^FD"
              "a^FS\r\n^FT15,61\r\n^ADN,18,10^FDb^PQ1,0,1,Y\r\n^XZ\r\n");

    use_ports(1);
    lprinter_label_flags[0].esc_page = 1;
    // The number before eps counts the bytes after {I. Here 68 is the @, three NULs, 18 letters
    // and 46 spaces. For the data piece, 9 is the N, five bytes and the three of "ab\n", whose
    // length is also the byte 3 just before them. The closing piece has 2: the A and a NUL.
    std::string header = "\x1d"
                         "68eps{I@" +
                         std::string(3, '\0') + "NetworkStatusSheet" + std::string(46, ' ');
    std::string piece = "\x1d"
                        "9eps{IN" +
                        std::string(3, '\0') + std::string("\x00\x03", 2) + "ab\n";
    EXPECT_EQ(print({"ab\n"}), header + piece +
                                   "\x1d"
                                   "2eps{IA" +
                                   std::string(1, '\0'));
}

TEST_F(LprinterTest, ByName) {
    struct Case {
        int ports;
        bool redirect;
        const char* name;
        int expected;
    };
    // The lp names count from 1 and the results from 0. COM and LPT names are looked up through
    // the port: with four ports COM1 is port 3, which logical printer 2 prints on. Unknown names,
    // including one with a trailing character such as LPT1x, give -1 unless lp_redirect supplies a
    // fallback.
    const Case cases[] = {
        {1, false, "lp1", 0},  {1, false, "lp8", 7},   {1, false, "lp9", -1},
        {1, true, "lp9", 0},   {1, false, "LPT1", -1}, {1, true, "queue", 0},
        {4, false, "COM1", 2}, {4, false, "LPT2", 3},  {4, false, "LPT4", -1},
        {4, true, "LPT4", 1},  {4, false, "lp3", 2},   {4, false, "LPT1x", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        use_ports(c.ports);
        param_block.lp_redirect = c.redirect;
        if (c.ports == 4) {
            // Logical printer 2 prints on port 3, 3 on port 1, 1 on port 0.
            param_block.lp[0].prt_port = 2;
            param_block.lp[1].prt_port = 0;
            param_block.lp[2].prt_port = 3;
            param_block.lp[3].prt_port = 1;
        }
        EXPECT_EQ(lprinter_by_name(c.name), c.expected);
    }
}

TEST_F(LprinterTest, OpenRefusesAndChecks) {
    use_ports(2);
    int results[7] = {};
    run_task([&] {
        // Valid indexes run from 0 to 7, so 8 is the first one out of range.
        results[0] = lprinter_open(8, 0, 1);
        param_block.lp[0].prt_port = 5; // no such port
        results[1] = lprinter_open(0, 0, 1);
        param_block.lp[0].prt_port = 0;
        port(0).status = PRT_PAPER_JAM; // critical by default
        results[2] = lprinter_open(0, 0, 1);
        port(0).status = PRT_TONER_LOW;
        // A check reports that the port could be used without claiming it, so the real open that
        // follows succeeds.
        results[3] = lprinter_open(0, PORT_FLAG_CHECK, 1);
        results[4] = lprinter_open(0, 0, 1);
        results[5] = lprinter_open(0, 0, 2); // busy now
        // A probe succeeds even while the port is held, and it takes no second hold: the single
        // close below frees the port.
        results[6] = lprinter_open(0, PORT_FLAG_PROBE, 2);
        lprinter_close(0, false);
    });
    EXPECT_EQ(results[0], -1);
    EXPECT_EQ(results[1], -1);
    EXPECT_EQ(results[2], -1);
    EXPECT_EQ(results[3], 0);
    EXPECT_EQ(results[4], 0);
    EXPECT_EQ(results[5], -1);
    EXPECT_EQ(results[6], 0);
    EXPECT_EQ(port_states[0].owner_task, -1);
}

TEST_F(LprinterTest, AChannelThatDoesNotOpenLeavesThePortFree) {
    port().open_fails = true;
    // Starts at 0 so that a task that never ran cannot pass for a refused open.
    int opened = 0;
    run_task([&] { opened = lprinter_open(0, 0, 1); });
    EXPECT_EQ(opened, -1);
    EXPECT_EQ(port_states[0].owner_task, -1);
    EXPECT_EQ(channel_handles[0], -1);
}

TEST_F(LprinterTest, RefusedWritesReleaseTheirBlocks) {
    param_block.lp[0].crlf = 1;
    int results[3] = {-1, -1, -1};
    run_task([&] {
        lprinter_open(0, 0, 1);
        port().refuse();
        DataBlock converted = heap_block("a\n");
        results[0] = lprinter_write(0, &converted, 0);
        // Turns conversion off for the open job too, so the second write takes the path where the
        // caller's own block goes to the port. The first write covers the path with converted
        // blocks, and lprinter_send_copy the one with copied bytes.
        param_block.lp[0].crlf = 0;
        port_states[0].convert = 0;
        DataBlock plain = heap_block("b");
        results[1] = lprinter_write(0, &plain, 0);
        results[2] = lprinter_send_copy(0, "c", 1, 0);
        lprinter_close(0, false);
    });
    // Leaks would show in the sanitizer build.
    EXPECT_EQ(results[0], 0);
    EXPECT_EQ(results[1], 0);
    EXPECT_EQ(results[2], 0);
    EXPECT_EQ(port().received, "");
}

TEST(EscapeDecode, Table) {
    struct Case {
        const char* text;
        std::string expected;
    };
    // The three characters after a backslash are used up even when they are not all digits: \12x
    // gives byte 12 and swallows the x, \1a2b gives 1 and then b, \abcd gives 0 and then d.
    // Numbers are cut to a byte, so \256 becomes 0.
    const Case cases[] = {
        {"plain", "plain"},
        {"\\027E", "\x1b"
                   "E"},
        {"\\0", std::string(1, '\0')},
        {"\\12x", std::string("\x0c")},
        {"\\1a2b", std::string("\x01") + "b"},
        {"\\abcd", std::string(1, '\0') + "d"},
        {"a\\", std::string("a") + std::string(1, '\0')},
        {"\\255\\256", "\xff\0"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(escape_decode(c.text), c.expected);
    }
}

} // namespace
