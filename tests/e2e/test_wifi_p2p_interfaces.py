"""The print server's Wi-Fi Direct group owner on radios with interfaces of their own: printsrvd
over simair's nl80211 kernel in wifi_mode 4, whose "P2P_GROUP_ADD" runs the group on a group
interface ("p2p-wlan0-0") when the radio offers a station and a group owner at once
(`caps wlan0 concurrent`), and whose supplicant adds the P2P device interface "p2p-dev-wlan0"
when the radio has one (`caps wlan0 p2pdev`). wlan0 stays a station, and the group's
removal takes its interface away."""
import unittest

from daemon import wait_until
from test_wifi_ap import PRINTSRVD, SIMAIR
from test_wifi_p2p_go import EarlyMonitor
from simprinter import SIMPRINTER, SimPrinter
from wifi_air import GLOBAL_SOCKET, AirBench, board_over_static, print_server_connections
from wifi_scan_support import EVENT_WAIT, Monitor

SETTINGS = [("wifi_mode", "4"), ("wifi_name", "Shop")]
GROUP_IFACE = "p2p-wlan0-0"


class InterfacesDevice(AirBench):
    """printsrvd in wifi_mode 4 on a radio with the capability words, with a monitor on the
    global socket attached before the group starts."""

    def __init__(self, prefix, caps):
        self.parts = []
        try:
            self.start_air(board_over_static(SETTINGS, 304), prefix, nl80211=True, caps=caps)
            self.printer = SimPrinter(self.board)
            self.parts.append(self.printer.stop)
            early = EarlyMonitor(self)
            self.start_printsrvd(PRINTSRVD)
            self.events = early.monitor()
            self.requests = self.client()
            self.started = self.events.wait_for("P2P-GROUP-STARTED ")
            wait_until(lambda: len(print_server_connections(self.board)) <= 1, 60,
                       "the end of the print server's configuration")
            self.mac = self.mac_of("wlan0")
        except BaseException:
            self.close()
            raise

    def request(self, text, ifname="wlan0"):
        return self.requests.request(GLOBAL_SOCKET, f"IFNAME={ifname} {text}")

    def status(self, ifname):
        return dict(line.split("=", 1) for line in self.request("STATUS", ifname).splitlines()
                    if "=" in line)


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class InterfacesCase(unittest.TestCase):
    """One device for the class: a subclass names its namespace prefix and capability words."""
    prefix = caps = None

    @classmethod
    def setUpClass(cls):
        cls.device = InterfacesDevice(cls.prefix, cls.caps)
        cls.addClassCleanup(cls.device.close)

    def tearDown(self):
        self.device.check_healthy(self)


class GroupInterface(InterfacesCase):
    """A radio that runs a station and a group owner at once: the group gets an interface."""
    prefix, caps = "psgi", "concurrent"

    def test_1_the_group_runs_on_its_own_interface(self):
        started = self.device.events.events[self.device.started]
        self.assertRegex(started, rf'P2P-GROUP-STARTED {GROUP_IFACE} GO ssid="DIRECT-[^"]+" '
                                  r'freq=\d+ passphrase="[A-Za-z0-9]{8}" go_dev_addr=')
        self.assertIn(GROUP_IFACE, self.device.requests.request(GLOBAL_SOCKET, "INTERFACES"))
        wait_until(lambda: self.device.status(GROUP_IFACE).get("mode") == "P2P GO" and
                   self.device.status(GROUP_IFACE).get("wpa_state") == "COMPLETED",
                   EVENT_WAIT, "the group owner on the group interface")
        # wlan0 stays a station: no group network, and a removal by its name finds none.
        self.assertNotEqual(self.device.status("wlan0").get("mode"), "P2P GO")
        self.assertEqual(self.device.request("P2P_GROUP_REMOVE wlan0"), "FAIL\n")

    def test_2_removing_the_group_removes_its_interface(self):
        monitor = Monitor(self.device, where=GLOBAL_SOCKET)
        start = monitor.mark()
        self.assertEqual(self.device.request(f"P2P_GROUP_REMOVE {GROUP_IFACE}"), "OK\n")
        monitor.wait_for(f"P2P-GROUP-REMOVED {GROUP_IFACE} GO reason=REQUESTED", after=start)
        wait_until(lambda: GROUP_IFACE not in
                   self.device.requests.request(GLOBAL_SOCKET, "INTERFACES"),
                   EVENT_WAIT, "the group interface's removal")


class DeviceInterface(InterfacesCase):
    """A radio with a P2P device interface: the supplicant adds "p2p-dev-wlan0" for it."""
    prefix, caps = "psdi", "p2pdev concurrent"

    def test_the_device_interface_is_added(self):
        wait_until(lambda: "p2p-dev-wlan0" in
                   self.device.requests.request(GLOBAL_SOCKET, "INTERFACES"),
                   EVENT_WAIT, "the P2P device interface")
        started = self.device.events.events[self.device.started]
        self.assertIn(f"P2P-GROUP-STARTED {GROUP_IFACE} GO ", started)


if __name__ == "__main__":
    unittest.main()
