"""The print server's Wi-Fi Direct group owner under attack: printsrvd in wifi_mode 4 over
simair's nl80211 kernel (test_wifi_p2p_go's GroupOwnerDevice). The global control socket is
asked to add interfaces whose build fails; the group stays, the daemon answers, and a
scripted station (air_sta.py) still joins it with its passphrase. The access point's own PIN
and the PINs given for enrollees take only the forms WPS defines (4 or 8 digits). The tests
run in the order of their numbers. A Reassociation Request in a joined station's name
(anyone on the air can send one) makes the station wait, unauthorized, for a new 4-way
handshake."""
import unittest

from test_wifi_ap import PRINTSRVD, SIMAIR, Stations
from test_wifi_ap_wpa import check_reassociation_waits_for_its_handshake
from test_wifi_p2p_go import GroupOwnerDevice, join_as_legacy_station
from simprinter import SIMPRINTER
from wifi_air import GLOBAL_SOCKET

STATION = "02:00:00:00:6d:01"
ROAMER = "02:00:00:00:6d:02"
SPOOFER = "02:00:00:00:6d:f0"


@unittest.skipUnless(PRINTSRVD and SIMAIR and SIMPRINTER,
                     "PRINTSRVD, SIMAIR and SIMPRINTER name the programs")
class GroupOwnerUnderAttack(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.device = GroupOwnerDevice("psga")
        cls.addClassCleanup(cls.device.close)
        cls.stations = Stations(cls.device)

    def tearDown(self):
        self.device.check_healthy(self)

    def global_request(self, text):
        return self.device.requests.request(GLOBAL_SOCKET, text)

    def test_1_failed_interface_builds_leave_the_group_running(self):
        monitor = self.device.start_events
        start = monitor.mark()
        for request in ("INTERFACE_ADD wlan9", "INTERFACE_ADD eth0",
                        "INTERFACE_ADD wlan9\t/tmp/none.conf"):
            with self.subTest(request=request):
                self.assertEqual(self.global_request(request), "FAIL\n")
                self.assertEqual(self.global_request("PING"), "PONG\n")
        status = self.device.status()
        self.assertEqual((status.get("mode"), status.get("wpa_state")), ("P2P GO", "COMPLETED"),
                         status)
        self.assertEqual(self.global_request("INTERFACES"), "wlan0\n")
        self.global_request("PING")  # the events of the requests above are in before it
        monitor.read(0.5)
        self.assertFalse([e for e in monitor.events[start:] if "P2P-GROUP-REMOVED" in e or
                          "AP-DISABLED" in e], monitor.events[start:])
        # A station joins the group with its passphrase, as before.
        join_as_legacy_station(self, self.stations, "phone", STATION)

    def test_2_pins_take_the_forms_wps_defines(self):
        request = self.device.request
        for pin in ("1", "123", "12345", "1234567", "123456701", "1234a670", "7" * 100):
            with self.subTest(pin=pin[:12]):
                self.assertEqual(request(f"WPS_AP_PIN set {pin}"), "FAIL\n")
                self.assertEqual(request("WPS_AP_PIN get"), "FAIL\n")
                self.assertEqual(request(f"WPS_PIN any {pin}"), "FAIL\n")
        for pin in ("1234", "12345670"):
            with self.subTest(pin=pin):
                self.assertEqual(request(f"WPS_AP_PIN set {pin}"), pin)
                self.assertEqual(request("WPS_AP_PIN get"), pin)
                self.assertEqual(request("WPS_AP_PIN disable"), "OK\n")
                self.assertEqual(request(f"WPS_PIN any {pin} 60"), pin)
                self.assertEqual(request("WPS_CANCEL"), "OK\n")

    def test_3_a_reassociation_waits_for_its_handshake(self):
        pmk = join_as_legacy_station(self, self.stations, "roamer", ROAMER)
        status = self.device.status()
        ssid, freq = status["ssid"], int(status["freq"])
        check_reassociation_waits_for_its_handshake(self, "roamer", ROAMER, ssid.encode().hex(),
                                                    freq, pmk, SPOOFER)


if __name__ == "__main__":
    unittest.main()
