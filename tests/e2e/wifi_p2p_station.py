"""The print server as a Wi-Fi station whose supplicant runs the Wi-Fi Direct engine, for the
Wi-Fi Direct tests on the air: printsrvd with simair's nl80211 kernel in wifi_mode 1, its
network not on the air, a control client and a monitor on wlan0, and the air's capture; and
the same in Listen on channel 6 for each test, with a scripted Wi-Fi Direct device there."""
import subprocess
import time
import unittest

import air_p2p_frames as f
from air_capture import air_frames
from air_p2p import P2pDevice
from daemon import wait_until
from wifi_air import IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, Monitor

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]


def public_actions(pcap, source, destination, fields):
    """The P2P Public Action frames from source to destination in the capture, each
    {field: text} of the tshark fields asked for."""
    result = subprocess.run(
        ["tshark", "-r", pcap, "-Y",
         f"wifi_p2p.public_action.subtype && wlan.sa == {source} && wlan.da == {destination}",
         "-T", "fields", "-E", "aggregator=,", *(item for field in fields for item in ("-e", field))],
        capture_output=True, text=True, timeout=120)
    return [dict(zip(fields, line.split("\t"))) for line in result.stdout.splitlines()]


def recorded_action(pcap, source, destination, subtype, token):
    """Whether the capture holds a P2P Public Action frame of the subtype and dialog token
    from source to destination, read without a dissector: cheap enough for a wait to ask
    often, where tshark over the whole capture on every try was not."""
    for _, frame in air_frames(pcap):
        record = f.parse_action(frame)
        if record and (record["source"], record["destination"], record["subtype"],
                       record["dialog_token"]) == (source, destination, subtype, token):
            return True
    return False


@unittest.skipUnless(SIMAIR, "SIMAIR names the program")
class P2pStationCase(unittest.TestCase):
    """A subclass names its namespace prefix (`prefix`)."""
    prefix = None

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, cls.prefix, nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.requests = cls.device.client()
        wait_until(lambda: cls.request("LIST_NETWORKS").endswith("0\tPrint Net\tany\t\n"), 60,
                   "the enabled network Print Net")
        cls.monitor = Monitor(cls.device)
        cls.mac = cls.device.mac_of("wlan0")
        cls.pcap = cls.device.board.path("/sim/air.pcap")

    @classmethod
    def request(cls, text):
        return cls.requests.request(IFACE_SOCKET, text)

    def actions_on_the_air(self, source, destination, subtype, token, fields):
        """The frames of the subtype and dialog token from source to destination, as tshark
        reads them from the capture once the suite's own reader has seen one there."""
        wait_until(lambda: recorded_action(self.pcap, source, destination, subtype, token),
                   EVENT_WAIT, f"subtype {subtype} token {token} from {source} in the capture")
        rows = [row for row in public_actions(self.pcap, source, destination, fields)
                if int(row["wifi_p2p.public_action.subtype"]) == subtype and
                int(row["wifi_p2p.public_action.dialog_token"]) == token]
        self.assertTrue(rows, f"tshark reads no subtype {subtype} token {token} from {source}")
        return rows


class P2pListenCase(P2pStationCase):
    """The printer in "P2P_LISTEN" on channel 6 (2437 MHz) during each test, and a scripted
    Wi-Fi Direct device on that channel (`phone`). A subclass names its address
    (`phone_mac`)."""
    phone_mac = None
    listen_freq = 2437

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.phone = P2pDevice(cls.device.board.root, "phone", cls.phone_mac, cls.listen_freq,
                              device_name=b"Phone")
        cls.addClassCleanup(cls.phone.close)

    def setUp(self):
        self.assertEqual(self.request("SET p2p_listen_reg_class 81"), "OK\n")
        self.assertEqual(self.request("SET p2p_listen_channel 6"), "OK\n")
        self.start = self.monitor.mark()
        self.assertEqual(self.request("P2P_LISTEN 60"), "OK\n")

    def tearDown(self):
        self.request("P2P_STOP_FIND")
        self.device.check_healthy(self)

    def until_answered(self, ask):
        """Repeats ask() (which returns the answer or None) until the printer, once it
        listens, answers."""
        deadline = time.monotonic() + EVENT_WAIT
        while time.monotonic() < deadline:
            answer = ask()
            if answer is not None:
                return answer
        self.fail("no answer from the printer in its Listen")
