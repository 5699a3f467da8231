"""The agent's MIB content on the daemon itself: Host Resources, the Printer MIB, the PWG port
monitor MIB, the printer makers' groups and the device configuration MIB, read and set with
net-snmp's tools from the LAN namespace (numeric OIDs: Debian has no standard MIB files),
with the simulated printer on port 1, and found by CUPS's own SNMP backend."""
import os
import re
import subprocess
import unittest

from daemon import wait_until
from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import DEVICE_ID, SIMPRINTER, SimPrinter
from snmp_peer import NO_ANSWER_SECONDS, partition_records, raw_set, tool, values
from testnet import DEVICE_ADDRESS, TestNet, unique_name

HR_DEVICE = ".1.3.6.1.2.1.25.3.2.1"
HR_PRINTER = ".1.3.6.1.2.1.25.3.5.1"
PORT_TABLE = ".1.3.6.1.4.1.4417.2.2.2.1"
JOB_TABLE = ".1.3.6.1.4.1.4417.2.22"
COMMAND = ".1.3.6.1.4.1.4417.2.8.1.0"
CUPS_SNMP_BACKEND = "/usr/lib/cups/backend/snmp"
# Two status polls of the USB port (5 seconds each) and a little more.
STATUS_POLLS = 12

# Every group the agent serves from its own tables, as it starts.
GROUPS = [".1.3.6.1.2.1.1", ".1.3.6.1.2.1.10", ".1.3.6.1.2.1.11", ".1.3.6.1.2.1.25",
          ".1.3.6.1.2.1.43", ".1.3.6.1.4.1.11", ".1.3.6.1.4.1.916.1", ".1.3.6.1.4.1.916.2",
          ".1.3.6.1.4.1.916.4", ".1.3.6.1.4.1.916.6", ".1.3.6.1.4.1.2699.1.2.1",
          ".1.3.6.1.4.1.4417.2", ".1.3.6.1.4.1.5163.43"]


def number(text):
    return int(re.search(r"-?\d+", text.split(":", 1)[1]).group(0))


def use_usb_ports(board, count):
    """The board's product description with count USB printer ports."""
    path = board.path("/proc/product_params")
    with open(path) as f:
        text = f.read()
    for key, value in (("printer_ports", count), ("usb_ports_phy", count),
                       ("device_types", "U" * count)):
        text = re.sub(rf"(?m)^{key}=.*$", f"{key}={value}", text)
    with open(path, "w") as f:
        f.write(text)


class Device:
    """printsrvd with a static address in a test network of its own, the simulated printer on
    port 1 of a board with ports USB ports."""

    def __init__(self, ports=2, settings=(), device_id=DEVICE_ID):
        self.board = board_with(STATIC_IPV4 + list(settings))
        self.printer = self.net = self.daemon = None
        try:
            if ports > 1:
                use_usb_ports(self.board, ports)
            self.printer = SimPrinter(self.board, "--device-id", device_id)
            self.net = TestNet(unique_name("psm"))
            self.net.up()
            self.daemon = start_daemon(self.net, self.board)
            self.printer.wait_log("get-port-status p1", 40)
            # The agent opens a moment after the printer's port: a request before that is
            # lost, so each try waits a second for its answer, not a loaded machine's 30.
            wait_until(lambda: "Timeticks" in self.tool("snmpget", ".1.3.6.1.2.1.1.3.0",
                                                        timeout=1)[1], 30, "the agent")
        except BaseException:
            self.remove()
            raise

    def remove(self):
        for part in (self.daemon, self.printer):
            if part:
                part.stop()
        if self.net:
            self.net.down()
        self.board.remove()

    def tool(self, name, *arguments, **options):
        return tool(self.net, name, *arguments, **options)

    def records(self):
        with open(self.board.path("/etc/params.dat"), "rb") as f:
            return partition_records(f.read())

    def reports(self, command, status_word):
        """Gives the printer a condition; returns once the daemon's status poll has seen it
        (within two polls)."""
        self.printer.command(command)
        error = PORT_TABLE + ".2.1"
        wait_until(lambda: f"INTEGER: {status_word}" in self.tool("snmpget", error)[1],
                   STATUS_POLLS, f"status word {status_word}")


class DeviceCase(unittest.TestCase):
    """One device for the tests of a class."""

    ports = 2
    settings = []
    device_id = DEVICE_ID

    @classmethod
    def setUpClass(cls):
        if not SIMPRINTER:
            raise unittest.SkipTest("SIMPRINTER names the simulated printer")
        cls.device = Device(cls.ports, cls.settings, cls.device_id)
        cls.addClassCleanup(cls.device.remove)

    def get(self, *names, community="public"):
        code, output = self.device.tool("snmpget", "-Ox", *names, community=community)
        self.assertEqual(code, 0, output)
        return values(output)

    def walk(self, start):
        code, output = self.device.tool("snmpwalk", start, retries=1)
        self.assertEqual(code, 0, output)
        self.assertNotIn("not increasing", output)
        self.assertNotIn("Error", output)
        return values(output)

    def cups_backend_finds(self):
        """The "network ..." lines of CUPS's SNMP backend asked about the device."""
        if not os.path.exists(CUPS_SNMP_BACKEND):
            self.skipTest("the cups package brings the SNMP backend")
        result = self.device.net.lan_run([CUPS_SNMP_BACKEND, DEVICE_ADDRESS], capture_output=True,
                                         text=True, timeout=60,
                                         env=dict(os.environ, CUPS_SERVERROOT="/nonexistent"))
        lines = [line for line in result.stdout.splitlines() if line.startswith("network ")]
        self.assertTrue(lines, result.stdout + result.stderr)
        return lines

    def assert_walks_end_cleanly(self):
        everything = self.walk(".1")
        self.assertEqual(len(everything), len(set(everything)))
        for group in GROUPS:
            self.assertEqual(list(self.walk(group)),
                             [name for name in everything if name.startswith(group + ".")], group)
        return everything


class TwoPortDeviceTest(DeviceCase):
    settings = [("sys_location", "Lobby, 2nd floor")]

    def test_walks_end_cleanly_and_show_the_printer(self):
        found = self.assert_walks_end_cleanly()
        self.assertEqual([name for name in found if name.startswith(HR_DEVICE + ".1.")],
                         [HR_DEVICE + ".1.1", HR_DEVICE + ".1.2"])
        self.assertEqual(found[HR_DEVICE + ".3.1"], 'STRING: "Simulated USB Printer"')
        self.assertEqual(found[HR_DEVICE + ".4.1"], "OID: .0.0")
        self.assertEqual(found[PORT_TABLE + ".15.1"], 'STRING: "USB Printer"')
        self.assertEqual(found[PORT_TABLE + ".16.1"], 'STRING: "Simulated"')
        self.assertEqual(found[PORT_TABLE + ".24.1"], f'STRING: "{DEVICE_ID}"')
        self.assertEqual(found[".1.3.6.1.4.1.2699.1.2.1.3.1.1.6.1.1"], "INTEGER: 9100")
        self.assertEqual(found[".1.3.6.1.4.1.2699.1.2.1.3.1.1.6.2.1"], "INTEGER: 9101")
        # Without a PJL parser the printer tells no page count.
        self.assertEqual(found[".1.3.6.1.2.1.43.10.2.1.4.1.1"], "Counter32: 0")
        self.assertEqual(found[".1.3.6.1.2.1.43.10.2.1.3.1.1"], "INTEGER: 7")
        # Without hp_jetadmin only the 17 objects of 1.3.6.1.4.1.11.2.4.1 are HP's.
        hp = [name for name in found if name.startswith(".1.3.6.1.4.1.11.")]
        self.assertEqual(len(hp), 17)
        self.assertTrue(all(name.startswith(".1.3.6.1.4.1.11.2.4.1.") for name in hp))

    def test_cups_snmp_backend_finds_the_printer(self):
        self.assertEqual(self.cups_backend_finds(),
                         [f'network socket://{DEVICE_ADDRESS} "Simulated USB Printer" '
                          f'"Simulated USB Printer" "{DEVICE_ID}" "Lobby, 2nd floor"'])

    def test_printer_conditions_show_in_host_resources(self):
        status = [HR_PRINTER + ".2.1", HR_DEVICE + ".5.1", HR_PRINTER + ".1.1", PORT_TABLE + ".2.1"]
        cases = [  # simulator command, error state, device, printer, status word
            ("paper-out on", "40", 5, 1, 0x0002),
            ("offline on", "42", 5, 1, 0x0202),
            ("paper-out off", "02", 5, 1, 0x0200),
            ("offline off", "00", 2, 3, 0x0000),
        ]
        for command, error_state, device, printer, word in cases:
            self.device.printer.command(command)
            expected = [f"Hex-STRING: {error_state} ", f"INTEGER: {device}",
                        f"INTEGER: {printer}", f"INTEGER: {word}"]
            found = []

            def shown():
                answer = self.get(*status)
                found[:] = [answer[name] for name in status]
                return found == expected
            # The USB port polls its printer's status every 5 seconds.
            try:
                wait_until(shown, STATUS_POLLS, command)
            except AssertionError:
                self.assertEqual(found, expected, command)

    def test_jobs_show_in_the_job_table(self):
        # Earlier tests may have left jobs (CUPS's backend probes the raw port).
        jobs_before = number(self.get(JOB_TABLE + ".1.0")[JOB_TABLE + ".1.0"])
        printed_before = sum(line.startswith("job-end p1 ") for line in self.device.printer.lines())
        job = os.path.join(self.device.board.root, "report.txt")
        with open(job, "w") as f:
            f.write("quarterly report\n")
        result = self.device.net.lan_run(["rlpr", f"-H{DEVICE_ADDRESS}", "-Plp1", job],
                                         capture_output=True, text=True, timeout=60)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.device.printer.wait_log(f"job-end p1 {printed_before + 1} ", 30)
        # While the printer holds the raw job back, the printer is printing.
        self.device.printer.command("hold on")
        sender = self.device.net.lan_popen(["nc", "-N", DEVICE_ADDRESS, "9100"],
                                           stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
        sender.stdin.write(b"x" * 200000)
        sender.stdin.close()
        wait_until(lambda: number(self.get(HR_PRINTER + ".1.1")[HR_PRINTER + ".1.1"]) == 4, 30,
                   "the printer to print")
        found = self.get(HR_PRINTER + ".2.1", HR_DEVICE + ".5.1")
        self.assertEqual(found[HR_PRINTER + ".2.1"], "Hex-STRING: 00 ")
        self.assertEqual(number(found[HR_DEVICE + ".5.1"]), 2)
        self.device.printer.command("hold off")
        self.assertEqual(sender.wait(60), 0)
        self.device.printer.wait_log(f"job-end p1 {printed_before + 2} ", 30)
        wait_until(lambda: number(self.get(HR_PRINTER + ".1.1")[HR_PRINTER + ".1.1"]) == 3, 30,
                   "the printer to be idle")

        found = self.walk(JOB_TABLE)
        self.assertEqual(found[JOB_TABLE + ".1.0"], f"INTEGER: {jobs_before + 2}", found)
        column = {c: [found[f"{JOB_TABLE}.2.1.{c}.{n}"] for n in (1, 2)] for c in range(1, 12)}
        # The newest job first: the raw job, then the LPD job.
        self.assertEqual(column[4], ['""', f'STRING: "{job}"'])
        self.assertEqual(column[5][0], f'STRING: "anonymous@192.0.2.1"')
        self.assertRegex(column[5][1], r'STRING: "root@\S+"')
        self.assertEqual(column[6], ["INTEGER: 200000", "INTEGER: 17"])
        self.assertEqual(column[2], ["INTEGER: 9", "INTEGER: 9"])  # completed
        self.assertEqual(column[3], ["INTEGER: 1", "INTEGER: 2"])  # raw port, LPD
        # Past the last job nothing answers: a walk passes on, a Get finds no such name.
        code, output = self.device.tool("snmpget", f"{JOB_TABLE}.2.1.1.{jobs_before + 3}")
        self.assertIn("noSuchName", output)


class OnePortDeviceTest(DeviceCase):
    ports = 1

    def test_the_one_printer_has_its_rows_and_no_other(self):
        found = self.assert_walks_end_cleanly()
        host_resources = [name for name in found if name.startswith(".1.3.6.1.2.1.25.")]
        self.assertIn(".1.3.6.1.2.1.25.2.2.0", host_resources)
        self.assertEqual({name.rsplit(".", 1)[1] for name in host_resources[1:]}, {"1"},
                         host_resources)
        for column in range(1, 7):
            self.assertIn(f"{HR_DEVICE}.{column}.1", host_resources)
        self.assertEqual(found[HR_DEVICE + ".2.1"], "OID: .1.3.6.1.2.1.25.3.1.5")
        self.assertEqual(found[HR_DEVICE + ".3.1"], 'STRING: "Simulated USB Printer"')
        self.assertIn(HR_PRINTER + ".1.1", host_resources)
        self.assertEqual([name for name in found if name.startswith(PORT_TABLE + ".15.")],
                         [PORT_TABLE + ".15.1"])
        for name in (PORT_TABLE + ".15.2", HR_DEVICE + ".3.2"):
            code, output = self.device.tool("snmpget", name)
            self.assertIn("noSuchName", output, name)

    def test_cups_snmp_backend_finds_the_printer(self):
        self.assertEqual(self.cups_backend_finds(),
                         [f'network socket://{DEVICE_ADDRESS} "Simulated USB Printer" '
                          f'"Simulated USB Printer" "{DEVICE_ID}" ""'])


class HpJetadminTest(DeviceCase):
    settings = [("hp_jetadmin", "on")]

    def test_hp_groups_answer(self):
        found = self.assert_walks_end_cleanly()
        self.assertRegex(found[".1.3.6.1.2.1.1.1.0"],
                         r',HP ETHERNET MULTI-ENVIRONMENT,JETDIRECT EX,J"$')
        self.assertEqual(found[".1.3.6.1.2.1.1.2.0"], "OID: .1.3.6.1.4.1.11.2.3.9.1")
        self.assertEqual(found[".1.3.6.1.4.1.11.2.15.1.1.0"], 'STRING: "NOT_SET"')
        self.assertFalse([name for name in found if name.startswith(".1.3.6.1.4.1.11.2.13.")])
        code, output = self.device.tool("snmpgetnext", ".1.3.6.1.4.1.11.2.13")
        self.assertIn('.1.3.6.1.4.1.11.2.15.1.1.0 = STRING: "NOT_SET"', output)
        # A memory cell holds what is written until the device restarts.
        cell = ".1.3.6.1.4.1.11.2.3.9.1.1.10.0"
        code, output = self.device.tool("snmpset", cell, "i", "5")
        self.assertEqual(code, 0, output)
        self.assertIn("INTEGER: 5", output)


class EpsonPrinterTest(DeviceCase):
    ports = 1
    device_id = "MFG:EPSON;MDL:Stylus C42;CMD:ESCPL2,BDC;CLS:PRINTER;"

    def test_alert_of_an_epson_printer(self):
        self.device.reports("paper-out on", 2)
        alert = ".1.3.6.1.2.1.43.18.1.1"
        code, output = self.device.tool("snmpget", alert + ".7.1.1", alert + ".8.1.1")
        self.assertIn(f"{alert}.7.1.1 = INTEGER: 808", output)
        self.assertIn(f'{alert}.8.1.1 = STRING: "Paper empty"', output)
        # The EPSON groups are on; without the printer's own answers their rows pass by.
        found = self.assert_walks_end_cleanly()
        self.assertEqual(found[".1.3.6.1.4.1.1248.1.1.1.0"], "INTEGER: 3")


class SetTest(unittest.TestCase):
    def setUp(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        self.device = Device(2, [("sys_location", "Lobby")])
        self.addCleanup(self.device.remove)

    def set(self, *arguments, community="public", **options):
        return self.device.tool("snmpset", *arguments, community=community, **options)

    def test_sets_reach_the_stored_partition(self):
        stored = self.device.records
        cases = [  # OID, type, value, the record stored, the echo
            (".1.3.6.1.4.1.4417.2.1.20.0", "s", "Call 2211", ("info_txt", "Call 2211"),
             'STRING: "Call 2211"'),
            (".1.3.6.1.4.1.4417.2.3.2.1.5.2", "i", "9200", ("lp2_tcp_port", "9200"),
             "INTEGER: 9200"),
            (".1.3.6.1.4.1.4417.2.3.2.1.6.1", "i", "1", ("lp1_crlf", "on"), "INTEGER: 1"),
            (".1.3.6.1.4.1.4417.2.3.2.1.10.1", "i", "1", ("lp1_mode", "PostScript"),
             "INTEGER: 1"),
        ]
        for name, kind, value, record, echo in cases:
            code, output = self.set(name, kind, value)
            self.assertEqual(code, 0, output)
            self.assertIn(echo, output, name)
            self.assertEqual(stored()[-1], record, name)
        # The address through the 916 group, with how it was set.
        code, output = self.set(".1.3.6.1.4.1.916.6.3.1.4.1.0", "a", "192.0.2.33")
        self.assertEqual(code, 0, output)
        self.assertEqual(stored()[-2:], [("ip_addr", "192.000.002.033"), ("ip_set_by", "1")])
        code, output = self.device.tool("snmpget", ".1.3.6.1.4.1.916.1.10.0")
        self.assertIn("INTEGER: 2", output)  # the configuration has changed

        # Sets that store nothing answer an error at their own index.
        before = stored()
        same_location = (".1.3.6.1.2.1.1.6.0", "s", "Lobby")
        errors = [  # varbinds, error, index
            ([(".1.3.6.1.4.1.4417.2.1.20.0", "i", "5")], "badValue", 1),
            ([same_location, (".1.3.6.1.4.1.4417.2.1.20.0", "s", "x" * 65)], "badValue", 2),
            ([same_location, (".1.3.6.1.4.1.4417.2.1.36.0", "i", "5000")], "badValue", 2),
            ([(".1.3.6.1.4.1.4417.2.1.4.0", "i", "1")], "notWritable|readOnly", 1),
            ([(".1.3.6.1.4.1.4417.2.5.1.0", "s", "novell")], "badValue", 1),
            ([(".1.3.6.1.4.1.4417.2.3.2.1.10.1", "i", "3")], "badValue", 1),
            ([(".1.3.6.1.4.1.4417.2.42.11.1.6.2", "i", "3")], "badValue", 1),
            ([(".1.3.6.1.4.1.4417.2.3.2.1.5.1", "i", "70000")], "badValue", 1),
        ]
        for varbinds, error, index in errors:
            arguments = [part for varbind in varbinds for part in varbind]
            code, output = self.set(*arguments)
            self.assertNotEqual(code, 0, output)
            self.assertRegex(output, error, varbinds)
            self.assertRegex(output, rf"Failed object: {re.escape(varbinds[index - 1][0])}\b",
                             varbinds)
        address = ".1.3.6.1.4.1.4417.2.4.1.0"
        self.assertEqual(raw_set(self.device.net, [(address, 0x40, b"\xc0\x00\x02\x0a\x01")]),
                         (3, 1))
        self.assertEqual(raw_set(self.device.net, [(address, 0x40, b"\xc0\x00\x02")]), (3, 1))
        # The 916 rows without a key of their own answer and change nothing.
        code, output = self.set(".1.3.6.1.4.1.916.6.3.1.4.17.0", "i", "9200")
        self.assertEqual(code, 0, output)
        self.assertIn("INTEGER: 9100", output)
        self.assertEqual(stored(), before)
        code, output = self.device.tool("snmpget", ".1.3.6.1.2.1.1.6.0")
        self.assertIn('STRING: "Lobby"', output)

        # The password: masked, and from then on the only community that sets.
        password = ".1.3.6.1.4.1.4417.2.1.18.0"
        code, output = self.set(password, "s", "geheim")
        self.assertEqual(code, 0, output)
        self.assertIn('STRING: "*****"', output)
        self.assertEqual(stored()[-1], ("passwd", "geheim"))
        code, output = self.set(".1.3.6.1.4.1.4417.2.1.21.0", "s", "x", community="public",
                                timeout=NO_ANSWER_SECONDS)
        self.assertIn("Timeout", output)
        code, output = self.set(".1.3.6.1.4.1.4417.2.1.21.0", "s", "http://help",
                                community="geheim")
        self.assertEqual(code, 0, output)
        self.assertEqual(stored()[-1], ("info_url", "http://help"))

    def test_command_variable(self):
        # A status page of a third port the device does not have is refused.
        code, output = self.set(COMMAND, "i", "13")
        self.assertEqual(code, 0, output)
        self.assertIn("INTEGER: 255", output)
        code, output = self.device.tool("snmpget", COMMAND)
        self.assertIn("INTEGER: 255", output)
        # A restart after the response.
        code, output = self.set(COMMAND, "i", "10")
        self.assertEqual(code, 0, output)
        self.assertIn("INTEGER: 254", output)
        self.assertEqual(self.device.daemon.wait(30), 1)


if __name__ == "__main__":
    unittest.main()
