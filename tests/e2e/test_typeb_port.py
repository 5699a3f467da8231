"""The EPSON Type-B port end to end: the daemon with the Type-B slot on the simulated board,
whose slot and 1284.4 devices are sockets of the simulated Type-B printer, in each of its
personalities (plain, id, d4); nc, rlpr and an ENPC client are the peers, and usb_fixture
asks the port's queries from a task."""
import json
import os
import struct
import time
import unittest

from daemon import Board, Namespace, wait_until
from line_port_support import LinePortCase, random_data
from netup_support import dotted, records_of, stored
from simprinter import SimPrinter, UsbFixture, SIMPRINTER, USB_FIXTURE
from testnet import DEVICE_ADDRESS

HERE = os.path.dirname(os.path.abspath(__file__))
CARD = "1.3.6.1.4.1.1248.1.3.2.1"


class TypeBCase(LinePortCase):
    ports = "B"
    personality = "id"

    def printer_options(self):
        return super().printer_options() + ["--personality", self.personality]

    def prints_byte_for_byte(self):
        data = random_data(300000)
        self.assertEqual(self.nc(data).returncode, 0)
        self.assertEqual(self.job_end(1), data)
        path = self.file("lpd.bin", random_data(50000))
        result = self.lan(["rlpr", "-N", "-H", DEVICE_ADDRESS, "-P", "lp1", "lpd.bin"],
                          timeout=120, cwd=os.path.dirname(path))
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(path, "rb") as f:
            self.assertEqual(self.job_end(2), f.read())

    def enpc_status(self):
        """The printer's status record through ENPC (family 2 code 0x0011, 01 00 00)."""
        request = (b"EPSONQ\x02\x00\x00\x11\x00\x00\x00\x03" + b"\x01\x00\x00").hex()
        result = self.lan(["/usr/bin/python3", os.path.join(HERE, "enpc_client.py"),
                           DEVICE_ADDRESS, request])
        reply = json.loads(result.stdout.decode().splitlines()[0])
        self.assertEqual(reply["status"], "0000", reply)
        data = bytes.fromhex(reply["data"])
        self.assertEqual(data[0], 0x41)
        self.assertEqual(struct.unpack("!H", data[1:3])[0], len(data) - 3)
        return data[3:]

    def partition(self):
        with open(self.board.path("/etc/params.dat"), "rb") as f:
            return f.read()

    def log_has(self, prefix, after=0):
        return any(line.startswith(prefix) for line in self.printer.lines()[after:])


class PlainTypeBTest(TypeBCase):
    personality = "plain"

    def test_prints_through_the_data_device(self):
        self.prints_byte_for_byte()
        self.assertTrue(self.log_has("typeb opcmd typeb 3"))


class IdTypeBTest(TypeBCase):
    personality = "id"

    def test_prints_and_reports_the_status_text(self):
        self.prints_byte_for_byte()
        self.assertTrue(self.log_has("typeb packet typeb 000000"), "the device ID was asked")
        self.assertTrue(self.log_has("typeb opcmd typeb 8"), "the close sent command 8")
        # The status cache lives 1 s: an answer after it shows the printer's new state.
        self.printer.command("paper-out on")
        wait_until(lambda: b"ST:00;ER:06;" in self.enpc_status(), 30, "the paper-out status")
        status = self.enpc_status()
        self.assertTrue(status.startswith(b"@BDC ST\r\n"), status)
        self.printer.command("paper-out off")
        wait_until(lambda: b"ST:04;" in self.enpc_status(), 30, "the ready status")


class Dot4TypeBTest(TypeBCase):
    personality = "d4"

    def test_grant_settings_panel_and_printing(self):
        # The set-up's Sets: the card name, its hardware texts and the address.
        wait_until(lambda: self.log_has(f"typeb set typeb {CARD}.5.6.1.0 1"), 30, "the set-up")
        for line in (f"typeb set typeb {CARD}.4.1.0 ORV-EPSON",
                     f"typeb set typeb {CARD}.4.2.0 HW:02.02",
                     f"typeb set typeb {CARD}.4.3.0 HW:01.01",
                     f"typeb set typeb {CARD}.5.1.3.0 192.0.2.10"):
            self.assertTrue(self.log_has(line), line)
        # A withheld grant is asked again; the print channel leads with 05 01.
        self.printer.command("grant withhold 1")
        self.prints_byte_for_byte()
        self.assertTrue(self.log_has("typeb grant-withheld typeb"))
        self.assertTrue(self.log_has("typeb lead typeb 0501"))

        # The panel: a new address is applied once, by the printer's panel.
        self.printer.command("panel address 192.0.2.20")
        wait_until(lambda: dotted(stored(self.board, "ip_addr")) == "192.0.2.20", 20, "the address")
        self.assertEqual(stored(self.board, "ip_set_by"), "5")
        records = self.partition().count(b"ip_addr\0")
        self.printer.command("panel address 192.0.2.20")
        time.sleep(2)
        self.assertEqual(self.partition().count(b"ip_addr\0"), records,
                         "the same address again changes nothing")
        # Methods 1 and 2 set the three switches (ZeroConf is on by default).
        switches = lambda: tuple(records_of(self.board).get(key, default) for key, default in
                                 (("ip_dhcp", "off"), ("ip_zconf", "on"), ("ip_bootp", "off")))
        self.printer.command("panel method 2")
        wait_until(lambda: switches() == ("on", "on", "on"), 20, "the switches on")
        self.printer.command("panel method 1")
        wait_until(lambda: switches() == ("off", "off", "off"), 20, "the switches off")
        self.assertTrue(self.log_has("typeb trap-ack typeb c200"))

    def test_status_page_from_the_panel_and_gone(self):
        self.printer.wait_log(f"typeb set typeb {CARD}.5.6.1.0 1", 30)
        self.printer.command("panel statuspage")
        page = self.job_end(1)
        self.assertIn(b"Status Page", page)
        self.printer.command("gone")
        self.assertEqual(self.daemon.wait(30), 1)


class TypeBQueryTest(unittest.TestCase):
    """usb_fixture runs the port factory: the Type-B port's query 2 asked from a task."""

    def test_a_paper_out_d4_printer_gives_no_paper(self):
        if not (SIMPRINTER and USB_FIXTURE):
            self.skipTest("SIMPRINTER and USB_FIXTURE name the programs")
        board = Board(303, "B")
        self.addCleanup(board.remove)
        namespace = Namespace("pst")
        self.addCleanup(namespace.remove)
        printer = SimPrinter(board, "--typeb", board.path("/dev") + "=typeb", "--personality", "d4")
        self.addCleanup(printer.stop)
        fixture = UsbFixture(board, namespace)
        self.addCleanup(fixture.stop)
        fixture.wait_for("fixture ready")
        printer.wait_log(f"typeb set typeb {CARD}.5.6.1.0 1", 30)
        printer.command("paper-out on")
        fixture.command("query 2")
        self.assertEqual(fixture.wait_for("query 2 ", 20).split()[2:], ["0", "00000002"])
        fixture.command("query 300")
        self.assertEqual(fixture.wait_for("query 300 ", 20).split()[2:], ["0", "00000003"])


if __name__ == "__main__":
    unittest.main()
