"""Wi-Fi Direct device discovery on the air: printsrvd with simair's nl80211 kernel as a
station (wifi_mode 1, its network not on the air) whose supplicant runs the Wi-Fi Direct
engine. tshark reads the Probe Requests back from sim/air.pcap: the station's own scans carry
the P2P element; during "P2P_FIND 30" the printer sends P2P Probe Requests (SSID "DIRECT-", a
P2P element with the Listen Channel, a WPS element, no 802.11b rates) on the three social
channels, and "P2P_STOP_FIND" gives "P2P-FIND-STOPPED ". A scripted Wi-Fi Direct device
(air_p2p.py) answers in Listen and finds the printer in its own Listen."""
import subprocess
import threading
import time
import unittest

import air_p2p_frames as f
from air_p2p import P2pDevice
from daemon import wait_until
from wifi_p2p_station import P2pStationCase
from wifi_scan_support import EVENT_WAIT

SOCIAL = [2412, 2437, 2462]
# 802.11b rates (1, 2, 5.5 and 11 Mbit/s) in units of 500 kbit/s, without the basic bit.
CCK_RATES = {2, 4, 11, 22}
PHONE = "02:00:00:00:6d:01"
FIELDS = ["wlan.sa", "wlan_radio.frequency", "wlan.ssid", "wlan.supported_rates",
          "wlan.extended_supported_rates", "wifi_p2p.listen_channel.channel_number",
          "wps.version"]


def probe_requests(pcap, source):
    """The Probe Requests of the source in the capture, each {field: text}."""
    result = subprocess.run(
        ["tshark", "-r", pcap, "-Y", f"wlan.fc.type_subtype == 4 && wlan.sa == {source}",
         "-T", "fields", "-E", "aggregator=,", *(item for field in FIELDS for item in ("-e", field))],
        capture_output=True, text=True, timeout=120)
    return [dict(zip(FIELDS, line.split("\t"))) for line in result.stdout.splitlines()]


def ssid_text(row):
    """tshark shows the SSID as text or as hexadecimal; the text."""
    value = row["wlan.ssid"]
    try:
        return bytes.fromhex(value).decode()
    except ValueError:
        return value


def rates(row):
    """The rates of a Probe Request without the basic bit."""
    values = ",".join(filter(None, [row["wlan.supported_rates"],
                                    row["wlan.extended_supported_rates"]]))
    return {int(value, 0) & 0x7f for value in values.split(",") if value}


class DeviceDiscovery(P2pStationCase):
    prefix = "psfd"

    def tearDown(self):
        self.request("P2P_STOP_FIND")
        self.device.check_healthy(self)

    def test_own_scans_carry_the_p2p_element(self):
        # The station looks for its network: its Probe Requests are not P2P scans, but they
        # name the device's Listen Channel in a P2P element beside the WPS element.
        def own_scan_rows():
            return [row for row in probe_requests(self.pcap, self.mac)
                    if ssid_text(row) != "DIRECT-" and row["wifi_p2p.listen_channel.channel_number"]]
        wait_until(own_scan_rows, EVENT_WAIT, "a station scan's Probe Request with a P2P element")
        row = own_scan_rows()[0]
        self.assertIn(int(row["wifi_p2p.listen_channel.channel_number"]), (1, 6, 11))
        self.assertTrue(row["wps.version"], row)

    def test_find_sends_p2p_probe_requests_on_the_social_channels(self):
        start = self.monitor.mark()
        self.assertEqual(self.request("P2P_FIND 30"), "OK\n")

        def p2p_scans():
            return [row for row in probe_requests(self.pcap, self.mac)
                    if ssid_text(row) == "DIRECT-"]

        def channels_seen():
            return {int(row["wlan_radio.frequency"]) for row in p2p_scans()}
        # The find starts with a scan of every channel, then searches the social ones.
        wait_until(lambda: set(SOCIAL) <= channels_seen(), 60,
                   "P2P Probe Requests on 2412, 2437 and 2462 MHz")
        for row in p2p_scans():
            with self.subTest(freq=row["wlan_radio.frequency"]):
                self.assertTrue(row["wifi_p2p.listen_channel.channel_number"], row)
                self.assertTrue(row["wps.version"], row)
                self.assertFalse(rates(row) & CCK_RATES, row)
                self.assertTrue(rates(row), row)

        self.assertEqual(self.request("P2P_STOP_FIND"), "OK\n")
        self.monitor.wait_for("P2P-FIND-STOPPED ", after=start)


    def test_a_peer_in_listen_is_found(self):
        phone = P2pDevice(self.device.board.root, "phone", PHONE, 2412, device_name=b"Phone")
        self.addCleanup(phone.close)
        phone.listen(2412)
        answering = threading.Thread(target=phone.pump, args=(60,), daemon=True)
        answering.start()
        self.assertEqual(self.request("P2P_FIND 30"), "OK\n")
        wait_until(lambda: "device_name=Phone" in self.request(f"P2P_PEER {PHONE}"), 60,
                   "the phone in P2P_PEER")


    def test_listen_answers_p2p_probe_requests(self):
        self.assertEqual(self.request("SET p2p_listen_reg_class 81"), "OK\n")
        self.assertEqual(self.request("SET p2p_listen_channel 1"), "OK\n")
        self.assertEqual(self.request("P2P_LISTEN 30"), "OK\n")
        phone = P2pDevice(self.device.board.root, "phone", PHONE, 2412, device_name=b"Phone")
        self.addCleanup(phone.close)
        deadline = time.monotonic() + 60
        answers = []
        while not answers and time.monotonic() < deadline:
            answers = phone.p2p_probe(2412, wait=2.0)
        self.assertTrue(answers, "no Probe Response in the printer's Listen")
        answer = answers[0]
        self.assertEqual(answer["source"], self.mac)
        self.assertEqual(answer["ssid"], "DIRECT-")
        self.assertFalse(f.has_cck_rates(answer["rates"]))
        self.assertEqual(f.attribute_of(answer, "device_info")["address"], self.mac)


if __name__ == "__main__":
    unittest.main()
