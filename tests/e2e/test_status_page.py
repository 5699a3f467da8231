"""The status and service pages on the simulated printer: the push button of the simulated
board prints the status page through the daemon in the printer's language (Ghostscript
renders the PostScript one), and the USB fixture prints the service page until a caller of
it exists. Every wait is for an event (a capture, a simulator event, a fixture line)."""
import os
import re
import subprocess
import tempfile
import unittest

from daemon import wait_until
from held_input import HeldInput
from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import SIMPRINTER, SimPrinter, UsbCase
from testnet import DEVICE_ADDRESS, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))

# The simulated board's product description (board/mkboard).
MODEL = "PS-1101 USB Print Server"
SERIAL = "30320261201001"  # project 303, 2026, month 12, serial 1001
MAC = "02:00:5e:10:00:01"

TEXT_PRINTER = "MFG:Simulated;MDL:Text;CMD:PCL,PJL;CLS:PRINTER;"
POSTSCRIPT_PRINTER = "MFG:Simulated;MDL:PS;CMD:PCL,PostScript;CLS:PRINTER;"
ZPL_PRINTER = "MFG:Simulated;MDL:Labels;CMD:ZPL;CLS:PRINTER;"

WIDE_VALUE = 33    # two blanks, the label padded to 25, ":" and 5 blanks
NARROW_VALUE = 25  # 21 and 1 on labels


def label_values(lines, value_column):
    """{label: value} of the label lines ("  label   :     value")."""
    values = {}
    colon = value_column - (6 if value_column == WIDE_VALUE else 2)
    for line in lines:
        if line.startswith("  ") and len(line) > colon and line[colon] == ":":
            values[line[2:colon].strip()] = line[value_column:]
    return values


class PageCase(unittest.TestCase):
    """printsrvd with a static address in a test network of its own and simulated USB printers
    on its board; the printers are attached when the test begins."""

    settings = []
    printers = [("p1", TEXT_PRINTER)]
    hw_project = 303

    def setUp(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        self.board = board_with(STATIC_IPV4 + self.settings, self.hw_project)
        self.addCleanup(self.board.remove)
        if len(self.printers) > 1:
            self.use_usb_ports(len(self.printers))
        arguments = []
        for position, (name, device_id) in enumerate(self.printers):
            arguments += ["--printer", name, "--position", str(position), "--device-id", device_id]
        self.printer = SimPrinter(self.board, *arguments, job_gap_ms=1000)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("pss"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.before_daemon()
        self.start()

    def before_daemon(self):
        """Starts the LAN's servers the daemon needs from its start on."""

    def start(self):
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        for name, _ in self.printers:
            self.printer.wait_log(f"get-port-status {name}", 40, self.printer.mark())
        wait_until(lambda: self.net.lan_connects(DEVICE_ADDRESS, 9100),
                   30, "the raw port")

    def use_usb_ports(self, count):
        path = self.board.path("/proc/product_params")
        with open(path) as f:
            text = f.read()
        text = re.sub(r"(?m)^printer_ports=.*$", f"printer_ports={count}", text)
        text = re.sub(r"(?m)^usb_ports_phy=.*$", f"usb_ports_phy={count}", text)
        text = re.sub(r"(?m)^device_types=.*$", "device_types=" + "U" * count, text)
        with open(path, "w") as f:
            f.write(text)

    def lan(self, command, timeout=60, **options):
        return self.net.lan_run(command, capture_output=True, timeout=timeout, **options)

    def press(self):
        """A short press of the push button; returns once the daemon has read it."""
        def pressed():
            try:
                fd = os.open(self.board.path("/dev/button0"), os.O_WRONLY | os.O_NONBLOCK)
            except OSError:
                return False
            try:
                return os.write(fd, b"0") == 1
            finally:
                os.close(fd)
        wait_until(pressed, 20, "the button")
        wait_until(lambda: self.board.button_unread() == 0, 20, "the press read")

    def press_for_page(self, name="p1"):
        """Presses the button until the printer starts a new job, as a user presses again when
        nothing comes out: the daemon turns a press away while it cannot take the printer at
        that moment (the port is busy or not yet known as connected)."""
        before = len(self.jobs(name))
        for _ in range(5):
            self.press()
            try:
                wait_until(lambda: len(self.jobs(name)) > before, 20, f"a page on {name}")
                return
            except AssertionError:
                continue
        self.fail(f"five presses printed nothing on {name}")

    def next_poll(self, name="p1", after=None):
        """Waits for the daemon's next status poll of the printer."""
        return self.printer.wait_log(f"get-port-status {name}", 15,
                                     self.printer.mark() if after is None else after)

    def page(self, number, name="p1"):
        """The capture of the printer's job number, once it has ended."""
        try:
            self.printer.wait_log(f"job-end {name} {number} ", 30)
        except AssertionError as error:
            events = "\n".join(self.printer.lines()[-30:])
            output = self.daemon.text()[-3000:]
            raise AssertionError(f"{error}; the last simulator events:\n{events}\n"
                                 f"the daemon's last output:\n{output}") from None
        return self.printer.capture(number, name)

    def jobs(self, name="p1"):
        return [line for line in self.printer.lines() if line.startswith(f"job-start {name} ")]

    def port_status(self):
        """The status texts of the printer port on the daemon's port status page."""
        result = self.lan(["curl", "-s", "-m", "10", f"http://{DEVICE_ADDRESS}/status/pport.html"])
        text = re.sub(r"<[^>]*>", " ", result.stdout.decode(errors="replace"))
        found = re.search(r"Printer port\s+(.*?)\s+Printer emulation", text, re.S)
        return found.group(1) if found else ""

    def reports(self, command, status_text):
        """Gives the printer a condition; returns once the daemon's status word shows it. A
        port status request seen by the printer does not say that: the daemon's link check
        asks the same and keeps no answer, and its status poll comes less often."""
        self.printer.command(command)
        wait_until(lambda: self.port_status() == status_text, 30, f"port status {status_text!r}")

    def port_off(self, index):
        """How often the LEDs of port index were switched off (also when it goes away)."""
        line = f"write mask={3 << (8 * (index + 1)):08x} value=00000000 "
        return sum(1 for text in self.board.read("/dev/gpio").splitlines() if text.startswith(line))

    def replug_as(self, device_id, name="p1"):
        mark = self.printer.mark()
        self.printer.command(f"{name} device-id {device_id}")
        self.printer.command(f"{name} unplug")
        self.printer.command(f"{name} plug")
        self.printer.wait_log(f"get-device-id {name}", 30, mark)
        self.printer.wait_log(f"get-port-status {name}", 30, mark)

    def assert_serving(self):
        self.assertIsNone(self.daemon.poll())
        self.assertEqual(self.lan(["nc", "-z", "-w", "5", DEVICE_ADDRESS, "515"]).returncode, 0)
        for mark in ("ERROR: AddressSanitizer", "runtime error:"):
            self.assertNotIn(mark, self.daemon.text())


class TextPageTest(PageCase):
    settings = [("language", "fr"), ("lp1_hexdump", "on"), ("ip_set_by", "7"), ("sntp", "on"),
                ("sntp_server", "192.0.2.1"), ("time_zone", "JST")]

    def before_daemon(self):
        # The clock is set from an NTP server in the LAN, to 2024-01-01T00:00:00Z.
        server = self.net.lan_popen(["/usr/bin/python3", os.path.join(HERE, "fake_ntp_server.py"),
                                     "1704067200"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.addCleanup(lambda: (server.kill(), server.wait(), server.stdout.close()))
        self.assertEqual(server.stdout.readline().strip(), "listening")

    def test_button_prints_the_status_page_in_english_and_the_settings_come_back(self):
        self.daemon.wait_for_output("ntpd: clock set to ", 30)
        self.press_for_page()
        page = self.page(1)
        self.assertTrue(page.endswith(b"\f"), page[-20:])
        self.assertEqual(page.count(b"\n"), page.count(b"\r\n"), "CR before every LF")
        lines = page[:-1].decode().split("\r\n")

        # The contact block, then the title, the rule and the general section.
        title = lines.index(f"Status Page {MODEL}")
        self.assertGreater(title, 3, "the contact block comes first")
        self.assertEqual(lines[title - 1], "")
        self.assertEqual(lines[title + 1], "-" * 63)
        self.assertEqual(lines[title + 3], "General Status")
        values = label_values(lines, WIDE_VALUE)
        self.assertEqual(values["Print server model"], MODEL)
        self.assertEqual(values["Serial number"], SERIAL)
        self.assertEqual(values["System version"], "10.4.17")
        self.assertEqual(values["Software version"], "10_4.179")
        self.assertIn(" (developer version)", lines)
        self.assertEqual(values["Hardware version"], "2.0")
        self.assertEqual(values["Hardware address"], MAC)
        # The link mode of the board's wired PHY: the veth's carrier, speed and duplex.
        self.assertEqual(values["Network"], "1000BaseT/SX FULL (negotiated)")
        self.assertRegex(values["Date and time"], r"^2024-01-01T09:0\d:\d\d\+0900 JST$")
        self.assertEqual(values["Service Information"], "/303/168034321/-/0/0.0/0.0")

        self.assertIn("TCP/IP", lines)
        self.assertEqual(values["IP address"], "192.000.002.010 (assigned via parameters file)")
        self.assertEqual(values["Subnet mask"], "255.255.255.000")
        self.assertEqual(values["Gateway"], "192.000.002.001")
        self.assertEqual((values["BOOTP"], values["DHCP"], values["ZeroConf"]), ("OFF", "OFF", "ON"))

        # IPv6 is on: the interface's addresses, one per line.
        self.assertEqual(values["IPv6"], "ON")
        first = lines.index(next(line for line in lines if line.startswith("  IPv6 addresses")))
        printed = [values["IPv6 addresses"]]
        for line in lines[first + 1:]:
            if not line.startswith(" " * WIDE_VALUE):
                break
            printed.append(line.strip())
        shown = self.net.device_run(["ip", "-6", "-o", "addr", "show", "dev", "eth0"],
                                    capture_output=True, text=True).stdout
        interface = re.findall(r"inet6 ([0-9a-f:]+)/", shown)
        self.assertTrue(interface)
        self.assertEqual(sorted(printed), sorted(interface))
        self.assertIn("Bonjour", lines)
        self.assertEqual(values["Bonjour"], "ON")

        # The logical printer hex-dumps again: the next raw job is a hex dump.
        data = b"after the page\n"
        path = os.path.join(self.board.root, "raw.txt")
        with open(path, "wb") as f:
            f.write(data)
        result = self.lan(["sh", "-c", f"nc -N -w 30 {DEVICE_ADDRESS} 9100 < {path}"])
        self.assertEqual(result.returncode, 0, result.stderr)
        dump = self.page(2)
        self.assertTrue(dump.startswith(b"00000000  61 66 74 65 72 20 74 68"), dump)

        # The web interface is French again.
        result = self.lan(["curl", "-sS", "--max-time", "30", f"http://{DEVICE_ADDRESS}/"])
        self.assertIn(b'<FRAME SRC="/links_fr.html">', result.stdout)
        self.assert_serving()


class BusyPrinterTest(PageCase):
    def test_no_page_while_a_job_holds_the_printer_or_it_reports_an_error(self):
        # A raw job keeps the printer after its data until it is let go.
        data = os.urandom(100000)
        path = os.path.join(self.board.root, "job.bin")
        with open(path, "wb") as f:
            f.write(data)
        held = HeldInput(self.board.root)
        client = self.net.lan_popen(["sh", "-c", held.pipe(f"cat {path}",
                                                           f"nc -N -w 600 {DEVICE_ADDRESS} 9100")])
        self.addCleanup(client.wait)
        self.addCleanup(held.release)
        self.printer.wait_log("job-start p1 1", 20)
        mark = self.printer.mark()
        self.press()
        # The page task has long ended when the next status poll comes.
        self.next_poll(after=mark)
        self.assertEqual(len(self.jobs()), 1)
        held.release()
        self.assertEqual(client.wait(60), 0)
        self.assertEqual(self.page(1), data, "the job is intact")

        self.reports("error on", "Miscellaneous error")
        mark = self.printer.mark()
        self.press()
        self.next_poll(after=mark)
        self.assertEqual(len(self.jobs()), 1, "no page for a printer in a critical state")

        self.reports("error off", "OK")
        self.press_for_page()
        self.assertIn(f"Status Page {MODEL}".encode(), self.page(2))
        self.assert_serving()


class LanguageTest(PageCase):
    printers = [("p1", POSTSCRIPT_PRINTER)]

    @staticmethod
    def squeezed(lines):
        """The lines without their blanks, empty ones left out."""
        return [re.sub(r"\s+", "", line) for line in lines if line.strip()]

    def rendered(self, postscript):
        with tempfile.NamedTemporaryFile(suffix=".ps", dir=self.board.root, delete=False) as f:
            f.write(postscript)
        result = subprocess.run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                                 "-sDEVICE=txtwrite", "-sOutputFile=-", f.name],
                                capture_output=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.decode(errors="replace").splitlines()

    def test_postscript_and_zpl_printers_get_their_language(self):
        self.press_for_page()
        postscript = self.page(1)
        self.assertTrue(postscript.startswith(b"%!PS\n"), postscript[:40])

        self.replug_as(TEXT_PRINTER)
        self.press_for_page()
        text = self.page(2)
        self.assertTrue(text.endswith(b"\f"))
        text_lines = text[:-1].decode().split("\r\n")
        # The same page but for the Bonjour name, which follows the printer's model.
        postscript_lines = self.squeezed(self.rendered(postscript))
        self.assertIn("Bonjourname:PS@PS-5E1001", postscript_lines)
        self.assertEqual(postscript_lines,
                         [line.replace("Bonjourname:Text@", "Bonjourname:PS@")
                          for line in self.squeezed(text_lines)])

        # A ZPL label printer: the narrow layout, one contact line, no Bonjour section.
        self.replug_as(ZPL_PRINTER)
        self.press_for_page()
        label = self.page(3).decode()
        self.assertTrue(label.startswith("^XA\r\n"), label[:40])
        self.assertTrue(label.endswith("^PQ1,0,1,Y\r\n^XZ\r\n"), label[-40:])
        fields = re.findall(r"\^FD(.*?)\^FS", label, re.S)
        self.assertEqual(fields[1], "", "one contact line, then an empty line")
        self.assertEqual(fields[2], f"Status Page {MODEL}")
        self.assertEqual(fields[3], "-" * 47)
        self.assertEqual(label_values(fields, NARROW_VALUE)["Serial number"], SERIAL)
        self.assertFalse([field for field in fields if "Bonjour" in field])
        self.assert_serving()


class SpModeTest(PageCase):
    settings = [("sp_mode", "PostScript")]
    printers = [("p1", ZPL_PRINTER)]

    def test_sp_mode_overrides_the_printers_language(self):
        self.press_for_page()
        self.assertTrue(self.page(1).startswith(b"%!PS\n"))


class TwoPortTest(PageCase):
    printers = [("a", TEXT_PRINTER), ("b", TEXT_PRINTER)]

    def unplug(self, name, index):
        """Unplugs the printer; returns once the daemon has seen it go."""
        before = self.port_off(index)
        self.printer.command(f"{name} unplug")
        wait_until(lambda: self.port_off(index) > before, 20, f"printer {name} gone")

    def test_the_page_goes_to_the_first_connected_printer(self):
        self.press_for_page("a")
        self.assertIn(b"Status Page", self.page(1, "a"))

        self.unplug("a", 0)
        self.press_for_page("b")
        self.assertIn(b"Status Page", self.page(1, "b"))

        # No printer at all: nothing is printed, and the next press prints once one is back.
        self.unplug("b", 1)
        mark = self.printer.mark()
        self.press()
        self.printer.command("a plug")
        self.printer.wait_log("get-port-status a", 30, mark)
        self.press_for_page("a")
        self.assertIn(b"Status Page", self.page(2, "a"))
        self.assertEqual((len(self.jobs("a")), len(self.jobs("b"))), (2, 1))
        self.assert_serving()


class ServicePageTest(UsbCase):
    def test_service_page_with_its_sections_and_the_listing(self):
        self.fixture.command("param passwd secret1")
        self.fixture.wait_for("param passwd 0")
        self.fixture.command("servicepage")
        self.fixture.wait_for("servicepage done", 30)
        self.printer.wait_log("job-end p1 1 ", 30)
        page = self.printer.capture(1)
        self.assertTrue(page.endswith(b"\f"))
        self.assertEqual(page.count(b"\f"), 1)
        self.assertEqual(page.count(b"\n"), page.count(b"\r\n"))
        text = page.decode()
        order = [text.index(part) for part in (
            "Phone:", f"Service Page {MODEL}", "General Status", "MII controller register",
            "# General Parameters", "# Logical Printer Parameters")]
        self.assertEqual(order, sorted(order))
        values = label_values(text.split("\r\n"), WIDE_VALUE)
        self.assertEqual(values["Print server model"], MODEL)
        self.assertEqual(values["Serial number"], SERIAL)
        self.assertIn("passwd = *****\r\n", text)
        self.assertNotIn("secret1", text)
        self.assertIn("lp1_crlf = off\r\n", text, "the logical printer's own settings")


class LabelServicePageTest(UsbCase):
    hw_project = 298

    def test_no_service_page_on_the_label_printer_hardware(self):
        self.fixture.command("servicepage")
        self.fixture.wait_for("servicepage done", 30)
        self.assertFalse([line for line in self.printer.lines() if line.startswith("job-start")])


if __name__ == "__main__":
    unittest.main()
