"""The daemon with its mail clients in a test network: the simulated printer, dovecot as its
POP3 mailbox and aiosmtpd as its SMTP server in the LAN namespace. Mails are put into the
mailbox before the daemon's first poll (2000 ticks after the start)."""
import email.message
import email.policy
import os
import tempfile

from daemon import wait_until
from mail_peers import Dovecot, SmtpServer, TestCertificates
from netup_support import STATIC_IPV4, board_with, start_daemon
from print_support import PrintCase
from simprinter import SimPrinter
from testnet import DEVICE_ADDRESS, TestNet, unique_name

SENDER = "someone@lab.example"
MAILBOX_USER = "box"
MAILBOX_PASSWORD = "pop-secret"

MAIL_SETTINGS = [("nf_pop3", "on"), ("nf_pop3_srv", "192.0.2.1"),
                 ("nf_pop3_user", MAILBOX_USER), ("nf_pop3_passwd", MAILBOX_PASSWORD),
                 ("nf_smtp_srv", "192.0.2.1"), ("nf_smtp_sndr", "printer@lab.example")]


def mail(subject, body=None, sender=SENDER, **content):
    """A plain mail (set_content options in content), or one without body."""
    message = email.message.EmailMessage()
    message["From"] = f"Some One <{sender}>"
    message["To"] = f"{MAILBOX_USER}@lab.example"
    message["Date"] = "Mon, 01 Jan 2024 10:00:00 +0000"
    message["Subject"] = subject
    if body is not None:
        message.set_content(body, **content)
    return message


def raw_mail(subject, headers, body):
    """A mail written byte for byte: headers (a list of lines) and a body."""
    lines = [f"From: {SENDER}", f"Subject: {subject}", *headers, "", ""]
    return "\r\n".join(lines).encode() + body


class MailCase(PrintCase):
    """Board, printer, mail servers and daemon; the mails of mails() are in the mailbox
    before the daemon starts. Class settings: settings (more stored settings), tls (the
    servers get the test certificates and the board their CA), smtp_credentials."""

    settings = []
    tls = False
    smtp_credentials = None
    smtp_other_ca = False

    def mails(self):
        return []

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="psml", dir="/tmp")
        self.addCleanup(self.remove_scratch)
        self.board = board_with(STATIC_IPV4 + MAIL_SETTINGS + self.settings)
        self.addCleanup(self.board.remove)
        self.certificates = TestCertificates(self.scratch)
        if self.tls:
            self.certificates.install(self.board)
        self.printer = SimPrinter(self.board, job_gap_ms=self.job_gap_ms)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("psm"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.mailbox = Dovecot(self.net, MAILBOX_USER, MAILBOX_PASSWORD,
                               self.certificates if self.tls else None)
        self.addCleanup(self.mailbox.stop)
        self.smtp = SmtpServer(self.net, 25, self.certificates if self.tls else None,
                               self.smtp_credentials, self.smtp_other_ca)
        self.addCleanup(self.smtp.stop)
        for message in self.mails():
            self.mailbox.deliver(message)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.printer.wait_log(self.attached_event, 40)

    def wait_for_poll(self, timeout=60):
        """Until the mailbox's session of a poll has ended (dovecot logs it)."""
        wait_until(lambda: "Logged out" in self.mailbox.log() or "auth failed" in
                   self.mailbox.log() or "Disconnected" in self.mailbox.log(), timeout,
                   "a POP3 session")

    def replies(self, count, timeout=60):
        """The first count replies, by their subjects."""
        return {m["Subject"]: m for m in self.smtp.wait_for_mails(count, timeout)}

    def service_page(self):
        result = self.lan(["curl", "-sS", f"ftp://{DEVICE_ADDRESS}/servicepage"])
        return result.stdout.decode(errors="replace")

    def text_of(self, message):
        """The text part of a reply."""
        part = message.get_body(("plain",))
        return part.get_content() if part else ""
