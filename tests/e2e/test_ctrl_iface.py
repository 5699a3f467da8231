"""The supplicant's control-interface transport, driven from outside: ctrl-iface-test runs the
real event loop and transport with a test dispatcher on a board root, and Python and socat
are its clients; ctrl_clog.py plays clients that never read, in processes of their own, in
another network namespace, or naming another process in their credentials.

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
CTRL_CLOG = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ctrl_clog.py")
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

class Clogging(CtrlIfaceCase):
    """Clients that leave what they are sent unread, shape by shape on a fresh ctrl-iface-test,
    beside a client that asks PING and a monitor that reads: in every round ten events go
    out and the client asks; it is answered every time, and the monitor gets every event.
    The monitors that never read are dropped after more than ten failed sends in a row."""
    ROUNDS = 20
    EVENTS = 10

    def clog(self, *counts, netns=False, name_pid=0, reader=False):
        """ctrl_clog.py once everything is sent; ended after the test."""
        command = ["/usr/bin/python3", CTRL_CLOG, self.board.root, *map(str, counts),
                   "--interface", IFNAME, "--request", "PING", "--name-pid", str(name_pid)]
        command += ["--reader"] if reader else []
        if netns:
            command = ["unshare", "--net", "--"] + command
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   text=True)

        def stop():
            process.stdin.close()
            try:
                process.wait(60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
            process.stdout.close()
        self.addCleanup(stop)
        self.assertEqual(process.stdout.readline().strip(), "clogging")
        return process

    def ask(self, process, line):
        process.stdin.write(line + "\n")
        process.stdin.flush()
        return process.stdout.readline().strip()

    def connected(self):
        client = self.client()
        client.socket.connect(self.board.path(IFACE))
        return client

    def test_a_reader_is_served_beside_every_shape(self):
        def own_monitors(tester):
            for _ in range(8):
                self.connected().send(IFACE, "ATTACH")

        shapes = {
            "8 monitors of the reader's own process": own_monitors,
            "60 processes": lambda tester: self.clog(1, 40, 0, 60),
            "300 monitors": lambda tester: self.clog(0, 0, 300),
            "30 sockets naming ctrl-iface-test's pid":
                lambda tester: self.clog(30, 40, 0, name_pid=tester.process.pid),
            "another network namespace":
                lambda tester: self.clog(20, 40, 20, netns=True, reader=True),
            "a slow reader": lambda tester: self.connected(),
        }
        for name, shape in shapes.items():
            with self.subTest(name):
                tester = self.start()
                try:
                    self.shape_beside_a_reader(name, shape, tester)
                finally:
                    tester.stop(signal.SIGKILL)

    def shape_beside_a_reader(self, name, shape, tester):
        emitter, reader, monitor = self.client(), self.connected(), self.connected()
        self.assertEqual(monitor.request(IFACE, "ATTACH"), "OK\n")
        clogging = shape(tester)
        outside = clogging if name == "another network namespace" else None
        slow = clogging if name == "a slow reader" else None
        if slow:
            self.assertEqual(slow.request(IFACE, "ATTACH"), "OK\n")
        events = 0
        for round_number in range(self.ROUNDS):
            for n in range(self.EVENTS):
                self.assertEqual(emitter.request(
                    IFACE, f"EMIT 3 0 CTRL-EVENT-TEST {round_number} {n} {'e' * 200}"),
                    "OK\n")
            self.assertEqual(reader.request(IFACE, "PING"), "PONG\n", round_number)
            if outside:
                self.assertEqual(self.ask(outside, "ask"), "answered", round_number)
            if slow:
                slow.receive(0)
            while (event := monitor.receive(0.05)) is not None:
                events += "CTRL-EVENT-TEST" in event
        while (event := monitor.receive(1)) is not None:
            events += "CTRL-EVENT-TEST" in event
        self.assertEqual(events, self.ROUNDS * self.EVENTS)
        if outside:
            self.assertEqual(int(self.ask(outside, "events")), self.ROUNDS * self.EVENTS)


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
        self.assertNotEqual(second.wait(), 0)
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
        self.assertEqual(tester.wait(), 0)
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
