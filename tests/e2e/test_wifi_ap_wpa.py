"""The device as a WPA2-PSK access point on the air: printsrvd over simair's nl80211 kernel
with a network of mode 2, key_mgmt WPA-PSK, proto RSN and pairwise CCMP; scripted stations
(air_sta.py) associate with an RSN element and run the station's side of the 4-way
handshake on lan0, where the access point's EAPOL leaves wlan0. A capture of lan0 gives the
EAPOL-Key messages, simair's nl80211 record (sim/nl80211.pcap) the stations the access point
gave its kernel. The tests of a class run in the order of their numbers."""
import hashlib
import struct
import time
import unittest

import lan_eapol
from daemon import wait_until
from nl80211_record import NEW_STATION, authorizing, station_commands
from test_wifi_ap import PRINTSRVD, SIMAIR, ApDevice, Stations, hex_ssid
from wifi_scan_support import EVENT_WAIT

SSID = "printsrv-wpa"
PASSPHRASE = "correct horse battery"
PMK = hashlib.pbkdf2_hmac("sha1", PASSPHRASE.encode(), SSID.encode(), 4096, 32).hex()
OTHER_PMK = hashlib.pbkdf2_hmac("sha1", b"wrong horse battery", SSID.encode(), 4096, 32).hex()
# RSN elements: version 1, group, one pairwise, one AKM, capabilities 0.
RSN = "30140100000fac040100000fac040100000fac020000"
RSN_TKIP = "30140100000fac040100000fac020100000fac020000"
RSN_GROUP_TKIP = "30140100000fac020100000fac040100000fac020000"
RSN_8021X = "30140100000fac040100000fac040100000fac010000"
SUBTYPE_AUTH, SUBTYPE_DEAUTH = 11, 12
SUBTYPE_REASSOC_RESPONSE = 3
RATES = "010882848b960c121824"


class EapolCapture(lan_eapol.EapolCapture):
    """lan0's EAPOL frames (tcpdump, each written as it comes), read by station."""

    def messages(self, station, enough=lambda found: {1, 2, 3, 4} <= set(found)):
        """The EAPOL-Key message numbers to and from the station, in order, once they are
        enough (a busy machine may write the frames late) or the wait ended."""
        deadline = time.monotonic() + EVENT_WAIT
        while True:
            messages = [number for number, source, destination in self.key_messages()
                        if number and station in (source, destination)]
            if enough(messages) or time.monotonic() > deadline:
                return messages
            time.sleep(0.2)


def assert_keys_match(test, name):
    """The station's keys against those the access point gave its driver, as simair compares
    them (the access point reports its side once it is done)."""
    keys = None
    deadline = time.monotonic() + EVENT_WAIT
    while time.monotonic() < deadline:
        keys = test.device.air_command(f"keys {name}")
        if keys == "pairwise match group match":
            break
        time.sleep(0.2)
    test.assertEqual(keys, "pairwise match group match")


def reassociation_request(station, bssid, ssid, element):
    """A Reassociation Request in the station's name (hex; SSID and element hex): anyone on
    the air can send one, no key is needed."""
    addresses = "".join(mac.replace(":", "") for mac in (bssid, station, bssid))
    fixed = struct.pack("<HH", 0x0421, 10).hex() + bssid.replace(":", "")
    return ("20000000" + addresses + "3012" + fixed + "00" + f"{len(ssid) // 2:02x}" + ssid +
            RATES + element)


def authorized_at_air(test, mac):
    """Whether the kernel's station entry of the address (there must be one) is authorized."""
    entry = [line for line in test.device.air_command("stations wlan0").splitlines()
             if line.startswith(mac)]
    test.assertEqual(len(entry), 1, entry)
    return "authorized" in entry[0].split()[-1].split(",")


def check_reassociation_waits_for_its_handshake(test, name, mac, ssid, freq, pmk, spoofer):
    """A joined station (the radio name, with the address) of test.device's protected
    network on freq re-associates: the answer is status 0 and the station is re-added to the
    kernel, but unauthorized until its new 4-way handshake says so. Then a Reassociation
    Request in its name from another radio (the address spoofer): the same, and since
    nobody answers the new handshake, the station is deauthenticated without having been
    authorized again. The kernel's record gives every station command of the address."""
    device, stations, monitor = test.device, test.stations, test.device.monitor
    bssid = device.mac
    record = device.board.path("/sim/nl80211.pcap")

    def unauthorized_and_readded(since):
        test.assertNotIn("[AUTHORIZED]", device.request(f"STA {mac}"))
        test.assertFalse(authorized_at_air(test, mac))
        commands = [entry for entry in station_commands(record, mac) if entry[0] >= since]
        test.assertIn(NEW_STATION, [entry[1] for entry in commands], commands)
        test.assertEqual(authorizing(commands), [], commands)

    # The join's authorization has reached the kernel (it follows the event).
    wait_until(lambda: authorized_at_air(test, mac), EVENT_WAIT, "the kernel's authorization")
    # The station itself re-associates, then runs its new handshake.
    since = time.time()
    answer = stations("assoc", name, bssid, ssid, RSN, "re")
    test.assertEqual((answer["subtype"], answer["status"]), (SUBTYPE_REASSOC_RESPONSE, 0), answer)
    unauthorized_and_readded(since)
    start = monitor.mark()
    result = stations("handshake", name, bssid, pmk, RSN, 60)
    test.assertTrue(result.get("mic_3"), result)
    monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
    test.assertIn("[AUTHORIZED]", device.request(f"STA {mac}"))
    test.assertTrue(authorized_at_air(test, mac))
    assert_keys_match(test, name)

    # Another radio sends a Reassociation Request in the station's name.
    test.assertEqual(stations("radio", "spoofer", spoofer, freq), {"ok": True})
    since = time.time()
    start = monitor.mark()
    stations("tx", "spoofer", reassociation_request(mac, bssid, ssid, RSN))
    test.assertEqual(stations("expect", name, SUBTYPE_REASSOC_RESPONSE, 30),
                     {"subtype": SUBTYPE_REASSOC_RESPONSE, "source": bssid})
    unauthorized_and_readded(since)
    # Nobody answers the new handshake: the station is sent away, never authorized again.
    test.assertEqual(stations("expect", name, SUBTYPE_DEAUTH, 60),
                     {"subtype": SUBTYPE_DEAUTH, "source": bssid, "reason": 2})
    commands = [entry for entry in station_commands(record, mac) if entry[0] >= since]
    test.assertEqual(authorizing(commands), [], commands)
    test.assertNotIn(f"AP-STA-CONNECTED {mac}", "".join(monitor.events[start:]))


def start_wpa2_access_point(cls, prefix, ssid=SSID, passphrase=PASSPHRASE, prepare=None,
                            caps=None):
    """A test class's device with its stations and EAPOL capture, as a WPA2-PSK access point
    on 2437 (cls.network, cls.bssid); prepare and caps as ApDevice takes them."""
    cls.device = ApDevice(prefix, caps=caps, prepare=prepare)
    cls.addClassCleanup(cls.device.close)
    cls.stations = Stations(cls.device)
    cls.capture = EapolCapture(cls.device)
    cls.network, start = cls.device.start_network(
        [("ssid", f'"{ssid}"'), ("key_mgmt", "WPA-PSK"), ("proto", "RSN"),
         ("pairwise", "CCMP"), ("psk", f'"{passphrase}"'), ("frequency", "2437")])
    # The access point gives its driver the group key before it starts: a refused key would
    # show as AP-DISABLED first.
    monitor = cls.device.monitor
    started = monitor.wait_for("AP-", after=start)
    assert "AP-ENABLED " in monitor.events[started], monitor.events[start:]
    cls.bssid = cls.device.mac


@unittest.skipUnless(PRINTSRVD and SIMAIR, "PRINTSRVD and SIMAIR name the programs")
class Wpa2PskAccessPoint(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        start_wpa2_access_point(cls, "pswp")

    def tearDown(self):
        self.device.check_healthy(self)

    def associate(self, name, number, element=RSN):
        mac = f"02:00:00:00:5b:{number:02x}"
        self.assertEqual(self.stations("radio", name, mac, 2437), {"ok": True})
        self.assertEqual(self.stations("auth", name, self.bssid),
                         {"subtype": SUBTYPE_AUTH, "status": 0})
        return mac, self.stations("assoc", name, self.bssid, hex_ssid(SSID), element)

    def join(self, name, number, pmk=PMK):
        mac, answer = self.associate(name, number)
        self.assertEqual((answer["subtype"], answer["status"]), (1, 0), answer)
        return mac, self.stations("handshake", name, self.bssid, pmk, RSN, 60)

    def keys_match(self, name):
        assert_keys_match(self, name)

    def test_1_four_way_handshake(self):
        monitor = self.device.monitor
        start = monitor.mark()
        mac, result = self.join("first", 1)
        self.assertTrue(result.get("mic_3"), result)
        self.assertIn("gtk", result)
        monitor.wait_for(f"AP-STA-CONNECTED {mac}", after=start)
        status = self.device.request("STATUS")
        for line in ("key_mgmt=WPA2-PSK", "pairwise_cipher=CCMP", "group_cipher=CCMP"):
            self.assertIn(line + "\n", status)
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {mac}"))
        # Message 1/4 may be sent again before the station's answer came (the veth gives no
        # transmit status): the messages in order, each at least once.
        messages = self.capture.messages(mac)
        self.assertEqual(sorted(set(messages)), [1, 2, 3, 4], messages)
        self.assertEqual([m for i, m in enumerate(messages) if i == 0 or messages[i - 1] != m],
                         [1, 2, 3, 4], messages)
        self.keys_match("first")

    def test_2_a_second_station_gets_the_same_group_key(self):
        monitor = self.device.monitor
        start = monitor.mark()
        first, first_keys = self.join("one", 2)
        second, second_keys = self.join("two", 3)
        self.assertEqual(first_keys["gtk"], second_keys["gtk"])
        self.assertEqual(first_keys["gtk_index"], second_keys["gtk_index"])
        self.assertNotEqual(first_keys["tk"], second_keys["tk"])
        monitor.wait_for(f"AP-STA-CONNECTED {second}", after=start)
        start = monitor.mark()
        self.stations("deauth", "one", self.bssid, 3)
        monitor.wait_for(f"AP-STA-DISCONNECTED {first}", after=start)
        self.assertIn("[AUTHORIZED]", self.device.request(f"STA {second}"))
        self.keys_match("two")

    def test_3_wrong_passphrase(self):
        monitor = self.device.monitor
        start = monitor.mark()
        mac, result = self.join("stranger", 4, pmk=OTHER_PMK)
        self.assertEqual((result.get("error"), result.get("deauth")), ("deauthenticated", 2),
                         result)
        # The authenticator tries message 1 four times before it gives up; the station may
        # miss the first when it was sent before the station listened, so the capture on the
        # wire counts them.
        self.assertGreaterEqual(result["message_1"], 1, result)
        messages = self.capture.messages(mac, lambda found: found.count(1) >= 4)
        self.assertEqual(messages.count(1), 4, messages)
        monitor.wait_for(f"AP-STA-POSSIBLE-PSK-MISMATCH {mac}", after=start)
        self.assertFalse([event for event in monitor.events[start:]
                          if f"AP-STA-CONNECTED {mac}" in event])

    def test_4_elements_of_other_ciphers_and_key_management(self):
        for number, (element, status) in enumerate(((RSN_TKIP, 42), (RSN_GROUP_TKIP, 41),
                                                     (RSN_8021X, 43)), start=5):
            with self.subTest(element=element):
                mac, answer = self.associate(f"odd{number}", number, element)
                self.assertEqual((answer["subtype"], answer["status"]), (1, status), answer)

    def test_5_a_reassociation_waits_for_its_handshake(self):
        mac, result = self.join("roamer", 9)
        self.assertTrue(result.get("mic_3"), result)
        self.device.monitor.wait_for(f"AP-STA-CONNECTED {mac}")
        check_reassociation_waits_for_its_handshake(self, "roamer", mac, hex_ssid(SSID), 2437,
                                                    PMK, "02:00:00:00:5b:f0")


if __name__ == "__main__":
    unittest.main()
