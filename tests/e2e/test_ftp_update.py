"""Updates over FTP end to end: parameter files stored to "parameters" (and the listing
edited and stored back), SITE RESET, and firmware images stored to "binfile", each ending
in the restart, factory reset or stop they ask for."""
import os
import unittest

from ftp_support import PARTITION_SIZE, FtpCase
from testnet import DEVICE_ADDRESS

URL = f"ftp://{DEVICE_ADDRESS}"
BS_UPDATE = bytes.fromhex("a0fffff0")


class FtpParameterTest(FtpCase):
    settings = [("nf_smtp_pwd", "mailsecret")]

    def test_parameter_files_and_factory_reset(self):
        stored = self.partition_records()
        session = self.session()
        session.command("USER admin")
        first, final = session.store("parameters", b"# a file of the client's\n"
                                                   b"sys_name = from-ftp\r\n"
                                                   b"lp1_banner = maybe\n"
                                                   b"no_such_key = 1\n"
                                                   b"info_txt = hello")
        self.assertRegex(first, r"^150 ASCII data connection for parameters ")
        self.assertEqual(final, "226 Parameter file written, please quit.\r\n")
        self.assertEqual(session.command("QUIT"), "221 Goodbye.\r\n")
        self.assertEqual(self.daemon.wait(30), 1)  # the restart the file asked for
        # The refused lines changed nothing.
        stored += [("sys_name", "from-ftp"), ("info_txt", "hello")]
        self.assertEqual(self.partition_records(), stored)

        # The listing as downloaded, one line edited, stored back whole: only that key is
        # stored again; the masked secret keeps its value.
        self.restart_daemon()
        listing = self.curl(URL + "/parameters").stdout.decode()
        self.assertIn("sys_name = from-ftp\n", listing)
        self.assertIn("nf_smtp_pwd = *****\n", listing)
        edited = listing.replace("info_txt = hello\n", "info_txt = edited\n")
        result = self.curl("-T", self.file("edited.txt", edited.encode()), URL + "/parameters")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(self.daemon.wait(30), 1)
        stored.append(("info_txt", "edited"))
        self.assertEqual(self.partition_records(), stored)

        # SITE RESET: a factory reset once the session ends.
        self.restart_daemon()
        session = self.session()
        session.command("USER admin")
        self.assertEqual(session.command("SITE RESET"), "200 Resetting parameters, please quit.\r\n")
        self.assertEqual(session.command("QUIT"), "221 Goodbye.\r\n")
        self.assertEqual(self.daemon.wait(30), 1)
        self.assertEqual(self.partition(), b"\xff" * PARTITION_SIZE)


class FtpFirmwareTest(FtpCase):
    def test_firmware_images(self):
        good = self.firmware_image("good.img", "--product", self.board.path("/proc/product_params"),
                                   "--payload-size", "400000")
        foreign = self.firmware_image("foreign.img", "--project", "999", "--payload-size", "5000")
        session = self.session()
        session.command("USER admin")
        self.assertEqual(session.command("TYPE A"), "200 Type set to A.\r\n")
        session.passive()
        self.assertEqual(session.command("STOR binfile"),
                         "501 Invalid file transfer type, please use 'binary'.\r\n")
        session.command("TYPE I")
        self.assertEqual(session.store("binfile", foreign)[1], "226 Invalid download file.\r\n")

        # While one image is being received, a second upload is refused.
        session.passive()
        session.data_send(good[:5000])
        self.assertRegex(session.command("STOR binfile"), r"^150 Binary data connection ")
        second = self.session()
        second.command("USER admin")
        second.command("TYPE I")
        self.assertEqual(second.store("binfile", good)[1],
                         "226 Flash programming error. Error Code 9.\r\n")
        session.data_shut()  # the first image ends short
        self.assertEqual(session.reply(), "226 Invalid download file.\r\n")

        self.assertEqual(second.store("binfile", good)[1], "226 Download done, please quit.\r\n")
        self.assertEqual(second.command("QUIT"), "221 Goodbye.\r\n")
        self.assertEqual(self.daemon.wait(60), 2)  # stopped to boot the new image
        with open(self.board.path("/dev/mtdblock1"), "rb") as flash:
            self.assertEqual(flash.read(), BS_UPDATE + good)
        self.assertFalse(os.path.exists(self.board.path("/flash/firmware.LCK")))


if __name__ == "__main__":
    unittest.main()
