/*
 * Exercises the job tables and the accounting page against job records put straight into the
 * shared in-memory list, comparing the returned text with exact strings or fragments. add_job
 * builds a record in a chosen state, and table runs job_history_table while checking the returned
 * length, so the tests themselves look at content only. The accounted flags and
 * job_accounting_pending outlive a call, so in the accounting tests the order of the calls is part
 * of what is tested.
 */
#include "printer/job/job_history.h"

#include "printer/testing/printer_test_support.h"

#include <gtest/gtest.h>

using namespace printer_test;

namespace {

class JobHistoryTest : public PrinterTest {
protected:
    // Times are fixed at 10 and 15, so the duration column reads 5 in the expected rows. Ids come
    // from the caller, which lets a test recognise its rows.
    PrintJob* add_job(int32_t id, int32_t state, uint64_t bytes, const char* name = "doc",
                      int logical_printer = 0) {
        PrintJob* job = job_init(job_take_free(), logical_printer);
        job->id = id;
        job->state = state;
        job->bytes = bytes;
        job->kind = JOB_KIND_LPR;
        job->created = 10;
        job->completed = 15;
        job_set_name(job, name);
        job_set_host(job, "pc1");
        // The state is assigned directly, so the pending counts of both recipients are raised by
        // hand here; a table made for a recipient counts them down again.
        if (job_finished(state)) {
            ++job_accounting_pending[0];
            ++job_accounting_pending[1];
        }
        return job;
    }

    // The length must stay below the capacity and equal strlen, which proves that the terminating
    // zero fits and that no zero byte lies inside the text.
    std::string table(int mode, int recipient = JOB_HISTORY_NO_RECIPIENT, int32_t* last = nullptr,
                      size_t capacity = 16384) {
        std::vector<char> buffer(capacity);
        int32_t last_id = -1;
        int length = job_history_table(buffer.data(), capacity, mode, &last_id, recipient);
        EXPECT_LT(size_t(length), capacity);
        EXPECT_EQ(strlen(buffer.data()), size_t(length));
        if (last) *last = last_id;
        return std::string(buffer.data(), size_t(length));
    }
};

// Makes the time column independent of clock and time zone. The tick passed in is 100 times the
// stored creation value, so a job created at 10 prints T1000.
int fake_time(char* buffer, size_t size, Tick tick, const char* format) {
    EXPECT_STREQ(format, "%FT%T%z %Z");
    return snprintf(buffer, size, "T%d", tick);
}

TEST_F(JobHistoryTest, TextTableOfOnePort) {
    PrinterHooks hooks;
    hooks.time_format = fake_time;
    printer_hooks_set(hooks);
    // Sizes round up to whole kilobytes: 1 byte shows as 1 and 1025 bytes as 2.
    add_job(1, JOB_COMPLETED, 1);
    add_job(2, JOB_CANCELED, 1025);
    PrintJob* unopened = job_init(job_take_free(), 0);
    unopened->id = 77; // a record not yet opened is not listed
    int32_t last = 0;
    EXPECT_EQ(table(JOB_HISTORY_TEXT, JOB_HISTORY_NO_RECIPIENT, &last),
              " No.; Status; Protocol; Name; Sender; Size[Kbyte]; Pages; Creation time; "
              "Duration[seconds]\r\n"
              " 2; cancelled; LPR; doc; anonymous@pc1; 2; 0; T1000; 5\r\n"
              " 1; completed; LPR; doc; anonymous@pc1; 1; 0; T1000; 5\r\n"
              "\r\n");
    // Rows run from newest to oldest, so the last id written is that of the oldest listed job.
    EXPECT_EQ(last, 1);
}

TEST_F(JobHistoryTest, HtmlEscapesWhatComesFromTheNetwork) {
    PrintJob* job = add_job(3, JOB_PROCESSING, 10, "<script>alert(1)</script>&");
    job_set_user(job, "a\"b");
    job_set_host(job, "h'1");
    std::string html = table(JOB_HISTORY_HTML);
    EXPECT_EQ(html.find("<script>"), std::string::npos);
    EXPECT_NE(html.find("<TD>&lt;script&gt;alert(1)&lt;/script&gt;&amp;<TD>a&quot;b@h&#39;1<TD>"),
              std::string::npos);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(html.rfind("<table border=\"0\" cellpadding=\"2\" style='font-size:80%'><tbody "
                         "valign=\"top\">\n<TR><TH WIDTH=20><TH WIDTH=80><TH WIDTH=60>",
                         0),
              0u);
    EXPECT_NE(html.find("<TR ALIGN=CENTER><TD>3<TD>processing<TD>LPR<TD>"), std::string::npos);
    // The closing tags and the newline are 17 characters long.
    EXPECT_EQ(html.substr(html.size() - 17), "</tbody></TABLE>\n");
}

TEST_F(JobHistoryTest, SeveralPortsAddThePortColumn) {
    use_ports(2);
    // Logical printer numbers start at 0, so printer 1 appears as USB2.
    add_job(1, JOB_COMPLETED, 100, "first", 1);
    std::string html = table(JOB_HISTORY_HTML);
    EXPECT_NE(html.find("<TH>Printer Port"), std::string::npos);
    EXPECT_NE(html.find("<TR ALIGN=CENTER><TD>1<TD>completed<TD>USB2<TD>LPR<TD>first"),
              std::string::npos);
    std::string text = table(JOB_HISTORY_TEXT);
    EXPECT_EQ(text.rfind(" No.; Status; Port; Protocol;", 0), 0u);
    EXPECT_NE(text.find(" 1; completed; USB2; LPR; first;"), std::string::npos);
}

TEST_F(JobHistoryTest, AccountingMarksPerRecipient) {
    add_job(1, JOB_COMPLETED, 1);
    add_job(2, JOB_ABORTED, 1);
    int32_t last = 0;
    // Listing for recipient 0 marks both jobs for that recipient: its pending count falls from 2
    // to 0, while the count of recipient 1 stays at 2.
    std::string first = table(JOB_HISTORY_TEXT, 0, &last);
    EXPECT_NE(first.find(" 2; aborted;"), std::string::npos);
    EXPECT_NE(first.find(" 1; completed;"), std::string::npos);
    EXPECT_EQ(last, 1);
    EXPECT_EQ(job_accounting_pending[0], 0);
    EXPECT_EQ(job_accounting_pending[1], 2);

    // Job 3 is now the only one recipient 0 has not received, so it is also the last id of the
    // second table.
    add_job(3, JOB_COMPLETED, 1);
    std::string second = table(JOB_HISTORY_TEXT, 0, &last);
    EXPECT_NE(second.find(" 3; completed;"), std::string::npos);
    EXPECT_EQ(second.find(" 1; completed;"), std::string::npos) << "already mailed";
    EXPECT_EQ(last, 3);
    std::string other = table(JOB_HISTORY_TEXT, 1);
    EXPECT_NE(other.find(" 1; completed;"), std::string::npos) << "recipient 2 still sees it";

    char page[4096];
    std::string accounting(page, size_t(job_accounting_page(page, sizeof page)));
    EXPECT_EQ(
        accounting.rfind("<p> So far not accounted jobs: Recipient0 : 0 Recipient1 : 0 <p>", 0),
        0u);
    // Both recipients have had their tables by now, so the row shows duration 5 and both accounted
    // flags set.
    EXPECT_NE(accounting.find("<TD>5<TD>(1,1)\n"), std::string::npos);
}

TEST_F(JobHistoryTest, SizesInKilobytesAndBytes) {
    add_job(1, JOB_COMPLETED, 1);
    add_job(2, JOB_COMPLETED, 1025);
    std::string html = table(JOB_HISTORY_HTML);
    EXPECT_NE(html.find("<TD>2<TD>completed<TD>LPR<TD>doc<TD>anonymous@pc1<TD>2<TD>"),
              std::string::npos);
    EXPECT_NE(html.find("<TD>1<TD>completed<TD>LPR<TD>doc<TD>anonymous@pc1<TD>1<TD>"),
              std::string::npos);
    char page[4096];
    std::string accounting(page, size_t(job_accounting_page(page, sizeof page)));
    EXPECT_NE(accounting.find("<TD>anonymous@pc1<TD>1025<TD>"), std::string::npos);
    EXPECT_NE(accounting.find("<TD>anonymous@pc1<TD>1<TD>"), std::string::npos);
}

TEST_F(JobHistoryTest, TablesAreBoundedAndUnlistedJobsStayUnmarked) {
    // In HTML a '<' grows to four characters, so one name takes 508 characters and 4000 bytes hold
    // seven rows at most.
    std::string long_name(127, '<');
    for (int id = 1; id <= JOB_RECORDS; ++id)
        add_job(id, JOB_COMPLETED, 1, long_name.c_str());
    int32_t last = 0;
    std::string html = table(JOB_HISTORY_HTML, 0, &last, 4000);
    EXPECT_EQ(html.substr(html.size() - 17), "</tbody></TABLE>\n");
    EXPECT_GT(last, 1) << "not every row fitted";
    int marked = 0;
    for (PrintJob* job = job_newest(); job; job = job_older(job))
        marked += job->accounted[0];
    // Ids were given out in rising order and are listed downwards, so the listed rows are
    // JOB_RECORDS down to last. With 64 records and last at 60, that would be five marked jobs.
    EXPECT_EQ(marked, JOB_RECORDS - last + 1) << "only the listed rows are marked";

    // Far too small for the page; the result must still be terminated and its length must match.
    char small[64];
    int length = job_accounting_page(small, sizeof small);
    EXPECT_EQ(size_t(length), strlen(small));
    EXPECT_LT(size_t(length), sizeof small);
}

// The name lookups need no job list, so this test does without the fixture.
TEST(JobHistoryNames, StatesAndKinds) {
    EXPECT_STREQ(job_state_text(JOB_PENDING_HELD), "pending held");
    EXPECT_STREQ(job_state_text(JOB_STOPPED), "processing stopped");
    EXPECT_STREQ(job_state_text(99), "");
    EXPECT_STREQ(job_kind_name(10), "LRS-SecurePrint");
    EXPECT_STREQ(job_kind_name(JOB_KIND_UNSET), "Unknown");
    EXPECT_STREQ(job_kind_name(-1), "Unknown");
}

} // namespace
