/*
 * Drives the notifier from event to mail: a test makes subscriptions, raises printer or job
 * events, lets the main loop run the "ippn" task and compares the mails that reached the test's
 * mail peer. Job subscriptions are made by real IPP requests, so the request parser takes part as
 * well. The removal of ended subscriptions is checked through the ids and the count left
 * afterwards. The last test needs no task and asks for the mail texts directly.
 */
#include "services/ipp/ipp_notifier.h"

#include "printer/job/print_job.h"
#include "services/ipp/ipp_keywords.h"
#include "services/ipp/ipp_printer.h"
#include "services/ipp/ipp_response.h"
#include "services/ipp/ipp_subscriptions.h"
#include "services/testing/ipp_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ipp_test::Message;

class IppNotifier : public ipp_test::IppTest {
protected:
    void SetUp() override {
        IppTest::SetUp();
        // A skip in SetUp keeps the test body from running, which could not receive mails without
        // the peer.
        if (!start_mail_peer()) GTEST_SKIP() << "no network namespaces";
        // The MDL field supplies the model, "Jet 9", that the expected subjects and senders
        // repeat.
        device_id("MFG:ACME;MDL:Jet 9;CMD:PCL;");
    }

    // Runs the main loop until "ippn" is done and returns the mails it sent.
    std::string mails_after(const std::function<void()>& cause) {
        // Remembers how many mails there are already, so that a test can call this repeatedly and
        // get only the mails of the latest cause.
        size_t before = smtp->mails.size();
        cause();
        // The peer is stepped in the same loop that waits for the task, because the task cannot
        // finish a mail while nobody answers it. A cause that starts no task meets the condition
        // at the first check.
        run([this] {
            smtp->step();
            return task_find("ippn") < 0;
        });
        return mails_since(before);
    }

    // Returns the id from the answer, or -1 when there is none. The job must exist and be
    // unfinished, as the parser refuses the request otherwise.
    int32_t job_subscription(int32_t job_id, const std::string& event) {
        Message message(OP_CREATE_JOB_SUBSCRIPTIONS);
        message.operation_group().integer(TAG_INTEGER, "notify-job-id", job_id);
        ipp_test::subscription(message, "mailto:jobs@example.org", {event});
        ipp_test::Answer answer = request(message.end());
        EXPECT_EQ(answer.status, IPP_OK);
        const ipp_test::Attribute* id = answer.find(TAG_SUBSCRIPTION, "notify-subscription-id");
        return id ? id->number() : -1;
    }

    PrintJob* job(int32_t id, const char* name) {
        PrintJob* record = job_init(job_take_free(), 0);
        record->id = id;
        // Processing is an unfinished state, which a job subscription needs when it is made.
        record->state = JOB_PROCESSING;
        job_set_name(record, name);
        return record;
    }
};

TEST_F(IppNotifier, PrinterChangesStartTheTaskOnlyWhenSomebodySubscribed) {
    EXPECT_EQ(mails_after([] { subscribers_notify({0, 0x2, 0}); }), "");
    EXPECT_LT(task_find("ippn"), 0);

    create("mailto:ops@example.org");
    create("mailto:stops@example.org", {"printer-stopped"});
    port().status = 0x2; // the port reports what the poll saw
    EXPECT_EQ(mails_after([] {
                  subscribers_notify({0, 0x2, 0});
              }),
              "ippn: mail to ops@example.org: printer: Jet 9 stopped\n"
              "ippn: mail to stops@example.org: printer: Jet 9 stopped\n");
    EXPECT_EQ(ipp_printers[0].state, PRINTER_STOPPED);
    EXPECT_EQ(ipp_printers[0].reason, kw::MEDIA_EMPTY_ERROR);
    // An idle printer does not match "printer-stopped", so the second subscription stays silent
    // and one mail is expected.
    port().status = 0;
    EXPECT_EQ(mails_after([] {
                  subscribers_notify({0, 0x0, 0});
              }),
              "ippn: mail to ops@example.org: printer: Jet 9 ok\n");
}

// The sender is the device name at the domain, else at the address, in the envelope and in
// the header alike (never a mailbox without its domain).
TEST_F(IppNotifier, TheSenderNamesTheDomainElseTheAddress) {
    param_block.sys_name = "PS-5E1001";
    // The domain counts only when the dns flag is set and the domain is not empty, so the second
    // and third cases both fall back to the address. The blank of "Jet 9" becomes an underscore in
    // the envelope but stays in the header's display name.
    struct {
        uint8_t dns;
        const char* domain;
        const char* envelope;
        const char* header;
    } cases[] = {
        {1, "lab.example", "MAIL FROM: <Jet_9@lab.example>", "Jet 9 <PS-5E1001@lab.example>"},
        {1, "", "MAIL FROM: <Jet_9@192.0.2.10>", "Jet 9 <PS-5E1001@192.0.2.10>"},
        {0, "lab.example", "MAIL FROM: <Jet_9@192.0.2.10>", "Jet 9 <PS-5E1001@192.0.2.10>"},
    };
    create("mailto:ops@example.org");
    for (const auto& c : cases) {
        param_block.dns = c.dns;
        param_block.dns_domain = c.domain;
        size_t before = smtp->mails.size();
        // Alternates the status, so that each round reports a change and brings exactly one mail.
        port().status = port().status ? 0 : 0x2;
        mails_after([this] { subscribers_notify({0, port().status, 0}); });
        ASSERT_EQ(smtp->mails.size(), before + 1) << c.domain;
        EXPECT_EQ(smtp->mails.back().from, c.envelope) << int(c.dns) << c.domain;
        EXPECT_EQ(smtp->mails.back().header("From"), c.header) << int(c.dns) << c.domain;
    }
    // These values lie outside the test object, so they are emptied here and do not carry over
    // into other tests.
    param_block.dns = 0;
    param_block.dns_domain = "";
    param_block.sys_name = "";
    port().status = 0;
}

TEST_F(IppNotifier, EveryJobSubscriptionHearsItsJobEndAlsoAfterARemovedOne) {
    job(40, "first");
    int32_t one = job_subscription(40, "job-completed");
    int32_t two = job_subscription(40, "job-state-changed");
    job(41, "second");
    job_subscription(41, "job-completed");
    // The arguments are the new state, the old state and the job. Both subscriptions of job 40
    // match and end; removing the first during the walk must not make the second miss its mail.
    EXPECT_EQ(mails_after([] { job_state_broadcast(JOB_COMPLETED, JOB_PROCESSING, 40); }),
              "ippn: mail to jobs@example.org: print job: first completed\n"
              "ippn: mail to jobs@example.org: print job: first completed\n");
    EXPECT_EQ(ipp_subscription_find(one), nullptr);
    EXPECT_EQ(ipp_subscription_find(two), nullptr);
    EXPECT_EQ(ipp_subscriptions_registered(), 1); // job 41's
}

TEST_F(IppNotifier, APrinterSubscriptionHearsEveryJob) {
    create("mailto:ops@example.org", {"job-completed"});
    job(50, "quiet");
    // Copied unchanged into the subject, the CR LF would end that header line and make the rest a
    // Bcc line of its own.
    job(51, "a\r\nBcc: x@example.org");
    // All three events are raised before the main loop runs, so they have to wait in the ring and
    // come out in order.
    std::string mails = mails_after([] {
        job_state_broadcast(JOB_PROCESSING, JOB_PENDING, 50); // no match
        job_state_broadcast(JOB_COMPLETED, JOB_PROCESSING, 50);
        // A canceled job matches "job-completed" too, because the match takes all states from
        // JOB_CANCELED on.
        job_state_broadcast(JOB_CANCELED, JOB_PROCESSING, 51);
    });
    // Control bytes of the job's name become blanks in the subject.
    EXPECT_EQ(mails, "ippn: mail to ops@example.org: print job: quiet completed\n"
                     "ippn: mail to ops@example.org: print job: a  Bcc: x@example.org "
                     "completed\n");
    // Unlike a job subscription, a printer subscription outlives the jobs it reported.
    EXPECT_EQ(ipp_subscriptions_registered(), 1);

    // Once its lease has run out, it ends with the next event, without a mail.
    ipp_subscription_find(1)->expiration = ipp_up_time() - 1;
    EXPECT_EQ(mails_after([] { job_state_broadcast(JOB_COMPLETED, JOB_PROCESSING, 50); }), "");
    EXPECT_EQ(ipp_subscriptions_registered(), 0);
}

TEST_F(IppNotifier, MailTextsNameThePrinterStateAndTheJob) {
    // The reason shows only in the body, and only for a stopped printer; the job rows leave it 0.
    // A stopped job reads "completed", as the wording goes by the order of the states.
    const struct {
        int event;
        int32_t state;
        int reason;
        const char* subject;
        const char* body;
    } cases[] = {
        {kw::PRINTER_STATE_CHANGED, PRINTER_IDLE, kw::NONE, "printer: Jet 9 ok",
         "printer Jet 9 is accepting jobs"},
        {kw::PRINTER_STATE_CHANGED, PRINTER_PROCESSING, kw::NONE, "printer: Jet 9 processing",
         "printer Jet 9 is processing"},
        {kw::PRINTER_STOPPED, PRINTER_STOPPED, kw::MEDIA_EMPTY_ERROR, "printer: Jet 9 stopped",
         "printer Jet 9 has stopped with paper empty"},
        {kw::PRINTER_STOPPED, PRINTER_STOPPED, kw::TONER_EMPTY_ERROR, "printer: Jet 9 stopped",
         "printer Jet 9 has stopped with toner empty"},
        {kw::PRINTER_STOPPED, PRINTER_STOPPED, kw::COVER_OPEN_ERROR, "printer: Jet 9 stopped",
         "printer Jet 9 has stopped with cover open"},
        {kw::PRINTER_STOPPED, PRINTER_STOPPED, kw::PAUSED_ERROR, "printer: Jet 9 stopped",
         "printer Jet 9 has stopped because offline"},
        {kw::PRINTER_STOPPED, PRINTER_STOPPED, kw::OTHER, "printer: Jet 9 stopped",
         "printer Jet 9 has stopped"},
        {kw::JOB_CREATED, JOB_PENDING, 0, "print job: report created", "job report created"},
        {kw::JOB_STATE_CHANGED, JOB_PROCESSING, 0, "print job: report processing",
         "job report processing"},
        {kw::JOB_STOPPED, JOB_STOPPED, 0, "print job: report completed", "job report completed"},
    };
    // The record has to exist, since the job texts look up the name by id.
    job(60, "report");
    for (const auto& test : cases) {
        SCOPED_TRACE(test.body);
        IppSubscription subscription;
        subscription.matched_event = int16_t(test.event);
        subscription.printer_state = test.state;
        // The state goes into both fields, and matched_event decides which of them the texts use.
        subscription.job_state = test.state;
        subscription.printer_reason = int16_t(test.reason);
        subscription.matched_job_id = 60;
        char subject[NOTIFY_TEXT_SIZE];
        char body[NOTIFY_TEXT_SIZE];
        ipp_mail_texts(subscription, subject, body, sizeof subject);
        EXPECT_STREQ(subject, test.subject);
        EXPECT_STREQ(body, test.body);
    }
}

} // namespace
