/*
 * Runs the accounting task against a test mail peer and checks when mails go out and what they
 * carry. The fixture replaces one MIB group so that a test can set the printer's page count
 * through printer_pages, and gives an address to recipient 0 alone. Each test sets its parameters
 * before start(), since the task reads which mails are enabled only then; check() then lets one of
 * the task's waits pass.
 */
#include "services/mail_reports/accounting.h"

#include "core/product_params.h"
#include "net/snmp/ber.h"
#include "printer/job/print_job.h"
#include "services/testing/mail_test_support.h"
#include "snmp/bridge/printer_tables.h"
#include "snmp/mib/mib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The printer's life page count, answered for the marker table while a test runs by a group
// put in place of the last registered one (the other groups are off meanwhile); -1: not
// readable.
int32_t printer_pages = -1;

// Gives the same count for whatever object of the group is asked, as the OID is not looked at.
int marker_get(SnmpOid*, MibGroup*, SnmpValue* value, int) {
    if (printer_pages < 0) return SNMP_NO_SUCH_NAME;
    value->set_integer(SNMP_INTEGER, printer_pages);
    return SNMP_NO_ERROR;
}

const MibHandlerSet marker_handlers = {marker_get, nullptr, nullptr};

class Accounting : public service_test::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        for (MibGroup& other : mib_groups()) {
            enabled.push_back(other.enabled);
            other.enabled = 0;
        }
        MibGroup& group = mib_groups().back();
        // Copied after the loop above, so the copy has enabled at 0. TearDown therefore puts the
        // group back first and the flags second; the other way round, the last group would stay
        // off.
        saved_group = group;
        group.rows = nullptr;
        group.count = 0;
        group.enabled = 1;
        group.oid_length =
            uint8_t(oid_from_text("1.3.6.1.2.1.43.10", group.oid, MIB_GROUP_OID_MAX));
        group.handlers = &marker_handlers;
        printer_pages = -1;
        printer_tables_clear();
        job_accounting_pending[0] = job_accounting_pending[1] = 0;
        param_block.nf_mail_pr1 = 1;
        param_block.nf_mail_addr1 = "ops@example.org";
        param_block.sys_name = "PS-1";
        std::string id = "MFG:ACME;MDL:Jet 9;CMD:PCL;";
        port().device_id_set(id.c_str(), id.size());
        port().scan_device_id();
    }
    void TearDown() override {
        mib_groups().back() = saved_group;
        for (size_t i = 0; i < enabled.size(); ++i)
            mib_groups()[i].enabled = enabled[i];
        MailTest::TearDown();
    }

    // The :: picks the task function; plain Accounting names the fixture class here.
    int start() { return task_create(::Accounting, ACCOUNTING_STACK, 0, 0, "Accounting"); }

    // One check of the task (a little more than its 1000 ticks), with the peer answering.
    void check() {
        // The condition never becomes true, so the run lasts its full time and the peer is stepped
        // throughout.
        run(
            [&] {
                peer.step();
                return false;
            },
            1100);
    }

    // Builds a completed job by hand and raises recipient 0's count itself. It posts no EV_MAIL,
    // so the task notices the job at its next timed check.
    void finish_job(int32_t id) {
        PrintJob* job = job_init(job_take_free(), 0);
        job->id = id;
        job->state = JOB_COMPLETED;
        job->kind = JOB_KIND_LPR;
        job_set_name(job, "doc");
        ++job_accounting_pending[0];
    }

    MibGroup saved_group{};
    std::vector<uint8_t> enabled;
};

TEST_F(Accounting, EndsAtOnceWithoutAnEnabledMail) {
    struct {
        const char* what;
        bool mails_on;
        bool history;
    } cases[] = {{"nothing enabled", true, false},
                 {"history without the recipient's mails", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        param_block.nf_mail_pr1 = c.mails_on;
        param_block.nf_mAccHist1 = c.history;
        // Set in both cases, so that a missing threshold cannot be what ends the task.
        param_block.nf_mAccHistTime1 = 1;
        int task = start();
        ASSERT_GE(task, 0);
        settle(10);
        EXPECT_EQ(task_entry(task)->state, TaskState::Free);
    }
}

TEST_F(Accounting, JobHistoryAfterItsCountAndAgainAfterARefusal) {
    param_block.nf_mAccHist1 = 1;
    param_block.nf_mAccHistCnt1 = 2;
    ASSERT_GE(start(), 0);
    finish_job(41);
    check();
    EXPECT_TRUE(peer.mails.empty()) << "one job of two";
    finish_job(42);
    // The dialogue fails at the recipient, so smtp_send reports failure and neither job is marked.
    peer.replies["RCPT"] = "550 mailbox unavailable";
    check();
    EXPECT_TRUE(peer.mails.empty());
    EXPECT_EQ(job_accounting_pending[0], 2) << "a refused mail leaves its jobs unreported";

    peer.replies.clear();
    // No further job is needed: the count is still 2, so the mail is due again.
    check();
    ASSERT_EQ(peer.mails.size(), 1u);
    std::string subject = peer.mails[0].header("Subject");
    EXPECT_EQ(subject,
              std::string("Job history:") + product.default_name + " jobs:2 Rcpt:0 lastId:41")
        << "newest first: the last row is the older job";
    EXPECT_EQ(job_accounting_pending[0], 0);
    check();
    EXPECT_EQ(peer.mails.size(), 1u) << "reported jobs are not mailed again";
}

TEST_F(Accounting, PageCounterEveryHundredPages) {
    param_block.nf[0].mAccPCnt1 = 1;
    param_block.nf[0].mAccPCntCnt1 = 100;
    ASSERT_GE(start(), 0);
    check();
    EXPECT_TRUE(peer.mails.empty()) << "a counter that cannot be read is skipped";

    // Each count is compared with the last one mailed: 150 - 0 passes 100, 220 - 150 = 70 does
    // not, and 250 - 150 = 100 is just enough.
    struct {
        int32_t pages;
        size_t mails;
    } steps[] = {{150, 1}, {220, 1}, {250, 2}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.pages);
        printer_pages = step.pages;
        check();
        ASSERT_EQ(peer.mails.size(), step.mails);
    }
    EXPECT_EQ(peer.mails[0].header("Subject"), "Page counter Jet 9@PS-1 pages:150");
    EXPECT_NE(peer.mails[1].data.find("Pagecounter: 250\r\n"), std::string::npos)
        << peer.mails[1].data;
}

// By its count a mail is due: index 3 holds 400, which is 400 above the starting 0. The page mail
// function answers 1 without sending, so the peer must not see even a connection.
TEST_F(Accounting, QampPrinterGetsNoPageCounterMail) {
    std::string id = "MFG:ACME;MDL:Jet 9;CMD:PCL,QAMP;";
    port().device_id_set(id.c_str(), id.size());
    port().scan_device_id();
    param_block.nf[0].mAccPCnt1 = 1;
    param_block.nf[0].mAccPCntCnt1 = 100;
    param_block.nf[0].mAccPCntIdx1 = 3;
    printer_pages = 500; // the marker table is not asked for a QAMP printer
    qamp_counter_table[0][3].entry = 3;
    qamp_counter_table[0][3].value = 400;
    ASSERT_GE(start(), 0);
    check();
    EXPECT_TRUE(peer.mails.empty());
    EXPECT_EQ(peer.connections, 0);
}

} // namespace
