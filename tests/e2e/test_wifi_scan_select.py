"""Network selection and the interface's own events end to end: printsrvd-air with scripted
access points (air_ap.py) on the simulated air. A chosen BSS shows as "Request association
with ..." to a monitor at level 2; these access points answer no authentication, so each
attempt times out and the selection runs again. The tests run in the order of their numbers."""
import subprocess
import unittest

from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_scan_support import AccessPoints, ScanDevice

PSK = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Net"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
STATION = "wlan0"
WEAK = "02:00:00:00:11:00"
STRONG = "02:00:00:00:12:00"
GUEST = "02:00:00:00:13:00"
ACCESS_POINTS = [
    {"name": "weak", "bssid": WEAK, "freq": 2412, "ssid": "Print Net", "security": "wpa2-psk",
     "levels": {STATION: -75}},
    {"name": "strong", "bssid": STRONG, "freq": 2437, "ssid": "Print Net",
     "security": "wpa2-psk", "levels": {STATION: -40}},
    {"name": "guest", "bssid": GUEST, "freq": 2462, "ssid": "Guest", "levels": {STATION: -85}},
]


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class SelectionTest(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "pswn")
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device, level=2)
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS)

    def tearDown(self):
        self.device.check_healthy(self)

    def request(self, text):
        return self.station.request(text)

    def probe_times(self):
        """The times (s) of the station's Probe Requests on the air, in order."""
        mac = self.device.mac_of(STATION)
        result = subprocess.run(
            ["tshark", "-r", self.device.board.path("/sim/air.pcap"), "-Y",
             f"wlan.fc.type_subtype == 4 && wlan.sa == {mac}", "-T", "fields", "-e",
             "frame.time_relative"], capture_output=True, text=True, timeout=120)
        return [float(line) for line in result.stdout.split()]

    def requested(self, start):
        """The BSSIDs of "Request association with" from the event index on."""
        return [event.split()[-1] for event in self.station.monitor.events[start:]
                if "Request association with" in event]

    def test_1_the_stronger_access_point_of_the_network_is_chosen(self):
        start = self.station.monitor.mark()
        # The weak access point may be found alone by a scan that misses the strong one; the
        # strong one is chosen once a scan has seen both.
        for _ in range(5):
            events = self.station.scan_and_wait()
            if any(STRONG in event for event in events if "BSS-ADDED" in event) or \
                    STRONG in self.request("SCAN_RESULTS"):
                break
        chosen = self.station.monitor.wait_for(f"Request association with {STRONG}",
                                               after=start)
        # The decision that led to it (a later one may follow its failed attempt).
        considering = [event for event in self.station.monitor.events[start:chosen]
                       if "Considering connect request" in event]
        self.assertTrue(considering)
        self.assertIn(f"selected: {STRONG}", considering[-1])

    def test_2_a_network_of_higher_priority_wins_over_a_stronger_one(self):
        network = self.request("ADD_NETWORK").strip()
        for field, value in (("ssid", '"Guest"'), ("key_mgmt", "NONE"), ("priority", "20")):
            self.assertEqual(self.request(f"SET_NETWORK {network} {field} {value}"), "OK\n")
        start = self.station.monitor.mark()
        self.assertEqual(self.request(f"ENABLE_NETWORK {network}"), "OK\n")
        # Results of a few seconds ago are used at once; otherwise the next scan decides.
        while GUEST not in self.requested(start):
            self.station.scan_and_wait()
        # The stronger network was still a candidate when the guest network was chosen: its
        # failed attempts had not disabled it.
        events = self.station.monitor.events[start:]
        chosen = next(i for i, event in enumerate(events)
                      if f"Request association with {GUEST}" in event)
        self.assertFalse([event for event in events[:chosen]
                          if "CTRL-EVENT-SSID-TEMP-DISABLED id=0 " in event])
        self.assertEqual(self.request(f"REMOVE_NETWORK {network}"), "OK\n")

    def test_3_no_access_point_of_the_network_then_a_rescan_after_the_interval(self):
        self.assertEqual(self.request("DISABLE_NETWORK 0"), "OK\n")
        network = self.request("ADD_NETWORK").strip()
        self.assertEqual(self.request(f'SET_NETWORK {network} ssid "Nowhere"'), "OK\n")
        self.assertEqual(self.request(f"SET_NETWORK {network} key_mgmt NONE"), "OK\n")
        self.assertEqual(self.request("SCAN_INTERVAL 3"), "OK\n")
        monitor = self.station.monitor
        start = monitor.mark()
        before = len(self.probe_times())
        self.assertEqual(self.request(f"ENABLE_NETWORK {network}"), "OK\n")
        # Enabling the network asks for a scan at once (after the one that runs, if any);
        # once a scan has not found it, no one asks for the next one: the interval of 3 s
        # brings it. The air's own times show the pause between two scans' Probe Requests (a
        # busy machine may hand the events over late, the frames keep their times).
        found = monitor.wait_for("CTRL-EVENT-NETWORK-NOT-FOUND", after=start)
        times, pauses = [], []
        for _ in range(3):
            started = monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=found + 1)
            ended = monitor.wait_for("CTRL-EVENT-SCAN-RESULTS", after=started)
            times = self.probe_times()[before:]
            pauses = [later - earlier for earlier, later in zip(times, times[1:])]
            if pauses and max(pauses) >= 2:
                break
            found = monitor.wait_for("CTRL-EVENT-NETWORK-NOT-FOUND", after=ended)
        self.assertTrue(pauses, times)
        self.assertGreaterEqual(max(pauses), 2, times)
        self.assertEqual(self.request(f"REMOVE_NETWORK {network}"), "OK\n")
        self.assertEqual(self.request("ENABLE_NETWORK 0"), "OK\n")

    def test_4_interface_disabled_and_enabled(self):
        self.station.scan_and_wait()
        self.assertNotEqual(self.request("SCAN_RESULTS").count("\n"), 1)
        start = self.station.monitor.mark()
        self.assertEqual(self.device.air_command(f"notify {STATION} interface-disabled"), "OK")
        self.station.monitor.wait_for("CTRL-EVENT-BSS-REMOVED", after=start)
        status = self.request("STATUS")
        self.assertIn("wpa_state=INTERFACE_DISABLED\n", status)
        self.assertEqual(self.request("SCAN_RESULTS"),
                         "bssid / frequency / signal level / flags / ssid\n")
        self.assertEqual(self.request("SCAN"), "FAIL\n")
        start = self.station.monitor.mark()
        self.assertEqual(self.device.air_command(f"notify {STATION} interface-enabled"), "OK")
        self.station.monitor.wait_for("CTRL-EVENT-SCAN-STARTED", after=start)
        self.station.monitor.wait_for("CTRL-EVENT-BSS-ADDED", after=start)
        self.assertNotIn("wpa_state=INTERFACE_DISABLED", self.request("STATUS"))

    def test_5_regulatory_domain_notice(self):
        start = self.station.monitor.mark()
        self.assertEqual(
            self.device.air_command(f"notify {STATION} channel-list-changed 3 1 DE"), "OK")
        event = self.station.monitor.wait_for("CTRL-EVENT-REGDOM-CHANGE", after=start)
        self.assertEqual(self.station.monitor.events[event],
                         "<3>CTRL-EVENT-REGDOM-CHANGE init=COUNTRY_IE type=COUNTRY alpha2=DE")
        self.assertEqual(self.request("PING"), "PONG\n")


if __name__ == "__main__":
    unittest.main()
