"""What the tests of printsrvd on the wired 802.1X port share: `testnet --dot1x` with
freeradius in the switch namespace for the whole class, radius_relay.py as the switch's
authenticator (the port joins the bridge once freeradius accepted), the daemon on a board of
the test's own, the device's web page from the LAN and the supplicant's STATUS on the wired
port's control socket."""
import contextlib
import os
import subprocess
import tempfile
import unittest

from board_program import DatagramClient
from daemon import terminate, wait_until
from fixture_process import FixtureProcess, contains
from freeradius import FreeRadius
from netup_support import start_daemon
from testnet import DEVICE_ADDRESS, SWITCH_BRIDGE, SWITCH_DEVICE_PORT, TestNet, unique_name

HERE = os.path.dirname(os.path.abspath(__file__))
WAIT = 60  # seconds; every wait ends at its event
CONTROL_SOCKET = "/var/wifi/eth0"
# A closed port drops every frame: a request that gets no answer within this time has none.
CLOSED_PORT_SECONDS = 8


class DevicePortCase(unittest.TestCase):
    """A class's test network and freeradius with the users of USERS; the network's names
    begin with PREFIX."""
    USERS = {}
    PREFIX = "psx"

    @classmethod
    def setUpClass(cls):
        cls.directory = tempfile.TemporaryDirectory()
        cls.net = TestNet(unique_name(cls.PREFIX), dot1x=True).up()
        try:
            cls.radius = FreeRadius(cls.directory.name, cls.USERS).start(
                cls.net.switch_command([]))
        except BaseException:
            cls.net.down()
            cls.directory.cleanup()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.radius.stop()
        cls.net.down()
        cls.directory.cleanup()

    @contextlib.contextmanager
    def daemon(self, board):
        """The relay on the switch's port, then printsrvd on the board: (daemon, relay),
        checked for a crash and sanitizer reports at the end."""
        parts = []
        try:
            relay = FixtureProcess(self.net.switch_command(
                ["/usr/bin/python3", os.path.join(HERE, "radius_relay.py"), SWITCH_DEVICE_PORT,
                 "--bridge", SWITCH_BRIDGE]), None, timeout=WAIT, matches=contains)
            parts.append(lambda: (terminate(relay.process), relay.stop()))
            relay.wait_for("ready")
            # An earlier daemon may have left eth0 down.
            self.net.device_run(["ip", "link", "set", "eth0", "up"], check=True, timeout=20)
            daemon = start_daemon(self.net, board)
            parts.append(daemon.stop)
            yield daemon, relay
            self.assertIsNone(daemon.poll())
            for mark in ("ERROR: AddressSanitizer", "runtime error:"):
                self.assertNotIn(mark, daemon.text())
        finally:
            while parts:
                parts.pop()()

    def web_page_status(self, seconds):
        """The HTTP status of the device's web page from the LAN, "000" without an answer."""
        result = self.net.lan_run(
            ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "--max-time", str(seconds),
             f"http://{DEVICE_ADDRESS}/"], capture_output=True, text=True, timeout=seconds + 20)
        return result.stdout.strip()

    def wait_for_web_page(self):
        wait_until(lambda: self.web_page_status(5) == "200", WAIT, "the web page from the LAN")

    def port_in_bridge(self):
        link = subprocess.run(self.net.switch_command(["ip", "-o", "link", "show",
                                                       SWITCH_DEVICE_PORT]),
                              capture_output=True, text=True, check=True).stdout
        return f"master {SWITCH_BRIDGE}" in link

    def status(self, board):
        """The supplicant's STATUS on the wired port's control socket, as a dictionary."""
        wait_until(lambda: board.exists(CONTROL_SOCKET), WAIT, "the wired port's control socket")
        client = DatagramClient(board)
        try:
            reply = client.request(CONTROL_SOCKET, "STATUS")
        finally:
            client.close()
        self.assertIsNotNone(reply)
        return dict(line.split("=", 1) for line in reply.splitlines() if "=" in line)
