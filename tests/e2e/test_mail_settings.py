"""The protected mail commands end to end, each in a run of its own on a device with a
password: "set parameters" (restart with the values stored, or the password reply) and
"update ps" (the image flashed and the daemon stopped, or the failure reported)."""
import unittest

from daemon import wait_until
from firmware_image import build, read_product
from mail_support import MailCase, mail

PASSWORD = "dev-secret"


def stored(board):
    with open(board.path("/etc/params.dat"), "rb") as f:
        return f.read()


class SetParameters(MailCase):
    settings = [("passwd", PASSWORD)]

    def mails(self):
        return [mail("cmd: set parameters", f"password: {PASSWORD}\n"
                                            "sys_location = Lab 7\n"
                                            "nf_pop3_poll = notanumber\n"
                                            "sys_contact=ops desk\n")]

    def test_stored_and_restarted_after_the_poll(self):
        self.assertEqual(self.daemon.wait(90), 1)
        data = stored(self.board)
        self.assertIn(b"sys_location\0Lab 7\0", data)
        self.assertIn(b"sys_contact\0ops desk\0", data)
        self.assertNotIn(b"notanumber", data)
        self.assertEqual(self.mailbox.messages(), [])


class SetParametersWithoutPassword(MailCase):
    settings = [("passwd", PASSWORD)]

    def mails(self):
        return [mail("cmd: set parameters", "sys_location = Lab 7\n")]

    def test_the_password_reply(self):
        reply = self.smtp.wait_for_mails(1, 90)[0]
        self.assertEqual(reply["Subject"], "Re: cmd: set parameters")
        self.assertIn("doesn't contain the required password string", self.text_of(reply))
        wait_until(lambda: not self.mailbox.messages(), 30, "the mail deleted")
        self.assertNotIn(b"Lab 7", stored(self.board))
        self.assertIsNone(self.daemon.poll())


class Update(MailCase):
    settings = [("passwd", PASSWORD)]
    devices = None  # this board's

    def mails(self):
        devices = self.devices or [read_product(self.board.path("/proc/product_params"))]
        self.image = build(bytes((i * 11 + i // 5) & 0xFF for i in range(40000)), devices)
        message = mail("cmd: update ps", f"password: {PASSWORD}\n")
        message.add_attachment(self.image, maintype="application", subtype="octet-stream",
                               filename="firmware.bin")
        return [message]


class UpdateGood(Update):
    def test_flashed_answered_deleted_and_stopped(self):
        self.assertEqual(self.daemon.wait(120), 2)
        with open(self.board.path("/dev/mtdblock1"), "rb") as f:
            written = f.read()
        self.assertEqual(written[:4], bytes.fromhex("a0fffff0"))
        self.assertEqual(written[4:], self.image)
        reply = self.smtp.wait_for_mails(1, 10)[0]
        self.assertIn("Your firmware update is successfully done.", self.text_of(reply))
        self.assertEqual(self.mailbox.messages(), [], "QUIT came before the stop")


class UpdateForeign(Update):
    devices = [(999, 0x11)]

    def test_refused_and_answered(self):
        reply = self.smtp.wait_for_mails(1, 90)[0]
        text = self.text_of(reply)
        self.assertIn("Your firmware update failed.", text)
        self.assertIn("Error code   :0x00ff", text)
        with open(self.board.path("/dev/mtdblock1"), "rb") as f:
            self.assertNotEqual(f.read()[:4], bytes.fromhex("a0fffff0"))
        self.assertIsNone(self.daemon.poll())


del Update

if __name__ == "__main__":
    unittest.main()
