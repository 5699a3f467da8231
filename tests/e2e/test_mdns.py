"""The mDNS/DNS-SD responder with a simulated USB printer, against python3-zeroconf (a
Bonjour browser without a daemon) and hand-built queries from the LAN: the five services
and their TXT records by the printer's device ID, legacy unicast queries, known answers,
messages it must drop, and the goodbye at a stop."""
import json
import os
import signal
import subprocess
import time
import unittest

from daemon import wait_until
from mdns_peer import Peer, host, instance, message, service_type
from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import SIMPRINTER, SimPrinter
from testnet import DEVICE_ADDRESS, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
BROWSE = os.path.join(HERE, "mdns_browse.py")

HOST = "PS-5E1001"
INSTANCE = f"Laser 9@{HOST}"
NOTE = "Second floor"

PS_AND_PDF = "MFG:Acme;MDL:Laser 9;CMD:PCL,POSTSCRIPT,PDF;CLS:PRINTER;"
PDF_ONLY = "MFG:Acme;MDL:Laser 9;CMD:PCLm,PDF;CLS:PRINTER;"
NEITHER = "MFG:Acme;MDL:Laser 9;CMD:ESC/P;CLS:PRINTER;"

SERVICES = {  # type: (port, priority, rp)
    "_printer": (515, 10, "rp=lp1"),
    "_pdl-datastream": (9100, 20, None),
    "_ipp": (631, 30, "rp=ipp/lp1"),
    "_ipps": (443, 40, "rp=ipp/lp1"),
}


def expected_txt(service, pdl):
    port, priority, rp = SERVICES[service]
    strings = ["txtvers=1", "qtotal=1", pdl]
    if rp:
        strings.append(rp)
    return strings + ["ty=Acme Laser 9", "product=(Laser 9)", "usb_MFG=Acme", "usb_MDL=Laser 9",
                      f"priority={priority}", f"adminurl=http://{HOST}.local.", f"note={NOTE}",
                      "Transparent=T", "Binary=T"]


PDL_PS = ("pdl=application/postscript,application/vnd.hp-PCL,application/vnd.hp-PCLXL,"
          "application/pdf")


class MdnsTest(unittest.TestCase):
    def setUp(self):
        if not SIMPRINTER:
            self.skipTest("SIMPRINTER names the simulated printer")
        self.board = board_with(STATIC_IPV4 + [("sys_descr", NOTE)])
        self.addCleanup(self.board.remove)
        self.printer = SimPrinter(self.board, "--device-id", PS_AND_PDF)
        self.addCleanup(self.printer.stop)
        self.net = TestNet(unique_name("psm"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.peer = Peer(self.net)
        self.addCleanup(self.peer.stop)
        self.daemon = start_daemon(self.net, self.board)
        self.addCleanup(self.daemon.stop)
        self.printer.wait_log("get-port-status p1", 40)
        wait_until(self.announced, 20, "the announcement")

    def announced(self):
        return any(parsed and parsed["flags"] & 0x8000 and
                   any(r["type"] == "SRV" and r["name"].startswith(INSTANCE)
                       for r in parsed["records"])
                   for _, parsed in self.peer.heard())

    def legacy(self, questions, answers=(), id=0x5A5A, wait=1.0, expect=0):
        return self.peer.ask(message(questions, answers, id=id), wait=wait, expect=expect)

    def browse(self, count):
        """What a browser finds once it has count instances (at most a minute)."""
        result = self.net.lan_run(["/usr/bin/python3", BROWSE, "60", str(count)],
                                  capture_output=True, text=True, timeout=180)
        self.assertEqual(result.returncode, 0, result.stderr)
        return [json.loads(line) for line in result.stdout.splitlines()]

    def test_browsers_see_the_five_services_with_their_txt_records(self):
        found = {entry["type"].split(".")[0]: entry
                 for entry in self.browse(len(SERVICES) + 1)}
        self.assertEqual(sorted(found), sorted(list(SERVICES) + ["_http"]))
        for service, entry in found.items():
            self.assertEqual(entry["name"], f"{INSTANCE}.{service}._tcp.local.")
            self.assertEqual(entry["addresses"], [DEVICE_ADDRESS])
            self.assertEqual(entry["server"], f"{HOST}.local.")
            if service == "_http":
                self.assertEqual(entry["port"], 80)
                self.assertEqual(entry["txt"], [""])
            else:
                self.assertEqual(entry["port"], SERVICES[service][0])
                self.assertEqual(entry["txt"], expected_txt(service, PDL_PS))

        # The pdl key follows the printer's command set.
        for device_id, pdl in [(PDF_ONLY, "pdl=application/pdf"), (NEITHER, "pdl=raw")]:
            mark = self.printer.mark()
            self.printer.command("unplug")
            self.printer.command(f"device-id {device_id}")
            self.printer.command("plug")
            self.printer.wait_log("get-device-id", 40, after=mark)

            def txt():
                replies = self.legacy([(instance(INSTANCE, "_ipp"), "TXT")], expect=1)
                records = [r for _, parsed in replies if parsed for r in parsed["records"]
                           if r["type"] == "TXT" and r["section"] == 1]
                return records[0]["data"] if records else None
            wait_until(lambda: txt() == expected_txt("_ipp", pdl), 30, f"the TXT with {pdl}")

    def test_legacy_queries_known_answers_and_what_is_dropped(self):
        # A legacy unicast query is answered straight back, with its id. (At once, without
        # a multicast answer's random delay; a busy machine may take longer than that delay,
        # so the time is not checked.)
        replies = self.legacy([(instance(INSTANCE, "_ipp"), "SRV")], id=0x1234, expect=1)
        self.assertEqual(len(replies), 1)
        reply, parsed = replies[0]
        self.assertEqual(reply["from"], DEVICE_ADDRESS)
        self.assertEqual(parsed["id"], 0x1234)
        answers = [r for r in parsed["records"] if r["section"] == 1]
        self.assertEqual([(r["type"], r["data"]) for r in answers], [("SRV", f"631 {HOST}.local")])
        self.assertEqual(answers[0]["class"], 1)  # no cache-flush bit in a legacy reply
        self.assertEqual([r["data"] for r in parsed["records"] if r["section"] == 3],
                         [DEVICE_ADDRESS])

        # A PTR question carrying the answer with more than half its TTL gets nothing,
        # neither straight back nor to the group; with less it is answered.
        known = (service_type("_ipp"), "PTR", 4000, encode(instance(INSTANCE, "_ipp")))
        self.peer.heard()
        self.assertEqual(self.legacy([(service_type("_ipp"), "PTR")], [known]), [])
        time.sleep(0.3)
        self.assertEqual(self.peer.heard(), [])
        stale = (service_type("_ipp"), "PTR", 3000, encode(instance(INSTANCE, "_ipp")))
        self.assertEqual(len(self.legacy([(service_type("_ipp"), "PTR")], [stale], expect=1)), 1)

        # Messages the responder drops: then the next good query is answered.
        good = message([(instance(INSTANCE, "_ipp"), "SRV")], id=7)
        many = message([(instance(INSTANCE, "_ipp"), "SRV")] * 101, id=7)
        header = bytes.fromhex("0007 0000 0001 0000 0000 0000")
        dropped = {
            "101 records": many,
            "cut in the name": good[:20],
            "cut in the class": good[:-1],
            "pointer loop": header + bytes.fromhex("c00c 0021 0001"),
            "pointer forward": header + bytes.fromhex("c020 0021 0001"),
            "label over 63": header + b"\x40" + b"a" * 64 + b"\0" + bytes.fromhex("0021 0001"),
        }
        for what, packet in dropped.items():
            self.peer.heard()
            self.assertEqual(self.peer.ask(packet, wait=0.3), [], what)
        time.sleep(0.3)
        self.assertEqual(self.peer.heard(), [])
        self.assertEqual(len(self.peer.ask(good, expect=1)), 1)

    def test_a_stop_says_goodbye(self):
        watcher = self.net.lan_popen(["/usr/bin/python3", BROWSE, "--watch", "40"],
                                     stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (watcher.kill(), watcher.wait(), watcher.stdout.close()))
        events = []

        def seen(kind, count):
            while sum(e["event"] == kind for e in events) < count:
                line = watcher.stdout.readline()
                self.assertTrue(line, f"{kind} {count}: {events}")
                events.append(json.loads(line))
            return True
        seen("added", 5)
        self.daemon.signal(signal.SIGINT)
        self.assertEqual(self.daemon.wait(30), 1)
        stopped = time.time()
        seen("removed", 5)
        removed = [e for e in events if e["event"] == "removed"]
        self.assertEqual(sorted(e["type"].split(".")[0] for e in removed),
                         sorted(list(SERVICES) + ["_http"]))
        # Removed by the goodbye, not by the records' time to live running out (minutes).
        self.assertLess(max(e["at"] for e in removed) - stopped, 30)


def encode(labels):
    from mdns_peer import encode_name
    return encode_name(labels)


if __name__ == "__main__":
    unittest.main()
