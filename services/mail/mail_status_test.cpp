/*
 * Checks the exact text and HTML that mail_status_section produces, and the figures that
 * mail_counter and mail_poll_due give. The tests write directly into the global param_block and
 * mail_context, then compare what comes out. The fixture resets these globals before each test, so
 * no test depends on the order in which they run.
 */
#include "services/mail/mail_status.h"

#include "core/param_block.h"
#include "core/params.h"
#include "core/texts.h"
#include "services/mail/mail_context.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class MailStatus : public ::testing::Test {
protected:
    // The defaults leave nf_pop3 off, which the first expectations rely on; a test that needs
    // polling turns it on itself.
    void SetUp() override {
        params_defaults_reset();
        mail_ctx_init(&mail_context);
    }
    // Restores the parameters only; mail_context keeps the last test's values until the next
    // SetUp.
    void TearDown() override { params_defaults_reset(); }

    // Builds the string from the returned length, so a wrong length shows up as a text mismatch.
    std::string section(int kind) {
        char buffer[2048];
        int length = mail_status_section(buffer, sizeof buffer, kind);
        return std::string(buffer, size_t(length));
    }
};

TEST_F(MailStatus, TextFormAlignsItsColons) {
    EXPECT_EQ(section(0), "Mail\n  not active\n");
    param_block.nf_pop3 = 1;
    mail_context.pop3_side.state = MAIL_WORKING;
    mail_context.pop3_side.error = MAIL_PASSWORD_FAILED;
    mail_context.pop3_side.count = 3;
    mail_context.smtp_side.error = MAIL_RCPT_FAILED;
    // Five seconds in the past, so that the clamp is what makes the expected 0.
    mail_context.next_poll = mail_uptime_seconds() - 5; // never negative
    EXPECT_EQ(section(0), "Mail\n"
                          "  MAIL state               :     Working\n"
                          "  Emails popped            :     3\n"
                          "  MAIL last error          :     Password failed\n"
                          "  Next pop in              :     0 second(s)\n\n"
                          "  SMTP state               :     init\n"
                          "  Replies sent             :     0\n"
                          "  SMTP last error          :     RCPT command failed\n");
    EXPECT_EQ(section(1), "") << "kind 1 has no section";
}

TEST_F(MailStatus, HtmlFormShowsTlsOnlyWhenSet) {
    std::string off = section(2);
    EXPECT_NE(off.find("<TR><TD>POP3 status<TD>not active</TR>"), std::string::npos) << off;
    EXPECT_NE(off.find("<TR><TD>Mails sent<TD>0</TR>"), std::string::npos);
    // Neither side has a TLS session after SetUp, so neither TLS row may appear.
    EXPECT_EQ(off.find("SSL"), std::string::npos);
    param_block.nf_pop3 = 1;
    mail_context.smtp_side.tls_info = "TLS_AES_256_GCM_SHA384 TLSv1.3";
    std::string on = section(2);
    EXPECT_NE(on.find("<TR><TD>SMTP SSL /TLS information<TD>TLS_AES_256_GCM_SHA384 TLSv1.3</TR>"),
              std::string::npos)
        << on;
    // Only the SMTP side was given TLS details; the POP3 row must stay away although polling is
    // now on.
    EXPECT_EQ(on.find("POP3 SSL/TLS"), std::string::npos);
    // next_poll is still 0 from SetUp, so the time left is 0.
    EXPECT_NE(on.find("<TR><TD>Next check for mails in<TD>0 (seconds)</TR>"), std::string::npos);
    // The closing tags and the line break between them are 21 characters long.
    EXPECT_EQ(on.substr(on.size() - 21), "</tbody></TABLE>\n<HR>");
}

} // namespace

namespace {

// The device MIB reads the same figures the service page shows, side by side in its order.
TEST_F(MailStatus, CountersOfTheDeviceMibFollowBothSides) {
    mail_context.pop3_side.state = MAIL_WORKING;
    mail_context.pop3_side.count = 3;
    mail_context.pop3_side.error = MAIL_PASSWORD_FAILED;
    mail_context.smtp_side.count = 7;
    mail_context.smtp_side.error = MAIL_RCPT_FAILED;
    // The index runs pairwise, POP3 before SMTP: states at 0 and 1, counts at 2 and 3, errors at 4
    // and 5. The SMTP state was not set here and is still MAIL_INIT.
    const uint32_t expected[6] = {uint32_t(MAIL_WORKING),         uint32_t(MAIL_INIT),       3, 7,
                                  uint32_t(MAIL_PASSWORD_FAILED), uint32_t(MAIL_RCPT_FAILED)};
    for (int which = 0; which < 6; ++which)
        EXPECT_EQ(mail_counter(which), expected[which]);
    // Indexes on either side of 0-5 give 0.
    EXPECT_EQ(mail_counter(-1), 0u);
    EXPECT_EQ(mail_counter(6), 0u);

    mail_context.next_poll = 1234;
    EXPECT_EQ(mail_poll_due(), 0) << "no poll is due while the mail client is off";
    param_block.nf_pop3 = 1;
    EXPECT_EQ(mail_poll_due(), 1234);
}

} // namespace
