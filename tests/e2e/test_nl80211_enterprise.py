"""WPA2-Enterprise on printsrvd itself over simair's nl80211 kernel, one join per EAP method
of the print server's settings (wifi_encrypt 8): PEAP and TTLS with MS-CHAPv2 inside
(eap_auth_type 6 and 5, eap_auth_opt 2), EAP-TLS with the device certificate (4: freeradius's
client certificate and key as the store's cert_srv.pem and cert_pkey.pem) and EAP-FAST
provisioning its PAC (7, eap_auth_inner 5), under freeradius's CA as the root certificate.
The access point (air_ap.py with air_ap_eap.py, on lan0's address) relays the station's
EAP from lan0 to freeradius on the LAN side's loopback and takes the PMK from the
MS-MPPE-Recv-Key. For each method the join completes with that method, both sides' keys
alike and the PMKSA cached; a job from the LAN prints through the join; and after
DISCONNECT and RECONNECT the station names the cached PMKID and joins again without EAP.
Each method is a class of one test, so that the file's shares run them side by side."""
import re
import tempfile
import unittest

from freeradius import CLIENT_NAME
from wifi_roads import RoadCase, classes_of_rows, radius_and_certificates
from wifi_scan_support import EVENT_WAIT

USER, PASSWORD = "alice", "s3cret pass"
SSID = "Print Corp"
CREDENTIALS = [("eap_auth_name", USER), ("eap_auth_pwd", PASSWORD)]
# name: (settings, the EAP method number, the name STATUS gives it, the identity sent)
METHODS = {
    "PEAP": ([("eap_auth_type", "6"), ("eap_auth_opt", "2")] + CREDENTIALS, 25, "EAP-PEAP",
             USER),
    "TTLS": ([("eap_auth_type", "5"), ("eap_auth_opt", "2")] + CREDENTIALS, 21, "EAP-TTLS",
             USER),
    # The identity is the common name of the device certificate.
    "TLS": ([("eap_auth_type", "4")], 13, "EAP-TLS", CLIENT_NAME),
    # A server may end the provisioning in failure; the next authentication runs on the PAC.
    "FAST": ([("eap_auth_type", "7"), ("eap_auth_inner", "5")] + CREDENTIALS, 43, "EAP-FAST",
             USER),
}
COMMON = [("wifi_mode", "1"), ("wifi_name", SSID), ("wifi_encrypt", "8")]
ACCEPT = re.compile(r"eap (\S+) accept pmkid=([0-9a-f]{32})")
IDENTITY = re.compile(r"eap (\S+) identity (.*)")
HIT = re.compile(r"pmksa (\S+) hit pmkid=([0-9a-f]{32})")
STARTED = re.compile(r"eap (\S+) start$", re.MULTILINE)


def enterprise_access_point(bssid):
    return [{"name": "corp", "bssid": bssid, "freq": 2437, "ssid": SSID,
             "security": "wpa2-eap", "levels": {"wlan0": -40}, "assoc": {}, "eap": {}}]


def start_enterprise_road(cls, settings, prefix, access_points=enterprise_access_point):
    """The class's device with the settings, freeradius (the user and password above) on
    the LAN side, its CA as the root certificate and its client certificate as the device's,
    and the access points."""
    cls.directory = tempfile.TemporaryDirectory()
    cls.addClassCleanup(cls.directory.cleanup)
    cls.start_road(COMMON + settings, prefix, access_points,
                   prepare=radius_and_certificates(cls.directory.name, {USER: PASSWORD}))


class MethodJoin(RoadCase):
    row = None

    @classmethod
    def setUpClass(cls):
        settings = METHODS[cls.row][0]
        start_enterprise_road(cls, settings, f"pse{cls.row.lower()}")

    def test_joins_prints_and_rejoins_from_the_cached_pmksa(self):
        _, number, name, identity = METHODS[self.row]
        bssid = self.lan_mac
        monitor = self.station.monitor
        # EAP-FAST may take two rounds (the provisioning, then the PAC) with a pause between.
        connected = self.wait_connected(bssid, self.start, 2 * EVENT_WAIT)
        events = monitor.events[self.start:connected]
        success = max(i for i, e in enumerate(events) if "CTRL-EVENT-EAP-SUCCESS" in e)
        self.assertTrue([e for e in events[:success]
                         if f"CTRL-EVENT-EAP-METHOD EAP vendor 0 method {number} " in e], events)
        self.assert_joined(bssid, ["key_mgmt=WPA2/IEEE 802.1X/EAP", "pairwise_cipher=CCMP",
                                   "EAP state=SUCCESS", f"selectedMethod={number} ({name})"])
        self.assertEqual(self.ap_lines(IDENTITY, 1)[-1].group(2), identity)
        pmkid = self.ap_lines(ACCEPT, 1)[-1].group(2)
        entries = [line.split()[:3] for line in self.request("PMKSA").splitlines()[1:]]
        self.assertIn(["1", bssid, pmkid], entries)

        self.print_through_the_join()

        runs = len(self.ap_lines(STARTED, 1))
        events = self.reconnect(bssid)
        self.assertFalse([e for e in events if "CTRL-EVENT-EAP-STARTED" in e], events)
        self.assertEqual(self.ap_lines(HIT, 1)[-1].group(2), pmkid)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertEqual(len(self.ap_lines(STARTED, 1)), runs)  # no EAP on lan0 this time


# The table's rows as classes (PEAPJoin, TTLSJoin, TLSJoin, FASTJoin); the base class itself
# is no test.
classes_of_rows(globals(), MethodJoin, METHODS, "Join")
del MethodJoin

if __name__ == "__main__":
    unittest.main()
