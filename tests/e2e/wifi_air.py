"""printsrvd-air on the simulated air, for the supplicant's end-to-end tests.

AirDevice lays out a board with the given settings, starts the Wi-Fi test network (the
device's wired port without carrier, its wlan0 a veth into the LAN), simair on the board
root, and printsrvd-air in the device namespace; its supplicant drives the air's test radio.
simair gates the veth (its --gate, or --netns with the nl80211 kernel): frames cross only
as the air would carry them, so the LAN reaches the device only once it joined.
CtrlClient speaks the control protocol from the board's /tmp (Python's standard library only).
"""
import os
import re
import select
import subprocess
import unittest

from board_program import BoardProgram, DatagramClient
from daemon import PRINTSRVD, terminate, wait_until
from netup_support import STATIC_IPV4, board_with, start_daemon
from simprinter import SimPrinter
from testnet import DEVICE_ADDRESS, LOADED_MACHINE_SECONDS, TestNet, unique_name

PRINTSRVD_AIR = os.environ.get("PRINTSRVD_AIR")
SIMAIR = os.environ.get("SIMAIR")
IFACE_SOCKET = "/var/wifi/wlan0"
GLOBAL_SOCKET = "/var/wpactrl"
BANNER = "************ start wpa supplicant *******************"
# Freed memory is given back at once, so that the daemon's size shows what it keeps.
ASAN_OPTIONS = "detect_leaks=0:quarantine_size_mb=0"


class CtrlClient(DatagramClient):
    """A control-interface client: requests and replies, and the events of an ATTACH."""

    def request(self, where, text):
        self.send(where, text)
        reply = self.receive()
        assert reply is not None, f"no reply to {text[:60]!r} on {where}"
        return reply

    def events(self, timeout=20):
        """The next datagram, or None."""
        return self.receive(timeout)

    def wait_event(self, text):
        """Reads events until one that holds the text; returns it."""
        seen = []
        deadline_events = 200
        while deadline_events:
            deadline_events -= 1
            event = self.receive()
            assert event is not None, f"no event {text!r}; saw {seen}"
            if text in event:
                return event
            seen.append(event)
        raise AssertionError(f"no event {text!r}; saw {seen}")


class AirBench:
    """A board in a Wi-Fi test network with simair on its root, and what a test starts
    beside them; close() removes every part, the last started first. A subclass calls
    start_air, then starts what runs on the device (start_printsrvd, or a tool of its own
    that adds its end to parts)."""

    def start_air(self, board, prefix, device_address=True, nl80211=False, caps=None):
        """The board (removed with the bench), the test network, and simair; with nl80211
        simair runs its nl80211 kernel in the device namespace, and caps, when given, go to
        it for wlan0 before anything opens the interface."""
        self.board = board
        self.parts.append(self.board.remove)
        self.net = TestNet(unique_name(prefix), wifi=True, device_address=device_address)
        self.net.up()
        self.parts.append(self.net.down)
        kernel = ["--netns", self.net.device, self.net.lan] if nl80211 else ["--gate", self.net.lan]
        self.air = BoardProgram(self.board, "simair",
                                [SIMAIR, "--root", self.board.root, *kernel])
        self.parts.append(self.air.stop)
        self.air.wait_ready()
        if caps:
            assert self.air_command(f"caps wlan0 {caps}") == "OK"

    def wlan_up(self):
        # A stop of the daemon takes its interfaces down; the test network has them up.
        self.net.device_run(["ip", "link", "set", "wlan0", "up"], check=True, timeout=20)

    def start_printsrvd(self, program):
        """The program (printsrvd or printsrvd-air) in the device namespace, once its
        interface's control socket is there."""
        self.wlan_up()
        self.daemon = start_daemon(self.net, self.board, program=program,
                                   environment={"ASAN_OPTIONS": ASAN_OPTIONS})
        self.parts.append(self.daemon.stop)
        wait_until(lambda: self.board.exists(IFACE_SOCKET), 60, "the interface's control socket")

    def close(self):
        while self.parts:
            self.parts.pop()()

    def client(self):
        """A new client, closed with the device."""
        client = CtrlClient(self.board)
        self.parts.append(client.close)
        return client

    def air_command(self, text):
        """One command to simair from a client of its own: the answer."""
        client = DatagramClient(self.board)
        try:
            client.send("/sim/air", text)
            return client.receive(20)
        finally:
            client.close()

    def gate(self):
        """What the air's data path lets through for the LAN's own traffic: "open", "eapol"
        or "closed"."""
        return self.air_command("gate")

    def gate_changes(self):
        """The gate's states in the order simair took them, from its start ("closed")."""
        return [line.split()[1] for line in self.air.text().splitlines()
                if line.startswith("gate ")]

    def web_page(self, address=DEVICE_ADDRESS):
        """curl's run for the device's web page from the LAN (the headers on standard output),
        once port 80 takes a connection: the print server opens its services when its link
        runs, on Wi-Fi at the end of the join's handshake, a moment after the join's event."""
        wait_until(lambda: self.net.lan_connects(address, 80),
                   LOADED_MACHINE_SECONDS, "the web server")
        return self.net.lan_run(["curl", "-sS", "-D-", "-o", "/dev/null", "--max-time", "60",
                                 f"http://{address}/"], capture_output=True, timeout=120)

    def mac_of(self, interface):
        """The interface's address in the device namespace."""
        result = self.net.device_run(["ip", "-o", "link", "show", interface], capture_output=True,
                                     text=True, timeout=20)
        return re.search(r"link/ether ([0-9a-f:]{17})", result.stdout).group(1)

    def check_healthy(self, test):
        test.assertIsNone(self.daemon.poll())
        text = self.daemon.text()
        for mark in ("ERROR: AddressSanitizer", "runtime error:"):
            test.assertNotIn(mark, text, text[-3000:])


def with_printer(test_class):
    """A prepare function for AirDevice and its kin: the simulated printer on the board
    (test_class.printer), stopped with the device."""
    def prepare(device):
        test_class.printer = SimPrinter(device.board)
        device.parts.append(test_class.printer.stop)
    return prepare


def skip_without_programs(nl80211):
    """Skips the calling test class unless simair and its daemon are named: printsrvd with
    nl80211 (simair's nl80211 kernel), else printsrvd-air (the air's test radio)."""
    program, name = (PRINTSRVD, "PRINTSRVD") if nl80211 else (PRINTSRVD_AIR, "PRINTSRVD_AIR")
    if not (program and SIMAIR):
        raise unittest.SkipTest(f"{name} and SIMAIR name the programs")


def board_over_static(settings, hw_project=303):
    """A board whose settings are the static address's with the given ones over them."""
    named = {name for name, _ in settings}
    records = [record for record in STATIC_IPV4 if record[0] not in named]
    return board_with(records + list(settings), hw_project)


class AirDevice(AirBench):
    """printsrvd-air with simair in a Wi-Fi test network; close() removes every part."""

    def __init__(self, settings, prefix, hw_project=303, device_address=True, prepare=None,
                 nl80211=False, caps=None):
        """The settings go over the static address's (ip_dhcp on asks for a lease). Without
        device_address wlan0 starts with no address; prepare(device), when given, starts
        what must be there before the daemon (the LAN's servers, the printer) and adds their
        ends to device.parts. With nl80211 simair runs its nl80211 kernel in the device
        namespace (its radio offering caps, when given) and the device is printsrvd itself,
        which drives it."""
        self.parts = []
        self.program = PRINTSRVD if nl80211 else PRINTSRVD_AIR
        try:
            self.start_air(board_over_static(settings, hw_project), prefix,
                           device_address=device_address, nl80211=nl80211, caps=caps)
            if prepare:
                prepare(self)
            self.start()
        except BaseException:
            self.close()
            raise

    def start(self):
        self.start_printsrvd(self.program)

    def rss_kb(self):
        """The daemon's resident size (the process inside ip netns exec)."""
        pid = subprocess.run(["pgrep", "-P", str(self.daemon.process.pid)], capture_output=True,
                             text=True).stdout.split()
        pid = pid[0] if pid else str(self.daemon.process.pid)
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        raise AssertionError("no VmRSS")


class AirTestCase(unittest.TestCase):
    """A test class on one device (start_air_device in its setUpClass): requests go to the
    interface socket unless another is named, and the daemon is checked after each test."""

    @classmethod
    def request(cls, text, where=IFACE_SOCKET):
        return cls.client.request(where, text)

    def tearDown(self):
        self.device.check_healthy(self)


def print_server_connections(board):
    """The control connections the print server holds open: each binds a socket file of its
    own under /var (unixsock_PID-N) and removes it when it closes."""
    return [name for name in os.listdir(board.path("/var")) if name.startswith("unixsock_")]


def start_air_device(test_class, settings, prefix, network, hw_project=303):
    """The device of a test class (closed after its tests) with its client, once the print
    server has configured its network named network: the configuration enables it, sets
    AP_SCAN last and closes its connection, which leaves only the event monitor's open."""
    test_class.device = AirDevice(settings, prefix, hw_project)
    test_class.addClassCleanup(test_class.device.close)
    test_class.client = test_class.device.client()
    wait_until(lambda: test_class.client.request(IFACE_SOCKET, "LIST_NETWORKS").endswith(
        f"0\t{network}\tany\t\n"), 60, f"the enabled network {network}")
    wait_until(lambda: len(print_server_connections(test_class.device.board)) == 1, 60,
               "the end of the print server's configuration")


def socat_request(board, where, text, timeout=LOADED_MACHINE_SECONDS):
    """One request sent with socat from a socket of its own: the reply (socat ends once it
    came), or "" when none came within the time."""
    client = board.path(f"/tmp/socat-{os.getpid()}")
    if os.path.exists(client):
        os.unlink(client)
    process = subprocess.Popen(["socat", "-", f"UNIX-SENDTO:{board.path(where)},bind={client}"],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        process.stdin.write(text.encode())
        process.stdin.flush()
        ready, _, _ = select.select([process.stdout], [], [], timeout)
        return os.read(process.stdout.fileno(), 8192).decode(errors="replace") if ready else ""
    finally:
        terminate(process)
        if os.path.exists(client):
            os.unlink(client)
