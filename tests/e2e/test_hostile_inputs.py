"""What a hostile client brings, end to end against the daemon on the simulated board: a line
break in a setting (curl, a hand-built SNMP Set, an FTP parameter file), silent connections
that would hold a service's every place (FTP, ThinPrint, LPD), floods of small datagrams
whose answers would go to a forged address (Zebra, SLP, mDNS legacy unicast), and the
small mends: a failed AUTH TLS handshake, a process's links in /proc, control characters in
a job's name, Validate-Job with fidelity (ipptool), a ThinPrint block of two zlib streams."""
import json
import os
import re
import zlib

import thinprint_host as host
from daemon import wait_until
from ftp_support import FtpCase
from mdns_peer import message
from snmp_peer import raw_set
from test_ipp import attribute, operation, post
from test_slp_zebra import SLP_GROUP, SLP_PORT, ZEBRA_GROUP, ZEBRA_PORT, discover, srvrqst
from test_thinprint import ThinPrintCase
from testnet import DEVICE_ADDRESS, LAN_ADDRESS

BASE = f"http://{DEVICE_ADDRESS}"
LINE_BREAK = "Room 42\r\npasswd = mallory"

# Holds silent connections to the ports given; prints, per port, the seconds after which the
# device closed each one (null when it had not within the limit).
SILENT_CLIENTS = r"""
import json, select, socket, sys, time
address, limit, ports = sys.argv[1], float(sys.argv[2]), [int(p) for p in sys.argv[3:]]
connections = []
for port in ports:
    for n in range(8):
        s = socket.create_connection((address, port), timeout=10)
        s.setblocking(False)
        connections.append((port, s, time.monotonic()))
closed = {}
deadline = time.monotonic() + limit
while len(closed) < len(connections) and time.monotonic() < deadline:
    open_ones = [c for c in connections if id(c[1]) not in closed]
    readable, _, _ = select.select([c[1] for c in open_ones], [], [], 1.0)
    for port, s, start in open_ones:
        if s in readable:
            try:
                while s.recv(4096):
                    pass
            except BlockingIOError:
                continue
            except OSError:
                pass
            closed[id(s)] = time.monotonic() - start
print(json.dumps({str(port): [closed.get(id(s)) for p, s, _ in connections if p == port]
                  for port in ports}))
"""

# Sends a datagram many times at once from the LAN address; prints the answers that came,
# and the seconds from the first datagram to the last answer. The first answer is waited for
# as long as a loaded machine may need; the answers end with two quiet seconds (answers
# that come later would only lower the count the test bounds from above).
FLOOD = r"""
import json, socket, sys, time
address, port, count, packet = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), bytes.fromhex(sys.argv[4])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 20)
s.bind((sys.argv[5], 0))
start = time.monotonic()
for n in range(count):
    s.sendto(packet, (address, port))
answers, last = 0, start
s.settimeout(120)
while True:
    try:
        s.recv(65536)
    except socket.timeout:
        break
    answers += 1
    last = time.monotonic()
    s.settimeout(2)
print(json.dumps({"answers": answers, "seconds": last - start}))
"""

VALIDATE_WITH_FIDELITY = """{
    NAME "Validate-Job with fidelity and an attribute the printer does not honour"
    OPERATION Validate-Job
    GROUP operation-attributes-tag
    ATTR charset attributes-charset utf-8
    ATTR language attributes-natural-language en
    ATTR uri printer-uri $uri
    ATTR name requesting-user-name $user
    ATTR boolean ipp-attribute-fidelity true
    GROUP job-attributes-tag
    ATTR integer copies 2
    STATUS client-error-attributes-or-values-not-supported
}
"""


class HostileInputsTest(FtpCase, ThinPrintCase):
    def stored(self, key):
        return dict(self.partition_records()).get(key)

    def counts(self):
        """(wrong passwords, held back, UDP answers held back) of the information page."""
        page = self.curl(f"{BASE}/info").stdout.decode(errors="replace")
        guard = re.search(r"Wrong passwords / held back<TD> (\d+)/(\d+)", page)
        replies = re.search(r"UDP replies held back<TD> (\d+)", page)
        return int(guard.group(1)), int(guard.group(2)), int(replies.group(1))

    def test_a_line_break_is_refused_on_every_road_and_never_listed(self):
        query = "sys_location=Room+42%0D%0Apasswd+%3D+mallory&page=39&S_K_P=1"
        answer = self.curl(f"{BASE}/cgibin/configure_en?{query}").stdout
        self.assertIn(b"<P>sys_location</P>", answer)
        # SNMP: sysLocation and sysContact of MIB-II are the same settings.
        for oid in ("1.3.6.1.2.1.1.6.0", "1.3.6.1.2.1.1.4.0"):
            status = raw_set(self.net, [(oid, 0x04, LINE_BREAK.encode())])
            self.assertIsNotNone(status, oid)
            self.assertNotEqual(status[0], 0, oid)
        session = self.session()
        self.assertTrue(session.command("USER anyone").startswith("230"))
        first, second = session.store("parameters", b"sys_contact = a\x1bb\nsys_name = PS-x\n")
        self.assertTrue(second.startswith("226"), (first, second))
        session.close()
        self.assertEqual(self.stored("sys_name"), "PS-x")
        for key in ("sys_location", "sys_contact", "passwd"):
            self.assertIsNone(self.stored(key), key)
        self.assertEqual(self.daemon.wait(30), 1)  # the parameter file stored a value
        self.restart_daemon()

        # The listing shows no line that reads back as another setting, and storing it back
        # unchanged changes nothing.
        listing = self.curl(f"ftp://{DEVICE_ADDRESS}/parameters").stdout
        self.assertNotIn(b"\npasswd = mallory", listing)
        before = self.partition_records()
        session = self.session()
        self.assertTrue(session.command("USER anyone").startswith("230"))
        session.store("parameters", listing)
        session.close()
        self.assertEqual(self.partition_records(), before)

    def test_silent_connections_are_closed_after_30_seconds(self):
        result = self.lan(["/usr/bin/python3", "-c", SILENT_CLIENTS, DEVICE_ADDRESS, "120",
                           "21", "4000", "515"], timeout=200)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        closed = json.loads(result.stdout)
        for port, seconds in closed.items():
            with self.subTest(port=port):
                self.assertNotIn(None, seconds)
                self.assertGreaterEqual(min(seconds), 29.5)
        # Then every service takes a client again.
        session = self.session()
        self.assertTrue(session.command("USER anyone").startswith("230"))
        session.close()
        self.assertEqual(host.query(DEVICE_ADDRESS, host.VERSION, connect=self.connect),
                         b"\x01\x78\x7d\x00\x00")

    def test_answers_to_a_flood_are_held_to_the_addresses_share(self):
        rate, burst = 20, 64
        name = self.board.read("/proc/product_params").split("default_name=")[1].split()[0]
        cases = [
            ("Zebra", ZEBRA_PORT, discover()),
            ("SLP", SLP_PORT, srvrqst("service:x-orvps://")),
            ("mDNS legacy unicast", 5353, message([((name, "local"), "A")], id=7)),
        ]
        for what, port, packet in cases:
            with self.subTest(what=what):
                withheld = self.counts()[2]
                result = self.lan(["/usr/bin/python3", "-c", FLOOD, DEVICE_ADDRESS, str(port),
                                   "300", packet.hex(), LAN_ADDRESS], timeout=300)
                self.assertEqual(result.returncode, 0, result.stderr.decode())
                flood = json.loads(result.stdout)
                self.assertGreater(flood["answers"], 0)
                self.assertLessEqual(flood["answers"], burst + rate * (flood["seconds"] + 1))
                wait_until(lambda: self.counts()[2] > withheld, 30, "the held-back answers counted")
        self.assertIsNone(self.daemon.poll())

    def test_small_mends(self):
        # A failed AUTH TLS handshake ends the control connection: what came is no command.
        session = self.session()
        self.assertTrue(session.command("AUTH TLS").startswith("234"))
        session.send("USER anyone")
        session.send("PASS x")
        # (A TLS alert may come first.)
        self.assertTrue(any(session.request("control_closed", timeout=30)["closed"]
                            for _ in range(3)))
        session.kill()

        # A process's links in /proc lead out of the device's view.
        for query in ("dir?/proc/self/cwd", "dir?/proc/1/root", "file?/proc/self/root/etc/hostname",
                      "file?/proc/self/fd/0"):
            text = self.curl(f"{BASE}/info/{query}").stdout
            self.assertIn(b"Sorry, access denied.", text, query)
        self.assertIn(b"Name:", self.curl(f"{BASE}/info/file?/proc/self/status").stdout)

        # A job's name with a line break and a byte that is no UTF-8 shows escaped.
        body = operation(0x0002, attribute(0x42, b"job-name", b"Room\r\n42\xff")) + b"\x03data"
        self.client(631, [{"send": post(body).hex()}])
        wait_until(lambda: b"Room\\x0d\\x0a42\\xff" in self.curl(
            f"{BASE}/status/jobs.html").stdout, 30, "the job in the history")
        # The printer ends a job after a pause in its data: the next job waits for that end,
        # or a fast machine sends it within the pause and both land in one capture.
        self.assertEqual(self.job_end(1), b"data")

        # Validate-Job answers what Print-Job would.
        test = self.file("validate.test", VALIDATE_WITH_FIDELITY.encode())
        result = self.lan(["env", f"HOME={self.scratch}", "ipptool", "-T", "30", "-t",
                           f"ipp://{DEVICE_ADDRESS}/ipp/lp1", test], timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout.decode())

        # A ThinPrint block of two zlib streams prints both.
        first, second = os.urandom(10000), os.urandom(5000)
        with self.connection() as connection:
            connection.greeting()
            result = host.print_blocks(connection, [zlib.compress(first) + zlib.compress(second)])
            self.assertEqual(result.answers, [1])
            connection.closed_by_server(30)
        self.assertEqual(self.job_end(2), first + second)
