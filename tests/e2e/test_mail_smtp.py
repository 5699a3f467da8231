"""The mail clients end to end with their servers: mails left on the POP3 server are not
answered twice; SMTP with STARTTLS and AUTH LOGIN, and a server whose certificate the device
does not trust."""
import time
import unittest

from daemon import wait_until
from mail_support import MailCase, mail
from testnet import DEVICE_ADDRESS


class MailsLeftOnTheServer(MailCase):
    settings = [("nf_pop3_mdel", "off")]

    def mails(self):
        return [mail("cmd: get statuspage", "x")]

    def test_the_next_poll_answers_nothing_again(self):
        self.smtp.wait_for_mails(1, 90)
        self.wait_for_poll()
        # The next poll, asked for with the mail page's "Check now" (the poll timer would
        # take a minute).
        page = self.lan(["curl", "-sS", "-o", "/dev/null", "-w", "%{http_code}",
                         f"http://{DEVICE_ADDRESS}/cgibin/pop3now_en"])
        self.assertEqual(page.stdout, b"200", page.stderr)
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
