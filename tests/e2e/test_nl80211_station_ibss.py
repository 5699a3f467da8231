"""An ad hoc network of the device end to end: printsrvd with `wifi_mode` 3 on the Wi-Fi test
network with simair's nl80211 kernel (simair --netns) and no other station. The device
starts the IBSS itself on channel 1: the kernel's Beacons carry the IBSS bit and the SSID
(tshark on sim/air.pcap), and the supplicant reports the connection."""
import subprocess
import unittest

from daemon import PRINTSRVD, wait_until
from test_nl80211_station import sent_commands, tshark_fields
from wifi_air import SIMAIR, AirDevice
from wifi_scan_support import EVENT_WAIT, ScanDevice, StationCase

SSID = "Print Cell"
SETTINGS = [("wifi_mode", "3"), ("wifi_name", SSID), ("wifi_encrypt", "0")]
JOIN_IBSS = 43  # linux/nl80211.h


def ssid_of(field):
    """tshark's wlan.ssid as text: it prints the bytes in hex (with colons) or as text."""
    try:
        return bytes.fromhex(field.replace(":", "")).decode()
    except ValueError:
        return field


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class AdHocNetworkTest(StationCase):

    @classmethod
    def setUpClass(cls):
        cls.device = AirDevice(SETTINGS, "psib", nl80211=True)
        cls.addClassCleanup(cls.device.close)
        cls.mac = cls.device.mac_of("wlan0")
        cls.station = ScanDevice(cls.device, level=2)

    def test_1_the_device_starts_the_ibss_on_channel_1_and_reports_it(self):
        self.station.monitor.wait_for("CTRL-EVENT-CONNECTED - Connection to ")
        status = self.request("STATUS")
        for line in ("freq=2412", f"ssid={SSID}", "mode=IBSS", "wpa_state=COMPLETED"):
            self.assertIn(line + "\n", status)
        joins = [mac for command, mac in sent_commands(self.device.board.path("/sim/nl80211.pcap"))
                 if command == JOIN_IBSS]
        self.assertEqual(len(joins), 1, joins)

    def test_2_the_air_carries_beacons_with_the_ibss_bit_and_the_ssid(self):
        path = self.device.board.path("/sim/air.pcap")

        def beacons():
            return tshark_fields(path, f"wlan.fc.type_subtype == 8 && wlan.sa == {self.mac}",
                                 "wlan.fixed.capabilities.ess", "wlan.fixed.capabilities.ibss",
                                 "wlan.ssid", "wlan.ds.current_channel")
        wait_until(lambda: len(beacons()) >= 2, EVENT_WAIT, "Beacons of the device")
        for ess, ibss, ssid, channel in beacons():
            # tshark prints a flag as 0/1 or False/True, by version.
            self.assertIn((ess, ibss), (("0", "1"), ("False", "True")))
            self.assertEqual(ssid_of(ssid), SSID)
            self.assertEqual(channel, "1")


if __name__ == "__main__":
    unittest.main()
