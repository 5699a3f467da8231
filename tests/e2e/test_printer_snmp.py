"""The printer's own SNMP end to end: the agent asks an HP printer on the standard 1284.4
engine by its short object addresses, walks a LUVO printer's objects, and bridges a label
printer's requests and traps (snmptrapd and aiosmtpd in the LAN namespace)."""
import re
import time
import unittest

from daemon import wait_until
from dot4_support import HP_DOT4, QAMP
from line_port_support import LinePortCase
from mail_peers import SmtpServer
from netup_support import STATIC_IPV4, board_with, records_of, start_daemon
from print_support import PrintCase
from simprinter import SIMPRINTER, SimPrinter
from snmp_peer import ber, oid_content, tool, values
from testnet import DEVICE_ADDRESS, LAN_ADDRESS, TestNet, unique_name
from trap_receiver import TrapReceiver

MARKER_LIFE_COUNT = ".1.3.6.1.2.1.43.10.2.1.4.1.1"
MEMORY_SIZE = ".1.3.6.1.2.1.25.2.2.0"
PRINTER_MIB = ".1.3.6.1.2.1.43"
ALERT_TABLE = "1.3.6.1.4.1.4417.4.1.1.1"
DEVICE_ADDRESS_OBJECT = "1.3.6.1.4.1.4417.3.4.1.0"


def oid_key(oid):
    return [int(arc) for arc in oid.strip(".").split(".")]


def printer_trap(specific, columns, entry=5):
    """A label printer's bare Trap-PDU with the alert entry's columns as varbinds."""
    bindings = b""
    for column in columns:
        value = ber(0x04, b"Label error") if column in (4, 6) else ber(0x02, bytes([1]))
        bindings += ber(0x30, ber(0x06, oid_content(f"{ALERT_TABLE}.{column}.{entry}")) + value)
    return ber(0xA4, ber(0x06, oid_content("1.3.6.1.4.1.4417.4")) + ber(0x05, b"") +
               ber(0x02, bytes([6])) + ber(0x02, bytes([specific])) + ber(0x05, b"") +
               ber(0x30, bindings))


class HpPrinterSnmpTest(PrintCase):
    settings = [("pp1_pjl", "on")]
    printer_arguments = HP_DOT4
    attached_event = "pjl answer INQUIRE KTONERCAPACITY"

    def get(self, oid):
        return tool(self.net, "snmpget", oid)

    def test_short_addresses_walk_and_stall(self):
        # The compact format has no Counter type: the printer's counter is an INTEGER.
        code, text = self.get(MARKER_LIFE_COUNT)
        self.assertEqual(code, 0, text)
        self.assertIn("INTEGER: 4711", text)
        self.printer.wait_log("snmp compact get p1 2.10.2.1.4.1.1", 5)
        code, text = self.get(MEMORY_SIZE)
        self.assertIn("INTEGER: 65536", text)
        self.printer.wait_log("snmp compact get p1 3.2.2", 5)

        code, text = tool(self.net, "snmpwalk", PRINTER_MIB)
        oids = list(values(text))
        self.assertIn(MARKER_LIFE_COUNT, oids, text)
        self.assertEqual(oids, sorted(oids, key=oid_key), text)
        self.assertEqual(len(oids), len(set(oids)))

        self.printer.command("dot4 snmp-stall on")
        code, text = self.get(MARKER_LIFE_COUNT)
        self.assertRegex(text, r"noSuchName|genErr|\(genError\)|There is no such", text)
        self.printer.command("dot4 snmp-stall off")
        code, text = self.get(MARKER_LIFE_COUNT)
        self.assertIn("INTEGER: 4711", text)


class LuvoSnmpTest(LinePortCase):
    ports = "R"

    def test_device_id_and_walk_come_from_the_printers_agent(self):
        wait_until(lambda: "LUVO Simulated" in tool(self.net, "snmpget",
                                                     ".1.3.6.1.4.1.4417.2.2.2.1.15.1")[1],
                   30, "the model from the printer's device ID")
        code, text = tool(self.net, "snmpwalk", ".1.3.6.1.4.1.40931")
        oids = list(values(text))
        self.assertEqual(oids, [".1.3.6.1.4.1.40931.1.1.0", ".1.3.6.1.4.1.40931.2.1.0",
                                ".1.3.6.1.4.1.40931.3.2.1.1"], text)
        self.assertIn("MDL:LUVO Simulated", text)


RECIPIENT = "labels@lab.example"


class LabelPrinterBridgeTest(unittest.TestCase):
    """Project 298 with the simulated BRAVILL QAMP printer on its USB port."""

    def setUp(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        settings = STATIC_IPV4 + [
            ("pp1_panel", "on"),
            ("nf_trap_ip1", LAN_ADDRESS), ("nf_trap_com1", "bridged"), ("nf_trap_pr1", "on"),
            ("nf_trap_ip2", LAN_ADDRESS), ("nf_trap_com2", "second"), ("nf_trap_pr2", "on"),
            ("nf1_trap_list1", "5"), ("nf1_mail_list1", "2"),
            ("nf_smtp_srv", LAN_ADDRESS), ("nf_smtp_sndr", "printer@lab.example"),
            ("nf_mail_pr1", "on"), ("nf_mail_addr1", RECIPIENT),
            ("nf1_mAccPCnt1", "on"), ("nf1_mAccPCntIdx1", "0"), ("nf1_mAccPCntCnt1", "100")]
        self.board = board_with(settings, 298)
        self.addCleanup(self.board.remove)
        self.printer = SimPrinter(self.board, *QAMP)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("psb"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.smtp = SmtpServer(self.net, 25)
        self.addCleanup(self.smtp.stop)
        self.traps = TrapReceiver(self.net)
        self.addCleanup(self.traps.stop)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(lambda: self.daemon.stop())
        # The trap bridge has mirrored the tables once it told the printer about entry 6,
        # and takes the printer's traps once it has opened their channel (after the tables).
        self.printer.wait_log(f"snmp set p1 {ALERT_TABLE}.3.6 = ", 60)
        wait_until(lambda: [line for line in self.printer.lines()
                            if line.startswith("dot4 host OpenChannel p1 ") and
                            line.endswith(" QAMP-TRAP-P2H")], 60, "the trap channel")

    def enterprise_traps(self):
        return [t for t in self.traps.traps() if t["generic"] == 6]

    def answer(self, mark):
        return self.printer.wait_log("snmp answer p1 ", 20, after=mark)

    def test_requests_traps_and_mails(self):
        lines = self.printer.lines()
        reports = {int(m.group(1)): m.group(2) for m in
                   (re.match(rf"snmp set p1 {ALERT_TABLE}\.3\.(\d+) = (\d+)", line)
                    for line in lines) if m}
        self.assertEqual(reports, {1: "0", 2: "1", 3: "0", 4: "0", 5: "1", 6: "0"})

        # The printer's panel asks for the device's address, and sets it.
        mark = self.printer.mark()
        self.printer.command(f"dot4 snmp-request get {DEVICE_ADDRESS_OBJECT}")
        self.assertIn(f"status=0 index=0 {DEVICE_ADDRESS_OBJECT} = {DEVICE_ADDRESS}",
                      self.answer(mark))
        mark = self.printer.mark()
        self.printer.command("dot4 snmp-request get 1.3.6.1.2.1.1.5.0")
        self.assertIn("status=2 index=1", self.answer(mark))

        # Listed entry 5: one forwarded trap at destination 1 only, the varbinds unchanged.
        self.printer.command("dot4 alert 5 on")
        wait_until(lambda: self.enterprise_traps(), 20, "the forwarded trap")
        time.sleep(2)
        traps = self.enterprise_traps()
        self.assertEqual([(t["community"], t["specific"]) for t in traps], [("bridged", 3)])
        self.assertIn(f".{ALERT_TABLE}.4.5 = STRING: \"Label error\"", traps[0]["varbinds"])
        self.assertIn(f".{ALERT_TABLE}.2.5 = INTEGER: 1", traps[0]["varbinds"])

        # Entry 2 is in the mail list: a status mail.
        self.printer.command("dot4 alert 2 on")
        mail = self.smtp.wait_for_mails(1, 60)[0]
        self.assertEqual(mail["To"], RECIPIENT)
        self.assertTrue(mail["Subject"].endswith(": Cover open"), mail["Subject"])
        self.assertIn("(X) Cover open", mail.get_body().get_content())

        # Specific 5, a trap without its name column and a truncated one: nothing, and the
        # agent keeps answering.
        whole = printer_trap(3, (1, 2, 4, 6))
        for message in (printer_trap(5, (1, 2, 4, 6)), printer_trap(3, (1, 2, 6)),
                        whole[:len(whole) - 5]):
            self.printer.command(f"dot4 raw QAMP-TRAP-P2H {message.hex()}")
        time.sleep(3)
        self.assertEqual(len(self.enterprise_traps()), 1)
        self.assertEqual(tool(self.net, "snmpget", ".1.3.6.1.2.1.1.3.0")[0], 0)

        # A counter grown by the set pages sends one mail; by less, none.
        self.printer.command("dot4 counter 0 1100")
        mails = self.smtp.wait_for_mails(2, 60)
        self.assertIn("Printed labels: 1100 labels", mails[1]["Subject"])
        self.printer.command("dot4 counter 0 1150")
        time.sleep(4)
        self.assertEqual(len(self.smtp.mails()), 2)

        # The trap page offers the printer's own alert entries as boxes (entry 5 is listed);
        # two checked are stored as their codes, each followed by a comma.
        boxes = {int(code): (name, bool(checked)) for checked, code, name in re.findall(
            r'name="nf1_trap_list1" (checked)? *value=(\d+)>([^<]*?) <BR>',
            self.web("config/snmp_en.html"))}
        self.assertEqual(boxes[2], ("Cover open", False))
        self.assertEqual(boxes[5], ("Label error", True))
        self.web("cgibin/configure_en?nf1_trap_list_begin=on&nf1_trap_list1=2&nf1_trap_list1=6"
                 "&nf1_trap_list_end=on&page=76&S_K_P=on")
        self.assertEqual(records_of(self.board).get("nf1_trap_list1"), "2,6,")

        # From the LAN: the printer's counter, and the agent's row for what it lacks.
        code, text = tool(self.net, "snmpget", MARKER_LIFE_COUNT)
        self.assertIn("Counter32: 4711", text)
        mark = self.printer.mark()
        code, text = tool(self.net, "snmpget", ".1.3.6.1.2.1.25.2.3.1.1.1")
        self.assertEqual(code, 0, text)
        self.printer.wait_log("snmp get p1 1.3.6.1.2.1.25.2.3.1.1.1", 5, after=mark)

        # The printer's panel sets the device's address.
        mark = self.printer.mark()
        self.printer.command(f"dot4 snmp-request set {DEVICE_ADDRESS_OBJECT} a 192.0.2.11")
        self.assertIn("status=0", self.answer(mark))
        wait_until(lambda: records_of(self.board).get("ip_set_by") == "5", 10, "ip_set_by 5")
        self.assertEqual(records_of(self.board).get("ip_addr"), "192.000.002.011")

    def web(self, path):
        result = self.net.lan_run(["curl", "-sS", "-m", "20", f"http://{DEVICE_ADDRESS}/{path}"],
                                  capture_output=True, timeout=30)
        return result.stdout.decode(errors="replace")

    def test_port_page_shows_the_printers_alerts(self):
        """The printer port page shows the label printer's alerts that stand: one the printer
        reports by trap (5, an error: red) from the bridge's table, one it does not report (3)
        as the printer answers when asked; "OK" when none stands."""
        def status_cell():
            page = self.web("status/pport_en.html")
            match = re.search(r"<TR><TD VALIGN=TOP>Printer port<TD VALIGN=TOP>(.*?)\n?<TR", page,
                              re.S)
            return match.group(1) if match else page

        self.assertEqual(status_cell(), "OK<br>")
        self.printer.command("dot4 alert 5 on")
        self.printer.command("dot4 alert 3 on")
        expected = 'Ribbon out<br><font color="red"> Label error </font><br>'
        wait_until(lambda: status_cell() == expected, 30, "both alerts on the page")
        self.printer.command("dot4 alert 5 off")
        self.printer.command("dot4 alert 3 off")
        wait_until(lambda: status_cell() == "OK<br>", 30, "no alert on the page")


if __name__ == "__main__":
    unittest.main()
