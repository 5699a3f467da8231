"""Pre-authentication and a roam on printsrvd itself over simair's nl80211 kernel: the
device's PEAP network (test_nl80211_enterprise.py's settings and freeradius) has two access
points (air_ap.py with air_ap_eap.py), "corp" on lan0's address and "annex", whose RSN
element allows pre-authentication, switched on once the device has joined corp. A scan
then makes annex a candidate: the station pre-authenticates with it over 0x88C7 through
corp's link (annex's relay on lan0 runs EAP with freeradius and caches the PMKSA), so that
ROAM to annex reassociates naming that PMKID and skips EAP; ROAM back to corp names corp's
PMKID of the first join and skips EAP as well. A job from the LAN prints through corp before
and after. tshark reads the Reassociation Requests in sim/air.pcap. The tests run in the
order of their numbers."""
import re
import time
import unittest

from daemon import PRINTSRVD
from simprinter import SIMPRINTER
from test_nl80211_enterprise import ACCEPT, HIT, METHODS, SSID, start_enterprise_road
from test_nl80211_station import tshark_fields
from wifi_air import SIMAIR
from wifi_roads import RoadCase
from wifi_scan_support import EVENT_WAIT

ANNEX = "02:00:00:00:41:00"
PREAUTH_ACCEPT = re.compile(r"preauth (\S+) accept pmkid=([0-9a-f]{32})")
REASSOC_REQUEST = 2
STATUS_LINES = ["key_mgmt=WPA2/IEEE 802.1X/EAP", "pairwise_cipher=CCMP", "EAP state=SUCCESS"]


def access_points(corp):
    return [{"name": "corp", "bssid": corp, "freq": 2437, "ssid": SSID, "security": "wpa2-eap",
             "levels": {"wlan0": -40}, "assoc": {}, "eap": {}},
            {"name": "annex", "bssid": ANNEX, "freq": 2412, "ssid": SSID,
             "security": "wpa2-eap", "levels": {"wlan0": -50}, "assoc": {},
             "eap": {"preauth": True}, "silent": True}]


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class PreauthenticatedRoam(RoadCase):

    @classmethod
    def setUpClass(cls):
        start_enterprise_road(cls, METHODS["PEAP"][0], "psro", access_points)

    def pmksa(self):
        """The PMKSA cache as {AA: PMKID}."""
        return {line.split()[1]: line.split()[2]
                for line in self.request("PMKSA").splitlines()[1:]}

    def reassociations(self):
        """(destination, current AP, PMKID) of the station's Reassociation Requests on the
        air; tshark calls an RSN element's PMKID wlan.pmkid.akms."""
        rows = tshark_fields(self.device.board.path("/sim/air.pcap"),
                             f"wlan.fc.type_subtype == {REASSOC_REQUEST} && wlan.sa == {self.mac}",
                             "wlan.da", "wlan.fixed.current_ap", "wlan.pmkid.akms")
        padded = [(row + ["", "", ""])[:3] for row in rows]
        return [(destination, current, pmkid.replace(":", ""))
                for destination, current, pmkid in padded]

    def roam(self, bssid):
        """ROAM to the access point, to its completed connection: the events in between."""
        monitor = self.station.monitor
        start = monitor.mark()
        self.assertEqual(self.request(f"ROAM {bssid}"), "OK\n")
        connected = self.wait_connected(bssid, start)
        return monitor.events[start:connected + 1]

    def test_1_joins_corp_with_eap_and_prints(self):
        monitor = self.station.monitor
        connected = self.wait_connected(self.lan_mac, self.start)
        self.assertTrue([e for e in monitor.events[self.start:connected]
                         if "CTRL-EVENT-EAP-SUCCESS" in e])
        self.assert_joined(self.lan_mac, STATUS_LINES)
        pmkid = self.ap_lines(ACCEPT, 1)[-1].group(2)
        self.assertEqual(self.pmksa(), {self.lan_mac: pmkid})
        self.print_through_the_join()

    def test_2_a_scan_that_finds_annex_pre_authenticates_with_it(self):
        monitor = self.station.monitor
        start = monitor.mark()
        self.aps.command("start annex")
        # A scan may miss an access point that answers late; the next one finds it.
        deadline = time.monotonic() + EVENT_WAIT
        while ANNEX not in self.station.scan_results()[0]:
            self.assertLess(time.monotonic(), deadline, "annex was never heard")
            self.station.scan_and_wait()
        self.assertIn("[WPA2-EAP-CCMP-preauth]", self.request(f"BSS {ANNEX}"))
        monitor.wait_for(f"RSN: pre-authentication with {ANNEX} completed successfully",
                         after=start)
        pmkid = self.ap_lines(PREAUTH_ACCEPT, 1)[-1].group(2)
        self.assertEqual(self.pmksa().get(ANNEX), pmkid)
        # All the while the station stayed with corp.
        self.assertFalse([e for e in monitor.events[start:] if "CTRL-EVENT-DISCONNECTED" in e])
        self.assert_joined(self.lan_mac, STATUS_LINES)

    def test_3_roam_to_annex_names_the_pre_authenticated_pmkid_and_skips_eap(self):
        pmkid = self.ap_lines(PREAUTH_ACCEPT, 1)[-1].group(2)
        events = self.roam(ANNEX)
        self.assertFalse([e for e in events if "CTRL-EVENT-EAP-STARTED" in e], events)
        self.assertEqual(self.ap_lines(HIT, 1)[-1].group(2), pmkid)
        self.assert_joined(ANNEX, STATUS_LINES + ["freq=2412"])
        self.assertEqual(self.reassociations()[-1], (ANNEX, self.lan_mac, pmkid))

    def test_4_roam_back_to_corp_rejoins_from_its_first_pmksa_and_prints(self):
        first = self.ap_lines(ACCEPT, 1)[0].group(2)
        events = self.roam(self.lan_mac)
        self.assertFalse([e for e in events if "CTRL-EVENT-EAP-STARTED" in e], events)
        self.assertEqual(self.ap_lines(HIT, 2)[-1].group(2), first)
        self.assert_joined(self.lan_mac, STATUS_LINES + ["freq=2437"])
        self.assertEqual(self.reassociations()[-1], (self.lan_mac, ANNEX, first))
        # One full EAP run in all: the first join's.
        self.assertEqual(len(self.ap_lines(ACCEPT, 1)), 1)
        self.print_through_the_join()


if __name__ == "__main__":
    unittest.main()
