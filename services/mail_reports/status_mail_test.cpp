#include "services/mail_reports/status_mail.h"

#include "core/texts.h"
#include "services/mail/mail_context.h"
#include "net/dns/host_resolve.h"
#include "services/testing/service_test_support.h"
#include "services/testing/smtp_test_peer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class StatusMail : public service_test::ServiceTest {
protected:
    void TearDown() override {
        params_hooks_set({});
        ServiceTest::TearDown();
    }
    void SetUp() override {
        ServiceTest::SetUp();
        mail_ctx_init(&mail_context);
        ParamsHooks hooks;
        hooks.host_resolve = host_resolve;
        params_hooks_set(hooks);
        status_mail_reset();
        param_block.nf_smtp_srv.name = "127.0.0.1";
        param_block.nf_smtp_port = uint16_t(peer.port());
        param_block.nf_smtp_sndr = "printer@lab.example";
        param_block.nf_mail_pr1 = 1;
        param_block.nf_mail_addr1 = "ops@example.org";
        param_block.nf[0].mail_mask1 = PRT_PAPER_EMPTY | PRT_OFFLINE;
        std::string id = "MFG:ACME;MDL:Jet 9;CMD:PCL;";
        port().device_id_set(id.c_str(), id.size());
        port().scan_device_id();
    }

    int mail_tasks() {
        int count = 0;
        for (int id = 0; id < TASK_MAX; ++id) {
            const Task* task = task_entry(id);
            if (task && task->state != TaskState::Free && task->name && !strcmp(task->name, "mail"))
                ++count;
        }
        return count;
    }

    service_test::SmtpPeer peer;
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
    peer.greet = false;
    uint32_t status = 0;
    for (int flip = 0; flip < 100; ++flip) {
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
    EXPECT_EQ(peer.mails.back().header("Subject"), "Jet 9, Printer Port: Paper empty,Offline");
    EXPECT_EQ(status_mail_last(0), PRT_PAPER_EMPTY | PRT_OFFLINE);
}

} // namespace
