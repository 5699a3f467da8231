"""WPS push button on the air: printsrvd-air (the supplicant on the test radio) among scripted
access points (air_ap.py with air_ap_wps.py): "WPS_PBC" picks the access point announcing push
button, EAP-WSC runs over EAPOL on lan0 against the model's registrar, the credential arrives
("WPS-CRED-RECEIVED ", "WPS-SUCCESS "), the print server stores it as its Wi-Fi settings and
restarts, and once started again the device joins that WPA2 network with the 4-way handshake,
both sides' keys alike. Two push-button access points of different devices are an overlap and
nothing is joined; a credential whose 64-character key is not hex is refused (M8 answered by a
NACK), an Enterprise one ignored, and neither is announced or stored. The tests of a class run
in the order of their numbers; test_wps_station_nl80211.py runs them on printsrvd itself over
simair's nl80211 kernel."""
import hashlib
import time
import unittest

from daemon import wait_until
from netup_support import records_of
from wifi_air import AirDevice, skip_without_programs
from wifi_scan_support import EVENT_WAIT, AccessPoints, ScanDevice, StationCase

STATION = "wlan0"
SSID = "Print Net"
PASSPHRASE = "handed out by wps"
PSK = hashlib.pbkdf2_hmac("sha1", PASSPHRASE.encode(), SSID.encode(), 4096, 32).hex()
# The device's own settings name a network nobody runs: it scans until WPS gives it one.
SETTINGS = [("wifi_mode", "1"), ("wifi_name", "Nowhere"), ("wifi_encrypt", "6"),
            ("wifi_psk", PSK)]
HOME_AP = "02:00:00:00:31:00"
OTHER_AP = "02:00:00:00:32:00"
CREDENTIAL = [SSID, "0x0020", "0x0008", PASSPHRASE]
# What the print server stores of that credential.
STORED = {"wifi_mode": "1", "wifi_name": SSID, "wifi_encrypt": "8", "wifi_psk": PASSPHRASE}


BAD_AP = "02:00:00:00:33:00"
# 64 characters that are not hex: the station refuses M8.
BAD_CREDENTIAL = [SSID, "0x0020", "0x0008", "g" * 64]
ENTERPRISE_AP = "02:00:00:00:34:00"
# WPA2-Enterprise: a type the station ignores.
ENTERPRISE_CREDENTIAL = [SSID, "0x0010", "0x0008", PASSPHRASE]


def restart_after_hand_over(test, stored=STORED, before_start=lambda: None):
    """The print server took the credential over into its settings and restarted (exit 1):
    the stored settings are checked, before_start() runs, the daemon is started again as the
    surrounding system would, and the test class gets a new station for it."""
    device = test.device
    ended = device.daemon
    test.assertEqual(ended.wait(EVENT_WAIT), 1, ended.text()[-3000:])
    for mark in ("ERROR: AddressSanitizer", "runtime error:"):
        test.assertNotIn(mark, ended.text(), ended.text()[-3000:])
    records = records_of(device.board)
    test.assertEqual({name: records.get(name) for name in stored}, stored)
    before_start()
    device.start()
    type(test).station = ScanDevice(device, level=2)


def wait_for_join(test, bssid):
    """STATUS once the device has joined the access point (the event may come before a new
    monitor attached)."""
    deadline = time.monotonic() + EVENT_WAIT
    while True:
        status = test.request("STATUS")
        if f"bssid={bssid}\n" in status and "wpa_state=COMPLETED\n" in status:
            return status
        test.assertLess(time.monotonic(), deadline, status)
        time.sleep(0.1)


def access_point(name, bssid, freq, uuid, silent=False, credential=CREDENTIAL):
    return {"name": name, "bssid": bssid, "freq": freq, "ssid": SSID, "security": "wpa2-psk",
            "levels": {STATION: -40}, "assoc": {"psk": PSK}, "silent": silent,
            "wps_registrar": {"pbc": True, "uuid": uuid * 16, "credentials": [credential]}}


class PushButtonTest(StationCase):
    """The device is printsrvd-air on the air's test radio, or with nl80211 (a subclass's)
    printsrvd over simair's nl80211 kernel."""
    nl80211 = False
    prefix = "pswp"

    @classmethod
    def setUpClass(cls):
        skip_without_programs(cls.nl80211)
        cls.device = AirDevice(SETTINGS, cls.prefix, nl80211=cls.nl80211)
        cls.addClassCleanup(cls.device.close)
        cls.station = ScanDevice(cls.device, level=2)
        cls.aps = AccessPoints(cls.device, [access_point("home", HOME_AP, 2437, "aa"),
                                            access_point("other", OTHER_AP, 2412, "bb",
                                                         silent=True),
                                            access_point("bad", BAD_AP, 2462, "cc", silent=True,
                                                         credential=BAD_CREDENTIAL),
                                            access_point("enterprise", ENTERPRISE_AP, 2462, "dd",
                                                         silent=True,
                                                         credential=ENTERPRISE_CREDENTIAL)])

    def test_1_two_push_button_devices_are_an_overlap(self):
        monitor = self.station.monitor
        self.aps.command("start other")
        # Both are heard before the push, so the run's first scan cannot miss one.
        deadline = time.monotonic() + EVENT_WAIT
        while True:
            self.station.scan_and_wait()
            if {HOME_AP, OTHER_AP} <= set(self.station.scan_results()[0]):
                break
            self.assertLess(time.monotonic(), deadline, "the access points were never heard")
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        found = monitor.wait_for("WPS: PBC overlap detected: ", after=start)
        self.assertTrue({HOME_AP, OTHER_AP} <= set(monitor.events[found].split()),
                        monitor.events[found])
        self.assertFalse(any("WPS-CRED-RECEIVED" in event for event in monitor.events[start:]))

    def test_2_credentials_the_station_cannot_use_are_not_announced_or_stored(self):
        monitor = self.station.monitor

        def model_lines():
            with open(self.aps.output_path) as model:
                return model.read().splitlines()
        # The access point, the run's end, and the station's last message to the model: a
        # key that is not hex is refused (M8 answered by a NACK), an Enterprise type ignored.
        cases = [("bad", "WPS-FAIL ", "NACK"), ("enterprise", "WPS-SUCCESS ", "Done")]
        running = ["home", "other"]
        for name, end, last in cases:
            with self.subTest(name):
                self.request("WPS_CANCEL")
                for stopped in running:
                    self.aps.command(f"stop {stopped}")
                self.station.forget_the_air()
                self.aps.command(f"start {name}")
                running = [name]
                start = monitor.mark()
                self.assertEqual(self.request("WPS_PBC"), "OK\n")
                monitor.wait_for(end, after=start)
                wait_until(lambda: f"wps {name} msg {last}" in model_lines(), EVENT_WAIT,
                           f"the model's {last}")
                self.assertFalse([event for event in monitor.events[start:]
                                  if "WPS-CRED-RECEIVED" in event], monitor.events[start:])
                self.assertNotIn(f"\t{SSID}\t", self.request("LIST_NETWORKS"))
                # The print server got nothing to store: its settings still name its own
                # network, and it did not restart (tearDown checks).
                self.assertEqual(records_of(self.device.board).get("wifi_name"), "Nowhere")

    def test_3_push_button_gives_the_access_points_network(self):
        monitor = self.station.monitor
        self.request("WPS_CANCEL")
        for command in ("stop enterprise", "start home"):
            self.aps.command(command)
        start = monitor.mark()
        self.assertEqual(self.request("WPS_PBC"), "OK\n")
        monitor.wait_for("WPS-CRED-RECEIVED ", after=start)
        monitor.wait_for("WPS-SUCCESS ", after=start)
        # The device may join the new network before the restart ends the supplicant; the
        # join that counts is the one after it, from the stored settings.
        restart_after_hand_over(self)
        status = wait_for_join(self, HOME_AP)
        for line in (f"ssid={SSID}", "key_mgmt=WPA2-PSK", "pairwise_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertEqual(self.wait_for_keys(), "pairwise match group match")
        self.assertIn(f"\t{SSID}\tany\t[CURRENT]", self.request("LIST_NETWORKS"))

if __name__ == "__main__":
    unittest.main()
