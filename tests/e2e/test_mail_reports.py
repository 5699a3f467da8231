"""The device's own mails end to end, received by aiosmtpd: status-change mails when the
simulated printer runs out of paper, the job-history accounting mail after two raw-port
jobs (also when the server was down at first), and the IPP notification mails."""
import shutil
import tempfile
import time
import unittest

from daemon import wait_until
from mail_peers import SmtpServer
from mail_support import MailCase
from testnet import DEVICE_ADDRESS

RECIPIENT = "ops@lab.example"
NOTIFY = [("nf_mail_pr1", "on"), ("nf_mail_addr1", RECIPIENT)]


class StatusChange(MailCase):
    settings = NOTIFY + [("nf1_mail_mask1", "2")]

    def test_paper_out_and_back(self):
        self.printer.command("paper-out on")
        mail = self.smtp.wait_for_mails(1, 60)[0]
        self.assertTrue(mail["Subject"].endswith("Paper empty"), mail["Subject"])
        self.assertEqual(mail["To"], RECIPIENT)
        self.assertIn("(X) Paper empty", self.text_of(mail))
        self.assertIn("( ) Offline", self.text_of(mail))
        self.printer.command("paper-out off")
        mail = self.smtp.wait_for_mails(2, 60)[1]
        self.assertTrue(mail["Subject"].endswith("OK"), mail["Subject"])
        self.assertIn("( ) Paper empty", self.text_of(mail))


class JobHistory(MailCase):
    settings = NOTIFY + [("nf_mAccHist1", "on"), ("nf_mAccHistCnt1", "2")]

    def setUp(self):
        super().setUp()
        # The server is down while the jobs end.
        self.smtp.stop()

    def raw_job(self, data):
        path = self.file("job.bin", data)
        with open(path, "rb") as f:
            result = self.lan(["nc", "-N", DEVICE_ADDRESS, "9100"], stdin=f)
        self.assertEqual(result.returncode, 0)

    def test_one_mail_for_both_jobs_once_the_server_is_back(self):
        # A probe of the raw port would be a job: LPD's leaves none behind.
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 515), 30, "the print services")
        self.raw_job(b"first job\n")
        self.printer.wait_log("job-end p1 1 ", 30)
        self.raw_job(b"second job\n")
        self.printer.wait_log("job-end p1 2 ", 30)
        time.sleep(12)  # more than one check finds the server down
        self.smtp = SmtpServer(self.net, 25)
        self.addCleanup(self.smtp.stop)
        mails = self.smtp.wait_for_mails(1, 60)
        time.sleep(12)
        mails = self.smtp.mails()
        self.assertEqual(len(mails), 1, [m["Subject"] for m in mails])
        self.assertRegex(mails[0]["Subject"], r"^Job history:.* jobs:2 Rcpt:0 lastId:\d+$")
        attachment = next(mails[0].iter_attachments())
        history = attachment.get_content()
        self.assertEqual(history.count("TCP/IP"), 2, history)


class IppNotification(MailCase):
    settings = [("dns", "on"), ("dns_domain", "lab.example")]
    helo = "lab.example"

    def setUp(self):
        super().setUp()
        self.home = tempfile.mkdtemp(prefix="psmi", dir="/tmp")
        self.addCleanup(shutil.rmtree, self.home, True)
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 631), 30, "the IPP server")

    def test_a_stopped_printer_is_mailed(self):
        result = self.lan(["env", f"HOME={self.home}", "ipptool", "-T", "30", "-t", "-V", "1.1",
                           "-d", f"recipient=mailto:{RECIPIENT}",
                           f"ipp://{DEVICE_ADDRESS}/ipp/lp1", "create-printer-subscription.test"])
        self.assertEqual(result.returncode, 0, result.stdout.decode())
        self.printer.command("paper-out on")
        mail = self.smtp.wait_for_mails(1, 60)[0]
        self.assertRegex(mail["Subject"], r"^printer: .* stopped$")
        self.assertEqual(mail["X-Helo"], self.helo)
        time.sleep(2)
        self.assertEqual(len(self.smtp.files()), 1)


class IppNotificationWithoutDomain(IppNotification):
    settings = []
    helo = "[192.0.2.10]"


if __name__ == "__main__":
    unittest.main()
