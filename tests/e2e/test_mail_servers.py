"""The mail clients against their servers end to end: POP3 with USER/PASS, APOP and TLS on
995, a wrong password, mails left on the server; SMTP with STARTTLS and AUTH LOGIN, and a
server whose certificate the device does not trust."""
import time
import unittest

from daemon import wait_until
from mail_support import MAILBOX_PASSWORD, MailCase, mail


class Apop(MailCase):
    settings = [("nf_pop3_secure", "1")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_fetches(self):
        reply = self.smtp.wait_for_mails(1, 90)[0]
        self.assertEqual(reply["Subject"], "Re: cmd: get statuspage")
        self.assertIn("method=APOP", self.mailbox.log())


class Pop3OverTls(MailCase):
    tls = True
    settings = [("nf_pop3_secure", "2"), ("nf_pop3_port", "995")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_fetches(self):
        self.smtp.wait_for_mails(1, 90)
        self.assertIn("TLS", self.mailbox.log())
        self.assertIn("POP3 SSL/TLS", self.web_mail_page())

    def web_mail_page(self):
        return self.lan(["curl", "-sS", "http://192.0.2.10/status/mail.html"]).stdout.decode(
            errors="replace")


class WrongPassword(MailCase):
    settings = [("nf_pop3_passwd", "not-" + MAILBOX_PASSWORD)]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_fetches_nothing(self):
        wait_until(lambda: "auth failed" in self.mailbox.log() or
                   "Disconnected" in self.mailbox.log(), 60, "the refused login")
        wait_until(lambda: "Password failed" in self.service_page(), 30, "the error shown")
        self.assertEqual(len(self.mailbox.messages()), 1)
        self.assertEqual(self.smtp.files(), [])


class MailsLeftOnTheServer(MailCase):
    settings = [("nf_pop3_mdel", "off")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_the_next_poll_answers_nothing_again(self):
        self.smtp.wait_for_mails(1, 90)
        # The next poll comes a minute after the first.
        wait_until(lambda: self.mailbox.log().count("Logged out") >= 2, 90, "the second poll")
        time.sleep(1)
        self.assertEqual(len(self.smtp.files()), 1)
        self.assertEqual(len(self.mailbox.messages()), 1)


class StartTlsAndLogin(MailCase):
    tls = True
    smtp_credentials = "mailer:smtp-secret"
    settings = [("nf_smtp_ssl", "on"), ("nf_smtp_user", "mailer"),
                ("nf_smtp_pwd", "smtp-secret")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_delivers(self):
        reply = self.smtp.wait_for_mails(1, 90)[0]
        self.assertEqual(reply["Subject"], "Re: cmd: get statuspage")
        self.assertEqual(self.smtp.auth_log(), "LOGIN ok\n")


class UntrustedSmtpServer(MailCase):
    tls = True
    smtp_other_ca = True
    settings = [("nf_smtp_ssl", "on")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_delivers_nothing(self):
        wait_until(lambda: "Logged out" in self.mailbox.log(), 90, "the poll")
        wait_until(lambda: "TCP connect failed" in self.service_page(), 30, "the error shown")
        self.assertEqual(self.smtp.files(), [])


if __name__ == "__main__":
    unittest.main()
