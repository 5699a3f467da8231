"""The print server as a Wi-Fi station whose supplicant runs the Wi-Fi Direct engine, for the
Wi-Fi Direct tests on the air: printsrvd with simair's nl80211 kernel in wifi_mode 1, its
network not on the air, a control client and a monitor on wlan0, and the air's capture."""
import unittest

from daemon import wait_until
from wifi_air import IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import Monitor

SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "0")]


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
