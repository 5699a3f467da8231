"""Name conflicts of the mDNS responder with a second responder on the LAN: avahi-daemon
(avahi_peer.py) publishing with avahi-publish. A name it holds first makes the device take
"name (2)", stored, and after a restart "(3)"; its record for the device's host name with
another address makes the device's host name take "-2" and probing end; a name the device
holds first makes avahi rename."""
import signal
import time
import unittest

from avahi_peer import AvahiPeer
from daemon import wait_until
from mdns_peer import Peer, instance, message
from netup_support import STATIC_IPV4, Capture, board_with, start_daemon, stored
from testnet import DEVICE_ADDRESS, TestNet, unique_name

class ConflictTest(unittest.TestCase):
    def setUp(self):
        self.net = TestNet(unique_name("psc"))
        self.net.up()
        self.addCleanup(self.net.down)
        self.peer = Peer(self.net)
        self.addCleanup(self.peer.stop)
        self.avahi = AvahiPeer(self.net.lan_popen)
        self.addCleanup(self.avahi.stop)

    def publish(self, *arguments):
        process = self.avahi.start("avahi-publish", *arguments)
        wait_until(lambda: "Established" in AvahiPeer.output(process), 20,
                   f"avahi-publish {arguments}")
        return process

    def start(self, board):
        daemon = start_daemon(self.net, board)
        self.addCleanup(daemon.stop)
        return daemon

    def announced(self, name_start, kind="SRV"):
        """Waits for the device's announcement of a record whose name begins so."""
        def heard():
            return any(entry["from"] == DEVICE_ADDRESS and parsed and parsed["flags"] & 0x8000 and
                       any(r["section"] == 1 and r["type"] == kind and
                           r["name"].startswith(name_start) for r in parsed["records"])
                       for entry, parsed in self.peer.heard())
        wait_until(heard, 30, f"the announcement of {name_start}")

    def test_a_name_taken_first_gets_a_suffix_that_is_stored(self):
        board = board_with(STATIC_IPV4 + [("pp1_rdzv_name", "Front Desk")])
        self.addCleanup(board.remove)
        self.publish("-s", "Front Desk", "_http._tcp", "80")
        daemon = self.start(board)
        self.announced("Front Desk (2)._http")
        wait_until(lambda: stored(board, "pp1_rdzv_name") == "Front Desk (2)", 10,
                   "the stored name")
        daemon.signal(signal.SIGINT)
        self.assertEqual(daemon.wait(30), 1)

        # After a restart the counter starts at 2: the next conflict gives (3).
        self.publish("-s", "Front Desk (2)", "_http._tcp", "80")
        self.start(board)
        self.announced("Front Desk (3)._http")
        wait_until(lambda: stored(board, "pp1_rdzv_name") == "Front Desk (3)", 10,
                   "the stored name")

    def test_the_host_name_taken_first_then_a_name_the_device_holds(self):
        board = board_with(STATIC_IPV4 + [("pp1_rdzv_name", "Lab Printer")])
        self.addCleanup(board.remove)
        self.publish("-a", "-R", "PS-5E1001.local", "192.0.2.99")
        capture = Capture(self.net, "udp", "port", "5353", "and", "src", "host", DEVICE_ADDRESS)
        self.addCleanup(capture.stop)
        self.start(board)
        self.announced("PS-5E1001-2.local", "A")
        resolved = self.avahi.run("avahi-resolve", "-4", "-n", "PS-5E1001-2.local")
        self.assertEqual(resolved.stdout.split(), ["PS-5E1001-2.local", DEVICE_ADDRESS],
                         resolved.stderr)

        def probes():
            return [line for line in capture.lines() if "(QM)?" in line or "(QU)?" in line]
        time.sleep(1)
        before = len(probes())
        self.assertGreater(before, 0)
        time.sleep(3)
        self.assertEqual(len(probes()), before, "the probes stop")

        # The device holds its name first: avahi renames.
        name = "Lab Printer (2)"
        process = self.publish("-s", name, "_http._tcp", "80")
        self.assertIn(f"Established under name '{name} #2'", AvahiPeer.output(process))
        replies = self.peer.ask(message([(instance(name, "_http"), "SRV")], id=3), expect=1)
        self.assertEqual(len(replies), 1)
        answers = [r["data"] for r in replies[0][1]["records"] if r["section"] == 1]
        self.assertEqual(answers, ["80 PS-5E1001-2.local"])


if __name__ == "__main__":
    unittest.main()
