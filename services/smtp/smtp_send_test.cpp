/*
 * Runs smtp_send against a simulated mail server and checks what that peer received and what the
 * context recorded. The fixture starts the sender in a task of its own and steps the peer until
 * the call has returned. The tests cover delivery, the choice of the sender, login with its
 * refusals, refused mails and the default signature. They change param_block and the peer's
 * replies directly, and several send more than one mail, so what remains from an earlier send
 * matters.
 */
#include "services/smtp/smtp_send.h"

#include "services/testing/mail_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class SmtpSend : public service_test::MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        // Set after the base class has done its part, so that this signature is the one in force
        // when a test begins.
        param_block.nf_smtp_sign = "Print server PS1";
    }

    // smtp_send in a task, with the peer answering, until it returned.
    int send(const char* recipient, const std::string& body = "Hello\r\n",
             const char* attachment = nullptr) {
        // The value -1 marks a call still in progress, as smtp_send returns only 0 or 1.
        int result = -1;
        // The task works on this function's locals by reference, so they must outlive it; the wait
        // below is for the result it stores.
        std::function<void()> sender = [&] {
            result = smtp_send(&mail_context, recipient, "Status", body.c_str(), body.size(),
                               attachment);
        };
        printer_test::spawn(&sender, "mail");
        EXPECT_TRUE(run([&] {
            peer.step();
            return result >= 0;
        }));
        return result;
    }
};

TEST_F(SmtpSend, DeliversWithTheSenderAndSignature) {
    ASSERT_EQ(send("admin@example.org", "one\r\n.\r\n"), 1);
    ASSERT_EQ(peer.mails.size(), 1u);
    const service_test::ReceivedMail& mail = peer.mails[0];
    EXPECT_EQ(mail.from, "MAIL FROM: <printer@lab.example>");
    EXPECT_EQ(mail.to, "RCPT TO: <admin@example.org>");
    EXPECT_EQ(mail.header("Subject"), "Status");
    // The body's lone dot is single again in the received data, although it was doubled on the
    // way.
    EXPECT_NE(mail.data.find("\r\n\r\none\r\n.\r\n--\r\nPrint server PS1\r\n"), std::string::npos)
        << mail.data;
    EXPECT_EQ(mail_context.smtp_side.state, MAIL_WORKING);
    EXPECT_EQ(mail_context.smtp_side.count, 1);
    EXPECT_EQ(peer.commands.back(), "QUIT");
}

TEST_F(SmtpSend, SenderRules) {
    struct {
        const char* sender;
        const char* pop3_user;
        const char* sys_name;
        const char* from;
    } cases[] = {
        {"dev@lab.example", "", "", "MAIL FROM: <dev@lab.example>"},
        {"dev", "", "", "MAIL FROM: <dev@127.0.0.1>"},
        {"", "box", "", "MAIL FROM: <box@127.0.0.1>"},
        {"", "", "PS-1", "MAIL FROM: <PS-1@127.0.0.1>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sender);
        param_block.nf_smtp_sndr = c.sender;
        param_block.nf_pop3_user = c.pop3_user;
        param_block.sys_name = c.sys_name;
        // Cleared for each row, so that the first mail is the one this row sent.
        peer.mails.clear();
        ASSERT_EQ(send("admin@example.org"), 1);
        ASSERT_EQ(peer.mails.size(), 1u);
        EXPECT_EQ(peer.mails[0].from, c.from);
    }
    // A sender that is not one addr-spec sends nothing.
    param_block.nf_smtp_sndr = "a b@lab.example";
    EXPECT_EQ(send("admin@example.org"), 0);
    EXPECT_EQ(mail_context.smtp_side.error, MAIL_FROM_FAILED);
}

TEST_F(SmtpSend, AuthLoginAndItsRefusals) {
    param_block.nf_smtp_user = "user";
    param_block.nf_smtp_pwd = "secret";
    ASSERT_EQ(send("admin@example.org"), 1);
    // The command before AUTH LOGIN is skipped; after it come the user name and the password in
    // base64.
    EXPECT_EQ(std::vector<std::string>(peer.commands.begin() + 1, peer.commands.begin() + 4),
              (std::vector<std::string>{"AUTH LOGIN", "dXNlcg==", "c2VjcmV0"}));
    EXPECT_EQ(mail_context.smtp_side.error, MAIL_NO_ERROR);

    // Another prompt for the user name: no password; the exchange is cancelled and the mail
    // still goes.
    peer.commands.clear();
    // The reply still has code 334, but its text differs within the 16 characters compared, so
    // log_in answers with "*" instead of the user name.
    peer.user_prompt = "334 VXNlciBOYW1lAA==";
    ASSERT_EQ(send("admin@example.org"), 1);
    EXPECT_EQ(std::vector<std::string>(peer.commands.begin() + 1, peer.commands.begin() + 3),
              (std::vector<std::string>{"AUTH LOGIN", "*"}));
    for (const std::string& command : peer.commands)
        EXPECT_NE(command, "c2VjcmV0") << "the password was sent";
    EXPECT_EQ(mail_context.smtp_side.error, MAIL_AUTH_FAILED);
    // Only the commands were cleared, so the mail from the first send is still counted.
    EXPECT_EQ(peer.mails.size(), 2u);
}

TEST_F(SmtpSend, RefusalsAndBadRecipientsRecordTheirErrors) {
    peer.replies["RCPT"] = "550 no such user";
    EXPECT_EQ(send("nobody@example.org"), 0);
    EXPECT_EQ(mail_context.smtp_side.error, MAIL_RCPT_FAILED);
    EXPECT_EQ(peer.commands.back(), "QUIT");
    peer.replies.clear();
    // This is the answer to the finished data, so the dialogue gets through DATA and fails at
    // acceptance.
    peer.replies["END"] = "554 rejected";
    EXPECT_EQ(send("admin@example.org"), 0);
    EXPECT_EQ(mail_context.smtp_side.error, MAIL_SEND_FAILED);

    int connections = peer.connections;
    for (const char* bad : {"a@b\r\nRCPT TO:<x@y>", "<a@b>", "a b@c", ""}) {
        SCOPED_TRACE(bad);
        // Reset for each address, so that an error left by the previous one cannot satisfy the
        // check.
        mail_context.smtp_side.error = MAIL_NO_ERROR;
        EXPECT_EQ(send(bad), 0);
        EXPECT_EQ(mail_context.smtp_side.error, MAIL_RCPT_FAILED);
    }
    // The recipient is checked before connecting, so the peer's count of connections must not
    // move.
    EXPECT_EQ(peer.connections, connections) << "nothing was sent for them";
}

TEST_F(SmtpSend, SignatureDefaultsToTheDevice) {
    param_block.nf_smtp_sign = "";
    // htonl puts the bytes in memory in the order C0 00 02 0A, the order in which the address text
    // is made from them.
    param_block.ip_addr = htonl(0xC000020A); // 192.0.2.10
    EXPECT_NE(std::string(mail_signature()).find("IpAddr: 192.000.002.010\r\n"), std::string::npos)
        << mail_signature();
}

} // namespace
