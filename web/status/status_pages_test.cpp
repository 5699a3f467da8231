/*
 * Checks the masking of IPsec keys, single table cells and whole status pages by the text they
 * produce. Cells go through a PageWriter over a local buffer and are read back with written();
 * pages are read from the request's output_start, as many bytes as the page function returns.
 * History builds on Cells and adds a job list kept in a file. The product data, the alert table
 * and the job list outlive a single test, so the tests that change them set them back.
 */
#include "web/status/status_pages.h"

#include "core/product_params.h"
#include "net/testing/net_test_support.h"
#include "printer/job/job_list.h"
#include "printer/job/print_job.h"
#include "printer/pjl/pjl_parser.h"
#include "printer/testing/printer_test_support.h"
#include "snmp/bridge/printer_tables.h"
#include "web/server/page_writer.h"
#include "web/server/web_request.h"
#include "web/status/pport_cells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string written(PageWriter& out) {
    return std::string(out.data(), out.length());
}

// A dump as setkey -D prints it: one SA with its keys, one with a key too long for one line,
// one without a key.
constexpr const char* SAD_DUMP =
    "192.0.2.10 192.0.2.1 \n"
    "\tesp mode=transport spi=3187257216(0xbdf8a780) reqid=0(0x00000000)\n"
    "\tE: aes-cbc  5e8f6d1c 0a9b2c3d 4e5f6071 8293a4b5\n"
    "\tA: hmac-sha256  01234567 89abcdef 01234567 89abcdef 01234567 89abcdef\n"
    "\tseq=0x00000000 replay=4 flags=0x00000000 state=mature \n"
    "\tcreated: Mar  1 12:00:00 2021\tcurrent: Mar  1 12:05:00 2021\n"
    "192.0.2.1 192.0.2.10 \n"
    "\tesp mode=transport spi=1234(0x000004d2) reqid=0(0x00000000)\n"
    "\tE: aes-ctr  00112233 44556677 8899aabb ccddeeff\n"
    "\t\t00112233 44556677 8899aabb ccddeeff\n"
    "\t\t0a0b0c0d\n"
    "\tA: hmac-sha512  deadbeef\n"
    "\t  cafebabe\n"
    "\tseq=0x00000001 replay=4 flags=0x00000000 state=mature \n"
    "192.0.2.1 192.0.2.12 \n"
    "\tah mode=transport spi=99(0x00000063) reqid=0(0x00000000)\n"
    "\tE: null\n"
    "\tdiff: 300(s)\thard: 3600(s)\tsoft: 2880(s)\n";

TEST(IpsecStatus, KeysAndTheirContinuationLinesAreMasked) {
    // The blanks before a continuation line stay and only its digits are replaced, so the long
    // aes-ctr key still takes three lines. The seq line ends a key because it holds more than
    // blanks and hexadecimal digits. "E: null" names an algorithm but has no key, and so gets no
    // asterisks.
    EXPECT_EQ(sad_mask_keys(SAD_DUMP),
              "192.0.2.10 192.0.2.1 \n"
              "\tesp mode=transport spi=3187257216(0xbdf8a780) reqid=0(0x00000000)\n"
              "\tE: aes-cbc  *****\n"
              "\tA: hmac-sha256  *****\n"
              "\tseq=0x00000000 replay=4 flags=0x00000000 state=mature \n"
              "\tcreated: Mar  1 12:00:00 2021\tcurrent: Mar  1 12:05:00 2021\n"
              "192.0.2.1 192.0.2.10 \n"
              "\tesp mode=transport spi=1234(0x000004d2) reqid=0(0x00000000)\n"
              "\tE: aes-ctr  *****\n"
              "\t\t*****\n"
              "\t\t*****\n"
              "\tA: hmac-sha512  *****\n"
              "\t  *****\n"
              "\tseq=0x00000001 replay=4 flags=0x00000000 state=mature \n"
              "192.0.2.1 192.0.2.12 \n"
              "\tah mode=transport spi=99(0x00000063) reqid=0(0x00000000)\n"
              "\tE: null\n"
              "\tdiff: 300(s)\thard: 3600(s)\tsoft: 2880(s)\n");
    EXPECT_EQ(sad_mask_keys(""), "");
    // The single blank before the key comes out as two: the gap is written anew, not copied. A
    // last line without a line end gets none added.
    EXPECT_EQ(sad_mask_keys("\tA: hmac-md5 0011"), "\tA: hmac-md5  *****");
    EXPECT_EQ(sad_mask_keys("\tE: des-cbc 01\n\t\t0a\n\n"), "\tE: des-cbc  *****\n\t\t*****\n\n");
}

class Cells : public ::testing::Test {
protected:
    void SetUp() override {
        http_request_reset(&request);
        web_request_set_language(&request, "en");
    }
    WebRequest request;
};

TEST_F(Cells, StatusWordConditionsInTheirOrder) {
    // Each set bit that has a text adds its own line. 0x8042 has bits 15, 6 and 1 set and gives
    // three lines. 0x2800 has bits 13 and 11 set; neither has a text, but the word is not 0, so
    // the cell stays empty instead of saying "OK".
    struct {
        uint32_t word;
        const char* cell;
    } cases[] = {
        {0, "OK<BR>"},
        {0x8042, " Warming up<BR><FONT COLOR=\"RED\"> Paper empty </FONT><BR><FONT "
                 "COLOR=\"RED\"> Miscellaneous error </FONT><BR>"},
        {0x0280, " Offline<BR> No select<BR>"},
        {0x1001, "<FONT COLOR=\"RED\"> Paper jam </FONT><BR><FONT COLOR=\"RED\"> Manual feed "
                 "</FONT><BR>"},
        {0x2800, ""}, // bits without a text
    };
    for (const auto& test : cases) {
        char buffer[512];
        PageWriter out(buffer, sizeof buffer);
        printer_status_cell(request, out, test.word);
        EXPECT_EQ(written(out), test.cell) << std::hex << test.word;
    }
}

TEST_F(Cells, CommandSetAndDisplayLines) {
    // The list ends at the first semicolon, so ";PCL" gives nothing and the X after POSTSCRIPT is
    // dropped. Each comma becomes a blank and a line break, and markup or quotes in the printer's
    // text are escaped.
    struct {
        const char* command_set;
        const char* cell;
    } sets[] = {
        {"PCL,PJL,POSTSCRIPT;X", "PCL <BR>PJL <BR>POSTSCRIPT"},
        {"PCL", "PCL"},
        {"", ""},
        {";PCL", ""},
        {"<b>PCL</b>,\"PS\"", "&lt;b&gt;PCL&lt;/b&gt; <BR>&quot;PS&quot;"},
    };
    for (const auto& test : sets) {
        char buffer[256];
        PageWriter out(buffer, sizeof buffer);
        command_set_cell(out, test.command_set);
        EXPECT_EQ(written(out), test.cell) << test.command_set;
    }

    // READY has 5 characters; on a display of 16 the other 11 are filled with hard blanks.
    std::string nbsp;
    for (int i = 0; i < 11; ++i)
        nbsp += "&nbsp;";
    const std::string line_start =
        "<TR><TD BGCOLOR=\"#D0D0D0\" NOWRAP><FONT COLOR=\"#000000\"><tt><b>";
    const std::string line_end = "</b></tt></FONT></TD></TR>\n";
    // The width counts display characters, not the bytes written: an x in angle brackets fills a
    // width of 3 though its escaped form takes 9. A longer text is cut at the width, and a blank
    // inside the text becomes a hard one too.
    struct {
        const char* text;
        int characters;
        std::string cell;
    } lines[] = {
        {"READY", 16, "READY" + nbsp},
        {"ON LINE", 7, "ON&nbsp;LINE"},
        {"TOO LONG FOR IT", 3, "TOO"},
        {"<x>", 3, "&lt;x&gt;"},
        {"", 0, ""},
    };
    for (const auto& test : lines) {
        char buffer[2048];
        PageWriter out(buffer, sizeof buffer);
        display_line(out, reinterpret_cast<const uint8_t*>(test.text), strlen(test.text),
                     test.characters);
        EXPECT_EQ(written(out), line_start + test.cell + line_end) << test.text;
    }
    // No more than 64 characters however wide the printer says its display is.
    char buffer[2048];
    PageWriter out(buffer, sizeof buffer);
    display_line(out, reinterpret_cast<const uint8_t*>("A"), 1, 500);
    std::string wide = written(out);
    size_t padding = 0;
    for (size_t at = wide.find("&nbsp;"); at != std::string::npos; at = wide.find("&nbsp;", at + 1))
        ++padding;
    EXPECT_EQ(padding, 63u);
}

TEST_F(Cells, GeneralPageSerialNumberAndOutsideTexts) {
    // The product data is shared with other code, so it is copied here and put back before the
    // checks; a failed check then leaves no changed values behind.
    ProductParams saved = product;
    product.hw_project = 5;
    product.year = 2021;
    product.month = 3;
    product.serial_no = 42;
    snprintf(product.product_name, sizeof product.product_name, "<script>x</script>");
    request.page_index = 24;
    int length = general_status_page(request);
    std::string page(request.output_start, size_t(length));
    product = saved;
    // The number joins the project in 3 digits, the year in 4, the month in 2 and the serial
    // number in 5: 005, 2021, 03 and 00042.
    EXPECT_NE(page.find("\n<TR><TD> Serial number<TD> 00520210300042\n"), std::string::npos);
    EXPECT_NE(page.find("<TR><TD> Software version<TD> 10_4.179"), std::string::npos);
    EXPECT_NE(page.find("<TR><TD> System version<TD> 10.4.17"), std::string::npos);
    EXPECT_EQ(page.find("<script>"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
}

// A label printer's alerts, as the bridge keeps them: the entries that stand, in entry
// order, errors in red and the printer's text escaped; a row whose number is not its place
// and an entry that does not stand are left out; "OK" when nothing stands.
TEST_F(Cells, LabelPrinterAlertsFromTheBridgesTable) {
    printer_tables_clear();
    // Severity 3 is shown in red, 4 is plain. "Head open" is not active, and "Misplaced" says
    // entry 4 but sits at place 9, so neither appears. The gaps between the places do not end the
    // list.
    struct {
        int place, entry, active, severity;
        const char* name;
    } rows[] = {
        {2, 2, 1, 3, "Paper <out>"}, {5, 5, 1, 4, "Ribbon low"}, {7, 7, 0, 3, "Head open"},
        {9, 4, 1, 3, "Misplaced"},   {63, 63, 1, 3, "Last"},
    };
    for (const auto& row : rows) {
        PrinterAlertEntry& alert = printer_alert_table[0][row.place];
        alert.entry = row.entry;
        alert.active = uint8_t(row.active);
        alert.report = 1; // reported by trap: the table's flag holds
        alert.severity = row.severity;
        alert.name.assign(row.name, int(strlen(row.name)));
    }
    char buffer[1024];
    PageWriter out(buffer, sizeof buffer);
    printer_alert_cell(request, out, 0);
    EXPECT_EQ(written(out), "<font color=\"red\"> Paper &lt;out&gt; </font><br>Ribbon low<br>"
                            "<font color=\"red\"> Last </font><br>");
    // An entry the printer is not asked to report keeps its flag while the printer cannot
    // be asked (no agent here).
    printer_alert_table[0][5].report = 0;
    PageWriter again(buffer, sizeof buffer);
    printer_alert_cell(request, again, 0);
    EXPECT_NE(written(again).find("Ribbon low<br>"), std::string::npos);
    printer_tables_clear();
    PageWriter none(buffer, sizeof buffer);
    printer_alert_cell(request, none, 0);
    EXPECT_EQ(written(none), "OK<br>");
    PageWriter outside(buffer, sizeof buffer);
    printer_alert_cell(request, outside, PP_COUNT);
    EXPECT_EQ(written(outside), "OK<br>");
}

// The printer port page of a Wenk printer: the rows of its PJL texts, filled from its
// parser once the printer told its status; a printer's text never reaches the page raw.
class PortPage : public printer_test::PrinterTest {
protected:
    void SetUp() override {
        PrinterTest::SetUp();
        http_request_reset(&request);
        web_request_set_language(&request, "en");
        request.page_index = 29;
    }
    // Hands the parser one printer answer as a single block. The block points into a writable
    // local copy, which lives until the call returns.
    void feed(PJL_Parser* parser, const std::string& text) {
        std::string copy = text;
        auto* bytes = reinterpret_cast<uint8_t*>(copy.data());
        DataBlock block{bytes, int32_t(copy.size()), int32_t(copy.size()), bytes, 0};
        parser->convert(&block);
    }
    std::string page() {
        int length = pport_status_page(request);
        return std::string(request.output_start, size_t(length));
    }
    // The cells of the row with this label, up to the next row.
    static std::string row(const std::string& page, const std::string& label) {
        size_t at = page.find("<TR><TD VALIGN=TOP>" + label + "\n");
        // A missing label gets a text of its own, so that it cannot be mistaken for a row with an
        // empty cell.
        if (at == std::string::npos) return "<no row>";
        size_t start = page.find('\n', at) + 1;
        // The row ends at the next row or at the table's end, whichever comes first. For the last
        // row the first search gives npos, and the minimum then picks the table's end.
        size_t end = std::min(page.find("<TR><TD VALIGN=TOP>", start),
                              page.find("</tbody></TABLE>\n<HR>", start));
        return page.substr(start, end - start);
    }
    WebRequest request;
};

TEST_F(PortPage, WenkPrinterRowsShowItsPjlTexts) {
    // The family comes from the device ID, so the ID is set and scanned before the parser is
    // attached. The later checks need this family, hence the ASSERT.
    const char* id = "MFG:WENK;MDL:TA 2200;CMD:PJL,PCL;";
    port().device_id_set(id, strlen(id));
    port().scan_device_id();
    ASSERT_EQ(port().family, FAMILY_WENK);
    PJL_Parser* parser = pjl_parser_attach(&port(), true);

    // Before the printer told its status, the rows stand empty.
    std::string before = page();
    EXPECT_EQ(row(before, "Black Toner"), "<TD>");
    EXPECT_EQ(row(before, "In Tray Info"), "<TD>");

    // In this answer the number in brackets announces the lines that follow: 3 TABLE covers the
    // heading and two trays, 2 ENUMERATED covers two values. The form feed ends the answer.
    feed(parser, "@PJL INFO CONFIG\r\nIN TRAYS [3 TABLE]\r\n"
                 "\tPAPER\tMEDIA\tSIZE\tORIENT\tCAPACITY\r\n"
                 "\tLETTER\tPLAIN\t1\t2\t250\r\n\tA4\t<BOND>\t1\t2\t500\r\n"
                 "OUT TRAYS [2 ENUMERATED]\r\n\tUPPER\r\n\tLOWER\r\n"
                 "PAPERS [2 ENUMERATED]\r\n\tLETTER\r\n\tA4\r\n"
                 "ENGINE FIRMWARE VERSION=E1.07\r\n\f");
    feed(parser, "@PJL USTATUS DEVICE\r\nCODE=10001\r\nDISPLAY=\"READY\"\r\nONLINE=TRUE\r\n\f");
    feed(parser, "@PJL INFO KCONFIG\r\nBLACK TONER LEVEL=40\r\nWASTE TONER LEVEL=NOTFULL\r\n\f");
    feed(parser, "@PJL INFO KINTRAYSTATUS\r\nIN TRAY STATUS [3 TABLE]\r\n"
                 "\tA\tB\tC\tD\tSTATE\r\n\t1\t0\t0\t0\tOK\r\n\t2\t0\t0\t0\tEMPTY\r\n\f");
    feed(parser, "@PJL DINQUIRE KASSETNUM\r\nINV-0042\r\n\f");
    // The media types of this answer meet their weights from the next one: KPLAINWEIGHT belongs to
    // PLAIN, which gives PLAIN[LIGHT], and KBONDWEIGHT to BOND.
    feed(parser, "@PJL INFO VARIABLES\r\nMEDIATYPE=PLAIN [2 ENUMERATED]\r\n\tPLAIN\r\n"
                 "\tBOND\r\n\f");
    feed(parser, "@PJL INFO KVARIABLES\r\nKPLAINWEIGHT=LIGHT [2 ENUMERATED]\r\n"
                 "KBONDWEIGHT=HEAVY [2 ENUMERATED]\r\n\f");

    // One step past the limit makes the page ask for the tray status again. No new answer is fed,
    // so the rows checked below still show what was fed before.
    clock.advance(PJL_TRAY_FRESH + 1); // the tray status is old by now
    std::string after = page();
    EXPECT_EQ(row(after, "Engine Version"), "<TD> E1.07 ");
    EXPECT_EQ(row(after, "Asset Number"), "<TD> INV-0042 ");
    EXPECT_EQ(row(after, "Out Tray Info"), "<TD>UPPER, LOWER");
    EXPECT_EQ(row(after, "Paper Info"), "<TD>LETTER, A4");
    EXPECT_EQ(row(after, "Black Toner"), "<TD>40 %");
    EXPECT_EQ(row(after, "Waste Toner"), "<TD>Not full");
    EXPECT_EQ(row(after, "Media Types"), "<TD>PLAIN[LIGHT] BOND[HEAVY] ");
    std::string trays = row(after, "In Tray Info");
    EXPECT_NE(trays.find("<TH> PAPER<TH> MEDIA"), std::string::npos) << trays;
    EXPECT_NE(trays.find("<TD> A4<TD> &lt;BOND&gt;"), std::string::npos) << trays;
    std::string status = row(after, "In Tray Status");
    EXPECT_NE(status.find("<TD> 2<TD> 0<TD> 0<TD> 0<TD> EMPTY"), std::string::npos) << status;
    EXPECT_EQ(after.find("<BOND>"), std::string::npos);
    // The tray refresh asked the printer again.
    EXPECT_NE(port().received.find("@PJL INFO KINTRAYSTATUS"), std::string::npos);
}

// The job list with finished and unfinished jobs, kept in a file.
class History : public Cells {
protected:
    // A file left by an earlier run is deleted before loading, so that its jobs do not come back.
    // Two unfinished and four finished jobs are made, each named after its state's number, and
    // written once to give the file a content to compare with.
    void SetUp() override {
        Cells::SetUp();
        path = net_test::board_root() + "/joblist-clear.test";
        unlink(path.c_str());
        joblist_load_file(path.c_str());
        for (int32_t state : {JOB_PENDING, JOB_PROCESSING, JOB_CANCELED, JOB_ABORTED, JOB_COMPLETED,
                              JOB_COMPLETED}) {
            PrintJob* job = job_init(job_take_free(), 0);
            job_set_name(job, ("job-" + std::to_string(state)).c_str());
            job->state = state;
        }
        joblist_write(1);
    }
    // The job list is not part of the fixture and would otherwise keep these jobs for the next
    // test.
    void TearDown() override {
        joblist_fresh();
        unlink(path.c_str());
    }
    // Goes from the newest job to the oldest, so the states come in the reverse order of creation;
    // free entries are skipped.
    std::vector<int32_t> states() {
        std::vector<int32_t> found;
        for (PrintJob* job = job_newest(); job; job = job_older(job))
            if (job->state != JOB_FREE) found.push_back(job->state);
        return found;
    }
    // The string is cut to the bytes really read, so a file shorter than JOB_LIST_BYTES is not
    // compared with padding.
    std::string stored() {
        FILE* file = fopen(path.c_str(), "rb");
        std::string data(JOB_LIST_BYTES, '\0');
        data.resize(fread(data.data(), 1, data.size(), file));
        fclose(file);
        return data;
    }
    std::string path;
};

TEST_F(History, ClearingKeepsUnfinishedJobsAndRewritesTheFile) {
    std::string before = stored();
    request.page_index = 107;
    int length = clrhistory_action(request);
    std::string page(request.output_start, size_t(length));
    EXPECT_EQ(states(), (std::vector<int32_t>{JOB_PROCESSING, JOB_PENDING}));
    // The action moves the request on to the job page: the index goes from 107 to 33.
    EXPECT_EQ(request.page_index, 33);
    EXPECT_NE(page.find("<FORM ACTION=\"/status/jobs_en.html\" METHOD=GET>"), std::string::npos);
    EXPECT_NE(page.find("job-3"), std::string::npos);
    EXPECT_EQ(page.find("job-9"), std::string::npos);
    std::string after = stored();
    EXPECT_NE(after, before);
    // A changed file alone would not show that the right data was written, so it must also equal
    // the image of the list in memory.
    std::vector<uint8_t> image = joblist_image();
    EXPECT_EQ(after, std::string(image.begin(), image.end()));
}

TEST_F(History, ACrossSiteRequestChangesNothing) {
    // The Referer names a host other than the device's own address, which marks the request as
    // foreign. All six jobs must remain, the finished ones too.
    snprintf(request.local_address, sizeof request.local_address, "192.0.2.10");
    snprintf(request.referer, sizeof request.referer, " http://evil.example/page.html");
    int length = clrhistory_action(request);
    EXPECT_TRUE(std::string(request.output_start, size_t(length)).starts_with("HTTP/1.1 403 "));
    EXPECT_EQ(states().size(), 6u);
}

} // namespace
