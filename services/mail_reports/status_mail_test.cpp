/*
 * Checks the status mails in two ways: it calls status_mail_texts directly for the wording, and it
 * sends many requests while the peer stays silent, to see that one task carries them all and ends
 * with the newest status. The fixture sets up recipient 0 alone, with a mask of paper empty and
 * offline. The port records outlive a test, so SetUp clears them.
 */
#include "services/mail_reports/status_mail.h"

#include "core/texts.h"
#include "services/mail/mail_context.h"
#include "services/testing/mail_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class StatusMail : public service_test::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        status_mail_reset();
        param_block.nf_mail_pr1 = 1;
        param_block.nf_mail_addr1 = "ops@example.org";
        param_block.nf[0].mail_mask1 = PRT_PAPER_EMPTY | PRT_OFFLINE;
        std::string id = "MFG:ACME;MDL:Jet 9;CMD:PCL;";
        port().device_id_set(id.c_str(), id.size());
        port().scan_device_id();
    }

    // Counts by name over the whole task table, so a second task would show even if the port's
    // record had lost track of it.
    int mail_tasks() {
        int count = 0;
        for (int id = 0; id < TASK_MAX; ++id) {
            const Task* task = task_entry(id);
            if (task && task->state != TaskState::Free && task->name && !strcmp(task->name, "mail"))
                ++count;
        }
        return count;
    }
};

TEST_F(StatusMail, SubjectAndStatusList) {
    char subject[512];
    char body[2048];
    ASSERT_TRUE(status_mail_texts(0, 0, 0, PRT_OFFLINE, subject, sizeof subject, body, sizeof body));
    EXPECT_STREQ(subject, "Jet 9, Printer Port: Offline");
    EXPECT_NE(strstr(body, "Printer model:           Jet 9\r\n"), nullptr) << body;
    EXPECT_NE(strstr(body, "Manufacturer:            ACME\r\n"), nullptr) << body;
    EXPECT_NE(strstr(body, "Status:\r\n  ( ) Paper jam\r\n"), nullptr) << body;
    EXPECT_NE(strstr(body, "  (X) Offline\r\n"), nullptr) << body;
    // Paper low is outside the mask, yet the body lists it.
    EXPECT_NE(strstr(body, "  ( ) Paper low\r\n"), nullptr) << body;

    ASSERT_TRUE(status_mail_texts(0, 0, PRT_OFFLINE, 0, subject, sizeof subject, body, sizeof body));
    EXPECT_STREQ(subject, "Jet 9, Printer Port: OK") << "the last selected bit cleared";
    EXPECT_FALSE(status_mail_texts(0, 0, 0, PRT_TONER_LOW, subject, sizeof subject, body,
                                   sizeof body))
        << "outside the mask";
    EXPECT_FALSE(status_mail_texts(1, 0, 0, PRT_OFFLINE, subject, sizeof subject, body, sizeof body))
        << "recipient 2 has no mask";
}

TEST_F(StatusMail, OneTaskPerPortWhileTheServerHangsAndTheLastStateMailed) {
    // Without a greeting the first send cannot go ahead, so later requests arrive while the task
    // is busy.
    peer.greet = false;
    uint32_t status = 0;
    for (int flip = 0; flip < 100; ++flip) {
        // Even flips set the bit and odd ones clear it, so flip 99 leaves 0 before the last
        // request.
        status = (flip % 2 == 0) ? PRT_PAPER_EMPTY : 0;
        status_mail_request(0, status);
        settle(3);
        peer.step();
        EXPECT_LE(mail_tasks(), 1) << "flip " << flip;
    }
    status_mail_request(0, PRT_PAPER_EMPTY | PRT_OFFLINE);
    peer.greet = true;
    ASSERT_TRUE(run(
        [&] {
            peer.step();
            return !status_mail_running(0);
        },
        20000));
    ASSERT_FALSE(peer.mails.empty());
    EXPECT_LE(peer.mails.size(), 3u) << "the changes made while it hung go out together";
    // The last mail has to carry the final request, not one of the flips.
    EXPECT_EQ(peer.mails.back().header("Subject"), "Jet 9, Printer Port: Paper empty,Offline");
    EXPECT_EQ(status_mail_last(0), PRT_PAPER_EMPTY | PRT_OFFLINE);
}

} // namespace
