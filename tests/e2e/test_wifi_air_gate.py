"""Who gets data through the device's Wi-Fi: printsrvd over simair's nl80211 kernel with the
simulated printer, the air gating the veth between wlan0 and lan0 (board/simair/data_gate.h).
The LAN namespace reaches the device only once a join is complete: as a station, the device
joined a scripted access point (air_ap.py) and holds its keys; as an access point or group
owner, the station whose radio takes lan0's address (air_sta.py) did. A device that has not
joined, a wrong pass phrase, a handshake that never ends, a refused or deauthenticated
station, an access point switched off or stopped, and a group that ended get nothing
through: the raw port does not answer (nc), and the air's `gate` says so. simair's "gate"
lines tell the order of what the path let through. The tests of a class run in the order of
their numbers."""
import re
import unittest

from daemon import wait_until
from simprinter import SIMPRINTER
from test_wifi_ap import PRINTSRVD, SIMAIR, Stations, hex_ssid
from test_wifi_ap_wpa import OTHER_PMK, PMK, RSN, RSN_TKIP, SSID, assert_keys_match, \
    start_wpa2_access_point
from test_wifi_assoc import OTHER_PSK, PSK, SETTINGS as STATION_SETTINGS
from test_wifi_p2p_go import GroupOwnerDevice, join_as_legacy_station
from testnet import DEVICE_ADDRESS, LAN_INTERFACE
from wifi_air import AirDevice, with_printer
from wifi_print import print_from_lan
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

OFFICE = "02:00:00:00:53:00"
MUTE = "02:00:00:00:53:01"
ACCESS_POINTS = [
    {"name": "office", "bssid": OFFICE, "freq": 2437, "ssid": "Print Net",
     "security": "wpa2-psk", "levels": {"wlan0": -40}, "silent": True, "assoc": {"psk": PSK}},
    # Answers the association but never starts the 4-way handshake.
    {"name": "mute", "bssid": MUTE, "freq": 2412, "ssid": "Print Net",
     "security": "wpa2-psk", "levels": {"wlan0": -60}, "silent": True, "assoc": {}},
]
SUBTYPE_AUTH, SUBTYPE_DEAUTH = 11, 12
JOB = 64 * 1024


def reaches_the_raw_port(device):
    """Whether a connection from the LAN namespace to the device's port 9100 opens."""
    return device.net.lan_run(["nc", "-z", "-w", "2", DEVICE_ADDRESS, "9100"],
                              capture_output=True, timeout=60).returncode == 0


def lan_address(device):
    shown = device.net.lan_run(["ip", "-o", "link", "show", LAN_INTERFACE], capture_output=True,
                               text=True, timeout=60).stdout
    return re.search(r"link/ether ([0-9a-f:]{17})", shown).group(1)


class GateChecks:
    """Checks of a test class whose cls.device is an AirBench with its printer."""

    def assert_nothing_crosses(self):
        self.assertEqual(self.device.gate(), "closed")
        self.assertFalse(reaches_the_raw_port(self.device))

    def assert_never_opened(self, since):
        """Since the index into the gate's states, data never crossed; nor does it now."""
        changes = self.device.gate_changes()[since:]
        self.assertNotIn("open", changes)
        self.assertNotEqual(self.device.gate(), "open")
        self.assertFalse(reaches_the_raw_port(self.device))


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class StationGateTest(GateChecks, StationCase):
    """The device as a WPA2-PSK station."""

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(STATION_SETTINGS, "psga", nl80211=True, prepare=with_printer(cls))
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of("wlan0")
        cls.station = ScanDevice(cls.device, level=2)
        cls.aps = AccessPoints(cls.device, ACCESS_POINTS)

    def wait_for_peer(self, bssid):
        wait_until(lambda: self.device.air_command("peer wlan0") == bssid, EVENT_WAIT,
                   f"the association with {bssid}")

    def test_1_printing_needs_the_join(self):
        # The device scans for a network no access point offers yet.
        self.station.scan_and_wait()
        self.assert_nothing_crosses()
        start = self.station.monitor.mark()
        self.aps.command("start office")
        self.station.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {OFFICE}",
                                      after=start)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.device.gate(), "open")
        print_from_lan(self, self.device.net, self.printer, JOB)
        # Closed from simair's start, EAPOL once associated, everything once keyed.
        self.assertEqual(self.device.gate_changes(), ["closed", "eapol", "open"])

    def test_2_a_deauthentication_cuts_the_path_until_the_new_keys(self):
        since = len(self.device.gate_changes())
        start = self.station.monitor.mark()
        self.aps.command(f"deauth office {self.mac} 7")
        gone = self.station.monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={OFFICE} reason=7",
                                             after=start)
        self.station.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {OFFICE}",
                                      after=gone)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        wait_until(lambda: self.device.gate() == "open", EVENT_WAIT, "the path open again")
        # Shut with the deauthentication; the new association carried EAPOL alone until the
        # handshake gave both sides their new keys.
        changes = self.device.gate_changes()[since:]
        self.assertEqual(changes[0], "closed", changes)
        self.assertEqual(changes[-2:], ["eapol", "open"], changes)
        self.assertNotIn("open", changes[:-1], changes)
        self.assertTrue(reaches_the_raw_port(self.device))

    def test_3_an_access_point_switched_off_cuts_the_path(self):
        # The device is not told: only the air knows the access point went.
        self.aps.command("stop office")
        self.assert_nothing_crosses()
        self.assertIn("wpa_state=COMPLETED\n", self.request("STATUS"))
        # Back on the air, it takes the device's reassociation and gives new keys.
        self.aps.command("start office")
        start = self.station.monitor.mark()
        self.assertEqual(self.request("REASSOCIATE"), "OK\n")
        self.station.monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {OFFICE}",
                                      after=start)
        wait_until(lambda: self.device.gate() == "open", EVENT_WAIT, "the path open again")
        print_from_lan(self, self.device.net, self.printer, JOB)

    def test_4_an_unfinished_handshake_gets_no_data_through(self):
        since = len(self.device.gate_changes())
        self.aps.command("start mute")
        self.station.scan_and_wait()
        start = self.station.monitor.mark()
        for request in (f"SET_NETWORK 0 bssid {MUTE}", "REASSOCIATE"):
            self.assertEqual(self.request(request), "OK\n", request)
        self.wait_for_peer(MUTE)
        # Associated: EAPOL may cross, but no message 1/4 comes, and no data.
        self.assertEqual(self.device.gate(), "eapol")
        self.assertFalse(reaches_the_raw_port(self.device))
        self.station.monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={MUTE}", after=start)
        self.assert_never_opened(since)
        self.aps.command("stop mute")

    def test_5_a_wrong_pass_phrase_gets_no_data_through(self):
        since = len(self.device.gate_changes())
        start = self.station.monitor.mark()
        for request in (f"SET_NETWORK 0 psk {OTHER_PSK}", f"SET_NETWORK 0 bssid {OFFICE}",
                        "ENABLE_NETWORK 0", "REASSOCIATE"):
            self.assertEqual(self.request(request), "OK\n", request)
        self.station.monitor.wait_for(
            "WPA: 4-Way Handshake failed - pre-shared key may be incorrect", 2 * EVENT_WAIT,
            after=start)
        self.assertNotEqual(self.keys(), "pairwise match group match")
        self.assert_never_opened(since)


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class AccessPointGateTest(GateChecks, unittest.TestCase):
    """The device as a WPA2-PSK access point; the LAN's traffic is that of the station whose
    radio takes lan0's address."""

    @classmethod
    def setUpClass(cls):
        start_wpa2_access_point(cls, "psgb", prepare=with_printer(cls))
        cls.lan = lan_address(cls.device)

    def tearDown(self):
        self.device.check_healthy(self)

    def associate(self, element=RSN):
        """The LAN's station, started again, authenticates and associates: the answer."""
        self.assertEqual(self.stations("radio", "laptop", self.lan, 2437), {"ok": True})
        self.assertEqual(self.stations("auth", "laptop", self.bssid),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        return self.stations("assoc", "laptop", self.bssid, hex_ssid(SSID), element)

    def join(self):
        start = self.device.monitor.mark()
        answer = self.associate()
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        result = self.stations("handshake", "laptop", self.bssid, PMK, RSN, 60)
        self.assertTrue(result.get("mic_3"), result)
        self.device.monitor.wait_for(f"AP-STA-CONNECTED {self.lan}", after=start)
        assert_keys_match(self, "laptop")
        wait_until(lambda: self.device.gate() == "open", EVENT_WAIT, "the path open")

    def test_1_no_station_no_data(self):
        self.assert_nothing_crosses()

    def test_2_an_unfinished_handshake_gets_no_data_through(self):
        since = len(self.device.gate_changes())
        answer = self.associate()
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        # The station never answers message 1/4: EAPOL crosses, data does not, until the
        # access point gives up and deauthenticates it.
        self.assertEqual(self.device.gate(), "eapol")
        self.assertFalse(reaches_the_raw_port(self.device))
        ended = self.stations("expect", "laptop", SUBTYPE_DEAUTH, EVENT_WAIT)
        self.assertEqual(ended.get("subtype"), SUBTYPE_DEAUTH, ended)
        self.assert_never_opened(since)
        self.assertEqual(self.device.gate(), "closed")

    def test_3_a_wrong_pass_phrase_gets_no_data_through(self):
        since = len(self.device.gate_changes())
        answer = self.associate()
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        result = self.stations("handshake", "laptop", self.bssid, OTHER_PMK, RSN, 60)
        self.assertEqual(result.get("error"), "deauthenticated", result)
        self.assert_never_opened(since)
        self.assertEqual(self.device.gate(), "closed")

    def test_4_a_refused_association_gets_no_data_through(self):
        since = len(self.device.gate_changes())
        # TKIP as pairwise cipher, which the access point does not offer: refused.
        answer = self.associate(RSN_TKIP)
        self.assertEqual((answer["subtype"], answer["status"]), (1, 42), answer)
        self.assertEqual(self.device.gate_changes()[since:], [])
        self.assert_nothing_crosses()

    def test_5_a_joined_station_prints_until_deauthenticated(self):
        self.join()
        print_from_lan(self, self.device.net, self.printer, JOB)
        start = self.device.monitor.mark()
        self.assertEqual(self.device.request(f"DEAUTHENTICATE {self.lan}"), "OK\n")
        self.device.monitor.wait_for(f"AP-STA-DISCONNECTED {self.lan}", after=start)
        self.assert_nothing_crosses()

    def test_6_a_stopped_access_point_cuts_the_path(self):
        self.join()
        self.assertTrue(reaches_the_raw_port(self.device))
        self.assertEqual(self.device.request("STOP_AP"), "OK\n")
        self.assert_nothing_crosses()


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class GroupGateTest(GateChecks, unittest.TestCase):
    """The device as a Wi-Fi Direct group owner (wifi_mode 4); a legacy station with lan0's
    address joins its group with the pass phrase."""

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psgc")
        cls.addClassCleanup(cls.device.close)
        cls.printer = cls.device.printer
        cls.stations = Stations(cls.device)
        cls.lan = lan_address(cls.device)

    def tearDown(self):
        self.device.check_healthy(self)

    def test_1_the_group_carries_data_of_its_joined_station_until_it_ends(self):
        self.assert_nothing_crosses()
        join_as_legacy_station(self, self.stations, "laptop", self.lan)
        print_from_lan(self, self.device.net, self.printer, JOB)

        events = self.device.start_events
        early = events.mark()
        self.assertEqual(self.device.request("P2P_GROUP_REMOVE wlan0"), "OK\n")
        events.wait_for("P2P-GROUP-REMOVED wlan0 GO reason=REQUESTED", after=early)
        self.assert_nothing_crosses()


if __name__ == "__main__":
    unittest.main()
