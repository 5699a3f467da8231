"""Joining through the kernel's CONNECT end to end: printsrvd on the Wi-Fi test network with
simair's nl80211 kernel (simair --netns) and a scripted WPA2-PSK access point. The daemon's
supplicant takes driver parameters only with an interface added over its global control
socket, so the test removes wlan0 there and adds it again with "force_connect_cmd=1"; the
kernel refuses the first CONNECT as already connected (-114). The kernel's messages are read
back from sim/nl80211.pcap with tshark. The tests of a class run in the order of their
numbers."""
import unittest

from daemon import PRINTSRVD, wait_until
from test_nl80211_station import AP, OFFICE, SETTINGS, sent_commands
from wifi_air import GLOBAL_SOCKET, IFACE_SOCKET, SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

PSK = dict(SETTINGS)["wifi_psk"]
# The commands of linux/nl80211.h the tests look for.
AUTHENTICATE, ASSOCIATE, CONNECT, DISCONNECT = 37, 38, 46, 48


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class ForcedConnectTest(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "psnc", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        # Attached before the access point starts, so that the join's event cannot come
        # before the monitor.
        first = ScanDevice(cls.device)
        cls.aps = AccessPoints(cls.device, [OFFICE])
        first.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed")
        cls.pcap = cls.device.board.path("/sim/nl80211.pcap")

        control = cls.device.client()
        assert control.request(GLOBAL_SOCKET, "INTERFACE_REMOVE wlan0") == "OK\n"
        cls.before = len(sent_commands(cls.pcap))
        assert cls.device.air_command("fail wlan0 CONNECT -114") == "OK"
        reply = control.request(GLOBAL_SOCKET,
                                "INTERFACE_ADD wlan0\t\tnl80211\t/var/wifi\tforce_connect_cmd=1")
        assert reply == "OK\n", reply
        wait_until(lambda: cls.device.board.exists(IFACE_SOCKET), EVENT_WAIT,
                   "the added interface's control socket")
        cls.station = ScanDevice(cls.device, level=2)
        cls.start = cls.station.monitor.mark()
        network = cls.station.request("ADD_NETWORK").strip()
        assert network.isdigit(), network
        for field in ('ssid "Print Net"', "key_mgmt WPA-PSK", f"psk {PSK}"):
            assert cls.station.request(f"SET_NETWORK {network} {field}") == "OK\n", field
        assert cls.station.request(f"SELECT_NETWORK {network}") == "OK\n"

    def test_1_joins_through_connect_with_the_same_keys(self):
        monitor = self.station.monitor
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=self.start)
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.device.air_command("peer wlan0"), AP)

    def test_2_the_kernel_heard_connect_refused_then_disconnect_and_connect_again(self):
        commands = [command for command, _ in sent_commands(self.pcap)[self.before:]]
        # The kernel's SME joined: the driver sent no authentication or association.
        self.assertNotIn(AUTHENTICATE, commands)
        self.assertNotIn(ASSOCIATE, commands)
        joins = [command for command in commands if command in (CONNECT, DISCONNECT)]
        # The refused CONNECT, the DISCONNECT that clears the kernel's state, the CONNECT
        # that joins (a later one may follow if the access point was slow).
        self.assertEqual(joins[:3], [CONNECT, DISCONNECT, CONNECT], commands)


if __name__ == "__main__":
    unittest.main()
