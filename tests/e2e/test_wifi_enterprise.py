"""Joining a WPA2-Enterprise access point end to end: printsrvd-air on the simulated air with
its stored settings for PEAP with MS-CHAPv2 inside (wifi_encrypt 8, eap_auth_type 6,
eap_auth_opt 2) and a root certificate in its store as an upload leaves it. The access point
(air_ap.py with air_ap_eap.py) relays the station's EAP from lan0 to freeradius on the LAN
side's loopback, takes the PMK from the MS-MPPE-Recv-Key and caches the PMKSA; the keys both
sides gave their drivers are compared by the air. A reconnection names the cached PMKID and
skips EAP; an access point that forgot it and PMKSA_FLUSH both make EAP run again. The tests
of a class run in the order of their numbers."""
import re
import subprocess
import tempfile
import unittest

from daemon import wait_until
from wifi_air import PRINTSRVD_AIR, SIMAIR, AirDevice
from wifi_roads import radius_and_certificates
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

USER, PASSWORD = "alice", "s3cret pass"
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Print Corp"), ("wifi_encrypt", "8"),
            ("eap_auth_type", "6"), ("eap_auth_opt", "2"), ("eap_auth_name", USER),
            ("eap_auth_pwd", PASSWORD)]
STATION = "wlan0"
AP = "02:00:00:00:31:00"
OFFICE = {"name": "office", "bssid": AP, "freq": 2437, "ssid": "Print Corp",
          "security": "wpa2-eap", "levels": {STATION: -40}, "assoc": {}, "eap": {}}
ACCEPT = re.compile(r"eap (\S+) accept pmkid=([0-9a-f]{32})")
ASSOC_REQUEST, REASSOC_REQUEST = 0, 2
STARTED = re.compile(r"eap (\S+) (start)$", re.MULTILINE)
HIT = re.compile(r"pmksa (\S+) hit pmkid=([0-9a-f]{32})")


def pmkids_on_air(device, mac):
    """The PMKIDs of the station's (Re)Association Requests in sim/air.pcap, in order ("" for
    a request that names none). tshark calls an RSN element's PMKID wlan.pmkid.akms."""
    result = subprocess.run(["tshark", "-r", device.board.path("/sim/air.pcap"), "-Y",
                             "wlan.fc.type == 0", "-T", "fields", "-e", "wlan.fc.type_subtype",
                             "-e", "wlan.sa", "-e", "wlan.pmkid.akms"],
                            capture_output=True, text=True, timeout=120)
    pmkids = []
    for line in result.stdout.splitlines():
        subtype, source, pmkid = (line.split("\t") + [""] * 3)[:3]
        if int(subtype, 0) in (ASSOC_REQUEST, REASSOC_REQUEST) and source == mac:
            pmkids.append(pmkid.replace(":", ""))
    return pmkids


def start_enterprise_device(cls, password, prefix):
    """The test class's device, with freeradius (the user's password as given) on the LAN
    side and its CA as the device's root certificate (its client certificate as the device's
    own, which PEAP does not use), and the access point."""
    cls.directory = tempfile.TemporaryDirectory()
    cls.addClassCleanup(cls.directory.cleanup)
    cls.device = AirDevice(SETTINGS, prefix,
                           prepare=radius_and_certificates(cls.directory.name, {USER: password}))
    cls.addClassCleanup(cls.device.close)
    cls.mac = cls.device.mac_of(STATION)
    cls.station = ScanDevice(cls.device, level=2)
    cls.start = cls.station.monitor.mark()
    cls.aps = AccessPoints(cls.device, [OFFICE])


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class EnterpriseJoinTest(StationCase):

    @classmethod
    def setUpClass(cls):
        start_enterprise_device(cls, PASSWORD, "pswe")

    def ap_log(self, pattern, count):
        """The second groups of the pattern's matches in the access point's lines for this
        station, once there are at least count of them."""
        return [m.group(2) for m in self.ap_lines(pattern, count)]

    def reconnect(self, connected=True):
        """DISCONNECT (from a connection when connected), then RECONNECT to a completed
        connection: the events in between."""
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request("DISCONNECT"), "OK\n")
        if connected:
            monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP}", after=start)
        wait_until(lambda: "wpa_state=DISCONNECTED\n" in self.request("STATUS"), EVENT_WAIT,
                   "the disconnected state")
        start = monitor.mark()
        self.assertEqual(self.request("RECONNECT"), "OK\n")
        connected = monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed",
                                     after=start)
        return monitor.events[start:connected + 1]

    def pmksa_entries(self):
        lines = self.request("PMKSA").splitlines()
        self.assertTrue(lines[0].startswith("Index / AA / PMKID"), lines)
        return [line.split() for line in lines[1:]]

    def test_1_peap_joins_with_matching_keys_and_caches_the_pmksa(self):
        monitor = self.station.monitor
        success = monitor.wait_for("CTRL-EVENT-EAP-SUCCESS", after=self.start)
        monitor.wait_for(f"CTRL-EVENT-CONNECTED - Connection to {AP} completed", after=success)
        self.assertTrue([e for e in monitor.events[self.start:success]
                         if "CTRL-EVENT-EAP-METHOD EAP vendor 0 method 25 (PEAP) selected" in e],
                        monitor.events[self.start:success])
        status = self.request("STATUS")
        for line in (f"bssid={AP}", "wpa_state=COMPLETED", "key_mgmt=WPA2/IEEE 802.1X/EAP",
                     "pairwise_cipher=CCMP", "EAP state=SUCCESS"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        pmkid, = self.ap_log(ACCEPT, 1)
        self.assertIn(["1", AP, pmkid], [entry[:3] for entry in self.pmksa_entries()])

    def test_2_reconnection_names_the_pmkid_and_skips_eap(self):
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        pmkid, = self.ap_log(ACCEPT, 1)
        events = self.reconnect()
        self.assertFalse([e for e in events if "CTRL-EVENT-EAP-STARTED" in e], events)
        self.assertEqual(self.ap_log(HIT, 1), [pmkid])
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.ap_log(ACCEPT, 1), [pmkid])
        self.assertEqual(len(self.ap_log(STARTED, 1)), 1)  # no EAP on lan0 this time
        self.assertEqual(pmkids_on_air(self.device, self.mac)[-1], pmkid)

    def test_3_an_access_point_that_forgot_the_pmksa_runs_eap_again(self):
        # The station names its cached PMKID; the access point no longer knows it and runs a
        # full authentication, whose new PMKID message 1/4 names.
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        old, = self.ap_log(ACCEPT, 1)
        self.aps.command(f"forget office {self.mac}")
        events = self.reconnect()
        self.assertTrue([e for e in events if "CTRL-EVENT-EAP-SUCCESS" in e], events)
        self.assertEqual(pmkids_on_air(self.device, self.mac)[-1], old)
        new = self.ap_log(ACCEPT, 2)[1]
        self.assertNotEqual(new, old)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual([entry[2] for entry in self.pmksa_entries()], [new])

    def test_4_after_pmksa_flush_the_next_connection_runs_eap(self):
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(self.request("PMKSA_FLUSH"), "OK\n")
        self.assertEqual(self.pmksa_entries(), [])
        # Flushing the entry in use may end the connection itself.
        events = self.reconnect(connected=False)
        self.assertTrue([e for e in events if "CTRL-EVENT-EAP-SUCCESS" in e], events)
        accepted = self.ap_log(ACCEPT, 3)
        self.assertNotEqual(accepted[1], accepted[2])  # a new PMK
        self.assertEqual(pmkids_on_air(self.device, self.mac)[-1], "")
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual([entry[2] for entry in self.pmksa_entries()], [accepted[2]])


@unittest.skipUnless(PRINTSRVD_AIR and SIMAIR, "PRINTSRVD_AIR and SIMAIR name the programs")
class EnterpriseWrongPasswordTest(StationCase):
    """freeradius refuses the inner password: its MS-CHAPv2 failure allows a retry, so the
    station asks for a new password and answers nothing meanwhile; the access point gives up
    on the silent station and deauthenticates it (802.1X authentication failed). No keys, no
    PMKSA."""

    @classmethod
    def setUpClass(cls):
        start_enterprise_device(cls, "another password", "pswf")

    def test_a_refused_password_gives_no_keys_and_no_pmksa(self):
        monitor = self.station.monitor
        refused = monitor.wait_for("EAP-MSCHAPV2: failure message", after=self.start)
        self.assertIn("(retry allowed", monitor.events[refused])
        asked = monitor.wait_for("CTRL-REQ-PASSWORD", after=refused)
        monitor.wait_for(f"CTRL-EVENT-DISCONNECTED bssid={AP} reason=23", after=asked)
        self.assertFalse([e for e in monitor.events[self.start:]
                          if "CTRL-EVENT-EAP-SUCCESS" in e or "CTRL-EVENT-CONNECTED" in e])
        with open(self.aps.output_path) as log:
            text = log.read()
        self.assertIn(f"eap {self.mac} timeout", text)
        self.assertNotIn("accept", text)
        self.assertEqual(self.keys(), "pairwise none group none")
        self.assertEqual(self.request("PMKSA").splitlines()[1:], [])


if __name__ == "__main__":
    unittest.main()
