"""The POP3 client against dovecot end to end: APOP, TLS on 995, and a wrong password
(nothing fetched, the error on the service page)."""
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


if __name__ == "__main__":
    unittest.main()
