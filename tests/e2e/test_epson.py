"""EPSON support end to end: the status reader on a simulated EPSON USB printer (asked
through tests/usb_fixture), and the ENPC responder of the daemon against a client built
from the protocol's wire format (tests/e2e/enpc_client.py), from the LAN and, with scapy,
from another subnet."""
import json
import os
import struct
import time
import unittest

from daemon import Board, Namespace, wait_until
from netup_support import output, records_of, start_daemon, stored
from print_support import PrintCase
from simprinter import SimPrinter, UsbFixture, USB_FIXTURE, SIMPRINTER
from testnet import DEVICE_ADDRESS, DEVICE_MAC, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
EPSON_ID = "MFG:EPSON;CMD:ESCPL2,BDC;MDL:Stylus Photo;CLS:PRINTER;DES:EPSON Stylus Photo;"
MAC = bytes.fromhex(DEVICE_MAC.replace(":", ""))
DEFAULT_STATUS = b"@BDC ST\r\nST:00;ER:06;IQ:2A2A2A2A;RV:0;\f"


def enpc(letter, family, code, data=b"", length=None):
    length = len(data) if length is None else length
    return (b"EPSON" + letter.encode() + bytes([family, 0]) + struct.pack("!H", code) +
            b"\0\0" + struct.pack("!H", length) + data)


def password(action, text, seconds=30, mac=MAC):
    return enpc("S", 0, 0x0100, mac + bytes([action]) + struct.pack("!HH", seconds, len(text)) +
                text.encode())


def address(flags, addr, mask, gate, mac=MAC):
    quad = lambda text: bytes(int(part) for part in text.split("."))
    return enpc("S", 0, 0x0010, b"\0" + mac + struct.pack("!H", flags) + quad(addr) + quad(mask) +
                quad(gate))


class EpsonUsbStatusTest(unittest.TestCase):
    def test_query_5_asks_bdc_then_answers_from_the_cache(self):
        if not (SIMPRINTER and USB_FIXTURE):
            self.skipTest("SIMPRINTER and USB_FIXTURE name the programs")
        board = Board(303)
        self.addCleanup(board.remove)
        namespace = Namespace("pse")
        self.addCleanup(namespace.remove)
        printer = SimPrinter(board, "--device-id", EPSON_ID)
        self.addCleanup(printer.stop)
        printer.command("epson silent on")
        fixture = UsbFixture(board, namespace)
        self.addCleanup(fixture.stop)
        fixture.wait_for("fixture ready")
        fixture.wait_for("port connected=1", 30)

        def query(code=5):
            fixture.command(f"query {code}")
            line = fixture.wait_for(f"query {code} ", 20)
            result, data = (line.split() + [""])[2:4]
            self.assertEqual(result, "0", line)
            return bytes.fromhex(data)

        self.assertEqual(query(), DEFAULT_STATUS, "a silent printer")
        printer.command("epson silent off")
        printer.command("paper-out on")
        reply = query()
        self.assertEqual(reply[:10], b"@BDC ST2\r\n")
        self.assertEqual(struct.unpack("<H", reply[10:12])[0], len(reply) - 12)
        self.assertIn(b"ST:00;ER:06;", reply)
        printer.wait_log("epson bdc-stop p1", 10)
        fixture.command("param enpcCache on")
        fixture.wait_for("param enpcCache", 10)
        printer.command("paper-out off")
        before = printer.mark()
        self.assertEqual(query(), reply, "the cache answers")
        time.sleep(0.5)
        self.assertFalse([line for line in printer.lines()[before:] if line.startswith("epson bdc")])
        self.assertEqual(printer.captures(), [], "no request was recorded as a job")


class EnpcCase(PrintCase):
    printer_arguments = ["--device-id", EPSON_ID]

    def setUp(self):
        super().setUp()
        wait_until(lambda: ":3289 " in output(self.net, "ss", "-H", "-uln"), 30, "ENPC")

    def ask(self, *requests, source=None, checksum=None, wait=None):
        """The replies (dicts, None for none) to the requests, sent from the LAN: from an
        ordinary UDP socket, or as frames built by hand from the source address (with the
        UDP checksum computed, zero or wrong). Each reply is waited for up to wait seconds
        (by default long enough for a busy machine; short where none is expected)."""
        command = ["/usr/bin/python3", os.path.join(HERE, "enpc_client.py"), DEVICE_ADDRESS]
        if wait:
            command += ["--wait", str(wait)]
        if source:
            command += ["--source", source, "--mac", DEVICE_MAC]
        if checksum:
            command += ["--checksum", checksum]
        result = self.lan(command + [request.hex() for request in requests])
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.decode().splitlines()]


class EnpcTest(EnpcCase):
    def test_requests_by_family_and_code(self):
        cases = [
            ("identity", enpc("Q", 0, 0), "e000", 62),
            ("0x0001", enpc("Q", 0, 0x0001), "0000", 8),
            ("0x0002", enpc("Q", 0, 0x0002), "0000", 14),
            ("0x0003", enpc("Q", 0, 0x0003), "0000", 256),
            ("0x0006", enpc("Q", 0, 0x0006), "0000", 32),
            ("0x0006 set", enpc("S", 0, 0x0006), "1000", 32),
            ("0x0007", enpc("Q", 0, 0x0007), "0000", 28),
            ("0x0008", enpc("Q", 0, 0x0008), "0000", 30),
            ("0x0010", enpc("Q", 0, 0x0010), "0000", 23),
            ("0x0011", enpc("Q", 0, 0x0011), "0000", 317),
            ("0x0019", enpc("Q", 0, 0x0019), "0000", 9),
            ("0x0040", enpc("Q", 0, 0x0040), "0000", 46),
            ("0x0080", enpc("Q", 0, 0x0080), "0000", 8),
            ("0x0100", enpc("Q", 0, 0x0100), "0000", 11),
            ("family 0 unknown", enpc("Q", 0, 0x0099), "ffff", 0),
            ("family 1 0x0000", enpc("Q", 1, 0), "0000", 8),
            ("family 1 0x0001", enpc("Q", 1, 1), "0000", 7),
            ("family 1 0x0002 set", enpc("I", 1, 2), "1000", 9),
            ("family 1 0x0040", enpc("Q", 1, 0x0040), "0000", 13),
            ("family 1 unknown", enpc("Q", 1, 5), "ffff", 0),
            ("family 2 device ID", enpc("Q", 2, 0), "0000", 5 + len(EPSON_ID) + 13),
            ("family 2 model", enpc("Q", 2, 1), "0000", 11 + len(EPSON_ID) + 13),
            ("family 2 status on USB", enpc("Q", 2, 0x0011, b"\1\0\0"), "00f0", 0),
            ("family 2 unknown", enpc("Q", 2, 0x0020), "ffff", 0),
            ("huge length field", enpc("Q", 0, 0x0080, b"", 0xFFFF), "0000", 8),
        ]
        replies = self.ask(*[request for _, request, _, _ in cases])
        for (what, _, status, length), reply in zip(cases, replies):
            self.assertIsNotNone(reply, what)
            self.assertEqual((reply["status"], reply["length"], len(reply["data"]) // 2),
                             (status, length, length), what)
            self.assertEqual((reply["ttl"], reply["ip_checksum_ok"], reply["header_length"],
                              reply["source_port"], reply["to"]),
                             (64, True, 20, 3289, "192.0.2.1"), what)
        identity = bytes.fromhex(replies[0]["data"])
        self.assertEqual(identity[:12], b"EP100001\0NPC")
        self.assertEqual(identity[40:46], MAC)
        self.assertEqual(replies[0]["letter"], "q")
        family2 = bytes.fromhex(replies[20]["data"])
        self.assertEqual(family2[5:5 + len(EPSON_ID)].decode(), EPSON_ID)
        self.assertEqual(family2[5 + len(EPSON_ID):], b"Stylus Photo\0")
        name = bytes.fromhex(replies[9]["data"])
        self.assertEqual(name[:2], b"\0\1")
        self.assertEqual(name[2:22], b"Stylus Photo-100001\0")

        # Cut short, it changes nothing and the next request is answered.
        self.assertEqual(self.ask(enpc("Q", 0, 0)[:10], enpc("Q", 0, 0x0080))[1]["status"], "0000")
        # Another subnet gets no answer to a query.
        self.assertEqual(self.ask(enpc("Q", 0, 0), source="198.51.100.7", wait=1), [None])
        # Without an EPSON printer the responder keeps silent (once the port has seen the
        # printer go).
        self.printer.command("unplug")
        self.printer.wait_log("unplug p1", 10)
        wait_until(lambda: self.ask(enpc("Q", 0, 0), wait=1) == [None], 30, "silence")


class EnpcChecksumTest(EnpcCase):
    def test_ordinary_sockets_and_frames_by_hand_by_their_checksums(self):
        """A configuration tool's ordinary socket leaves the UDP checksum to the veth's
        offload; the device answers it. Frames built by hand are judged by the checksum they
        carry: none (0) and a right one are answered, a wrong one is dropped."""
        for reply in self.ask(enpc("Q", 0, 0), enpc("Q", 0, 0x0001), enpc("Q", 1, 0)):
            self.assertIsNotNone(reply, "a request from an ordinary socket")
        cases = [("right", True), ("zero", True), ("wrong", False)]
        for checksum, answered in cases:
            with self.subTest(checksum):
                reply = self.ask(enpc("Q", 0, 0x0080), source="192.0.2.1", checksum=checksum,
                                 wait=None if answered else 1)[0]
                self.assertEqual(reply is not None, answered, reply)
        # The wrong one cost nothing: the next ordinary request is answered.
        self.assertIsNotNone(self.ask(enpc("Q", 0, 0x0080))[0])


class EnpcPasswordTest(EnpcCase):
    settings = [("passwd", "secret")]

    def test_password_window_lock_restart_and_factory_reset(self):
        refused = self.ask(address(0x8000, "192.0.2.10", "255.255.255.0", "192.0.2.254"),
                           enpc("I", 0, 0x0010, b"\0" + MAC + b"\0\0"),
                           password(0xF0, "wrong"))
        self.assertEqual([reply["status"] for reply in refused], ["2000", "2000", "1000"])
        self.assertEqual(refused[0]["length"], 0)

        opened, changed = self.ask(password(0xF0, "secret"),
                                   address(0x8000, "192.0.2.10", "255.255.255.0", "192.0.2.254"))
        self.assertEqual((opened["status"], bytes.fromhex(opened["data"])[6]), ("0000", 0xF0))
        self.assertEqual(changed["status"], "0000")
        self.assertEqual(stored(self.board, "ip_gate"), "192.000.002.254")
        readback = bytes.fromhex(self.ask(enpc("Q", 0, 0x0010))[0]["data"])
        self.assertEqual(readback[17:21], bytes([192, 0, 2, 254]))
        # Not for another LAN address, and not after action 0.
        self.assertEqual(self.ask(address(0, "0.0.0.0", "0.0.0.0", "0.0.0.0"),
                                  source="192.0.2.77")[0]["status"], "2000")
        # Action 0 within the window (opened again: the asks above may outlast its 30 s on
        # a busy machine) closes it.
        locked = self.ask(password(0xF0, "secret"), password(0, ""),
                          address(0x8000, "192.0.2.10", "255.255.255.0", "192.0.2.1"))
        self.assertEqual([reply["status"] for reply in locked], ["0000", "0000", "2000"])

        # Action 1 stores the new password, then the device restarts.
        self.assertEqual(self.ask(password(1, "newpass"))[0]["status"], "1000")
        self.assertEqual(self.ask(password(0xF0, "secret"), password(1, "newpass"))[1]["status"],
                         "0000")
        self.assertEqual(self.daemon.wait(30), 1)
        self.assertEqual(stored(self.board, "passwd"), "newpass")

        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.wait_attached()
        wait_until(lambda: ":3289 " in output(self.net, "ss", "-H", "-uln"), 30, "ENPC")
        self.assertEqual(self.ask(password(0xFE, "newpass"))[0]["status"], "0000")
        self.assertEqual(self.daemon.wait(30), 1)
        self.assertNotIn("passwd", records_of(self.board))


class EnpcUnconfiguredDeviceTest(unittest.TestCase):
    """A device with its factory settings and no DHCP server (it only takes a link-local
    address) is found and addressed by a broadcast request to its MAC address."""

    def test_a_broadcast_request_gives_an_unconfigured_device_its_address(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        board = Board()
        self.addCleanup(board.remove)
        printer = SimPrinter(board, "--device-id", EPSON_ID)
        self.addCleanup(printer.stop)
        net = TestNet(unique_name("pse"), device_address=False)
        net.up()
        self.addCleanup(net.down)
        daemon = start_daemon(net, board)
        self.addCleanup(daemon.stop)
        printer.wait_log("get-port-status p1", 40)

        command = ["/usr/bin/python3", os.path.join(HERE, "enpc_client.py"), "0.0.0.0",
                   address(0x8000, "192.0.2.10", "255.255.255.0", "192.0.2.1").hex()]
        replies = []

        def answered():
            result = net.lan_run(command, capture_output=True, timeout=30)
            replies[:] = [json.loads(line) for line in result.stdout.decode().splitlines()]
            return replies and replies[0] is not None

        wait_until(answered, 40, "an ENPC reply to a broadcast")
        self.assertEqual(replies[0]["status"], "0000")
        self.assertEqual(replies[0]["to"], "192.0.2.1")
        self.assertEqual(stored(board, "ip_addr"), "192.000.002.010")


if __name__ == "__main__":
    unittest.main()
