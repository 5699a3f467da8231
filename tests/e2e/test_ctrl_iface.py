"""The supplicant's control-interface transport, driven from outside: ctrl-iface-test runs the
real event loop and transport with a test dispatcher on a board root, and Python and socat
are its clients.

ctrl-iface-test answers "PING" with "PONG\\n" and raises "EMIT LEVEL KIND TEXT" as an event
(kind 0 interface, 1 global, 2 local) on interface test0.
"""
import os
import select
import signal
import socket
import subprocess
import time
import unittest

from board_program import BoardProgram, DatagramClient
from daemon import Board

CTRL_IFACE_TEST = os.environ.get("CTRL_IFACE_TEST")
DIRECTORY = "/var/wifi"
GLOBAL = "/var/wpactrl"
IFNAME = "test0"


def ctrl_iface_test(board, environment=None):
    return BoardProgram(board, "ctrl-iface-test", [CTRL_IFACE_TEST, DIRECTORY, IFNAME, GLOBAL],
                        environment)


IFACE = f"{DIRECTORY}/{IFNAME}"


class CtrlIfaceCase(unittest.TestCase):
    def setUp(self):
        if not CTRL_IFACE_TEST:
            self.skipTest("CTRL_IFACE_TEST names the program")
        self.board = Board()
        self.addCleanup(self.board.remove)

    def start(self, **environment):
        tester = ctrl_iface_test(self.board, environment)
        self.addCleanup(tester.stop, signal.SIGKILL)
        tester.wait_ready()
        return tester

    def client(self):
        client = DatagramClient(self.board)
        self.addCleanup(client.close)
        return client


class Requests(CtrlIfaceCase):
    def setUp(self):
        super().setUp()
        self.tester = self.start()

    def test_ping_and_unknown_requests(self):
        client = self.client()
        for where in (IFACE, GLOBAL):
            self.assertEqual(client.request(where, "PING"), "PONG\n")
            self.assertEqual(client.request(where, "HELLO"), "FAIL\n")
            self.assertEqual(client.request(where, "EMIT 3 7 bad kind"), "FAIL\n")

    def test_two_attaches_give_two_copies_and_level_filters(self):
        monitor = self.client()
        sender = self.client()
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        self.assertEqual(sender.request(IFACE, "EMIT 3 0 CTRL-EVENT-SCAN-RESULTS "), "OK\n")
        self.assertEqual(monitor.receive(), "<3>CTRL-EVENT-SCAN-RESULTS ")
        self.assertEqual(monitor.receive(), "<3>CTRL-EVENT-SCAN-RESULTS ")
        self.assertEqual(monitor.request(IFACE, "DETACH"), "OK\n")
        self.assertEqual(self.client().request(IFACE, "LEVEL 4"), "FAIL\n")
        self.assertEqual(monitor.request(IFACE, "LEVEL 4"), "OK\n")
        sender.request(IFACE, "EMIT 3 0 info")
        sender.request(IFACE, "EMIT 4 0 warning")
        self.assertEqual(monitor.receive(), "<4>warning")
        self.assertIsNone(monitor.receive(0.3))

    def test_global_socket_gets_the_interface_prefix(self):
        interface_monitor = self.client()
        global_monitor = self.client()
        sender = self.client()
        self.assertEqual(interface_monitor.request(IFACE, "ATTACH"), "OK\n")
        self.assertEqual(global_monitor.request(GLOBAL, "ATTACH"), "OK\n")
        sender.request(IFACE, "EMIT 3 0 WPS-SUCCESS")
        self.assertEqual(global_monitor.receive(), f"IFNAME={IFNAME} <3>WPS-SUCCESS")
        self.assertEqual(interface_monitor.receive(), "<3>WPS-SUCCESS")
        sender.request(GLOBAL, "EMIT 3 1 P2P-DEVICE-FOUND")
        self.assertEqual(global_monitor.receive(), "<3>P2P-DEVICE-FOUND")
        self.assertEqual(interface_monitor.receive(), "<3>P2P-DEVICE-FOUND")
        sender.request(IFACE, "EMIT 3 2 local only")
        self.assertEqual(interface_monitor.receive(), "<3>local only")
        self.assertIsNone(global_monitor.receive(0.3))

    def test_detach_ends_the_events(self):
        monitor = self.client()
        sender = self.client()
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        self.assertEqual(monitor.request(IFACE, "DETACH"), "OK\n")
        self.assertEqual(monitor.request(IFACE, "DETACH"), "FAIL\n")
        sender.request(IFACE, "EMIT 3 0 gone")
        self.assertIsNone(monitor.receive(0.3))
        self.assertEqual(monitor.request(GLOBAL, "ATTACH"), "OK\n")
        self.assertEqual(monitor.request(GLOBAL, "DETACH"), "OK\n")

    def test_over_long_request_is_refused(self):
        monitor = self.client()
        sender = self.client()
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        prefix = "EMIT 3 0 "
        longest = prefix + "a" * (4095 - len(prefix))
        self.assertEqual(sender.request(IFACE, longest), "OK\n")
        self.assertEqual(monitor.receive(), "<3>" + "a" * (4095 - len(prefix)))
        for where in (IFACE, GLOBAL):
            self.assertEqual(sender.request(where, longest + "b"), "FAIL\n")
            self.assertEqual(sender.request(where, prefix + "c" * 5000), "FAIL\n")
        self.assertIsNone(monitor.receive(0.3), "an over-long request must not run")

    def test_socat_clients(self):
        def socat(where, data, wait=1.0, name="socat"):
            bind = self.board.path(f"/tmp/{name}-{os.getpid()}")
            return subprocess.run(
                ["socat", "-t", str(wait), "-", f"UNIX-SENDTO:{self.board.path(where)},"
                 f"bind={bind}"], input=data, capture_output=True, timeout=20).stdout
        self.assertEqual(socat(IFACE, b"PING"), b"PONG\n")
        self.assertEqual(socat(GLOBAL, b"PING", name="socat2"), b"PONG\n")
        # socat as a monitor on the global socket: it attaches and keeps printing what comes.
        bind = self.board.path(f"/tmp/socat-monitor-{os.getpid()}")
        monitor = subprocess.Popen(
            ["socat", "-t", "1", "-", f"UNIX-SENDTO:{self.board.path(GLOBAL)},bind={bind}"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.addCleanup(monitor.kill)
        monitor.stdin.write(b"ATTACH")
        monitor.stdin.flush()
        seen = read_until(monitor.stdout, b"OK\n")
        self.assertEqual(self.client().request(IFACE, "EMIT 3 0 CTRL-EVENT-CONNECTED"), "OK\n")
        seen += read_until(monitor.stdout, b"CONNECTED")
        self.assertEqual(seen, f"OK\nIFNAME={IFNAME} <3>CTRL-EVENT-CONNECTED".encode())
        monitor.stdin.close()
        monitor.wait(10)
        monitor.stdout.close()

class Lifecycle(CtrlIfaceCase):
    def test_stale_socket_files_are_replaced(self):
        os.makedirs(self.board.path(DIRECTORY), exist_ok=True)
        for where in (IFACE, GLOBAL):
            stale = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
            stale.bind(self.board.path(where))
            stale.close()  # the file stays, nobody serves it
        self.start()
        client = self.client()
        self.assertEqual(client.request(IFACE, "PING"), "PONG\n")
        self.assertEqual(client.request(GLOBAL, "PING"), "PONG\n")

    def test_a_live_socket_makes_a_second_instance_fail(self):
        self.start()
        second = ctrl_iface_test(self.board)
        self.addCleanup(second.stop, signal.SIGKILL)
        self.assertNotEqual(second.process.wait(10), 0)
        client = self.client()
        self.assertEqual(client.request(IFACE, "PING"), "PONG\n")
        self.assertEqual(client.request(GLOBAL, "PING"), "PONG\n")

    def test_never_reading_monitor_blocks_nothing_and_grows_no_memory(self):
        # ASan keeps freed blocks in quarantine by design; without it the resident size
        # shows what the program itself holds.
        tester = self.start(ASAN_OPTIONS="quarantine_size_mb=0:detect_leaks=1")
        sleepers = [self.client(), self.client()]
        self.assertEqual(sleepers[0].request(IFACE, "ATTACH"), "OK\n")
        self.assertEqual(sleepers[1].request(GLOBAL, "ATTACH"), "OK\n")
        sender = self.client()
        pinger = self.client()
        text = "EMIT 3 0 " + "x" * 1000
        sizes = []
        for _ in range(4):
            for _ in range(1500):
                self.assertEqual(sender.request(IFACE, text), "OK\n")
            self.assertEqual(pinger.request(IFACE, "PING"), "PONG\n")
            self.assertEqual(pinger.request(GLOBAL, "PING"), "PONG\n")
            sizes.append(resident_kb(tester.process.pid))
        self.assertLess(sizes[-1] - sizes[0], 1024, f"resident sizes {sizes} kB")

    def test_sigterm_removes_both_sockets_and_the_directory(self):
        tester = self.start()
        monitor = self.client()
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        tester.process.send_signal(signal.SIGTERM)
        self.assertEqual(tester.process.wait(10), 0)
        self.assertEqual(monitor.receive(), "<3>CTRL-EVENT-TERMINATING ")
        self.assertFalse(self.board.exists(IFACE))
        self.assertFalse(self.board.exists(DIRECTORY))
        self.assertFalse(self.board.exists(GLOBAL))


def read_until(stream, ending, timeout=5):
    """What a pipe delivers until it ends with the given bytes."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(ending):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([stream], [], [], left)[0]:
            raise AssertionError(f"no {ending!r} after {data!r}")
        piece = os.read(stream.fileno(), 4096)
        if not piece:
            raise AssertionError(f"the stream ended after {data!r}")
        data += piece
    return data


def resident_kb(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


if __name__ == "__main__":
    unittest.main()
